/*
 * Keeps a virtual optical drive as a folder, with JSON files for its configuration, its disc and
 * its injected faults, and the sectors in a data file beside them. A drive object holds only the
 * folder path: each query reads the file afresh and each change rewrites it whole, so separate
 * objects and processes share their state through the folder. Changing a disc means loading the
 * medium, altering that copy, writing the blocks and saving the medium last. The configuration and
 * fault types turn themselves into JSON and back, replacing or dropping values they cannot use.
 */
#include "platform/VirtualDrive.h"

#include "platform/FileReplace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vdrive {

namespace {

const QString kConfigFile = QStringLiteral("drive.json");
const QString kMediumFile = QStringLiteral("medium.json");
const QString kFaultsFile = QStringLiteral("faults.json");

// Multiples of 1x (176.4 KB/s for CD, 1,385 for DVD, 4,495.5 for BD), as drives report them.
const std::vector<uint16_t> kCdWriteSpeeds = {706, 1411, 2822, 4234, 5645, 7056, 8467};
const std::vector<uint16_t> kDvdWriteSpeeds = {2770, 5540, 8310, 11080, 16620, 22160};
const std::vector<uint16_t> kBdWriteSpeeds = {8991, 17982, 26973, 35964, 44955, 53946};

// Gives an empty document for a missing, unreadable or malformed file. The exists flag lets a
// caller tell a missing file from a broken one.
QJsonDocument readJson(const QString& path, bool* exists)
{
    QFile f(path);
    *exists = f.exists();
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll());
}

QJsonArray kindList(const std::vector<MediumKind>& kinds)
{
    QJsonArray a;
    for (MediumKind k : kinds)
        a.append(KindName(k));
    return a;
}

std::vector<MediumKind> kindsFrom(const QJsonValue& v)
{
    std::vector<MediumKind> out;
    // Names that no kind answers to are dropped without an error.
    for (const QJsonValue& e : v.toArray())
        if (const auto k = KindFromName(e.toString()))
            out.push_back(*k);
    return out;
}

QJsonArray speedList(const std::vector<uint16_t>& speeds)
{
    QJsonArray a;
    for (uint16_t s : speeds)
        a.append(int(s));
    return a;
}

std::vector<uint16_t> speedsFrom(const QJsonValue& v, const std::vector<uint16_t>& fallback)
{
    // A missing list means the fallback, but an empty one is kept and means no speeds at all.
    if (!v.isArray())
        return fallback;
    std::vector<uint16_t> out;
    for (const QJsonValue& e : v.toArray())
        if (e.toInt() > 0 && e.toInt() < 0xFFFF)
            out.push_back(uint16_t(e.toInt()));
    // unique removes only neighbouring duplicates, so the sort has to come first: 5540, 2770, 5540
    // becomes 2770, 5540.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

QString hexByte(int v)
{
    return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

// The full writer that FromJson also starts from, so a change here alters every drive whose file
// leaves these settings out.
DriveConfig DriveConfig::Writer()
{
    DriveConfig c;
    c.writes = {MediumKind::CdR,        MediumKind::CdRw,   MediumKind::DvdR,      MediumKind::DvdRDl,
                MediumKind::DvdRw,      MediumKind::DvdRam, MediumKind::DvdPlusRw, MediumKind::DvdPlusR,
                MediumKind::DvdPlusRDl, MediumKind::BdR,    MediumKind::BdRe};
    c.cdWriteSpeeds = kCdWriteSpeeds;
    c.dvdWriteSpeeds = kDvdWriteSpeeds;
    c.bdWriteSpeeds = kBdWriteSpeeds;
    c.cdReadSpeed = 8467;
    c.dvdReadSpeed = 22160;
    c.bdReadSpeed = 53946;
    return c;
}

bool DriveConfig::Writes(MediumKind kind) const
{
    return std::find(writes.begin(), writes.end(), kind) != writes.end();
}

// Pressed CDs are read by any drive, and a kind that can be written can be read as well. The extra
// list adds single kinds beyond that.
bool DriveConfig::Reads(MediumKind kind) const
{
    if (kind == MediumKind::None)
        return false;
    if (kind == MediumKind::CdRom || Writes(kind) || std::find(reads.begin(), reads.end(), kind) != reads.end())
        return true;
    // A drive that writes a family reads its pressed discs too.
    if (KindInfo(kind).recording == Recording::ReadOnly)
        return std::any_of(writes.begin(), writes.end(),
                           [&](MediumKind w) { return KindInfo(w).family == KindInfo(kind).family; });
    return false;
}

bool DriveConfig::Supports(uint8_t opcode) const
{
    // The list names what is missing, so an empty list means that nothing is refused.
    return std::find(unsupportedCommands.begin(), unsupportedCommands.end(), opcode) == unsupportedCommands.end();
}

// Families other than DVD and BD get the CD list. The reference points into this configuration and
// must not outlive it.
const std::vector<uint16_t>& DriveConfig::WriteSpeeds(MediumFamily family) const
{
    switch (family) {
    case MediumFamily::DVD:
        return dvdWriteSpeeds;
    case MediumFamily::BD:
        return bdWriteSpeeds;
    default:
        return cdWriteSpeeds;
    }
}

uint16_t DriveConfig::ReadSpeed(MediumFamily family) const
{
    switch (family) {
    case MediumFamily::DVD:
        return dvdReadSpeed;
    case MediumFamily::BD:
        return bdReadSpeed;
    default:
        return cdReadSpeed;
    }
}

QJsonObject DriveConfig::ToJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("vendor"), vendor);
    o.insert(QStringLiteral("product"), product);
    o.insert(QStringLiteral("revision"), revision);
    o.insert(QStringLiteral("writes"), kindList(writes));
    // Left out when empty, which FromJson reads back as an empty list.
    if (!reads.empty())
        o.insert(QStringLiteral("reads"), kindList(reads));
    // A double holds each 32-bit unsigned value exactly.
    o.insert(QStringLiteral("bufferSize"), double(bufferSize));
    o.insert(QStringLiteral("bufferUnderrunFree"), bufferUnderrunFree);
    o.insert(QStringLiteral("testWrite"), testWrite);
    o.insert(QStringLiteral("modePage30"), modePage30);
    if (!unsupportedCommands.empty()) {
        QJsonArray a;
        for (uint8_t op : unsupportedCommands)
            a.append(hexByte(op));
        o.insert(QStringLiteral("unsupportedCommands"), a);
    }
    if (hasAddress)
        o.insert(QStringLiteral("address"), QStringLiteral("%1:%2:%3:%4").arg(host).arg(channel).arg(target).arg(lun));
    QJsonObject busyObj;
    busyObj.insert(QStringLiteral("blank"), busy.blankMs);
    busyObj.insert(QStringLiteral("format"), busy.formatMs);
    busyObj.insert(QStringLiteral("close"), busy.closeMs);
    busyObj.insert(QStringLiteral("sync"), busy.syncMs);
    o.insert(QStringLiteral("busyMs"), busyObj);
    QJsonObject ws;
    ws.insert(QStringLiteral("CD"), speedList(cdWriteSpeeds));
    ws.insert(QStringLiteral("DVD"), speedList(dvdWriteSpeeds));
    ws.insert(QStringLiteral("BD"), speedList(bdWriteSpeeds));
    o.insert(QStringLiteral("writeSpeeds"), ws);
    QJsonObject rs;
    rs.insert(QStringLiteral("CD"), int(cdReadSpeed));
    rs.insert(QStringLiteral("DVD"), int(dvdReadSpeed));
    rs.insert(QStringLiteral("BD"), int(bdReadSpeed));
    o.insert(QStringLiteral("readSpeeds"), rs);
    return o;
}

// Starts from the full writer and replaces what the file gives, so an empty object yields a usable
// drive. Values out of range are clamped or dropped, and nothing makes the call fail.
DriveConfig DriveConfig::FromJson(const QJsonObject& json)
{
    DriveConfig c = Writer();
    c.vendor = json.value(QStringLiteral("vendor")).toString(c.vendor);
    c.product = json.value(QStringLiteral("product")).toString(c.product);
    c.revision = json.value(QStringLiteral("revision")).toString(c.revision);
    // Only a missing entry keeps the writer's kinds; an empty array makes a drive that writes
    // nothing.
    if (json.contains(QStringLiteral("writes")))
        c.writes = kindsFrom(json.value(QStringLiteral("writes")));
    c.reads = kindsFrom(json.value(QStringLiteral("reads")));
    const double buffer = json.value(QStringLiteral("bufferSize")).toDouble(c.bufferSize);
    // Clamped before the cast, because converting a double outside the range of the integer type
    // is undefined.
    c.bufferSize = uint32_t(std::clamp(buffer, 0.0, 4294967295.0));
    c.bufferUnderrunFree = json.value(QStringLiteral("bufferUnderrunFree")).toBool(c.bufferUnderrunFree);
    c.testWrite = json.value(QStringLiteral("testWrite")).toBool(c.testWrite);
    c.modePage30 = json.value(QStringLiteral("modePage30")).toBool(c.modePage30);
    for (const QJsonValue& v : json.value(QStringLiteral("unsupportedCommands")).toArray()) {
        bool ok = false;
        // A string is read as hexadecimal and a number as it stands: "BE" and 190 name the same
        // command. A value that is neither becomes -1, a huge unsigned number that the range check
        // drops.
        const uint op = v.isString() ? v.toString().toUInt(&ok, 16) : uint(v.toInt(-1));
        if ((ok || !v.isString()) && op <= 0xFF)
            c.unsupportedCommands.push_back(uint8_t(op));
    }
    static const QRegularExpression hctl(QStringLiteral("^\\s*(\\d+):(\\d+):(\\d+):(\\d+)\\s*$"));
    const auto m = hctl.match(json.value(QStringLiteral("address")).toString());
    // An address that does not fit the four-number form leaves the drive without one.
    if (m.hasMatch()) {
        c.hasAddress = true;
        c.host = m.captured(1).toInt();
        c.channel = m.captured(2).toInt();
        c.target = m.captured(3).toInt();
        c.lun = m.captured(4).toInt();
    }
    const QJsonObject busyObj = json.value(QStringLiteral("busyMs")).toObject();
    c.busy.blankMs = std::max(0, busyObj.value(QStringLiteral("blank")).toInt(0));
    c.busy.formatMs = std::max(0, busyObj.value(QStringLiteral("format")).toInt(0));
    c.busy.closeMs = std::max(0, busyObj.value(QStringLiteral("close")).toInt(0));
    c.busy.syncMs = std::max(0, busyObj.value(QStringLiteral("sync")).toInt(0));
    const QJsonObject ws = json.value(QStringLiteral("writeSpeeds")).toObject();
    c.cdWriteSpeeds = speedsFrom(ws.value(QStringLiteral("CD")), c.cdWriteSpeeds);
    c.dvdWriteSpeeds = speedsFrom(ws.value(QStringLiteral("DVD")), c.dvdWriteSpeeds);
    c.bdWriteSpeeds = speedsFrom(ws.value(QStringLiteral("BD")), c.bdWriteSpeeds);
    const QJsonObject rs = json.value(QStringLiteral("readSpeeds")).toObject();
    // The same upper limit, 0xFFFE, as for the entries of the write speed lists.
    c.cdReadSpeed = uint16_t(std::clamp(rs.value(QStringLiteral("CD")).toInt(c.cdReadSpeed), 0, 0xFFFE));
    c.dvdReadSpeed = uint16_t(std::clamp(rs.value(QStringLiteral("DVD")).toInt(c.dvdReadSpeed), 0, 0xFFFE));
    c.bdReadSpeed = uint16_t(std::clamp(rs.value(QStringLiteral("BD")).toInt(c.bdReadSpeed), 0, 0xFFFE));
    return c;
}

QJsonObject Fault::ToJson() const
{
    QJsonObject o;
    // A negative opcode stands for any command and is written as "*"; FromJson turns "*" back by
    // leaving the default in place.
    o.insert(QStringLiteral("command"), opcode < 0 ? QStringLiteral("*") : hexByte(opcode));
    o.insert(QStringLiteral("sense"), sense.ToString());
    o.insert(QStringLiteral("after"), after);
    o.insert(QStringLiteral("times"), times);
    o.insert(QStringLiteral("from"), double(from));
    o.insert(QStringLiteral("to"), double(to));
    return o;
}

// Only a bad command or a sense that cannot be parsed rejects a fault. The other fields have
// defaults: strike at once, one time, on any block.
std::optional<Fault> Fault::FromJson(const QJsonObject& json)
{
    Fault f;
    const QString command = json.value(QStringLiteral("command")).toString(QStringLiteral("*")).trimmed();
    if (command != QLatin1String("*")) {
        bool ok = false;
        const uint op = command.toUInt(&ok, 16);
        if (!ok || op > 0xFF)
            return std::nullopt;
        f.opcode = int(op);
    }
    if (!SenseCode::Parse(json.value(QStringLiteral("sense")).toString(), &f.sense))
        return std::nullopt;
    f.after = std::max(0, json.value(QStringLiteral("after")).toInt(0));
    // Not clamped like the others, because READ CD takes 0 or less as a fault that is not used up.
    f.times = json.value(QStringLiteral("times")).toInt(1);
    f.from = uint32_t(std::clamp(json.value(QStringLiteral("from")).toDouble(0), 0.0, 4294967295.0));
    f.to = uint32_t(std::clamp(json.value(QStringLiteral("to")).toDouble(4294967295.0), 0.0, 4294967295.0));
    return f;
}

namespace {

// The drive's state files are rewritten whole whenever another process must
// see a change, but without a wait for the disk each time.
bool SaveStateFile(const QString& path, const QByteArray& bytes)
{
    return ReplaceFileContents(path, bytes, TFileReplacement::TSync::LeaveToSystem);
}

} // namespace

// The path is made absolute and clean because RemoveMedium compares it as text with the folder of
// the data file.
VirtualDrive::VirtualDrive(const QString& folder) : FFolder(QDir::cleanPath(QFileInfo(folder).absoluteFilePath())) {}

QString VirtualDrive::Name() const
{
    return QFileInfo(FFolder).fileName();
}

QString VirtualDrive::ConfigFile() const
{
    return FFolder + QLatin1Char('/') + kConfigFile;
}

QString VirtualDrive::MediumFile() const
{
    return FFolder + QLatin1Char('/') + kMediumFile;
}

QString VirtualDrive::FaultsFile() const
{
    return FFolder + QLatin1Char('/') + kFaultsFile;
}

// The configuration file is what makes a folder a drive; ListVirtualDrives skips folders without
// it.
bool VirtualDrive::Exists() const
{
    return QFileInfo(ConfigFile()).isFile();
}

// A missing or broken file gives the default writer, so use Exists to learn whether the drive is
// there.
DriveConfig VirtualDrive::Config() const
{
    bool exists = false;
    return DriveConfig::FromJson(readJson(ConfigFile(), &exists).object());
}

bool VirtualDrive::SetConfig(const DriveConfig& config) const
{
    return SaveStateFile(ConfigFile(), QJsonDocument(config.ToJson()).toJson());
}

namespace {
// One hook for the whole process; null means that nobody holds back changes. It is atomic so that
// it can be set while another thread loads a medium.
std::atomic<void (*)(const QString&)> pendingMediumWriter{nullptr};
} // namespace

void SetPendingMediumWriter(void (*writePending)(const QString& folder))
{
    pendingMediumWriter.store(writePending);
}

// Lets the hook write out what it still holds for this folder before the file is read, or the
// caller would get an outdated disc. The hook itself must not call this method for the same
// folder, as that would call the hook again; ReadMediumFile reads without it.
std::optional<Medium> VirtualDrive::LoadMedium(QString* error) const
{
    if (const auto writePending = pendingMediumWriter.load())
        writePending(FFolder);
    return ReadMediumFile(error);
}

std::optional<Medium> VirtualDrive::ReadMediumFile(QString* error) const
{
    bool exists = false;
    const QJsonDocument doc = readJson(MediumFile(), &exists);
    // No file means an empty tray, which is not an error, so the error text stays untouched. Only
    // a file that is there but unusable sets it.
    if (!exists)
        return std::nullopt;
    if (!doc.isObject()) {
        if (error)
            *error = QStringLiteral("medium.json is not a JSON object");
        return std::nullopt;
    }
    return Medium::FromJson(doc.object(), error);
}

bool VirtualDrive::SaveMedium(const Medium& medium) const
{
    return SaveStateFile(MediumFile(), QJsonDocument(medium.ToJson()).toJson());
}

// Loads the medium first, because only its description tells where the data file is.
void VirtualDrive::RemoveMedium() const
{
    if (const auto m = LoadMedium())
        if (QFileInfo(DataFilePath(*m)).absolutePath() == FFolder)
            QFile::remove(DataFilePath(*m));
    QFile::remove(MediumFile());
}

bool VirtualDrive::InsertBlank(MediumKind kind, uint32_t capacity) const
{
    RemoveMedium();
    return SaveMedium(Medium::Blank(kind, capacity));
}

bool VirtualDrive::InsertImage(MediumKind kind, const QString& imagePath) const
{
    // Checked before the old disc is removed, so asking for a recordable kind leaves the tray as
    // it was.
    if (KindInfo(kind).recording != Recording::ReadOnly)
        return false;
    RemoveMedium();
    Medium m = Medium::Blank(kind);
    const QString data = DataFilePath(m);
    // QFile::copy does not overwrite, so it depends on RemoveMedium having cleared the old data
    // file.
    if (!QFile::copy(imagePath, data))
        return false;
    const qint64 bytes = QFileInfo(data).size();
    // Rounded up, so one byte more than a block makes two. The file is not padded, and ReadBlocks
    // gives zeros for the missing end.
    const uint32_t blocks = uint32_t((bytes + kBlockSize - 1) / kBlockSize);
    m.capacity = blocks;
    Track t;
    t.size = t.written = blocks;
    t.state = TrackState::Complete;
    m.tracks.push_back(t);
    m.closedSessions = 1;
    m.finalized = true;
    return SaveMedium(m);
}

// Records data as a new track and closes its session, with nullopt for success. The medium changes
// only in memory until the last step, so an error on the way leaves medium.json as it was, though
// blocks may already be in the data file.
MediumError VirtualDrive::AppendSession(const QByteArray& data, bool finalize) const
{
    auto m = LoadMedium();
    if (!m)
        return Sense::NoMedium;
    if (!m->Sequential() || !m->HasInvisibleTrack())
        return Sense::InvalidAddressForWrite;
    const uint32_t blocks = uint32_t((data.size() + kBlockSize - 1) / kBlockSize);
    const uint32_t start = m->NextTrackStart();
    if (auto e = m->RecordWrite(start, blocks))
        return e;
    QByteArray padded = data;
    // WriteBlocks reads whole blocks from memory, so the last one must be filled up or it would
    // read past the end of the data.
    padded.append(QByteArray(qsizetype(blocks) * kBlockSize - data.size(), '\0'));
    if (!WriteBlocks(*m, start, reinterpret_cast<const uint8_t*>(padded.constData()), blocks))
        return Sense::WriteError;
    if (auto e = m->CloseTrack(m->InvisibleTrackNumber() - 1))
        return e;
    if (auto e = m->CloseSession(!finalize))
        return e;
    if (!SaveMedium(*m))
        return Sense::WriteError;
    return std::nullopt;
}

QString VirtualDrive::DataFilePath(const Medium& medium) const
{
    // A medium that names no data file uses medium.img, and a relative name counts from the
    // drive's folder.
    const QString file = medium.dataFile.isEmpty() ? QStringLiteral("medium.img") : medium.dataFile;
    return QDir::isAbsolutePath(file) ? file : FFolder + QLatin1Char('/') + file;
}

// Opens the data file for this one call and creates it if needed. It is not truncated, so blocks
// outside the range keep their contents.
bool VirtualDrive::WriteBlocks(const Medium& medium, uint32_t lba, const uint8_t* data, uint32_t blocks) const
{
    const QByteArray path = QFile::encodeName(DataFilePath(medium));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = WriteBlocksTo(fd, lba, data, blocks);
    // An error in writing may be reported only at the close, so a failed close fails the call.
    if (::close(fd) != 0)
        ok = false;
    return ok;
}

// Writes at an explicit offset, so the descriptor's file position is neither used nor moved.
// Leaving a gap before the offset is allowed, and it reads back as zeros.
bool VirtualDrive::WriteBlocksTo(int fd, uint32_t lba, const uint8_t* data, uint32_t blocks)
{
    const size_t total = size_t(blocks) * kBlockSize;
    // Widened before the multiplication, since a block address times the block size soon exceeds
    // 32 bits.
    const off_t offset = off_t(lba) * kBlockSize;
    size_t done = 0;
    while (done < total) {
        // pwrite may take only part of the bytes, so the loop goes on from where it stopped and
        // repeats a call that a signal broke off.
        const ssize_t n = ::pwrite(fd, data + done, total - done, offset + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

bool VirtualDrive::ReadBlocks(const Medium& medium, uint32_t lba, uint8_t* data, uint32_t blocks) const
{
    const QByteArray path = QFile::encodeName(DataFilePath(medium));
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // The buffer is filled even on failure, so the caller does not see stale memory.
        std::memset(data, 0, size_t(blocks) * kBlockSize);
        return errno == ENOENT; // nothing written yet reads as zeros
    }
    const bool ok = ReadBlocksFrom(fd, lba, data, blocks);
    ::close(fd);
    return ok;
}

// The reading side of WriteBlocksTo. Blocks beyond the end of the file succeed as zeros, since a
// disc may be larger than what was written; only a read error gives false.
bool VirtualDrive::ReadBlocksFrom(int fd, uint32_t lba, uint8_t* data, uint32_t blocks)
{
    const size_t total = size_t(blocks) * kBlockSize;
    const off_t offset = off_t(lba) * kBlockSize;
    size_t done = 0;
    while (done < total) {
        const ssize_t n = ::pread(fd, data + done, total - done, offset + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // What was read before the error stays, and the rest is zeroed.
            std::memset(data + done, 0, total - done);
            return false;
        }
        if (n == 0)
            break; // past the end of the file: the rest reads as zeros
        done += size_t(n);
    }
    std::memset(data + done, 0, total - done);
    return true;
}

bool VirtualDrive::TruncateData(const Medium& medium) const
{
    const QString path = DataFilePath(medium);
    // Without a file there is nothing to empty, and that counts as success.
    if (!QFileInfo::exists(path))
        return true;
    return ::truncate(QFile::encodeName(path).constData(), 0) == 0;
}

// Copies the disc's blocks from the data file to a plain image, starting at block 0. Gaps between
// tracks come out as zeros, so the block numbers in the image match the disc's.
bool VirtualDrive::DumpImage(const QString& target) const
{
    const auto m = LoadMedium();
    if (!m)
        return false;
    uint64_t blocks = m->RecordedEnd();
    if (m->Overwritable()) {
        // An overwritable disc is formatted whole; only what was written is worth copying.
        const qint64 fileBlocks = (QFileInfo(DataFilePath(*m)).size() + kBlockSize - 1) / kBlockSize;
        // A disc with 1000 formatted blocks and 40 in the file gives an image of 40. A missing
        // file has size 0 and gives an empty image.
        blocks = std::min<uint64_t>(blocks, uint64_t(std::max<qint64>(0, fileBlocks)));
    }
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    std::vector<uint8_t> chunk(size_t(512) * kBlockSize);
    for (uint64_t at = 0; at < blocks;) {
        // The last piece may be shorter: 1000 blocks are copied as 512 and 488.
        const uint32_t n = uint32_t(std::min<uint64_t>(512, blocks - at));
        if (!ReadBlocks(*m, uint32_t(at), chunk.data(), n))
            return false;
        const qint64 bytes = qint64(n) * kBlockSize;
        if (out.write(reinterpret_cast<const char*>(chunk.data()), bytes) != bytes)
            return false;
        at += n;
    }
    // QFile buffers its output, so a full disk may show up only at this flush.
    return out.flush();
}

// Entries that cannot be parsed are skipped, and they are lost once the list is written back by
// SetFaults.
std::vector<Fault> VirtualDrive::Faults() const
{
    bool exists = false;
    std::vector<Fault> out;
    for (const QJsonValue& v : readJson(FaultsFile(), &exists).array())
        if (const auto f = Fault::FromJson(v.toObject()))
            out.push_back(*f);
    return out;
}

bool VirtualDrive::SetFaults(const std::vector<Fault>& faults) const
{
    // No faults means no file. Success is judged by the file's absence, so removing one that was
    // not there is fine too.
    if (faults.empty()) {
        QFile::remove(FaultsFile());
        return !QFileInfo::exists(FaultsFile());
    }
    QJsonArray a;
    for (const Fault& f : faults)
        a.append(f.ToJson());
    return SaveStateFile(FaultsFile(), QJsonDocument(a).toJson());
}

bool VirtualDrive::AddFault(const Fault& fault) const
{
    auto faults = Faults();
    // Added at the end, so for READ CD the faults already in the list get their chance first.
    faults.push_back(fault);
    return SetFaults(faults);
}

std::optional<VirtualDrive> VirtualDrive::Create(const QString& root, const QString& name, const DriveConfig& config)
{
    // Without slashes or a leading dot the drive is one visible folder directly under the root.
    // ListVirtualDrives does not ask for hidden folders and would miss a dotted name.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return std::nullopt;
    VirtualDrive drive(root + QLatin1Char('/') + name);
    if (!QDir().mkpath(drive.Folder()) || !drive.SetConfig(config))
        return std::nullopt;
    return drive;
}

// Empty when the variable is not set, and ListVirtualDrives then gives no drives.
QString VirtualDrivesRoot()
{
    return qEnvironmentVariable("VELMORA_VIRTUAL_DRIVES");
}

// Lists the drives under a root in order of name. This can write to the disk: a missing root is
// created, and an empty one gets a first drive with a blank disc.
std::vector<ScsiDriveInfo> ListVirtualDrives(const QString& root)
{
    std::vector<ScsiDriveInfo> out;
    if (root.isEmpty())
        return out;
    QDir dir(root);
    if (!dir.exists())
        QDir().mkpath(root);
    // Called again after the first drive is made, so that the new drive goes through the same
    // check as the others.
    const auto driveFolders = [&] {
        QStringList names;
        for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            if (VirtualDrive(dir.filePath(name)).Exists())
                names << name;
        return names;
    };
    QStringList names = driveFolders();
    // Hidden entries count as well, so a root that holds anything at all, even a stray file, is
    // not given a drive.
    if (names.isEmpty() && dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty()) {
        if (const auto d = VirtualDrive::Create(dir.absolutePath(), QStringLiteral("writer0")))
            d->InsertBlank(MediumKind::DvdPlusR);
        names = driveFolders();
    }
    for (const QString& name : names) {
        const VirtualDrive drive(dir.filePath(name));
        // Read once per drive, so the fields below come from the same state of the file.
        const DriveConfig config = drive.Config();
        ScsiDriveInfo info;
        info.path = drive.DevicePath();
        info.node = drive.Folder();
        info.isVirtual = true;
        info.hasAddress = config.hasAddress;
        info.host = config.host;
        info.channel = config.channel;
        info.target = config.target;
        info.lun = config.lun;
        // The SCSI device type of CD, DVD and BD drives.
        info.peripheralType = 5;
        info.vendor = config.vendor.toLatin1();
        info.model = config.product.toLatin1();
        info.revision = config.revision.toLatin1();
        out.push_back(info);
    }
    return out;
}

} // namespace vdrive
