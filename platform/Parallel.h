#pragma once

#include "platform/WorkerThread.h"

#include <QtGlobal>

#include <algorithm>
#include <thread>
#include <vector>

// Runs Body(First, Last) over [0, Count) in slices on up to eight threads when
// the work (a pixel count, say) is large enough to pay for them; otherwise on
// the calling thread. Slices must not depend on one another.
template <class Body> void ParallelSlices(int Count, qint64 Work, Body&& body)
{
    const int cores = int(std::max(1u, std::min(8u, std::thread::hardware_concurrency())));
    const int threads = Work < 250000 ? 1 : std::min(cores, Count);
    if (threads <= 1) {
        if (Count > 0)
            body(0, Count);
        return;
    }
    // Made at its full size once: workers neither move nor copy. Should the
    // calling thread's slice throw, the pool still joins every worker.
    std::vector<TWorkerThread> pool(size_t(threads - 1));
    const int step = (Count + threads - 1) / threads;
    for (int t = 1; t < threads; ++t) {
        const int first = t * step, last = std::min(Count, first + step);
        if (first < last)
            pool[size_t(t - 1)].Start([&body, first, last] { body(first, last); });
    }
    body(0, std::min(Count, step));
    for (TWorkerThread& t : pool)
        t.Join();
}
