#pragma once

// The packet cache. Burning must never starve the drive, so reading and
// writing run apart: the cache thread produces the whole image as 64 KiB
// packets (32 sectors) into the packet ring, the write thread takes them from
// the front and writes each with one command, or into an image file. The
// same ring carries an existing image file when one is burned.
//
// One lock guards the ring; each side waits on its condition variable, so a
// full ring wakes the producer the moment the writer frees a packet, and an
// empty one wakes the writer the moment a packet is queued.

#include "engine/CDFiles.h"
#include "engine/ImageSource.h"
#include "platform/WorkerThread.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

constexpr quint32 kPacketBytes = 65536;
constexpr quint32 kPacketSectors = 32;
// The ring's table holds this many packets (625 MiB); a larger cache size is
// cut to it.
constexpr int kMaxRingPackets = 10000;
constexpr quint32 kMinCacheSize = 2u << 20;
constexpr quint32 kMaxCacheSize = quint32(kMaxRingPackets) * kPacketBytes;

// One packet: a 64 KiB block, the bytes of image data in it and the file
// whose data ends or continues in it. A packet for an image file may be a run
// of a source file instead (Run.File set, no block): Size bytes the writer
// copies from the file itself.
struct TPacket {
    std::vector<quint8> Buffer;
    quint32 Size = 0;
    int FileId = -1;
    TFileRun Run;
};

// Runs queued at most: each holds its source file open.
constexpr int kMaxQueuedRuns = 64;
// The sectors of one run at most (and half the ring's), so that progress
// moves, an abort is seen between runs, and the writer takes one run while
// the next is queued.
constexpr quint32 kMaxRunSectors = 4096;

class TPacketRing {
public:
    // A new run: whatever an earlier run left queued is dropped.
    void Reset(int MaxPackets);
    int MaxPackets() const;
    // Packets queued; a run counts as the packets its sectors would fill.
    int PacketCount() const;

    // ---- the producer ----
    // A free 64 KiB block to fill.
    std::vector<quint8> NewBuffer();
    // Waits while Limit packets or more are queued; the writer may start
    // then. False when the run has been stopped.
    bool WaitForRoom(int Limit);
    // The same for Run: waits until it fits under Limit and fewer than
    // kMaxQueuedRuns runs are queued.
    bool WaitForRoom(int Limit, const TFileRun& Run);
    void Push(TPacket&& Packet);
    // Production is over; the writer may start and takes what is queued.
    void EndProduction();

    // ---- the consumer ----
    // Takes the front packet into Buffer (whose old block goes back to the
    // ring) and returns its size; 0 when nothing more comes: all taken after
    // the end of production, or the run stopped. Waits while the ring is
    // empty and production goes on. A run is moved into *Run (Buffer stays
    // as it was); only a consumer that passes Run may be given runs.
    quint32 GetFirst(std::vector<quint8>& Buffer, int& FileId, TFileRun* Run = nullptr);

    // ---- both ----
    // Stops the run: the producer at its next wait, the consumer at its next take.
    void Stop();
    bool Stopped() const;
    bool CanStart() const;
    bool ProductionEnded() const;

private:
    bool WaitFor(int Limit, int Packets, bool Run);

    mutable std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<TPacket> FQueue;
    int FQueuedPackets = 0; // what FQueue holds, runs counted as their packets
    int FQueuedRuns = 0;
    std::vector<std::vector<quint8>> FFree;
    int FMax = 0;
    // shared: the starter polls it while the cache thread runs; written under
    // FLock too, so the waits on FChanged see it change.
    bool FCanStart = false;
    bool FEnded = false;
    bool FStopped = false;
};

// The producer of one run. It streams the laid-out tree (header, boot image,
// UDF structures, file data, last anchor) or, when ImageFile is an open file,
// that file's bytes; a source that cannot be read stops the run with
// ErrorNumber 2 and the file's name, and nothing of it is queued. With
// FileRuns (an image file being written) the data of source files of a packet
// or more go as runs, which the writer copies from the files itself.
class TCacheThread final {
public:
    // Source is the laid-out tree's image, ready to be read; ImageFile (with
    // ImageSize bytes) is read instead when it is not -1, and closed at the end.
    TCacheThread(TCDFiles& CDFiles_, TPacketRing& Ring, std::unique_ptr<TImageSource> Source, int ImageFile,
                 qint64 ImageSize, bool FileRuns = false);
    ~TCacheThread();

    void Start();
    // Waits for the end of production; any thread may wait.
    void WaitFinished() { FThread.WaitFinished(); }
    bool Finished() const { return FThread.Finished(); }
    // The owner's wait: joins the thread.
    void Join() { FThread.Join(); }

private:
    void Run();
    void StreamTree();
    void StreamImageFile();
    void Fail(quint32 ErrorNumber, const QString& FileName);

    TCDFiles& CDFiles;
    TPacketRing& FRing;
    std::unique_ptr<TImageSource> FSource;
    int FImageFile;
    qint64 FImageSize;
    bool FFileRuns;
    TWorkerThread FThread; // last: it ends before the members it uses go
};
