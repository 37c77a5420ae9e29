// Smooth lines cut into straight pieces: which point counts make a curve,
// that the pieces start and end on the anchors and stay near the curve, and
// where the implied anchors of the splines lie.

#include "platform/Curve32.h"
#include "platform/Bitmap32.h"
#include "platform/Transform32.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Curve32, PointCountsThatMakeACurve)
{
    struct {
        TCurveKind kind;
        size_t count;
        bool fits;
    } cases[] = {
        {ckCubicBezier, 4, true},     {ckCubicBezier, 5, false},     {ckCubicBezier, 7, true},
        {ckCubicBezier, 1, false},    {ckQuadraticBezier, 3, true},  {ckQuadraticBezier, 4, false},
        {ckQuadraticBezier, 5, true}, {ckCubicSpline, 4, true},      {ckCubicSpline, 5, false},
        {ckCubicSpline, 6, true},     {ckCubicSpline, 2, false},     {ckQuadraticSpline, 3, true},
        {ckQuadraticSpline, 4, true}, {ckQuadraticSpline, 2, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CurvePointCountFits(c.kind, c.count), c.fits) << int(c.kind) << " " << c.count;
        const TArrayOfFloatPoint points(c.count, TFloatPoint{1, 1});
        EXPECT_EQ(FlattenCurve(c.kind, points).empty(), !c.fits);
    }
}

// Distance from P to the closest point of the polyline.
double DistanceToLine(const TArrayOfFloatPoint& Line, const TFloatPoint& P)
{
    double best = 1e30;
    for (size_t i = 1; i < Line.size(); ++i) {
        const double ax = Line[i - 1].X, ay = Line[i - 1].Y, bx = Line[i].X, by = Line[i].Y;
        const double dx = bx - ax, dy = by - ay, len = dx * dx + dy * dy;
        double t = len > 0 ? ((P.X - ax) * dx + (P.Y - ay) * dy) / len : 0;
        t = std::clamp(t, 0.0, 1.0);
        best = std::min(best, std::hypot(ax + t * dx - P.X, ay + t * dy - P.Y));
    }
    return best;
}

TEST(Curve32, PiecesRunFromAnchorToAnchorWithinTheTolerance)
{
    const TArrayOfFloatPoint bezier{{0, 0}, {0, 100}, {100, 100}, {100, 0}};
    const TArrayOfFloatPoint line = FlattenCurve(ckCubicBezier, bezier);
    ASSERT_GE(line.size(), 8u);
    EXPECT_EQ(line.front(), (TFloatPoint{0, 0}));
    EXPECT_EQ(line.back(), (TFloatPoint{100, 0}));
    // Points of the exact curve lie within the tolerance of the polyline.
    for (int k = 0; k <= 20; ++k) {
        const double t = k / 20.0, u = 1 - t;
        const TFloatPoint p{float(3 * u * t * t * 100 + t * t * t * 100),
                            float(3 * u * u * t * 100 + 3 * u * t * t * 100)};
        EXPECT_LE(DistanceToLine(line, p), 0.26) << t;
    }
    // A quadratic of the same ends peaks at half its handle's height.
    const TArrayOfFloatPoint quad = FlattenCurve(ckQuadraticBezier, {{0, 0}, {50, 100}, {100, 0}});
    EXPECT_LE(DistanceToLine(quad, {50, 50}), 0.26);
}

TEST(Curve32, SplinesPassThroughTheirImpliedAnchors)
{
    // Cubic: anchors at the ends and midway between the second handle of a
    // pair and the first of the next.
    const TArrayOfFloatPoint cubic =
        FlattenCurve(ckCubicSpline, {{0, 0}, {0, 50}, {40, 50}, {60, 50}, {100, 50}, {100, 0}});
    EXPECT_LE(DistanceToLine(cubic, {50, 50}), 0.01);
    EXPECT_EQ(cubic.back(), (TFloatPoint{100, 0}));
    // Quadratic: midway between consecutive handles.
    const TArrayOfFloatPoint quad = FlattenCurve(ckQuadraticSpline, {{0, 0}, {0, 100}, {100, 100}, {100, 0}});
    EXPECT_LE(DistanceToLine(quad, {50, 100}), 0.01);
    EXPECT_EQ(quad.back(), (TFloatPoint{100, 0}));
}

TEST(TProjectiveTransformation, MapsTheRectangleOntoFourPoints)
{
    TProjectiveTransformation t;
    ASSERT_TRUE(t.SetQuad({0, 0, 10, 10}, {TFloatPoint{0, 0}, {20, 0}, {20, 20}, {0, 20}}));
    const TFloatPoint p = t.Transform({5, 5});
    EXPECT_NEAR(p.X, 10, 1e-4);
    EXPECT_NEAR(p.Y, 10, 1e-4);
    EXPECT_FALSE(t.SetQuad({0, 0, 0, 10}, {TFloatPoint{0, 0}, {20, 0}, {20, 20}, {0, 20}}));
    EXPECT_FALSE(t.SetQuad({0, 0, 10, 10}, {TFloatPoint{0, 0}, {1, 1}, {2, 2}, {3, 3}}));

    // A red square laid onto a 20 x 20 area of a clear bitmap fills it.
    TBitmap32 src(10, 10), dst(30, 30);
    src.Clear(0xFFFF0000u);
    dst.Clear(0);
    ASSERT_TRUE(t.SetQuad({0, 0, 10, 10}, {TFloatPoint{0, 0}, {20, 0}, {20, 20}, {0, 20}}));
    t.Draw(dst, src);
    EXPECT_EQ(dst.Pixel(10, 10), 0xFFFF0000u);
    EXPECT_EQ(AlphaComponent(dst.Pixel(25, 25)), 0);
}

} // namespace
