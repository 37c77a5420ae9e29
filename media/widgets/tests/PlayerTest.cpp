/*
 * Plays a generated clip through the player and checks its state, time, pictures and sound
 * settings, after a table test of the time formatting. The fixture writes the clip to a temporary
 * folder, reads its details into an input and connects the player to a panel without an audio
 * device. Decoding runs on its own thread while the panel gets its pictures through the event
 * loop, so tests that look at the panel keep serving events until the picture arrives.
 */
#include "media/qx_Effects.h"
#include "media/qx_Player.h"
#include "media/widgets/VideoPanel.h"
#include "media/widgets/tests/WidgetTestSupport.h"

#include <QCoreApplication>

#include <mutex>
#include <vector>

#include <gtest/gtest.h>

TEST(MediaTime, MicrosecondsToTimeStr)
{
    // Milliseconds are cut, not rounded: 45678 microseconds give 045. A whole time below 70000
    // microseconds is shown as zero, while the same small remainder after full seconds is kept.
    // Negative times show as zero, and hours may take more than two digits.
    struct Case {
        bool ms;
        QChar sep;
        qint64 time;
        QString text;
    } cases[] = {
        {false, u':', (3600 + 120 + 3) * 1000000LL, QStringLiteral("01:02:03")},
        {true, u':', (3600 + 120 + 3) * 1000000LL + 45678, QStringLiteral("01:02:03.045")},
        {true, u':', 69999, QStringLiteral("00:00:00.000")},
        {true, u':', 70000, QStringLiteral("00:00:00.070")},
        {false, u':', 100 * 3600 * 1000000LL, QStringLiteral("100:00:00")},
        {false, u'-', 61 * 1000000LL, QStringLiteral("00-01-01")},
        {false, u':', -5000000, QStringLiteral("00:00:00")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MicrosecondsToTimeStr(c.ms, c.sep, c.time), c.text) << c.time;
    // The width is a minimum: shorter numbers get leading zeros and longer ones are not cut.
    EXPECT_EQ(IntToStrZeroPad(7, 3), QStringLiteral("007"));
    EXPECT_EQ(IntToStrZeroPad(1234, 2), QStringLiteral("1234"));
}

namespace {

// A clip of 3 s at 25 frames with sound, opened by the player silently on
// the program's clock, which stands still but for the player's own waits.
struct Preview {
    // Members are destroyed in reverse order, so the player goes first, while the panel, the
    // input, the file and the clock still exist.
    testing_support::ManualClock clock;
    testing_support::ScriptedPrompt prompt;
    testing_support::TempFolder dir;
    TInputInfo input;
    TVideoPanel panel;
    TMyFFPlayer player;
    int shown = 0;

    Preview()
    {
        // This setting belongs to the class and not to one player, and it is made before a file is
        // opened.
        TFFPlayer::SetUseAudioDevice(false);
        QString clip = media_fixtures::MakeClip(dir.File(QStringLiteral("clip.avi")), 3);
        // This decoder is used just to fill in the input and is gone when the constructor returns;
        // the player opens the clip for itself.
        TFFDecoder decoder;
        // An ASSERT cannot be used here, because it returns from the function and a constructor
        // does not allow that.
        EXPECT_TRUE(decoder.LoadFile(clip));
        input.ReadFromDecoder(decoder, nullptr);
        panel.resize(320, 240);
        player.SetVideoPanel(&panel);
    }
    bool Open(bool Play = false) { return player.OpenFile(&input, Play); }
    // The pictures handed to the panel so far.
    void Serve() { QCoreApplication::processEvents(); }
};

// One picture at 25 frames a second lasts 1000000 / 25 microseconds.
constexpr qint64 kFrame = 40000;

} // namespace

TEST(Player, OpensPausedOnTheFirstPicture)
{
    Preview p;
    ASSERT_TRUE(p.Open());
    EXPECT_TRUE(p.player.Paused());
    EXPECT_FALSE(p.player.Playing());
    // Opening() stays true for as long as an input is open, also when the player is paused; after
    // a failed open it is false.
    EXPECT_TRUE(p.player.Opening());
    EXPECT_NEAR(double(p.player.Duration()), 3e6, 1e5);
    EXPECT_LE(p.player.Time(), kFrame);
    ASSERT_TRUE(testing_support::WaitFor([&] {
        p.Serve();
        return !p.panel.Frame().isNull();
    }));
    EXPECT_EQ(p.panel.Frame().size(), QSize(320, 240));
    // Opening the input that is open already does nothing.
    EXPECT_FALSE(p.Open());
    EXPECT_TRUE(p.player.Opening());
    // The name is made of the file name without its extension and the time, written with dashes
    // instead of colons.
    EXPECT_EQ(p.player.CurrentFrameName(), QStringLiteral("Кадр clip (00-00-00)"));
}

TEST(Player, PlaysToTheEndAndStartsAgain)
{
    Preview p;
    // Every picture the decode thread hands on, in order: the program's clock
    // stands still, so how many the panel gets depends on the machine, but
    // none may be skipped or come twice.
    std::mutex lock;
    std::vector<qint64> times;
    // Takes the collected times and leaves the list empty, so the check after the second run sees
    // the times of that run alone. The swap is done under the lock because the decode thread may
    // be adding to the list.
    auto played = [&] {
        std::lock_guard<std::mutex> g(lock);
        std::vector<qint64> t;
        t.swap(times);
        return t;
    };
    // The first picture has to lie within 40000 of the start and the last at 2920000 or later,
    // with exactly one frame between neighbours. A skipped picture would show as a gap of 80000
    // and a repeated one as 0.
    auto expectWholeClip = [&](const std::vector<qint64>& t) {
        ASSERT_FALSE(t.empty());
        EXPECT_LE(t.front(), kFrame);
        EXPECT_GE(t.back(), 3000000 - 2 * kFrame);
        for (size_t i = 1; i < t.size(); ++i)
            ASSERT_EQ(t[i] - t[i - 1], kFrame) << "at " << t[i - 1];
    };
    TFFPlayer* engine = p.player.FFMpegPlayer();
    // The hook is set before the file is opened, so that the very first picture is recorded too.
    engine->OnVideoHook = [&](const QImage&, qint64 PTS) {
        std::lock_guard<std::mutex> g(lock);
        times.push_back(PTS);
    };
    engine->SetVideoHook(true);
    ASSERT_TRUE(p.Open());
    p.player.PlayPause();
    ASSERT_TRUE(testing_support::WaitFor([&] { return p.player.State() == qx_Player::psEnd; }));
    EXPECT_GE(p.player.Time(), 3000000 - 2 * kFrame);
    EXPECT_FALSE(p.player.Playing());
    EXPECT_TRUE(p.player.Paused());
    expectWholeClip(played());
    // Play again: the input opens anew and plays from its start.
    p.player.PlayPause();
    // The state may still be psEnd from the first run when this wait begins, so the timer has to
    // be idle as well. Serving events is what lets a timer fire.
    ASSERT_TRUE(testing_support::WaitFor([&] {
        p.Serve();
        return p.player.State() == qx_Player::psEnd && !p.player.BugRemoveTimer.isActive();
    }));
    expectWholeClip(played());
}

TEST(Player, SeekAndStepFrames)
{
    Preview p;
    ASSERT_TRUE(p.Open());
    // 1500000 lies halfway between two pictures, at 37.5 frames, so the test allows one frame of
    // difference and measures the steps from the time actually reached.
    p.player.Seek(1500000, true);
    EXPECT_NEAR(double(p.player.Time()), 1500000, kFrame);
    const qint64 at = p.player.Time();
    p.player.NextFrame();
    EXPECT_EQ(p.player.Time(), at + kFrame);
    EXPECT_EQ(p.player.State(), qx_Player::psStep);
    p.player.BackFrame();
    EXPECT_EQ(p.player.Time(), at);
    p.player.Seek(0, true);
    // A step back from the first picture stays at 0 and does not give a negative time.
    p.player.BackFrame();
    EXPECT_EQ(p.player.Time(), 0);
    // Beyond the end: the last picture.
    p.player.Seek(9000000, true);
    EXPECT_LE(p.player.Time(), p.player.Duration());
}

TEST(Player, VolumeAndMute)
{
    Preview p;
    ASSERT_TRUE(p.Open());
    EXPECT_EQ(p.player.Volume(), 128);
    p.player.SetMute(true);
    EXPECT_TRUE(p.player.Mute());
    // The player passes the setting on to its engine, so both are checked.
    EXPECT_TRUE(p.player.FFMpegPlayer()->Mute());
    // A new volume speaks again.
    p.player.SetVolume(64);
    EXPECT_EQ(p.player.Volume(), 64);
    EXPECT_EQ(p.player.FFMpegPlayer()->AudioVolume(), 64);
    EXPECT_FALSE(p.player.Mute());
    // Both survive opening again.
    p.player.SetMute(true);
    // Closing must not reset the settings: the next open has to bring both mute and volume back to
    // the engine.
    p.player.CloseFile();
    ASSERT_TRUE(p.Open());
    EXPECT_TRUE(p.player.FFMpegPlayer()->Mute());
    EXPECT_EQ(p.player.FFMpegPlayer()->AudioVolume(), 64);
}

TEST(Player, EffectsChangeTheShownPictureAndKeepACopy)
{
    Preview p;
    // Effects are switched on before the file is opened, and the single effect is enabled before
    // the seek that brings a new picture through it.
    p.player.SetEffectsEnabled(true);
    ASSERT_TRUE(p.Open());
    EXPECT_EQ(p.player.FrameSize(), (TPoint{320, 240}));
    TVideoEffectsManager* fx = p.player.Effects();
    fx->Effect(fx->IndexOf(QStringLiteral("TNegativeEffect")))->Enabled = true;
    p.player.Seek(1000000, true);
    // The copy is the picture as decoded; the panel shows its negative.
    auto negative = [&] {
        p.Serve();
        const QImage copy = p.player.CurrentBitmap(), shown = p.panel.Frame();
        // Copy and panel may be empty or belong to different pictures for a moment, so a mismatch
        // means try again and not failure. Once they match, a channel of 200 in the copy is 55 in
        // the panel.
        if (copy.isNull() || shown.isNull() || copy.size() != shown.size())
            return false;
        QRgb a = copy.pixel(10, 10), b = shown.pixel(10, 10);
        return qRed(b) == 255 - qRed(a) && qGreen(b) == 255 - qGreen(a) && qBlue(b) == 255 - qBlue(a);
    };
    EXPECT_TRUE(testing_support::WaitFor(negative));
}

TEST(Player, MissingFileIsReported)
{
    Preview p;
    TInputInfo gone;
    // The name points into the temporary folder, where no such file was made.
    gone.IO.FileName = p.dir.File(QStringLiteral("gone.avi"));
    EXPECT_FALSE(p.player.OpenFile(&gone, false));
    // The count is asserted first because the next check reads the first message.
    ASSERT_EQ(p.prompt.asked.size(), 1u);
    EXPECT_TRUE(p.prompt.asked[0].text.startsWith(
        QStringLiteral("Файл не найден, возможно он был удален или переименован.\n(")));
    EXPECT_FALSE(p.player.Opening());
}
