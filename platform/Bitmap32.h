#pragma once

#include "platform/Geometry.h"

#include <QImage>
#include <QtGlobal>

#include <vector>

// A 32-bit pixel: alpha in the top byte, then red, green and blue
// (0xAARRGGBB), colours not multiplied by alpha.
using TColor32 = quint32;

constexpr TColor32 Color32(int r, int g, int b, int a = 0xFF)
{
    return (TColor32(a & 0xFF) << 24) | (TColor32(r & 0xFF) << 16) | (TColor32(g & 0xFF) << 8) | TColor32(b & 0xFF);
}
constexpr int AlphaComponent(TColor32 c)
{
    return int(c >> 24);
}
constexpr int RedComponent(TColor32 c)
{
    return int((c >> 16) & 0xFF);
}
constexpr int GreenComponent(TColor32 c)
{
    return int((c >> 8) & 0xFF);
}
constexpr int BlueComponent(TColor32 c)
{
    return int(c & 0xFF);
}

// How a bitmap is drawn onto another: its pixels replace the target's
// (opaque), or are laid over them by their alpha (blend).
enum TDrawMode { dmOpaque, dmBlend };

// The program's picture in memory: width x height pixels of TColor32, rows
// top to bottom, and the mode in which it is drawn onto other bitmaps.
class TBitmap32 {
public:
    TBitmap32() = default;
    TBitmap32(int width, int height) { SetSize(width, height); }

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    bool Empty() const { return FWidth == 0 || FHeight == 0; }
    TRect BoundsRect() const { return {0, 0, FWidth, FHeight}; }

    // Resizes; every pixel becomes 0 (transparent black). Negative sizes are 0.
    void SetSize(int width, int height);
    void Clear(TColor32 color = 0);

    TDrawMode DrawMode() const { return FDrawMode; }
    void SetDrawMode(TDrawMode mode) { FDrawMode = mode; }

    TColor32* Bits() { return FPixels.data(); }
    const TColor32* Bits() const { return FPixels.data(); }
    TColor32* ScanLine(int y) { return FPixels.data() + qsizetype(y) * FWidth; }
    const TColor32* ScanLine(int y) const { return FPixels.data() + qsizetype(y) * FWidth; }
    // x and y must lie inside the bitmap.
    TColor32 Pixel(int x, int y) const { return ScanLine(y)[x]; }
    void SetPixel(int x, int y, TColor32 color) { ScanLine(y)[x] = color; }

    // Takes the picture's pixels; a picture without alpha becomes opaque. The
    // draw mode stays.
    void Assign(const QImage& image);
    // A copy of the pixels as a Qt picture (Format_ARGB32).
    QImage ToImage() const;

    // Draws srcRect of src into dstRect of this bitmap, resampled linearly
    // when the sizes differ, in src's draw mode. Parts outside either bitmap
    // are left out.
    void Draw(const TRect& dstRect, const TRect& srcRect, const TBitmap32& src);
    // Draws all of src with its top-left corner at (x, y), unscaled.
    void Draw(int x, int y, const TBitmap32& src);

private:
    int FWidth = 0;
    int FHeight = 0;
    TDrawMode FDrawMode = dmOpaque;
    std::vector<TColor32> FPixels;
};
