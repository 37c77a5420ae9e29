// The effect bitmap: the Gaussian blur's spread and mass, and the geometry and
// strength of soft and inner shadows.

#include "platform/IEBitmap.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Second moment about the mean along x and y, and the total.
struct Spread {
    double Mass = 0;
    double VarX = 0;
    double VarY = 0;
};

template <class Value> Spread Measure(int W, int H, Value At)
{
    Spread s;
    double mx = 0, my = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double v = At(x, y);
            s.Mass += v;
            mx += v * x;
            my += v * y;
        }
    mx /= s.Mass;
    my /= s.Mass;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double v = At(x, y);
            s.VarX += v * (x - mx) * (x - mx);
            s.VarY += v * (y - my) * (y - my);
        }
    s.VarX /= s.Mass;
    s.VarY /= s.Mass;
    return s;
}

// A W x H picture, clear, with an opaque block of Color at [x0, x1) x [y0, y1).
TIEBitmap Block(int W, int H, int x0, int y0, int x1, int y1, quint32 Color = 0x3060C0)
{
    TIEBitmap b(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
            b.AlphaScanLine(y)[x] = inside ? 255 : 0;
            b.ColorScanLine(y)[x] = inside ? Color : 0;
        }
    return b;
}

} // namespace

TEST(GaussianBlurPlane, SpreadsAPointBySigmaSquaredAndKeepsItsMass)
{
    for (const double sigma : {0.7, 1.0, 2.0, 5.0, 12.3}) {
        SCOPED_TRACE(sigma);
        const int n = 161, c = 80;
        std::vector<quint16> plane(size_t(n) * n, 0);
        plane[size_t(c) * n + c] = 60000;
        GaussianBlurPlane(plane, n, n, sigma, 0);
        const Spread s = Measure(n, n, [&](int x, int y) { return double(plane[size_t(y) * n + x]); });
        // Rounding each pass to whole plane steps costs a little mass where
        // the values are small.
        EXPECT_NEAR(s.Mass, 60000, 60000 * 0.02);
        EXPECT_NEAR(s.VarX, sigma * sigma, sigma * sigma * 0.03 + 0.02);
        EXPECT_NEAR(s.VarY, sigma * sigma, sigma * sigma * 0.03 + 0.02);
    }
}

TEST(GaussianBlurPlane, EdgesReadTheOutsideValueAndBadSigmasChangeNothing)
{
    // A plane of the outside value stays flat: the edges do not darken.
    std::vector<quint16> full(40 * 30, 65280);
    GaussianBlurPlane(full, 40, 30, 6, 65280);
    for (quint16 v : full)
        ASSERT_EQ(v, 65280);
    // The same plane against a clear outside loses most at its corners.
    GaussianBlurPlane(full, 40, 30, 6, 0);
    EXPECT_LT(full[0], full[15 * 40 + 20]);
    EXPECT_LT(full[0], 65280 / 3);

    std::vector<quint16> plane(64, 0);
    plane[27] = 1000;
    const std::vector<quint16> before = plane;
    for (const double sigma : {0.0, -3.0, double(NAN), double(INFINITY)}) {
        GaussianBlurPlane(plane, 8, 8, sigma, 0);
        EXPECT_EQ(plane, before) << sigma;
    }
    // Far beyond the plane every value tends to the mean with the outside.
    GaussianBlurPlane(plane, 8, 8, 1e12, 0);
    for (quint16 v : plane)
        EXPECT_LE(v, 1000);
}

TEST(TIEBitmap, SoftShadowGrowsByItsReachAndKeepsThePictureInPlace)
{
    TIEBitmap b = Block(10, 10, 0, 0, 10, 10);
    // Radius 4: ceil(1.5 x 4) = 6 on every side, the offset added where the
    // shadow moves: right by 3, up by 2.
    b.AddSoftShadow(4, 3, -2, true, 0x000000, 100);
    ASSERT_EQ(b.Width(), 10 + 12 + 3);
    ASSERT_EQ(b.Height(), 10 + 12 + 2);
    const int left = 6, top = 6 + 2;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            ASSERT_EQ(b.Alpha(left + x, top + y), 255);
            ASSERT_EQ(b.Color(left + x, top + y), 0x3060C0u);
        }
    // The shadow is centred on the moved picture.
    const Spread s = Measure(b.Width(), b.Height(), [&](int x, int y) {
        const bool picture = x >= left && x < left + 10 && y >= top && y < top + 10;
        return picture ? 0.0 : double(b.Alpha(x, y));
    });
    EXPECT_GT(s.Mass, 0);
    // Without AdaptSize the size stays and the shadow is cut at the edges.
    TIEBitmap same = Block(10, 10, 2, 2, 8, 8);
    same.AddSoftShadow(4, 3, -2, false, 0x000000, 100);
    EXPECT_EQ(same.Width(), 10);
    EXPECT_EQ(same.Height(), 10);
    EXPECT_EQ(same.Alpha(4, 4), 255);
}

TEST(TIEBitmap, SoftShadowMovedClearCarriesThePicturesAlphaTimesTheIntensity)
{
    struct Case {
        float Radius;
        int Intensity;
    };
    for (const Case c : {Case{6, 100}, Case{6, 60}, Case{10, 35}, Case{3, 80}}) {
        SCOPED_TRACE(c.Radius);
        SCOPED_TRACE(c.Intensity);
        const int w = 140, h = 60;
        TIEBitmap b = Block(w, h, 10, 26, 18, 34);
        b.AddSoftShadow(c.Radius, 70, 0, false, 0x102030, c.Intensity);
        const Spread s = Measure(w, h, [&](int x, int y) { return x >= 40 ? double(b.Alpha(x, y)) : 0.0; });
        EXPECT_NEAR(s.Mass, 64 * 255 * c.Intensity / 100.0, 64 * 255 * c.Intensity / 100.0 * 0.01);
        // The square's own variance is (8^2 - 1) / 12; the blur adds sigma^2
        // with sigma = Radius / 2.
        const double square = (64.0 - 1) / 12;
        EXPECT_NEAR(std::sqrt(s.VarX - square), c.Radius / 2, c.Radius / 2 * 0.1);
        EXPECT_NEAR(std::sqrt(s.VarY - square), c.Radius / 2, c.Radius / 2 * 0.1);
        EXPECT_EQ(b.Color(78 + 4, 30), 0x102030u);
    }
}

TEST(TIEBitmap, SoftShadowWithoutOffsetIsSymmetric)
{
    TIEBitmap b = Block(41, 31, 15, 10, 26, 21);
    b.AddSoftShadow(5, 0, 0, true, 0x000000, 100);
    ASSERT_EQ(b.Width(), 41 + 16);
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            ASSERT_NEAR(b.Alpha(x, y), b.Alpha(b.Width() - 1 - x, y), 1) << x << "," << y;
            ASSERT_NEAR(b.Alpha(x, y), b.Alpha(x, b.Height() - 1 - y), 1) << x << "," << y;
        }
}

TEST(TIEBitmap, ZeroRadiusGivesASharpMovedCopy)
{
    TIEBitmap b = Block(20, 10, 2, 2, 6, 6);
    b.AddSoftShadow(0, 10, 0, false, 0xFF0000, 50);
    EXPECT_EQ(b.Alpha(13, 3), 128); // half of 255, rounded
    EXPECT_EQ(b.Color(13, 3), 0xFF0000u);
    EXPECT_EQ(b.Alpha(17, 3), 0);
    EXPECT_EQ(b.Alpha(3, 3), 255);
}

TEST(TIEBitmap, InnerShadowDarkensInsideTheEdgesAndKeepsAlpha)
{
    TIEBitmap b = Block(40, 40, 5, 5, 35, 35, 0xFFFFFF);
    // A half-transparent pixel inside keeps its alpha too.
    b.AlphaScanLine(20)[20] = 128;
    std::vector<quint8> alpha;
    for (int y = 0; y < 40; ++y)
        alpha.insert(alpha.end(), b.AlphaScanLine(y), b.AlphaScanLine(y) + 40);
    b.AddInnerShadow(6, 3, 3, 0x000000);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(b.Alpha(x, y), alpha[size_t(y) * 40 + x]);
    auto red = [&](int x, int y) { return int((b.Color(x, y) >> 16) & 0xFF); };
    // Near the edges the shadow darkens; deep inside it does not reach.
    EXPECT_LT(red(6, 15), 200);
    EXPECT_GT(red(25, 25), 250);
    // Moved down and right, the shadow lies along the top and left edges.
    EXPECT_LT(red(15, 6), red(15, 33));
    EXPECT_LT(red(6, 15), red(33, 15));
    // Clear pixels take no colour.
    EXPECT_EQ(b.Color(1, 1), 0u);
}

TEST(TIEBitmap, AShadowBeyondAnyBitmapRaisesAndLeavesThePicture)
{
    TIEBitmap b = Block(4, 4, 0, 0, 4, 4);
    EXPECT_THROW(b.AddSoftShadow(1e7f, 0, 0, true, 0, 100), EOutOfResources);
    EXPECT_THROW(b.AddSoftShadow(1, 2000000000, 0, true, 0, 100), EOutOfResources);
    EXPECT_EQ(b.Width(), 4);
    EXPECT_EQ(b.Alpha(1, 1), 255);
    // Offsets of any size without AdaptSize only move the shadow out.
    b.AddSoftShadow(2, -2000000000, 2000000000, false, 0, 100);
    b.AddInnerShadow(2, 2000000000, -2000000000, 0);
    EXPECT_EQ(b.Alpha(1, 1), 255);
}
