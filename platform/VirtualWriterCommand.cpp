/*
 * Answers the needs that the command families share: noticing changes in the drive folder, moving
 * user data, striking configured faults, and reporting readiness, progress and speeds. Refresh
 * compares file signatures and reloads what differs, so later steps judge the disc and drive as
 * they now stand. Disc changes are marked pending in the shared DriveState and reach medium.json
 * through WritePending, which takes the new signature so that the drive does not mistake its own
 * write for another's. Reads and writes share one cached descriptor.
 */
#include "platform/VirtualWriterCommand.h"

#include "platform/Clock.h"
#include "platform/MmcOpcodes.h"

#include <QFile>

#include <algorithm>
#include <cstring>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vdrive::writer {

namespace {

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

} // namespace

// A file that cannot be examined gives the default signature, so a missing file equals another
// missing one, and its appearance or removal counts as a change.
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

// In the SCSI manner a set bit marks what the host may change; bytes 6 and 9 stay zero and so are
// fixed.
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
        // Someone else changed the disc: theirs wins over what is pending here.
        S.medium = S.drive.ReadMediumFile();
        S.mediumSig = m;
        // Without this the next WritePending would overwrite the other process's state.
        S.mediumPending = false;
        // The new state may name another data file; the next read or write opens it afresh.
        S.CloseData();
    }
    const FileSig f = sigOf(S.drive.FaultsFile());
    if (!(f == S.faultsSig)) {
        S.faults = S.drive.Faults();
        S.faultsSig = f;
    }
}

bool Command::SaveMedium()
{
    // Set before the attempt, so a failed write stays pending and is tried again later.
    S.mediumPending = true;
    return S.WritePending();
}

bool DriveState::WritePending()
{
    if (!mediumPending)
        return true;
    if (!medium || !drive.SaveMedium(*medium))
        return false;
    mediumSig = sigOf(drive.MediumFile());
    mediumPending = false;
    return true;
}

void DriveState::CloseData()
{
    if (dataFd >= 0)
        ::close(dataFd);
    // Marks the descriptor as gone, so that a second call, such as the destructor's, does not
    // close it twice.
    dataFd = -1;
    dataWritable = false;
    dataPath.clear();
}

namespace {

// Whether fd is still the file at path: one replaced or removed by someone else is opened anew.
bool sameFile(int fd, const QByteArray& path)
{
    struct stat open, named;
    return ::fstat(fd, &open) == 0 && ::stat(path.constData(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

} // namespace

// Needs a medium to be present. A descriptor that ReadData could open only for reading is dropped
// here and opened again for writing.
bool Command::WriteData(uint32_t lba, const uint8_t* data, uint32_t blocks)
{
    const QString path = S.drive.DataFilePath(*S.medium);
    const QByteArray name = QFile::encodeName(path);
    if (S.dataFd >= 0 && (!S.dataWritable || S.dataPath != path || !sameFile(S.dataFd, name)))
        S.CloseData();
    if (S.dataFd < 0) {
        S.dataFd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (S.dataFd < 0)
            return false;
        S.dataWritable = true;
        S.dataPath = path;
    }
    return VirtualDrive::WriteBlocksTo(S.dataFd, lba, data, blocks);
}

bool Command::ReadData(uint32_t lba, uint8_t* data, uint32_t blocks)
{
    const QString path = S.drive.DataFilePath(*S.medium);
    const QByteArray name = QFile::encodeName(path);
    if (S.dataFd >= 0 && (S.dataPath != path || !sameFile(S.dataFd, name)))
        S.CloseData();
    if (S.dataFd < 0) {
        // A pressed disc's image may be read-only; nothing written yet is not opened at all.
        S.dataFd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
        // Remembered so that a later WriteData knows whether it can reuse this descriptor.
        S.dataWritable = S.dataFd >= 0;
        if (S.dataFd < 0 && errno != ENOENT)
            S.dataFd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        if (S.dataFd < 0)
            return S.drive.ReadBlocks(*S.medium, lba, data, blocks);
        S.dataPath = path;
    }
    return VirtualDrive::ReadBlocksFrom(S.dataFd, lba, data, blocks);
}

std::optional<SenseCode> Command::NotReady() const
{
    // The order decides the answer: an open tray hides whatever disc is in it, and the medium is
    // known to exist before its kind is asked for.
    if (S.trayOpen)
        return Sense::TrayOpen;
    if (!S.medium)
        return Sense::NoMedium;
    if (!S.config.Reads(S.medium->kind))
        return Sense::IncompatibleMedium;
    return std::nullopt;
}

bool Command::Busy() const
{
    // An operation ends simply by the clock passing busyUntil; nothing has to reset it.
    return Clock::NowMs() < S.busyUntil;
}

void Command::PutProgress(uint8_t* sense) const
{
    // At least 1, as it is the divisor below. Progress is scaled to 65535: 2500 ms into a 10000 ms
    // operation gives 16383.
    const qint64 span = std::max<qint64>(1, S.busyUntil - S.busyStart);
    const qint64 done = std::clamp<qint64>(Clock::NowMs() - S.busyStart, 0, span);
    sense[15] = 0x80;
    qToBigEndian<quint16>(uint32_t(done * 65535 / span), sense + 16);
}

ScsiResult Command::BusyCheck() const
{
    ScsiResult r = check(S.busySense);
    PutProgress(r.sense);
    return r;
}

void Command::StartBusy(int ms, SenseCode sense)
{
    if (ms <= 0)
        return;
    S.busyStart = Clock::NowMs();
    S.busyUntil = S.busyStart + ms;
    S.busySense = sense;
}

// The first fault in list order that matches and is due strikes, at most one per command. With
// after 2 and times 1, two matching commands pass, the third fails and the fault is removed; with
// times 0 it keeps striking.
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
            // Computed in 64 bits so a range near the top address does not wrap; a count of 0 is
            // treated as the one block at lba.
            const uint64_t last = uint64_t(lba) + (count ? count : 1) - 1;
            if (last < f.from || lba > f.to)
                continue;
        }
        if (f.after > 0) {
            --f.after;
            S.drive.SetFaults(S.faults);
            // Taking the signature of our own write spares the next Refresh a needless reload.
            S.faultsSig = sigOf(S.drive.FaultsFile());
            continue;
        }
        // Copied first, because the erase below ends the use of f.
        const SenseCode sense = f.sense;
        if (f.times > 0 && --f.times == 0)
            S.faults.erase(S.faults.begin() + long(i));
        S.drive.SetFaults(S.faults);
        S.faultsSig = sigOf(S.drive.FaultsFile());
        return sense;
    }
    return std::nullopt;
}

ScsiResult DataIn(const ScsiRequest& r, const std::vector<uint8_t>& data, uint32_t allocation)
{
    ScsiResult result;
    const uint32_t room = r.direction == ScsiDirection::In && r.buffer ? r.length : 0;
    const uint32_t n = std::min<uint32_t>({uint32_t(data.size()), allocation, room});
    if (n)
        std::memcpy(r.buffer, data.data(), n);
    // Counted against the host's buffer: 36 bytes of data for a 96-byte buffer leave 60.
    result.residual = int32_t(room - n);
    return result;
}

ScsiResult Command::DataIn(const std::vector<uint8_t>& data, uint32_t allocation) const
{
    return writer::DataIn(R, data, allocation);
}

const uint8_t* Command::DataOut(uint32_t wanted) const
{
    // Null also stands for nothing wanted, so a caller cannot tell that from a missing or short
    // buffer.
    if (wanted == 0)
        return nullptr;
    if (R.direction != ScsiDirection::Out || !R.buffer || R.length < wanted)
        return nullptr;
    return R.buffer;
}

MediumFamily Command::Family() const
{
    // With no readable disc the CD family stands in, so speeds can still be looked up.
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
    // The list is not empty here, since the maximum was not 0. With speeds 1000, 2000 and 4000, a
    // wish of 3000 picks 2000 and a wish of 500 picks 1000.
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
    // The wish is raised to 1x first and capped last, so the drive's maximum wins even when it is
    // lower than 1x.
    return std::min(max, std::max(oneX, S.wishRead));
}

uint16_t Command::CurrentProfile() const
{
    return NotReady() ? 0 : S.medium->Profile();
}

} // namespace vdrive::writer
