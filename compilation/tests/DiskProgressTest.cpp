// The disc-fill bar: its disc types and capacities, where its bands, ticks
// and labels go, and what it paints.

#include "compilation/UDiskProgress.h"
#include "compilation/tests/CompilationTestSupport.h"
#include "compilation/widgets/UDiskProgressView.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Every label as wide as ten pixels per character: the layout does not hang on a font.
int TenPerCharacter(const QString& Text)
{
    return int(Text.size()) * 10;
}

TEST(DiskProgress, SettersFollowTheStandardCapacities)
{
    // One bar serves the whole test, so each step starts from the type and size the last one left.
    TDiskProgress bar;
    bar.SetDiskSize(4700307456);
    EXPECT_EQ(bar.DiskType(), dtDVD4);
    bar.SetDiskSize(5000000000);
    EXPECT_EQ(bar.DiskType(), dtOther);
    EXPECT_EQ(bar.DiskMax(), 5000000000);
    bar.SetDiskSize(0); // ignored
    EXPECT_EQ(bar.DiskMax(), 5000000000);
    bar.SetDiskType(dtOther); // the same type: the size set by hand stays
    EXPECT_EQ(bar.DiskMax(), 5000000000);
    bar.SetDiskType(dtBR);
    EXPECT_EQ(bar.DiskMax(), 25025314816);

    bar.AutoChangeDiskType = true;
    struct Case {
        qint64 Progress;
        TDiskTypes Type;
        qint64 Max;
    } cases[] = {
        {800000000, dtDVD4, 4700307456}, {737279999, dtCD_700, 737280000},    {737280000, dtDVD4, 4700307456},
        {8543666176, dtBR, 25025314816}, {30000000000, dtOther, 30000000000},
    };
    // The CD limit itself counts as too big: 737,279,999 bytes still pick the CD, one byte more
    // picks the DVD. The second case also steps back from DVD to CD, so the type follows a
    // shrinking project too. Beyond the Blu-ray size of 25,025,314,816 the progress itself becomes
    // the capacity, as with 30,000,000,000.
    for (const Case& c : cases) {
        bar.SetProgress(c.Progress);
        EXPECT_EQ(bar.DiskType(), c.Type) << c.Progress;
        EXPECT_EQ(bar.DiskMax(), c.Max) << c.Progress;
    }
    // Nothing used: the type stays.
    bar.SetProgress(0);
    EXPECT_EQ(bar.DiskType(), dtOther);
}

TEST(DiskProgress, PaddingsStayInsideTheHeight)
{
    TDiskProgress bar; // 80 pixels high
    bar.SetTopPadding(80);
    EXPECT_EQ(bar.TopPadding(), 0);
    bar.SetTopPadding(79);
    EXPECT_EQ(bar.TopPadding(), 79);
    bar.SetBottomProgSize(81);
    EXPECT_EQ(bar.BottomProgZise(), 30);
    // The top padding must be below the height, but the band may equal it. The 80 is taken while
    // the padding is still 79, so the two are not checked against each other.
    bar.SetBottomProgSize(80);
    EXPECT_EQ(bar.BottomProgZise(), 80);
}

TEST(DiskProgress, BandsAreGreenToNinetyPercentOrangeToFullRedBeyond)
{
    struct Case {
        int Percent;
        std::vector<std::pair<int, int>> Bands; // used, warning, over
    } cases[] = {
        {80, {{0, 160}}},
        {95, {{0, 180}, {180, 190}}},
        {100, {{0, 180}, {180, 200}}},
        {200, {{0, 180}, {180, 200}, {200, 300}}}, // red to the right edge of the control
        {0, {{0, 0}}},
    };
    // Orange starts at 90 percent of the 200-pixel scale, pixel 180, so 95 percent ends at 190.
    // Zero progress still yields one green band, of no width.
    for (const Case& c : cases) {
        TDiskProgress bar; // 300 wide: a scale of 200 pixels
        bar.SetDiskType(dtDVD4);
        // Dividing first drops the remainder, so 100 percent comes to 4,700,307,400 bytes, 56
        // below the capacity, and no red band appears. AutoChangeDiskType is not switched on here,
        // so 200 percent overfills the DVD instead of moving to a larger disc.
        bar.SetProgress(bar.DiskMax() / 100 * c.Percent);
        const TDiskProgressLayout layout = bar.Layout(dtDVD4, TenPerCharacter);
        std::vector<std::pair<int, int>> bands;
        for (const TDiskProgressBand& b : layout.Bands)
            bands.push_back({b.Left, b.Right});
        EXPECT_EQ(bands, c.Bands) << c.Percent << "%";
        EXPECT_EQ(layout.BandTop, 0);
        EXPECT_EQ(layout.BandBottom, 30);
    }
}

TEST(DiskProgress, WithoutACapacityTheBarIsEmpty)
{
    TDiskProgress bar;
    bar.SetDiskType(dtOther);
    bar.SetProgress(1000);
    // dtOther brings no capacity of its own. With any other value here the checks below would miss
    // the case they are for, hence the ASSERT.
    ASSERT_EQ(bar.DiskMax(), 0);
    const TDiskProgressLayout layout = bar.Layout(dtCD_700, TenPerCharacter);
    EXPECT_TRUE(layout.Bands.empty());
    EXPECT_TRUE(layout.Ticks.empty());
    TBitmap32 picture;
    bar.PaintDiskProgress(picture, dtCD_700); // must not divide by zero
    EXPECT_EQ(picture.Width(), 300);
}

TEST(DiskProgress, ScaleLabelsEveryOtherMarkOnANarrowBarAndEveryMarkOnAWideOne)
{
    struct Case {
        TDiskTypes Type;
        int Width;
        QStringList Labels;
    } cases[] = {
        {dtCD_700, 300, {"0 MB", "200 MB", "400 MB", "600 MB", "800 MB"}},
        {dtCD_700, 1000, {"0 MB", "100 MB", "200 MB", "300 MB", "400 MB", "500 MB", "600 MB", "700 MB"}},
        {dtDVD4, 300, {"0 GB", "2 GB", "4 GB"}},
        // The scale runs past the capacity; a mark whose label would reach past the right edge goes unlabelled.
        {dtDVD9, 1000, {"0 GB", "1 GB", "2 GB", "3 GB", "4 GB", "5 GB", "6 GB", "7 GB", "8 GB"}},
        // Blu-ray labels every mark only above 1000 pixels.
        {dtBR,
         1000,
         {"0 GB", "2 GB", "4 GB", "6 GB", "8 GB", "10 GB", "12 GB", "14 GB", "16 GB", "18 GB", "20 GB", "22 GB",
          "24 GB"}},
        {dtOther, 1000, {}},
    };
    for (const Case& c : cases) {
        TDiskProgress bar;
        bar.SetSize(c.Width, 80);
        // dtOther borrows the CD capacity, so its empty label list comes from having no scale and
        // not from an empty bar.
        bar.SetDiskSize(DiskTypeCapacity(c.Type == dtOther ? dtCD_700 : c.Type));
        // For a DVD at 300 pixels, 1 GB (1,073,741,824 bytes) takes about 45.7 of the 200 scale
        // pixels. The 6 GB mark falls near pixel 274, where a 40-pixel label would pass the edge
        // at 300, so 4 GB is the last one.
        const TDiskProgressLayout layout = bar.Layout(c.Type, TenPerCharacter);
        QStringList labels;
        for (const TDiskProgressLabel& l : layout.Labels) {
            labels << l.Text;
            EXPECT_LT(l.X + 10 * l.Text.size(), c.Width + 10) << l.Text.toStdString();
        }
        EXPECT_EQ(labels, c.Labels) << int(c.Type) << " at " << c.Width;
    }
}

TEST(DiskProgress, TicksMarkEachUnitWithMinorTicksBetween)
{
    TDiskProgress bar;
    bar.SetSize(1000, 80);
    bar.SetTopPadding(4);
    bar.SetDiskSize(kCapacityCD);
    const TDiskProgressLayout layout = bar.Layout(dtCD_700, TenPerCharacter);
    // 8 labels, each with 4 minor ticks before its major tick.
    ASSERT_EQ(layout.Ticks.size(), 8u * 5u);
    // 900 pixels for 737,280,000 bytes: 128 pixels per 100 MB.
    const double perUnit = 900.0 * 104857600 / 737280000;
    // Index 4 is the first major tick, at 100 MB and pixel 128; index 1 is a minor one, a quarter
    // unit along at pixel 32. Both hang from the top padding of 4, the major 10 pixels long and
    // the minor 5. Label 0 belongs to the zero mark, so label 1 goes with tick 4.
    EXPECT_EQ(layout.Ticks[4].X, int(std::nearbyint(perUnit)));
    EXPECT_EQ(layout.Ticks[4].Top, 4);
    EXPECT_EQ(layout.Ticks[4].Bottom, 14);
    EXPECT_EQ(layout.Ticks[1].X, int(std::nearbyint(perUnit / 4)));
    EXPECT_EQ(layout.Ticks[1].Bottom, 9);
    EXPECT_EQ(layout.Labels[1].X, layout.Ticks[4].X - 7);
    EXPECT_EQ(layout.Labels[1].Y, 14);
}

TEST(DiskProgress, PaintsGradientsInTheBarsColours)
{
    TDiskProgress bar;
    bar.SetDiskSize(kCapacityCD);
    // Twice the capacity brings out all three bands, at 0 to 180, 180 to 200 and 200 to 300. The
    // columns 50, 183 and 250 probed below each fall in one of them, and row 29 is the last of the
    // 30-pixel band.
    bar.SetProgress(bar.DiskMax() * 2);
    TBitmap32 picture;
    bar.PaintDiskProgress(picture);
    ASSERT_EQ(picture.Width(), 300);
    ASSERT_EQ(picture.Height(), 80);
    // Band rows run from the top colour to the bottom colour ($00BBGGRR).
    EXPECT_EQ(picture.Pixel(50, 0), Color32OfTColor(0x11DF49));
    EXPECT_EQ(picture.Pixel(50, 29), Color32OfTColor(0x00B000));
    EXPECT_EQ(picture.Pixel(183, 0), Color32OfTColor(0x56A3EF));
    EXPECT_EQ(picture.Pixel(250, 29), Color32OfTColor(0x0000FF));
    EXPECT_EQ(picture.Pixel(250, 0), Color32(0xFF, 0x42, 0x42));
    // The background below the band darkens to its bottom colour.
    EXPECT_EQ(picture.Pixel(299, 79), Color32OfTColor(0x625E59));
    EXPECT_GT(GreenComponent(picture.Pixel(290, 31)), GreenComponent(picture.Pixel(290, 79)));
}

TEST(DiskProgress, ViewRedrawsOnRepaintAndHandsAClickToItsParent)
{
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    auto* edit = new QLineEdit(&page);
    auto* view = new TDiskProgressView(&page);
    layout->addWidget(edit);
    layout->addWidget(view);
    page.resize(700, 200);
    page.show();
    page.activateWindow();
    // Qt reports a focus widget only while one of the application's windows is active, so the
    // focus check at the end depends on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    view->Bar().SetBottomProgSize(36);
    view->Bar().SetDiskType(dtDVD4);
    view->Bar().SetProgress(view->Bar().DiskMax() / 100 * 95);
    view->Bar().Repaint();
    const QImage shot = view->grab().toImage();
    const QString folder = compilationtest::ScreenshotFolder();
    shot.save(folder + QStringLiteral("/disc-fill-bar.png"));
    EXPECT_EQ(shot.width(), view->width());
    // Row 35 is the last of the 36-pixel band, so it shows the gradient's bottom green. The image
    // is read in widget coordinates, which agree at a device pixel ratio of 1.
    EXPECT_EQ(QColor(shot.pixel(5, 35)), QColor(0x00, 0xB0, 0x00));

    // The edit takes the focus first, so that the press has something to move. sendEvent delivers
    // the press before it returns, and the result can be checked at once.
    edit->setFocus();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), view->mapToGlobal(QPointF(10, 10)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    EXPECT_EQ(QApplication::focusWidget(), &page);
}

} // namespace
