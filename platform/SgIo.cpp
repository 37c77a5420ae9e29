/*
 * Finds optical drives through sysfs and the device folder, and sends commands to an opened node
 * with the SG_IO ioctl. Both scans take the node names in number order, then read each drive's
 * address and identity through its sysfs "device" link; the generic scan also drops other device
 * types and drives already covered. The root folders are shared state behind a lock, read through
 * ScsiSysRoot and ScsiDevRoot. OpenSgIoTarget hands the descriptor to an SgIoTarget, which closes
 * it when destroyed.
 */
#include "platform/SgIo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

std::mutex gRootsLock;
QString gSysRoot;
QString gDevRoot;

// An unreadable attribute and an empty one look alike here: both give an empty array. Trimming
// removes the line end and padding around the text.
QByteArray readSysText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().trimmed();
}

// Names like "sr0" or "sg12" in number order, so that sr2 comes before sr10.
QStringList nodesInOrder(const QString& folder, const QString& prefix)
{
    // Anchored at both ends, so "sr0" matches while "sr" and "sr0a" do not. The prefix enters the
    // pattern unescaped and must hold no special characters.
    const QRegularExpression pattern(QStringLiteral("^%1(\\d+)$").arg(prefix));
    QList<QPair<int, QString>> found;
    // Device nodes are neither regular files nor folders; without QDir::System the listing would
    // leave them out.
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const auto m = pattern.match(name);
        if (m.hasMatch())
            found.append({m.captured(1).toInt(), name});
    }
    // Pairs compare by number first, so (2, "sr2") comes before (10, "sr10"), where plain text
    // order would reverse them.
    std::sort(found.begin(), found.end());
    QStringList out;
    for (const auto& f : found)
        out << f.second;
    return out;
}

void readIdentity(const QString& deviceFolder, ScsiDriveInfo* drive)
{
    drive->vendor = readSysText(deviceFolder + QStringLiteral("/vendor"));
    drive->model = readSysText(deviceFolder + QStringLiteral("/model"));
    drive->revision = readSysText(deviceFolder + QStringLiteral("/rev"));
    bool ok = false;
    const int type = readSysText(deviceFolder + QStringLiteral("/type")).toInt(&ok);
    // An unreadable type leaves the field as the caller set it, which ListGenericOpticalDrives
    // relies on.
    if (ok)
        drive->peripheralType = type;
}

} // namespace

void SetScsiSystemRoots(const QString& sysRoot, const QString& devRoot)
{
    std::lock_guard<std::mutex> g(gRootsLock);
    gSysRoot = sysRoot;
    gDevRoot = devRoot;
}

QString ScsiSysRoot()
{
    std::lock_guard<std::mutex> g(gRootsLock);
    return gSysRoot.isEmpty() ? QStringLiteral("/sys") : gSysRoot;
}

QString ScsiDevRoot()
{
    std::lock_guard<std::mutex> g(gRootsLock);
    return gDevRoot.isEmpty() ? QStringLiteral("/dev") : gDevRoot;
}

bool ReadScsiAddress(const QString& sysDeviceLink, ScsiDriveInfo* drive)
{
    // Follows the link to the real folder, whose name is the address; the link's own name is just
    // "device". The result is empty when the link leads nowhere, and then *drive stays untouched.
    const QString target = QFileInfo(sysDeviceLink).canonicalFilePath();
    if (target.isEmpty())
        return false;
    static const QRegularExpression hctl(QStringLiteral("^(\\d+):(\\d+):(\\d+):(\\d+)$"));
    const auto m = hctl.match(QFileInfo(target).fileName());
    if (!m.hasMatch())
        return false;
    drive->host = m.captured(1).toInt();
    drive->channel = m.captured(2).toInt();
    drive->target = m.captured(3).toInt();
    drive->lun = m.captured(4).toInt();
    drive->hasAddress = true;
    return true;
}

std::vector<ScsiDriveInfo> ListOpticalDrives()
{
    std::vector<ScsiDriveInfo> drives;
    const QString dev = ScsiDevRoot();
    const QString blocks = ScsiSysRoot() + QStringLiteral("/class/block/");
    for (const QString& name : nodesInOrder(dev, QStringLiteral("sr"))) {
        ScsiDriveInfo d;
        d.path = dev + QLatin1Char('/') + name;
        d.node = d.path;
        const QString link = blocks + name + QStringLiteral("/device");
        // The result is not needed: a drive without a readable address is still listed, with
        // hasAddress false.
        ReadScsiAddress(link, &d);
        readIdentity(link, &d);
        d.peripheralType = 5; // an sr node is a CD/DVD device by definition
        drives.push_back(d);
    }
    return drives;
}

std::vector<ScsiDriveInfo> ListGenericOpticalDrives(const std::vector<ScsiDriveInfo>& covered, bool* present)
{
    std::vector<ScsiDriveInfo> drives;
    const QString generic = ScsiSysRoot() + QStringLiteral("/class/scsi_generic");
    *present = QFileInfo(generic).isDir();
    if (!*present)
        return drives;
    const QString dev = ScsiDevRoot();
    for (const QString& name : nodesInOrder(generic, QStringLiteral("sg"))) {
        ScsiDriveInfo d;
        d.path = dev + QLatin1Char('/') + name;
        d.node = d.path;
        // Replaces the default of 5, so that a node whose type cannot be read fails the check
        // below instead of passing for an optical drive.
        d.peripheralType = -1;
        const QString link = generic + QLatin1Char('/') + name + QStringLiteral("/device");
        ReadScsiAddress(link, &d);
        readIdentity(link, &d);
        if (d.peripheralType != 5)
            continue;
        // Two drives are the same only when both addresses are known and all four numbers agree.
        // With either address unknown, the generic node stays in the list.
        const bool already = std::any_of(covered.begin(), covered.end(), [&](const ScsiDriveInfo& c) {
            return c.hasAddress && d.hasAddress && c.host == d.host && c.channel == d.channel && c.target == d.target &&
                   c.lun == d.lun;
        });
        if (!already)
            drives.push_back(d);
    }
    return drives;
}

SgIoTarget::SgIoTarget(int fd, bool readOnly) : FFd(fd), FReadOnly(readOnly) {}

SgIoTarget::~SgIoTarget()
{
    if (FFd >= 0)
        ::close(FFd);
}

// Runs one command and waits for it. Failure of the call itself goes to osError; what the drive or
// the layers below it report goes to the status fields, so callers need Ok() to judge both.
ScsiResult SgIoTarget::Execute(const ScsiRequest& request)
{
    ScsiResult result;
    uint8_t cdb[16] = {};
    // The block is copied into a zeroed local array of 16 bytes, and the length is held to that
    // size so the copy cannot run past it.
    const int cdbLength = std::clamp(request.cdbLength, 0, 16);
    if (request.cdb)
        std::memcpy(cdb, request.cdb, size_t(cdbLength));
    uint8_t sense[64] = {};

    sg_io_hdr_t io;
    std::memset(&io, 0, sizeof io);
    io.interface_id = 'S';
    io.cmdp = cdb;
    io.cmd_len = uint8_t(cdbLength);
    io.sbp = sense;
    io.mx_sb_len = sizeof sense;
    io.dxferp = request.buffer;
    // Without a buffer the length is 0, whatever the request says, so the kernel is not asked to
    // transfer to a null address.
    io.dxfer_len = request.buffer ? request.length : 0;
    switch (request.direction) {
    case ScsiDirection::In:
        io.dxfer_direction = SG_DXFER_FROM_DEV;
        break;
    case ScsiDirection::Out:
        io.dxfer_direction = SG_DXFER_TO_DEV;
        break;
    case ScsiDirection::None:
        io.dxfer_direction = SG_DXFER_NONE;
        io.dxferp = nullptr;
        io.dxfer_len = 0;
        break;
    }
    io.timeout = request.timeoutMs;

    int rc;
    do {
        rc = ::ioctl(FFd, SG_IO, &io);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        // osError must not be 0 here, or Ok() would take the failed call for a finished command;
        // EIO stands in if errno is unset.
        result.osError = errno ? errno : EIO;
        // Nothing counts as transferred, so the whole length is left over.
        result.residual = int32_t(request.length);
        return result;
    }
    result.scsiStatus = io.status;
    result.hostStatus = io.host_status;
    result.driverStatus = io.driver_status;
    result.residual = io.resid;
    // The drive may answer in either sense format; the conversion lets Sense() read its codes at
    // fixed offsets.
    if (io.sb_len_wr > 0)
        result.senseLength = ToFixedSense(sense, io.sb_len_wr, result.sense);
    return result;
}

std::unique_ptr<ScsiTarget> OpenSgIoTarget(const QString& node, std::vector<int>* osErrors)
{
    const QByteArray path = QFile::encodeName(node);
    // O_NONBLOCK lets the node of an optical drive open with no disc in it.
    int fd = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        return std::make_unique<SgIoTarget>(fd, false);
    // Stored before the second open can overwrite errno. When that one succeeds, the list still
    // holds this first error, so a filled list alone does not mean failure.
    if (osErrors)
        osErrors->push_back(errno);
    fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        return std::make_unique<SgIoTarget>(fd, true);
    if (osErrors)
        osErrors->push_back(errno);
    return nullptr;
}
