/*
 * Holds 32-bit pixels with straight alpha and draws fills, lines, frames and other bitmaps into
 * them. Blended drawing ends in CombinePixel, and the drawing methods keep to the clip rectangle,
 * which SetSize resets to the whole bitmap. A stretched Draw first has MakeAxis list the weighted
 * source pixels for each visible column and row. Nearest sampling copies through those lists,
 * while the other kinds filter premultiplied colours across and then down, in parallel chunks of
 * rows. The source bitmap's own draw mode, master alpha, combine mode and resampler decide how it
 * is drawn.
 */
#include "platform/Bitmap32.h"

#include "platform/Parallel.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// x / 255 rounded to the nearest integer, for 0 <= x <= 255 * 255 * 2.
inline int Div255(int x)
{
    // Shifts replace the division: 200 * 128 = 25600 becomes 25728, plus 100 is 25828, and the
    // last shift gives 100, as 25600 / 255 = 100.39 does.
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// A pixel with its colour multiplied by its alpha, all on 0..255: resampling
// in this form keeps transparent neighbours from darkening the colours.
struct Premultiplied {
    float r = 0, g = 0, b = 0, a = 0;
};

inline Premultiplied Premultiply(TColor32 c)
{
    const float a = float(AlphaComponent(c));
    const float k = a / 255.0f;
    return {RedComponent(c) * k, GreenComponent(c) * k, BlueComponent(c) * k, a};
}

inline int ToByte(float v)
{
    // Adding a half before the cut rounds to nearest, and the clamp takes up small overshoots from
    // float sums.
    return std::clamp(int(v + 0.5f), 0, 255);
}

inline TColor32 Unpremultiply(const Premultiplied& p)
{
    const int a = ToByte(p.a);
    // An alpha that rounds to 0 gives a fully clear pixel, which also keeps the division below
    // away from zero. Otherwise the colour is scaled back: red 100.4 at alpha 128 times 255 / 128
    // is 200 again.
    if (a == 0)
        return 0;
    const float k = 255.0f / p.a;
    return Color32(ToByte(p.r * k), ToByte(p.g * k), ToByte(p.b * k), a);
}

// One source pixel's share in a target pixel.
struct Tap {
    int Index;
    float Weight;
};

// The taps of every target pixel along one axis: target pixel i reads
// Taps[First[i]] .. Taps[First[i + 1] - 1].
struct Axis {
    // Has one entry more than there are target pixels, so that First[i + 1] is valid for the last
    // one too.
    std::vector<int> First;
    std::vector<Tap> Taps;
    int MinIndex = 0; // the source pixels read
    int MaxIndex = -1;
};

// Maps a coordinate to one inside 0 .. count - 1, or to -1 when the pixel lies beyond a
// transparent edge. The count must be above 0, which the callers ensure by leaving early on empty
// bitmaps and rectangles.
int AccessIndex(int s, int count, TPixelAccessMode mode)
{
    if (s >= 0 && s < count)
        return s;
    switch (mode) {
    case pamWrap:
        // The remainder of a negative number is negative in C++, hence the second step: for s = -1
        // and count = 4 it is -1, then 3.
        return ((s % count) + count) % count;
    case pamTransparentEdge:
        return -1;
    case pamUnsafe:
    case pamSafe:
        break;
    }
    return std::clamp(s, 0, count - 1);
}

// The taps for target pixels [from, to) of a target of dstCount pixels drawn
// from srcCount source pixels starting at srcStart.
//
// A stretch samples its source only: what lies outside the source is the
// target's, not the picture's. A transparent edge therefore reads the edge
// pixel here, as the safe edge does; were it to read the clear outer colour,
// every pattern, tile and picture stretched over a bitmap carrying it (the
// document view's, which its pages, layers and caches copy) would fade at its
// borders, a one-colour gradient included.
Axis MakeAxis(int srcStart, int srcCount, int dstCount, int from, int to, const TResampler& resampler)
{
    const TPixelAccessMode edge = resampler.PixelAccessMode == pamTransparentEdge ? pamSafe : resampler.PixelAccessMode;
    Axis axis;
    axis.First.reserve(size_t(to - from) + 1);
    // Source pixels per target pixel: above 1 shrinks, below 1 enlarges.
    const double scale = double(srcCount) / dstCount;
    TResamplerKind kind = resampler.Kind;
    bool box = false;
    if (kind == rkDraft)
        box = scale > 1.0; // enlarging a draft takes the nearest pixel
    else if (kind == rkKernel)
        box = resampler.Kernel == kkBox;
    const bool nearest = kind == rkNearest || (kind == rkDraft && !box);

    // The index is resolved within the source rectangle before srcStart is added, so a wrap or a
    // clamp stays inside that rectangle and does not reach its neighbours in the bitmap.
    auto add = [&](int s, double w) { axis.Taps.push_back({srcStart + AccessIndex(s, srcCount, edge), float(w)}); };
    for (int d = from; d < to; ++d) {
        axis.First.push_back(int(axis.Taps.size()));
        const size_t start = axis.Taps.size();
        if (nearest) {
            // Samples at the target pixel's centre: with 4 pixels drawn as 8, target 3 gives 3.5 *
            // 0.5 = 1.75, so source pixel 1.
            add(std::min(srcCount - 1, int((d + 0.5) * scale)), 1.0);
        } else if (box) {
            // The share of each source pixel in the span the target pixel covers.
            const double lo = d * scale, hi = (d + 1) * scale;
            // With 3 pixels drawn as 2 the scale is 1.5, and target 0 covers 0 to 1.5: pixel 0
            // gets 1 / 1.5 = 0.667 and pixel 1 gets 0.5 / 1.5 = 0.333. Dividing by the scale makes
            // the shares add up to 1.
            const int first = int(std::floor(lo));
            const int last = std::min(srcCount - 1, int(std::ceil(hi)) - 1);
            for (int s = first; s <= last; ++s) {
                const double w = std::min(hi, double(s + 1)) - std::max(lo, double(s));
                if (w > 0)
                    add(s, w / scale);
            }
        } else {
            // A tent that widens with the shrink factor, so that every source
            // pixel counts.
            const double center = (d + 0.5) * scale - 0.5;
            // A radius of at least 1 makes enlarging a linear blend of two neighbours. With 2
            // pixels drawn as 4, target 1 has its centre at 0.25 and takes 0.75 of pixel 0 and
            // 0.25 of pixel 1.
            const double radius = std::max(1.0, scale);
            const int lo = int(std::floor(center - radius)) + 1;
            const int hi = int(std::ceil(center + radius)) - 1;
            // The weights are summed first so that each can be divided by the total; without that
            // a shrunk picture would brighten. At scale 2 the four weights 0.25, 0.75, 0.75 and
            // 0.25 add up to 2. Pixels beyond the source count here too, since add maps them to a
            // pixel inside.
            double total = 0;
            for (int s = lo; s <= hi; ++s)
                total += std::max(0.0, 1.0 - std::fabs(s - center) / radius);
            for (int s = lo; s <= hi; ++s) {
                const double w = std::max(0.0, 1.0 - std::fabs(s - center) / radius);
                if (w > 0)
                    add(s, w / total);
            }
        }
        // A target pixel must have at least one tap: the nearest path reads its first tap unasked,
        // and the filter would turn an empty sum into a clear pixel.
        if (axis.Taps.size() == start)
            add(std::clamp(int(std::lround((d + 0.5) * scale - 0.5)), 0, srcCount - 1), 1.0);
    }
    axis.First.push_back(int(axis.Taps.size()));
    // Starts with the range inside out, so that the first tap sets both ends.
    axis.MinIndex = srcStart + srcCount;
    axis.MaxIndex = srcStart - 1;
    for (const Tap& t : axis.Taps) {
        axis.MinIndex = std::min(axis.MinIndex, t.Index);
        axis.MaxIndex = std::max(axis.MaxIndex, t.Index);
    }
    return axis;
}

} // namespace

// Lays src over dst. The master alpha scales the source's alpha first: 255 or more leaves it as it
// is, 0 or less leaves dst untouched.
TColor32 CombinePixel(TColor32 src, TColor32 dst, int master, TCombineMode mode)
{
    int sa = AlphaComponent(src);
    if (master < 255)
        sa = Div255(sa * std::max(0, master));
    if (sa == 0)
        return dst;
    if (sa == 255)
        return src | 0xFF000000u;
    const int inv = 255 - sa;
    const int da = AlphaComponent(dst);
    // Here the target's colour counts in full, whatever its alpha. Red 200 at alpha 128 over
    // opaque red 100 gives (25600 + 12700) / 255 = 150, and the alpha stays 128 + 127 = 255.
    if (mode == cmBlend || da == 255) {
        return Color32(Div255(RedComponent(src) * sa + RedComponent(dst) * inv),
                       Div255(GreenComponent(src) * sa + GreenComponent(dst) * inv),
                       Div255(BlueComponent(src) * sa + BlueComponent(dst) * inv), sa + Div255(da * inv));
    }
    // A clear target has no colour to contribute, so the source goes in with its scaled alpha.
    if (da == 0)
        return SetAlpha(src, sa);
    // When merging, the target's colour counts only by the alpha left to it. With both alphas 128,
    // dw is 64 and ra 192, so red 200 over 100 gives (25600 + 6400 + 96) / 192 = 167. ra cannot be
    // 0, because sa is above 0 here.
    const int dw = Div255(da * inv);
    const int ra = sa + dw;
    auto mix = [&](int s, int d) { return (s * sa + d * dw + ra / 2) / ra; };
    return Color32(mix(RedComponent(src), RedComponent(dst)), mix(GreenComponent(src), GreenComponent(dst)),
                   mix(BlueComponent(src), BlueComponent(dst)), ra);
}

// Gives the bitmap a new size with all pixels 0; the old picture is not kept. If either side is 0
// or less, both become 0.
void TBitmap32::SetSize(int width, int height)
{
    width = std::max(0, width);
    height = std::max(0, height);
    if (width == 0 || height == 0)
        width = height = 0;
    if (width > MaxSide || height > MaxSide || qint64(width) * height * 4 > MaxBytes)
        throw EOutOfResources(QStringLiteral("A bitmap of %1 x %2 pixels is too large").arg(width).arg(height));
    // The new pixels are allocated before any member changes, so a failure here or the throw above
    // leaves the old bitmap whole.
    std::vector<TColor32> pixels(size_t(width) * size_t(height), 0);
    FPixels.swap(pixels);
    FWidth = width;
    FHeight = height;
    FClipRect = BoundsRect();
}

void TBitmap32::Clear(TColor32 color)
{
    std::fill(FPixels.begin(), FPixels.end(), color);
}

// Sets the alpha of every pixel to the low eight bits of the argument and keeps the colours; the
// clip rectangle is not consulted.
void TBitmap32::ResetAlpha(int alpha)
{
    const TColor32 a = TColor32(alpha & 0xFF) << 24;
    for (TColor32& p : FPixels)
        p = (p & 0x00FFFFFFu) | a;
}

void TBitmap32::SetClipRect(const TRect& rect)
{
    // The setters and fills test against this rectangle alone before they write, so it must never
    // reach outside the bitmap. A reversed rectangle becomes an empty one instead of getting a
    // negative size.
    FClipRect = {std::clamp(rect.Left, 0, FWidth), std::clamp(rect.Top, 0, FHeight), std::clamp(rect.Right, 0, FWidth),
                 std::clamp(rect.Bottom, 0, FHeight)};
    if (FClipRect.Right < FClipRect.Left)
        FClipRect.Right = FClipRect.Left;
    if (FClipRect.Bottom < FClipRect.Top)
        FClipRect.Bottom = FClipRect.Top;
}

TColor32 TBitmap32::PixelS(int x, int y) const
{
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
        return FOuterColor;
    return Pixel(x, y);
}

TColor32 TBitmap32::PixelAccess(int x, int y, TPixelAccessMode mode) const
{
    if (Empty())
        return FOuterColor;
    // In the transparent edge mode either index may be -1, and the outer colour is returned; a
    // stretched Draw treats that mode differently, see MakeAxis.
    const int ix = AccessIndex(x, FWidth, mode), iy = AccessIndex(y, FHeight, mode);
    if (ix < 0 || iy < 0)
        return FOuterColor;
    return Pixel(ix, iy);
}

void TBitmap32::SetPixelS(int x, int y, TColor32 color)
{
    if (x >= FClipRect.Left && x < FClipRect.Right && y >= FClipRect.Top && y < FClipRect.Bottom)
        SetPixel(x, y, color);
}

// Blends where SetPixelS overwrites, using this bitmap's combine mode and no master alpha.
void TBitmap32::SetPixelTS(int x, int y, TColor32 color)
{
    if (x >= FClipRect.Left && x < FClipRect.Right && y >= FClipRect.Top && y < FClipRect.Bottom) {
        TColor32& p = ScanLine(y)[x];
        p = CombinePixel(color, p, 255, FCombineMode);
    }
}

void TBitmap32::FillRectS(int x1, int y1, int x2, int y2, TColor32 color)
{
    x1 = std::max(x1, FClipRect.Left);
    y1 = std::max(y1, FClipRect.Top);
    x2 = std::min(x2, FClipRect.Right);
    y2 = std::min(y2, FClipRect.Bottom);
    // The right and bottom edges are exclusive. When clipping leaves x2 left of x1, the larger of
    // the two is used as the end, so the fill gets an empty range and not a reversed one.
    for (int y = y1; y < y2; ++y)
        std::fill(ScanLine(y) + x1, ScanLine(y) + std::max(x1, x2), color);
}

void TBitmap32::FillRectTS(int x1, int y1, int x2, int y2, TColor32 color)
{
    // An opaque colour replaces what is below it in either combine mode, so the plain fill gives
    // the same result without reading the target.
    if (AlphaComponent(color) == 255) {
        FillRectS(x1, y1, x2, y2, color);
        return;
    }
    if (AlphaComponent(color) == 0)
        return;
    x1 = std::max(x1, FClipRect.Left);
    y1 = std::max(y1, FClipRect.Top);
    x2 = std::min(x2, FClipRect.Right);
    y2 = std::min(y2, FClipRect.Bottom);
    for (int y = y1; y < y2; ++y) {
        TColor32* line = ScanLine(y);
        for (int x = x1; x < x2; ++x)
            line[x] = CombinePixel(color, line[x], 255, FCombineMode);
    }
}

void TBitmap32::HorzLineTS(int x1, int y, int x2, TColor32 color)
{
    if (x2 < x1)
        std::swap(x1, x2);
    // Both ends of a line belong to it, while a fill leaves out its right and bottom edges, hence
    // the added 1.
    FillRectTS(x1, y, x2 + 1, y + 1, color);
}

void TBitmap32::VertLineTS(int x, int y1, int y2, TColor32 color)
{
    if (y2 < y1)
        std::swap(y1, y2);
    FillRectTS(x, y1, x + 1, y2 + 1, color);
}

// Draws from x1 to x2, both included and in either direction, with the stipple colours in turn.
// The pattern starts anew at x1 on every call and also advances over clipped pixels, so clipping
// does not shift it.
void TBitmap32::HorzLineTSP(int x1, int y, int x2)
{
    if (FStipple.empty())
        return;
    const int step = x2 >= x1 ? 1 : -1;
    size_t i = 0;
    for (int x = x1;; x += step) {
        SetPixelTS(x, y, FStipple[i]);
        i = (i + 1) % FStipple.size();
        if (x == x2)
            break;
    }
}

void TBitmap32::VertLineTSP(int x, int y1, int y2)
{
    if (FStipple.empty())
        return;
    const int step = y2 >= y1 ? 1 : -1;
    size_t i = 0;
    // The end is tested after drawing, so a line with y1 equal to y2 still gets its one pixel.
    for (int y = y1;; y += step) {
        SetPixelTS(x, y, FStipple[i]);
        i = (i + 1) % FStipple.size();
        if (y == y2)
            break;
    }
}

void TBitmap32::FrameRectTS(int x1, int y1, int x2, int y2, TColor32 color)
{
    if (x2 <= x1 || y2 <= y1)
        return;
    HorzLineTS(x1, y1, x2 - 1, color);
    if (y2 - 1 > y1)
        HorzLineTS(x1, y2 - 1, x2 - 1, color);
    // The sides leave out the corner rows, so no pixel is blended twice, which would show with a
    // translucent colour. A frame from 0, 0 to 4, 3 has rows 0 and 2 drawn in full and the sides
    // in row 1 only.
    if (y2 - 2 > y1) {
        VertLineTS(x1, y1 + 1, y2 - 2, color);
        if (x2 - 1 > x1)
            VertLineTS(x2 - 1, y1 + 1, y2 - 2, color);
    }
}

void TBitmap32::FrameRectTSP(int x1, int y1, int x2, int y2)
{
    if (x2 <= x1 || y2 <= y1)
        return;
    // The sides are split as in FrameRectTS, but each one starts the stipple pattern from its
    // first colour.
    HorzLineTSP(x1, y1, x2 - 1);
    if (y2 - 1 > y1)
        HorzLineTSP(x1, y2 - 1, x2 - 1);
    if (y2 - 2 > y1) {
        VertLineTSP(x1, y1 + 1, y2 - 2);
        if (x2 - 1 > x1)
            VertLineTSP(x2 - 1, y1 + 1, y2 - 2);
    }
}

void TBitmap32::LineTS(int x1, int y1, int x2, int y2, TColor32 color, bool drawLast)
{
    // Bresenham; a line far outside is walked only across the clip rectangle's
    // reach, so absurd coordinates cost nothing.
    const qint64 dx = std::abs(qint64(x2) - x1), dy = -std::abs(qint64(y2) - y1);
    if (std::max(dx, -dy) > qint64(4) * MaxSide) {
        // Shorten to a segment that still covers the bitmap.
        const double len = std::hypot(double(dx), double(dy));
        const double keep = 2.0 * MaxSide / len;
        const double cx = (x1 + x2) / 2.0, cy = (y1 + y2) / 2.0;
        if (std::fabs(cx) > 4.0 * MaxSide || std::fabs(cy) > 4.0 * MaxSide)
            return;
        x1 = int(cx + (x1 - cx) * keep);
        y1 = int(cy + (y1 - cy) * keep);
        x2 = int(cx + (x2 - cx) * keep);
        y2 = int(cy + (y2 - cy) * keep);
        drawLast = true;
    }
    const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    qint64 ddx = std::abs(qint64(x2) - x1), ddy = -std::abs(qint64(y2) - y1);
    // err weighs the steps along both axes; ddy is kept negative. From 0, 0 to 3, 1 it starts at 3
    // - 1 = 2, and the walk visits (0,0), (1,0), (2,1) and (3,1).
    qint64 err = ddx + ddy;
    int x = x1, y = y1;
    while (true) {
        // Without drawLast the end pixel is left out, so that the next segment of a chain can
        // start there without blending it twice. A line of one point then draws nothing.
        const bool last = x == x2 && y == y2;
        if (!last || drawLast)
            SetPixelTS(x, y, color);
        if (last)
            break;
        const qint64 e2 = 2 * err;
        if (e2 >= ddy) {
            err += ddy;
            x += sx;
        }
        if (e2 <= ddx) {
            err += ddx;
            y += sy;
        }
    }
}

void TBitmap32::LineFS(float x1, float y1, float x2, float y2, TColor32 color, bool drawLast)
{
    // Converting a float outside the range of int is undefined, so values are limited to a billion
    // either way first, and infinities and NaN become 0.
    auto round = [](float v) {
        if (!std::isfinite(v))
            return 0;
        return int(std::clamp(std::nearbyint(double(v)), -1e9, 1e9));
    };
    LineTS(round(x1), round(y1), round(x2), round(y2), color, drawLast);
}

void TBitmap32::Assign(const QImage& image)
{
    if (image.isNull()) {
        SetSize(0, 0);
        return;
    }
    // Both formats hold 32 bits per pixel, so rows can be copied as they are. Pixels of an image
    // without alpha are made opaque afterwards, because CombinePixel goes by their alpha.
    const QImage argb = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    SetSize(argb.width(), argb.height());
    for (int y = 0; y < FHeight; ++y)
        std::memcpy(ScanLine(y), argb.constScanLine(y), size_t(FWidth) * sizeof(TColor32));
    if (!image.hasAlphaChannel())
        for (TColor32& p : FPixels)
            p |= 0xFF000000u;
}

QImage TBitmap32::ToImage() const
{
    if (Empty())
        return {};
    QImage image(FWidth, FHeight, QImage::Format_ARGB32);
    for (int y = 0; y < FHeight; ++y)
        std::memcpy(image.scanLine(y), ScanLine(y), size_t(FWidth) * sizeof(TColor32));
    return image;
}

// Wraps the bitmap's own memory without a copy, unlike ToImage. The image must not be used after
// the bitmap is destroyed or resized, which Assign does too.
QImage TBitmap32::AsImage()
{
    if (Empty())
        return {};
    return QImage(reinterpret_cast<uchar*>(FPixels.data()), FWidth, FHeight, qsizetype(FWidth) * 4,
                  QImage::Format_ARGB32);
}

void TBitmap32::Draw(int x, int y, const TBitmap32& src)
{
    Draw({x, y, x + src.Width(), y + src.Height()}, src.BoundsRect(), src);
}

void TBitmap32::Draw(const TRect& dstRect, const TRect& srcRect, const TBitmap32& src)
{
    const TRect s{std::max(0, srcRect.Left), std::max(0, srcRect.Top), std::min(src.Width(), srcRect.Right),
                  std::min(src.Height(), srcRect.Bottom)};
    if (s.Width() <= 0 || s.Height() <= 0 || dstRect.Width() <= 0 || dstRect.Height() <= 0 || Empty())
        return;
    // From here on only the part of the target inside the clip rectangle is worked on.
    const int x0 = std::max(FClipRect.Left, dstRect.Left), x1 = std::min(FClipRect.Right, dstRect.Right);
    const int y0 = std::max(FClipRect.Top, dstRect.Top), y1 = std::min(FClipRect.Bottom, dstRect.Bottom);
    if (x0 >= x1 || y0 >= y1)
        return;
    const bool opaque = src.DrawMode() == dmOpaque;
    const int master = src.MasterAlpha();
    const TCombineMode combine = src.CombineMode();
    auto put = [&](TColor32& to, TColor32 from) { to = opaque ? from : CombinePixel(from, to, master, combine); };

    if (s.Width() == dstRect.Width() && s.Height() == dstRect.Height()) {
        // Same size: pixels are taken as they are, colours of clear pixels included.
        for (int dy = y0; dy < y1; ++dy) {
            // Skips what was clipped on the left and top: with the target at 10 and the clip at
            // 12, reading starts two pixels into the source.
            const TColor32* from = src.ScanLine(s.Top + dy - dstRect.Top) + (s.Left + x0 - dstRect.Left);
            TColor32* to = ScanLine(dy) + x0;
            if (opaque)
                std::memmove(to, from, size_t(x1 - x0) * sizeof(TColor32)); // src may be this bitmap
            else
                for (int i = 0; i < x1 - x0; ++i)
                    put(to[i], from[i]);
        }
        return;
    }

    const TResampler& resampler = src.Resampler();
    // The axes are made for the visible part, but in coordinates of the whole target rectangle, so
    // a clipped redraw samples the same places as a full one.
    const Axis columns = MakeAxis(s.Left, s.Width(), dstRect.Width(), x0 - dstRect.Left, x1 - dstRect.Left, resampler);
    const Axis rows = MakeAxis(s.Top, s.Height(), dstRect.Height(), y0 - dstRect.Top, y1 - dstRect.Top, resampler);
    const int visible = x1 - x0;

    // Every pixel has exactly one tap here, so colours are taken unchanged, without the way
    // through premultiplied floats.
    if (resampler.Kind == rkNearest) {
        for (int dy = y0; dy < y1; ++dy) {
            const TColor32* line = src.ScanLine(rows.Taps[size_t(rows.First[dy - y0])].Index);
            TColor32* to = ScanLine(dy) + x0;
            for (int i = 0; i < visible; ++i)
                put(to[i], line[columns.Taps[size_t(columns.First[i])].Index]);
        }
        return;
    }

    // Only the source columns that some tap reads are converted; indices into row are relative to
    // colFirst.
    const int colFirst = std::max(0, columns.MinIndex);
    const int colCount = std::max(0, columns.MaxIndex - colFirst + 1);
    const int outRows = y1 - y0;
    constexpr int ChunkRows = 32;
    // Rounded up, so that 70 rows make three chunks, the last one of 6 rows.
    const int chunks = (outRows + ChunkRows - 1) / ChunkRows;

    // Each slice of output rows filters the source rows it reads across, then
    // down, into this bitmap.
    ParallelSlices(chunks, qint64(visible) * outRows, [&](int firstChunk, int lastChunk) {
        // These buffers belong to one slice, so slices running at the same time share no scratch
        // memory.
        std::vector<Premultiplied> row(size_t(colCount) + 1);
        std::vector<Premultiplied> across;
        std::vector<Premultiplied> sums(static_cast<size_t>(visible));
        for (int chunk = firstChunk; chunk < lastChunk; ++chunk) {
            const int r0 = chunk * ChunkRows, r1 = std::min(outRows, r0 + ChunkRows);
            // Finds the source rows this chunk's taps reach. Rows needed by two chunks are
            // filtered in both, which keeps the chunks independent of each other.
            int lo = INT_MAX, hi = INT_MIN;
            for (int t = rows.First[r0]; t < rows.First[r1]; ++t) {
                lo = std::min(lo, rows.Taps[size_t(t)].Index);
                hi = std::max(hi, rows.Taps[size_t(t)].Index);
            }
            const int needed = hi >= lo ? hi - lo + 1 : 0;
            across.assign(size_t(needed) * size_t(visible), Premultiplied{});
            for (int sy = lo; sy <= hi && needed > 0; ++sy) {
                const TColor32* line = src.ScanLine(sy) + colFirst;
                for (int i = 0; i < colCount; ++i)
                    row[size_t(i)] = Premultiply(line[i]);
                Premultiplied* out = &across[size_t(sy - lo) * size_t(visible)];
                for (int i = 0; i < visible; ++i) {
                    Premultiplied sum;
                    for (int t = columns.First[size_t(i)]; t < columns.First[size_t(i) + 1]; ++t) {
                        const Tap& tap = columns.Taps[size_t(t)];
                        const Premultiplied& p = row[size_t(tap.Index - colFirst)];
                        sum.r += p.r * tap.Weight;
                        sum.g += p.g * tap.Weight;
                        sum.b += p.b * tap.Weight;
                        sum.a += p.a * tap.Weight;
                    }
                    out[i] = sum;
                }
            }
            for (int r = r0; r < r1; ++r) {
                std::fill(sums.begin(), sums.end(), Premultiplied{});
                for (int t = rows.First[size_t(r)]; t < rows.First[size_t(r) + 1]; ++t) {
                    const Tap& tap = rows.Taps[size_t(t)];
                    const float w = tap.Weight;
                    const Premultiplied* from = &across[size_t(tap.Index - lo) * size_t(visible)];
                    for (int i = 0; i < visible; ++i) {
                        sums[size_t(i)].r += from[i].r * w;
                        sums[size_t(i)].g += from[i].g * w;
                        sums[size_t(i)].b += from[i].b * w;
                        sums[size_t(i)].a += from[i].a * w;
                    }
                }
                // Chunks cover separate output rows, so no two of them write the same pixel. The
                // sums become straight alpha again before they are combined with the target.
                TColor32* to = ScanLine(y0 + r) + x0;
                for (int i = 0; i < visible; ++i)
                    put(to[i], Unpremultiply(sums[size_t(i)]));
            }
        }
    });
}
