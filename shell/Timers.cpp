/*
 * Converts program-time intervals to the real time a QTimer counts.
 */
#include "shell/Timers.h"

#include "platform/Clock.h"

#include <QTimer>

#include <cmath>

int ProgramIntervalMs(int ms)
{
    // At scale 0.01, 5 ms rounds to 0 and is raised to 1.
    return ms <= 0 ? 0 : qMax(1, int(std::lround(ms * Clock::TimeScale())));
}

void SetOneShot(QTimer& timer, int ms)
{
    timer.setSingleShot(true);
    timer.setInterval(ProgramIntervalMs(ms));
}

void ArmOneShot(QTimer& timer, int ms)
{
    timer.stop();
    SetOneShot(timer, ms);
    timer.start();
}
