#include "platform/Clock.h"
#include "platform/testing/TestSupport.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

TEST(Clock, ScaledSleepAdvancesProgramTimeFully)
{
    testing_support::FastClock fast(0.001);
    QElapsedTimer real;
    real.start();
    const qint64 before = Clock::NowMs();
    Clock::Sleep(5000);
    EXPECT_GE(Clock::NowMs() - before, 5000);
    // Not a speed goal: only that the scale is applied at all.
    EXPECT_LT(real.elapsed(), 2500);
}

TEST(Clock, PumpingWaitServesTimers)
{
    testing_support::FastClock fast(0.01);
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    EXPECT_TRUE(Clock::WaitUntil([&] { return fired; }, 10000));
    EXPECT_FALSE(Clock::WaitUntil([] { return false; }, 200));
}

TEST(Prompt, ScriptedAnswersInOrderThenDefault)
{
    testing_support::ScriptedPrompt prompt;
    prompt.Answer(ModalResult::mrYes);
    prompt.defaultAnswer = ModalResult::mrNo;
    EXPECT_EQ(Prompt().MessageBox("a", "b", MessageBoxFlags::MB_YESNO), ModalResult::mrYes);
    EXPECT_EQ(Prompt().MessageBox("c", "d", MessageBoxFlags::MB_YESNO), ModalResult::mrNo);
    ASSERT_EQ(prompt.asked.size(), 2u);
    EXPECT_EQ(prompt.asked[1].text, "c");
}
