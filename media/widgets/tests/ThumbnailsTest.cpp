/*
 * Checks the choice of a preview's time and the run of the thread that stores previews for titles
 * and chapters. The first two tests call the static arithmetic directly. The others start a thread
 * on the shared fixture DVD, wait for its end and compare the recorded order of title and chapter
 * pairs. Any change to the disc items or the callback is made before the thread starts.
 */
#include "media/qx_DvdRipping.h"
#include "media/qx_Threads.h"
#include "media/tests/EncodeRunTest.h"
#include "media/widgets/tests/RipFixture.h"

#include <QCoreApplication>
#include <QPair>

#include <gtest/gtest.h>

TEST(Thumbnails, TimeIsATwentiethOfTheWholeFrames)
{
    // Whole frames are divided first: 75 / 20 gives 3, and 3 of 75 frames in 3'000'000 is 120'000.
    struct Case {
        qint64 duration, frames, time;
    } cases[] = {
        {10'000'000, 250, 480'000}, // 12 of 250 frames
        {10'000'000, 19, 0},        // fewer than 20 frames: from the start
        {10'000'000, 0, -1},        // no frame count: no time
        {3'000'000, 75, 120'000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qx_Threads::ThumbnailTime(c.duration, c.frames), c.time) << c.frames;
}

TEST(Thumbnails, FrameCountFromTheStreamElseTheFile)
{
    // The first duration wins when it is set: 2 s at 25 gives 50, and the 9 s are ignored.
    EXPECT_EQ(qx_Threads::EstimateFrames(2'000'000, 9'000'000, 25), 50);
    // 3 s at 29.97 is 89.91, so the count is rounded, not cut.
    EXPECT_EQ(qx_Threads::EstimateFrames(0, 3'000'000, 29.97), 90);
    EXPECT_EQ(qx_Threads::EstimateFrames(0, 0, 25), 0);
    EXPECT_EQ(qx_Threads::EstimateFrames(1'000'000, 0, 0), 0);
}

namespace {

// The ripper is declared before the thread, so it is destroyed after the thread that points to it.
struct ThumbnailRun {
    encode_run::TestPlaces places;
    TDVDRipper ripper;
    TDlgDVDAddThread thread;
    QList<QPair<int, int>> stored;

    ThumbnailRun()
    {
        EXPECT_TRUE(ripper.OpenDVDFolder(rip_fixture::RipDvd()).isEmpty());
        thread.DVDRipper = &ripper;
        thread.OnPreviewStored = [this](int Title, int Chapter) { stored << qMakePair(Title, Chapter); };
    }
    // Waits for the thread's end and takes the pictures it handed over.
    bool Finish()
    {
        bool ended = testing_support::WaitFor([this] { return thread.Finished(); });
        QCoreApplication::processEvents();
        return ended;
    }
};

} // namespace

TEST(Thumbnails, TitlesFirstThenEveryChapter)
{
    ThumbnailRun run;
    run.thread.Start();
    ASSERT_TRUE(run.Finish());
    // Chapter -1 stands for the title's own picture.
    QList<QPair<int, int>> want{{0, -1}, {1, -1}, {2, -1}, {0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}, {2, 0}};
    EXPECT_EQ(run.stored, want);
    for (auto [t, c] : want) {
        const QImage* p = run.ripper.GetPreview(t, c);
        ASSERT_NE(p, nullptr);
        EXPECT_NE(p, c < 0 ? &run.ripper.BlankTitle() : &run.ripper.BlankChapter()) << t << "/" << c;
        EXPECT_LE(p->width(), 80);
        EXPECT_LE(p->height(), 80);
        // The 4:3 picture keeps its shape.
        EXPECT_EQ(p->width(), 80) << t << "/" << c;
        EXPECT_EQ(p->height(), 60) << t << "/" << c;
    }
}

TEST(Thumbnails, StoppedThreadHandsOverNothingMore)
{
    ThumbnailRun run;
    run.thread.OnPreviewStored = [&](int Title, int Chapter) {
        run.stored << qMakePair(Title, Chapter);
        run.thread.Terminate();
    };
    // The callback that stops the thread replaces the fixture's, so it must be in place before the
    // start.
    run.thread.Start();
    ASSERT_TRUE(run.Finish());
    EXPECT_EQ(run.stored.size(), 1);
    EXPECT_EQ(run.ripper.GetPreview(2, -1), &run.ripper.BlankTitle());
}

TEST(Thumbnails, UnreadableChaptersAreSkippedTheOthersGoOn)
{
    ThumbnailRun run;
    // The bonus claims two chapters more than the disc has: their names open nothing.
    TDVDItems items = run.ripper.DVDItems();
    items[1].Title.ChapterCount = 5;
    run.ripper.SetDVDItems(items);
    run.thread.Start();
    ASSERT_TRUE(run.Finish());
    // The pair {2, 0} after title 1 shows that the two failed chapters did not end the run.
    QList<QPair<int, int>> want{{0, -1}, {1, -1}, {2, -1}, {0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}, {2, 0}};
    EXPECT_EQ(run.stored, want);
}
