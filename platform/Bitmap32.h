#pragma once

#include "platform/Exceptions.h"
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
constexpr TColor32 SetAlpha(TColor32 c, int a)
{
    return (c & 0x00FFFFFFu) | (TColor32(a & 0xFF) << 24);
}

// How a bitmap is drawn onto another: its pixels replace the target's
// (opaque), or are laid over them by their alpha (blend).
enum TDrawMode { dmOpaque, dmBlend };

// How a colour is laid over a pixel by its alpha a (0..1), both for drawing a
// bitmap in dmBlend and for the blended line and rectangle routines:
//   cmMerge  source-over on colours weighted by their alpha, so a clear
//            target takes the source's colour as it is;
//   cmBlend  colour = source x a + target colour x (1 - a), whatever the
//            target's alpha: a clear target's colour still counts.
// Both give alpha = a + target alpha x (1 - a) and agree on opaque targets.
enum TCombineMode { cmBlend, cmMerge };

// How a stretched draw samples its source: the nearest pixel; a fast box
// average when shrinking and the nearest pixel when enlarging (draft); a tent
// filter that widens with the shrink factor (linear); or the kernel chosen in
// TResampler (kernel).
enum TResamplerKind { rkNearest, rkDraft, rkLinear, rkKernel };
// What a sample outside the source reads: the nearest edge pixel (safe; unsafe
// is read the same way), the pixel of the opposite side (wrap), or the
// bitmap's OuterColor (transparent edge, PixelAccess). A stretched Draw reads
// the source alone: there the transparent edge takes the edge pixel, since
// what lies beyond a stretched picture is the target's.
enum TPixelAccessMode { pamUnsafe, pamSafe, pamWrap, pamTransparentEdge };
// Kernels of the kernel resampler: box (the area each target pixel covers)
// and linear (a tent of one source pixel's radius, widened when shrinking).
enum TKernelKind { kkBox, kkLinear };

struct TResampler {
    TResamplerKind Kind = rkLinear;
    TPixelAccessMode PixelAccessMode = pamSafe;
    TKernelKind Kernel = kkBox;
    friend bool operator==(const TResampler&, const TResampler&) = default;
};

// The program's picture in memory: width x height pixels of TColor32, rows
// top to bottom, with the settings that say how it is drawn onto other
// bitmaps (draw mode, combine mode, master alpha, resampler) and the clip
// rectangle that bounds what is drawn onto it.
class TBitmap32 {
public:
    // The largest bitmap: 32768 pixels a side and 2^28 bytes of pixels.
    static constexpr int MaxSide = 32768;
    static constexpr qint64 MaxBytes = qint64(1) << 28;

    TBitmap32() = default;
    TBitmap32(int width, int height) { SetSize(width, height); }

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    bool Empty() const { return FWidth == 0 || FHeight == 0; }
    TRect BoundsRect() const { return {0, 0, FWidth, FHeight}; }

    // Resizes; every pixel becomes 0 (transparent black) and the clip
    // rectangle the whole bitmap. Negative sizes are 0. A side above MaxSide
    // or more than MaxBytes of pixels raises EOutOfResources and leaves the
    // bitmap as it was.
    void SetSize(int width, int height);
    // Clears the whole bitmap (the clip rectangle plays no part).
    void Clear(TColor32 color = 0);
    // Sets the alpha byte of every pixel.
    void ResetAlpha(int alpha = 0xFF);

    TDrawMode DrawMode() const { return FDrawMode; }
    void SetDrawMode(TDrawMode mode) { FDrawMode = mode; }
    TCombineMode CombineMode() const { return FCombineMode; }
    void SetCombineMode(TCombineMode mode) { FCombineMode = mode; }
    // Scales the alpha of this bitmap's pixels when it is drawn in dmBlend
    // (0..255).
    int MasterAlpha() const { return FMasterAlpha; }
    void SetMasterAlpha(int alpha) { FMasterAlpha = qBound(0, alpha, 255); }
    // What a read outside the bitmap gives under pamTransparentEdge and PixelS.
    TColor32 OuterColor() const { return FOuterColor; }
    void SetOuterColor(TColor32 color) { FOuterColor = color; }
    const TResampler& Resampler() const { return FResampler; }
    void SetResampler(const TResampler& resampler) { FResampler = resampler; }

    // What drawing onto this bitmap may change; always inside the bounds.
    const TRect& ClipRect() const { return FClipRect; }
    void SetClipRect(const TRect& rect);
    void ResetClipRect() { FClipRect = BoundsRect(); }

    // The colours of stippled lines: one entry per pixel, from the first entry
    // again at the start of every line.
    const std::vector<TColor32>& Stipple() const { return FStipple; }
    void SetStipple(std::vector<TColor32> colors) { FStipple = std::move(colors); }

    TColor32* Bits() { return FPixels.data(); }
    const TColor32* Bits() const { return FPixels.data(); }
    TColor32* ScanLine(int y) { return FPixels.data() + qsizetype(y) * FWidth; }
    const TColor32* ScanLine(int y) const { return FPixels.data() + qsizetype(y) * FWidth; }
    // x and y must lie inside the bitmap.
    TColor32 Pixel(int x, int y) const { return ScanLine(y)[x]; }
    void SetPixel(int x, int y, TColor32 color) { ScanLine(y)[x] = color; }
    // Reads outside the bitmap give OuterColor.
    TColor32 PixelS(int x, int y) const;
    // Reads outside the bitmap as the access mode says.
    TColor32 PixelAccess(int x, int y, TPixelAccessMode mode) const;
    // Writes inside the clip rectangle only; SetPixelTS lays the colour over
    // the pixel by its alpha in this bitmap's combine mode.
    void SetPixelS(int x, int y, TColor32 color);
    void SetPixelTS(int x, int y, TColor32 color);

    // Rectangles are [x1, x2) x [y1, y2), clipped to the clip rectangle.
    // FillRectS replaces the pixels, FillRectTS lays the colour over them.
    void FillRectS(int x1, int y1, int x2, int y2, TColor32 color);
    void FillRectTS(int x1, int y1, int x2, int y2, TColor32 color);
    void FillRectTS(const TRect& rect, TColor32 color)
    {
        FillRectTS(rect.Left, rect.Top, rect.Right, rect.Bottom, color);
    }
    // A frame of one pixel along the inside of [x1, x2) x [y1, y2).
    void FrameRectTS(int x1, int y1, int x2, int y2, TColor32 color);
    void FrameRectTS(const TRect& rect, TColor32 color)
    {
        FrameRectTS(rect.Left, rect.Top, rect.Right, rect.Bottom, color);
    }
    // The same frame in the stipple colours, each side from the first entry.
    void FrameRectTSP(int x1, int y1, int x2, int y2);
    // Lines of one pixel, both end points included, laid over the pixels.
    void HorzLineTS(int x1, int y, int x2, TColor32 color);
    void VertLineTS(int x, int y1, int y2, TColor32 color);
    void HorzLineTSP(int x1, int y, int x2);
    void VertLineTSP(int x, int y1, int y2);
    // Any line of one pixel from (x1, y1) to (x2, y2), the last point
    // included when drawLast.
    void LineTS(int x1, int y1, int x2, int y2, TColor32 color, bool drawLast = true);
    // The same from rounded float end points.
    void LineFS(float x1, float y1, float x2, float y2, TColor32 color, bool drawLast = true);

    // Takes the picture's pixels; a picture without alpha becomes opaque. The
    // drawing settings stay.
    void Assign(const QImage& image);
    // A copy of the pixels as a Qt picture (Format_ARGB32).
    QImage ToImage() const;
    // A Qt picture over this bitmap's own pixels (no copy), for painting into
    // them with QPainter. Valid until the bitmap is resized or freed.
    QImage AsImage();

    // Draws srcRect of src into dstRect of this bitmap, inside this bitmap's
    // clip rectangle, with src's resampler when the sizes differ, in src's
    // draw mode, combine mode and master alpha. Only the part of srcRect that
    // lies in src is read.
    void Draw(const TRect& dstRect, const TRect& srcRect, const TBitmap32& src);
    // Draws all of src with its top-left corner at (x, y), unscaled.
    void Draw(int x, int y, const TBitmap32& src);
    // The same, said from the source's side.
    void DrawTo(TBitmap32& dst, int x, int y) const { dst.Draw(x, y, *this); }
    void DrawTo(TBitmap32& dst, const TRect& dstRect) const { dst.Draw(dstRect, BoundsRect(), *this); }
    void DrawTo(TBitmap32& dst, const TRect& dstRect, const TRect& srcRect) const { dst.Draw(dstRect, srcRect, *this); }

private:
    int FWidth = 0;
    int FHeight = 0;
    TRect FClipRect;
    TDrawMode FDrawMode = dmOpaque;
    TCombineMode FCombineMode = cmMerge;
    int FMasterAlpha = 255;
    TColor32 FOuterColor = 0;
    TResampler FResampler;
    std::vector<TColor32> FStipple;
    std::vector<TColor32> FPixels;
};

// Lays src over dst by src's alpha scaled by master (0..255) in the combine
// mode: the one blend every drawing routine uses.
TColor32 CombinePixel(TColor32 src, TColor32 dst, int master, TCombineMode mode);

// Raised for a bitmap larger than TBitmap32 holds.
class EOutOfResources : public Exception {
public:
    explicit EOutOfResources(const QString& message) : Exception(message, QStringLiteral("EOutOfResources")) {}
};
