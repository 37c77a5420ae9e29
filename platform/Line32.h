#pragma once

#include "platform/Polygon32.h"

#include <QPainterPath>

// How two segments of a thick line meet, and how an open line ends. esClosed
// joins the last point back to the first, so the line has no ends at all.
enum TJoinStyle { jsBevelled, jsRounded, jsMitered };
enum TEndStyle { esButt, esSquared, esRounded, esClosed };

// A thick line along a run of 16.16 points: its outline for a pen width, as
// one clean area (no part covered twice), drawn with a filler or handed out as
// contours.
class TLine32 {
public:
    TJoinStyle JoinStyle = jsMitered;
    TEndStyle EndStyle = esButt;
    // A mitre reaching further than this many pen widths from its corner is
    // bevelled instead.
    float MiterLimit = 2;

    const TArrayOfFixedPoint& Points() const { return FPoints; }
    void SetPoints(const TArrayOfFixedPoint& Points) { FPoints = Points; }
    void Clear() { FPoints.clear(); }

    // The area the line covers for a pen of StrokeWidth, with no overlaps,
    // so that either fill rule paints exactly the band. Empty for a line of
    // fewer than two distinct points or a width that is not above 0.
    QPainterPath Outline(float StrokeWidth) const;
    // The outline's outer boundary (the contour enclosing the others) and
    // the boundaries of the holes inside it (a closed line's inner side).
    TArrayOfArrayOfFixedPoint GetOuterEdge(float StrokeWidth) const;
    TArrayOfArrayOfFixedPoint GetInnerEdge(float StrokeWidth) const;
    // Both at once.
    void GetEdges(float StrokeWidth, TArrayOfArrayOfFixedPoint& Outer, TArrayOfArrayOfFixedPoint& Inner) const;

    // Fills the line's area on Bitmap with Filler, antialiased, each pixel
    // once.
    void Draw(TBitmap32& Bitmap, float StrokeWidth, const TCustomPolygonFiller& Filler) const;

private:
    // The pen's area as Qt strokes it (parts may overlap; winding rule).
    QPainterPath Stroke(float StrokeWidth) const;

    TArrayOfFixedPoint FPoints;
};
