// Fills and strokes: the paints and their ground, transparency, the cache,
// the grown band, dashes, limits and document defaults. The dashed outline is
// compared with a small golden image made by this code
// (VELMORA_UPDATE_GOLDEN=1 writes it anew).

#include "PlxPaintTestSupport.h"
#include "graphics/PlxFill.h"
#include "graphics/PlxStroke.h"
#include "graphics/PlxXml.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr TColor32 Red = 0xFFFF0000u;
constexpr TColor32 Blue = 0xFF0000FFu;
constexpr TColor32 Green = 0xFF00FF00u;

TPolygon32 Polygon(std::initializer_list<std::pair<double, double>> Points, bool Closed = true)
{
    TPolygon32 p;
    // The flag alone closes the contour; the first point is not repeated at the end. All points go
    // into one contour, which is why tests can take Points()[0].
    p.Closed = Closed;
    for (const auto& [x, y] : Points)
        p.Add(FixedPoint(x, y));
    return p;
}

void ScaleTwice(TPlxGraphic& G)
{
    // With a scale of 2, a value is written and read in design units but stored and saved at half
    // that number.
    G.OnGetDesign = [](TPlxGraphic*, float& Scale) { Scale = 2; };
}

// Dashes written as whole-number points.
using Dash = std::vector<std::pair<double, double>>;
TPlxDashes Dashes(std::initializer_list<Dash> List)
{
    // An empty entry in the list becomes an empty dash, not a skipped one. The "line of 20" case
    // needs this to describe its last dash.
    TPlxDashes dashes;
    for (const Dash& d : List) {
        dashes.emplace_back();
        for (const auto& [x, y] : d)
            dashes.back().push_back(FixedPoint(x, y));
    }
    return dashes;
}

TBitmap32 Ground(int W, int H, TColor32 Color = 0)
{
    TBitmap32 b(W, H);
    // The default colour is fully clear, so a pixel that still equals 0 was not painted.
    b.Clear(Color);
    return b;
}

} // namespace

// --- fills ------------------------------------------------------------------

TEST(PlxFill, TransparencyFadesTheBufferOrBlendsTowardTheGround)
{
    struct Case {
        const char* Name;
        TPlxFillMode Mode;
        float Transparent;
        TColor32 BackColor;
        int MasterAlpha;
        TColor32 Pixel;
    };
    // Without a ground the transparency goes into the buffer's master alpha and the pixels keep
    // the full colour: 0.25 x 255 = 63.75 rounds to 64 and leaves 191. With a ground the master
    // alpha stays at 255 and the colour itself moves toward the ground.
    const Case cases[] = {
        // 255 - Round(127.5): halves go to even.
        {"half, no ground", fm_Solid, 0.5f, 0, 127, Red},
        {"opaque", fm_Solid, 0, 0, 255, Red},
        {"solid ignores the ground when clearing", fm_Solid, 0, Blue, 255, Red},
        {"all the way to the ground", fm_Solid, 1, Blue, 255, Blue},
        {"gradient over the ground", fm_Gradient, 1, Green, 255, Green},
        {"a clear ground counts as none", fm_Solid, 0.25f, 0x00FFFFFFu, 191, Red},
    };
    for (const Case& c : cases) {
        auto fill = PlxCreate<TPlxFill>();
        fill->SetMode(c.Mode);
        fill->SetSolid(Red);
        fill->SetTransparent(c.Transparent);
        fill->BackColor = c.BackColor;
        TBitmap32 b = Ground(6, 6);
        fill->Draw(&b);
        EXPECT_EQ(b.MasterAlpha(), c.MasterAlpha) << c.Name;
        EXPECT_EQ(b.Pixel(3, 3), c.Pixel) << c.Name;
    }
}

TEST(PlxFill, TheGroundShowsUnderTransparentGradientColours)
{
    auto fill = PlxCreate<TPlxFill>();
    fill->SetMode(fm_Gradient);
    // The solid colour still matters in gradient mode: it is what shows through clear gradient
    // colours as long as BackColor is clear. An opaque BackColor takes its place below.
    fill->SetSolid(Red);
    fill->Gradient()->SetColors({0x00000000u, 0x00000000u});
    TBitmap32 b = Ground(8, 8);
    fill->Draw(&b);
    EXPECT_EQ(b.Pixel(4, 4), Red);
    fill->BackColor = Blue;
    fill->Draw(&b);
    EXPECT_EQ(b.Pixel(4, 4), Blue);
    // Half-transparent colours mix with the ground.
    fill->BackColor = 0;
    // Alpha 0x80 is 128, so blue contributes 128 and the red below it 255 - 128 = 127, while the
    // result stays opaque.
    fill->Gradient()->SetColors({0x800000FFu, 0x800000FFu});
    fill->Draw(&b);
    EXPECT_NEAR(RedComponent(b.Pixel(4, 4)), 127, 1);
    EXPECT_NEAR(BlueComponent(b.Pixel(4, 4)), 128, 1);
    EXPECT_EQ(AlphaComponent(b.Pixel(4, 4)), 255);
}

TEST(PlxFill, WritersLimitTheirValues)
{
    auto fill = PlxCreate<TPlxFillPolygon>();
    ScaleTwice(*fill);
    fill->SetTransparent(1.7f);
    EXPECT_EQ(fill->Transparent(), 1);
    fill->SetTransparent(-2);
    EXPECT_EQ(fill->Transparent(), 0);
    // 0.2 design units become 1, kept as 0.5 document units.
    fill->SetGrowWidth(0.2f);
    EXPECT_EQ(fill->GrowWidth(), 1);
    TPlxXml xml;
    fill->Save(&xml, nullptr);
    EXPECT_EQ(xml.Root()->FindProperty(QStringLiteral("GrowWidth")), nullptr); // the design value 1 is the default
    fill->SetGrowWidth(3e9f);
    EXPECT_EQ(fill->GrowWidth(), 10000);
    // Ordinals outside an enumeration are ignored. Rounded and closed are the values of a new
    // object, not the bevelled and squared defaults of a document, so the results show that the
    // old values were kept.
    fill->SetMode(TPlxFillMode(9));
    fill->SetJoinStyle(TPlxFillJoinStyle(-1));
    fill->SetEndStyle(TPlxFillEndStyle(4));
    EXPECT_EQ(fill->Mode(), fm_Solid);
    EXPECT_EQ(fill->JoinStyle(), fjs_Rounded);
    EXPECT_EQ(fill->EndStyle(), fes_Closed);
}

TEST(PlxFill, TheCacheLivesBetweenTheOuterBrackets)
{
    auto fill = PlxCreate<TPlxFill>();
    fill->SetSolid(Green);
    TBitmap32 surface(10, 5);
    surface.SetDrawMode(dmBlend);
    EXPECT_EQ(fill->Cache(), nullptr);
    // The first bracket renders the paint at the size of the rectangle, 7 x 3, and takes over the
    // surface's draw mode. It is not the full 10 x 5 surface.
    fill->BeginCache(&surface, {0, 0, 7, 3});
    ASSERT_NE(fill->Cache(), nullptr);
    TBitmap32* cache = fill->Cache();
    EXPECT_EQ(cache->Width(), 7);
    EXPECT_EQ(cache->DrawMode(), dmBlend);
    EXPECT_EQ(cache->Pixel(6, 2), Green);
    // A nested bracket only raises the count: the larger rectangle is ignored and the pointer
    // stays valid. The cache is released by the EndCache that matches the first BeginCache.
    fill->BeginCache(&surface, {0, 0, 99, 99});
    EXPECT_EQ(fill->Cache(), cache);
    fill->EndCache();
    EXPECT_EQ(fill->Cache(), cache);

    // The paint with every alpha 0, for the polygon laid over it next.
    TBitmap32 prepared(10, 5);
    prepared.Clear(Red);
    // The 7 x 3 cache is smaller than this bitmap, so column 8 must end up clear instead of
    // keeping the red it held.
    fill->PrepareSurface(&prepared, {});
    EXPECT_EQ(prepared.Pixel(3, 1), Green & 0x00FFFFFFu);
    EXPECT_EQ(prepared.Pixel(8, 1), 0u);
    fill->EndCache();
    EXPECT_EQ(fill->Cache(), nullptr);
    fill->EndCache(); // one too many changes nothing
    EXPECT_EQ(fill->CacheRef(), 0);

    // Drawn stretched into a rectangle of the buffer.
    TBitmap32 b = Ground(10, 10);
    // The edges go to the nearest whole pixel, 2.4 to 2 and 2.6 to 3, and the right edge 6 is not
    // painted. Draw opens and closes its own bracket, so no cache is left afterwards.
    fill->Draw(&b, {2.4f, 2.6f, 6, 8});
    EXPECT_EQ(b.Pixel(2, 3), Green);
    EXPECT_EQ(b.Pixel(2, 2), 0u);
    EXPECT_EQ(b.Pixel(6, 5), 0u);
    EXPECT_EQ(fill->Cache(), nullptr);
}

TEST(PlxFill, ADisabledFillDrawsNothing)
{
    auto fill = PlxCreate<TPlxFillPolygon>();
    fill->SetSolid(Red);
    fill->SetGrowEnable(true);
    fill->SetEnable(false);
    TBitmap32 b = Ground(10, 10);
    TPolygon32 square = Polygon({{1, 1}, {9, 1}, {9, 9}, {1, 9}});
    // Growing replaces the polygon's points, so a copy is needed to show that a disabled fill
    // leaves them alone even with GrowEnable set.
    const TArrayOfArrayOfFixedPoint before = square.Points();
    fill->Draw(&b);
    fill->DrawPolygon(&b, square);
    EXPECT_EQ(b.Pixel(5, 5), 0u);
    EXPECT_EQ(square.Points(), before);
}

TEST(PlxFill, PolygonsArePaintedWithThePatternAtTheBuffersOrigin)
{
    auto fill = PlxCreate<TPlxFillPolygon>();
    fill->SetMode(fm_Gradient);
    fill->Gradient()->SetColors({Red, Blue});
    TBitmap32 b = Ground(40, 10);
    TPolygon32 right = Polygon({{30, 0}, {40, 0}, {40, 10}, {30, 10}});
    right.Antialiased = false;
    fill->DrawPolygon(&b, right);
    // The right end of a gradient across the whole buffer, not a whole
    // gradient squeezed into the polygon.
    EXPECT_GT(BlueComponent(b.Pixel(35, 5)), 180);
    EXPECT_EQ(b.Pixel(20, 5), 0u);
    // Transparency reaches the polygon through the pattern's master alpha.
    fill->SetMode(fm_Solid);
    fill->SetSolid(Red);
    fill->SetTransparent(0.5f);
    TBitmap32 faint = Ground(10, 10);
    TPolygon32 all = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    fill->DrawPolygon(&faint, all);
    EXPECT_EQ(AlphaComponent(faint.Pixel(5, 5)), 127);
}

TEST(PlxFill, TheGrownBandIsARingAlongEachContour)
{
    struct Case {
        const char* Name;
        TPlxFillEndStyle End;
        bool Closed;
        bool Inside; // the middle of the shape painted
        bool Band;   // a point on the open side's line painted
    };
    const Case cases[] = {
        {"closed ring", fes_Closed, true, false, true},
        // An open contour still gets a ring: the line is closed first.
        {"ring along an open contour", fes_Closed, false, false, true},
        {"open band", fes_Butt, false, false, false},
    };
    for (const Case& c : cases) {
        auto fill = PlxCreate<TPlxFillPolygon>();
        fill->SetSolid(Red);
        fill->SetGrowEnable(true);
        fill->SetGrowWidth(4);
        fill->SetEndStyle(c.End);
        fill->SetJoinStyle(fjs_Mitered);
        // Three sides of a square; the fourth (x = 10) is the open side.
        TPolygon32 p = Polygon({{10, 10}, {30, 10}, {30, 30}, {10, 30}}, c.Closed);
        // The mode is set to winding so that the change to alternate can be seen. Alternate
        // filling leaves the area between the two contours painted and the middle empty, whichever
        // way they run.
        p.FillMode = pfWinding;
        TBitmap32 b = Ground(40, 40);
        fill->DrawPolygon(&b, p);
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(p.FillMode, pfAlternate);
        // A ring consists of an outer and an inner contour; an open band is one outline running
        // around the line.
        EXPECT_EQ(p.Points().size(), c.End == fes_Closed ? 2u : 1u);
        // A width of 4 puts the band 2 pixels to each side of the line, so row 10 is covered and
        // row 5 is well outside.
        EXPECT_EQ(b.Pixel(20, 10), Red);
        EXPECT_EQ(b.Pixel(30, 20), Red);
        EXPECT_EQ(b.Pixel(20, 20) == Red, c.Inside);
        EXPECT_EQ(b.Pixel(10, 20) == Red, c.Band);
        EXPECT_EQ(b.Pixel(20, 5), 0u);
    }
    // Without GrowEnable the polygon is filled as it is and kept.
    auto plain = PlxCreate<TPlxFillPolygon>();
    TPolygon32 p = Polygon({{10, 10}, {30, 10}, {30, 30}, {10, 30}});
    const TArrayOfArrayOfFixedPoint before = p.Points();
    TBitmap32 b = Ground(40, 40);
    plain->DrawPolygon(&b, p);
    EXPECT_EQ(p.Points(), before);
    // A new fill is enabled and paints opaque white, so no colour has to be set here.
    EXPECT_EQ(b.Pixel(20, 20), 0xFFFFFFFFu);
}

TEST(PlxFill, DocumentsAndCopies)
{
    // An element without styles loads bevelled and squared; a new object is
    // rounded and closed, and saving writes that.
    auto bare = Loaded<TPlxFillPolygon>("<TPlxFillPolygon/>");
    EXPECT_EQ(bare->JoinStyle(), fjs_Bevelled);
    EXPECT_EQ(bare->EndStyle(), fes_Squared);
    auto fresh = PlxCreate<TPlxFillPolygon>();
    EXPECT_EQ(fresh->JoinStyle(), fjs_Rounded);
    EXPECT_EQ(fresh->EndStyle(), fes_Closed);
    // If saving left these two out, loading would give bevelled and squared, so the round trip
    // proves that they are written.
    auto back = Loaded<TPlxFillPolygon>(Saved(*fresh));
    EXPECT_EQ(back->JoinStyle(), fjs_Rounded);
    EXPECT_EQ(back->EndStyle(), fes_Closed);

    // Hostile values take what the writers allow, bad ordinals the defaults.
    auto hostile = Loaded<TPlxFillPolygon>(
        R"(<TPlxFillPolygon Mode="77" Transparent="5" GrowWidth="-3" JoinStyle="9" EndStyle="-2"/>)");
    EXPECT_EQ(hostile->Mode(), fm_Solid);
    EXPECT_EQ(hostile->Transparent(), 1);
    EXPECT_EQ(hostile->GrowWidth(), 1);
    EXPECT_EQ(hostile->JoinStyle(), fjs_Bevelled);
    EXPECT_EQ(hostile->EndStyle(), fes_Squared);

    // A copy takes the paint, not the owner's ground.
    auto from = PlxCreate<TPlxFillPolygon>();
    from->SetMode(fm_Gradient);
    from->SetSolid(Blue);
    from->SetTransparent(0.3f);
    from->Gradient()->SetColors({Red, Green});
    from->SetGrowEnable(true);
    // The ground belongs to whoever owns the fill. Red is set here so that a copy taking it over
    // would show in the last check.
    from->BackColor = Red;
    auto to = PlxCreate<TPlxFillPolygon>();
    to->Assign(from.get());
    EXPECT_EQ(to->Mode(), fm_Gradient);
    EXPECT_EQ(to->Solid(), Blue);
    EXPECT_EQ(to->Transparent(), 0.3f);
    EXPECT_EQ(to->Gradient()->Colors(), (TArrayOfColor32{Red, Green}));
    EXPECT_TRUE(to->GrowEnable());
    EXPECT_EQ(to->BackColor, 0u);
}

// --- strokes ----------------------------------------------------------------

TEST(MakeDashes, CutsAContourFromItsFirstPoint)
{
    struct Case {
        const char* Name;
        TArrayOfFixedPoint Points;
        TFloatPoint Pattern;
        bool Closed;
        TPlxDashes Expected;
    };
    // Pattern is dash length, then gap. On the line of 20 with 8 and 3, dashes cover 0 to 8 and 11
    // to 19; the next gap runs past the end, which leaves an empty dash. The square's outline is
    // 40 long, five periods of 8, so a sixth dash starts exactly at the end and has two equal
    // points.
    const Case cases[] = {
        {"line of 20",
         Polygon({{0, 0}, {20, 0}}).Points()[0],
         {8, 3},
         false,
         Dashes({{{0, 0}, {8, 0}}, {{11, 0}, {19, 0}}, {}})},
        // The first boundary falls on the corner.
        {"corner",
         Polygon({{0, 0}, {4, 0}, {4, 10}}).Points()[0],
         {4, 2},
         false,
         Dashes({{{0, 0}, {4, 0}}, {{4, 2}, {4, 6}}, {{4, 8}, {4, 10}}})},
        // All four sides; dashes over a corner keep it; no wrap at the end.
        {"closed square",
         Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}).Points()[0],
         {6, 2},
         true,
         Dashes({{{0, 0}, {6, 0}},
                 {{8, 0}, {10, 0}, {10, 4}},
                 {{10, 6}, {10, 10}, {8, 10}},
                 {{6, 10}, {0, 10}},
                 {{0, 8}, {0, 2}},
                 {{0, 0}, {0, 0}}})},
        // A closed contour of one point comes back as a dash of two equal points.
        {"one point", Polygon({{3, 4}}).Points()[0], {2, 2}, true, Dashes({{{3, 4}, {3, 4}}})},
        {"no points", {}, {2, 2}, false, {}},
        {"no dash", Polygon({{0, 0}, {9, 0}}).Points()[0], {0, 2}, false, {}},
        {"negative gap", Polygon({{0, 0}, {9, 0}}).Points()[0], {2, -1}, false, {}},
        {"NaN", Polygon({{0, 0}, {9, 0}}).Points()[0], {float(NAN), 1}, false, {}},
    };
    for (const Case& c : cases) {
        // The output starts with a leftover dash, so a call that refuses its input without
        // clearing the list would fail the comparison.
        TPlxDashes dashes{{FixedPoint(1, 1)}};
        MakeDashes(c.Points, c.Pattern, c.Closed, dashes);
        EXPECT_EQ(dashes, c.Expected) << c.Name;
    }
}

TEST(PlxStrokePolygon, WritersLimitWidthAndDashLength)
{
    auto stroke = PlxCreate<TPlxStrokePolygon>();
    // Both parts are limited to 0.1..5. The lower limit matters because MakeDashes gives no dashes
    // at all for a dash length of 0.
    stroke->SetDashLength({0, 10});
    EXPECT_EQ(stroke->DashLength(), (TFloatPoint{0.1f, 5}));
    stroke->SetWidth(0.5f);
    EXPECT_EQ(stroke->Width(), 1);
    ScaleTwice(*stroke);
    // The minimum of 1 applies in design units, so at a scale of 2 it is stored, and saved, as
    // 0.5.
    stroke->SetWidth(0.5f);
    EXPECT_EQ(stroke->Width(), 1);
    TPlxXml xml;
    stroke->Save(&xml, nullptr);
    EXPECT_EQ(*xml.Root()->FindProperty(QStringLiteral("Width")), QStringLiteral("0.5"));
    stroke->SetStyle(TPlxStrokeStyle(3));
    stroke->SetDashStyle(TPlxStrokeDashStyle(-4));
    EXPECT_EQ(stroke->Style(), ss_Solid);
    EXPECT_EQ(stroke->DashStyle(), sds_Rounded);

    // Loading applies the same limits as the writers, and unknown styles become solid and rounded.
    auto hostile = Loaded<TPlxStrokePolygon>(
        R"(<TPlxStrokePolygon Width="-5" Style="7" DashStyle="3" DashLength.X="0" DashLength.Y="1e20"/>)");
    EXPECT_EQ(hostile->Width(), 1);
    EXPECT_EQ(hostile->Style(), ss_Solid);
    EXPECT_EQ(hostile->DashStyle(), sds_Rounded);
    EXPECT_EQ(hostile->DashLength(), (TFloatPoint{0.1f, 5}));
    auto butt = PlxCreate<TPlxStrokePolygon>();
    butt->SetDashStyle(sds_Butt);
    EXPECT_EQ(Loaded<TPlxStrokePolygon>(Saved(*butt))->DashStyle(), sds_Butt);
}

TEST(PlxStrokePolygon, ANewStrokeIsOffAndASolidOpenLineHasButtEnds)
{
    auto stroke = PlxCreate<TPlxStrokePolygon>();
    stroke->SetSolid(Red);
    stroke->SetWidth(4);
    TPolygon32 line = Polygon({{10, 10}, {30, 10}}, false);
    TBitmap32 b = Ground(40, 20);
    // This first call runs while the stroke is still disabled, so it must leave the buffer clear.
    stroke->DrawPolygon(&b, line);
    EXPECT_EQ(b.Pixel(20, 10), 0u);
    stroke->SetEnable(true);
    // A width of 4 around y = 10 covers rows 8 to 11. Butt ends stop at the end points, so columns
    // 10 to 29 are painted, and 9 and 30 are not.
    stroke->DrawPolygon(&b, line);
    EXPECT_EQ(b.Pixel(20, 9), Red);
    EXPECT_EQ(b.Pixel(10, 10), Red);
    EXPECT_EQ(b.Pixel(9, 10), 0u);
    EXPECT_EQ(b.Pixel(30, 10), 0u);
    EXPECT_EQ(b.Pixel(20, 13), 0u);
    EXPECT_EQ(line.Points().size(), 1u);
}

TEST(PlxStrokePolygon, ADashedSquareWithRoundedEndsMatchesItsGoldenImage)
{
    auto stroke = PlxCreate<TPlxStrokePolygon>();
    stroke->SetEnable(true);
    stroke->SetSolid(0xFF2050A0u);
    stroke->SetWidth(4);
    stroke->SetStyle(ss_Dash);
    stroke->SetDashStyle(sds_Rounded);
    stroke->SetDashLength({3, 2});
    TPolygon32 square = Polygon({{12, 12}, {52, 12}, {52, 52}, {12, 52}});
    TBitmap32 b = Ground(64, 64, 0xFFFFFFFFu);
    stroke->DrawPolygon(&b, square);

    const QString path = QStringLiteral(VELMORA_TEST_DATA "/stroke-dashed-square-64.png");
    // With the variable set the test writes the image and returns without comparing, so it proves
    // nothing until it is run again without it.
    if (qEnvironmentVariableIsSet("VELMORA_UPDATE_GOLDEN")) {
        QDir().mkpath(QStringLiteral(VELMORA_TEST_DATA));
        ASSERT_TRUE(b.ToImage().save(path));
        return;
    }
    // A missing or unreadable file gives a null image, which stays null through the conversion and
    // is caught by the next line. The size is checked before the loop because the loop reads 64 x
    // 64 pixels from both.
    const QImage golden = QImage(path).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(golden.isNull()) << path.toStdString();
    ASSERT_EQ(golden.size(), QSize(64, 64));
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const QRgb g = golden.pixel(x, y);
            const TColor32 p = b.Pixel(x, y);
            // A difference of 2 in a channel is allowed for small rounding differences along
            // smoothed edges. The first pixel beyond that ends the test, so one changed dash does
            // not print thousands of failures.
            ASSERT_NEAR(qRed(g), RedComponent(p), 2) << x << "," << y;
            ASSERT_NEAR(qGreen(g), GreenComponent(p), 2) << x << "," << y;
            ASSERT_NEAR(qBlue(g), BlueComponent(p), 2) << x << "," << y;
            ASSERT_NEAR(qAlpha(g), AlphaComponent(p), 2) << x << "," << y;
        }
}
