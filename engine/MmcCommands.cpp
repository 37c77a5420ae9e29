/*
 * Builds SCSI/MMC command blocks for optical drives, sends them through ExecSCSICommand, and
 * answers questions about the drive and its disc from the replies. The small builder functions
 * fill a Command and return a TCommandResult; the queries chain them and leave their replies in
 * fields of the TSCSIDevice, such as ConfigHeader, DiscInformation, TrackInformation and
 * tmpBuffer. Those fields are overwritten by later calls, so functions that read them back hold
 * LockRequests from the command to the last use, and nested calls take that lock again on the same
 * thread. Several capacity queries also rewrite the drive's write parameters page, so the settings
 * for a burn must be sent after them. Read10 and Write10 feed the running averages and the 64-slot
 * ring from which RingSpeed computes the current rate.
 */
#include "engine/MmcCommands.h"

#include "foundation/AppRegistry.h"
#include "platform/Exceptions.h"
#include "platform/MmcOpcodes.h"

#include "engine/ScsiDevice.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

namespace {

// One command: a zeroed request block with its CDB, direction and data.
struct Command {
    TSRB_ExecSCSICmd r;

    // The list must fit CDBByte; the longest one in use here has twelve bytes. The request holds
    // the address of the buffer, so that memory must stay valid until the send returns.
    Command(std::initializer_list<uint8_t> cdb, uint8_t direction = 0, void* buffer = nullptr, uint32_t length = 0)
    {
        std::memset(&r, 0, sizeof r);
        r.SRB_Cmd = SC_EXEC_SCSI_CMD;
        r.SRB_Flags = uint8_t(direction | SRB_EVENT_NOTIFY);
        r.SRB_BufLen = length;
        r.SRB_BufPointer = buffer;
        r.SRB_SenseLen = SENSE_LEN;
        r.SRB_CDBLen = uint8_t(cdb.size());
        std::copy(cdb.begin(), cdb.end(), r.CDBByte);
    }

    uint8_t* cdb() { return r.CDBByte; }

    // Sends the command; Ok when it completed.
    TCommandResult Send(TSCSIDevice& Device) { return Result(ExecSCSICommand(Device, r) == SS_COMP); }
    // The same for the commands that a drive may also leave pending.
    TCommandResult SendAllowingPending(TSCSIDevice& Device)
    {
        // Long operations such as formatting, blanking and closing may still be running when the
        // call returns, so a pending status counts as accepted here. It says nothing about how the
        // operation ends.
        const uint8_t status = ExecSCSICommand(Device, r);
        return Result(status == SS_COMP || status == SS_PENDING);
    }

private:
    TCommandResult Result(bool ok) const
    {
        TCommandResult result;
        result.Ok = ok;
        std::memcpy(&result.Sense, r.SenseArea, sizeof result.Sense);
        // Busy is reported just for a request that has ended without completing. While a request
        // is pending its target status is not final, so it is left out.
        result.TargetBusy = r.SRB_Status != SS_PENDING && r.SRB_Status != SS_COMP && r.SRB_TargStat == TARGET_BUSY;
        return result;
    }
};

// The tick count and the performance counter of the transfer timing: one
// monotonic clock, read in milliseconds and in nanoseconds.
const QElapsedTimer& monotonic()
{
    // The timer starts once, on first use, and C++ makes the initialization of a local static
    // thread-safe. All readings therefore share one origin and can be subtracted from each other.
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t;
}

double tickMs()
{
    return double(monotonic().nsecsElapsed()) / 1e6;
}

int64_t performanceCounter()
{
    return monotonic().nsecsElapsed();
}

constexpr double kPerformanceFrequency = 1e9; // ticks per second

// Stores one transfer in the ring that RingSpeed sums. The index is brought into range before use,
// not after the increment: after slot 63 it stands at 64, and the next call wraps it to 0. The two
// stores and the index belong together, so callers hold the request lock.
void ringSample(TSCSIDevice& Device, int64_t bytes, int64_t ticks)
{
    if (Device.qIndex < 0 || Device.qIndex > 63)
        Device.qIndex = 0;
    StoreShared(Device.qTime[size_t(Device.qIndex)], ticks);
    StoreShared(Device.qBytes[size_t(Device.qIndex)], bytes);
    ++Device.qIndex;
}

// Gives KiB per second, rounded: 2097152 bytes in 500 ms are 2048 KiB in 0.5 s, so 4096. A total
// time of zero gives 0, which Read10 and Write10 take as "no average yet".
uint16_t averageSpeed(double bytes, double totalMs)
{
    if (totalMs <= 0)
        return 0;
    return uint16_t(std::nearbyint((bytes / 1024) / (totalMs / 1000)));
}

std::mutex gLogFolderLock;
QString gLogFolder;

} // namespace

// ---- builders ----------------------------------------------------------------

TCommandResult TestUnitReady(TSCSIDevice& Device)
{
    return Command({MmcOp::TestUnitReady, 0, 0, 0, 0, 0}).Send(Device);
}

TCommandResult RewindUnit(TSCSIDevice& Device)
{
    return Command({MmcOp::RewindUnit, 0, 0, 0, 0, 0}).Send(Device);
}

// List goes out unchanged, so the caller lays out the format descriptor in the drive's byte order.
// The const_cast is needed because the request has one buffer pointer for both directions.
TCommandResult FormatUnit(TSCSIDevice& Device, uint8_t Byte1, const uint8_t* List, uint32_t Length)
{
    return Command({MmcOp::FormatUnit, Byte1, 0, 0, 0, 0}, SRB_DIR_OUT, const_cast<uint8_t*>(List), Length)
        .SendAllowingPending(Device);
}

// Buffer must have room for 0x40, that is 64, bytes, the allocation length given in the CDB.
TCommandResult Inquiry(TSCSIDevice& Device, uint8_t* Buffer)
{
    return Command({MmcOp::Inquiry, 0, 0, 0, 0x40, 0}, SRB_DIR_IN, Buffer, 0x40).Send(Device);
}

// Byte 4 holds the start bit (1) and the load/eject bit (2). Both together, 3, pull the tray in
// and spin up; EjectMedium sends 2 alone, which stops the disc and opens the tray.
TCommandResult LoadMedium(TSCSIDevice& Device, bool Immediate)
{
    return Command({MmcOp::StartStopUnit, uint8_t(Immediate ? 1 : 0), 0, 0, 0x03, 0}).Send(Device);
}

TCommandResult EjectMedium(TSCSIDevice& Device, bool Immediate)
{
    return Command({MmcOp::StartStopUnit, uint8_t(Immediate ? 1 : 0), 0, 0, 0x02, 0}).Send(Device);
}

TCommandResult LockMedium(TSCSIDevice& Device)
{
    return Command({MmcOp::PreventAllowMediumRemoval, 0, 0, 0, 1, 0}).Send(Device);
}

TCommandResult UnlockMedium(TSCSIDevice& Device)
{
    return Command({MmcOp::PreventAllowMediumRemoval, 0, 0, 0, 0, 0}).Send(Device);
}

bool UnlockDrive(TSCSIDevice& Device)
{
    TestUnitReady(Device);
    return true;
}

// The immediate form lets the drive answer before its cache is on the disc, so Ok here does not
// mean that the data has been written.
TCommandResult FlushCache(TSCSIDevice& Device)
{
    return SynchronizeCache(Device, true);
}

// Buffer must have room for 124 bytes: a 4-byte header and up to fifteen descriptors of 8 bytes.
TCommandResult ReadFormatCapacities(TSCSIDevice& Device, uint8_t* Buffer)
{
    return Command({MmcOp::ReadFormatCapacities, 0, 0, 0, 0, 0, 0, 0, 124, 0}, SRB_DIR_IN, Buffer, 124).Send(Device);
}

TCommandResult Read10(TSCSIDevice& Device, uint32_t LBA, uint16_t Blocks, uint8_t* Buffer)
{
    auto lock = LockRequests(Device);
    Device.bmRStart = tickMs();
    // The first read has no average yet, so it is seeded with the speed the drive reports. That
    // sends several commands and refills the capability fields; the time stamp for the ring is
    // taken afterwards so that they do not count as transfer time.
    if (LoadShared(Device.bmAvgReadSpeed) == 0)
        StoreShared(Device.bmAvgReadSpeed, ReadSpeed(Device));
    const int64_t stamp = performanceCounter();
    // Read10 assumes 2048-byte sectors, so Buffer must hold Blocks times 2048 bytes: 16 blocks
    // need 32768. The largest count, 65535, still fits in 32 bits.
    const uint32_t bytes = uint32_t(Blocks) * 2048;
    Device.bmRSize += bytes;
    Command c({MmcOp::Read10, 0, 0, 0, 0, 0, 0, 0, 0, 0}, SRB_DIR_IN, Buffer, bytes);
    qToBigEndian<quint32>(LBA, c.cdb() + 2);
    qToBigEndian<quint16>(Blocks, c.cdb() + 7);
    const TCommandResult result = c.Send(Device);
    Device.bmRStop = tickMs();
    Device.bmRTotal += Device.bmRStop - Device.bmRStart;
    StoreShared(Device.bmAvgReadSpeed, averageSpeed(Device.bmRSize, Device.bmRTotal));
    ++Device.bmRCounter;
    ringSample(Device, bytes, performanceCounter() - stamp);
    return result;
}

// ByteCount sets the length of the transfer while Blocks goes into the CDB, so the caller must
// keep the two in agreement.
TCommandResult Write10(TSCSIDevice& Device, uint32_t LBA, uint16_t Blocks, const uint8_t* Buffer, uint32_t ByteCount)
{
    auto lock = LockRequests(Device);
    if (LoadShared(Device.bmAvgWriteSpeed) == 0)
        StoreShared(Device.bmAvgWriteSpeed, WriteSpeed(Device));
    // The clock starts after the speed query above, so that the commands of that query do not
    // lower the average write speed.
    Device.bmWStart = tickMs();
    const int64_t stamp = performanceCounter();
    Device.bmWSize += ByteCount;
    Command c({MmcOp::Write10, 0, 0, 0, 0, 0, 0, 0, 0, 0}, SRB_DIR_OUT, const_cast<uint8_t*>(Buffer), ByteCount);
    qToBigEndian<quint32>(LBA, c.cdb() + 2);
    qToBigEndian<quint16>(Blocks, c.cdb() + 7);
    const TCommandResult result = c.Send(Device);
    ringSample(Device, ByteCount, performanceCounter() - stamp);
    Device.bmWStop = tickMs();
    Device.bmWTotal += Device.bmWStop - Device.bmWStart;
    StoreShared(Device.bmAvgWriteSpeed, averageSpeed(Device.bmWSize, Device.bmWTotal));
    ++Device.bmWCounter;
    return result;
}

TCommandResult SynchronizeCache(TSCSIDevice& Device, bool Immediate)
{
    return Command({MmcOp::SynchronizeCache, uint8_t(Immediate ? 0x02 : 0), 0, 0, 0, 0, 0, 0, 0, 0})
        .SendAllowingPending(Device);
}

TCommandResult ReadTOC(TSCSIDevice& Device, bool MSF, uint8_t Format, uint8_t TrackSession, uint8_t* Buffer,
                       uint16_t AllocationLength)
{
    Command c({MmcOp::ReadToc, uint8_t(MSF ? 0x02 : 0), Format, 0, 0, 0, TrackSession, 0, 0, 0}, SRB_DIR_IN, Buffer,
              AllocationLength);
    qToBigEndian<quint16>(AllocationLength, c.cdb() + 7);
    return c.Send(Device);
}

// Asks for one feature (request type 2) and puts the reply in Device.ConfigHeader. Its multi-byte
// fields stay big-endian, and callers convert what they use. As the next call replaces the header,
// a caller must hold the request lock until it has read its fields.
TCommandResult GetConfiguration(TSCSIDevice& Device, uint16_t StartingFeature, uint16_t AllocationLength)
{
    // The reply goes straight into ConfigHeader, so a larger request is cut to its size; otherwise
    // the drive could write past the structure.
    AllocationLength = std::min<uint16_t>(AllocationLength, sizeof(TConfigHeader));
    Command c({MmcOp::GetConfiguration, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}, SRB_DIR_IN, &Device.ConfigHeader,
              AllocationLength);
    qToBigEndian<quint16>(StartingFeature, c.cdb() + 2);
    qToBigEndian<quint16>(AllocationLength, c.cdb() + 7);
    return c.Send(Device);
}

// Fills the shared Device.DiscInformation, so the caller holds the request lock while it uses the
// fields.
TCommandResult ReadDiscInformation(TSCSIDevice& Device)
{
    return ReadDiscInformation(Device, &Device.DiscInformation, sizeof(TDiscInformation));
}

TCommandResult ReadDiscInformation(TSCSIDevice& Device, void* Buffer, uint16_t Length)
{
    Command c({MmcOp::ReadDiscInformation, 0, 0, 0, 0, 0, 0, 0, 0, 0}, SRB_DIR_IN, Buffer, Length);
    qToBigEndian<quint16>(Length, c.cdb() + 7);
    return c.Send(Device);
}

// Byte 1 set to 1 makes the drive read the address field as a track number, and Track is the low
// byte of that field. On success the fields are turned to host order in place; after a failure
// they are not converted and must not be used.
TCommandResult ReadTrackInformation(TSCSIDevice& Device, uint8_t Track)
{
    auto lock = LockRequests(Device);
    TTrackInformation& t = Device.TrackInformation;
    Command c({MmcOp::ReadTrackInformation, 0x01, 0, 0, 0, Track, 0, 0, 38, 0}, SRB_DIR_IN, &t, sizeof t);
    const TCommandResult result = c.Send(Device);
    if (!result)
        return result;
    t.DataLength = qFromBigEndian(t.DataLength);
    t.TrackStartAddress = qFromBigEndian(t.TrackStartAddress);
    t.NextWritableAddress = qFromBigEndian(t.NextWritableAddress);
    t.FreeBlocks = qFromBigEndian(t.FreeBlocks);
    t.FixedPacketSize = qFromBigEndian(t.FixedPacketSize);
    t.TrackSize = qFromBigEndian(t.TrackSize);
    t.LastRecordedAddress = qFromBigEndian(t.LastRecordedAddress);
    return result;
}

TCommandResult ReserveTrack(TSCSIDevice& Device, uint32_t Blocks)
{
    Command c({MmcOp::ReserveTrack, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    qToBigEndian<quint32>(Blocks, c.cdb() + 5);
    return c.Send(Device);
}

TCommandResult ModeSelect10(TSCSIDevice& Device, const uint8_t* List, uint16_t Length)
{
    Command c({MmcOp::ModeSelect10, 0x10, 0, 0, 0, 0, 0, 0, 0, 0}, SRB_DIR_OUT, const_cast<uint8_t*>(List), Length);
    qToBigEndian<quint16>(Length, c.cdb() + 7);
    return c.SendAllowingPending(Device);
}

TCommandResult ModeSense10(TSCSIDevice& Device, uint8_t PageCode, bool DefaultValues, uint8_t* Buffer,
                           uint16_t AllocationLength)
{
    Command c({MmcOp::ModeSense10, 0, uint8_t(PageCode | (DefaultValues ? 0x80 : 0)), 0, 0, 0, 0, 0, 0, 0}, SRB_DIR_IN,
              Buffer, AllocationLength);
    qToBigEndian<quint16>(AllocationLength, c.cdb() + 7);
    return c.SendAllowingPending(Device);
}

TCommandResult CloseTrackSession(TSCSIDevice& Device, bool Immediate, uint8_t CloseFunction, uint8_t Byte3,
                                 uint8_t Byte4, uint8_t Byte5)
{
    return Command(
               {MmcOp::CloseTrackSession, uint8_t(Immediate ? 1 : 0), CloseFunction, Byte3, Byte4, Byte5, 0, 0, 0, 0})
        .SendAllowingPending(Device);
}

// Close function 1 closes the given track and 2 closes the session. Unlike CloseTrackSession, this
// one does not accept a pending status as success.
TCommandResult CloseTrackOrSession(TSCSIDevice& Device, bool Immediate, bool Session, uint8_t Track)
{
    return Command({MmcOp::CloseTrackSession, uint8_t(Immediate ? 1 : 0), uint8_t(Session ? 2 : 1), 0, 0, Track, 0, 0,
                    0, 0})
        .Send(Device);
}

TCommandResult ReadBufferCapacity(TSCSIDevice& Device)
{
    auto lock = LockRequests(Device);
    uint8_t* b = Device.tmpBuffer.data();
    const TCommandResult result =
        Command({MmcOp::ReadBufferCapacity, 0, 0, 0, 0, 0, 0, 0, 32, 0}, SRB_DIR_IN, b, 32).Send(Device);
    if (result) {
        // The reply gives the buffer's whole length at byte 4 and the part still free at byte 8.
        // When the command fails, the values from the last good reading stay in place.
        StoreShared(Device.DeviceBufferSize, qFromBigEndian<quint32>(b + 4));
        StoreShared(Device.DeviceBufferPosition, qFromBigEndian<quint32>(b + 8));
    }
    return result;
}

// Bit 0x10 asks the drive to answer at once and blank in the background. The low bits choose the
// kind: 1 blanks the minimum, 0 the whole disc.
TCommandResult Blank(TSCSIDevice& Device, bool Quick)
{
    return Command({MmcOp::Blank, uint8_t(0x10 | (Quick ? 1 : 0)), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
        .SendAllowingPending(Device);
}

// Sends one 28-byte performance descriptor built in tmpBuffer, whose earlier contents are lost.
// The start address is 0 and EndLBA ends the range. Each size and time pair states a rate as an
// amount per time span, so neither half means anything alone.
TCommandResult SetStreaming(TSCSIDevice& Device, uint32_t EndLBA, uint32_t ReadSize, uint32_t ReadTime,
                            uint32_t WriteSize, uint32_t WriteTime)
{
    auto lock = LockRequests(Device);
    uint8_t* d = Device.tmpBuffer.data();
    std::memset(d, 0, 28);
    qToBigEndian<quint32>(0, d + 4);
    qToBigEndian<quint32>(EndLBA, d + 8);
    qToBigEndian<quint32>(ReadSize, d + 12);
    qToBigEndian<quint32>(ReadTime, d + 16);
    qToBigEndian<quint32>(WriteSize, d + 20);
    qToBigEndian<quint32>(WriteTime, d + 24);
    Command c({MmcOp::SetStreaming, 0, 0, 0, 0, 0, 0, 0, 0, 0, 28, 0}, SRB_DIR_OUT, d, 28);
    return c.Send(Device);
}

TCommandResult SetCDSpeed(TSCSIDevice& Device, uint16_t ReadSpeed, uint16_t WriteSpeed)
{
    Command c({MmcOp::SetCdSpeed, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // Zero stands for "no limit asked": it goes out as 0xFFFF, by which the drive picks its best
    // speed.
    qToBigEndian<quint16>(ReadSpeed ? ReadSpeed : 0xFFFF, c.cdb() + 2);
    qToBigEndian<quint16>(WriteSpeed ? WriteSpeed : 0xFFFF, c.cdb() + 4);
    return c.Send(Device);
}

TCommandResult SendDVDStructure(TSCSIDevice& Device, uint8_t Format, const uint8_t* List, uint16_t Length)
{
    Command c({MmcOp::SendDvdStructure, 0, 0, 0, 0, 0, 0, Format, 0, 0, 0, 0}, SRB_DIR_OUT, const_cast<uint8_t*>(List),
              Length);
    qToBigEndian<quint16>(Length, c.cdb() + 8);
    return c.Send(Device);
}

TCommandResult SendDVDTimeStamp(TSCSIDevice& Device)
{
    auto lock = LockRequests(Device);
    uint8_t* d = Device.tmpBuffer.data();
    std::memset(d, 0, 22);
    // The length field does not count its own two bytes: 0x0014 is 20, and 20 + 2 makes the 22
    // bytes sent. The fourteen digits from byte 8 fill the list exactly to its end.
    qToBigEndian<quint16>(0x0014, d);
    // The recording time as fourteen digits, YYYYMMDDhhmmss.
    const QByteArray stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
    std::memcpy(d + 8, stamp.constData(), size_t(std::min<qsizetype>(14, stamp.size())));
    return SendDVDStructure(Device, 0x0F, d, 22);
}

// ---- queries -------------------------------------------------------------------

TMedium MediumOfProfile(uint16_t Profile)
{
    switch (Profile) {
    case 0x0008:
        return mtCDROM;
    case 0x0009:
        return mtCDR;
    case 0x000A:
        return mtCDRW;
    case 0x0010:
        return mtDVDROM;
    case 0x0011:
    case 0x0015: // DVD-R dual layer, sequential
    case 0x0016: // DVD-R dual layer, layer jump
        return mtDVDR;
    case 0x0012:
        return mtDVDRAM;
    case 0x0013:
        return mtDVDRWRO;
    case 0x0014:
        return mtDVDRWSR;
    case 0x001A:
        return mtDVDPLUSRW;
    case 0x001B:
        return mtDVDPLUSR;
    case 0x002B:
        return mtDVDPLUSRDL;
    case 0x0040:
        return mtBDROM;
    case 0x0041:
        return mtBDRSR;
    case 0x0042:
        return mtBDRRR;
    case 0x0043:
        return mtBDRE;
    case 0x0050:
        return mtHDDVDROM;
    case 0x0051:
        return mtHDDVDR;
    case 0x0052:
        return mtHDDVDRAM;
    case 0x0020:
        return mtDDCDROM;
    case 0x0021:
        return mtDDCDR;
    case 0x0022:
        return mtDDCDRW;
    default:
        return mtUNKNOWN;
    }
}

// Rebuilds ModePage2A, the four speeds and the capability flags from the drive. They are cleared
// first, so a failure of the first MODE SENSE leaves zero speeds and no capabilities. The default
// page supplies the device maxima, the current page the present speeds, and the feature probes at
// the end add the media that page 0x2A does not describe.
bool ReadCapabilities(TSCSIDevice& Device)
{
    auto lock = LockRequests(Device);
    TModePage2A& page = Device.ModePage2A;
    std::memset(&page, 0, sizeof page);
    Device.dc = TDC{};
    Device.MaxReadSpeed = Device.CurReadSpeed = Device.MaxWriteSpeed = Device.CurWriteSpeed = 0;

    // A buffer of its own: a speed query inside a WRITE (10) must not
    // overwrite the data the caller is about to send from tmpBuffer.
    uint8_t sense[128];
    const auto copyPage = [&] {
        // The page follows the 8-byte mode header directly, or comes after a block descriptor of
        // another 8 bytes. The page code shows which; if it is at neither place, page is left as
        // it was.
        const uint8_t* at = sense[8] == 0x2A ? sense + 8 : sense[16] == 0x2A ? sense + 16 : nullptr;
        if (at)
            std::memcpy(&page, at, 64);
        return at;
    };
    if (!ModeSense10(Device, 0x2A, true, sense, sizeof sense))
        return false;
    if (const uint8_t* at = copyPage()) {
        page.DeviceMaxReadSpeed = qFromBigEndian<quint16>(at + 8);
        page.DeviceMaxWriteSpeed = qFromBigEndian<quint16>(at + 18);
    }
    // The second copyPage overwrites the whole page, including these two fields, so they are kept
    // aside here and put back below.
    const uint16_t deviceMaxRead = page.DeviceMaxReadSpeed;
    const uint16_t deviceMaxWrite = page.DeviceMaxWriteSpeed;

    // A drive that gives no current values leaves the buffer zeroed; the
    // default page read above then stands for them.
    (void)ModeSense10(Device, 0x2A, false, sense, sizeof sense);
    if (const uint8_t* at = copyPage()) {
        // Speeds are big-endian 16-bit numbers in the reply: the bytes 10 8A make 4234.
        Device.MaxReadSpeed = qFromBigEndian<quint16>(at + 8);
        Device.CurReadSpeed = qFromBigEndian<quint16>(at + 14);
        Device.MaxWriteSpeed = qFromBigEndian<quint16>(at + 18);
        Device.CurWriteSpeed = qFromBigEndian<quint16>(at + 20);
        page.BufferSize = qFromBigEndian<quint16>(at + 12);
    } else {
        // Here page still holds the raw default page, so its fields are converted now. Both
        // branches leave BufferSize and the speeds in host order. If the default page was not
        // found either, the zeros from the start remain.
        page.BufferSize = qFromBigEndian(page.BufferSize);
        Device.MaxReadSpeed = qFromBigEndian(page.MaxReadSpeed);
        Device.CurReadSpeed = qFromBigEndian(page.CurReadSpeed);
        Device.MaxWriteSpeed = qFromBigEndian(page.MaxWriteSpeed);
        Device.CurWriteSpeed = qFromBigEndian(page.CurWriteSpeed);
    }
    page.MaxReadSpeed = Device.MaxReadSpeed;
    page.CurReadSpeed = Device.CurReadSpeed;
    page.MaxWriteSpeed = Device.MaxWriteSpeed;
    page.CurWriteSpeed = Device.CurWriteSpeed;
    page.DeviceMaxReadSpeed = deviceMaxRead;
    page.DeviceMaxWriteSpeed = deviceMaxWrite;

    TDC& dc = Device.dc;
    dc.Read_CDR = page.ReadInfo & 0x01;
    dc.Read_CDRW = page.ReadInfo & 0x02;
    dc.Read_Method2 = page.ReadInfo & 0x04;
    dc.Read_DVDROM = page.ReadInfo & 0x08;
    dc.Read_DVDR = page.ReadInfo & 0x10;
    dc.Read_DVDRAM = page.ReadInfo & 0x20;
    dc.Write_CDR = page.WriteInfo & 0x01;
    dc.Write_CDRW = page.WriteInfo & 0x02;
    dc.TestWrite = page.WriteInfo & 0x04;
    dc.Write_DVDR = page.WriteInfo & 0x10;
    dc.Write_DVDRAM = page.WriteInfo & 0x20;
    dc.UnderRunProtection = page.OtherInfo & 0x80;

    // Whether the drive knows page 0x30 is the whole test; the contents are not looked at. The
    // flag can only be switched on here, never off.
    if (ModeSense10(Device, 0x30, true, sense, sizeof sense))
        dc.UnderRunProtection = true;

    // A feature counts only when the drive describes that very feature; a
    // reply with the header alone (no disc, or no such feature) says nothing.
    const auto probe = [&](uint16_t feature) {
        return GetConfiguration(Device, feature, 112) &&
               qFromBigEndian<quint16>(reinterpret_cast<const uint8_t*>(&Device.ConfigHeader.FeatureCode)) == feature;
    };
    // Each probe replaces ConfigHeader, so info() belongs to the latest probe and must be read
    // before the next one.
    const auto info = [&] { return Device.ConfigHeader.info; };
    if (probe(0x002A)) {
        dc.Read_DVDPLUSR = dc.Read_DVDPLUSRW = true;
        if (info() & 0x01)
            dc.Write_DVDPLUSR = dc.Write_DVDPLUSRW = true;
    }
    if (probe(0x003B)) {
        dc.Read_DVDPLUSRDL = true;
        if (info() & 0x01)
            dc.Write_DVDPLUSRDL = true;
    }
    if (probe(0x002F) && (info() & 0x02))
        dc.Read_DVDRW = dc.Write_DVDRW = true;
    if (probe(0x0040))
        dc.Read_BDROM = dc.Read_BDR = dc.Read_BDRE = true;
    if (probe(0x0041))
        dc.Write_BDR = dc.Write_BDRE = true;
    if (probe(0x0050))
        dc.Read_HDDVDROM = dc.Read_HDDVDR = dc.Read_HDDVDRAM = true;
    if (probe(0x0051))
        dc.Write_HDDVDR = dc.Write_HDDVDRAM = true;
    return true;
}

// Trusts the current profile whenever GET CONFIGURATION succeeds, even if that gives mtUNKNOWN.
// The steps below serve drives that reject the command, and can tell just the CD types apart.
TMedium DiscIs(TSCSIDevice& Device)
{
    auto lock = LockRequests(Device);
    if (GetConfiguration(Device, 0x0000, sizeof(TConfigHeader))) {
        Device.ConfigHeader.CurrentProfile = qFromBigEndian(Device.ConfigHeader.CurrentProfile);
        return MediumOfProfile(Device.ConfigHeader.CurrentProfile);
    }
    uint8_t* atip = Device.tmpBuffer.data();
    if (ReadTOC(Device, true, 4, 0, atip, 30)) {
        // In an ATIP reply bit 7 of byte 6 is set, so without it the disc counts as pressed. Bit 6
        // separates rewritable from write-once discs.
        if (!(atip[6] & 0x80))
            return mtCDROM;
        return (atip[6] & 0x40) ? mtCDRW : mtCDR;
    }
    if (ReadDiscInformation(Device))
        return (Device.DiscInformation.info & 0x10) ? mtCDRW : mtCDR;
    return TestUnitReady(Device) ? mtCDROM : mtUNKNOWN;
}

int SessionsOnDisc(TSCSIDevice& Device)
{
    auto lock = LockRequests(Device);
    if (ReadDiscInformation(Device)) {
        const TDiscInformation& d = Device.DiscInformation;
        // Bits 2 and 3 give the state of the last session, and 0 means it is still empty. Such a
        // session is not counted: with Sessions at 2 and info at 0x01 the result is 1.
        return d.Sessions - (((d.info >> 2) & 3) == 0 ? 1 : 0);
    }
    return DiscIs(Device) == mtDVDRAM ? 1 : 0;
}

uint8_t LastTrackOfLastSession(TSCSIDevice& Device)
{
    auto lock = LockRequests(Device);
    return ReadDiscInformation(Device) ? Device.DiscInformation.LastTrackOfLastSession : 0;
}

// The listed media are rewritable by type, so no further command is needed. For others, CD-RW and
// BD-RE among them, the erasable bit of the disc information decides.
bool Erasable(TSCSIDevice& Device)
{
    auto lock = LockRequests(Device);
    switch (DiscIs(Device)) {
    case mtDVDRAM:
    case mtDVDRW:
    case mtDVDRWRO:
    case mtDVDRWSR:
    case mtDVDPLUSRW:
        return true;
    default:
        break;
    }
    return ReadDiscInformation(Device) && (Device.DiscInformation.info & 0x10);
}

bool Writable(TSCSIDevice& Device)
{
    auto lock = LockRequests(Device);
    const TMedium m = DiscIs(Device);
    if (m == mtDVDRAM || m == mtDVDPLUSRW || m == mtDVDRWRO || m == mtBDRE)
        return true;
    if (ReadDiscInformation(Device)) {
        // The low two bits are the disc status: 0 is empty, 1 can be appended to, 2 is complete.
        // Status 3 settles nothing, so the free space of a track is checked below.
        switch (Device.DiscInformation.info & 3) {
        case 0:
        case 1:
            return true;
        case 2:
            return false;
        default:
            break;
        }
    }
    // What a drive reports as writable space can depend on its write parameters page, so the page
    // is set for this medium before the tracks are read. Track 0xFF asks for the open track; if
    // the drive rejects that, the number after the last track is tried.
    SetWriteParameters(Device, Device.TestWrite, Device.BurnProof, m, false);
    if (ReadTrackInformation(Device, 0xFF))
        return Device.TrackInformation.FreeBlocks != 0;
    if (ReadTrackInformation(Device, uint8_t(Device.DiscInformation.LastTrackOfLastSession + 1)))
        return Device.TrackInformation.FreeBlocks != 0;
    return false;
}

// Sends nothing: it uses the page that the last ReadCapabilities left behind, so that must have
// run first.
bool DeviceIsBurner(TSCSIDevice& Device)
{
    return Device.ModePage2A.WriteInfo != 0;
}

// Looks through the first four descriptors for one with a zero type byte and 2048-byte blocks, and
// otherwise takes the first descriptor. A failed command gives 0.
uint32_t FormatCapacity(TSCSIDevice& Device)
{
    uint8_t b[124] = {};
    if (!ReadFormatCapacities(Device, b))
        return 0;
    uint32_t blocks[12];
    for (int i = 0; i < 12; ++i)
        blocks[i] = qFromBigEndian<quint32>(b + 4 + 8 * i);
    for (int i = 0; i < 4; ++i) {
        const uint8_t* d = b + 4 + 8 * i;
        // The block length is a 24-bit number in bytes 5 to 7 of the descriptor: 00 08 00 gives
        // 2048.
        const uint32_t blockLength = uint32_t(d[5]) << 16 | qFromBigEndian<quint16>(d + 6);
        if (d[4] == 0 && blockLength == 2048)
            return blocks[i];
    }
    return blocks[0];
}

// Reads the size in blocks from the ISO 9660 volume descriptors at sectors 16 to 31. The whole
// range is searched for one type before the other, so a disc without either costs 32 reads, which
// also enter the speed statistics. Unreadable sectors are skipped, and 0 means that no descriptor
// was found.
uint32_t ISOVolumeSize(TSCSIDevice& Device)
{
    auto lock = LockRequests(Device);
    SetWriteParameters(Device, Device.TestWrite, Device.BurnProof, DiscIs(Device), false);
    uint8_t sector[2048];
    std::memset(sector, 0xFF, sizeof sector);
    // A supplementary volume descriptor (Joliet) first, the primary one otherwise.
    for (uint8_t type : {uint8_t(2), uint8_t(1)}) {
        for (uint32_t lba = 16; lba <= 31; ++lba) {
            if (!Read10(Device, lba, 1, sector))
                continue;
            // The volume size is stored in both byte orders; the little-endian copy is at byte 80.
            if (sector[0] == type && std::memcmp(sector + 1, "CD001", 5) == 0)
                return qFromLittleEndian<quint32>(sector + 80);
        }
    }
    return 0;
}

uint32_t FreeBlocksOnDisc(TSCSIDevice& Device)
{
    auto lock = LockRequests(Device);
    if (!Writable(Device))
        return 0;
    const TMedium m = DiscIs(Device);
    SetWriteParameters(Device, false, false, m, false);
    // Differences are taken only where they are positive: a volume larger
    // than the formatted area leaves no free blocks, not four billion.
    const auto less = [](uint32_t a, uint32_t b) { return a > b ? a - b : 0u; };
    if (ReadDiscInformation(Device) && ReadTrackInformation(Device, Device.DiscInformation.LastTrackOfLastSession)) {
        const TTrackInformation& t = Device.TrackInformation;
        // All ones is not a real size, so it counts as no free space.
        if (t.TrackSize == 0xFFFFFFFF)
            return 0;
        if (m == mtDVDRWRO)
            return less(FormatCapacity(Device), t.TrackSize);
        if (m == mtDVDRAM || m == mtDVDPLUSRW || m == mtBDRE) {
            // On these media the track covers the formatted area whether used or not, so the space
            // taken is judged by the file system: a track of 1000 blocks with a volume of 300
            // leaves 700.
            const uint32_t size = t.TrackSize;
            return less(size, ISOVolumeSize(Device));
        }
        return std::max(t.TrackSize, t.FreeBlocks);
    }
    if (m == mtDVDRAM || m == mtDVDPLUSRW) {
        const uint32_t capacity = FormatCapacity(Device);
        return less(capacity, ISOVolumeSize(Device));
    }
    return 0;
}

uint32_t TotalBlocksOnDisc(TSCSIDevice& Device)
{
    auto lock = LockRequests(Device);
    SetWriteParameters(Device, false, false, DiscIs(Device), false);
    if (ReadDiscInformation(Device) && ReadTrackInformation(Device, Device.DiscInformation.LastTrackOfLastSession)) {
        const TTrackInformation& t = Device.TrackInformation;
        // With this bit clear the end of the last track is the total: a start at 1000 and a size
        // of 5000 give 6000. With it set the formatted capacity is used, unless the track size is
        // unknown.
        if (!(t.info2 & 0x10))
            return t.TrackStartAddress + t.TrackSize;
        return t.TrackSize == 0xFFFFFFFF ? 0 : FormatCapacity(Device);
    }
    return FormatCapacity(Device);
}

// This and the four speed queries after it ask the drive afresh on each call, which costs a series
// of commands. The outer lock keeps another thread from clearing the fields between the refresh
// and the return. If the drive does not answer, the result is 0.
uint16_t DeviceMaxReadSpeed(TSCSIDevice& Device)
{
    auto lock = LockRequests(Device);
    ReadCapabilities(Device);
    return Device.ModePage2A.DeviceMaxReadSpeed;
}

uint16_t DeviceMaxWriteSpeed(TSCSIDevice& Device)
{
    auto lock = LockRequests(Device);
    ReadCapabilities(Device);
    return Device.ModePage2A.DeviceMaxWriteSpeed;
}

uint16_t ReadSpeed(TSCSIDevice& Device)
{
    auto lock = LockRequests(Device);
    ReadCapabilities(Device);
    return Device.CurReadSpeed;
}

uint16_t WriteSpeed(TSCSIDevice& Device)
{
    auto lock = LockRequests(Device);
    ReadCapabilities(Device);
    return Device.CurWriteSpeed;
}

uint16_t MaxWriteSpeed(TSCSIDevice& Device)
{
    auto lock = LockRequests(Device);
    ReadCapabilities(Device);
    return Device.MaxWriteSpeed;
}

// The requested values are remembered even if the drive refuses them, and 0 is stored as 0
// although SetCDSpeed sends it as 0xFFFF.
void SetDeviceSpeed(TSCSIDevice& Device, uint16_t ReadSpeed, uint16_t WriteSpeed)
{
    auto lock = LockRequests(Device);
    Device.ReadSpeed = ReadSpeed;
    Device.WriteSpeed = WriteSpeed;
    SetCDSpeed(Device, ReadSpeed, WriteSpeed);
}

// Numbers 1 to 14 ask about reading, 21 to 32 about writing, and 41 and 42 about write options,
// all from the flags of the last ReadCapabilities. Numbers 72 and 73 are actions instead: they
// open and close the command log.
bool DeviceCan(TSCSIDevice& Device, uint8_t DeviceCapabilityID)
{
    const TDC& dc = Device.dc;
    switch (DeviceCapabilityID) {
    case 1:
        return dc.Read_CDR;
    case 2:
        return dc.Read_CDRW;
    case 3:
        return dc.Read_DVDRAM;
    case 4:
        return dc.Read_DVDR;
    case 5:
        return dc.Read_DVDRW;
    case 6:
        return dc.Read_DVDPLUSR;
    case 7:
        return dc.Read_DVDPLUSRW;
    case 8:
        return dc.Read_DVDPLUSRDL;
    case 9:
        return dc.Read_HDDVDROM;
    case 10:
        return dc.Read_HDDVDR;
    case 11:
        return dc.Read_HDDVDRAM;
    case 12:
        return dc.Read_BDROM;
    case 13:
        return dc.Read_BDR;
    case 14:
        return dc.Read_BDRE;
    case 21:
        return dc.Write_CDR;
    case 22:
        return dc.Write_CDRW;
    case 23:
        return dc.Write_DVDRAM;
    case 24:
        return dc.Write_DVDR;
    case 25:
        return dc.Write_DVDRW;
    case 26:
        return dc.Write_DVDPLUSR;
    case 27:
        return dc.Write_DVDPLUSRW;
    case 28:
        return dc.Write_DVDPLUSRDL;
    case 29:
        return dc.Write_HDDVDR;
    case 30:
        return dc.Write_HDDVDRAM;
    case 31:
        return dc.Write_BDR;
    case 32:
        return dc.Write_BDRE;
    case 41:
        return dc.TestWrite;
    case 42:
        return dc.UnderRunProtection;
    case 72: {
        auto lock = LockRequests(Device);
        const QString folder = CommandLogFolder();
        if (folder.isEmpty() || !QDir().mkpath(folder))
            return false;
        return OpenCommandLog(Device, QDir(folder).filePath(QStringLiteral("voduz.elg")));
    }
    case 73: {
        auto lock = LockRequests(Device);
        const bool wasOpen = Device.fdbg != nullptr;
        Device.fdbg.reset();
        // True tells the caller that a log was open and has now been closed.
        return wasOpen;
    }
    default:
        return false; // 77 included: WRITE (10) always sends the whole address
    }
}

// Fetches the write parameters page, rebuilds it for the medium and sends it back with MODE
// SELECT. Later blocks override earlier ones, so their order matters. It overwrites tmpBuffer and
// ModePage05, and true can also mean that the drive left the command pending.
bool SetWriteParameters(TSCSIDevice& Device, bool TestWrite, bool BurnProof, TMedium Medium, bool MultiSession)
{
    auto lock = LockRequests(Device);
    TModePage05& p = Device.ModePage05;
    std::memset(&p, 0, sizeof p);
    uint8_t* response = Device.tmpBuffer.data();
    if (!ModeSense10(Device, 0x05, false, response, 512))
        return false;
    // The page starts after the 8-byte header, or 8 bytes later when a block descriptor lies
    // between. The same offset is used for the reply and for the list sent back.
    const int h = response[8] == 0x05 ? 8 : 16;

    static const uint8_t kTemplate[31] = {0x05, 0x32, 0x42, 0xC4, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x96};
    std::memcpy(&p, kTemplate, sizeof kTemplate);
    // These helpers change just their own bits, so calls can be combined: on a TrackMode of 0x05,
    // multiSession(true) gives 0xC5 and fixedPacket(true) then gives 0xE5, the value a DVD-R ends
    // with.
    const auto writeType = [&](uint8_t type) { p.WriteType = uint8_t((p.WriteType & 0xF0) | type); };
    const auto trackMode = [&](uint8_t mode) { p.TrackMode = uint8_t((p.TrackMode & 0xF0) | mode); };
    const auto multiSession = [&](bool on) { p.TrackMode = uint8_t((p.TrackMode & 0x3F) | (on ? 0xC0 : 0x00)); };
    const auto fixedPacket = [&](bool on) { p.TrackMode = uint8_t((p.TrackMode & ~0x20) | (on ? 0x20 : 0)); };
    const auto packetSize = [&](uint32_t blocks) { p.PacketSize = qToBigEndian(blocks); };

    p.PageCode = 0x05;
    // The length comes from the drive's own reply, because drives differ in how long this page is
    // and expect the same length back.
    p.PageLen = response[h + 1];
    writeType(1);
    p.DBType = uint8_t((p.DBType & 0xF0) | 8);
    p.SessionFormat = 0;
    p.TrackMode = uint8_t((p.TrackMode & 0xC0) | 4);

    const bool minusR = Medium == mtDVDR || Medium == mtDVDRW || Medium == mtDVDRWRO || Medium == mtDVDRWSR;
    const bool plus = Medium == mtDVDPLUSRW || Medium == mtDVDPLUSR;
    if (Medium == mtDDCDR || Medium == mtDDCDRW) {
        writeType(2);
        trackMode(5);
    } else if (minusR) {
        writeType(0);
        trackMode(5);
    }
    // In a test write the argument is not applied here, and the multi-session bits keep their
    // present value unless a medium block below sets them.
    if (!TestWrite)
        multiSession(MultiSession);
    if (Medium == mtDVDR) {
        multiSession(true);
        fixedPacket(true);
        packetSize(16);
        p.LinkSize = 16;
        // Bit 0x20 marks the link size as valid; without it the drive would ignore the 16 set
        // above.
        p.WriteType |= 0x20;
    } else if (Medium == mtDVDRWRO || Medium == mtDVDRWSR) {
        multiSession(true);
        fixedPacket(false);
        packetSize(16);
        p.LinkSize = 16;
        p.WriteType |= 0x20;
    }
    p.DBType = uint8_t((p.DBType & 0xF0) | 8);
    if (plus) {
        writeType(2);
        p.WriteType |= 0x20;
        trackMode(4);
        p.Res6 = 0;
        p.LinkSize = 16;
        if (Medium == mtDVDPLUSRW) {
            fixedPacket(false);
            packetSize(0);
        } else {
            fixedPacket(true);
            packetSize(16);
            // A DVD+R that is to be closed is written in one go, so the packet and link settings
            // made just above are taken back.
            if (!MultiSession) {
                fixedPacket(false);
                packetSize(0);
                p.LinkSize = 0;
            }
        }
    }
    if (Medium == mtDVDPLUSRDL) {
        writeType(2);
        p.WriteType |= 0x20;
        trackMode(4);
        p.Res6 = 0;
        p.LinkSize = 0;
        fixedPacket(false);
        packetSize(0);
        // Burn protection requires both the caller's wish and the drive's flag in ModePage2A, so
        // ReadCapabilities must have run before. For dual-layer DVD+R the bit is not set even when
        // asked for.
        multiSession(MultiSession);
    } else if (BurnProof && (Device.ModePage2A.OtherInfo & 0x80)) {
        p.WriteType |= 0x40;
    }
    // 150 frames are two seconds at the 75 frames per second of a CD.
    p.PauseLength = qToBigEndian<uint16_t>(150);
    if (TestWrite)
        p.WriteType |= 0x10;

    std::memcpy(response + h, &p, std::min<size_t>(p.PageLen, sizeof p));
    // The mode data length is reserved in a parameter list the host sends.
    qToBigEndian<quint16>(0, response);
    // The two extra bytes are the page code and page length, which PageLen does not count: a page
    // length of 50 after an 8-byte header gives 60 bytes.
    return ModeSelect10(Device, response, uint16_t(p.PageLen + h + 2)).Ok;
}

// Gives bytes per second over the last 64 transfers, or 0 when there is nothing to measure. For
// example 65536 bytes in 2000000 ticks are 2 ms, so 32768000. No request lock is taken, so a
// caller need not wait for a running transfer, but the sums may include a slot that is just being
// replaced.
int RingSpeed(TSCSIDevice& Device)
{
    int64_t bytes = 0;
    int64_t ticks = 0;
    for (int i = 0; i < 64; ++i) {
        bytes += LoadShared(Device.qBytes[size_t(i)]);
        ticks += LoadShared(Device.qTime[size_t(i)]);
    }
    if (bytes == 0 || ticks == 0)
        return 0;
    const double ms = double(ticks) * Device.QPFreq;
    if (ms <= 0)
        return 0;
    // A transfer within a tick or two (a virtual writer, a cached read) gives
    // rates beyond what an int holds: it is as fast as can be told, not negative.
    return int(std::min<double>(std::numeric_limits<int>::max(), std::ceil(double(bytes) * 1000 / ms)));
}

// Besides emptying the ring this sets QPFreq, the milliseconds per tick that RingSpeed multiplies
// by: 1000 / 1e9 is 0.000001. It must therefore run before the first speed is asked for.
void ResetSpeedRing(TSCSIDevice& Device)
{
    for (size_t i = 0; i < Device.qTime.size(); ++i) {
        StoreShared(Device.qTime[i], 0);
        StoreShared(Device.qBytes[i], 0);
    }
    Device.qIndex = 0;
    Device.QPFreq = 1000 / kPerformanceFrequency;
}

void SetCommandLogFolder(const QString& folder)
{
    std::lock_guard<std::mutex> g(gLogFolderLock);
    gLogFolder = folder;
}

QString CommandLogFolder()
{
    {
        // The lock ends with this block, so GetLogFolder below runs without it. A folder that was
        // set wins over the default one.
        std::lock_guard<std::mutex> g(gLogFolderLock);
        if (!gLogFolder.isEmpty())
            return gLogFolder;
    }
    try {
        return GetLogFolder();
    } catch (const Exception&) {
        // Without the data folder the commands go unlogged; the log would fail the same way.
        return {};
    }
}
