#pragma once

#include "platform/Geometry.h"

#include <QTransform>

#include <QtGlobal>
#include <array>

#include <cmath>

// 16.16 fixed-point numbers and points, the form polygon and glyph points are
// kept in.
using TFixed = qint32;
constexpr TFixed FixedOne = 65536;

struct TFixedPoint {
    TFixed X = 0;
    TFixed Y = 0;
    friend bool operator==(const TFixedPoint&, const TFixedPoint&) = default;
};

struct TFixedRect {
    TFixed Left = 0;
    TFixed Top = 0;
    TFixed Right = 0;
    TFixed Bottom = 0;
    friend bool operator==(const TFixedRect&, const TFixedRect&) = default;
};

// A float to 16.16, rounded to the nearest (halves to even) and held inside
// the range 16.16 can carry; NaN gives 0.
inline TFixed Fixed(double Value)
{
    if (!(Value == Value))
        return 0;
    const double scaled = std::nearbyint(Value * 65536.0);
    if (scaled >= 2147483647.0)
        return 2147483647;
    if (scaled <= -2147483648.0)
        return TFixed(-2147483647 - 1);
    return TFixed(scaled);
}
inline float FixedToFloat(TFixed Value)
{
    return float(double(Value) / 65536.0);
}
inline TFixedPoint FixedPoint(double X, double Y)
{
    return {Fixed(X), Fixed(Y)};
}
inline TFloatPoint FloatPoint(const TFixedPoint& P)
{
    return {FixedToFloat(P.X), FixedToFloat(P.Y)};
}
inline TFloatRect FloatRect(const TFixedRect& R)
{
    return {FixedToFloat(R.Left), FixedToFloat(R.Top), FixedToFloat(R.Right), FixedToFloat(R.Bottom)};
}

// A 2-D affine transformation built up step by step: every step is applied
// after the ones before it. SrcRect is the rectangle whose transformed bounds
// GetTransformedBounds gives.
class TAffineTransformation {
public:
    TFloatRect SrcRect;

    // Back to the identity.
    void Clear() { FMatrix.reset(); }
    void Translate(double Dx, double Dy);
    void Scale(double Sx, double Sy);
    // x += Fx * y, y += Fy * x.
    void Skew(double Fx, double Fy);
    // Turns by Alpha degrees about (Cx, Cy), counter-clockwise on the screen
    // (y pointing down): an offset (dx, dy) from the centre becomes
    // (dx cos A + dy sin A, -dx sin A + dy cos A).
    void Rotate(double Cx, double Cy, double Alpha);

    TFloatPoint Transform(const TFloatPoint& P) const;
    TFixedPoint Transform(const TFixedPoint& P) const;
    // The axis-parallel bounds of SrcRect's four corners once transformed.
    TFloatRect GetTransformedBounds() const;
    TFloatRect GetTransformedBounds(const TFloatRect& Rect) const;

    const QTransform& Matrix() const { return FMatrix; }
    void SetMatrix(const QTransform& Matrix) { FMatrix = Matrix; }

private:
    QTransform FMatrix;
};

class TBitmap32;

// Maps a rectangle onto any four-cornered shape, with perspective: the
// rectangle's top-left, top-right, bottom-right and bottom-left corners land
// on the four points in that order. A layer's picture is laid onto its turned
// and resized outline so.
class TProjectiveTransformation {
public:
    // False (and no mapping) when no perspective mapping joins the two, e.g.
    // for an empty rectangle or three points on one line.
    bool SetQuad(const TFloatRect& Source, const std::array<TFloatPoint, 4>& Destination);
    bool Valid() const { return FValid; }
    TFloatPoint Transform(const TFloatPoint& P) const;
    const QTransform& Matrix() const { return FMatrix; }
    // Lays all of Src over Dst through the mapping (source-over, smooth
    // sampling), inside Dst's clip rectangle; nothing without a mapping.
    void Draw(TBitmap32& Dst, const TBitmap32& Src) const;

private:
    QTransform FMatrix;
    bool FValid = false;
};
