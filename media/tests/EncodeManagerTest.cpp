#include "media/tests/EncodeRunTest.h"

#include <QFile>

#include <signal.h>

using namespace encode_run;
using testing_support::TempFolder;

namespace {

// Clips shared by the tests of this file: ffmpeg makes them once.
class EncodeRun : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The clips serve only as input; the tests write
    // their results to folders of their own, so no test depends on what another left.
    static void SetUpTestSuite()
    {
        dir = new TempFolder;
        short1 = new QString(media_fixtures::MakeClip(dir->File("one.avi"), 1));
        short2 = new QString(media_fixtures::MakeClip(dir->File("two.avi"), 2));
        // Long enough to be caught midway, whatever the machine.
        longClip = new QString(media_fixtures::MakeClip(dir->File("long.avi"), 60, "640x480"));
    }
    static void TearDownTestSuite()
    {
        delete short1;
        delete short2;
        delete longClip;
        delete dir;
    }
    // Static because googletest makes a new fixture object for each test, and pointers so that
    // ffmpeg runs in SetUpTestSuite and not while the program's globals are being built.
    static TempFolder* dir;
    static QString *short1, *short2, *longClip;
};
TempFolder* EncodeRun::dir = nullptr;
QString* EncodeRun::short1 = nullptr;
QString* EncodeRun::short2 = nullptr;
QString* EncodeRun::longClip = nullptr;

} // namespace

TEST_F(EncodeRun, EmptyQueueStartsNothing)
{
    TestPlaces setup;
    TEncodeManager m;
    Recorder r(m);
    m.Start(false);
    EXPECT_TRUE(r.events.empty());
    // A handle of 0 means that no encoder process is running, so an empty queue must not even
    // launch one.
    EXPECT_EQ(m.EncoderExe1()->EncoderHandle(), 0);
}

TEST_F(EncodeRun, ThreeJobsOnTwoEncodersThenOneEnd)
{
    for (bool one : {false, true}) {
        TestPlaces setup;
        TempFolder out;
        TEncodeManager m;
        m.SetOneEncoderMode(one);
        Recorder r(m);
        // Job 2 gets the two-second clip and the others the one-second clip, so a result written
        // under another job's name shows up in the durations checked below.
        for (int i = 1; i <= 3; ++i)
            m.AddTask(Job(i == 2 ? *short2 : *short1, out.File(QStringLiteral("out%1.mp4").arg(i)), i, QuickMp4()));
        m.Start(false);
        EXPECT_EQ(r.Count(psWait), 3);
        EXPECT_NE(m.EncoderExe1()->EncoderHandle(), 0);
        // The second encoder must be running exactly when one-encoder mode is off.
        EXPECT_EQ(m.EncoderExe2()->EncoderHandle() != 0, !one);
        ASSERT_TRUE(r.WaitEnd());
        EXPECT_EQ(r.Count(psFinishAll), 1);
        // The closing event belongs to the run and not to job 3: its link is 0, and it must come
        // after every job's own psFinish.
        EXPECT_EQ(r.events.back().link, 0);
        EXPECT_EQ(r.events.back().info.State, psFinishAll);
        EXPECT_DOUBLE_EQ(r.events.back().info.TaskProgress, 100);
        for (int i = 1; i <= 3; ++i) {
            EXPECT_EQ(r.Count(psFinish, i), 1) << i;
            EXPECT_NEAR(Duration(out.File(QStringLiteral("out%1.mp4").arg(i))), i == 2 ? 2.0 : 1.0, 0.1);
        }
        EXPECT_TRUE(PartFiles(out.Path()).isEmpty());
        EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join("; ").toStdString();
    }
}

TEST_F(EncodeRun, JoinsInOneAndTwoPasses)
{
    struct Case {
        const char* what;
        bool cut;
        double seconds;
    } cases[] = {{"one pass", false, 4.0}, {"two passes", true, 3.5}};
    for (const Case& c : cases) {
        TestPlaces setup;
        TempFolder out;
        // A file of the user's that a part file must never hit.
        out.Write("Part1.mpg", "mine");
        TEncodeManager m;
        Recorder r(m);
        TOutputOptions oo;
        oo.FileExt = "mpg";
        oo.VideoCodec = "mpeg2video";
        oo.NormType = ntPAL;
        oo.FrameSize = "352x288";
        oo.VideoBitrate = 1500000;
        oo.AudioCodec = "mp2";
        oo.AudioChannels = 2;
        oo.AudioSampleRate = 48000;
        oo.AudioBitrate = 192000;
        // All three jobs name the same output file, and Start(true) below joins them into it in
        // the order of the queue.
        m.AddTask(Job(*short1, out.File("film.mpg"), 1, oo));
        m.AddTask(Job(*short2, out.File("film.mpg"), 2, oo));
        m.AddTask(Job(*short1, out.File("film.mpg"), 3, oo));
        // GetTask counts from 0, so this cuts the second job, link 2. The cut keeps 0.5 s to 2 s
        // of its clip, 1.5 s in all, and the film lasts 1 + 1.5 + 1 = 3.5 s instead of 1 + 2 + 1 =
        // 4 s. The cut also makes the manager choose the two-pass join.
        if (c.cut)
            m.GetTask(1)->CutInfo = {500000, 2000000};
        m.Start(true);
        EXPECT_EQ(m.Join(), c.cut ? jmTwoPass : jmOnePass) << c.what;
        ASSERT_TRUE(r.WaitEnd()) << c.what;
        EXPECT_EQ(r.Count(psFinishAll), 1) << c.what;
        EXPECT_NEAR(Duration(out.File("film.mpg")), c.seconds, 0.15) << c.what;
        // The user's Part1.mpg must be the only name of that pattern left: the join's own parts
        // are gone, and its content is checked next.
        EXPECT_EQ(PartFiles(out.Path()), QStringList{"Part1.mpg"}) << c.what;
        EXPECT_EQ(testing_support::ReadAll(out.File("Part1.mpg")), "mine");
        // The 4:3 clips keep their shape in the 352x288 film: a join pass
        // takes its part files as already fitted, adding no borders.
        const media_fixtures::Picture p = media_fixtures::MeasurePicture(out.File("film.mpg"));
        EXPECT_NEAR(p.Shown() / (4.0 / 3), 1.0, 0.03)
            << c.what << ": " << p.pictureWidth << "x" << p.pictureHeight << " at " << p.sar.toStdString();
        // Stays at -1 if no progress event arrives, so the check for at least 0 below also proves
        // that progress was reported. The flag holds as long as each value lies within 0 to 100.
        double last = -1;
        bool monotone = true;
        for (const Event& e : r.events)
            if (e.info.State == psProgress) {
                monotone = monotone && e.info.TaskProgress >= 0 && e.info.TaskProgress <= 100;
                last = e.info.TaskProgress;
            }
        EXPECT_TRUE(monotone);
        EXPECT_GE(last, 0);
        EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join("; ").toStdString();
    }
}

TEST_F(EncodeRun, PauseAndStopOneJobThenTheNextRuns)
{
    TestPlaces setup;
    TempFolder out;
    TEncodeManager m;
    // With a single encoder the second job can't begin until the first is out of the way, so its
    // finish shows that the queue moved on after the stop.
    m.SetOneEncoderMode(true);
    Recorder r(m);
    m.AddTask(Job(*longClip, out.File("long.mp4"), 1, QuickMp4("640x480")));
    m.AddTask(Job(*short1, out.File("short.mp4"), 2, QuickMp4()));
    m.Start(false);
    m.Pause(1);
    ASSERT_TRUE(r.WaitFor([&] { return r.Count(psPause, 1) > 0; }));
    EXPECT_TRUE(m.IsAllPaused() || m.CountTasks() != 1);
    m.Pause(1); // resume
    // Looks at the latest event rather than a count, because progress told before the pause would
    // already satisfy a count. Only progress from job 1 as the newest event shows that it runs
    // again.
    ASSERT_TRUE(r.WaitFor(
        [&] { return !r.events.empty() && r.events.back().link == 1 && r.events.back().info.State == psProgress; }));
    m.Stop(1);
    ASSERT_TRUE(r.WaitEnd());
    EXPECT_EQ(r.Count(psStop, 1), 1);
    EXPECT_EQ(r.Count(psFinish, 2), 1);
    EXPECT_EQ(r.Count(psFinishAll), 1);
    EXPECT_FALSE(QFile::exists(out.File("long.mp4")));
    EXPECT_TRUE(QFile::exists(out.File("short.mp4")));
    EXPECT_TRUE(PartFiles(out.Path()).isEmpty());
}

TEST_F(EncodeRun, StopAllEndsTheRunOnce)
{
    TestPlaces setup;
    TempFolder out;
    TEncodeManager m;
    Recorder r(m);
    m.AddTask(Job(*longClip, out.File("a.mp4"), 1, QuickMp4("640x480")));
    m.AddTask(Job(*longClip, out.File("b.mp4"), 2, QuickMp4("640x480")));
    m.AddTask(Job(*short1, out.File("c.mp4"), 3, QuickMp4()));
    m.Start(false);
    // Both encoders must be at work before the stop. The third job then still waits in the queue,
    // which the check of GetTask(2) below relies on.
    ASSERT_TRUE(r.WaitFor([&] { return r.Count(psProgress, 1) > 0 && r.Count(psProgress, 2) > 0; }));
    m.StopAll();
    ASSERT_TRUE(r.WaitEnd());
    // Both encoders report their stop; the run's end is told once.
    ASSERT_TRUE(r.WaitFor([&] { return r.Count(psStop, 1) + r.Count(psStop, 2) == 2; }));
    // A stopped run closes with psStopAll in place of psFinishAll, never with both.
    EXPECT_EQ(r.Count(psStopAll), 1);
    EXPECT_EQ(r.Count(psFinishAll), 0);
    EXPECT_EQ(m.GetTask(2)->State, psWait);
    EXPECT_TRUE(QDir(out.Path()).entryList(QDir::Files).isEmpty());
}

TEST_F(EncodeRun, KilledEncoderFailsTheJobAndTheNextRunStartsAfresh)
{
    TestPlaces setup;
    TempFolder out;
    TEncodeManager m;
    m.SetOneEncoderMode(true);
    Recorder r(m);
    m.AddTask(Job(*longClip, out.File("a.mp4"), 1, QuickMp4("640x480")));
    m.Start(false);
    ASSERT_TRUE(r.WaitFor([&] { return r.Count(psProgress, 1) > 1; }));
    qint64 pid = m.EncoderExe1()->EncoderHandle();
    // Must be an ASSERT: kill() with a pid of 0 would signal the test's own process group, and a
    // negative one a whole group or more.
    ASSERT_GT(pid, 0);
    ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(r.WaitEnd());
    EXPECT_EQ(r.Count(psStop, 1), 1);
    // The death of the process is told as exactly one error, beside the single psStop of its job.
    EXPECT_EQ(r.errors, QStringList{"Процесс кодирования видео завершился с ошибкой."});
    EXPECT_EQ(m.EncoderExe1()->EncoderHandle(), 0);
    EXPECT_TRUE(QDir(out.Path()).entryList(QDir::Files).isEmpty());

    m.ClearTasks();
    // A second Recorder counts from zero, so the first run's events can't satisfy the checks on
    // the second.
    Recorder again(m);
    m.AddTask(Job(*short1, out.File("b.mp4"), 2, QuickMp4()));
    m.Start(false);
    ASSERT_TRUE(again.WaitEnd());
    EXPECT_EQ(again.Count(psFinishAll), 1);
    // The manager is the same, but the job must run in a newly launched process and not under the
    // dead one's handle.
    EXPECT_NE(m.EncoderExe1()->EncoderHandle(), pid);
    EXPECT_TRUE(QFile::exists(out.File("b.mp4")));
}

TEST_F(EncodeRun, MissingOrMuteEncoderIsReported)
{
    TempFolder empty;
    {
        TestPlaces setup(empty.Path() + "/");
        TEncodeManager m;
        m.AddTask(Job(*short1, empty.File("x.mp4"), 1, QuickMp4()));
        try {
            m.Start(false);
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Encoder not exists... (" + empty.Path() + "/Encoder)");
        }
        // Start threw before the job was taken up, so it keeps its waiting state.
        EXPECT_EQ(m.GetTask(0)->State, psWait);
    }
    // An Encoder that never says hello: given up after 20 s of program time,
    // which in manual mode pass as soon as the link waits for them.
    TempFolder fake;
    QFile::link(VELMORA_FAKE_ENCODER, fake.File("Encoder"));
    TestPlaces setup(fake.Path() + "/");
    qputenv("VELMORA_FAKE_ENCODER", "silent");
    testing_support::ManualClock clock;
    TEncodeManager m;
    m.AddTask(Job(*short1, fake.File("x.mp4"), 1, QuickMp4()));
    EXPECT_THROW(m.Start(false), Exception);
    EXPECT_EQ(m.GetTask(0)->State, psWait);
    EXPECT_EQ(m.EncoderExe1()->EncoderHandle(), 0);
    // Cleared so that encoders launched by later tests don't inherit the mode.
    qunsetenv("VELMORA_FAKE_ENCODER");
}

TEST_F(EncodeRun, MalformedStaleAndForeignMessagesAreDropped)
{
    TempFolder fake;
    QFile::link(VELMORA_FAKE_ENCODER, fake.File("Encoder"));
    struct Case {
        const char* mode;
        bool ends; // the run ends (a closed link stops the job)
    } cases[] = {{"garbage", true}, {"oversized", true}, {"stale", true}, {"badframes", true}};
    for (const Case& c : cases) {
        TestPlaces setup(fake.Path() + "/");
        qputenv("VELMORA_FAKE_ENCODER", c.mode);
        TEncodeManager m;
        m.SetOneEncoderMode(true);
        Recorder r(m);
        m.AddTask(Job(*short1, fake.File("x.mp4"), 7, QuickMp4()));
        m.Start(false);
        ASSERT_TRUE(r.WaitEnd()) << c.mode;
        EXPECT_EQ(r.Count(psFinishAll) + r.Count(psStopAll), 1) << c.mode;
        // Link 7 is the only job and 0 the run itself, so an event with another number would mean
        // that a foreign message got through.
        for (const Event& e : r.events)
            EXPECT_TRUE(e.link == 7 || e.link == 0) << c.mode;
        if (QByteArray(c.mode) == "stale") {
            // The job still finishes on its own: one error reaches the user and no picture does.
            EXPECT_EQ(r.Count(psFinish, 7), 1);
            EXPECT_EQ(r.errors, QStringList{"неполадка"});
            EXPECT_EQ(r.previews, 0);
        } else if (QByteArray(c.mode) == "badframes") {
            // Pictures of no width or of the wrong size are passed over; the
            // job runs on to its end on the same link.
            EXPECT_EQ(r.Count(psFinish, 7), 1);
            EXPECT_EQ(r.Count(psStop, 7), 0);
            EXPECT_EQ(r.Count(psFinishAll), 1);
            // Exactly one picture gets through, so the bad ones are dropped without shutting out a
            // good one.
            EXPECT_EQ(r.previews, 1);
            EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join("; ").toStdString();
            EXPECT_NE(m.EncoderExe1()->EncoderHandle(), 0);
        } else {
            // In the garbage and oversized modes the link is given up: the job counts as stopped
            // and no encoder process stays behind.
            EXPECT_EQ(r.Count(psStop, 7), 1) << c.mode;
            EXPECT_EQ(m.EncoderExe1()->EncoderHandle(), 0) << c.mode;
        }
    }
    qunsetenv("VELMORA_FAKE_ENCODER");
}
