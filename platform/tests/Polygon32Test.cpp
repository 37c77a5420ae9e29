/*
 * Checks the pixels polygons lay on small bitmaps, the points affine transformations give and the
 * outlines text is turned into. The fill tests build shapes with Rect, draw them on a new
 * TBitmap32 and read pixels back. The text test measures one word plainly, then compares each
 * altered setting with bounds worked out from that measurement. Y grows downwards throughout.
 */
#include "platform/Polygon32.h"
#include "platform/Text32.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The corners run right along the top, then down, so contours made here turn the same way; the
// winding test depends on it.
TPolygon32 Rect(double l, double t, double r, double b)
{
    TPolygon32 p;
    p.Add(FixedPoint(l, t));
    p.Add(FixedPoint(r, t));
    p.Add(FixedPoint(r, b));
    p.Add(FixedPoint(l, b));
    return p;
}

// A new bitmap holds 0 everywhere, so this counts what was drawn, a faint pixel as much as a solid
// one.
int CountSet(const TBitmap32& b)
{
    int n = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            n += b.Pixel(x, y) != 0;
    return n;
}

} // namespace

TEST(Polygon32, FillCoversExactlyTheShapesPixels)
{
    TBitmap32 b(10, 10);
    Rect(2, 3, 6, 5).DrawFill(b, Color32(255, 0, 0));
    // Right and bottom edges are exclusive: columns 2 to 5 by rows 3 to 4 make 4 x 2 = 8 pixels.
    EXPECT_EQ(CountSet(b), 8);
    EXPECT_EQ(b.Pixel(2, 3), Color32(255, 0, 0));
    EXPECT_EQ(b.Pixel(5, 4), Color32(255, 0, 0));
    // An edge through the middle of a pixel covers half of it.
    TBitmap32 half(4, 1);
    Rect(0, 0, 1.5, 1).DrawFill(half, Color32(0, 0, 255));
    EXPECT_NEAR(AlphaComponent(half.Pixel(1, 0)), 128, 3);
    // Coverage goes into alpha alone: had the colour been scaled by it too, this sum would be
    // about 128.
    EXPECT_EQ(RedComponent(half.Pixel(1, 0)) + BlueComponent(half.Pixel(1, 0)), 255); // colour kept on clear
    TPolygon32 sharp = Rect(0, 0, 1.5, 1);
    sharp.Antialiased = false;
    TBitmap32 hard(4, 1);
    sharp.DrawFill(hard, Color32(0, 0, 255));
    // The edge at 1.5 runs through the centre of pixel 1, so full or empty will do, but nothing
    // between.
    EXPECT_TRUE(AlphaComponent(hard.Pixel(1, 0)) == 0 || AlphaComponent(hard.Pixel(1, 0)) == 255);
}

TEST(Polygon32, FillModesDecideWhereOverlapsCount)
{
    // Two squares, the second inside the first, drawn the same way round.
    TPolygon32 p = Rect(0, 0, 8, 8);
    p.NewLine();
    p.AddPoints(Rect(2, 2, 6, 6).Points()[0]);
    for (const auto mode : {pfAlternate, pfWinding}) {
        p.FillMode = mode;
        TBitmap32 b(8, 8);
        p.DrawFill(b, Color32(1, 1, 1));
        // Pixel (4, 4) lies in both squares: two crossings are even, so pfAlternate leaves a hole,
        // while two turns the same way add up to 2, which pfWinding fills.
        EXPECT_EQ(b.Pixel(4, 4) != 0, mode == pfWinding) << mode;
        EXPECT_NE(b.Pixel(1, 1), 0u);
    }
}

TEST(Polygon32, PatternFillerIsAnchoredAtTheOrigin)
{
    TBitmap32 pattern(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            pattern.SetPixel(x, y, Color32(x * 10, y * 10, 0));
    TBitmapPolygonFiller filler;
    // The filler keeps a pointer, so the master alpha set on the pattern further down reaches the
    // second fill.
    filler.Pattern = &pattern;
    TBitmap32 b(6, 6);
    Rect(1, 2, 6, 6).DrawFill(b, filler);
    // Each pattern pixel encodes its own position. Anchored at the polygon's corner, (1, 2) would
    // show pattern pixel (0, 0) instead; column 5 wraps to 5 - 4 = 1.
    EXPECT_EQ(b.Pixel(1, 2), Color32(10, 20, 0));
    EXPECT_EQ(b.Pixel(3, 3), Color32(30, 30, 0));
    EXPECT_EQ(b.Pixel(5, 5), Color32(10, 10, 0)); // beyond the pattern it repeats
    EXPECT_EQ(b.Pixel(0, 0), 0u);
    // The pattern's master alpha scales what is laid down.
    pattern.SetMasterAlpha(0);
    TBitmap32 none(6, 6);
    Rect(0, 0, 6, 6).DrawFill(none, filler);
    EXPECT_EQ(CountSet(none), 0);
}

TEST(Polygon32, TransformationAndClipping)
{
    TAffineTransformation t;
    t.Translate(3, 0);
    TBitmap32 b(10, 4);
    b.SetClipRect({0, 0, 5, 4});
    // Moved by 3, the square spans columns 3 to 6; the clip rectangle, whose right edge 5 is
    // exclusive, leaves 3 and 4.
    Rect(0, 0, 4, 4).DrawFill(b, Color32(1, 1, 1), &t);
    EXPECT_EQ(b.Pixel(2, 1), 0u);
    EXPECT_NE(b.Pixel(3, 1), 0u);
    EXPECT_NE(b.Pixel(4, 1), 0u);
    EXPECT_EQ(b.Pixel(5, 1), 0u); // outside the clip rectangle
    // Points far outside any bitmap fill nothing and end at once.
    TBitmap32 c(4, 4);
    Rect(-30000, -30000, 30000, -20000).DrawFill(c, Color32(1, 1, 1));
    EXPECT_EQ(CountSet(c), 0);
    EXPECT_EQ(Rect(1, 2, 3, 4).GetBoundingRect(), (TFixedRect{FixedOne, 2 * FixedOne, 3 * FixedOne, 4 * FixedOne}));
}

TEST(AffineTransformation, RotationIsCounterClockwiseOnScreen)
{
    struct Case {
        double angle;
        TFloatPoint in, out;
    } cases[] = {
        {90, {1, 0}, {0, -1}}, {90, {0, 1}, {1, 0}}, {180, {1, 2}, {-1, -2}},
        {-90, {1, 0}, {0, 1}}, {0, {3, 4}, {3, 4}},
    };
    for (const auto& c : cases) {
        TAffineTransformation t;
        t.Rotate(0, 0, c.angle);
        const TFloatPoint p = t.Transform(c.in);
        EXPECT_NEAR(p.X, c.out.X, 1e-5) << c.angle;
        EXPECT_NEAR(p.Y, c.out.Y, 1e-5) << c.angle;
    }
    // Steps apply in the order given: turn about (5, 5), then move.
    TAffineTransformation t;
    t.Rotate(5, 5, 90);
    t.Translate(10, 0);
    // (6, 5) is (1, 0) from the centre, turns to (0, -1), which is (5, 4), and moves to (15, 4).
    // Moving first would give (5, -6).
    const TFloatPoint p = t.Transform(TFloatPoint{6, 5});
    EXPECT_NEAR(p.X, 15, 1e-5);
    EXPECT_NEAR(p.Y, 4, 1e-5);
    t.SrcRect = {0, 0, 10, 2};
    const TFloatRect bounds = t.GetTransformedBounds();
    EXPECT_NEAR(bounds.Right - bounds.Left, 2, 1e-4);
    EXPECT_NEAR(bounds.Bottom - bounds.Top, 10, 1e-4);
    EXPECT_EQ(Fixed(0.5 / 65536), 0); // halves to even
    EXPECT_EQ(Fixed(1.5 / 65536), 2);
    EXPECT_EQ(Fixed(1e12), 2147483647);
}

TEST(Text32, OutlinesAndTheirBounds)
{
    const TTrueTypeFont font(QStringLiteral("Arial"), 40, false, false);
    ASSERT_TRUE(font.IsValid());
    TText32 text;
    EXPECT_EQ(text.GetTextFixedRect(QString(), font), TFixedRect{});
    EXPECT_EQ(text.GetTextFixedRect(QStringLiteral("   "), font), TFixedRect{});
    EXPECT_TRUE(text.Get(QStringLiteral(" "), font, 0, 0).empty());

    const TFloatRect r = FloatRect(text.GetTextFixedRect(QStringLiteral("Menu"), font));
    EXPECT_LT(r.Top, -20); // capitals stand above the baseline
    EXPECT_NEAR(r.Bottom, 0, 1);
    EXPECT_GT(r.Right - r.Left, 60);
    // The outlines start at the insertion point and stay inside those bounds.
    const auto contours = text.Get(QStringLiteral("Menu"), font, 100, 50);
    ASSERT_FALSE(contours.empty());
    for (const auto& contour : contours)
        for (const TFixedPoint& p : contour) {
            // r was measured from (0, 0), so outlines set at (100, 50) lie within r moved by that
            // much, give or take rounding.
            ASSERT_GE(FixedToFloat(p.X), 100 + r.Left - 0.01);
            ASSERT_LE(FixedToFloat(p.X), 100 + r.Right + 0.01);
            ASSERT_GE(FixedToFloat(p.Y), 50 + r.Top - 0.01);
        }

    struct Case {
        const char* name;
        std::function<void(TText32&)> set;
        std::function<TFloatRect(const TFloatRect&)> expected;
    } cases[] = {
        {"mirrored", [](TText32& t) { t.Mirrored = true; },
         [](const TFloatRect& n) {
             return TFloatRect{-n.Right, n.Top, -n.Left, n.Bottom};
         }},
        {"inverted", [](TText32& t) { t.Inverted = true; },
         [](const TFloatRect& n) {
             return TFloatRect{n.Left, -n.Bottom, n.Right, -n.Top};
         }},
        {"scaled", [](TText32& t) { t.Scale(2, 0.5f); },
         [](const TFloatRect& n) {
             return TFloatRect{2 * n.Left, n.Top / 2, 2 * n.Right, n.Bottom / 2};
         }},
        {"turned 90", [](TText32& t) { t.Angle = 90; },
         [](const TFloatRect& n) {
             // A quarter turn sends (x, y) to (y, -x), so the old top becomes the left edge and
             // the old right, negated, the top.
             return TFloatRect{n.Top, -n.Right, n.Bottom, -n.Left};
         }},
    };
    for (const auto& c : cases) {
        TText32 t;
        c.set(t);
        const TFloatRect got = FloatRect(t.GetTextFixedRect(QStringLiteral("Menu"), font));
        const TFloatRect want = c.expected(r);
        EXPECT_NEAR(got.Left, want.Left, 0.6) << c.name;
        EXPECT_NEAR(got.Top, want.Top, 0.6) << c.name;
        EXPECT_NEAR(got.Right, want.Right, 0.6) << c.name;
        EXPECT_NEAR(got.Bottom, want.Bottom, 0.6) << c.name;
    }
    // A slant to the right moves the tops of the letters right.
    TText32 skewed;
    // Capitals rise more than 20 above the baseline, so a slant of 0.5 moves their tops by more
    // than 10.
    skewed.Skew(0.5f, 0);
    EXPECT_GT(FloatRect(skewed.GetTextFixedRect(QStringLiteral("I"), font)).Right,
              FloatRect(text.GetTextFixedRect(QStringLiteral("I"), font)).Right + 10);
    // Bold is wider; no glyphs below a height of 1.
    EXPECT_GT(FloatRect(text.GetTextFixedRect(QStringLiteral("Menu"), TTrueTypeFont("Arial", 40, true, false))).Right,
              r.Right);
    EXPECT_FALSE(TTrueTypeFont(QStringLiteral("Arial"), 0, false, false).IsValid());
}
