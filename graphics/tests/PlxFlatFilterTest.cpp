// Pixel filters: exact values from their integer formulas, edges, and the
// clip rectangle every filter keeps to.

#include "graphics/PlxFlatFilter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <limits>

namespace {

// Runs the filters on small bitmaps in memory and compares single pixels with constants, or whole
// pictures with an untouched copy. The filters change the bitmap they are given, so a test that
// needs the old picture copies it first or builds the same Gradient again. Filtered narrows a
// filter to one pixel, while the emboss, pixelize, flip and clip checks need larger pictures. The
// random filters share one generator, so their exact results are checked in child processes that
// start from its first value.
TBitmap32 Filled(int W, int H, TColor32 Color)
{
    TBitmap32 b(W, H);
    b.Clear(Color);
    return b;
}

TColor32 Filtered(TColor32 Color, const std::function<void(TBitmap32*)>& Filter)
{
    TBitmap32 b = Filled(1, 1, Color);
    Filter(&b);
    return b.Pixel(0, 0);
}

TColor32 Grey(int V, int A = 255)
{
    return Color32(V, V, V, A);
}

// A picture whose every pixel differs.
TBitmap32 Gradient(int W, int H)
{
    // Red 7x and green 11y together give the position away, so a pixel that moved is noticed. The
    // largest size used, 12 x 10, reaches red 77, green 99, blue 99 and alpha 211, so no channel
    // passes 255.
    TBitmap32 b(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            b.SetPixel(x, y, Color32(x * 7, y * 11, x * y, 200 + x));
    return b;
}

} // namespace

// Half strength shows the integer rounding. Sepia turns black into (49, 0, 0), and 128 lifts that
// towards white: 49 + 206 * 128 / 256 = 152 and 255 * 128 / 256 = 127. Lightness takes 100 to 100
// + 155 * 128 / 256 = 177.
TEST(PlxFlatFilter, ToneFiltersGiveTheirFormulasValues)
{
    // The luma weights 61, 174 and 21 add up to 256, so a grey keeps its own value and pure red
    // gives 61 * 255 >> 8 = 60. Grey 127 is not above the threshold 127 and takes the second
    // colour; 128 takes the first.
    struct Case {
        const char* name;
        TColor32 in;
        std::function<void(TBitmap32*)> filter;
        // In the blend rows the last argument is the share the old pixel keeps: 128 gives 200 *
        // 128 / 255 = 100 plus 100 * 127 / 255 = 49, so 149. At 0 the new colour's alpha is taken
        // over too.
        TColor32 out;
    } cases[] = {
        {"sepia white", Grey(255), [](TBitmap32* b) { FlatSepia(b, 0); }, Color32(255, 241, 199)},
        {"sepia black", Grey(0), [](TBitmap32* b) { FlatSepia(b, 0); }, Color32(49, 0, 0)},
        {"sepia lighter", Grey(0), [](TBitmap32* b) { FlatSepia(b, 128); }, Color32(152, 127, 127)},
        {"sepia darker", Grey(255), [](TBitmap32* b) { FlatSepia(b, -300); }, Color32(1, 1, 1)},
        {"grey keeps alpha", Color32(255, 0, 0, 77), FlatGrayScale, Grey(60, 77)},
        {"negative", Color32(1, 2, 3, 4), FlatNegative, Color32(254, 253, 252, 4)},
        {"monochrome luma 127", Grey(127, 9), [](TBitmap32* b) { FlatMonochrome(b, 127, Grey(255), Grey(0), false); },
         Grey(0)},
        {"monochrome luma 128", Grey(128, 9), [](TBitmap32* b) { FlatMonochrome(b, 127, Grey(255), Grey(0), false); },
         Grey(255)},
        {"monochrome keeps alpha", Grey(128, 9), [](TBitmap32* b) { FlatMonochrome(b, 127, Grey(255), Grey(0), true); },
         Grey(255, 9)},
        {"lightness", Grey(100), [](TBitmap32* b) { FlatLightness(b, 128); }, Grey(177)},
        {"lightness below 0 is 0", Grey(100), [](TBitmap32* b) { FlatLightness(b, -5); }, Grey(100)},
        {"darkness", Grey(100), [](TBitmap32* b) { FlatDarkness(b, 128); }, Grey(50)},
        {"rotate", Color32(1, 2, 3), [](TBitmap32* b) { FlatRotateChannel(b, false); }, Color32(2, 3, 1)},
        {"rotate back", Color32(1, 2, 3), [](TBitmap32* b) { FlatRotateChannel(b, true); }, Color32(3, 1, 2)},
        {"blend opaque copies alpha", Grey(0, 10), [](TBitmap32* b) { FlatBlendColor(b, Color32(9, 8, 7), 0); },
         Color32(9, 8, 7)},
        {"blend half keeps alpha", Grey(200, 10), [](TBitmap32* b) { FlatBlendColor(b, Grey(100, 255), 128); },
         Grey(149, 10)},
        {"blend clear changes nothing", Grey(200, 10), [](TBitmap32* b) { FlatBlendColor(b, Grey(100), 255); },
         Grey(200, 10)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Filtered(c.in, c.filter), c.out) << c.name << " " << std::hex << Filtered(c.in, c.filter);
}

TEST(PlxFlatFilter, HslCorrection)
{
    // Corrections of 0 are not an identity here: the trip to hue, saturation and lightness and
    // back loses a step or two, so 255 returns as 254 or 253.
    struct Case {
        TColor32 in;
        int hue, sat, light;
        TColor32 out;
    } cases[] = {
        {Color32(255, 0, 0), 0, 0, 0, Color32(254, 0, 0)},
        {Color32(0, 0, 255), 0, 0, 0, Color32(0, 0, 253)},
        {Color32(255, 0, 0), 180, 0, 0, Color32(0, 254, 253)},
        {Color32(255, 0, 0), 500, 0, 0, Color32(0, 254, 253)}, // hue limited to 180
        {Color32(0, 255, 0, 33), 0, 0, 0, Color32(0, 253, 0, 33)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Filtered(c.in, [&](TBitmap32* b) { FlatHSLCorrect(b, c.hue, c.sat, c.light); }), c.out)
            << std::hex << c.in << " " << std::dec << c.hue;
    // Grey stays grey whatever the hue and saturation.
    for (int hue : {-180, -30, 0, 90, 180})
        for (int v : {0, 77, 128, 255}) {
            const TColor32 got = Filtered(Grey(v), [&](TBitmap32* b) { FlatHSLCorrect(b, hue, 200, 0); });
            EXPECT_EQ(RedComponent(got), GreenComponent(got));
            EXPECT_EQ(GreenComponent(got), BlueComponent(got));
        }
    // Lightness and saturation move the way they say.
    EXPECT_GT(RedComponent(Filtered(Grey(100), [](TBitmap32* b) { FlatHSLCorrect(b, 0, 0, 100); })), 100);
    const TColor32 dull = Filtered(Color32(200, 100, 100), [](TBitmap32* b) { FlatHSLCorrect(b, 0, -255, 0); });
    EXPECT_EQ(RedComponent(dull), BlueComponent(dull));
}

TEST(PlxFlatFilter, BcshWithZeroValuesIsTheIdentityOnEveryColour)
{
    TBCSCorrectLut lut;
    FlatBCSHMakeLut(lut, 0, 0, 0);
    // 4096 * 4096 is 2^24, so the index used as the low 24 bits gives each RGB value once. Alpha
    // is 0x80, so a filter that made pixels opaque would be caught.
    TBitmap32 all(4096, 4096);
    for (int i = 0; i < 4096 * 4096; ++i)
        all.Bits()[i] = TColor32(i) | 0x80000000u;
    FlatBCSHApply(&all, lut);
    for (int i = 0; i < 4096 * 4096; ++i)
        ASSERT_EQ(all.Bits()[i], TColor32(i) | 0x80000000u) << std::hex << i;

    // Contrast pivots on 170; brightness lifts; no saturation greys out.
    FlatBCSHMakeLut(lut, 0, 50, 0);
    EXPECT_EQ(lut.CLut[170], 170);
    EXPECT_LT(lut.CLut[100], 100);
    FlatBCSHMakeLut(lut, 50, 0, -100);
    const TColor32 got = Filtered(Color32(200, 50, 20), [&](TBitmap32* b) { FlatBCSHApply(b, lut); });
    EXPECT_EQ(RedComponent(got), GreenComponent(got));
    // 200, 50 and 20 average 90, so a grey above that shows the brightness of 50 at work and not
    // just the lost saturation.
    EXPECT_GT(RedComponent(got), 90);
}

TEST(PlxFlatFilter, EmbossLightsAFlatPictureEvenly)
{
    TBitmap32 b = Filled(6, 5, Color32(10, 200, 30, 90));
    FlatEmboss(&b, 20, false, 30, 45);
    // Comes to 36040 >> 8 = 140. The outer columns lack a neighbour on one side and get this plain
    // grey instead of a lit one.
    const int luma = (61 * 10 + 174 * 200 + 21 * 30) >> 8;
    for (int y = 0; y < 5; ++y) {
        EXPECT_EQ(b.Pixel(0, y), Grey(luma, 90)) << y;
        EXPECT_EQ(b.Pixel(5, y), Grey(luma, 90)) << y;
        // A flat picture has no slopes, so the inside gets one value; 181 matches 256 * sin(45
        // degrees) = 181.02 cut to an integer. The top and bottom rows are lit too.
        for (int x = 1; x < 5; ++x)
            ASSERT_EQ(b.Pixel(x, y), Grey(181, 90)) << x << "," << y;
    }
    // Too small, or no depth: nothing changes.
    for (const auto& size : {std::pair{2, 9}, std::pair{9, 2}}) {
        TBitmap32 small = Gradient(size.first, size.second);
        const TBitmap32 before = small;
        FlatEmboss(&small, 20, false, 30, 45);
        EXPECT_TRUE(std::equal(small.Bits(), small.Bits() + 18, before.Bits()));
    }
    TBitmap32 flat = Gradient(5, 5);
    const TBitmap32 before = flat;
    FlatEmboss(&flat, 0, false, 30, 45);
    EXPECT_TRUE(std::equal(flat.Bits(), flat.Bits() + 25, before.Bits()));
    // An edge shows: light on one side, dark on the other.
    TBitmap32 step(8, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x)
            step.SetPixel(x, y, Grey(x < 4 ? 0 : 255));
    FlatEmboss(&step, 20, false, 0, 45);
    // Column 3 is the last black one and its right neighbour is white, so the slope there must
    // give something other than the 181 of a flat area.
    EXPECT_NE(RedComponent(step.Pixel(3, 2)), 181);
}

TEST(PlxFlatFilter, PixelizeAndFlipEdges)
{
    TBitmap32 b = Gradient(7, 5);
    const TBitmap32 before = b;
    // Blocks cover the width and height less one: 6 columns make two blocks of 3, and 4 rows two
    // blocks of 2. Column 6 and row 4 are left over.
    FlatPixelize(&b, 3, 2);
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ(b.Pixel(6, y), before.Pixel(6, y)) << y; // last column untouched
    for (int x = 0; x < 7; ++x)
        EXPECT_EQ(b.Pixel(x, 4), before.Pixel(x, 4)) << x; // last row untouched
    EXPECT_EQ(b.Pixel(0, 0), b.Pixel(2, 1));               // one block
    EXPECT_NE(b.Pixel(2, 0), b.Pixel(3, 0));
    // Block (0, 0): columns 0..2, rows 0..1; red is 7x, so the average red is 7.
    EXPECT_EQ(RedComponent(b.Pixel(0, 0)), 7);

    // Block sizes below 1, and a width whose last block is empty: no crash, no division by zero.
    for (const auto& blocks : {std::pair{0, 2}, std::pair{2, 0}, std::pair{-3, -3}, std::pair{3, 3}}) {
        TBitmap32 c = Gradient(7, 7); // width - 1 = 6, a multiple of 3
        FlatPixelize(&c, blocks.first, blocks.second);
        // With either size below 1 the picture stays as it was. Blocks of 3 x 3 are checked
        // against the opposite corner of the first block.
        const TColor32 expected = blocks.first == 3 ? c.Pixel(2, 2) : Gradient(7, 7).Pixel(0, 0);
        EXPECT_EQ(c.Pixel(0, 0), expected);
    }

    TBitmap32 f = Gradient(4, 3);
    FlatFlip(&f, true, true);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(f.Pixel(x, y), Gradient(4, 3).Pixel(3 - x, 2 - y));
    // The horizontal mirror stays within the clip columns.
    TBitmap32 clipped = Gradient(4, 1);
    // Right and bottom are exclusive, so the clip holds columns 1 and 2: those two swap and column
    // 0 stays.
    clipped.SetClipRect({1, 0, 3, 1});
    FlatFlip(&clipped, true, false);
    EXPECT_EQ(clipped.Pixel(0, 0), Gradient(4, 1).Pixel(0, 0));
    EXPECT_EQ(clipped.Pixel(1, 0), Gradient(4, 1).Pixel(2, 0));
    EXPECT_EQ(clipped.Pixel(2, 0), Gradient(4, 1).Pixel(1, 0));
    FlatFlip(&clipped, false, false);
    EXPECT_EQ(clipped.Pixel(1, 0), Gradient(4, 1).Pixel(2, 0));
}

TEST(PlxFlatFilter, AutoLevels)
{
    TBitmap32 one = Filled(5, 5, Color32(100, 150, 200, 40));
    FlatAutoLevels(&one, 0.4f);
    EXPECT_EQ(one.Pixel(2, 2), Color32(100, 150, 200, 40)); // nothing to stretch

    TBitmap32 two(10, 10);
    for (int i = 0; i < 100; ++i)
        two.Bits()[i] = i < 50 ? Color32(100, 100, 100, 30) : Color32(150, 150, 150, 30);
    FlatAutoLevels(&two, 0.4f);
    // The value 100 goes to 0 and 150 to 255. Grey is opaque by default, so both checks also cover
    // alpha rising from 30.
    EXPECT_EQ(two.Bits()[0], Grey(0));
    EXPECT_EQ(two.Bits()[99], Grey(255)); // stretched and opaque
}

TEST(PlxFlatFilter, MasksAndCrops)
{
    TBitmap32 b = Filled(4, 2, Grey(10, 200));
    TBitmap32 mask(2, 2);
    mask.Clear(Grey(255));
    mask.SetPixel(1, 0, Grey(0));
    // The mask is laid from the clip's corner, not the picture's: picture columns 1 and 2 meet
    // mask columns 0 and 1. Column 3 is inside the clip but past the mask.
    b.SetClipRect({1, 0, 4, 2});
    FlatAlphaByMask(&b, &mask, false, false);
    EXPECT_EQ(AlphaComponent(b.Pixel(0, 0)), 200); // outside the clip
    EXPECT_EQ(AlphaComponent(b.Pixel(1, 0)), 255); // mask (0, 0)
    EXPECT_EQ(AlphaComponent(b.Pixel(2, 0)), 0);   // mask (1, 0)
    EXPECT_EQ(AlphaComponent(b.Pixel(3, 0)), 200); // beyond the mask
    // Works on the alpha the first call left. The white mask pixel now turns 255 into 0, so the
    // mask is inverted; the black one would give 255, yet the existing 0 stays, so the old alpha
    // still counts.
    FlatAlphaByMask(&b, &mask, true, true);
    EXPECT_EQ(AlphaComponent(b.Pixel(1, 0)), 0);
    EXPECT_EQ(AlphaComponent(b.Pixel(2, 0)), 0);

    TBitmap32 white = Filled(2, 1, Grey(255));
    TBitmap32 m(2, 1);
    m.SetPixel(0, 0, Grey(255));
    m.SetPixel(1, 0, Grey(0));
    FlatColorizeByMask(&white, &m, Grey(0), false); // colour where the mask is bright
    EXPECT_EQ(white.Pixel(0, 0), Grey(0));
    EXPECT_EQ(white.Pixel(1, 0), Grey(255));

    const TBitmap32 src = Gradient(8, 4);
    TBitmap32 dst;
    // The rectangle is in fractions of the source: left 8 * 0.5 = 4 and bottom 4 * 0.5 = 2, so 4 x
    // 2 pixels are copied.
    FlatCropTo(&dst, &src, {0.5f, 0, 1, 0.5f});
    ASSERT_EQ(dst.Width(), 4);
    ASSERT_EQ(dst.Height(), 2);
    EXPECT_EQ(dst.Pixel(0, 0), src.Pixel(4, 0));
    EXPECT_EQ(dst.Pixel(3, 1), src.Pixel(7, 1));
    FlatCropTo(&dst, &src, {-1, -1, 3, 3}); // limited to the picture
    EXPECT_EQ(dst.Width(), 8);
    TBitmap32 self = Gradient(8, 4);
    // Source and target are one bitmap, so the pixels must not be lost when the target takes its
    // new size of 4 x 4.
    FlatCropTo(&self, &self, {0, 0, 0.5f, 1}); // from itself
    EXPECT_EQ(self.Pixel(3, 3), src.Pixel(3, 3));
    // dst still holds the last crop, so an empty result shows that a NaN edge clears the target.
    FlatCropTo(&dst, &src, {0, std::numeric_limits<float>::quiet_NaN(), 1, 1});
    EXPECT_TRUE(dst.Empty());
}

TEST(PlxFlatFilter, FiltersKeepToTheClipRectangle)
{
    // One of the filters refers to this table instead of copying it, so it has to be filled first
    // and outlive the list.
    TBCSCorrectLut lut;
    FlatBCSHMakeLut(lut, 40, 30, 20);
    const std::function<void(TBitmap32*)> filters[] = {
        [](TBitmap32* b) { FlatSepia(b, 10); },
        FlatGrayScale,
        FlatNegative,
        [](TBitmap32* b) { FlatLightness(b, 50); },
        [](TBitmap32* b) { FlatHSLCorrect(b, 40, 70, 9); },
        [&](TBitmap32* b) { FlatBCSHApply(b, lut); },
        [](TBitmap32* b) { FlatPixelize(b, 2, 2); },
        [](TBitmap32* b) { FlatAdditiveNoise(b, -50, 50); },
        [](TBitmap32* b) { FlatEmboss(b, 20, true, 30, 45); },
        [](TBitmap32* b) { FlatAutoLevels(b, 0.4f); },
        [](TBitmap32* b) { FlatJitter(b, b, 3); },
        [](TBitmap32* b) { FlatFlip(b, true, true); },
    };
    for (size_t i = 0; i < std::size(filters); ++i) {
        TBitmap32 b = Gradient(12, 10);
        b.SetClipRect({3, 2, 9, 8});
        filters[i](&b);
        const TBitmap32 before = Gradient(12, 10);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 12; ++x)
                if (x < 3 || x >= 9 || y < 2 || y >= 8) {
                    // Pixels inside the clip are not compared, so noise and jitter can be in the
                    // list without known random values.
                    ASSERT_EQ(b.Pixel(x, y), before.Pixel(x, y)) << i << ": " << x << "," << y;
                }
    }
}

// The random filters draw from the engine's one generator; in a fresh process
// its first values are fixed, so are the results.
TEST(PlxFlatFilter, NoiseAndJitterAreReproducible)
{
    // This style runs the test program anew for each child, so the generator starts from its first
    // value; a plain fork would carry over the draws of earlier tests. Noise takes one draw per
    // channel, red first: 100 - 2 = 98, 100 + 47 = 147, 100 + 16 = 116.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The first three draws of -50..49: -2, 47, 16.
    EXPECT_EXIT(
        {
            TBitmap32 b = Filled(1, 1, Color32(100, 100, 100, 7));
            FlatAdditiveNoise(&b, -50, 50);
            std::_Exit(b.Pixel(0, 0) == Color32(98, 147, 116, 7) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // Radius 1 over three pixels: the first two draw places outside, the third
    // takes the second pixel.
    EXPECT_EXIT(
        {
            TBitmap32 b(3, 1);
            for (int x = 0; x < 3; ++x)
                b.SetPixel(x, 0, Grey(x * 50));
            FlatJitter(&b, &b, 1);
            std::_Exit(b.Pixel(0, 0) == Grey(0) && b.Pixel(1, 0) == Grey(50) && b.Pixel(2, 0) == Grey(50) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // Radius 0 leaves the picture as it is.
    TBitmap32 b = Gradient(5, 5);
    FlatJitter(&b, &b, 0);
    EXPECT_EQ(b.Pixel(4, 4), Gradient(5, 5).Pixel(4, 4));
}

// The video effects' values come from documents: extreme ones end cleanly.
TEST(PlxFlatFilter, ExtremeParametersEndCleanly)
{
    // INT_MIN has no positive counterpart in an int, so a filter cannot simply negate its
    // argument.
    const int extremes[] = {INT_MIN, -100000, -1, 0, 1, 100000, INT_MAX};
    const double odd[] = {-1e300, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    for (int v : extremes) {
        TBitmap32 b = Gradient(9, 7);
        FlatSepia(&b, v);
        FlatLightness(&b, v);
        FlatDarkness(&b, v);
        FlatHSLCorrect(&b, v, v, v);
        TBCSCorrectLut lut;
        FlatBCSHMakeLut(lut, v, v, v);
        FlatBCSHApply(&b, lut);
        FlatPixelize(&b, v, v);
        FlatJitter(&b, &b, v);
        // For the large values this gives bounds of opposite sign, in either order. INT_MIN / -2
        // is 1073741824, where dividing by -1 would overflow.
        FlatAdditiveNoise(&b, v, v / -2);
        FlatEmboss(&b, v, true, v, v);
        FlatBlendColor(&b, Color32(1, 2, 3, 200), v);
        EXPECT_EQ(b.Width(), 9);
    }
    for (double d : odd) {
        TBitmap32 b = Gradient(9, 7);
        FlatEmboss(&b, 20, false, d, 45);
        FlatEmboss(&b, 20, false, 30, d);
        FlatAutoLevels(&b, float(d));
        TBitmap32 crop;
        FlatCropTo(&crop, &b, {0, 0, float(d), 1});
    }
}
