#pragma once

// The one way the program runs work on a thread of its own: a worker that is
// started once and joined by its owner; any other thread may wait for its end
// or ask whether it ended. The owner keeps it as the last member of the object
// whose work it runs, so that it ends before the members it uses go.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class TWorkerThread {
public:
    // Low: work that must not slow the rest of the machine down (a verify, a
    // search for duplicate files) runs at a lower scheduling priority.
    enum class TPriority { Normal, Low };

    TWorkerThread() = default;
    ~TWorkerThread() { Join(); }
    TWorkerThread(const TWorkerThread&) = delete;
    TWorkerThread& operator=(const TWorkerThread&) = delete;

    void Start(std::function<void()> Body, TPriority Priority = TPriority::Normal);
    // Waits for Body to return; any thread but the worker itself may wait.
    void WaitFinished();
    // Whether Body has returned (or the worker was never started).
    bool Finished() const;
    // The owner's wait: joins the thread.
    void Join();

private:
    mutable std::mutex FLock;
    std::condition_variable FEnded;
    bool FStarted = false;  // FLock's
    bool FFinished = false; // FLock's
    std::thread FThread;
};
