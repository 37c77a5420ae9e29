/*
 * Streams a run's data from a producer thread to a writer through a bounded queue of 64 KiB
 * blocks. The producer asks for room, fills a recycled block and pushes it; the consumer trades
 * its used block for the next one, so blocks circulate instead of being allocated per packet. File
 * data can also pass as runs, which carry no block but count as the packets they would fill. Reset
 * comes before a run, which ends by EndProduction, letting the queue drain, or by Stop, which
 * abandons it.
 */
#include "engine/dbeCache.h"

#include "engine/ImageSource.h"
#include "engine/IsoLayout.h"
#include "engine/Sectors.h"
#include "engine/SharedFields.h"
#include "platform/Exceptions.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

constexpr qint64 kSector = 2048;

using disc::SectorsOf;

// Rounds up and counts at least one packet: 33 sectors give (33 + 31) / 32 = 2, and 0 sectors give
// 1.
int PacketsOf(quint32 Sectors)
{
    return int(std::max<quint32>(1, (Sectors + kPacketSectors - 1) / kPacketSectors));
}

} // namespace

// ---- the ring ----------------------------------------------------------------

void TPacketRing::Reset(int MaxPackets)
{
    std::lock_guard<std::mutex> g(FLock);
    FQueue.clear();
    FQueuedPackets = 0;
    FQueuedRuns = 0;
    FFree.clear();
    // Two is the least that works: file data waits for room under FMax - 1, and with a limit of 0
    // not even one packet would ever fit.
    FMax = std::clamp(MaxPackets, 2, kMaxRingPackets);
    StoreShared(FCanStart, false);
    FEnded = false;
    FStopped = false;
}

int TPacketRing::MaxPackets() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FMax;
}

int TPacketRing::PacketCount() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FQueuedPackets;
}

// A recycled block still holds its old bytes, so the caller must overwrite or pad all that it
// sends. A new one is allocated outside the lock.
std::vector<quint8> TPacketRing::NewBuffer()
{
    {
        std::lock_guard<std::mutex> g(FLock);
        if (!FFree.empty()) {
            std::vector<quint8> b = std::move(FFree.back());
            FFree.pop_back();
            return b;
        }
    }
    return std::vector<quint8>(kPacketBytes);
}

bool TPacketRing::WaitForRoom(int Limit)
{
    return WaitFor(Limit, 1, false);
}

bool TPacketRing::WaitForRoom(int Limit, const TFileRun& Run)
{
    return WaitFor(Limit, PacketsOf(Run.Sectors), true);
}

bool TPacketRing::WaitFor(int Limit, int Packets, bool Run)
{
    std::unique_lock<std::mutex> l(FLock);
    // Tested again after each wake-up, since both sides share one condition variable and a wake-up
    // need not mean that room was made. With Limit 10 and 8 packets queued, a run of 3 waits until
    // 7 are left.
    while (!FStopped && (FQueuedPackets + Packets > Limit || (Run && FQueuedRuns >= kMaxQueuedRuns))) {
        // The ring is full: the writer may start now.
        StoreShared(FCanStart, true);
        FChanged.notify_all();
        FChanged.wait(l);
    }
    return !FStopped;
}

void TPacketRing::Push(TPacket&& Packet)
{
    {
        std::lock_guard<std::mutex> g(FLock);
        // Counted before the move, which takes Run away. GetFirst subtracts the same amount.
        FQueuedPackets += Packet.Run.File ? PacketsOf(Packet.Run.Sectors) : 1;
        FQueuedRuns += Packet.Run.File ? 1 : 0;
        FQueue.push_back(std::move(Packet));
    }
    FChanged.notify_all();
}

void TPacketRing::EndProduction()
{
    {
        std::lock_guard<std::mutex> g(FLock);
        FEnded = true;
        StoreShared(FCanStart, true);
    }
    FChanged.notify_all();
}

quint32 TPacketRing::GetFirst(std::vector<quint8>& Buffer, int& FileId, TFileRun* Run)
{
    std::unique_lock<std::mutex> l(FLock);
    // The end of production alone does not stop the consumer: 0 is returned once the queue is
    // empty too.
    FChanged.wait(l, [&] { return FStopped || FEnded || !FQueue.empty(); });
    // A stopped run writes nothing more, not even what is queued.
    if (FStopped || FQueue.empty())
        return 0;
    TPacket& p = FQueue.front();
    if (p.Run.File) {
        Q_ASSERT(Run);
        FQueuedPackets -= PacketsOf(p.Run.Sectors);
        --FQueuedRuns;
        *Run = std::move(p.Run);
    } else {
        --FQueuedPackets;
        std::swap(Buffer, p.Buffer);
        // The consumer may come with an empty vector on its first call; just full-sized blocks
        // enter the free list.
        if (p.Buffer.size() == kPacketBytes)
            FFree.push_back(std::move(p.Buffer));
    }
    const quint32 size = p.Size;
    FileId = p.FileId;
    FQueue.pop_front();
    l.unlock();
    FChanged.notify_all();
    return size;
}

void TPacketRing::Stop()
{
    {
        std::lock_guard<std::mutex> g(FLock);
        FStopped = true;
    }
    FChanged.notify_all();
}

bool TPacketRing::Stopped() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FStopped;
}

bool TPacketRing::CanStart() const
{
    return LoadShared(FCanStart);
}

bool TPacketRing::ProductionEnded() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FEnded;
}

// ---- the cache thread -----------------------------------------------------------

TCacheThread::TCacheThread(TCDFiles& CDFiles_, TPacketRing& Ring, std::unique_ptr<TImageSource> Source, int ImageFile,
                           qint64 ImageSize, bool FileRuns)
    : CDFiles(CDFiles_), FRing(Ring), FSource(std::move(Source)), FImageFile(ImageFile), FImageSize(ImageSize),
      FFileRuns(FileRuns)
{
}

TCacheThread::~TCacheThread()
{
    // The thread reads from the descriptor, so it is joined first. Run closes the file itself and
    // sets -1, so what is left to close here belongs to a thread that was never started.
    FThread.Join();
    if (FImageFile >= 0)
        ::close(FImageFile);
}

void TCacheThread::Start()
{
    FThread.Start([this] { Run(); });
}

void TCacheThread::Run()
{
    StoreShared(CDFiles.VerifySize, 0);
    try {
        if (FImageFile >= 0)
            StreamImageFile();
        else
            StreamTree();
    } catch (const std::exception&) {
        Fail(eeOpeningFile, CDFiles.FileName);
    }
    if (FImageFile >= 0) {
        ::close(FImageFile);
        FImageFile = -1;
    }
    StoreShared(CDFiles.CacheThreadTerminated, true);
}

void TCacheThread::Fail(quint32 ErrorNumber, const QString& FileName)
{
    // The error is stored before the ring stops, so a writer woken by Stop finds it already there.
    CDFiles.FileName = FileName;
    StoreShared(CDFiles.ErrorNumber, ErrorNumber);
    StoreShared(CDFiles.Aborted, true);
    FRing.Stop();
}

void TCacheThread::StreamTree()
{
    TCDFiles& F = CDFiles;
    // The files that have data of their own, in layout order: the progress
    // shows which one is being read, and the verify reads back as many blocks.
    struct Item {
        quint32 Start;
        quint32 Blocks;
        int Id;
    };
    std::vector<Item> items;
    for (size_t i = 0; i < F.Files.size(); ++i) {
        const pFileEntry e = F.Files[i];
        if (e->DirRecord || e->FileSize <= 0 || e->ReferenceEntry || e->Imported)
            continue;
        e->FileId = int(i);
        items.push_back({F.FirstDataSector + e->Address, SectorsOf(e->FileSize), int(i)});
    }
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.Start < b.Start; });

    const int max = FRing.MaxPackets();
    const quint32 total = FSource->TotalSectors();
    // Rounded down to whole packets: 100 header sectors give 96, so the packet that mixes header
    // and file data already leaves the free slot.
    const quint32 headerSectors = HeaderSectors(F) / kPacketSectors * kPacketSectors;
    // A run takes at most about half of the ring: 512 packets give 511 / 2 = 255 packets or 8160
    // sectors, cut to 4096. The lower bound of one packet keeps a ring of 2 working.
    const quint32 maxRun = std::clamp<quint32>(quint32(max - 1) / 2 * kPacketSectors, kPacketSectors, kMaxRunSectors);
    size_t next = 0;
    int current = -1;
    // The files whose data start before the packet's end are being read:
    // the progress names the last of them before its data are read.
    const auto reading = [&](quint32 End) {
        // The items are sorted by start, so next moves forward only and each file is added to
        // VerifySize once.
        while (next < items.size() && items[next].Start < End) {
            current = items[next].Id;
            StoreShared(F.ReadingFile, current);
            StoreShared(F.VerifySize, LoadShared(F.VerifySize) + items[next].Blocks);
            ++next;
        }
    };
    while (FSource->Position() < total) {
        const quint32 position = FSource->Position();
        // The header alone may fill the ring; file data leaves one packet free.
        if (!FRing.WaitForRoom(position < headerSectors ? max : max - 1))
            return;
        TPacket packet;
        try {
            if (FFileRuns && FSource->NextRun(kPacketSectors, maxRun, packet.Run)) {
                reading(FSource->Position());
                // The first wait made room for one packet, but a run may count as many, so it
                // waits again with its real size. maxRun is chosen so that this fits under max -
                // 1.
                if (!FRing.WaitForRoom(max - 1, packet.Run))
                    return;
            } else {
                reading(std::min(total, position + kPacketSectors));
                packet.Buffer = FRing.NewBuffer();
                FSource->Read(packet.Buffer.data(), kPacketSectors);
            }
        } catch (const EStreamError&) {
            // The source named in FileName could not be opened or ended early.
            Fail(eeOpeningFile, F.FileName);
            return;
        }
        const quint32 end = FSource->Position();
        // Taken from how far the source moved, so a last packet of 16 sectors counts 32768 bytes.
        packet.Size = (end - position) * quint32(kSector);
        packet.FileId = current;
        FRing.Push(std::move(packet));
    }
    FRing.EndProduction();
}

void TCacheThread::StreamImageFile()
{
    const int max = FRing.MaxPackets();
    qint64 done = 0;
    while (done < FImageSize) {
        if (!FRing.WaitForRoom(max))
            return;
        std::vector<quint8> buffer = FRing.NewBuffer();
        const quint32 want = quint32(std::min<qint64>(kPacketBytes, FImageSize - done));
        quint32 got = 0;
        while (got < want) {
            const ssize_t n = ::read(FImageFile, buffer.data() + got, want - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // The image is shorter than it was when the run started, or unreadable.
                Fail(eeOpeningFile, CDFiles.ISOFileName);
                return;
            }
            got += quint32(n);
        }
        // A last sector the file fills only in part goes out whole, padded with zeros.
        const quint32 size = SectorsOf(want) * quint32(kSector);
        // With 5000 bytes left, 3 sectors or 6144 bytes go out and the last 1144 are cleared,
        // since a recycled block holds older data.
        std::memset(buffer.data() + want, 0, size - want);
        FRing.Push({std::move(buffer), size, -1, {}});
        done += want;
    }
    FRing.EndProduction();
}
