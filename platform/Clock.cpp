#include "platform/Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

// Program time is kept piecewise: when the scale changes, the time reached so
// far is frozen into the base so that NowMs() never jumps backwards.
// In manual mode the time line stands at baseMs and only Advance and the
// waits move it.
struct TimeLine {
    std::mutex lock;
    QElapsedTimer real;
    double baseMs = 0;     // program time at the last change of scale or mode
    qint64 realAtBase = 0; // real ns at that change
    double scale = 1.0;
    bool manual = false;

    TimeLine() { real.start(); }

    double nowLocked() const
    {
        if (manual)
            return baseMs;
        return baseMs + double(real.nsecsElapsed() - realAtBase) / 1e6 / scale;
    }

    // Freezes the time reached so far into the base, before a change.
    void rebaseLocked()
    {
        baseMs = nowLocked();
        realAtBase = real.nsecsElapsed();
    }
};

TimeLine& timeLine()
{
    static TimeLine line;
    return line;
}

// The wall time a test set, and the program time at which it was set.
struct WallTime {
    std::mutex lock;
    bool set = false;
    QDateTime value;
    qint64 atMs = 0;
};

WallTime& wallTime()
{
    static WallTime wall;
    return wall;
}

bool onMainThread()
{
    auto* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

} // namespace

namespace Clock {

qint64 NowMs()
{
    auto& t = timeLine();
    std::lock_guard<std::mutex> g(t.lock);
    return qint64(t.nowLocked());
}

double TimeScale()
{
    auto& t = timeLine();
    std::lock_guard<std::mutex> g(t.lock);
    return t.scale;
}

void SetTimeScale(double scale)
{
    if (scale <= 0)
        scale = 0.001;
    auto& t = timeLine();
    std::lock_guard<std::mutex> g(t.lock);
    t.rebaseLocked();
    t.scale = scale;
}

void SetManual(bool manual)
{
    auto& t = timeLine();
    std::lock_guard<std::mutex> g(t.lock);
    t.rebaseLocked();
    t.manual = manual;
}

bool Manual()
{
    auto& t = timeLine();
    std::lock_guard<std::mutex> g(t.lock);
    return t.manual;
}

void Advance(qint64 ms)
{
    auto& t = timeLine();
    std::lock_guard<std::mutex> g(t.lock);
    if (t.manual && ms > 0)
        t.baseMs += double(ms);
}

void Sleep(int ms)
{
    if (Manual()) {
        Advance(ms);
        // A short real pause all the same: a loop that sleeps while it waits
        // for another thread must leave that thread the processor.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        return;
    }
    if (ms <= 0) {
        std::this_thread::yield();
        return;
    }
    const auto realUs = qint64(double(ms) * 1000.0 * TimeScale());
    if (realUs <= 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::microseconds(realUs));
}

void ProcessMessages()
{
    if (onMainThread())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void SleepPumping(int ms)
{
    if (!onMainThread()) {
        Sleep(ms);
        return;
    }
    if (Manual()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        Sleep(ms);
        return;
    }
    const qint64 end = NowMs() + ms;
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const qint64 left = end - NowMs();
        if (left <= 0)
            break;
        Sleep(int(qMin<qint64>(left, 5)));
    } while (NowMs() < end);
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs, int pollMs)
{
    const qint64 end = NowMs() + timeoutMs;
    while (!done()) {
        if (NowMs() >= end)
            return done();
        SleepPumping(pollMs);
    }
    return true;
}

QDateTime Now()
{
    auto& w = wallTime();
    std::lock_guard<std::mutex> g(w.lock);
    if (!w.set)
        return QDateTime::currentDateTime();
    return w.value.addMSecs(NowMs() - w.atMs);
}

void SetNow(const QDateTime& value)
{
    auto& w = wallTime();
    std::lock_guard<std::mutex> g(w.lock);
    w.set = true;
    w.value = value.toLocalTime();
    w.atMs = NowMs();
}

void ResetNow()
{
    auto& w = wallTime();
    std::lock_guard<std::mutex> g(w.lock);
    w.set = false;
}

} // namespace Clock
