#pragma once

#include <QDateTime>
#include <QtGlobal>

#include <functional>

// Every wait and sleep of the program goes through this clock, so that tests
// can run the program's polls, timeouts and busy waits without real time.
//
// With a time scale s, a sleep of t ms takes t*s real milliseconds and NowMs()
// advances 1/s ms per real millisecond; the program sees the same sequence of
// events as in real time, only sooner.
//
// In manual mode (tests) program time stands still: it moves only when a test
// advances it, or when the program waits, and then it jumps to the end of that
// wait at once. A drive that is busy for five seconds is busy until the code
// has waited five seconds, however slow or loaded the machine is. A time
// limit on waiting for another thread's work is used up almost at once in
// that mode, so such waits have no limit in program time (tests wait for
// other threads with testing_support::WaitFor).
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

// 1.0 is real time. Values <= 0 are taken as 0.001.
void SetTimeScale(double scale);
double TimeScale();

// Manual mode on or off. Turning it off lets time run on from where it stood,
// so that NowMs() never goes backwards.
void SetManual(bool manual);
bool Manual();
// Moves program time on by ms; only in manual mode.
void Advance(qint64 ms);

// The program's wall time: the local date and time of day. Tests set it; it
// then runs on with the program's time line (and so stands still in manual mode).
QDateTime Now();
void SetNow(const QDateTime& value);
// Back to the system's own time.
void ResetNow();

} // namespace Clock
