#pragma once

#include "platform/Bitmap32.h"

#include <QtGlobal>

#include <vector>

// The effect bitmap: a colour plane and a separate 8-bit alpha plane, the form
// in which soft and inner shadows are drawn. Colours are kept as 0x00RRGGBB
// (the top byte is not used); alpha 0 is clear, 255 opaque.
class TIEBitmap {
public:
    TIEBitmap() = default;
    TIEBitmap(int Width, int Height) { Allocate(Width, Height); }

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    bool Empty() const { return FWidth == 0 || FHeight == 0; }

    // Resizes to black, fully opaque pixels. Negative sizes are 0; a bitmap
    // larger than TBitmap32 holds raises EOutOfResources and leaves this one
    // as it was.
    void Allocate(int Width, int Height);

    quint32* ColorScanLine(int Y) { return FColor.data() + qsizetype(Y) * FWidth; }
    const quint32* ColorScanLine(int Y) const { return FColor.data() + qsizetype(Y) * FWidth; }
    quint8* AlphaScanLine(int Y) { return FAlpha.data() + qsizetype(Y) * FWidth; }
    const quint8* AlphaScanLine(int Y) const { return FAlpha.data() + qsizetype(Y) * FWidth; }
    // X and Y must lie inside the bitmap.
    quint32 Color(int X, int Y) const { return ColorScanLine(Y)[X]; }
    quint8 Alpha(int X, int Y) const { return AlphaScanLine(Y)[X]; }

    // Lays a shadow of the picture's alpha under the picture: the alpha
    // blurred by a Gaussian of sigma Radius / 2 (none for Radius <= 0), moved
    // by (OffsetX, OffsetY), scaled by Intensity per cent (0..100) and painted
    // in Color (0x..RRGGBB), the picture over it. With AdaptSize the bitmap
    // first grows by ceil(1.5 x Radius) on every side, and by the offset on
    // the side the shadow moves to, the picture keeping its place relative to
    // the shadow; otherwise the shadow is cut at the bitmap's edges.
    void AddSoftShadow(float Radius, int OffsetX, int OffsetY, bool AdaptSize, quint32 Color, int Intensity);
    // Darkens the picture inside its edges: the inverse of its alpha (the
    // outside counting as clear), blurred as above and moved by the offset,
    // times the picture's alpha, blends Color over the colours. The alpha
    // plane does not change.
    void AddInnerShadow(float Radius, int OffsetX, int OffsetY, quint32 Color);

private:
    int FWidth = 0;
    int FHeight = 0;
    std::vector<quint32> FColor;
    std::vector<quint8> FAlpha;
};

// Blurs a plane of Width x Height values (row after row) by a Gaussian of the
// given sigma, as three extended box passes across and three down: their
// variance is exactly Sigma^2 and each pass costs the same whatever the
// radius. Samples outside the plane read Outside. Sigma <= 0 (or not finite)
// leaves the plane as it is.
void GaussianBlurPlane(std::vector<quint16>& Plane, int Width, int Height, double Sigma, quint16 Outside);
