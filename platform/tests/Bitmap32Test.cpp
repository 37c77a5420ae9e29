/*
 * Checks TBitmap32 by drawing on bitmaps and comparing single pixels with values that can be
 * worked out by hand. How a draw behaves is carried by the source bitmap: its draw mode, master
 * alpha and resampler are set on it first, and Draw on the target then reads them, while the
 * target contributes its clip rectangle. Comparisons are exact where copying or clipping is
 * tested, and go through Near where blending or interpolation may round either way. The tests
 * share no state, so they can run in any order.
 */
#include "platform/Bitmap32.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cstdlib>
#include <functional>

namespace {

// Compares channel by channel, alpha included, so a difference in one channel cannot be made up by
// another. The default tolerance of 1 admits 127 for 128, whichever way a blend rounds.
bool Near(TColor32 a, TColor32 b, int tolerance = 1)
{
    return std::abs(AlphaComponent(a) - AlphaComponent(b)) <= tolerance &&
           std::abs(RedComponent(a) - RedComponent(b)) <= tolerance &&
           std::abs(GreenComponent(a) - GreenComponent(b)) <= tolerance &&
           std::abs(BlueComponent(a) - BlueComponent(b)) <= tolerance;
}

// The mode only matters when the result is used as the source of a Draw; as a target it has no
// effect on these tests. Clear writes the colour as given, alpha included, without blending.
TBitmap32 Filled(int w, int h, TColor32 color, TDrawMode mode = dmOpaque)
{
    TBitmap32 b(w, h);
    b.Clear(color);
    b.SetDrawMode(mode);
    return b;
}

} // namespace

TEST(Bitmap32, SizeAndPixels)
{
    TBitmap32 b(3, 2);
    EXPECT_EQ(b.Width(), 3);
    EXPECT_EQ(b.Height(), 2);
    // A new bitmap must start as zero, clear black, since later tests take any non-zero pixel as
    // drawn.
    EXPECT_EQ(b.Pixel(2, 1), 0u);
    b.SetPixel(2, 1, Color32(1, 2, 3, 4));
    // Pins the memory layout: row 1, column 2 holds alpha in the top byte, then red, green and
    // blue, so Color32(1, 2, 3, 4) reads 0x04010203.
    EXPECT_EQ(b.ScanLine(1)[2], 0x04010203u);
    b.SetSize(0, 5);
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(b.Width(), 0);
    // Negative sizes give an empty bitmap instead of raising.
    b.SetSize(-1, -1);
    EXPECT_TRUE(b.Empty());
}

TEST(Bitmap32, AssignKeepsAlphaOrMakesOpaque)
{
    // Format_ARGB32 is not premultiplied, so the second pixel can keep its colour (40, 50, 60)
    // under alpha 0. A conversion through a premultiplied format would lose it.
    QImage withAlpha(2, 1, QImage::Format_ARGB32);
    withAlpha.setPixel(0, 0, qRgba(10, 20, 30, 128));
    withAlpha.setPixel(1, 0, qRgba(40, 50, 60, 0));
    TBitmap32 b;
    b.Assign(withAlpha);
    EXPECT_EQ(b.Pixel(0, 0), Color32(10, 20, 30, 128));
    EXPECT_EQ(b.Pixel(1, 0), Color32(40, 50, 60, 0));
    EXPECT_EQ(b.ToImage().pixel(0, 0), qRgba(10, 20, 30, 128));

    // RGB888 stores no alpha, so the assigned pixel has to come out opaque, not with alpha 0.
    QImage rgb(1, 1, QImage::Format_RGB888);
    rgb.setPixel(0, 0, qRgb(7, 8, 9));
    b.Assign(rgb);
    EXPECT_EQ(b.Pixel(0, 0), Color32(7, 8, 9, 255));
}

TEST(Bitmap32, StretchedDrawResamplesLinearly)
{
    // Uniform stays uniform, whatever the scale.
    for (const auto& size : {std::pair{7, 3}, std::pair{1, 1}, std::pair{40, 25}}) {
        // The sizes shrink 10 x 10 unevenly, shrink it to a single pixel and enlarge it unevenly.
        // Weights that do not add up to exactly one would shift the colour.
        TBitmap32 dst(size.first, size.second);
        dst.Draw(dst.BoundsRect(), {0, 0, 10, 10}, Filled(10, 10, Color32(200, 100, 50)));
        for (int y = 0; y < dst.Height(); ++y)
            for (int x = 0; x < dst.Width(); ++x)
                ASSERT_EQ(dst.Pixel(x, y), Color32(200, 100, 50));
    }
    // Black and white, enlarged: a ramp between them, the ends kept.
    TBitmap32 two(2, 1);
    two.SetPixel(0, 0, Color32(0, 0, 0));
    two.SetPixel(1, 0, Color32(255, 255, 255));
    // Pixel centres map to (x + 0.5) * 2 / 8 - 0.5. Pixel 0 lands at -0.375 and pixel 7 at 1.375,
    // both outside the two source centres, so they take the pure end colours.
    TBitmap32 wide(8, 1);
    wide.Draw(wide.BoundsRect(), two.BoundsRect(), two);
    EXPECT_EQ(wide.Pixel(0, 0), Color32(0, 0, 0));
    EXPECT_EQ(wide.Pixel(7, 0), Color32(255, 255, 255));
    for (int x = 1; x < 8; ++x)
        EXPECT_GE(RedComponent(wide.Pixel(x, 0)), RedComponent(wide.Pixel(x - 1, 0)));
    // A fine checker shrunk to a quarter averages to grey: every source pixel counts.
    TBitmap32 checker(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            checker.SetPixel(x, y, (x + y) % 2 ? Color32(255, 255, 255) : Color32(0, 0, 0));
    // Each target pixel covers a 4 x 4 block with 8 white and 8 black pixels, 127.5 on average.
    // Picking a single source pixel would give 0 or 255, far outside the tolerance of 20.
    TBitmap32 small(2, 2);
    small.Draw(small.BoundsRect(), checker.BoundsRect(), checker);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_TRUE(Near(small.Pixel(x, y), Color32(128, 128, 128), 20)) << std::hex << small.Pixel(x, y);
}

// Clear pixels beside coloured ones must not darken them when resampled.
TEST(Bitmap32, ResamplingDoesNotDarkenEdgesOfTransparentAreas)
{
    // Averaging the channels without weighting them by alpha would mix red 255 with the clear
    // pixel's 0 and show a dark fringe. Weighted by alpha, the clear pixel adds no colour and only
    // lowers the alpha.
    TBitmap32 src(2, 1);
    src.SetPixel(0, 0, Color32(255, 0, 0, 255));
    src.SetPixel(1, 0, Color32(0, 0, 0, 0));
    TBitmap32 dst(6, 1);
    dst.Draw(dst.BoundsRect(), src.BoundsRect(), src);
    for (int x = 0; x < 6; ++x) {
        const TColor32 p = dst.Pixel(x, 0);
        // A pixel with alpha 0 shows nothing, so its colour is left unchecked.
        if (AlphaComponent(p) > 0) {
            EXPECT_EQ(RedComponent(p), 255) << x;
        }
    }
    // The fade has to be in the alpha: pixel 2 samples at 0.33 and pixel 3 at 0.67 of the way to
    // the clear side, about 170 against 85.
    EXPECT_GT(AlphaComponent(dst.Pixel(2, 0)), AlphaComponent(dst.Pixel(3, 0)));
}

TEST(Bitmap32, DrawModesReplaceOrLayOver)
{
    // Opaque mode copies the source with its alpha, even a half-clear one. Blending alpha 128 over
    // opaque blue gives red 255 * 128 / 255 = 128 and blue 255 * 127 / 255 = 127. Over a wholly
    // clear target the source colour stays 255, not 128, which is the merge rule and not the blend
    // rule of the combine modes.
    struct Case {
        TDrawMode mode;
        TColor32 src, dst, expected;
    } cases[] = {
        {dmOpaque, Color32(255, 0, 0, 128), Color32(0, 0, 255), Color32(255, 0, 0, 128)},
        {dmBlend, Color32(255, 0, 0, 255), Color32(0, 0, 255), Color32(255, 0, 0)},
        {dmBlend, Color32(255, 0, 0, 0), Color32(0, 0, 255), Color32(0, 0, 255)},
        {dmBlend, Color32(255, 0, 0, 128), Color32(0, 0, 255), Color32(128, 0, 127)},
        {dmBlend, Color32(255, 0, 0, 128), Color32(0, 0, 0, 0), Color32(255, 0, 0, 128)},
    };
    for (const auto& c : cases) {
        TBitmap32 dst = Filled(2, 2, c.dst);
        dst.Draw(0, 0, Filled(2, 2, c.src, c.mode));
        EXPECT_TRUE(Near(dst.Pixel(1, 1), c.expected)) << std::hex << dst.Pixel(1, 1) << " " << c.expected;
        // The same when stretched.
        TBitmap32 big = Filled(4, 4, c.dst);
        big.Draw(big.BoundsRect(), {0, 0, 2, 2}, Filled(2, 2, c.src, c.mode));
        EXPECT_TRUE(Near(big.Pixel(3, 3), c.expected)) << std::hex << big.Pixel(3, 3) << " " << c.expected;
    }
}

TEST(Bitmap32, DrawingIsClippedToBothBitmaps)
{
    TBitmap32 dst = Filled(4, 4, Color32(0, 0, 0));
    // Only the source's top left 2 x 2 pixels land, on columns and rows 2 and 3.
    dst.Draw(2, 2, Filled(5, 5, Color32(255, 255, 255)));
    EXPECT_EQ(dst.Pixel(1, 1), Color32(0, 0, 0));
    EXPECT_EQ(dst.Pixel(3, 3), Color32(255, 255, 255));
    // With the origin at -3, just the source's last pixel (3, 3) reaches the target, at (0, 0);
    // its neighbours there must keep what they had.
    dst.Draw(-3, -3, Filled(4, 4, Color32(9, 9, 9)));
    EXPECT_EQ(dst.Pixel(0, 0), Color32(9, 9, 9));
    EXPECT_EQ(dst.Pixel(1, 1), Color32(0, 0, 0));
    // A stretched draw mostly outside the target, and a source rectangle beyond the source.
    dst.Draw({-100, -100, 2, 2}, {-5, -5, 50, 50}, Filled(3, 3, Color32(1, 2, 3)));
    EXPECT_EQ(dst.Pixel(1, 1), Color32(1, 2, 3));
    dst.Draw({0, 0, 4, 4}, {5, 5, 9, 9}, Filled(3, 3, Color32(7, 7, 7))); // nothing to read
    // Still white from the first draw: a source rectangle wholly outside the source leaves the
    // target alone instead of clearing it.
    EXPECT_EQ(dst.Pixel(3, 3), Color32(255, 255, 255));
}

TEST(Bitmap32, CombineModesDifferOnlyOnClearTargets)
{
    // Both modes give the same alpha and differ in colour. Over the half-clear target the alpha is
    // 128 + 128 * 127 / 255, about 192. Merge divides by that alpha, so red is 255 * 128 / 192,
    // about 170, and blue about 85. Blend ignores the target's alpha and mixes plainly to 128 and
    // 127. A fully opaque source replaces the target, its alpha 7 included.
    struct Case {
        const char* name;
        TColor32 src, dst;
        int master;
        TCombineMode mode;
        TColor32 expected;
    } cases[] = {
        // A clear target: merge keeps the colour, blend mixes in the target's colour.
        {"merge over clear", Color32(255, 0, 0, 128), Color32(0, 0, 255, 0), 255, cmMerge, Color32(255, 0, 0, 128)},
        {"blend over clear", Color32(255, 0, 0, 128), Color32(0, 0, 255, 0), 255, cmBlend, Color32(128, 0, 127, 128)},
        // Opaque targets: both the same.
        {"merge over opaque", Color32(255, 0, 0, 128), Color32(0, 0, 255), 255, cmMerge, Color32(128, 0, 127)},
        {"blend over opaque", Color32(255, 0, 0, 128), Color32(0, 0, 255), 255, cmBlend, Color32(128, 0, 127)},
        // Half-clear target: merge weights the target's colour by its alpha.
        {"merge over half", Color32(255, 0, 0, 128), Color32(0, 0, 255, 128), 255, cmMerge, Color32(171, 0, 84, 192)},
        {"blend over half", Color32(255, 0, 0, 128), Color32(0, 0, 255, 128), 255, cmBlend, Color32(128, 0, 127, 192)},
        // Master alpha scales the source's alpha.
        {"master half", Color32(255, 0, 0, 255), Color32(0, 0, 255), 128, cmMerge, Color32(128, 0, 127)},
        {"master zero", Color32(255, 0, 0, 255), Color32(0, 0, 255), 0, cmBlend, Color32(0, 0, 255)},
        {"opaque source", Color32(1, 2, 3, 255), Color32(0, 0, 255, 7), 255, cmBlend, Color32(1, 2, 3)},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(Near(CombinePixel(c.src, c.dst, c.master, c.mode), c.expected))
            << c.name << " " << std::hex << CombinePixel(c.src, c.dst, c.master, c.mode);
}

// Sides are limited, and so is the area: 16384 x 16385 has both sides within the limit but just
// over 2^28 pixels. A refused size must leave the old size and pixels as they were, so the bitmap
// can be used after the exception.
TEST(Bitmap32, SizesBeyondTheLimitRaiseAndKeepTheBitmap)
{
    TBitmap32 b(4, 3);
    b.Clear(Color32(1, 2, 3));
    for (const auto& size : {std::pair{32769, 1}, std::pair{1, 32769}, std::pair{16384, 16385}}) {
        EXPECT_THROW(b.SetSize(size.first, size.second), EOutOfResources) << size.first << "x" << size.second;
        EXPECT_EQ(b.Width(), 4);
        EXPECT_EQ(b.Pixel(3, 2), Color32(1, 2, 3));
    }
    EXPECT_NO_THROW(b.SetSize(32768, 2));
    // A successful SetSize also opens the clip rectangle to the whole of the new bitmap.
    EXPECT_EQ(b.ClipRect(), (TRect{0, 0, 32768, 2}));
}

TEST(Bitmap32, ClipRectIsClampedAndBoundsEveryDrawing)
{
    TBitmap32 b(10, 10);
    // Each edge is clamped on its own: -5 becomes 0 and 50 becomes 10, while 2 and 8 stay.
    b.SetClipRect({-5, 2, 50, 8});
    EXPECT_EQ(b.ClipRect(), (TRect{0, 2, 10, 8}));
    // An inverted rectangle becomes an empty one, never one of negative width.
    b.SetClipRect({8, 8, 2, 2});
    EXPECT_EQ(b.ClipRect().Width(), 0);

    const TColor32 red = Color32(255, 0, 0);
    auto count = [](const TBitmap32& bitmap) {
        int n = 0;
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int x = 0; x < bitmap.Width(); ++x)
                n += bitmap.Pixel(x, y) != 0;
        return n;
    };
    // Each drawing reaches past the clip rectangle set below and also crosses it. The frame does
    // so with its left and top sides only; its other two lie outside.
    const std::function<void(TBitmap32&)> drawings[] = {
        [&](TBitmap32& t) { t.FillRectS(-100, -100, 100, 100, red); },
        [&](TBitmap32& t) { t.FillRectTS(-100, -100, 100, 100, SetAlpha(red, 100)); },
        [&](TBitmap32& t) { t.LineTS(-1000, 5, 1000, 5, red); },
        [&](TBitmap32& t) { t.FrameRectTS(3, 4, 10, 10, red); },
        [&](TBitmap32& t) {
            t.Draw({0, 0, 10, 10}, {0, 0, 3, 3}, Filled(3, 3, red));
        },
        [&](TBitmap32& t) { t.Draw(0, 0, Filled(10, 10, red)); },
    };
    for (const auto& draw : drawings) {
        TBitmap32 t(10, 10);
        t.SetClipRect({2, 3, 6, 7});
        draw(t);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) {
                // Right and bottom are exclusive, so columns 2 to 5 and rows 3 to 6 may be
                // painted.
                if (x < 2 || x >= 6 || y < 3 || y >= 7) {
                    ASSERT_EQ(t.Pixel(x, y), 0u) << x << "," << y;
                }
            }
        // Without this a drawing that did nothing at all would pass.
        EXPECT_GT(count(t), 0);
    }
}

TEST(Bitmap32, FramesAndLinesCoverEachPixelOnce)
{
    // A half-clear frame: a corner blended twice would be darker than the sides.
    TBitmap32 b = Filled(6, 5, Color32(255, 255, 255));
    // The rectangle excludes its right and bottom, so the corners are at columns 0 and 5 and rows
    // 0 and 4. One blend of half-clear black over white leaves about 127; a second would leave
    // about 63.
    b.FrameRectTS(0, 0, 6, 5, Color32(0, 0, 0, 128));
    const TColor32 side = b.Pixel(2, 0);
    for (const auto& p : {std::pair{0, 0}, std::pair{5, 0}, std::pair{0, 4}, std::pair{5, 4}, std::pair{0, 2}})
        EXPECT_EQ(b.Pixel(p.first, p.second), side) << p.first << "," << p.second;
    EXPECT_EQ(b.Pixel(2, 2), Color32(255, 255, 255));

    TBitmap32 line(5, 5);
    // The last argument, false, leaves out the end pixel, so (4, 4) stays untouched. That lets
    // joined segments share a point without blending it twice.
    line.LineTS(0, 0, 4, 4, Color32(9, 9, 9), false);
    EXPECT_EQ(line.Pixel(3, 3), Color32(9, 9, 9));
    EXPECT_EQ(line.Pixel(4, 4), 0u);
    line.LineFS(0.4f, 1.6f, 3.4f, 1.6f, Color32(1, 1, 1)); // rounds to (0, 2) - (3, 2)
    EXPECT_EQ(line.Pixel(0, 2), Color32(1, 1, 1));
    EXPECT_EQ(line.Pixel(3, 2), Color32(1, 1, 1));
    EXPECT_EQ(line.Pixel(0, 1), 0u);
    // Coordinates far beyond the bitmap end at once and draw what crosses it.
    TBitmap32 far(4, 4);
    // The ends are 4,000,000,000 apart, more than a 32-bit int holds, so their difference needs
    // wider arithmetic, and the line has to be cut to the bitmap before it is walked.
    far.LineTS(-2000000000, 1, 2000000000, 1, Color32(5, 5, 5));
    EXPECT_EQ(far.Pixel(3, 1), Color32(5, 5, 5));
}

TEST(Bitmap32, StippledLinesRestartTheirColoursOnEveryLine)
{
    TBitmap32 b(4, 4);
    const TColor32 a = Color32(10, 0, 0), c = Color32(20, 0, 0), d = Color32(30, 0, 0);
    // The pattern repeats every three pixels and both ends are drawn: the first line runs a, c, d,
    // a over rows 0 to 3. Had the second line carried on from there, it would begin with c. The
    // vertical call takes x, y1, y2 and the horizontal one x1, y, x2.
    b.SetStipple({a, c, d});
    b.VertLineTSP(0, 0, 3);
    b.VertLineTSP(1, 1, 3);
    b.HorzLineTSP(1, 0, 3);
    EXPECT_EQ(b.Pixel(0, 0), a);
    EXPECT_EQ(b.Pixel(0, 3), a);
    EXPECT_EQ(b.Pixel(1, 1), a);
    EXPECT_EQ(b.Pixel(1, 2), c);
    EXPECT_EQ(b.Pixel(1, 0), a);
    EXPECT_EQ(b.Pixel(3, 0), d);
}

TEST(Bitmap32, ResamplerKindsAndEdges)
{
    // Two columns, black and white, drawn four wide.
    TBitmap32 src(2, 1);
    src.SetPixel(0, 0, Color32(0, 0, 0));
    src.SetPixel(1, 0, Color32(255, 255, 255));
    // Sets the resampler on the shared source, where it stays until the next call; each result is
    // a bitmap of its own, so earlier ones remain comparable.
    auto drawn = [&](TResampler r) {
        src.SetResampler(r);
        TBitmap32 dst(4, 1);
        dst.Draw(dst.BoundsRect(), src.BoundsRect(), src);
        return dst;
    };
    const TBitmap32 nearest = drawn({rkNearest});
    EXPECT_EQ(nearest.Pixel(1, 0), Color32(0, 0, 0));
    EXPECT_EQ(nearest.Pixel(2, 0), Color32(255, 255, 255));
    const TBitmap32 linear = drawn({rkLinear});
    // Target pixel 1 has its centre at 1.5 * 2 / 4 - 0.5 = 0.25 in the source, so it takes a
    // quarter of white: 63.75.
    EXPECT_TRUE(Near(linear.Pixel(1, 0), Color32(64, 64, 64), 1)) << std::hex << linear.Pixel(1, 0);
    // A stretch reads its own edge pixels at the borders, whatever lies
    // outside the source: the transparent edge samples as the safe one does.
    const TBitmap32 edge = drawn({rkLinear, pamTransparentEdge});
    EXPECT_EQ(edge.Pixel(3, 0), linear.Pixel(3, 0));
    EXPECT_EQ(edge.Pixel(0, 0), linear.Pixel(0, 0));
    EXPECT_EQ(AlphaComponent(linear.Pixel(3, 0)), 255);
    // Wrapping mixes the far side in at the edges.
    const TBitmap32 wrap = drawn({rkLinear, pamWrap});
    // Pixel 0 samples at -0.25, and wrapping fetches the missing neighbour from the white far end;
    // the other access modes give black here.
    EXPECT_GT(RedComponent(wrap.Pixel(0, 0)), 0);

    // Shrinking 4 to 2: box averages pairs, draft too, nearest picks.
    TBitmap32 four(4, 1);
    // The values are uneven so that each pair has its own average: (0 + 100) / 2 = 50 and (200 +
    // 40) / 2 = 120.
    const int values[4] = {0, 100, 200, 40};
    for (int x = 0; x < 4; ++x)
        four.SetPixel(x, 0, Color32(values[x], values[x], values[x]));
    for (TResampler r : {TResampler{rkKernel, pamSafe, kkBox}, TResampler{rkDraft}}) {
        four.SetResampler(r);
        TBitmap32 two(2, 1);
        two.Draw(two.BoundsRect(), four.BoundsRect(), four);
        EXPECT_EQ(two.Pixel(0, 0), Color32(50, 50, 50));
        EXPECT_EQ(two.Pixel(1, 0), Color32(120, 120, 120));
    }
}

TEST(Bitmap32, AOneColourSourceStretchesToOneColourUnderEveryResampler)
{
    // Enlarged, shrunk, by odd ratios and from part of the source: a source of
    // one colour gives that colour to the last pixel, its alpha included. The
    // document view's buffers carry the linear resampler with a transparent
    // edge, so patterns, tiles and pictures stretched there are drawn so.
    const TResampler resamplers[] = {
        {rkNearest, pamTransparentEdge, kkBox},
        {rkDraft, pamTransparentEdge, kkBox},
        {rkLinear, pamTransparentEdge, kkBox},
        {rkKernel, pamTransparentEdge, kkBox},
        {rkKernel, pamTransparentEdge, kkLinear},
        {rkLinear, pamSafe, kkBox},
        {rkLinear, pamWrap, kkBox},
    };
    struct Case {
        const char* name;
        TRect srcRect;
        int dstW, dstH;
    };
    const Case cases[] = {
        {"enlarged", {0, 0, 7, 5}, 40, 31},         {"shrunk", {0, 0, 7, 5}, 3, 2},
        {"one pixel", {0, 0, 1, 1}, 9, 4},          {"part of it", {2, 1, 5, 4}, 17, 11},
        {"stretched one way", {0, 0, 7, 5}, 7, 23}, {"line", {0, 0, 256, 1}, 13, 9},
    };
    for (const TColor32 colour : {Color32(0, 0, 0), Color32(0, 0, 0x80), Color32(255, 255, 255, 0x90)}) {
        // Wide enough for the 256 pixel line case. The draw mode is opaque, so alpha 0x90 must
        // arrive as it is and not be blended with the target.
        TBitmap32 src = Filled(256, 5, colour);
        for (const TResampler& r : resamplers) {
            src.SetResampler(r);
            // Clear black outside the source: a sample that mixed it in at a border would lower
            // the alpha there and fail the comparison.
            src.SetOuterColor(0);
            for (const Case& c : cases) {
                TBitmap32 dst(c.dstW, c.dstH);
                // A colour that none of the sources has, so a pixel the stretch misses, such as a
                // last row or column, is caught too.
                dst.Clear(Color32(200, 10, 10));
                dst.Draw(dst.BoundsRect(), c.srcRect, src);
                for (int y = 0; y < c.dstH; ++y)
                    for (int x = 0; x < c.dstW; ++x)
                        ASSERT_EQ(dst.Pixel(x, y), colour)
                            << c.name << " kind " << r.Kind << " access " << r.PixelAccessMode << " kernel " << r.Kernel
                            << " at " << x << "," << y << " " << std::hex << dst.Pixel(x, y);
            }
        }
    }
}

TEST(Bitmap32, MasterAlphaScalesBlendedDrawsOnly)
{
    TBitmap32 src = Filled(2, 2, Color32(255, 0, 0), dmBlend);
    // Scales the source's alpha from 255 to 128, so the blend gives red 128 and blue 127. The
    // opaque draw below uses the same source with the master alpha still set and must ignore it.
    src.SetMasterAlpha(128);
    TBitmap32 dst = Filled(2, 2, Color32(0, 0, 255));
    dst.Draw(0, 0, src);
    EXPECT_TRUE(Near(dst.Pixel(0, 0), Color32(128, 0, 127)));
    src.SetDrawMode(dmOpaque);
    dst.Draw(0, 0, src);
    EXPECT_EQ(dst.Pixel(0, 0), Color32(255, 0, 0));
}

TEST(Bitmap32, AsImagePaintsIntoTheBitmapsOwnPixels)
{
    TBitmap32 b(8, 8);
    {
        // The image works on the bitmap's own memory, so it must not outlive the bitmap. Copying
        // the QImage before painting would make Qt detach it, and the painting would no longer
        // reach the bitmap. The block ends the painter before the pixels are read.
        QImage view = b.AsImage();
        QPainter painter(&view);
        painter.fillRect(QRect(2, 2, 2, 2), QColor(10, 20, 30));
    }
    EXPECT_EQ(b.Pixel(3, 3), Color32(10, 20, 30));
    EXPECT_EQ(b.Pixel(4, 4), 0u);
    // Replaces the alpha alone; the colour under it stays.
    b.ResetAlpha(0);
    EXPECT_EQ(b.Pixel(3, 3), Color32(10, 20, 30, 0));
}
