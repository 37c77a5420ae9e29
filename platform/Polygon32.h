#pragma once

#include "platform/Bitmap32.h"
#include "platform/Transform32.h"

#include <QPainterPath>

#include <vector>

using TArrayOfFixedPoint = std::vector<TFixedPoint>;
using TArrayOfArrayOfFixedPoint = std::vector<TArrayOfFixedPoint>;

// Which parts of overlapping contours count as inside: where an odd number of
// contours lie (alternate) or where they do not cancel out (winding).
enum TPolyFillMode { pfAlternate, pfWinding };
// Kept for the documents and classes that name it; every antialiased fill
// here is drawn at the same quality.
enum TAntialiasMode { am32times, am16times, am8times, am4times, am2times, amNone };

// Paints the covered pixels of a polygon row by row.
class TCustomPolygonFiller {
public:
    virtual ~TCustomPolygonFiller() = default;
    // Lays the fill over Count pixels of row Y starting at column X (Dst
    // points at that pixel), pixel i weighted by Coverage[i] (0..255).
    // TargetMode is the combine mode of the bitmap filled.
    virtual void FillLine(TColor32* Dst, int X, int Y, int Count, const quint8* Coverage,
                          TCombineMode TargetMode) const = 0;
};

// Fills with one colour, laid over the pixels in the target's combine mode.
class TSolidPolygonFiller : public TCustomPolygonFiller {
public:
    explicit TSolidPolygonFiller(TColor32 Color) : FColor(Color) {}
    void FillLine(TColor32* Dst, int X, int Y, int Count, const quint8* Coverage,
                  TCombineMode TargetMode) const override;

private:
    TColor32 FColor;
};

// Fills with the pixels of a pattern bitmap whose top-left corner lies at
// (OffsetX, OffsetY) of the target (the origin unless moved), repeated beyond
// its edges; laid over the target by the pattern's alpha and master alpha in
// the pattern's combine mode.
class TBitmapPolygonFiller : public TCustomPolygonFiller {
public:
    const TBitmap32* Pattern = nullptr;
    int OffsetX = 0;
    int OffsetY = 0;

    void FillLine(TColor32* Dst, int X, int Y, int Count, const quint8* Coverage,
                  TCombineMode TargetMode) const override;
};

// Contours of 16.16 points. Add appends a point to the last contour, NewLine
// starts a new one. Filled shapes are always closed; Closed tells line
// drawing whether the last point joins the first.
class TPolygon32 {
public:
    bool Antialiased = true;
    TAntialiasMode AntialiasMode = am32times;
    TPolyFillMode FillMode = pfAlternate;
    bool Closed = true;

    const TArrayOfArrayOfFixedPoint& Points() const { return FPoints; }
    TArrayOfArrayOfFixedPoint& Points() { return FPoints; }
    void SetPoints(TArrayOfArrayOfFixedPoint Points) { FPoints = std::move(Points); }

    void Add(const TFixedPoint& P);
    void AddPoints(const TArrayOfFixedPoint& Points);
    // Starts a new contour unless the last one is still empty.
    void NewLine();
    void Clear() { FPoints.clear(); }
    // Whether any contour holds a point.
    bool Empty() const;
    // Copies the points and the drawing settings.
    void Assign(const TPolygon32& From) { *this = From; }
    void Offset(TFixed Dx, TFixed Dy);
    // The bounds of every point; all 0 without points.
    TFixedRect GetBoundingRect() const;

    // The contours as a Qt path (each closed), through Transformation when
    // given, with the fill mode's rule.
    QPainterPath ToPath(const TAffineTransformation* Transformation = nullptr) const;

    // Fills the polygon on Bitmap inside its clip rectangle, antialiased when
    // Antialiased: with a colour in Bitmap's combine mode, or with a filler.
    void DrawFill(TBitmap32& Bitmap, TColor32 Color, const TAffineTransformation* Transformation = nullptr) const;
    void DrawFill(TBitmap32& Bitmap, const TCustomPolygonFiller& Filler,
                  const TAffineTransformation* Transformation = nullptr) const;

private:
    TArrayOfArrayOfFixedPoint FPoints;
};

// The same fill for any Qt path: the coverage is rasterised by QPainter, the
// pixels are laid over the bitmap by the filler.
void FillPath(TBitmap32& Bitmap, const QPainterPath& Path, bool Antialiased, const TCustomPolygonFiller& Filler);
