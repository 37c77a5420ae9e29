/*
 * Runs one function on its own thread and keeps its started and finished state under a mutex.
 * Waiting for the end is therefore apart from joining, which only the owner does.
 */
#include "platform/WorkerThread.h"

#include <algorithm>
#include <cerrno>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// A niceness of its own for the calling thread: Linux schedules threads apart.
void LowerPriority()
{
    const pid_t self = ::gettid();
    // getpriority can rightly return -1, so only errno tells a failure.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, id_t(self));
    if (errno == 0)
        ::setpriority(PRIO_PROCESS, id_t(self), std::min(nice + 5, 19));
}

} // namespace

void TWorkerThread::Start(std::function<void()> Body, TPriority Priority)
{
    {
        std::lock_guard<std::mutex> g(FLock);
        // Set before the thread exists, so that a wait right after Start blocks and the worker's
        // own FFinished is not overwritten.
        FStarted = true;
        FFinished = false;
    }
    FThread = std::thread([this, Priority, Body = std::move(Body)] {
        if (Priority == TPriority::Low)
            LowerPriority();
        Body();
        {
            std::lock_guard<std::mutex> g(FLock);
            FFinished = true;
        }
        FEnded.notify_all();
    });
}

void TWorkerThread::WaitFinished()
{
    std::unique_lock<std::mutex> l(FLock);
    FEnded.wait(l, [&] { return FFinished || !FStarted; });
}

bool TWorkerThread::Finished() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FFinished || !FStarted;
}

void TWorkerThread::Join()
{
    if (FThread.joinable())
        FThread.join();
}
