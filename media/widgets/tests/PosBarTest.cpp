/*
 * Checks the position bar in three steps: how values and pixels map to each other, how the range
 * and the cut limits hold values back, and how mouse presses, moves and releases become positions
 * and events. Expected numbers follow from the width of the track, which is the width of the
 * control less the thumb or marker pictures. Where the result is something drawn, the bar is
 * grabbed first, since painting is what places the thumb and the markers.
 */
#include "media/widgets/PosBar.h"

#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Fired {
    char event;
    TMovingState state;
    qint64 position;
};

// Records the three events of a bar.
struct Events {
    std::vector<Fired> fired;
    // The callbacks keep a pointer to this object, so it must not be copied or moved and has to
    // exist for as long as the bar can fire.
    explicit Events(TPosbar& Bar)
    {
        Bar.OnChangePosBegin = [this](TPosbar*, TMovingState s, qint64 p) { fired.push_back({'b', s, p}); };
        Bar.OnChangePosMoving = [this](TPosbar*, TMovingState s, qint64 p) { fired.push_back({'m', s, p}); };
        Bar.OnChangePosEnd = [this](TPosbar*, TMovingState s, qint64 p) { fired.push_back({'e', s, p}); };
    }
};

QImage Solid(int W, int H, QColor C)
{
    QImage i(W, H, QImage::Format_ARGB32);
    i.fill(C);
    return i;
}

} // namespace

TEST(PosBar, SizeKeepsAtLeastThreeAndGrowsTheControl)
{
    // A size below 3 becomes 3. The control grows when the size exceeds its height, from 15 to 20
    // in the last case, but a small size does not shrink it.
    struct Case {
        int height, size, wantSize, wantHeight;
    } cases[] = {{24, 1, 3, 24}, {15, 8, 8, 15}, {15, 20, 20, 20}};
    for (const Case& c : cases) {
        TPosbar bar;
        bar.resize(150, c.height);
        bar.SetSize(c.size);
        EXPECT_EQ(bar.Size(), c.wantSize) << c.size;
        EXPECT_EQ(bar.height(), c.wantHeight) << c.size;
    }
}

TEST(PosBar, ValuesMapToPixelsHalvesToEven)
{
    // The pixel is (value - min) x width / (max - min): for 1020 in 40..2000 that is 980 x 400 /
    // 1960 = 200. The media times need 64-bit sums, and an empty range must not lead to a division
    // by zero.
    struct Case {
        qint64 min, max;
        int width;
        qint64 value, pixel;
    } cases[] = {
        {40, 2000, 400, 1020, 200},                                // the middle of the range
        {0, 8, 4, 1, 0},                                           // 0.5 rounds to 0
        {0, 8, 4, 3, 2},                                           // 1.5 rounds to 2
        {0, 8, 4, 5, 2},                                           // 2.5 rounds to 2
        {-5'000'000'000'000LL, 5'000'000'000'000LL, 1000, 0, 500}, // media times in microseconds
        {7, 7, 300, 7, 0},                                         // an empty range: thumb at the start
        {0, 100, 0, 50, 0},                                        // an empty track
    };
    for (const Case& c : cases) {
        TPosbar bar;
        bar.resize(c.width, 24);
        bar.SetMin(c.min);
        bar.SetMax(c.max);
        EXPECT_EQ(bar.ValueToPixel(c.value), c.pixel) << c.min << ".." << c.max << " " << c.value;
    }
}

TEST(PosBar, PixelsMapBackToValuesWithinTheRange)
{
    TPosbar bar;
    bar.resize(200, 24);
    bar.SetMax(1000);
    // 100 of 200 pixels is half of 0..1000. Points outside the track give the nearest end of the
    // range, which matters when the mouse is dragged beyond the control.
    EXPECT_EQ(bar.PixelToValue(100), 500);
    EXPECT_EQ(bar.PixelToValue(-30), 0);
    EXPECT_EQ(bar.PixelToValue(260), 1000);
    bar.SetMin(1000); // Max = Min
    EXPECT_EQ(bar.PixelToValue(100), 1000);
    bar.SetMin(0);
    bar.resize(0, 24); // a track of no pixels
    EXPECT_EQ(bar.PixelToValue(5), 0);
}

TEST(PosBar, RangeKeepsThePositionInside)
{
    TPosbar bar;
    // A new bar runs from 0 to 100 and stands at 50.
    EXPECT_EQ(bar.Position(), 50);
    bar.SetPosition(500);
    EXPECT_EQ(bar.Position(), 100);
    bar.SetPosition(-3);
    EXPECT_EQ(bar.Position(), 0);
    bar.SetPosition(40);
    // Changing a limit moves the position along if it would fall outside: 40 goes up to the new
    // minimum of 60.
    bar.SetMin(60);
    EXPECT_EQ(bar.Position(), 60);
    // The new maximum is below the minimum just set, and the position still follows it down to 55.
    bar.SetMax(55);
    EXPECT_EQ(bar.Position(), 55);
}

TEST(PosBar, GaugeFillsUpToTheThumb)
{
    TPosbar bar;
    bar.resize(400, 20);
    bar.SetMin(40);
    bar.SetMax(2000);
    bar.SetPosition(1020);
    bar.SetForeColor(Qt::red);
    // The pixel checks read the grabbed image with the coordinates of the control, which match at
    // a device pixel ratio of 1.
    QImage shot = bar.grab().toImage();
    EXPECT_EQ(bar.CurrentPos(), 200);
    const int y = 10;
    EXPECT_EQ(QColor(shot.pixel(150, y)), QColor(Qt::red));
    EXPECT_EQ(QColor(shot.pixel(250, y)), QColor(Qt::white));
    EXPECT_EQ(QColor(shot.pixel(399, y)), QColor(Qt::black)); // the border
}

TEST(PosBar, ThumbPictureNarrowsTheTrackAndIsCentredOnTheValue)
{
    TPosbar bar;
    bar.resize(220, 24);
    bar.SetThumbImage(Solid(20, 16, Qt::blue));
    // The control takes the height of the picture. Half its width is kept free at both ends, so
    // the track starts at 10 and is 220 - 20 = 200 long, and the thumb fits at either limit.
    EXPECT_EQ(bar.height(), 16);
    EXPECT_EQ(bar.TrackStart(), 10);
    EXPECT_EQ(bar.TrackLength(), 200);
    bar.SetPosition(100);
    QImage shot = bar.grab().toImage();
    // At the maximum the thumb is centred on 10 + 200 = 210 and its left edge is 10 pixels before
    // that, at 200. Pixel 199 must not belong to it.
    EXPECT_EQ(QColor(shot.pixel(10 + 200 - 10, 8)), QColor(Qt::blue));
    EXPECT_NE(QColor(shot.pixel(10 + 200 - 11, 8)), QColor(Qt::blue));
}

TEST(PosBar, EmptyRangePaintsTheThumbAtTheStart)
{
    TPosbar bar;
    bar.resize(100, 20);
    bar.SetMax(0);
    bar.SetMin(0);
    // Painting has to cope with a range of 0..0, where the thumb position cannot be worked out by
    // division.
    bar.grab();
    EXPECT_EQ(bar.CurrentPos(), 0);
    EXPECT_EQ(bar.Position(), 0);
}

TEST(PosBar, LeftPressJumpsAndDragsRightPressStartsNoDrag)
{
    TPosbar bar;
    bar.resize(200, 24);
    bar.SetMax(1000);
    Events ev(bar);

    // A right press reports a begin event with msNone and the old position, but starts no drag, so
    // the move after it fires nothing.
    bar.MouseDown(Qt::RightButton, 30, 5);
    EXPECT_EQ(bar.Moving(), msNone);
    bar.MouseMove(60, 5);
    ASSERT_EQ(ev.fired.size(), 1u);
    EXPECT_EQ(ev.fired[0].event, 'b');
    EXPECT_EQ(ev.fired[0].state, msNone);
    EXPECT_EQ(bar.Position(), 50);
    bar.MouseUp(Qt::RightButton, 60, 5);
    ev.fired.clear();

    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(100, 5));
    EXPECT_EQ(bar.Moving(), msProgress);
    EXPECT_EQ(bar.Position(), 500);
    QTest::mouseMove(&bar, QPoint(150, 5));
    // The release is at 160, past the last move at 150, and the final value is 800 and not 750:
    // the point of release counts too.
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(160, 5));
    EXPECT_EQ(bar.Moving(), msNone);
    EXPECT_EQ(bar.Position(), 800);
    // The begin and end events are required, while the number of moves between them is left open.
    ASSERT_GE(ev.fired.size(), 2u);
    EXPECT_EQ(ev.fired.front().event, 'b');
    EXPECT_EQ(ev.fired.front().position, 500);
    EXPECT_EQ(ev.fired.back().event, 'e');
    // The end event still says what was dragged, although Moving() is back to msNone once the
    // release is done.
    EXPECT_EQ(ev.fired.back().state, msProgress);
    EXPECT_EQ(ev.fired.back().position, 800);
}

TEST(PosBar, MoveToTheSamePointFiresNothing)
{
    TPosbar bar;
    bar.resize(200, 24);
    Events ev(bar);
    bar.MouseDown(Qt::LeftButton, 40, 5);
    // A move to the point of the press changes nothing, so the begin event stays the only one
    // until the mouse goes one pixel further.
    bar.MouseMove(40, 5);
    EXPECT_EQ(ev.fired.size(), 1u);
    bar.MouseMove(41, 5);
    EXPECT_EQ(ev.fired.size(), 2u);
}

TEST(PosBar, CutRangeRules)
{
    TPosbar bar; // 0..100, cut 0..100
    bar.SetMinCutSize(10);
    bar.SetCutEnd(60);
    // The begin stops the minimum cut size before the end: 60 - 10 = 50.
    bar.SetCutBegin(58);
    EXPECT_EQ(bar.CutBegin(), 50);
    bar.SetCutBegin(-4);
    EXPECT_EQ(bar.CutBegin(), 0);
    // The end may not come closer than 10 to the begin at 0, so 5 becomes 10.
    bar.SetCutEnd(5);
    EXPECT_EQ(bar.CutEnd(), 10);
    // The minimum cut size is itself held to the range of 100, and the end is pushed from 10 to
    // 100 to make room for it.
    bar.SetMinCutSize(500);
    EXPECT_EQ(bar.MinCutSize(), 100);
    EXPECT_EQ(bar.CutEnd(), 100);
}

TEST(PosBar, DraggedMarkerFollowsTheMouseFromWhereItWasGrabbed)
{
    // Both layouts are tried because they give different tracks: with the bar visible the two
    // markers take 20 of the 220 pixels, and without it the full width is used.
    for (bool barVisible : {true, false}) {
        TPosbar bar;
        bar.resize(220, 30);
        bar.SetSize(10);
        bar.SetBarVisible(barVisible);
        bar.SetCutMode(true);
        bar.SetCutLeftImage(Solid(10, 10, Qt::green));
        bar.SetCutRightImage(Solid(10, 10, Qt::green));
        // The maximum is raised before the cut is set, since an end of 150 would not fit in the
        // default range of 100.
        bar.SetMax(200);
        bar.SetCutBegin(50);
        bar.SetCutEnd(150);
        bar.grab(); // places the markers
        const int track = bar.TrackLength();
        EXPECT_EQ(track, barVisible ? 200 : 220);
        TPoint64 left = bar.LastCutLeft();
        // Grab the left marker 3 pixels into it and move it 20 pixels on.
        int x = int(left.X) + 3, y = int(left.Y) + 2;
        bar.MouseDown(Qt::LeftButton, x, y);
        ASSERT_EQ(bar.Moving(), msLeftCut) << barVisible;
        bar.MouseMove(x + 20, y);
        bar.MouseUp(Qt::LeftButton, x + 20, y);
        // The marker moves by the distance the mouse travelled and does not jump to the pointer,
        // so the 3 pixels of the grab must not appear in the result. Without the bar, 50 is pixel
        // 55, and pixel 75 maps back to 68.
        qint64 want = bar.PixelToValue(bar.ValueToPixel(50) + 20);
        EXPECT_EQ(bar.CutBegin(), want) << barVisible;
        bar.grab();
        EXPECT_EQ(bar.LastCutLeft().X, left.X + 20) << barVisible;

        TPoint64 right = bar.LastCutRight();
        x = int(right.X) + 7;
        bar.MouseDown(Qt::LeftButton, x, int(right.Y) + 1);
        ASSERT_EQ(bar.Moving(), msRightCut) << barVisible;
        // No move comes before this release, so the release alone has to carry the marker 10
        // pixels to the left.
        bar.MouseUp(Qt::LeftButton, x - 10, int(right.Y) + 1);
        EXPECT_EQ(bar.CutEnd(), bar.PixelToValue(bar.ValueToPixel(150) - 10)) << barVisible;
    }
}
