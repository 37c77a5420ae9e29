#pragma once

#include <QDateTime>
#include <QtGlobal>

#include <functional>

// Every wait and sleep of the program goes through this clock, so that tests
// can run the program's polls, timeouts and busy waits faster than real time.
//
// With a time scale s, a sleep of t ms takes t*s real milliseconds and NowMs()
// advances 1/s ms per real millisecond; the program sees the same sequence of
// events as in real time, only sooner.
namespace Clock {

// Monotonic milliseconds on the program's time line.
qint64 NowMs();

// Blocks the calling thread for ms milliseconds of program time.
void Sleep(int ms);

// Lets the main thread's event loop run once (posted events, timers, input).
// Does nothing on other threads.
void ProcessMessages();

// Waits ms milliseconds of program time; on the main thread the event loop
// keeps running meanwhile, so timers and posted events are served.
void SleepPumping(int ms);

// Waits until done() is true or timeoutMs of program time have passed,
// polling every pollMs and pumping events on the main thread. Returns done().
bool WaitUntil(const std::function<bool()>& done, int timeoutMs, int pollMs = 10);

// 1.0 is real time; tests set e.g. 0.01. Values <= 0 are taken as 0.001.
void SetTimeScale(double scale);
double TimeScale();

// The program's wall time: the local date and time of day. Tests set it; it
// then runs on with the program's time line (and so stands still in manual mode).
QDateTime Now();
void SetNow(const QDateTime& value);
// Back to the system's own time.
void ResetNow();

}  // namespace Clock
