#include "platform/Bitmap32.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

bool Near(TColor32 a, TColor32 b, int tolerance = 1)
{
    return std::abs(AlphaComponent(a) - AlphaComponent(b)) <= tolerance &&
           std::abs(RedComponent(a) - RedComponent(b)) <= tolerance &&
           std::abs(GreenComponent(a) - GreenComponent(b)) <= tolerance &&
           std::abs(BlueComponent(a) - BlueComponent(b)) <= tolerance;
}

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
    EXPECT_EQ(b.Pixel(2, 1), 0u);
    b.SetPixel(2, 1, Color32(1, 2, 3, 4));
    EXPECT_EQ(b.ScanLine(1)[2], 0x04010203u);
    b.SetSize(0, 5);
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(b.Width(), 0);
    b.SetSize(-1, -1);
    EXPECT_TRUE(b.Empty());
}

TEST(Bitmap32, AssignKeepsAlphaOrMakesOpaque)
{
    QImage withAlpha(2, 1, QImage::Format_ARGB32);
    withAlpha.setPixel(0, 0, qRgba(10, 20, 30, 128));
    withAlpha.setPixel(1, 0, qRgba(40, 50, 60, 0));
    TBitmap32 b;
    b.Assign(withAlpha);
    EXPECT_EQ(b.Pixel(0, 0), Color32(10, 20, 30, 128));
    EXPECT_EQ(b.Pixel(1, 0), Color32(40, 50, 60, 0));
    EXPECT_EQ(b.ToImage().pixel(0, 0), qRgba(10, 20, 30, 128));

    QImage rgb(1, 1, QImage::Format_RGB888);
    rgb.setPixel(0, 0, qRgb(7, 8, 9));
    b.Assign(rgb);
    EXPECT_EQ(b.Pixel(0, 0), Color32(7, 8, 9, 255));
}

TEST(Bitmap32, StretchedDrawResamplesLinearly)
{
    // Uniform stays uniform, whatever the scale.
    for (const auto& size : {std::pair{7, 3}, std::pair{1, 1}, std::pair{40, 25}}) {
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
    TBitmap32 small(2, 2);
    small.Draw(small.BoundsRect(), checker.BoundsRect(), checker);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_TRUE(Near(small.Pixel(x, y), Color32(128, 128, 128), 20)) << std::hex << small.Pixel(x, y);
}

// Clear pixels beside coloured ones must not darken them when resampled.
TEST(Bitmap32, ResamplingDoesNotDarkenEdgesOfTransparentAreas)
{
    TBitmap32 src(2, 1);
    src.SetPixel(0, 0, Color32(255, 0, 0, 255));
    src.SetPixel(1, 0, Color32(0, 0, 0, 0));
    TBitmap32 dst(6, 1);
    dst.Draw(dst.BoundsRect(), src.BoundsRect(), src);
    for (int x = 0; x < 6; ++x) {
        const TColor32 p = dst.Pixel(x, 0);
        if (AlphaComponent(p) > 0) {
            EXPECT_EQ(RedComponent(p), 255) << x;
        }
    }
    EXPECT_GT(AlphaComponent(dst.Pixel(2, 0)), AlphaComponent(dst.Pixel(3, 0)));
}

TEST(Bitmap32, DrawModesReplaceOrLayOver)
{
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
    dst.Draw(2, 2, Filled(5, 5, Color32(255, 255, 255)));
    EXPECT_EQ(dst.Pixel(1, 1), Color32(0, 0, 0));
    EXPECT_EQ(dst.Pixel(3, 3), Color32(255, 255, 255));
    dst.Draw(-3, -3, Filled(4, 4, Color32(9, 9, 9)));
    EXPECT_EQ(dst.Pixel(0, 0), Color32(9, 9, 9));
    EXPECT_EQ(dst.Pixel(1, 1), Color32(0, 0, 0));
    // A stretched draw mostly outside the target, and a source rectangle beyond the source.
    dst.Draw({-100, -100, 2, 2}, {-5, -5, 50, 50}, Filled(3, 3, Color32(1, 2, 3)));
    EXPECT_EQ(dst.Pixel(1, 1), Color32(1, 2, 3));
    dst.Draw({0, 0, 4, 4}, {5, 5, 9, 9}, Filled(3, 3, Color32(7, 7, 7))); // nothing to read
    EXPECT_EQ(dst.Pixel(3, 3), Color32(255, 255, 255));
}
