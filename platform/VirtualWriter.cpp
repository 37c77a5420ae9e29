#include "platform/VirtualWriter.h"

#include "platform/Clock.h"
#include "platform/MmcOpcodes.h"
#include "platform/VirtualDrive.h"
#include "platform/VirtualMedium.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include <sys/stat.h>

using namespace vdrive;

namespace {

// ---- byte order -----------------------------------------------------------

// Three-byte fields (READ CD lengths, format parameters) have no Qt helper.
uint32_t be24(const uint8_t* p)
{
    return uint32_t(p[0]) << 16 | qFromBigEndian<quint16>(p + 1);
}

void put24(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 16);
    qToBigEndian<quint16>(quint16(v), p + 1);
}

// A CD address as minute, second and frame, counted from the 2-second pre-gap.
void putMsf(uint8_t* p, uint32_t lba)
{
    const uint32_t a = lba + 150;
    p[0] = 0;
    p[1] = uint8_t(a / (60 * 75));
    p[2] = uint8_t((a / 75) % 60);
    p[3] = uint8_t(a % 75);
}

void putAddress(uint8_t* p, uint32_t lba, bool msf)
{
    if (msf)
        putMsf(p, lba);
    else
        qToBigEndian<quint32>(lba, p);
}

// The command block length of each operation-code group.
int cdbLengthOf(uint8_t opcode)
{
    switch (opcode >> 5) {
    case 0:
        return 6;
    case 1:
    case 2:
        return 10;
    case 4:
        return 16;
    case 5:
        return 12;
    default:
        return 0;
    }
}

// The blocks a READ or WRITE command touches, for faults aimed at chosen blocks.
bool blockRange(const uint8_t* cdb, uint32_t* lba, uint32_t* count)
{
    switch (cdb[0]) {
    case MmcOp::Read10:
    case MmcOp::Write10:
        *lba = qFromBigEndian<quint32>(cdb + 2);
        *count = qFromBigEndian<quint16>(cdb + 7);
        return true;
    case MmcOp::Read12:
    case MmcOp::Write12:
        *lba = qFromBigEndian<quint32>(cdb + 2);
        *count = qFromBigEndian<quint32>(cdb + 6);
        return true;
    case MmcOp::ReadCd:
        *lba = qFromBigEndian<quint32>(cdb + 2);
        *count = be24(cdb + 6);
        return true;
    default:
        return false;
    }
}

// ---- files ----------------------------------------------------------------

struct FileSig {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtimeNs = 0;
    bool operator==(const FileSig&) const = default;
};

FileSig sigOf(const QString& path)
{
    FileSig s;
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return s;
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtimeNs = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    return s;
}

// ---- the write parameters page --------------------------------------------

constexpr int kPage05Size = 52; // page code, length 32h and 50 bytes

std::array<uint8_t, kPage05Size> defaultPage05()
{
    std::array<uint8_t, kPage05Size> p{};
    p[0] = 0x05;
    p[1] = 0x32;
    p[2] = 0x01; // track at once
    p[3] = 0x04; // data track, recorded uninterrupted
    p[4] = 0x08; // mode 1, 2048 bytes
    p[15] = 150; // audio pause length
    return p;
}

std::array<uint8_t, kPage05Size> changeablePage05()
{
    std::array<uint8_t, kPage05Size> p{};
    p[0] = 0x05;
    p[1] = 0x32;
    p[2] = 0x7F;
    p[3] = 0xFF;
    p[4] = 0x0F;
    p[5] = 0xFF;
    p[7] = 0x3F;
    p[8] = 0xFF;
    for (int i = 10; i < kPage05Size; ++i)
        p[i] = 0xFF;
    return p;
}

// ---- the drive ------------------------------------------------------------

struct DriveState {
    std::mutex lock;
    VirtualDrive drive;

    FileSig configSig, mediumSig, faultsSig;
    DriveConfig config = DriveConfig::Writer();
    std::optional<Medium> medium;
    std::vector<Fault> faults;

    bool trayOpen = false;
    bool prevented = false;
    qint64 busyStart = 0;
    qint64 busyUntil = 0;
    SenseCode busySense;
    uint16_t wishRead = 0xFFFF;
    uint16_t wishWrite = 0xFFFF;
    std::array<uint8_t, kPage05Size> page05 = defaultPage05();

    explicit DriveState(const QString& folder) : drive(folder) {}
};

std::shared_ptr<DriveState> stateFor(const QString& folder)
{
    static std::mutex registryLock;
    static std::map<QString, std::shared_ptr<DriveState>> registry;
    const QString key = VirtualDrive(folder).Folder();
    std::lock_guard<std::mutex> g(registryLock);
    auto& slot = registry[key];
    if (!slot)
        slot = std::make_shared<DriveState>(key);
    return slot;
}

class Command;

class VirtualWriterTarget final : public ScsiTarget {
public:
    explicit VirtualWriterTarget(std::shared_ptr<DriveState> state) : FState(std::move(state)) {}
    ScsiResult Execute(const ScsiRequest& request) override;

private:
    std::shared_ptr<DriveState> FState;
};

// One command being answered; the drive's lock is held meanwhile.
class Command {
public:
    Command(DriveState& s, const ScsiRequest& r) : S(s), R(r), cdb(r.cdb) {}
    ScsiResult Run();

private:
    DriveState& S;
    const ScsiRequest& R;
    const uint8_t* cdb;

    // -- shared helpers --
    void Refresh();
    bool SaveMedium();
    std::optional<SenseCode> NotReady() const;
    bool Busy() const { return Clock::NowMs() < S.busyUntil; }
    void StartBusy(int ms, SenseCode sense);
    std::optional<SenseCode> StrikeFault();
    ScsiResult DataIn(const std::vector<uint8_t>& data, uint32_t allocation) const;
    const uint8_t* DataOut(uint32_t wanted) const;
    bool TestWriteOn() const { return (S.page05[2] & 0x10) != 0 && S.config.testWrite; }
    MediumFamily Family() const;
    uint16_t CurrentWriteSpeed() const;
    uint16_t MaxWriteSpeed() const;
    uint16_t CurrentReadSpeed() const;
    uint16_t MaxReadSpeed() const;
    uint16_t CurrentProfile() const;

    // -- commands --
    ScsiResult TestUnitReady();
    ScsiResult RequestSense();
    ScsiResult FormatUnit();
    ScsiResult Inquiry();
    ScsiResult StartStopUnit();
    ScsiResult PreventAllow();
    ScsiResult ReadFormatCapacities();
    ScsiResult Read10();
    ScsiResult Write10();
    ScsiResult SynchronizeCache();
    ScsiResult ReadToc();
    ScsiResult GetConfiguration();
    ScsiResult ReadDiscInformation();
    ScsiResult ReadTrackInformation();
    ScsiResult ReserveTrack();
    ScsiResult ModeSelect10();
    ScsiResult ModeSense10();
    ScsiResult CloseTrackSession();
    ScsiResult ReadBufferCapacity();
    ScsiResult BlankDisc();
    ScsiResult SetStreaming();
    ScsiResult SetCdSpeed();
    ScsiResult SendDvdStructure();

    std::vector<uint8_t> Page2A(int control) const;
    std::vector<uint8_t> FeatureList() const;
};

ScsiResult good()
{
    return {};
}

ScsiResult check(SenseCode code)
{
    return ScsiResult::Check(code);
}

void Command::Refresh()
{
    const FileSig c = sigOf(S.drive.ConfigFile());
    if (!(c == S.configSig)) {
        S.config = S.drive.Config();
        S.configSig = c;
    }
    const FileSig m = sigOf(S.drive.MediumFile());
    if (!(m == S.mediumSig)) {
        S.medium = S.drive.LoadMedium();
        S.mediumSig = m;
    }
    const FileSig f = sigOf(S.drive.FaultsFile());
    if (!(f == S.faultsSig)) {
        S.faults = S.drive.Faults();
        S.faultsSig = f;
    }
}

bool Command::SaveMedium()
{
    if (!S.medium || !S.drive.SaveMedium(*S.medium))
        return false;
    S.mediumSig = sigOf(S.drive.MediumFile());
    return true;
}

std::optional<SenseCode> Command::NotReady() const
{
    if (S.trayOpen)
        return Sense::TrayOpen;
    if (!S.medium)
        return Sense::NoMedium;
    if (!S.config.Reads(S.medium->kind))
        return Sense::IncompatibleMedium;
    return std::nullopt;
}

void Command::StartBusy(int ms, SenseCode sense)
{
    if (ms <= 0)
        return;
    S.busyStart = Clock::NowMs();
    S.busyUntil = S.busyStart + ms;
    S.busySense = sense;
}

std::optional<SenseCode> Command::StrikeFault()
{
    const uint8_t op = cdb[0];
    uint32_t lba = 0, count = 0;
    const bool hasRange = blockRange(cdb, &lba, &count);
    for (size_t i = 0; i < S.faults.size(); ++i) {
        Fault& f = S.faults[i];
        if (f.opcode >= 0 && f.opcode != op)
            continue;
        // A unit attention waits for a command that may report it.
        if (f.sense.key == 0x06 && (op == MmcOp::Inquiry || op == MmcOp::RequestSense ||
                                    op == MmcOp::GetConfiguration || op == MmcOp::GetEventStatusNotification))
            continue;
        if (hasRange) {
            const uint64_t last = uint64_t(lba) + (count ? count : 1) - 1;
            if (last < f.from || lba > f.to)
                continue;
        }
        if (f.after > 0) {
            --f.after;
            S.drive.SetFaults(S.faults);
            S.faultsSig = sigOf(S.drive.FaultsFile());
            continue;
        }
        const SenseCode sense = f.sense;
        if (f.times > 0 && --f.times == 0)
            S.faults.erase(S.faults.begin() + long(i));
        S.drive.SetFaults(S.faults);
        S.faultsSig = sigOf(S.drive.FaultsFile());
        return sense;
    }
    return std::nullopt;
}

ScsiResult Command::DataIn(const std::vector<uint8_t>& data, uint32_t allocation) const
{
    ScsiResult r;
    const uint32_t room = R.direction == ScsiDirection::In && R.buffer ? R.length : 0;
    const uint32_t n = std::min<uint32_t>({uint32_t(data.size()), allocation, room});
    if (n)
        std::memcpy(R.buffer, data.data(), n);
    r.residual = int32_t(room - n);
    return r;
}

const uint8_t* Command::DataOut(uint32_t wanted) const
{
    if (wanted == 0)
        return nullptr;
    if (R.direction != ScsiDirection::Out || !R.buffer || R.length < wanted)
        return nullptr;
    return R.buffer;
}

MediumFamily Command::Family() const
{
    if (S.trayOpen || !S.medium || !S.config.Reads(S.medium->kind))
        return MediumFamily::CD;
    return S.medium->Family();
}

uint16_t Command::MaxWriteSpeed() const
{
    if (S.medium && !S.trayOpen && !S.config.Writes(S.medium->kind))
        return 0;
    const auto& speeds = S.config.WriteSpeeds(Family());
    return speeds.empty() ? 0 : speeds.back();
}

uint16_t Command::CurrentWriteSpeed() const
{
    if (MaxWriteSpeed() == 0)
        return 0;
    // A drive writes only at the speeds it knows: the fastest not above the
    // one asked for, or its slowest.
    const auto& speeds = S.config.WriteSpeeds(Family());
    uint16_t pick = speeds.front();
    for (uint16_t s : speeds)
        if (s <= S.wishWrite)
            pick = s;
    return pick;
}

uint16_t Command::MaxReadSpeed() const
{
    return S.config.ReadSpeed(Family());
}

uint16_t Command::CurrentReadSpeed() const
{
    const uint16_t max = MaxReadSpeed();
    const uint16_t oneX = Family() == MediumFamily::BD ? 4496 : Family() == MediumFamily::DVD ? 1385 : 176;
    return std::min(max, std::max(oneX, S.wishRead));
}

uint16_t Command::CurrentProfile() const
{
    return NotReady() ? 0 : S.medium->Profile();
}

ScsiResult Command::Run()
{
    if (!cdb || R.cdbLength < 1)
        return check(Sense::InvalidOpcode);
    const uint8_t op = cdb[0];
    const int needed = cdbLengthOf(op);
    if (needed == 0 || R.cdbLength < needed)
        return check(Sense::InvalidOpcode);

    using Handler = ScsiResult (Command::*)();
    struct Entry {
        uint8_t op;
        Handler handler;
        bool whileBusy; // answered while an immediate operation runs
    };
    static const Entry table[] = {
        {MmcOp::TestUnitReady, &Command::TestUnitReady, false},
        {MmcOp::RequestSense, &Command::RequestSense, true},
        {MmcOp::FormatUnit, &Command::FormatUnit, false},
        {MmcOp::Inquiry, &Command::Inquiry, true},
        {MmcOp::StartStopUnit, &Command::StartStopUnit, false},
        {MmcOp::PreventAllowMediumRemoval, &Command::PreventAllow, false},
        {MmcOp::ReadFormatCapacities, &Command::ReadFormatCapacities, false},
        {MmcOp::Read10, &Command::Read10, false},
        {MmcOp::Write10, &Command::Write10, false},
        {MmcOp::SynchronizeCache, &Command::SynchronizeCache, false},
        {MmcOp::ReadToc, &Command::ReadToc, false},
        {MmcOp::GetConfiguration, &Command::GetConfiguration, true},
        {MmcOp::ReadDiscInformation, &Command::ReadDiscInformation, false},
        {MmcOp::ReadTrackInformation, &Command::ReadTrackInformation, false},
        {MmcOp::ReserveTrack, &Command::ReserveTrack, false},
        {MmcOp::ModeSelect10, &Command::ModeSelect10, false},
        {MmcOp::ModeSense10, &Command::ModeSense10, true},
        {MmcOp::CloseTrackSession, &Command::CloseTrackSession, false},
        {MmcOp::ReadBufferCapacity, &Command::ReadBufferCapacity, true},
        {MmcOp::Blank, &Command::BlankDisc, false},
        {MmcOp::SetStreaming, &Command::SetStreaming, false},
        {MmcOp::SetCdSpeed, &Command::SetCdSpeed, false},
        {MmcOp::SendDvdStructure, &Command::SendDvdStructure, false},
    };
    const Entry* entry = nullptr;
    for (const Entry& e : table)
        if (e.op == op)
            entry = &e;

    Refresh();
    if (!entry || !S.config.Supports(op))
        return check(Sense::InvalidOpcode);
    if (const auto fault = StrikeFault())
        return check(*fault);
    if (Busy() && !entry->whileBusy) {
        ScsiResult r = check(S.busySense);
        // The sense-key specific bytes tell how far the operation has come.
        const qint64 span = std::max<qint64>(1, S.busyUntil - S.busyStart);
        const qint64 done = std::clamp<qint64>(Clock::NowMs() - S.busyStart, 0, span);
        r.sense[15] = 0x80;
        qToBigEndian<quint16>(uint32_t(done * 65535 / span), r.sense + 16);
        return r;
    }
    return (this->*(entry->handler))();
}

// ---- commands -------------------------------------------------------------

ScsiResult Command::TestUnitReady()
{
    if (const auto e = NotReady())
        return check(*e);
    return good();
}

ScsiResult Command::RequestSense()
{
    std::vector<uint8_t> data(18, 0);
    SenseCode code;
    if (Busy())
        code = S.busySense;
    else if (const auto e = NotReady())
        code = *e;
    uint8_t sense[kScsiSenseSize];
    MakeFixedSense(sense, code);
    if (Busy()) {
        const qint64 span = std::max<qint64>(1, S.busyUntil - S.busyStart);
        sense[15] = 0x80;
        qToBigEndian<quint16>(uint32_t(std::clamp<qint64>(Clock::NowMs() - S.busyStart, 0, span) * 65535 / span),
                              sense + 16);
    }
    std::memcpy(data.data(), sense, 18);
    return DataIn(data, cdb[4]);
}

ScsiResult Command::Inquiry()
{
    if (cdb[1] & 0x01)
        return check(Sense::InvalidFieldInCdb); // no vital product data pages
    std::vector<uint8_t> d(96, 0);
    d[0] = 0x05; // CD/DVD device
    d[1] = 0x80; // removable medium
    d[2] = 0x05;
    d[3] = 0x02;
    d[4] = uint8_t(d.size() - 5);
    const auto field = [&](int at, int width, const QString& text) {
        const QByteArray bytes = text.toLatin1().left(width).leftJustified(width, ' ');
        std::memcpy(d.data() + at, bytes.constData(), size_t(width));
    };
    field(8, 8, S.config.vendor);
    field(16, 16, S.config.product);
    field(32, 4, S.config.revision);
    return DataIn(d, qFromBigEndian<quint16>(cdb + 3));
}

ScsiResult Command::StartStopUnit()
{
    const bool loadEject = cdb[4] & 0x02;
    const bool start = cdb[4] & 0x01;
    if (!loadEject)
        return good();
    if (start) {
        S.trayOpen = false;
        return good();
    }
    if (S.prevented)
        return check(Sense::RemovalPrevented);
    S.trayOpen = true;
    return good();
}

ScsiResult Command::PreventAllow()
{
    S.prevented = cdb[4] & 0x01;
    return good();
}

ScsiResult Command::ReadFormatCapacities()
{
    if (const auto e = NotReady())
        return check(*e);
    const Medium& m = *S.medium;
    std::vector<uint8_t> d(4, 0);
    const auto descriptor = [&](uint32_t blocks, uint8_t typeByte, uint32_t parameter) {
        const size_t at = d.size();
        d.resize(at + 8, 0);
        qToBigEndian<quint32>(blocks, d.data() + at);
        d[at + 4] = typeByte;
        put24(d.data() + at + 5, parameter);
    };
    constexpr uint8_t kUnformatted = 0x01, kFormatted = 0x02;
    switch (m.kind) {
    case MediumKind::DvdRw:
        descriptor(m.capacity, m.restrictedOverwrite || !m.Empty() ? kFormatted : kUnformatted, kBlockSize);
        descriptor(m.capacity, 0x00 << 2, 16);
        descriptor(m.capacity, 0x10 << 2, 16);
        if (m.restrictedOverwrite)
            descriptor(m.capacity - std::min(m.capacity, m.formatted), 0x13 << 2, 16);
        descriptor(m.capacity, 0x15 << 2, 16);
        break;
    case MediumKind::DvdRam:
        descriptor(m.formatted ? m.formatted : m.capacity, m.formatted ? kFormatted : kUnformatted, kBlockSize);
        descriptor(m.capacity, 0x00 << 2, kBlockSize);
        break;
    case MediumKind::DvdPlusRw:
        descriptor(m.capacity, m.formatted ? kFormatted : kUnformatted, kBlockSize);
        descriptor(m.capacity, 0x26 << 2, 0);
        break;
    case MediumKind::BdRe:
        descriptor(m.formatted ? m.formatted : m.capacity, m.formatted ? kFormatted : kUnformatted, kBlockSize);
        descriptor(m.capacity, 0x00 << 2, kBlockSize);
        descriptor(m.capacity, 0x30 << 2, 0x3000);
        descriptor(m.capacity, 0x31 << 2, 0);
        break;
    default:
        descriptor(m.capacity, m.Empty() ? kUnformatted : kFormatted, kBlockSize);
        break;
    }
    d[3] = uint8_t(d.size() - 4);
    return DataIn(d, qFromBigEndian<quint16>(cdb + 7));
}

ScsiResult Command::Read10()
{
    if (const auto e = NotReady())
        return check(*e);
    const Medium& m = *S.medium;
    const uint32_t lba = qFromBigEndian<quint32>(cdb + 2);
    const uint32_t count = qFromBigEndian<quint16>(cdb + 7);
    if (count == 0)
        return good();
    if (m.Overwritable() && !m.restrictedOverwrite && m.formatted == 0)
        return check(Sense::CannotReadIncompatibleFormat);
    if (!m.Readable(lba, count))
        return check(Sense::LbaOutOfRange);
    if (R.direction != ScsiDirection::In || !R.buffer || R.length < count * kBlockSize)
        return check(Sense::InvalidFieldInCdb);
    if (!S.drive.ReadBlocks(m, lba, R.buffer, count))
        return check(Sense::UnrecoveredReadError);
    ScsiResult r;
    r.residual = int32_t(R.length - count * kBlockSize);
    return r;
}

ScsiResult Command::Write10()
{
    if (const auto e = NotReady())
        return check(*e);
    if (!S.config.Writes(S.medium->kind))
        return check(Sense::CannotWriteIncompatibleFormat);
    const uint32_t lba = qFromBigEndian<quint32>(cdb + 2);
    const uint32_t count = qFromBigEndian<quint16>(cdb + 7);
    if (count == 0)
        return good();
    const uint8_t* data = DataOut(count * kBlockSize);
    if (!data)
        return check(Sense::InvalidFieldInCdb);
    Medium next = *S.medium;
    if (next.Family() == MediumFamily::CD && next.Sequential()) {
        // Track at once (or packets) with mode 1 blocks is what this drive writes on CD;
        // session at once would need a cue sheet first.
        const int writeType = S.page05[2] & 0x0F;
        if (writeType != 0 && writeType != 1)
            return check(Sense::CommandSequenceError);
        if ((S.page05[4] & 0x0F) != 8)
            return check(Sense::IllegalModeForTrack);
    }
    if (TestWriteOn()) {
        // A simulation goes through the motions and records nothing.
        if (uint64_t(lba) + count > next.capacity)
            return check(Sense::LbaOutOfRange);
        return good();
    }
    if (const auto e = next.RecordWrite(lba, count))
        return check(*e);
    if (!S.drive.WriteBlocks(next, lba, data, count))
        return check(Sense::WriteError);
    if (next.Sequential() || next.restrictedOverwrite) {
        S.medium = next;
        if (!SaveMedium())
            return check(Sense::WriteError);
    }
    return good();
}

ScsiResult Command::SynchronizeCache()
{
    if (const auto e = NotReady())
        return check(*e);
    Medium& m = *S.medium;
    // A track written at once on CD ends when the host flushes it.
    if (m.Family() == MediumFamily::CD && m.Sequential() && (S.page05[2] & 0x0F) == 1 && !TestWriteOn() &&
        m.IncompleteTrack()) {
        m.CloseTrack(int(m.tracks.size()));
        if (!SaveMedium())
            return check(Sense::WriteError);
    }
    if (cdb[1] & 0x02)
        StartBusy(S.config.busy.syncMs, Sense::OperationInProgress);
    return good();
}

ScsiResult Command::ReadToc()
{
    if (const auto e = NotReady())
        return check(*e);
    const Medium& m = *S.medium;
    const bool msf = cdb[1] & 0x02;
    const int format = cdb[2] & 0x0F;
    const uint32_t allocation = qFromBigEndian<quint16>(cdb + 7);

    if (format == 4) {
        // ATIP exists only on recordable CDs; a pressed CD has none to give.
        if (m.Family() != MediumFamily::CD)
            return check(Sense::InvalidFieldInCdb);
        if (m.kind == MediumKind::CdRom)
            return DataIn({0x00, 0x02, 0x00, 0x00}, allocation);
        std::vector<uint8_t> d(28, 0);
        qToBigEndian<quint16>(26, d.data());
        d[4] = 0x80 | (5 << 4) | 0x02;
        d[5] = 0x40; // unrestricted use
        d[6] = 0x80 | (m.kind == MediumKind::CdRw ? 0x40 : 0x00);
        d[8] = 97; // lead-in start 97:26:66
        d[9] = 26;
        d[10] = 66;
        uint8_t leadOut[4];
        putMsf(leadOut, m.capacity);
        d[12] = leadOut[1];
        d[13] = leadOut[2];
        d[14] = leadOut[3];
        return DataIn(d, allocation);
    }
    if (format != 0 && format != 1)
        return check(Sense::InvalidFieldInCdb);

    // The table of contents lists the tracks of closed sessions; an
    // overwritable disc shows its formatted area as one track.
    struct Entry {
        int number;
        int session;
        uint32_t start;
        uint32_t end;
    };
    std::vector<Entry> entries;
    if (m.Overwritable()) {
        if (m.formatted)
            entries.push_back({1, 1, 0, m.formatted});
    } else {
        for (size_t i = 0; i < m.tracks.size(); ++i) {
            const Track& t = m.tracks[i];
            if (t.session <= m.closedSessions)
                entries.push_back({int(i) + 1, t.session, t.start, t.start + t.size});
        }
    }
    if (entries.empty())
        return check(Sense::InvalidFieldInCdb);
    const uint8_t control = 0x14; // ADR 1, data track

    std::vector<uint8_t> d(4, 0);
    if (format == 1) {
        const int lastSession = entries.back().session;
        const auto first =
            std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.session == lastSession; });
        d.resize(12, 0);
        d[2] = 1;
        d[3] = uint8_t(lastSession);
        d[5] = control;
        d[6] = uint8_t(first->number);
        putAddress(d.data() + 8, first->start, msf);
        qToBigEndian<quint16>(uint32_t(d.size() - 2), d.data());
        return DataIn(d, allocation);
    }
    const int startTrack = cdb[6];
    d[2] = uint8_t(entries.front().number);
    d[3] = uint8_t(entries.back().number);
    if (startTrack != 0xAA && startTrack > entries.back().number)
        return check(Sense::InvalidFieldInCdb);
    const auto add = [&](int number, uint32_t address) {
        const size_t at = d.size();
        d.resize(at + 8, 0);
        d[at + 1] = control;
        d[at + 2] = uint8_t(number);
        putAddress(d.data() + at + 4, address, msf);
    };
    if (startTrack != 0xAA)
        for (const Entry& e : entries)
            if (e.number >= startTrack)
                add(e.number, e.start);
    add(0xAA, entries.back().end);
    qToBigEndian<quint16>(uint32_t(d.size() - 2), d.data());
    return DataIn(d, allocation);
}

std::vector<uint8_t> Command::FeatureList() const
{
    const DriveConfig& c = S.config;
    const uint16_t profile = CurrentProfile();
    const MediumKind current = profile ? S.medium->kind : MediumKind::None;
    const MediumFamily family = profile ? S.medium->Family() : MediumFamily::None;
    const auto reads = [&](MediumKind k) { return c.Reads(k); };
    const auto writes = [&](MediumKind k) { return c.Writes(k); };
    const auto readsFamily = [&](MediumFamily f) {
        for (MediumKind k : AllKinds())
            if (KindInfo(k).family == f && reads(k))
                return true;
        return false;
    };

    std::vector<uint8_t> out;
    const auto feature = [&](uint16_t code, bool isCurrent, uint8_t version, std::vector<uint8_t> data) {
        out.resize(out.size() + 2);
        qToBigEndian<quint16>(code, out.data() + out.size() - 2);
        out.push_back(uint8_t((version << 2) | (isCurrent ? 1 : 0) | (code <= 0x0003 ? 0x02 : 0)));
        out.push_back(uint8_t(data.size()));
        out.insert(out.end(), data.begin(), data.end());
    };

    // 0000h: every profile the drive has, the one of the disc marked current.
    std::vector<uint16_t> profiles;
    for (MediumKind k : AllKinds()) {
        if (!reads(k))
            continue;
        if (k == MediumKind::DvdRw)
            profiles.insert(profiles.end(), {0x0014, 0x0013});
        else if (k == MediumKind::DvdRDl)
            profiles.insert(profiles.end(), {0x0016, 0x0015});
        else
            profiles.push_back(KindInfo(k).profile);
    }
    std::sort(profiles.begin(), profiles.end(), std::greater<>());
    std::vector<uint8_t> list;
    for (uint16_t p : profiles) {
        list.resize(list.size() + 4, 0);
        qToBigEndian<quint16>(p, list.data() + list.size() - 4);
        list[list.size() - 2] = p == profile ? 1 : 0;
    }
    feature(0x0000, true, 0, list);
    feature(0x0001, true, 2, {0, 0, 0, 2, 1, 0, 0, 0}); // core: ATAPI
    feature(0x0003, true, 0, {uint8_t(0x20 | 0x08 | 0x01 | (S.prevented ? 0x04 : 0)), 0, 0, 0});
    if (readsFamily(MediumFamily::CD))
        feature(0x001E, family == MediumFamily::CD, 0, {0, 0, 0, 0});
    if (readsFamily(MediumFamily::DVD))
        feature(0x001F, family == MediumFamily::DVD, 0, {0, 0, 0, 0});
    if (reads(MediumKind::DvdPlusRw))
        feature(0x002A, current == MediumKind::DvdPlusRw, 0, {uint8_t(writes(MediumKind::DvdPlusRw) ? 1 : 0), 0, 0, 0});
    if (reads(MediumKind::DvdPlusR))
        feature(0x002B, current == MediumKind::DvdPlusR, 0, {uint8_t(writes(MediumKind::DvdPlusR) ? 1 : 0), 0, 0, 0});
    if (writes(MediumKind::CdR) || writes(MediumKind::CdRw)) {
        const uint8_t flags = uint8_t((c.bufferUnderrunFree ? 0x40 : 0) | (c.testWrite ? 0x04 : 0) |
                                      (writes(MediumKind::CdRw) ? 0x02 : 0));
        feature(0x002D, current == MediumKind::CdR || current == MediumKind::CdRw, 0, {flags, 0, 0x01, 0x00});
    }
    if (writes(MediumKind::DvdR) || writes(MediumKind::DvdRw) || writes(MediumKind::DvdRDl)) {
        const uint8_t flags = uint8_t((c.bufferUnderrunFree ? 0x40 : 0) | (writes(MediumKind::DvdRDl) ? 0x08 : 0) |
                                      (c.testWrite ? 0x04 : 0) | (writes(MediumKind::DvdRw) ? 0x02 : 0));
        const bool isCurrent = current == MediumKind::DvdR || current == MediumKind::DvdRDl ||
                               (current == MediumKind::DvdRw && profile == 0x0014);
        feature(0x002F, isCurrent, 1, {flags, 0, 0, 0});
    }
    if (reads(MediumKind::DvdPlusRDl))
        feature(0x003B, current == MediumKind::DvdPlusRDl, 0,
                {uint8_t(writes(MediumKind::DvdPlusRDl) ? 1 : 0), 0, 0, 0});
    if (readsFamily(MediumFamily::BD)) {
        std::vector<uint8_t> d(28, 0);
        if (reads(MediumKind::BdRe))
            qToBigEndian<quint16>(0x0006, d.data() + 4);
        if (reads(MediumKind::BdR))
            qToBigEndian<quint16>(0x0002, d.data() + 12);
        if (reads(MediumKind::BdRom))
            qToBigEndian<quint16>(0x0002, d.data() + 20);
        feature(0x0040, family == MediumFamily::BD, 1, d);
    }
    if (writes(MediumKind::BdR) || writes(MediumKind::BdRe)) {
        std::vector<uint8_t> d(24, 0);
        if (writes(MediumKind::BdRe))
            qToBigEndian<quint16>(0x0006, d.data() + 4);
        if (writes(MediumKind::BdR))
            qToBigEndian<quint16>(0x0002, d.data() + 12);
        feature(0x0041, current == MediumKind::BdR || current == MediumKind::BdRe, 1, d);
    }
    return out;
}

ScsiResult Command::GetConfiguration()
{
    const int rt = cdb[1] & 0x03;
    if (rt == 3)
        return check(Sense::InvalidFieldInCdb);
    const uint16_t startFeature = qFromBigEndian<quint16>(cdb + 2);
    const std::vector<uint8_t> all = FeatureList();
    std::vector<uint8_t> d(8, 0);
    qToBigEndian<quint16>(CurrentProfile(), d.data() + 6);
    for (size_t at = 0; at + 4 <= all.size();) {
        const uint16_t code = qFromBigEndian<quint16>(all.data() + at);
        const size_t size = 4 + all[at + 3];
        const bool isCurrent = all[at + 2] & 0x01;
        const bool take = rt == 2 ? code == startFeature : code >= startFeature && (rt == 0 || isCurrent);
        if (take)
            d.insert(d.end(), all.begin() + long(at), all.begin() + long(at + size));
        at += size;
    }
    qToBigEndian<quint32>(uint32_t(d.size() - 4), d.data());
    return DataIn(d, qFromBigEndian<quint16>(cdb + 7));
}

ScsiResult Command::ReadDiscInformation()
{
    if (const auto e = NotReady())
        return check(*e);
    if ((cdb[1] & 0x07) != 0)
        return check(Sense::InvalidFieldInCdb); // only the standard disc information
    const Medium& m = *S.medium;
    std::vector<uint8_t> d(34, 0);
    qToBigEndian<quint16>(32, d.data());
    int status = 2, lastState = 3, sessions = 1, firstInLast = 1, lastInLast = 1;
    uint32_t nextLeadIn = 0xFFFFFFFF;
    if (m.Overwritable()) {
        if (m.restrictedOverwrite)
            status = m.formatted < m.capacity ? 1 : 2;
        else if (m.kind == MediumKind::DvdPlusRw)
            status = m.formatted ? 2 : 0;
        else
            status = m.formatted ? 3 : 0;
        lastState = status == 0 ? 0 : 3;
    } else if (m.ReadOnly() || m.finalized) {
        sessions = std::max(1, m.closedSessions);
        int first = 0;
        for (size_t i = 0; i < m.tracks.size(); ++i)
            if (m.tracks[i].session == sessions && first == 0)
                first = int(i) + 1;
        firstInLast = first ? first : 1;
        lastInLast = std::max(1, int(m.tracks.size()));
    } else if (m.Empty()) {
        status = 0;
        lastState = 0;
        nextLeadIn = 0;
    } else {
        status = 1;
        sessions = m.OpenSession();
        const int open = m.OpenSession();
        int first = 0;
        for (size_t i = 0; i < m.tracks.size(); ++i)
            if (m.tracks[i].session == open && first == 0)
                first = int(i) + 1;
        lastState = first ? 1 : 0;
        firstInLast = first ? first : m.InvisibleTrackNumber();
        lastInLast = m.HasInvisibleTrack() ? m.InvisibleTrackNumber() : int(m.tracks.size());
        nextLeadIn = m.NextTrackStart();
    }
    d[2] = uint8_t((m.Info().erasable ? 0x10 : 0) | (lastState << 2) | status);
    d[3] = 1;
    d[4] = uint8_t(sessions);
    d[9] = uint8_t(sessions >> 8);
    d[5] = uint8_t(firstInLast);
    d[10] = uint8_t(firstInLast >> 8);
    d[6] = uint8_t(lastInLast);
    d[11] = uint8_t(lastInLast >> 8);
    d[7] = 0x20; // unrestricted use
    if (m.kind == MediumKind::DvdPlusRw && m.formatted)
        d[7] |= 0x03; // background format complete
    const bool cd = m.Family() == MediumFamily::CD;
    if (nextLeadIn == 0xFFFFFFFF || !cd)
        qToBigEndian<quint32>(nextLeadIn, d.data() + 16);
    else
        putMsf(d.data() + 16, nextLeadIn);
    if (cd)
        putMsf(d.data() + 20, m.capacity);
    else
        qToBigEndian<quint32>(m.capacity, d.data() + 20);
    return DataIn(d, qFromBigEndian<quint16>(cdb + 7));
}

ScsiResult Command::ReadTrackInformation()
{
    if (const auto e = NotReady())
        return check(*e);
    const Medium& m = *S.medium;
    const int addressType = cdb[1] & 0x03;
    const uint32_t value = qFromBigEndian<quint32>(cdb + 2);
    const int count = int(m.tracks.size());
    const int invisible = m.HasInvisibleTrack() ? m.InvisibleTrackNumber() : 0;

    int number = 0; // 1..count, or invisible
    if (m.Overwritable()) {
        const bool one = (addressType == 1 && value == 1) || (addressType == 2 && value == 1) ||
                         (addressType == 0 && value < std::max(m.capacity, m.formatted));
        if (!one)
            return check(Sense::InvalidFieldInCdb);
        number = 1;
    } else if (addressType == 0) {
        for (int i = 0; i < count && !number; ++i) {
            const Track& t = m.tracks[size_t(i)];
            const uint32_t end = t.state == TrackState::Incomplete ? m.capacity : t.start + t.size;
            if (value >= t.start && value < end)
                number = i + 1;
        }
        if (!number && invisible && value >= m.NextTrackStart() && value < m.capacity)
            number = invisible;
    } else if (addressType == 1) {
        if (value == 0xFF)
            number = invisible;
        else if (value >= 1 && int(value) <= count)
            number = int(value);
        else if (invisible && int(value) == invisible)
            number = invisible;
    } else if (addressType == 2) {
        for (int i = 0; i < count && !number; ++i)
            if (m.tracks[size_t(i)].session == int(value))
                number = i + 1;
        if (!number && invisible && int(value) == m.OpenSession())
            number = invisible;
    }
    if (number == 0)
        return check(Sense::InvalidFieldInCdb);

    std::vector<uint8_t> d(48, 0);
    qToBigEndian<quint16>(46, d.data());
    const uint32_t blocking = m.Family() == MediumFamily::CD ? 0 : m.Align();
    uint32_t start = 0, nwa = 0, freeBlocks = 0, size = 0, lra = 0;
    bool rt = false, blank = false, packet = false, fp = false, nwaValid = false, lraValid = false;
    int session = 1;
    int dataMode = 1;
    if (m.Overwritable()) {
        if (m.restrictedOverwrite) {
            size = m.formatted;
            nwa = m.formatted;
            freeBlocks = m.capacity - std::min(m.capacity, m.formatted);
            nwaValid = freeBlocks > 0;
            packet = fp = true;
        } else {
            size = m.formatted ? m.formatted : m.capacity;
            blank = m.formatted == 0;
            lraValid = m.kind == MediumKind::DvdRam && m.formatted > 0;
            lra = m.formatted ? m.formatted - 1 : 0;
        }
    } else if (number == invisible) {
        start = m.NextTrackStart();
        nwa = start;
        nwaValid = true;
        freeBlocks = m.capacity > start ? m.capacity - start : 0;
        size = freeBlocks;
        blank = true;
        packet = (S.page05[2] & 0x0F) == 0;
        session = m.OpenSession();
        dataMode = 0x0F;
    } else {
        const Track& t = m.tracks[size_t(number - 1)];
        start = t.start;
        session = t.session;
        lraValid = t.written > 0;
        lra = t.start + t.written - (t.written ? 1 : 0);
        switch (t.state) {
        case TrackState::Incomplete:
            nwa = t.start + t.written;
            nwaValid = true;
            freeBlocks = m.capacity > nwa ? m.capacity - nwa : 0;
            size = m.capacity - t.start;
            packet = (S.page05[2] & 0x0F) == 0;
            break;
        case TrackState::Reserved:
            rt = true;
            blank = t.written == 0;
            nwa = t.start + t.written;
            nwaValid = t.written < t.size;
            freeBlocks = t.size - t.written;
            size = t.size;
            break;
        case TrackState::Complete:
            size = t.size;
            break;
        }
    }
    d[2] = uint8_t(number);
    d[32] = uint8_t(number >> 8);
    d[3] = uint8_t(session);
    d[33] = uint8_t(session >> 8);
    d[5] = 0x04; // data track, recorded uninterrupted
    d[6] = uint8_t((rt ? 0x80 : 0) | (blank ? 0x40 : 0) | (packet ? 0x20 : 0) | (fp ? 0x10 : 0) | dataMode);
    d[7] = uint8_t((lraValid ? 0x02 : 0) | (nwaValid ? 0x01 : 0));
    qToBigEndian<quint32>(start, d.data() + 8);
    qToBigEndian<quint32>(nwaValid ? nwa : 0, d.data() + 12);
    qToBigEndian<quint32>(freeBlocks, d.data() + 16);
    qToBigEndian<quint32>(fp ? 16 : blocking, d.data() + 20);
    qToBigEndian<quint32>(size, d.data() + 24);
    qToBigEndian<quint32>(lraValid ? lra : 0, d.data() + 28);
    return DataIn(d, qFromBigEndian<quint16>(cdb + 7));
}

ScsiResult Command::ReserveTrack()
{
    if (const auto e = NotReady())
        return check(*e);
    if (!S.config.Writes(S.medium->kind))
        return check(Sense::CannotWriteIncompatibleFormat);
    if (cdb[1] & 0x01)
        return check(Sense::InvalidFieldInCdb); // reservations by address are not offered
    if (TestWriteOn())
        return good();
    if (const auto e = S.medium->ReserveTrack(qFromBigEndian<quint32>(cdb + 5)))
        return check(*e);
    return SaveMedium() ? good() : check(Sense::WriteError);
}

ScsiResult Command::ModeSelect10()
{
    if (cdb[1] & 0x01)
        return check(Sense::SavingNotSupported);
    const uint32_t length = qFromBigEndian<quint16>(cdb + 7);
    if (length == 0)
        return good();
    const uint8_t* p = DataOut(length);
    if (!p || length < 8)
        return check(Sense::ParameterListLengthError);
    // The mode data length is reserved when the host sends the list.
    if (qFromBigEndian<quint16>(p) != 0)
        return check(Sense::InvalidFieldInParameterList);
    uint32_t at = 8 + qFromBigEndian<quint16>(p + 6);
    std::array<uint8_t, kPage05Size> page05 = S.page05;
    while (at + 2 <= length) {
        const uint8_t code = p[at] & 0x3F;
        const uint32_t pageLength = p[at + 1];
        if (at + 2 + pageLength > length)
            return check(Sense::ParameterListLengthError);
        if (code != 0x05 || pageLength != 0x32)
            return check(Sense::InvalidFieldInParameterList);
        const auto mask = changeablePage05();
        for (int i = 2; i < kPage05Size; ++i) {
            if ((p[at + i] & ~mask[i]) != 0)
                return check(Sense::InvalidFieldInParameterList);
        }
        if ((p[at + 2] & 0x0F) > 4)
            return check(Sense::InvalidFieldInParameterList);
        std::memcpy(page05.data() + 2, p + at + 2, kPage05Size - 2);
        at += 2 + pageLength;
    }
    S.page05 = page05;
    return good();
}

std::vector<uint8_t> Command::Page2A(int control) const
{
    const DriveConfig& c = S.config;
    const auto& speeds = c.WriteSpeeds(Family());
    const uint16_t maxWrite = MaxWriteSpeed();
    const size_t n = maxWrite ? std::min<size_t>(speeds.size(), 50) : 0;
    std::vector<uint8_t> p(32 + 4 * n, 0);
    p[0] = 0x2A;
    p[1] = uint8_t(p.size() - 2);
    if (control == 1)
        return p; // nothing here can be changed
    const bool defaults = control == 2;
    p[2] = uint8_t((c.Reads(MediumKind::CdR) ? 0x01 : 0) | (c.Reads(MediumKind::CdRw) ? 0x02 : 0) | 0x04 |
                   (c.Reads(MediumKind::DvdRom) ? 0x08 : 0) | (c.Reads(MediumKind::DvdR) ? 0x10 : 0) |
                   (c.Reads(MediumKind::DvdRam) ? 0x20 : 0));
    const bool testWriteMedia = c.Writes(MediumKind::CdR) || c.Writes(MediumKind::CdRw) || c.Writes(MediumKind::DvdR);
    p[3] = uint8_t((c.Writes(MediumKind::CdR) ? 0x01 : 0) | (c.Writes(MediumKind::CdRw) ? 0x02 : 0) |
                   (c.testWrite && testWriteMedia ? 0x04 : 0) | (c.Writes(MediumKind::DvdR) ? 0x10 : 0) |
                   (c.Writes(MediumKind::DvdRam) ? 0x20 : 0));
    p[4] = uint8_t((c.bufferUnderrunFree ? 0x80 : 0) | 0x40 | 0x30);
    p[6] = uint8_t(0x20 | 0x08 | 0x01 | (S.prevented ? 0x02 : 0));
    qToBigEndian<quint16>(MaxReadSpeed(), p.data() + 8);
    qToBigEndian<quint16>(c.bufferSize / 1024, p.data() + 12);
    qToBigEndian<quint16>(defaults ? MaxReadSpeed() : CurrentReadSpeed(), p.data() + 14);
    qToBigEndian<quint16>(maxWrite, p.data() + 18);
    qToBigEndian<quint16>(defaults ? maxWrite : CurrentWriteSpeed(), p.data() + 20);
    qToBigEndian<quint16>(defaults ? maxWrite : CurrentWriteSpeed(), p.data() + 28);
    qToBigEndian<quint16>(uint32_t(n), p.data() + 30);
    for (size_t i = 0; i < n; ++i)
        qToBigEndian<quint16>(speeds[speeds.size() - 1 - i], p.data() + 32 + 4 * i + 2); // fastest first
    return p;
}

ScsiResult Command::ModeSense10()
{
    const int control = cdb[2] >> 6;
    const int page = cdb[2] & 0x3F;
    if (control == 3)
        return check(Sense::SavingNotSupported);
    std::vector<uint8_t> pages;
    const auto add05 = [&] {
        const auto p = control == 1 ? changeablePage05() : control == 2 ? defaultPage05() : S.page05;
        pages.insert(pages.end(), p.begin(), p.end());
    };
    const auto add2A = [&] {
        const auto p = Page2A(control);
        pages.insert(pages.end(), p.begin(), p.end());
    };
    const auto add30 = [&] {
        std::vector<uint8_t> p(16, 0);
        p[0] = 0x30;
        p[1] = 14;
        pages.insert(pages.end(), p.begin(), p.end());
    };
    switch (page) {
    case 0x05:
        add05();
        break;
    case 0x2A:
        add2A();
        break;
    case 0x30:
        if (!S.config.modePage30)
            return check(Sense::InvalidFieldInCdb);
        add30();
        break;
    case 0x3F:
        add05();
        add2A();
        if (S.config.modePage30)
            add30();
        break;
    default:
        return check(Sense::InvalidFieldInCdb);
    }
    std::vector<uint8_t> d(8, 0);
    d.insert(d.end(), pages.begin(), pages.end());
    qToBigEndian<quint16>(uint32_t(d.size() - 2), d.data());
    return DataIn(d, qFromBigEndian<quint16>(cdb + 7));
}

ScsiResult Command::CloseTrackSession()
{
    if (const auto e = NotReady())
        return check(*e);
    Medium& m = *S.medium;
    if (!S.config.Writes(m.kind))
        return check(Sense::CannotWriteIncompatibleFormat);
    const int function = cdb[2] & 0x07;
    const int track = int(qFromBigEndian<quint16>(cdb + 4));
    const bool immediate = cdb[1] & 0x01;

    MediumError error;
    bool valid = true;
    bool changes = false;
    switch (m.kind) {
    case MediumKind::CdR:
    case MediumKind::CdRw:
    case MediumKind::DvdR:
    case MediumKind::DvdRDl:
    case MediumKind::DvdRw:
        if (m.restrictedOverwrite) {
            valid = function == 1 || function == 2;
        } else if (function == 1 || function == 2) {
            changes = true;
        } else {
            valid = false;
        }
        break;
    case MediumKind::DvdPlusR:
    case MediumKind::DvdPlusRDl:
    case MediumKind::BdR:
        valid = function == 1 || function == 2 || function == 5 || function == 6;
        changes = valid;
        break;
    case MediumKind::DvdPlusRw:
        valid = function == 0 || function == 2 || function == 3; // nothing to close on a formatted +RW
        break;
    default:
        valid = false;
        break;
    }
    if (!valid)
        return check(Sense::InvalidFieldInCdb);
    if (changes && !TestWriteOn()) {
        Medium next = m;
        if (function == 1) {
            error = next.CloseTrack(track);
        } else if (function == 2) {
            // On CD and DVD-R the multi-session field of the write parameters
            // decides whether another session may follow; DVD+R and BD-R stay
            // open until they are finalized.
            const bool cdOrMinus = m.Family() == MediumFamily::CD || m.kind == MediumKind::DvdR ||
                                   m.kind == MediumKind::DvdRDl || m.kind == MediumKind::DvdRw;
            const bool allowNext = cdOrMinus ? (S.page05[3] >> 6) == 3 : true;
            error = next.CloseSession(allowNext);
        } else {
            error = next.Finalize();
        }
        if (error)
            return check(*error);
        S.medium = next;
        if (!SaveMedium())
            return check(Sense::WriteError);
    }
    if (immediate)
        StartBusy(S.config.busy.closeMs, Sense::OperationInProgress);
    return good();
}

ScsiResult Command::ReadBufferCapacity()
{
    std::vector<uint8_t> d(12, 0);
    if (cdb[1] & 0x01) {
        qToBigEndian<quint16>(10, d.data());
        qToBigEndian<quint32>(S.config.bufferSize / kBlockSize, d.data() + 8);
    } else {
        qToBigEndian<quint16>(10, d.data());
        qToBigEndian<quint32>(S.config.bufferSize, d.data() + 4);
        qToBigEndian<quint32>(S.config.bufferSize, d.data() + 8); // data reaches the disc at once
    }
    return DataIn(d, qFromBigEndian<quint16>(cdb + 7));
}

ScsiResult Command::BlankDisc()
{
    if (const auto e = NotReady())
        return check(*e);
    Medium& m = *S.medium;
    // Only CD-RW and DVD-RW are blanked; the other rewritable discs are formatted.
    const bool blankable = m.kind == MediumKind::CdRw || m.kind == MediumKind::DvdRw;
    if (!blankable || !S.config.Writes(m.kind))
        return check(Sense::CannotWriteIncompatibleFormat);
    const int type = cdb[1] & 0x07;
    if (type != 0 && type != 1)
        return check(Sense::InvalidFieldInCdb);
    m.MakeBlank();
    if (!S.drive.TruncateData(m) || !SaveMedium())
        return check(Sense::WriteError);
    if (cdb[1] & 0x10)
        StartBusy(S.config.busy.blankMs, Sense::OperationInProgress);
    return good();
}

ScsiResult Command::FormatUnit()
{
    if (const auto e = NotReady())
        return check(*e);
    Medium& m = *S.medium;
    const bool formattable = m.kind == MediumKind::DvdPlusRw || m.kind == MediumKind::DvdRam ||
                             m.kind == MediumKind::BdRe || m.kind == MediumKind::DvdRw;
    if (!formattable || !S.config.Writes(m.kind))
        return check(Sense::CannotWriteIncompatibleFormat);

    const bool withData = cdb[1] & 0x10;
    int type = m.kind == MediumKind::DvdPlusRw ? 0x26 : m.kind == MediumKind::BdRe ? 0x30 : 0x00;
    uint32_t blocks = m.capacity;
    bool immediate = false;
    if (withData) {
        if ((cdb[1] & 0x07) != 1)
            return check(Sense::InvalidFieldInCdb);
        const uint8_t* p = DataOut(12);
        if (!p)
            return check(Sense::ParameterListLengthError);
        if (qFromBigEndian<quint16>(p + 2) != 8)
            return check(Sense::InvalidFieldInParameterList);
        immediate = p[1] & 0x02;
        blocks = qFromBigEndian<quint32>(p + 4);
        type = p[8] >> 2;
    }

    Medium next = m;
    bool eraseData = false;
    switch (m.kind) {
    case MediumKind::DvdPlusRw:
        if (type != 0x26)
            return check(Sense::InvalidFieldInParameterList);
        next.formatted = m.capacity;
        break;
    case MediumKind::DvdRam:
        if (type != 0x00)
            return check(Sense::InvalidFieldInParameterList);
        next.formatted = m.capacity;
        eraseData = true;
        break;
    case MediumKind::BdRe:
        if (type != 0x00 && type != 0x30 && type != 0x31)
            return check(Sense::InvalidFieldInParameterList);
        next.formatted = m.capacity;
        break;
    default: // DVD-RW
        if (type == 0x00 || type == 0x10 || type == 0x15) {
            next.MakeBlank();
            next.restrictedOverwrite = true;
            // A quick format leaves the disc in the intermediate state, formatted
            // only as far as asked (its next writable address); it grows as it is written.
            next.formatted = type == 0x15 ? std::min(m.capacity, blocks) : m.capacity;
            eraseData = true;
        } else if ((type == 0x11 || type == 0x13) && m.restrictedOverwrite) {
            if (type == 0x11)
                next.formatted = m.capacity;
        } else {
            return check(Sense::InvalidFieldInParameterList);
        }
        break;
    }
    if (eraseData && !S.drive.TruncateData(next))
        return check(Sense::WriteError);
    S.medium = next;
    if (!SaveMedium())
        return check(Sense::WriteError);
    if (immediate)
        StartBusy(S.config.busy.formatMs, Sense::FormatInProgress);
    return good();
}

ScsiResult Command::SetStreaming()
{
    if ((cdb[8] & 0xFF) != 0)
        return check(Sense::InvalidFieldInCdb); // only the performance descriptor
    const uint32_t length = qFromBigEndian<quint16>(cdb + 9);
    if (length == 0)
        return good();
    const uint8_t* p = DataOut(28);
    if (!p || length < 28)
        return check(Sense::ParameterListLengthError);
    const uint32_t readSize = qFromBigEndian<quint32>(p + 12), readTime = qFromBigEndian<quint32>(p + 16);
    const uint32_t writeSize = qFromBigEndian<quint32>(p + 20), writeTime = qFromBigEndian<quint32>(p + 24);
    if (readTime)
        S.wishRead = uint16_t(std::min<uint64_t>(0xFFFF, uint64_t(readSize) * 1000 / readTime));
    if (writeTime)
        S.wishWrite = uint16_t(std::min<uint64_t>(0xFFFF, uint64_t(writeSize) * 1000 / writeTime));
    return good();
}

ScsiResult Command::SetCdSpeed()
{
    S.wishRead = qFromBigEndian<quint16>(cdb + 2);
    S.wishWrite = qFromBigEndian<quint16>(cdb + 4);
    return good();
}

ScsiResult Command::SendDvdStructure()
{
    if (const auto e = NotReady())
        return check(*e);
    Medium& m = *S.medium;
    const int format = cdb[7];
    const uint32_t length = qFromBigEndian<quint16>(cdb + 8);
    const bool minusR = m.kind == MediumKind::DvdR || m.kind == MediumKind::DvdRDl ||
                        (m.kind == MediumKind::DvdRw && !m.restrictedOverwrite);
    if (format != 0x0F || !minusR)
        return check(Sense::InvalidFieldInCdb);
    const uint8_t* p = DataOut(22);
    if (!p || length < 22)
        return check(Sense::ParameterListLengthError);
    // Year, month, day, hour, minute and second as fourteen ASCII digits.
    QString stamp;
    for (int i = 8; i < 22; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return check(Sense::InvalidFieldInParameterList);
        stamp += QLatin1Char(char(p[i]));
    }
    m.timeStamp = stamp;
    return SaveMedium() ? good() : check(Sense::WriteError);
}

ScsiResult VirtualWriterTarget::Execute(const ScsiRequest& request)
{
    std::lock_guard<std::mutex> g(FState->lock);
    Command command(*FState, request);
    return command.Run();
}

} // namespace

std::unique_ptr<ScsiTarget> OpenVirtualWriter(const QString& folder, std::vector<int>* osErrors)
{
    if (!VirtualDrive(folder).Exists()) {
        if (osErrors)
            osErrors->push_back(ENOENT);
        return nullptr;
    }
    return std::make_unique<VirtualWriterTarget>(stateFor(folder));
}
