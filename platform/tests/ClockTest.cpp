/*
 * Checks the program's clock in its scaled and manual modes, and the waits built on it. In manual
 * mode time moves exactly by what is advanced or waited, so those tests compare exact differences;
 * with time running they can only check lower bounds. Clock is shared by the whole process, so a
 * test that changes its scale, mode or wall time puts it back before it ends.
 */
#include "platform/Clock.h"
#include "platform/WorkerThread.h"
#include "platform/testing/TestSupport.h"

#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

TEST(Clock, ScaledSleepAdvancesProgramTimeFully)
{
    // 5 ms of real time; how long it really took is not asserted.
    const double previous = Clock::TimeScale();
    // At this scale 5000 ms of program time pass in 5 ms of real time.
    Clock::SetTimeScale(0.001);
    const qint64 before = Clock::NowMs();
    Clock::Sleep(5000);
    EXPECT_GE(Clock::NowMs() - before, 5000);
    Clock::SetTimeScale(previous);
    EXPECT_GE(Clock::NowMs() - before, 5000) << "a change of scale never moves time backwards";
}

TEST(ManualClock, TimeMovesOnlyByAdvanceAndByTheWaitsTheCodeMakes)
{
    testing_support::ManualClock clock;
    const qint64 start = Clock::NowMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Clock::NowMs(), start) << "real time passing moves nothing";

    // Each step must move time by exactly the amount given: a wait that times out uses up its
    // whole 200 ms, and one whose condition already holds uses none.
    const struct {
        const char* what;
        std::function<void()> step;
        qint64 moved;
    } cases[] = {
        {"Advance", [&] { clock.Advance(1234); }, 1234},
        {"Sleep", [] { Clock::Sleep(5000); }, 5000},
        {"SleepPumping", [] { Clock::SleepPumping(700); }, 700},
        {"Sleep(0)", [] { Clock::Sleep(0); }, 0},
        {"WaitUntil that times out", [] { EXPECT_FALSE(Clock::WaitUntil([] { return false; }, 200, 10)); }, 200},
        {"WaitUntil already done", [] { EXPECT_TRUE(Clock::WaitUntil([] { return true; }, 200, 10)); }, 0},
    };
    for (const auto& c : cases) {
        const qint64 before = Clock::NowMs();
        c.step();
        EXPECT_EQ(Clock::NowMs() - before, c.moved) << c.what;
    }
}

TEST(ManualClock, AWaitPollsOncePerStepOfItsOwnTimeAndSeesWhatTheStepsBring)
{
    testing_support::ManualClock clock;
    // Something that becomes true 45 ms of program time from now: polled at
    // 0, 10, 20, 30, 40 and 50 ms, found at the sixth look.
    const qint64 due = Clock::NowMs() + 45;
    int looks = 0;
    EXPECT_TRUE(Clock::WaitUntil(
        [&] {
            ++looks;
            return Clock::NowMs() >= due;
        },
        1000, 10));
    EXPECT_EQ(looks, 6);
}

TEST(ManualClock, LeavingManualModeRunsOnFromWhereTimeStood)
{
    qint64 stood;
    {
        testing_support::ManualClock clock;
        clock.Advance(24 * 3600 * 1000);
        stood = Clock::NowMs();
    }
    // The helper's destructor has restored the earlier mode. Time must run on from the advanced
    // day and not fall back to real elapsed time, or it would go backwards.
    EXPECT_FALSE(Clock::Manual());
    EXPECT_GE(Clock::NowMs(), stood);
}

TEST(ManualClock, WallTimeIsSetByTestsAndMovesWithProgramTime)
{
    {
        testing_support::ManualClock clock;
        const QDate day(2026, 3, 10);
        Clock::SetNow(QDateTime(day, QTime(9, 59, 30)));
        EXPECT_EQ(Clock::Now(), QDateTime(day, QTime(9, 59, 30)));
        clock.Advance(30000);
        EXPECT_EQ(Clock::Now(), QDateTime(day, QTime(10, 0)));
        Clock::Sleep(24 * 3600 * 1000);
        EXPECT_EQ(Clock::Now(), QDateTime(day.addDays(1), QTime(10, 0)));
        // Drops the wall time set above, so that Now follows the system clock again and fits
        // between the two readings below.
        Clock::ResetNow();
    }
    const QDateTime before = QDateTime::currentDateTime();
    const QDateTime now = Clock::Now();
    EXPECT_LE(before, now);
    EXPECT_LE(now, QDateTime::currentDateTime());
}

TEST(Clock, PumpingWaitServesTimers)
{
    testing_support::ManualClock clock;
    bool fired = false;
    // A zero timer fires only when events are served, so the wait has to pump them even in manual
    // mode.
    QTimer::singleShot(0, [&] { fired = true; });
    EXPECT_TRUE(Clock::WaitUntil([&] { return fired; }, 10000));
}

TEST(WaitFor, ServesPostedEventsWithoutMovingTheClock)
{
    testing_support::ManualClock clock;
    const qint64 before = Clock::NowMs();
    // Atomic because the worker writes it while the main thread polls; timerFired is touched by
    // the main thread alone.
    std::atomic<bool> done{false};
    bool timerFired = false;
    QTimer::singleShot(0, [&] { timerFired = true; });
    TWorkerThread worker;
    worker.Start([&] { done = true; });
    EXPECT_TRUE(testing_support::WaitFor([&] { return done.load() && timerFired; }));
    // The worker's function refers to locals of this test, so it has to end before they do.
    worker.Join();
    EXPECT_EQ(Clock::NowMs(), before);
}
