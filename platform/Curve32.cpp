/*
 * Turns control points into a polyline by halving each curve segment until it is flat enough.
 * FlattenCurve checks the point count, then walks the list segment by segment; every kind ends in
 * CubicPiece, the quadratic ones by way of QuadraticPiece. The pieces append to one shared list
 * and add only their end points, so the first anchor must go in before any of them runs.
 */
#include "platform/Curve32.h"

#include <algorithm>
#include <cmath>

namespace {

TFloatPoint Mid(const TFloatPoint& A, const TFloatPoint& B)
{
    return {(A.X + B.X) / 2, (A.Y + B.Y) / 2};
}

// Distance of P from the line through A and B (from A when they coincide).
double LineDistance(const TFloatPoint& P, const TFloatPoint& A, const TFloatPoint& B)
{
    const double dx = double(B.X) - A.X, dy = double(B.Y) - A.Y;
    const double len = std::hypot(dx, dy);
    if (len == 0)
        return std::hypot(double(P.X) - A.X, double(P.Y) - A.Y);
    // The cross product divided by the length of AB is the height of P over the line: for P (1,
    // 2), A (0, 0) and B (4, 0) it gives 8 / 4 = 2.
    return std::fabs((double(P.X) - A.X) * dy - (double(P.Y) - A.Y) * dx) / len;
}

// De Casteljau halving until the handles lie within the tolerance of the
// chord; the depth limit bounds the work for points far out of range.
void CubicPiece(const TFloatPoint& P0, const TFloatPoint& P1, const TFloatPoint& P2, const TFloatPoint& P3,
                float Tolerance, int Depth, TArrayOfFloatPoint& Out)
{
    const bool flat = LineDistance(P1, P0, P3) <= Tolerance && LineDistance(P2, P0, P3) <= Tolerance;
    if (flat || Depth >= 16) {
        Out.push_back(P3);
        return;
    }
    const TFloatPoint p01 = Mid(P0, P1), p12 = Mid(P1, P2), p23 = Mid(P2, P3);
    const TFloatPoint p012 = Mid(p01, p12), p123 = Mid(p12, p23);
    const TFloatPoint m = Mid(p012, p123);
    // Both halves meet at m, a point of the curve. The half from P0 must run first, or the points
    // would come out in the wrong order.
    CubicPiece(P0, p01, p012, m, Tolerance, Depth + 1, Out);
    CubicPiece(m, p123, p23, P3, Tolerance, Depth + 1, Out);
}

void QuadraticPiece(const TFloatPoint& P0, const TFloatPoint& P1, const TFloatPoint& P2, float Tolerance,
                    TArrayOfFloatPoint& Out)
{
    // The same curve as a cubic with its handles two thirds of the way to P1.
    const TFloatPoint c1{P0.X + (P1.X - P0.X) * 2 / 3, P0.Y + (P1.Y - P0.Y) * 2 / 3};
    const TFloatPoint c2{P2.X + (P1.X - P2.X) * 2 / 3, P2.Y + (P1.Y - P2.Y) * 2 / 3};
    CubicPiece(P0, c1, c2, P2, Tolerance, 0, Out);
}

} // namespace

bool CurvePointCountFits(TCurveKind Kind, size_t Count)
{
    switch (Kind) {
    case ckCubicBezier:
        // The minimum is tested first because Count is unsigned: for 0, Count - 1 wraps round to a
        // multiple of 3 and would pass.
        return Count >= 4 && (Count - 1) % 3 == 0;
    case ckQuadraticBezier:
        return Count >= 3 && Count % 2 == 1;
    case ckCubicSpline:
        return Count >= 4 && Count % 2 == 0;
    case ckQuadraticSpline:
        return Count >= 3;
    }
    return false;
}

TArrayOfFloatPoint FlattenCurve(TCurveKind Kind, const TArrayOfFloatPoint& Points, float Tolerance)
{
    TArrayOfFloatPoint out;
    if (!CurvePointCountFits(Kind, Points.size()))
        return out;
    // Written as a negation so that NaN falls back to the default too.
    if (!(Tolerance > 0))
        Tolerance = 0.25f;
    const TArrayOfFloatPoint& p = Points;
    const size_t n = p.size();
    out.push_back(p[0]);
    switch (Kind) {
    case ckCubicBezier:
        for (size_t i = 0; i + 3 < n; i += 3)
            CubicPiece(p[i], p[i + 1], p[i + 2], p[i + 3], Tolerance, 0, out);
        break;
    case ckQuadraticBezier:
        for (size_t i = 0; i + 2 < n; i += 2)
            QuadraticPiece(p[i], p[i + 1], p[i + 2], Tolerance, out);
        break;
    case ckCubicSpline: {
        TFloatPoint anchor = p[0];
        for (size_t i = 1; i + 2 < n; i += 2) {
            // With 6 points, i = 1 ends midway between p[2] and p[3], and i = 3 is the last pair
            // and ends at p[5].
            const bool last = i + 3 == n;
            const TFloatPoint next = last ? p[i + 2] : Mid(p[i + 1], p[i + 2]);
            CubicPiece(anchor, p[i], p[i + 1], next, Tolerance, 0, out);
            anchor = next;
        }
        break;
    }
    case ckQuadraticSpline: {
        TFloatPoint anchor = p[0];
        for (size_t i = 1; i + 1 < n; ++i) {
            const bool last = i + 2 == n;
            const TFloatPoint next = last ? p[i + 1] : Mid(p[i], p[i + 1]);
            QuadraticPiece(anchor, p[i], next, Tolerance, out);
            anchor = next;
        }
        break;
    }
    }
    return out;
}
