/*
 * Finds the optical drives, keeps one of them as the current drive and passes requests to it,
 * logging them while a log is open. InitializeASPI clears the record and fills the drive table;
 * SelectDevice then copies one entry into the current-drive fields, and ExecSCSICommand sends to
 * that drive. The scans and ExecSCSICommand both end in SendPassThrough, which opens the drive on
 * demand, so dropping Device.Handle is enough to switch to another drive. InitializeASPI, the
 * selecting functions, ExecSCSICommand and CloseDevice hold the recursive request lock, so they
 * can call one another on one thread.
 */
#include "engine/ScsiDevice.h"

#include "foundation/AnsiCodePage.h"
#include "platform/MmcOpcodes.h"
#include "platform/VirtualDrive.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace {

// Serves as both the buffer length and the allocation length in the command block, which must
// agree. ScanInquiry reads up to byte 47 of the response, so it may not drop below 48.
constexpr uint8_t kInquiryLength = 0x40;

// Pads to two digits but does not cut: 10 gives "0A", while a value above FFh would come out
// longer.
QString hex2(unsigned v)
{
    return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper();
}

// A field of the INQUIRY data as text of its full width.
QString field(const uint8_t* data, int width)
{
    return QString::fromLatin1(reinterpret_cast<const char*>(data), width);
}

// Address 1:0:0 on /dev/sr0 gives "1:0:0,/dev/sr0: " followed by the three names, each followed by
// a blank. The names keep their INQUIRY padding.
QString describe(const TDeviceEntry& e, const QString& vendor, const QString& product, const QString& revision)
{
    return QString::asprintf("%d:%d:%d,", e.HaId, e.Target, e.Lun) + e.DriveLetter + QStringLiteral(": ") + vendor +
           QLatin1Char(' ') + product + QLatin1Char(' ') + revision + QLatin1Char(' ');
}

// The names behind a description, kept so that it can be made again with a new address.
struct Names {
    QString vendor, product, revision;
};

// Sends a request block to the current drive through the pass-through call.
void SendPassThrough(TSCSIDevice& Device, TSRB_ExecSCSICmd& Request)
{
    // The drive is opened by the first command that needs it. When several attempts fail, the last
    // error is the one reported; the sense area is left as the caller prepared it.
    if (!Device.Handle) {
        std::vector<int> errors;
        Device.Handle = OpenScsiTarget(Device.Drive, &errors);
        if (!Device.Handle) {
            Device.LastWinError = errors.empty() ? 0 : uint32_t(errors.back());
            Request.SRB_Status = SS_ERR;
            return;
        }
    }
    ScsiRequest r;
    r.cdb = Request.CDBByte;
    r.cdbLength = Request.SRB_CDBLen;
    if (Request.SRB_Flags & SRB_DIR_IN)
        r.direction = ScsiDirection::In;
    else if (Request.SRB_Flags & SRB_DIR_OUT)
        r.direction = ScsiDirection::Out;
    r.buffer = static_cast<uint8_t*>(Request.SRB_BufPointer);
    // A request without a buffer transfers nothing, whatever length it carries.
    r.length = r.buffer ? Request.SRB_BufLen : 0;
    // 12000 s becomes 12,000,000 ms, which still fits 32 bits.
    r.timeoutMs = kPassThroughTimeoutSeconds * 1000u;

    const ScsiResult result = Device.Handle->Execute(r);
    Device.LastWinError = uint32_t(result.osError);
    if (result.Ok()) {
        Request.SRB_Status = SS_COMP;
    } else {
        Request.SRB_Status = SS_ERR;
        // Only 24 of the 32 sense bytes are filled; the rest stay zero because the request was
        // cleared beforehand.
        std::memcpy(Request.SenseArea, result.sense, SENSE_LEN);
        Request.SRB_TargStat = result.scsiStatus;
        // Clamped rather than cut to eight bits: a host status of 100h would otherwise turn into 0
        // and look like no error.
        Request.SRB_HaStat = uint8_t(std::min<uint16_t>(result.hostStatus, 0xFF));
    }
    if (Device.CloseFH && Device.Handle)
        Device.Handle.reset();
}

// Clears the whole block first, so the command bytes not set here are zero.
void FillInquiry(TSRB_ExecSCSICmd& r, uint8_t* buffer)
{
    std::memset(&r, 0, sizeof r);
    r.SRB_Cmd = SC_EXEC_SCSI_CMD;
    r.SRB_Flags = SRB_DIR_IN | SRB_EVENT_NOTIFY;
    r.SRB_BufLen = kInquiryLength;
    r.SRB_BufPointer = buffer;
    r.SRB_SenseLen = SENSE_LEN;
    r.SRB_CDBLen = 6;
    r.CDBByte[0] = MmcOp::Inquiry;
    r.CDBByte[4] = kInquiryLength;
}

// INQUIRY of a drive the scan has open; its names, cleaned of control
// characters, when it is a CD/DVD device.
bool ScanInquiry(TSCSIDevice& Device, Names* names)
{
    // Goes straight to SendPassThrough because ExecSCSICommand refuses requests until
    // ASPIInitialized is set, which happens only after or during a scan. The caller must have set
    // Device.Drive and Device.Handle.
    TSRB_ExecSCSICmd r;
    // All drives of a scan share this buffer; without clearing it, a short response would leave
    // the names of the drive before it in place.
    std::fill(Device.tmpBuffer.begin(), Device.tmpBuffer.begin() + kInquiryLength, 0);
    FillInquiry(r, Device.tmpBuffer.data());
    SendPassThrough(Device, r);
    uint8_t* d = Device.tmpBuffer.data();
    // The whole first byte is compared, so a drive that reports type 5 with any of the upper three
    // bits set is turned down too.
    if (r.SRB_Status != SS_COMP || d[0] != 5)
        return false;
    // Covers the names in bytes 8..35 and the bytes after them up to 47. NULs become blanks as
    // well, so a description never holds a terminator in its middle.
    for (int i = 8; i < 48; ++i)
        if (d[i] < 0x20)
            d[i] = ' ';
    names->vendor = field(d + 8, 8);
    names->product = field(d + 16, 16);
    names->revision = field(d + 32, 4);
    return true;
}

// The pass-through scan over the optical device nodes and the virtual
// writers. Returns whether any drive could be opened.
bool PassThroughScan(TSCSIDevice& Device)
{
    std::vector<ScsiDriveInfo> drives = ListOpticalDrives();
    for (const ScsiDriveInfo& v : vdrive::ListVirtualDrives(vdrive::VirtualDrivesRoot()))
        drives.push_back(v);

    // Counts the entries already placed in the table. Drives without an address wait in the second
    // list, since their numbers depend on the highest host number of all the others.
    int front = 0;
    std::vector<std::pair<TDeviceEntry, Names>> unaddressed;
    for (const ScsiDriveInfo& drive : drives) {
        QString line;
        std::vector<int> errors;
        std::unique_ptr<ScsiTarget> target = OpenScsiTarget(drive, &errors);
        // Errors are logged whether or not the open succeeded in the end.
        for (int e : errors)
            line += QStringLiteral("System Error Code: ") + QString::number(e);
        if (!target) {
            WriteCommandLog(Device, line + QLatin1Char(')'));
            continue;
        }
        // Counts the waiting drives too, as they take table places later. A drive beyond the limit
        // is still queried and logged.
        const bool room = front + int(unaddressed.size()) < kMaxDevices;
        TDeviceEntry entry;
        entry.DriveLetter = drive.path;
        entry.DeviceType = 5;
        entry.Drive = drive;
        if (drive.hasAddress) {
            entry.HaId = uint8_t(drive.host);
            entry.Target = uint8_t(drive.target);
            entry.Lun = uint8_t(drive.lun);
        }
        Device.DriveLetter = drive.path;
        Device.Drive = drive;
        Device.Handle = std::move(target);
        Names names;
        // A failed INQUIRY leaves the names empty but the drive keeps its table entry; GenericScan
        // drops such a drive instead.
        const bool optical = ScanInquiry(Device, &names);
        line += drive.path + QStringLiteral(": 5 - ( ");
        entry.Description = describe(entry, names.vendor, names.product, names.revision);
        if (optical)
            line += entry.Description;
        // Each drive is closed before the next is opened; SendPassThrough opens the selected one
        // again later.
        Device.Handle.reset();
        WriteCommandLog(Device, line + QLatin1Char(')'));
        if (!room)
            continue; // the table keeps the first 26 drives
        if (drive.hasAddress)
            Device.Devices[size_t(front++)] = entry;
        else
            unaddressed.push_back({entry, names});
    }
    if (front == 0 && unaddressed.empty())
        return false;

    // Drives without an address follow the others, numbered on from the
    // highest host adapter number among them.
    int next = 1;
    // With host numbers 0 and 3 in the table, the drives without an address become 4:0:0, 5:0:0
    // and so on; with no addressed drive they start at 1.
    for (int i = 0; i < front; ++i)
        next = std::max(next, Device.Devices[size_t(i)].HaId + 1);
    for (auto& [entry, names] : unaddressed) {
        entry.HaId = uint8_t(next++);
        entry.Target = 0;
        entry.Lun = 0;
        // Made a second time because the first description held the address 0:0:0.
        entry.Description = describe(entry, names.vendor, names.product, names.revision);
        Device.Devices[size_t(front++)] = entry;
    }
    Device.NoOfDevices = uint8_t(front);
    return true;
}

// The fallback over the generic SCSI nodes (/dev/sg*), taken when the
// pass-through scan opened no drive or is turned off: false when the system
// has no generic SCSI layer.
bool GenericScan(TSCSIDevice& Device)
{
    bool present = false;
    const std::vector<ScsiDriveInfo> drives = ListGenericOpticalDrives({}, &present);
    if (!present)
        return false;
    // Set as soon as the generic layer exists, so the scan can return true with an empty table.
    // Callers have to look at the drive count as well.
    Device.ASPIInitialized = true;
    for (const ScsiDriveInfo& drive : drives) {
        // Entries are appended at NoOfDevices, so the caller must have set it to zero before the
        // scan.
        if (Device.NoOfDevices >= kMaxDevices)
            break;
        std::unique_ptr<ScsiTarget> target = OpenScsiTarget(drive);
        if (!target)
            continue;
        Device.Drive = drive;
        Device.Handle = std::move(target);
        Names names;
        const bool optical = ScanInquiry(Device, &names);
        const uint8_t type = Device.tmpBuffer[0] & 0x1F;
        Device.Handle.reset();
        if (!optical)
            continue;
        TDeviceEntry entry;
        entry.DriveLetter = drive.path;
        entry.DeviceType = type;
        entry.HaId = uint8_t(drive.host);
        entry.Target = uint8_t(drive.target);
        entry.Lun = uint8_t(drive.lun);
        entry.Drive = drive;
        entry.Description = describe(entry, names.vendor, names.product, names.revision);
        Device.Devices[Device.NoOfDevices++] = entry;
    }
    return true;
}

// Builds one log line: time (UTC, without the hour), command name, request fields, command bytes,
// data, and the additional sense code with its qualifier. It must run after the command, as
// status, sense and received data are only known then.
QString CommandLine(TSCSIDevice& Device, const TSRB_ExecSCSICmd& r)
{
    QString line;
    const auto* data = static_cast<const uint8_t*>(r.SRB_BufPointer);
    // Marks a data buffer whose address is not a multiple of four.
    if (reinterpret_cast<uintptr_t>(data) % 4 != 0)
        line += QStringLiteral("- NAL -> %1 ").arg(reinterpret_cast<uintptr_t>(data), 0, 16);
    const QTime now = QDateTime::currentDateTimeUtc().time();
    const uint8_t op = r.CDBByte[0];
    // The name table has 255 slots, so operation code FFh has none and is logged without a name.
    const QString name = op < Device.cn.size() ? Device.cn[op] : QString();
    line += QString::asprintf("%02d:%02d:%03d ", now.minute(), now.second(), now.msec()) + name +
            QString::asprintf(" (%02X) {%02X:%02X} - %X:%X:%X <%02X> [%05X] ", op, r.SRB_Flags, r.SRB_CDBLen,
                              r.SRB_HaId, r.SRB_Target, r.SRB_Lun, r.SRB_Status, r.SRB_BufLen);
    // Byte 0 was printed above as the operation code. All fifteen others are printed even for a
    // 6-byte command.
    for (int i = 1; i <= 15; ++i)
        line += hex2(r.CDBByte[i]) + QLatin1Char(' ');
    line += QStringLiteral("| ");
    if (data) {
        // Long transfers are cut to their first 100 bytes to keep the lines readable.
        const uint32_t n = std::min<uint32_t>(100, r.SRB_BufLen);
        for (uint32_t i = 0; i < n; ++i)
            line += hex2(data[i]) + QLatin1Char(' ');
    }
    line += hex2(r.SenseArea[12]) + QLatin1Char(':') + hex2(r.SenseArea[13]);
    if (Device.UsingSPTI)
        line += QStringLiteral(", ") + QString::number(Device.LastWinError);
    return line;
}

} // namespace

void LoadCommandNames(TSCSIDevice& Device)
{
    for (QString& n : Device.cn)
        n.clear();
    // Names are padded to 22 characters so that the log columns line up. A code in the list has to
    // stay below FFh, the size of the table.
    for (const MmcOp::TOpcodeName& entry : MmcOp::kOpcodeNames)
        Device.cn[entry.Code] = QString::fromLatin1(entry.Name).leftJustified(22, QLatin1Char(' '));
}

bool OpenCommandLog(TSCSIDevice& Device, const QString& path)
{
    // The old log is closed before the new file is opened, so after a failure no log is open at
    // all.
    Device.fdbg.reset();
    auto log = std::make_unique<QFile>(path);
    // Unbuffered, so each line is handed to the system at once and is not lost if the program dies
    // during a command.
    if (!log->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return false;
    Device.fdbg = std::move(log);
    WriteCommandLog(Device, QStringLiteral("GetBurnerVersion"));
    return true;
}

void WriteCommandLog(TSCSIDevice& Device, const QString& line)
{
    if (!Device.fdbg)
        return;
    const QByteArray bytes = UnicodeToAnsi(line) + "\r\n";
    Device.fdbg->write(bytes);
}

bool InitializeASPI(TSCSIDevice& Device, bool NoInternalASPI, const QString& ASPIDLLPath, const QString& Reserved1)
{
    Q_UNUSED(ASPIDLLPath); // the generic nodes need no library
    auto lock = LockRequests(Device);
    const bool burnProof = Device.BurnProof;
    const bool finalizeDisc = Device.FinalizeDisc;
    QObject* const window = Device.hWNDFE;
    // Assigns only the base part: the lock, held right now, and the log and handle lie outside it.
    // The scratch buffers are replaced, so pointers into them from before this call are no longer
    // valid. The three fields saved above are the owner's settings and must outlive the reset.
    static_cast<TSCSIDeviceFields&>(Device) = TSCSIDeviceFields{};
    Device.Handle.reset();
    Device.BurnProof = burnProof;
    Device.FinalizeDisc = finalizeDisc;
    Device.hWNDFE = window;

    // Reserved1 is the path of the command log. The log has to be open before the scans, which
    // write a line for each drive they try.
    if (!Reserved1.isEmpty())
        OpenCommandLog(Device, Reserved1);
    else
        Device.fdbg.reset(); // the cleared record holds no log any more
    LoadCommandNames(Device);
    Device.NoOfDevices = 0;
    Device.DoNotUseSPTI = NoInternalASPI;

    if (!Device.DoNotUseSPTI && PassThroughScan(Device)) {
        Device.ASPIInitialized = true;
        Device.UsingSPTI = true;
        return true;
    }
    Device.NoOfDevices = 0;
    return GenericScan(Device);
}

bool SelectDevice(TSCSIDevice& Device, uint8_t DeviceIndex)
{
    auto lock = LockRequests(Device);
    // The old selection is dropped before the index is checked. After a bad index, ExecSCSICommand
    // therefore refuses every request instead of reaching the previous drive.
    Device.HaID = Device.Target = Device.Lun = Device.DeviceType = 255;
    Device.DriveLetter = QStringLiteral("?");
    Device.Drive = ScsiDriveInfo{};
    Device.bmWTotal = Device.bmWSize = Device.bmRTotal = Device.bmRSize = 0;
    if (DeviceIndex >= Device.NoOfDevices)
        return false;

    const TDeviceEntry& e = Device.Devices[DeviceIndex];
    Device.SelectedDevice = DeviceIndex;
    Device.HaID = e.HaId;
    Device.Target = e.Target;
    Device.Lun = e.Lun;
    Device.DriveLetter = e.DriveLetter;
    Device.DeviceType = e.DeviceType;
    Device.Drive = e.Drive;
    // Closes the previous drive; the INQUIRY below then opens the one just stored in Device.Drive.
    Device.Handle.reset();

    uint8_t buffer[256] = {};
    const bool ok = Inquiry(Device, buffer).Ok;
    if (ok) {
        // Cuts a field at its first NUL, since some fields are filled with NULs rather than
        // blanks. Trailing blanks stay.
        const auto text = [&](int at, int width) {
            QByteArray b(reinterpret_cast<const char*>(buffer + at), width);
            const int nul = b.indexOf('\0');
            return nul < 0 ? b : b.left(nul);
        };
        Device.Vendor = text(8, 8);
        Device.ProductID = text(16, 16);
    }
    // Runs even when the INQUIRY failed; the result of this function tells only about the INQUIRY.
    ReadCapabilities(Device);
    return ok;
}

bool SelectDeviceByLetter(TSCSIDevice& Device, const QString& DevicePath)
{
    if (DevicePath.isEmpty())
        return false;
    auto lock = LockRequests(Device);
    bool result = false;
    // The loop does not stop at a match, so if two entries had the same path the later one would
    // end up selected.
    for (uint8_t i = 0; i < Device.NoOfDevices; ++i)
        if (Device.Devices[i].DriveLetter == DevicePath)
            result = SelectDevice(Device, i);
    return result;
}

QString GetDeviceName(const TSCSIDevice& Device, uint8_t DeviceIndex)
{
    if (DeviceIndex >= Device.NoOfDevices)
        return {};
    return Device.Devices[DeviceIndex].Description;
}

uint8_t DeviceCount(const TSCSIDevice& Device)
{
    return Device.NoOfDevices;
}

uint8_t ExecSCSICommand(TSCSIDevice& Device, TSRB_ExecSCSICmd& Request)
{
    auto lock = LockRequests(Device);
    // A refused request returns before the sense fields of the record are touched, so they still
    // describe the command before it.
    if (!Device.ASPIInitialized || Device.HaID == 255 || Device.Target == 255) {
        Request.SRB_Status = SS_ERR;
        return SS_ERR;
    }
    Request.SRB_HaId = Device.HaID;
    Request.SRB_Target = Device.Target;
    Request.SRB_Lun = Device.Lun;
    Request.SRB_SenseLen = SENSE_LEN;
    Request.SRB_Cmd = SC_EXEC_SCSI_CMD;
    Request.SRB_Status = SS_PENDING;
    // Keeps a request block that is sent again from showing the sense of its earlier run.
    std::memset(Request.SenseArea, 0, sizeof Request.SenseArea);
    // A response shorter than its buffer must not leave an earlier one's bytes to be parsed.
    if ((Request.SRB_Flags & SRB_DIR_IN) && Request.SRB_BufPointer)
        std::memset(Request.SRB_BufPointer, 0, Request.SRB_BufLen);

    SendPassThrough(Device, Request);

    // Checked here, though WriteCommandLog checks too, to spare building the line when no log is
    // open.
    if (Device.fdbg)
        WriteCommandLog(Device, CommandLine(Device, Request));
    Device.TargetBusy =
        Request.SRB_Status != SS_PENDING && Request.SRB_Status != SS_COMP && Request.SRB_TargStat == TARGET_BUSY;
    std::memcpy(&Device.LastSenseInfo, Request.SenseArea, sizeof Device.LastSenseInfo);
    // Commands without an additional sense code leave the last error standing. For example, code
    // 3Ah with qualifier 01h is stored as 3A01h.
    if (Device.LastSenseInfo.AddSenseCode != 0)
        Device.DeviceError = uint16_t(Device.LastSenseInfo.AddSenseCode * 256 + Device.LastSenseInfo.AddSenQual);
    return Request.SRB_Status;
}

void CloseDevice(TSCSIDevice& Device)
{
    // Waits for a command in flight to finish. The selection stays, so a later command opens the
    // drive again, but the log remains closed.
    auto lock = LockRequests(Device);
    Device.fdbg.reset();
    Device.Handle.reset();
}
