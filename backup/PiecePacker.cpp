/*
 * Compresses pieces on several threads yet hands them back in the order they came. Put adds each
 * job to FOrder and, when there are workers, to their FQueue; Take waits for the oldest one,
 * whichever finishes first. Used buffers go round through two pools, which saves allocations.
 * FLock guards the queue, the pools and the done flags but not FOrder, so Put, Take and Clear
 * belong to one calling thread.
 */
#include "backup/PiecePacker.h"

#include "backup/Compressor.h"

#include <algorithm>
#include <thread>

TPiecePacker::TPiecePacker(int threads)
{
    // hardware_concurrency() may answer 0, hence the floor of 1. With one thread no worker starts
    // and Take packs the piece itself.
    if (threads <= 0)
        threads = int(std::max(1u, std::thread::hardware_concurrency()));
    FThreads = threads;
    if (FThreads > 1)
        for (int i = 0; i < FThreads; ++i) {
            FWorkers.push_back(std::make_unique<TWorkerThread>());
            FWorkers.back()->Start([this] { WorkerLoop(); });
        }
}

TPiecePacker::~TPiecePacker()
{
    {
        std::lock_guard<std::mutex> g(FLock);
        // Set under the lock, so a worker about to wait cannot miss it. A piece already being
        // packed is finished before Join returns.
        FQuit = true;
        FQueue.clear();
    }
    FWork.notify_all();
    for (auto& worker : FWorkers)
        worker->Join();
}

QByteArray TPiecePacker::PopBuffer(std::vector<QByteArray>& pool)
{
    std::lock_guard<std::mutex> g(FLock);
    if (pool.empty())
        return QByteArray();
    QByteArray b = std::move(pool.back());
    pool.pop_back();
    return b;
}

void TPiecePacker::PushBuffer(std::vector<QByteArray>& pool, QByteArray&& buffer)
{
    // A buffer shared with someone else would be copied at its next write:
    // no room to win there.
    if (buffer.isDetached() && buffer.capacity() > 0) {
        buffer.resize(0);
        std::lock_guard<std::mutex> g(FLock);
        pool.push_back(std::move(buffer));
    }
}

void TPiecePacker::Pack(Job& job, std::unique_ptr<TPieceDeflater>& deflater)
{
    try {
        if (job.compress) {
            if (!deflater)
                deflater = std::make_unique<TPieceDeflater>();
            job.packed = PopBuffer(FFreePacked);
            deflater->Compress(job.raw, job.packed);
            PushBuffer(FFreeRaw, std::move(job.raw));
        } else {
            job.packed = std::move(job.raw);
        }
    } catch (...) {
        // Kept with the job: Take rethrows it in the caller's thread, at the piece it belongs to.
        job.error = std::current_exception();
    }
    job.raw = QByteArray();
}

QByteArray TPiecePacker::RawBuffer()
{
    return PopBuffer(FFreeRaw);
}

void TPiecePacker::Recycle(QByteArray piece)
{
    PushBuffer(FFreePacked, std::move(piece));
}

void TPiecePacker::Put(QByteArray raw, bool compress)
{
    auto job = std::make_shared<Job>();
    job->raw = std::move(raw);
    job->compress = compress;
    FOrder.push_back(job);
    if (FWorkers.empty())
        return;
    {
        std::lock_guard<std::mutex> g(FLock);
        FQueue.push_back(job);
    }
    FWork.notify_one();
}

// Needs a piece that was put and not yet taken, since front() on an empty container is undefined.
QByteArray TPiecePacker::Take()
{
    auto job = FOrder.front();
    FOrder.pop_front();
    if (FWorkers.empty()) {
        Pack(*job, FOwnDeflater);
    } else {
        std::unique_lock<std::mutex> g(FLock);
        FDone.wait(g, [&] { return job->done; });
    }
    if (job->error)
        std::rethrow_exception(job->error);
    return std::move(job->packed);
}

void TPiecePacker::Clear()
{
    // A job a worker has started keeps itself alive through its own reference
    // and is simply dropped when done.
    if (!FWorkers.empty()) {
        std::lock_guard<std::mutex> g(FLock);
        FQueue.clear();
    }
    FOrder.clear();
}

void TPiecePacker::WorkerLoop()
{
    // One deflater per worker, reused for piece after piece, so no two threads work with the same
    // one.
    std::unique_ptr<TPieceDeflater> deflater;
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock<std::mutex> g(FLock);
            FWork.wait(g, [&] { return FQuit || !FQueue.empty(); });
            if (FQuit)
                return;
            job = FQueue.front();
            FQueue.pop_front();
        }
        Pack(*job, deflater);
        {
            std::lock_guard<std::mutex> g(FLock);
            // Set only after Pack, under FLock: once Take sees it, job->packed and job->error are
            // complete.
            job->done = true;
        }
        FDone.notify_all();
    }
}
