#pragma once

// Smooth lines as polylines: Bezier curves and splines given by their control
// points, cut into straight pieces that stay within a tolerance of the curve
// (0.25 unit by default, below what a pixel shows).
//
// Control points, by kind:
//   cubic Bezier      anchor, handle, handle, anchor, handle, handle, anchor...
//                     (3k + 1 points, at least 4);
//   quadratic Bezier  anchor, handle, anchor, handle, anchor... (2k + 1, at
//                     least 3);
//   cubic spline      first anchor, handle pairs, last anchor; between two
//                     consecutive pairs an anchor is implied midway between the
//                     second handle of one and the first of the next (2k + 2
//                     points, at least 4);
//   quadratic spline  first anchor, handles, last anchor; between two
//                     consecutive handles an anchor is implied midway (at
//                     least 3 points).
// A list whose count does not fit its kind gives no points.

#include "platform/Geometry.h"

#include <cstddef>
#include <vector>

using TArrayOfFloatPoint = std::vector<TFloatPoint>;

enum TCurveKind { ckCubicBezier, ckQuadraticBezier, ckCubicSpline, ckQuadraticSpline };

// Whether Count control points make a curve of Kind.
bool CurvePointCountFits(TCurveKind Kind, size_t Count);

// The polyline from the first anchor to the last, both included.
TArrayOfFloatPoint FlattenCurve(TCurveKind Kind, const TArrayOfFloatPoint& Points, float Tolerance = 0.25f);
