#include "engine/dbeCDBurner.h"

#include "engine/EngineMessages.h"
#include "engine/ImageSource.h"
#include "engine/IsoLayout.h"
#include "engine/Sectors.h"
#include "engine/UdfBridge.h"
#include "platform/Clock.h"
#include "platform/Exceptions.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cdburner {

const uint8_t kFormatDvdRwQuick[12] = {0x00, 0xA2, 0x00, 0x08, 0x00, 0x00, 0x03, 0xE8, 0x54, 0x00, 0x00, 0x10};
const uint8_t kFormatDvdRwQuickFallback[12] = {0x00, 0x82, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x54, 0x00, 0x00, 0x10};
const uint8_t kFormatDvdRwGrow[12] = {0x00, 0x82, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x4C, 0x00, 0x00, 0x10};
const uint8_t kFormatDvdPlusRw[12] = {0x00, 0x82, 0x00, 0x08, 0x00, 0x23, 0x05, 0x40, 0x98, 0x00, 0x00, 0x00};

} // namespace cdburner

using namespace cdburner;

namespace {

constexpr quint32 kSector = 2048;
constexpr int kBusyPollMs = 5000;
// The packet that holds the UDF anchor at sector 256.
constexpr quint32 kAnchorPacket = udf::kFixedAnchorSector / kPacketSectors * kPacketSectors;
constexpr quint32 kAnchorPacketEnd = kAnchorPacket + kPacketSectors;

using disc::SectorsOf;

// DVD and BD media get a streaming request before the data.
bool StreamsToMedium(TMedium m)
{
    switch (m) {
    case mtDVDR:
    case mtDVDRWRO:
    case mtDVDRWSR:
    case mtDVDPLUSRW:
    case mtDVDPLUSR:
    case mtDVDPLUSRDL:
    case mtBDRSR:
    case mtBDRRR:
    case mtBDRE:
    case mtHDDVDR:
    case mtHDDVDRAM:
        return true;
    default:
        return false;
    }
}

// Overwritable media: an append writes a new volume that includes the old one
// behind it, and the new volume's descriptors go to address 0.
bool AppendsByOverwriting(TMedium m)
{
    return m == mtDVDPLUSRW || m == mtDVDRAM || m == mtDVDRWRO || m == mtBDRE;
}

// Media whose first packet is also written at address 0 when the volume
// starts elsewhere.
bool CopiesDescriptorsToZero(TMedium m)
{
    return m == mtDVDRAM || m == mtDVDRWRO || m == mtDVDRWSR || m == mtDVDPLUSRW || m == mtBDRE;
}

// The multi-session field of the write parameters page as the drive holds it:
// 11b lets another session follow the one being closed, 00b closes the disc.
bool SetMultiSessionField(TSCSIDevice& Device, bool AnotherSession)
{
    auto lock = LockRequests(Device);
    uint8_t* r = Device.tmpBuffer.data();
    if (!ModeSense10(Device, 0x05, false, r, 512))
        return false;
    const int h = 8 + qFromBigEndian<quint16>(r + 6);
    if ((r[h] & 0x3F) != 0x05)
        return false;
    const int pageLength = r[h + 1];
    r[h + 3] = uint8_t((r[h + 3] & 0x3F) | (AnotherSession ? 0xC0 : 0x00));
    r[0] = r[1] = 0; // the mode data length is reserved in a list the host sends
    return ModeSelect10(Device, r, uint16_t(pageLength + h + 2)).Ok;
}

// Reports the end of a run that never reached its write thread.
void ReportAtOnce(TBurnRun& Run, bool Failed)
{
    const TWriteDoneEvent handler = Run.cbWriteDone;
    Run.Active = false;
    if (!handler)
        return;
    if (Run.Window)
        EngineMessages::PostEngineMessage(Run.Window, EngineMessages::WM_WRITE_DONE, 0, Failed ? 1 : 0);
    else
        handler(Run.Sender, 0, Failed);
}

// Whether an old session's file, which the new volume keeps at its extent,
// has data in Sector.
bool ImportedDataCovers(const TCDFiles& F, quint32 Sector)
{
    for (pFileEntry e : F.Files)
        if (e->Imported && !e->DirRecord && e->FileSize > 0 && e->Address <= Sector &&
            Sector - e->Address < SectorsOf(e->FileSize))
            return true;
    return false;
}

// UDF readers of an overwritable disc start from its sector 256 and from
// what the anchor there points at, whatever volume came last. An append with
// the bridge puts its own descriptors and anchor there; one without it would
// leave the old volume's anchor showing the old files only, so that anchor
// goes, unless the sector holds an old file's data.
void PlanDiscStart(const TCDFiles& F, bool OverwritingAppend, TBurnRun& Run)
{
    Run.AnchorAction = TBurnRun::TAnchorAction::Keep;
    Run.DiscStartDescriptors.clear();
    Run.DiscAnchor.clear();
    if (!OverwritingAppend)
        return;
    if (F.UDFBridge) {
        Run.DiscStartDescriptors = QByteArray(qint64(udf::kDiscStartDescriptorSectors) * kSector, '\0');
        WriteDiscStartDescriptors(F, reinterpret_cast<quint8*>(Run.DiscStartDescriptors.data()));
        Run.DiscAnchor = QByteArray(kSector, '\0');
        WriteDiscAnchor(F, reinterpret_cast<quint8*>(Run.DiscAnchor.data()));
        Run.AnchorAction = TBurnRun::TAnchorAction::Write;
    } else if (F.FirstWritableSector > udf::kFixedAnchorSector && !ImportedDataCovers(F, udf::kFixedAnchorSector)) {
        // An old volume that ends before sector 256 has no anchor there.
        Run.AnchorAction = TBurnRun::TAnchorAction::ClearStale;
    }
}

// Closes the image file burned, and removes an image being built that never
// reached its write thread.
void CloseImageFile(TBurnRun& Run)
{
    if (Run.ISOImage >= 0)
        ::close(Run.ISOImage);
    Run.ISOImage = -1;
    Run.Output.Discard();
}

} // namespace

// ---- the run ------------------------------------------------------------------

TBurnRun::TBurnRun() = default;

TBurnRun::~TBurnRun()
{
    ShuttingDown = true;
    StopAndJoin();
    CloseImageFile(*this);
}

void TBurnRun::StopAndJoin()
{
    if (Active)
        Ring.Stop();
    Join();
}

void TBurnRun::Join()
{
    if (WriteThread)
        WriteThread->Join();
    if (CacheThread) {
        // A cache thread whose writer never started waits for room that will not come.
        if (!CacheThread->Finished() && !WriteThread)
            Ring.Stop();
        CacheThread->Join();
    }
    WriteThread.reset();
    CacheThread.reset();
}

void TBurnRun::StopReadingTheTree()
{
    Ring.Stop();
    if (CacheThread)
        CacheThread->WaitFinished();
}

// ---- the starters -----------------------------------------------------------------

namespace {

// A DVD+RW that was never formatted takes no WRITE. It says so in its format
// capacities (the current capacity is that of an unformatted medium), and
// drives that do not answer those show it in the disc information: blank,
// and no background format ever started.
bool UnformattedDvdPlusRw(TSCSIDevice& D)
{
    uint8_t capacities[124] = {};
    if (ReadFormatCapacities(D, capacities))
        return (capacities[8] & 0x03) == 0x01;
    TDiscInformation info{};
    return ReadDiscInformation(D, &info, sizeof info) && (info.info & 0x03) == 0 && (info.info2 & 0x03) == 0;
}

} // namespace

bool StartBurnThreads(TCDFiles& CDFiles, TSCSIDevice* Device, TBurnRun& Run)
{
    const bool imageOut = CDFiles.SaveToISOImage;
    const bool imageIn = CDFiles.BurnISOImage;
    // An abort from here on (the waits below let the event loop run) stops this run.
    Run.Ring.Reset(int(CDFiles.CacheSize / kPacketBytes));
    StoreShared(CDFiles.Aborted, false);
    StoreShared(CDFiles.ErrorNumber, eeNone);
    StoreShared(CDFiles.BlocksWritten, 0);
    StoreShared(CDFiles.CacheThreadTerminated, false);
    // A tree without a current layout is refused before the drive is touched:
    // a DVD-RW would otherwise be formatted for a run that cannot go on.
    if (!imageIn && !CDFiles.Prepared) {
        StoreShared(CDFiles.ErrorNumber, eeDataNotPrepared);
        CloseImageFile(Run);
        ReportAtOnce(Run, true);
        return false;
    }

    if (Device) {
        ResetSpeedRing(*Device);
        const TMedium m = Device->Medium;
        if (!imageOut && !imageIn) {
            SetWriteParameters(*Device, Device->TestWrite, Device->BurnProof, m, false);
            // Only refreshes the record's copy; the burn reads the disc again below.
            (void)ReadDiscInformation(*Device);
        }
        if (m == mtDVDRWSR || m == mtDVDRWRO) {
            // A format the drive refuses shows in the writes that follow: they fail.
            if (m == mtDVDRWRO)
                (void)FormatUnit(*Device, 0x11, kFormatDvdRwGrow, 12);
            else if (!FormatUnit(*Device, 0x11, kFormatDvdRwQuick, 12))
                (void)FormatUnit(*Device, 0x11, kFormatDvdRwQuickFallback, 12);
            for (;;) {
                const TCommandResult poll = ReadDiscInformation(*Device, &Device->BGFDI, 42);
                if (poll || !poll.NotReadyYet() || Run.ShuttingDown)
                    break;
                Clock::SleepPumping(kBusyPollMs);
            }
        }
        if (m == mtDVDPLUSRW && UnformattedDvdPlusRw(*Device)) {
            // Formatted before the first WRITE, which the disc would refuse. A
            // format the drive refuses shows in the writes that follow: they fail.
            (void)FormatUnit(*Device, 0x11, kFormatDvdPlusRw, 12);
            for (;;) {
                const TCommandResult poll = ReadDiscInformation(*Device, &Device->BGFDI, 42);
                if (poll || !poll.NotReadyYet() || Run.ShuttingDown)
                    break;
                Clock::SleepPumping(kBusyPollMs);
            }
        }
        CDFiles.VDImageSize = 0;
        if (AppendsByOverwriting(m)) {
            CDFiles.FirstWritableSector = ISOVolumeSize(*Device);
            // The packet that holds the disc's UDF anchor is rewritten after the
            // new volume; a new volume that started inside it would lose sectors
            // of its own there.
            if (CDFiles.UDFBridge && CDFiles.FirstWritableSector != 0)
                CDFiles.FirstWritableSector = std::max(CDFiles.FirstWritableSector, kAnchorPacketEnd);
            CDFiles.VDImageSize = CDFiles.FirstWritableSector;
        } else {
            auto lock = LockRequests(*Device);
            const TTrackInformation& t = Device->TrackInformation;
            // The next writable address counts only when the drive says it is valid.
            if (ReadTrackInformation(*Device, LastTrackOfLastSession(*Device)) && (t.Reserved2 & 0x01)) {
                // A quick-formatted DVD-RW reports the 1000 blocks asked for; it is written from 0.
                CDFiles.FirstWritableSector = t.NextWritableAddress == 1000 ? 0 : t.NextWritableAddress;
            } else if (ReadTrackInformation(*Device, 1)) {
                CDFiles.FirstWritableSector = t.TrackStartAddress;
            }
            // A new session's descriptors describe the whole disc up to its
            // own last block: readers check every extent, the old sessions'
            // files and this session's own directories alike, against that size.
            CDFiles.VDImageSize = CDFiles.FirstWritableSector;
        }
    } else {
        // An image file holds one volume of its own, from sector 0.
        CDFiles.FirstWritableSector = 0;
        CDFiles.VDImageSize = 0;
    }
    const bool discRun = Device && !imageOut && !imageIn;
    // A new volume behind an old one on an overwritable disc is read from the disc's start.
    const bool overwritingAppend = discRun && AppendsByOverwriting(Device->Medium) && CDFiles.FirstWritableSector != 0;
    CDFiles.UDFBridgeInfo.DescriptorsAtDiscStart = CDFiles.UDFBridge && overwritingAppend;
    if (CDFiles.UDFBridge)
        CDFiles.UDFBridgeInfo.SessionStarting_LSA = discRun ? CDFiles.FirstWritableSector : 0;

    std::unique_ptr<TImageSource> source;
    if (!imageIn) {
        if (!WriteHeader(CDFiles)) {
            CloseImageFile(Run);
            ReportAtOnce(Run, true);
            return false;
        }
        PlanDiscStart(CDFiles, overwritingAppend, Run);
        try {
            source = std::make_unique<TImageSource>(CDFiles);
        } catch (const Exception&) {
            StoreShared(CDFiles.ErrorNumber, eeDataNotPrepared);
            CloseImageFile(Run);
            ReportAtOnce(Run, true);
            return false;
        }
    }
    if (Run.Ring.Stopped()) {
        CloseImageFile(Run);
        ReportAtOnce(Run, true);
        return false;
    }

    const int imageFile = imageIn ? std::exchange(Run.ISOImage, -1) : -1;
    Run.CacheThread =
        std::make_unique<TCacheThread>(CDFiles, Run.Ring, std::move(source), imageFile, Run.ISOImageSize, imageOut);
    Run.CacheThread->Start();

    // A drive's writer starts when the ring is full or all data is produced,
    // so that a slow source is absorbed by the whole cache. An image file
    // never starves: its writer starts at once and waits for each packet.
    while (!imageOut && !Run.Ring.CanStart() && !Run.Ring.Stopped())
        Clock::SleepPumping(100);
    if (!imageOut && Run.Ring.Stopped()) {
        Run.CacheThread->Join();
        CloseImageFile(Run);
        ReportAtOnce(Run, true);
        return false;
    }
    Run.WriteThread = std::make_unique<TWriteThread>(CDFiles, imageOut ? nullptr : Device, Run);
    Run.WriteThread->Start();
    return true;
}

bool Burn(TCDFiles& CDFiles, TSCSIDevice& Device, TBurnRun& Run)
{
    if (Run.IsActive())
        return false;
    Run.Join();
    Run.Active = true;
    CDFiles.ISOFileName.clear();
    CDFiles.SaveToISOImage = false;
    CDFiles.BurnISOImage = false;
    Device.Medium = DiscIs(Device);
    return StartBurnThreads(CDFiles, &Device, Run);
}

bool BurnISOImageW(TCDFiles& CDFiles, TSCSIDevice& Device, TBurnRun& Run, const QString& FileName)
{
    if (Run.IsActive())
        return false;
    Run.Join();
    CDFiles.ISOFileName = FileName;
    CDFiles.SaveToISOImage = false;
    CDFiles.BurnISOImage = true;
    CDFiles.TotalImageSize = 0;
    // The tree's layout figures no longer describe what the component holds.
    CDFiles.Prepared = false;
    CloseImageFile(Run);
    const int fd = ::open(QFile::encodeName(FileName).constData(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        CDFiles.FileName = FileName;
        StoreShared(CDFiles.ErrorNumber, eeOpeningFile);
        return false;
    }
    Run.ISOImage = fd;
    Run.ISOImageSize = st.st_size;
    CDFiles.TotalImageSize = SectorsOf(st.st_size);
    Run.Active = true;
    Device.Medium = DiscIs(Device);
    return StartBurnThreads(CDFiles, &Device, Run);
}

bool BuildISOImageW(TCDFiles& CDFiles, TBurnRun& Run, const QString& FileName)
{
    if (Run.IsActive())
        return false;
    Run.Join();
    CDFiles.ISOFileName = FileName;
    CDFiles.BurnISOImage = false;
    CloseImageFile(Run);
    if (!Run.Output.Open(FileName, 0644)) {
        CDFiles.FileName = FileName;
        StoreShared(CDFiles.ErrorNumber, eeCreatingFile);
        return false;
    }
    Run.ISOImageSize = 0;
    Run.Active = true;
    CDFiles.SaveToISOImage = true;
    return StartBurnThreads(CDFiles, nullptr, Run);
}

// ---- the write thread ----------------------------------------------------------------

TWriteThread::TWriteThread(TCDFiles& CDFiles_, TSCSIDevice* Device_, TBurnRun& Run)
    : CDFiles(CDFiles_), Device(Device_), FRun(Run)
{
}

TWriteThread::~TWriteThread()
{
    FThread.Join();
}

void TWriteThread::Start()
{
    FThread.Start([this] { Run(); });
}

void TWriteThread::Run()
{
    ErrorInBurn = false;
    StoreShared(CDFiles.ComponentStatus, csWriting);
    if (Device) {
        StoreShared(Device->DeviceBufferPosition, 0);
        StoreShared(Device->DeviceBufferSize, 0);
    }
    if (CDFiles.SaveToISOImage)
        WriteImageFile();
    else
        WriteDisc();
    Complete();
}

void TWriteThread::FailWithDriveError(const TSENSE& Sense)
{
    // The drive's reason stays as the run's error.
    const quint32 error = quint32(Sense.AddSenseCode) << 8 | Sense.AddSenQual;
    if (error != 0)
        StoreShared(CDFiles.ErrorNumber, error);
    WriteFailed();
}

void TWriteThread::WriteFailed()
{
    // The cache thread stops at its next wait.
    StoreShared(CDFiles.Aborted, true);
    FRun.Ring.Stop();
    Clock::Sleep(100);
    StoreShared(CDFiles.ComponentStatus, csWriteError);
    FWriteFailed = true;
    ErrorInBurn = true;
}

namespace {

// Write-back of an image file starts while writing goes on, a window at a
// time, and the writer waits for the window before the last one: the fsync
// that makes the image durable then finds little left to write, and the dirty
// pages of a large image never pile up in memory.
constexpr qint64 kWriteBackWindow = qint64(32) << 20;

class TWriteBehind {
public:
    explicit TWriteBehind(int Fd) : FFd(Fd) {}

    void Written(qint64 Bytes)
    {
        FWritten += Bytes;
        if (FWritten - FStarted < kWriteBackWindow)
            return;
        // Advice only: a range that cannot be synced here (a pipe, a file
        // system without it) is written by the final fsync, which reports
        // any error.
        (void)::sync_file_range(FFd, FStarted, FWritten - FStarted, SYNC_FILE_RANGE_WRITE);
        if (FStarted > FWaited)
            (void)::sync_file_range(FFd, FWaited, FStarted - FWaited,
                                    SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        FWaited = FStarted;
        FStarted = FWritten;
    }

private:
    int FFd;
    qint64 FWritten = 0;
    qint64 FStarted = 0; // write-back asked for everything before this
    qint64 FWaited = 0;  // and waited for everything before this
};

} // namespace

void TWriteThread::WriteImageFile()
{
    TCDFiles& F = CDFiles;
    TFileReplacement& out = FRun.Output;
    std::vector<quint8> buffer(kPacketBytes);
    TFileRun run;
    bool kernelCopy = true;
    int fileId = -1;
    bool ok = out.IsOpen();
    TWriteBehind behind(out.Fd());
    while (ok) {
        const quint32 size = FRun.Ring.GetFirst(buffer, fileId, &run);
        if (size == 0)
            break;
        StoreShared(F.WritingFile, fileId);
        if (run.File) {
            const TRunCopy copy = CopyFileRun(run, out, buffer, kernelCopy);
            if (copy == TRunCopy::SourceFailed) {
                // Read here instead of by the cache thread, a source file
                // that ends early fails the run as it would fail there.
                F.FileName = run.File->Path;
                StoreShared(F.ErrorNumber, eeOpeningFile);
                StoreShared(F.Aborted, true);
                FRun.Ring.Stop();
                break;
            }
            ok = copy == TRunCopy::Copied;
            run = TFileRun{};
        } else {
            ok = out.Write(buffer.data(), size);
        }
        if (ok) {
            StoreShared(F.BlocksWritten, LoadShared(F.BlocksWritten) + size / kSector);
            behind.Written(size);
        }
    }
    // Only a whole image is kept: a source that failed or an abort ends the
    // run with its own error, and the part written goes.
    const bool whole =
        ok && LoadShared(F.ErrorNumber) == eeNone && LoadShared(F.BlocksWritten) == LoadShared(F.TotalImageSize);
    if (whole) {
        StoreShared(F.ComponentStatus, csClosing);
        ok = out.Commit();
    } else {
        out.Discard();
    }
    if (!ok) {
        F.FileName = F.ISOFileName;
        StoreShared(F.ErrorNumber, eeCreatingFile);
        WriteFailed();
    }
}

TCommandResult TWriteThread::WritePacket(quint32 Address, const quint8* Data, quint32 Size)
{
    TSCSIDevice& D = *Device;
    for (int retries = 0;; ++retries) {
        const TCommandResult write = Write10(D, Address, uint16_t(Size / kSector), Data, Size);
        if (write)
            return write;
        // A busy drive, one still becoming ready (its buffer full) or one that
        // gives no reason is asked again.
        if ((write.TargetBusy || write.Asc() == 0x04 || write.Asc() == 0x00) && retries < 5000 && !FRun.ShuttingDown) {
            Clock::Sleep(100);
            continue;
        }
        return write;
    }
}

TCommandResult TWriteThread::ReadPacket(quint32 Address, quint8* Data)
{
    TSCSIDevice& D = *Device;
    for (int retries = 0;; ++retries) {
        const TCommandResult read = Read10(D, Address, uint16_t(kPacketSectors), Data);
        if (read)
            return read;
        if ((read.TargetBusy || read.NotReadyYet()) && retries < 5000 && !FRun.ShuttingDown) {
            Clock::Sleep(100);
            continue;
        }
        return read;
    }
}

TCommandResult TWriteThread::WriteDiscStartDescriptors()
{
    const QByteArray& sectors = FRun.DiscStartDescriptors;
    const auto* data = reinterpret_cast<const quint8*>(sectors.constData());
    TCommandResult write{true};
    for (qint64 done = 0; write && done < sectors.size(); done += kPacketBytes)
        write = WriteOverwriting(udf::kDiscStartDescriptors + quint32(done / kSector), data + done, kPacketBytes);
    return write;
}

TCommandResult TWriteThread::RewriteDiscAnchor()
{
    using Action = TBurnRun::TAnchorAction;
    if (FRun.AnchorAction == Action::Keep)
        return TCommandResult{true};
    // The anchor shares its packet with what the old volume keeps there (its
    // file set descriptor, perhaps an old file's first sectors): the packet
    // is read back and written with that one sector changed.
    std::vector<quint8> packet(kPacketBytes);
    if (const TCommandResult read = ReadPacket(kAnchorPacket, packet.data()); !read)
        return read;
    quint8* anchor = packet.data() + (udf::kFixedAnchorSector - kAnchorPacket) * kSector;
    if (FRun.AnchorAction == Action::Write) {
        std::memcpy(anchor, FRun.DiscAnchor.constData(), kSector);
    } else {
        if (!IsAnchorAt(anchor, udf::kFixedAnchorSector))
            return TCommandResult{true};
        std::memset(anchor, 0, kSector);
    }
    return WriteOverwriting(kAnchorPacket, packet.data(), kPacketBytes);
}

TCommandResult TWriteThread::WriteOverwriting(quint32 Address, const quint8* Data, quint32 Size)
{
    TSCSIDevice& D = *Device;
    bool formatted = false;
    for (int attempts = 1;; ++attempts) {
        const TCommandResult write = Write10(D, Address, uint16_t(Size / kSector), Data, Size);
        if (write || FRun.ShuttingDown)
            return write;
        const quint8 asc = write.Asc();
        if (D.Medium == mtDVDPLUSRW && asc == 0x30 && write.Ascq() == 0x05 && !formatted) {
            // An unformatted DVD+RW is formatted, then written at once; a
            // refused format shows in the write that follows.
            (void)FormatUnit(D, 0x11, kFormatDvdPlusRw, 12);
            PollWhileBecomingReady([&] { return ReadDiscInformation(D, &D.BGFDI, 42); });
            formatted = true;
            continue;
        }
        if ((write.TargetBusy || asc == 0x04) && attempts < 5000) {
            Clock::Sleep(200);
            continue;
        }
        if ((write.TargetBusy || asc == 0x00 || asc == 0x29) && attempts < 100) {
            Clock::Sleep(asc == 0x29 ? 1200 : 200);
            continue;
        }
        return write;
    }
}

void TWriteThread::PollWhileBecomingReady(const std::function<TCommandResult()>& Command)
{
    for (;;) {
        const TCommandResult poll = Command();
        if (poll || !poll.NotReadyYet() || FRun.ShuttingDown)
            return;
        Clock::Sleep(kBusyPollMs);
    }
}

void TWriteThread::WriteDisc()
{
    TCDFiles& F = CDFiles;
    TSCSIDevice& D = *Device;
    const TMedium m = D.Medium;

    SynchronizeCache(D, false);
    RewindUnit(D);
    SetWriteParameters(D, D.TestWrite, D.BurnProof, m, false);
    (void)ReadDiscInformation(D); // refreshes the record's copy only
    const TCommandResult capacity = ReadBufferCapacity(D);
    const bool skipBufferPolls = capacity && capacity.Asc() == 0x14;
    const quint32 start = F.BurnISOImage ? 0 : F.FirstWritableSector;
    SetWriteParameters(D, D.TestWrite, D.BurnProof, m, m == mtDVDPLUSR ? !D.FinalizeDisc : false);
    SetCDSpeed(D, D.ReadSpeed, D.WriteSpeed);

    const quint32 total = F.TotalImageSize;
    if (StreamsToMedium(m)) {
        auto lock = LockRequests(D);
        if (!ReadTrackInformation(D, LastTrackOfLastSession(D)))
            D.TrackInformation.TrackSize = total + start;
        SetStreaming(D, D.TrackInformation.TrackSize, D.CurReadSpeed, 1000, D.CurWriteSpeed, 1000);
    }
    const int sessions = SessionsOnDisc(D);
    if (m == mtDVDR) {
        SendDVDTimeStamp(D);
        // A drive that reserves nothing writes the track as it comes.
        (void)ReserveTrack(D, total);
    }
    {
        auto lock = LockRequests(D);
        D.CloseFH = false;
    }

    // The data, one packet per command from the start address on. On
    // overwritable media whose volume starts elsewhere, the first packet (the
    // new volume descriptors) also goes to address 0, and the UDF anchor to
    // sector 256, but only after the whole new volume is on the disc: until
    // then the old descriptors stay and the old files stay readable.
    const bool copyToZero = CopiesDescriptorsToZero(m) && !F.BurnISOImage && start != 0;
    std::vector<quint8> first;
    std::vector<quint8> buffer(kPacketBytes);
    int fileId = -1;
    quint32 address = start;
    int pollCounter = 2;
    while (const quint32 size = FRun.Ring.GetFirst(buffer, fileId)) {
        StoreShared(F.WritingFile, fileId);
        if (const TCommandResult write = WritePacket(address, buffer.data(), size); !write) {
            FailWithDriveError(write.Sense);
            break;
        }
        if (copyToZero && address == start)
            first.assign(buffer.begin(), buffer.begin() + size);
        if (--pollCounter < 0 && !skipBufferPolls) {
            ReadBufferCapacity(D); // only keeps the buffer figures of the drive record fresh
            pollCounter = 5;
        }
        address += size / kSector;
        StoreShared(F.BlocksWritten, LoadShared(F.BlocksWritten) + size / kSector);
    }
    if (!FWriteFailed) {
        StoreShared(F.ComponentStatus, csClosing);
        const bool complete = LoadShared(F.BlocksWritten) == total && LoadShared(F.ErrorNumber) == eeNone;
        if (copyToZero && complete && !first.empty()) {
            SynchronizeCache(D, false);
            // The ISO descriptors first: once they name the new volume, the old
            // volume's structures that share the anchor's packet are no longer read.
            TCommandResult step = WriteOverwriting(0, first.data(), quint32(first.size()));
            if (step)
                step = WriteDiscStartDescriptors();
            if (step)
                step = RewriteDiscAnchor();
            if (!step)
                FailWithDriveError(step.Sense);
            SynchronizeCache(D, false);
        }
    }
    CloseDisc(m, sessions);
}

void TWriteThread::CloseDisc(TMedium m, int s)
{
    TSCSIDevice& D = *Device;
    {
        auto lock = LockRequests(D);
        D.CloseFH = true;
    }
    const auto flush = [&] {
        SynchronizeCache(D, false);
        StoreShared(D.DeviceBufferSize, 0);
        StoreShared(D.DeviceBufferPosition, 0);
    };
    const auto close = [&](bool immediate, uint8_t function, int track) {
        CloseTrackSession(D, immediate, function, 0, 0, uint8_t(track));
    };
    const auto discInformationPoll = [&] {
        PollWhileBecomingReady([&] { return ReadDiscInformation(D, &D.BGFDI, 42); });
    };
    const auto cdPolls = [&] {
        discInformationPoll();
        PollWhileBecomingReady([&] { return TestUnitReady(D); });
    };
    // The write-once media that a session close leaves appendable under MMC
    // are finalized by close function 6 when the disc is to be closed.
    const bool finalize = D.FinalizeDisc;

    switch (m) {
    case mtDVDR:
        flush();
        close(false, 1, s + 1);
        close(false, 1, s + 2);
        // A DVD-R's write parameters keep the multi-session field open; the
        // session close finalizes only when it is cleared.
        if (finalize)
            SetMultiSessionField(D, false);
        close(false, 2, s + 3);
        break;
    case mtDVDPLUSR:
        flush();
        close(false, 1, s + 1);
        if (finalize)
            close(false, 6, 0);
        else
            close(false, 2, 0xFF);
        break;
    case mtDVDPLUSRDL:
        flush();
        close(false, 1, s + 1);
        close(false, finalize ? 6 : 2, 0);
        break;
    case mtDVDPLUSRW:
        flush();
        close(false, 3, 0xFF);
        break;
    case mtDVDRWRO:
    case mtDVDRWSR:
        flush();
        close(false, 1, 1);
        close(true, 2, 0);
        discInformationPoll();
        break;
    case mtCDR:
    case mtCDRW: {
        flush();
        SynchronizeCache(D, true);
        cdPolls();
        StoreShared(D.DeviceBufferSize, 0);
        StoreShared(D.DeviceBufferPosition, 0);
        SetWriteParameters(D, D.TestWrite, D.BurnProof, m, !finalize);
        const uint8_t track = LastTrackOfLastSession(D);
        if (!CloseTrackOrSession(D, true, true, track))
            CloseTrackOrSession(D, true, false, track);
        break;
    }
    default: {
        if (m == mtDVDRAM)
            flush();
        SynchronizeCache(D, true);
        if (m != mtDVDRAM)
            cdPolls();
        StoreShared(D.DeviceBufferSize, 0);
        StoreShared(D.DeviceBufferPosition, 0);
        const uint8_t track = LastTrackOfLastSession(D);
        if (!CloseTrackOrSession(D, false, false, track))
            CloseTrackOrSession(D, true, false, track);
        SetWriteParameters(D, D.TestWrite, D.BurnProof, m, !finalize);
        if (finalize && (m == mtBDRSR || m == mtBDRRR)) {
            close(false, 6, 0);
        } else if (!CloseTrackOrSession(D, true, true, track)) {
            CloseTrackOrSession(D, false, true, track);
        }
        break;
    }
    }

    if (m != mtDVDRAM)
        discInformationPoll();
    UnlockMedium(D);
    LoadMedium(D, false);
    RewindUnit(D);
    TestUnitReady(D);
}

void TWriteThread::Complete()
{
    TCDFiles& F = CDFiles;
    // The producer has ended before the end is reported.
    if (FRun.CacheThread)
        FRun.CacheThread->WaitFinished();
    StoreShared(F.CacheThreadTerminated, true);
    const quint32 error = LoadShared(F.ErrorNumber);
    if (error != 0)
        ErrorInBurn = true;
    // A run that failed in writing ends with status 9 and an aborted one with 7,
    // so that the owner sees how it ended; any other end is idle again.
    TComponentStatus status = csIdle;
    if (FWriteFailed)
        status = csWriteError;
    else if (error == eeAborted)
        status = csAborted;
    StoreShared(F.ComponentStatus, status);
    FRun.Ring.Reset(2);

    const TWriteDoneEvent handler = FRun.cbWriteDone;
    QObject* const window = FRun.Window;
    const bool failed = ErrorInBurn;
    FRun.Active = false;
    if (!handler)
        return;
    if (window)
        EngineMessages::PostEngineMessage(window, EngineMessages::WM_WRITE_DONE, 0, failed ? 1 : 0);
    else
        handler(this, 0, failed);
}
