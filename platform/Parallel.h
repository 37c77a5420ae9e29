#pragma once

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
    std::vector<std::thread> pool;
    const int step = (Count + threads - 1) / threads;
    for (int t = 1; t < threads; ++t) {
        const int first = t * step, last = std::min(Count, first + step);
        if (first < last)
            pool.emplace_back([&body, first, last] { body(first, last); });
    }
    body(0, std::min(Count, step));
    for (std::thread& t : pool)
        t.join();
}
