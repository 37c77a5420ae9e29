#pragma once

// Packs the pieces of the file being backed up on several cores. Each piece is
// its own zlib stream, so packing them side by side gives the same bytes as
// packing them one after the other; the writer takes them back in the order
// it put them in and writes them exactly where a single core would have.
//
// Each worker keeps its deflate state for its whole life, and the buffers of
// raw and packed pieces go round between the reader, the workers and the
// writer: a backup of gigabytes asks the heap for nothing once it runs.

#include "platform/WorkerThread.h"

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

class TPieceDeflater;

class TPiecePacker {
public:
    // threads: worker threads; 0 takes one per core; 1 packs on the caller's
    // thread when the piece is taken.
    explicit TPiecePacker(int threads = 0);
    ~TPiecePacker();
    TPiecePacker(const TPiecePacker&) = delete;
    TPiecePacker& operator=(const TPiecePacker&) = delete;

    int Threads() const { return FThreads; }
    // How many pieces the writer keeps in flight.
    int Window() const { return FThreads <= 1 ? 1 : 2 * FThreads; }
    int Pending() const { return int(FOrder.size()); }

    // A buffer for the next raw piece: one given back earlier when there is
    // one (its room is kept; its bytes are not), else an empty one.
    QByteArray RawBuffer();
    // Queues a raw piece; compress false passes it through unchanged.
    void Put(QByteArray raw, bool compress);
    // The oldest queued piece in its stored form (8-byte raw length and zlib
    // stream when compressed). Waits for it. Only with Pending() > 0.
    QByteArray Take();
    // Gives a taken piece back once it is written; its room serves again.
    void Recycle(QByteArray piece);
    // Drops every queued piece (an abort in the middle of a file).
    void Clear();

private:
    struct Job {
        QByteArray raw;
        QByteArray packed;
        bool compress = true;
        bool done = false;
        // A failure while packing, raised again on the writer's thread.
        std::exception_ptr error;
    };

    void WorkerLoop();
    // deflater: the packing thread's own, made at its first piece.
    void Pack(Job& job, std::unique_ptr<TPieceDeflater>& deflater);
    QByteArray PopBuffer(std::vector<QByteArray>& pool);
    void PushBuffer(std::vector<QByteArray>& pool, QByteArray&& buffer);

    int FThreads = 1;
    std::deque<std::shared_ptr<Job>> FOrder; // caller's side, in put order
    std::mutex FLock;
    std::condition_variable FWork;
    std::condition_variable FDone;
    std::deque<std::shared_ptr<Job>> FQueue; // not yet started
    bool FQuit = false;
    std::vector<QByteArray> FFreeRaw;                     // under FLock
    std::vector<QByteArray> FFreePacked;                  // under FLock
    std::unique_ptr<TPieceDeflater> FOwnDeflater;         // the caller's, with one thread
    std::vector<std::unique_ptr<TWorkerThread>> FWorkers; // last: they end before the queue goes
};
