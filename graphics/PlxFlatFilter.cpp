/*
 * Changes the pixels of 32-bit bitmaps: tones, colours, alpha masks, blocks, noise, relief,
 * cropping and level stretching. Most functions hand a small function for one pixel to EachPixel,
 * EachPixelParallel or EachMaskPixel, which check the bitmaps and walk the clip rectangle.
 * Functions whose pixels depend on their neighbours or on whole blocks run their own loops, from a
 * copy or from sums taken beforehand. Costly formulas go into tables of 256 entries first, and a
 * table from FlatBCSHMakeLut must be ready before FlatBCSHApply reads it.
 */
#include "graphics/PlxFlatFilter.h"

#include "graphics/PlxUtils.h"
#include "platform/Parallel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

inline int Constrain(int V, int Lo, int Hi)
{
    return V < Lo ? Lo : (V > Hi ? Hi : V);
}

// Logical shift right, as the filters' formulas count it.
inline int Shr(int V, int Bits)
{
    // The sign bit moves down as an ordinary bit, so Shr(-256, 8) is 16777215 and not -1. The
    // products passed in this file are not negative.
    return int(quint32(V) >> Bits);
}

inline int Luma(TColor32 C)
{
    // The weights add up to 256, so a grey pixel keeps its level: 100 * 256 >> 8 is 100.
    return (61 * RedComponent(C) + 174 * GreenComponent(C) + 21 * BlueComponent(C)) >> 8;
}

inline TColor32 WithRgb(TColor32 C, int R, int G, int B)
{
    // Keeps the alpha of C. Channels are masked, not clamped, so 256 would wrap to 0 and callers
    // must bring their values into 0..255 first.
    return (C & 0xFF000000u) | (TColor32(R & 0xFF) << 16) | (TColor32(G & 0xFF) << 8) | TColor32(B & 0xFF);
}

bool ValidClip(const TBitmap32* Bitmap)
{
    return Bitmap && !Bitmap->Empty() && Bitmap->ClipRect().Width() > 0 && Bitmap->ClipRect().Height() > 0;
}

// Every pixel of the clip rectangle through Fn, row by row.
template <class Fn> void EachPixel(TBitmap32* Bitmap, Fn&& fn)
{
    if (!ValidClip(Bitmap))
        return;
    const TRect c = Bitmap->ClipRect();
    for (int y = c.Top; y < c.Bottom; ++y) {
        TColor32* p = Bitmap->ScanLine(y) + c.Left;
        for (int x = 0; x < c.Width(); ++x)
            fn(p[x]);
    }
}

// The same for filters whose pixels do not depend on one another: large
// pictures are shared out between threads.
template <class Fn> void EachPixelParallel(TBitmap32* Bitmap, const Fn& fn)
{
    if (!ValidClip(Bitmap))
        return;
    const TRect c = Bitmap->ClipRect();
    // Slices count rows from 0, hence c.Top is added back. Fn can run on several threads at once,
    // so it may only read what it captures.
    ParallelSlices(c.Height(), qint64(c.Width()) * c.Height(), [&](int first, int last) {
        for (int y = c.Top + first; y < c.Top + last; ++y) {
            TColor32* p = Bitmap->ScanLine(y) + c.Left;
            for (int x = 0; x < c.Width(); ++x)
                fn(p[x]);
        }
    });
}

TRect Intersect(const TRect& A, const TRect& B)
{
    // Rectangles that do not meet give crossed edges, which become a size of 0: for 0..4 and
    // 10..20 the right edge moves from 4 to 10.
    TRect r{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right), std::min(A.Bottom, B.Bottom)};
    if (r.Right < r.Left)
        r.Right = r.Left;
    if (r.Bottom < r.Top)
        r.Bottom = r.Top;
    return r;
}

// The target rectangle of the mask filters: the mask's clip rectangle placed
// at the bitmap's clip corner, inside the bitmap's clip rectangle.
template <class Fn> void EachMaskPixel(TBitmap32* Bitmap, const TBitmap32* Mask, Fn&& fn)
{
    if (!ValidClip(Bitmap) || !ValidClip(Mask))
        return;
    const TRect bc = Bitmap->ClipRect(), mc = Mask->ClipRect();
    const TRect moved{mc.Left + bc.Left, mc.Top + bc.Top, mc.Right + bc.Left, mc.Bottom + bc.Top};
    const TRect t = Intersect(moved, bc);
    for (int i = 0; i < t.Height(); ++i) {
        TColor32* p = Bitmap->ScanLine(t.Top + i) + t.Left;
        const TColor32* m = Mask->ScanLine(i);
        for (int x = 0; x < t.Width(); ++x)
            fn(p[x], m[x]);
    }
}

} // namespace

void FlatBlendPixel(TColor32& Pixel, TColor32 Color, int Sub)
{
    // Sub weakens the colour's alpha: 200 less 50 blends with 150. The 64-bit difference cannot
    // overflow for an extreme Sub.
    const int a = int(std::clamp<qint64>(qint64(AlphaComponent(Color)) - Sub, 0, 255));
    if (a == 255) {
        // At full strength the colour replaces the pixel together with its alpha; the partial
        // blend below keeps the pixel's own alpha.
        Pixel = Color;
        return;
    }
    if (a == 0)
        return;
    // Both shares are rounded down separately, so the sum stays below 256 without a clamp but may
    // lose a little: white over white with a = 128 gives 126 + 127 = 253.
    const int na = 255 - a;
    Pixel = WithRgb(Pixel, ((na * RedComponent(Pixel)) >> 8) + ((a * RedComponent(Color)) >> 8),
                    ((na * GreenComponent(Pixel)) >> 8) + ((a * GreenComponent(Color)) >> 8),
                    ((na * BlueComponent(Pixel)) >> 8) + ((a * BlueComponent(Color)) >> 8));
}

void FlatBlendColor(TBitmap32* Bitmap, TColor32 Color, int Sub)
{
    EachPixelParallel(Bitmap, [&](TColor32& p) { FlatBlendPixel(p, Color, Sub); });
}

void FlatSepia(TBitmap32* Bitmap, int Level)
{
    const int l = Level > 255 || Level < -255 ? 255 : std::abs(Level);
    EachPixelParallel(Bitmap, [&](TColor32& p) {
        const int y = Luma(p);
        // Luma 100 gives 149, 86 and 44. The loop then moves these tones toward white for a
        // positive Level and toward black for a negative one.
        int c[3] = {y > 206 ? 255 : y + 49, y < 14 ? 0 : y - 14, y < 56 ? 0 : y - 56};
        for (int& v : c) {
            if (Level > 0)
                v = v + (((255 - v) * l) >> 8);
            else if (Level < 0)
                v = v - ((v * l) >> 8);
        }
        p = WithRgb(p, c[0], c[1], c[2]);
    });
}

void FlatGrayScale(TBitmap32* Bitmap)
{
    EachPixelParallel(Bitmap, [](TColor32& p) {
        const int y = Luma(p);
        p = WithRgb(p, y, y, y);
    });
}

void FlatNegative(TBitmap32* Bitmap)
{
    EachPixelParallel(Bitmap, [](TColor32& p) { p ^= 0x00FFFFFFu; });
}

void FlatAlphaByMask(TBitmap32* Bitmap, const TBitmap32* Mask, bool Intersect, bool Inverse)
{
    EachMaskPixel(Bitmap, Mask, [&](TColor32& p, TColor32 m) {
        // For alpha 200 and mask luma 120, Intersect gives 120, or 135 with Inverse; without
        // Intersect the mask value replaces the alpha, which can then also rise.
        const int v = Inverse ? 255 - Luma(m) : Luma(m);
        p = SetAlpha(p, Intersect ? std::min(AlphaComponent(p), v) : v);
    });
}

void FlatColorizeByMask(TBitmap32* Bitmap, const TBitmap32* Mask, TColor32 Color, bool Inverse)
{
    EachMaskPixel(Bitmap, Mask,
                  [&](TColor32& p, TColor32 m) { FlatBlendPixel(p, Color, Inverse ? Luma(m) : 255 - Luma(m)); });
}

void FlatMonochrome(TBitmap32* Bitmap, quint8 Threshold, TColor32 Light, TColor32 Dark, bool KeepAlpha)
{
    EachPixelParallel(Bitmap, [&](TColor32& p) {
        const TColor32 c = Luma(p) > Threshold ? Light : Dark;
        p = KeepAlpha ? ((p & 0xFF000000u) | (c & 0x00FFFFFFu)) : c;
    });
}

void FlatFlip(TBitmap32* Bitmap, bool FlipX, bool FlipY)
{
    if (!ValidClip(Bitmap) || (!FlipX && !FlipY))
        return;
    // Rows are overwritten while their mirror images are still needed, so the source is a full
    // copy.
    const TBitmap32 copy = *Bitmap;
    const TRect c = Bitmap->ClipRect();
    const int h = Bitmap->Height();
    for (int y = c.Top; y < c.Bottom; ++y) {
        const TColor32* from = copy.ScanLine(FlipY ? h - 1 - y : y);
        TColor32* to = Bitmap->ScanLine(y);
        for (int x = c.Left; x < c.Right; ++x)
            to[x] = from[FlipX ? c.Right - 1 - (x - c.Left) : x];
    }
}

void FlatLightness(TBitmap32* Bitmap, int Level)
{
    const int l = Constrain(Level, 0, 255);
    EachPixelParallel(Bitmap, [&](TColor32& p) {
        auto up = [&](int v) { return v + (((255 - v) * l) >> 8); };
        p = WithRgb(p, up(RedComponent(p)), up(GreenComponent(p)), up(BlueComponent(p)));
    });
}

void FlatDarkness(TBitmap32* Bitmap, int Level)
{
    const int l = Constrain(Level, 0, 255);
    EachPixelParallel(Bitmap, [&](TColor32& p) {
        auto down = [&](int v) { return v - ((v * l) >> 8); };
        p = WithRgb(p, down(RedComponent(p)), down(GreenComponent(p)), down(BlueComponent(p)));
    });
}

void FlatHSLCorrect(TBitmap32* Bitmap, int Hue, int Saturation, int Lightness)
{
    Hue = Constrain(Hue, -180, 180);
    Saturation = Constrain(Saturation, -255, 255);
    Lightness = Constrain(Lightness, -255, 255);
    // Positive saturation is bent into a curve that grows steeply: 255 becomes 727, which
    // multiplies a pixel's saturation by nearly 4 before the limit. Negative values stay linear.
    if (Saturation > 0)
        Saturation = int(std::nearbyint(std::pow(Saturation / 25.5, 1.7) * 14.5));
    int t[256];
    for (int i = 0; i < 256; ++i)
        t[i] = Lightness < 0 ? Constrain(i - Shr(-Lightness * i, 8), 0, 255)
                             : Constrain(i + Shr((255 - i) * Lightness, 8), 0, 255);

    EachPixelParallel(Bitmap, [&](TColor32& p) {
        const int r = RedComponent(p), g = GreenComponent(p), b = BlueComponent(p);
        // Starts with green as the largest and red as the smallest channel, then corrects that.
        // base is the hue of the largest channel in degrees, and n / d shifts it by up to 60
        // either way.
        int mn = r, mx = g, base = 120, n = (b - r) * 60;
        if (r > g) {
            mn = g;
            mx = r;
            base = 0;
            n = (g - b) * 60;
        }
        if (b > mx) {
            mx = b;
            base = 240;
            n = (r - g) * 60;
        } else if (b < mn) {
            mn = b;
        }
        const int sum = mx + mn, d = mx - mn, l = sum >> 1;
        int h, s;
        if (d == 0) {
            h = Hue;
            s = 0;
        } else {
            // Neither divisor can be 0 here: d is not 0, so sum is at least 1 and at most 509.
            s = l < 128 ? d * 255 / sum : d * 255 / (512 - sum);
            h = n / d + Hue + base;
            s = Saturation >= 0 ? s + Shr(s * Saturation, 8) : s - Shr(s * -Saturation, 8);
        }
        s = Constrain(s, 0, 255);
        // h lies between -240 and 480 at this point, so a single turn of 360 brings it into
        // 0..359.
        if (h > 359)
            h -= 360;
        else if (h < 0)
            h += 360;
        if (s == 0) {
            p = WithRgb(p, t[l], t[l], t[l]);
            return;
        }
        // m2 and m1 are the largest and smallest channel times 255; ramp goes from m1 to m2 while
        // x runs from 0 to 60, and 15300 is 60 * 255. Pure red with Hue 120 and the other settings
        // 0 has l = 127, s = 255, m2 = 64770 and m1 = 127, and comes out as 0, 253, 0.
        const int m2 = l < 128 ? (s + 255) * l : (s + l) * 255 - l * s;
        const int m1 = 511 * l - m2;
        auto ramp = [&](int x) { return (m1 * 60 + (m2 - m1) * x) / 15300; };
        int rr, gg, bb;
        if (h < 60) {
            rr = m2 / 255;
            gg = ramp(h);
            bb = m1 / 255;
        } else if (h < 120) {
            rr = ramp(120 - h);
            gg = Shr(m2, 8);
            bb = Shr(m1, 8);
        } else if (h < 180) {
            rr = Shr(m1, 8);
            gg = Shr(m2, 8);
            bb = ramp(h - 120);
        } else if (h < 240) {
            rr = Shr(m1, 8);
            gg = ramp(240 - h);
            bb = Shr(m2, 8);
        } else if (h < 300) {
            rr = ramp(h - 240);
            gg = Shr(m1, 8);
            bb = Shr(m2, 8);
        } else {
            rr = Shr(m2, 8);
            gg = Shr(m1, 8);
            bb = ramp(360 - h);
        }
        p = WithRgb(p, t[Constrain(rr, 0, 255)], t[Constrain(gg, 0, 255)], t[Constrain(bb, 0, 255)]);
    });
}

void FlatBCSHMakeLut(TBCSCorrectLut& Lut, int Brightness, int Contrast, int Saturation)
{
    // Values far beyond any effect's range saturate instead of overflowing.
    const int b = int(std::trunc(std::clamp((Brightness / 100.0 + 1) * 256, -1e6, 1e6)));
    const int s = int(std::trunc(std::clamp((Saturation / 100.0 + 1) * 256, -1e6, 1e6)));
    // Stops at 99 because the cosine below reaches 0 at 100; a negative contrast counts as 0.
    const int c = Constrain(Contrast, 0, 99);
    const double k = c > 0 ? 1 / std::cos(c * M_PI / 200) : 1.0;
    // Contrast spreads the levels around 170: with Contrast 50, k is about 1.414, so 200 goes to
    // 212 and 100 to 71.
    for (int i = 0; i < 256; ++i)
        Lut.CLut[i] = Constrain(int(std::nearbyint((i - 170) * k + 170)), 0, 255);
    for (int i = 0; i < 256; ++i) {
        // Brightness comes before contrast, since its result indexes CLut. Brightness 50 gives b =
        // 384 and takes level 100 to 149.
        const double level = std::floor((double(b) * i + 256 - b) / 256);
        Lut.BCLut[i] = Lut.CLut[Constrain(int(std::clamp(level, -1.0, 256.0)), 0, 255)];
    }
    // A is the coloured share of a channel and G the grey share, indexed by the channel sum; three
    // entries for each mean save a division by 3. With Saturation 0, A[j] is j + 1 and G is -1, so
    // the channel comes back unchanged.
    for (int j = 0; j < 256; ++j)
        Lut.SLut.A[j] = int(std::floor(double(j + 1) * s / 256));
    for (int k3 = 0; k3 < 256; ++k3)
        for (int i = 0; i < 3; ++i)
            Lut.SLut.G[3 * k3 + i] = k3 - Lut.SLut.A[k3];
}

void FlatBCSHApply(TBitmap32* Bitmap, const TBCSCorrectLut& Lut)
{
    EachPixelParallel(Bitmap, [&](TColor32& p) {
        const int r = RedComponent(p), g = GreenComponent(p), b = BlueComponent(p);
        const int grey = Lut.SLut.G[r + g + b];
        p = WithRgb(p, Lut.BCLut[Constrain(grey + Lut.SLut.A[r], 0, 255)],
                    Lut.BCLut[Constrain(grey + Lut.SLut.A[g], 0, 255)],
                    Lut.BCLut[Constrain(grey + Lut.SLut.A[b], 0, 255)]);
    });
}

void FlatPixelize(TBitmap32* Bitmap, int BlockWidth, int BlockHeight)
{
    if (!ValidClip(Bitmap) || BlockWidth < 1 || BlockHeight < 1)
        return;
    const TRect c = Bitmap->ClipRect();
    const int w = c.Width() - 1; // the last column stays as it is
    // For a clip 11 wide and blocks of 4, w is 10: two full blocks and a rest of 2, which uses the
    // extra entry n.
    const int n = w / BlockWidth, rest = w % BlockWidth;
    std::vector<qint64> sums(size_t(n + 1) * 4);
    for (int top = c.Top; top < c.Bottom - 1; top += BlockHeight) {
        std::fill(sums.begin(), sums.end(), 0);
        const int bottom = std::min(top + BlockHeight, c.Bottom - 1);
        const int rows = bottom - top;
        for (int y = top; y < bottom; ++y) {
            const TColor32* line = Bitmap->ScanLine(y) + c.Left;
            for (int x = 0; x < w; ++x) {
                qint64* s = &sums[size_t(x / BlockWidth) * 4];
                s[0] += RedComponent(line[x]);
                s[1] += GreenComponent(line[x]);
                s[2] += BlueComponent(line[x]);
                s[3] += AlphaComponent(line[x]);
            }
        }
        // An empty last block (the width a multiple of the block) has nothing
        // to average.
        std::vector<TColor32> average(size_t(n + 1), 0);
        for (int blk = 0; blk <= n; ++blk) {
            const qint64 count = qint64(rows) * (blk < n ? BlockWidth : rest);
            if (count <= 0)
                continue;
            const qint64* s = &sums[size_t(blk) * 4];
            auto avg = [&](int ch) { return int(std::clamp<qint64>(s[ch] / count, 0, 255)); };
            average[size_t(blk)] = Color32(avg(0), avg(1), avg(2), avg(3));
        }
        for (int y = top; y < bottom; ++y) {
            TColor32* line = Bitmap->ScanLine(y) + c.Left;
            for (int x = 0; x < w; ++x)
                line[x] = average[size_t(x / BlockWidth)];
        }
    }
}

void FlatJitter(TBitmap32* Dst, const TBitmap32* Src, int Radius)
{
    if (!ValidClip(Dst) || !ValidClip(Src))
        return;
    const TRect r = Intersect(Dst->ClipRect(), Src->ClipRect());
    // Beyond the largest bitmap a radius reaches nothing more.
    Radius = std::clamp(Radius, -TBitmap32::MaxSide, TBitmap32::MaxSide);
    for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x) {
            // Src is read while Dst is written; if both were one bitmap, pixels already moved
            // could be picked up again.
            const int sx = x + PlxUtils::RandomUpTo(2 * Radius) - Radius;
            const int sy = y + PlxUtils::RandomUpTo(2 * Radius) - Radius;
            if (sx >= r.Left && sx < r.Right && sy >= r.Top && sy < r.Bottom)
                Dst->SetPixel(x, y, Src->Pixel(sx, sy));
        }
}

void FlatAdditiveNoise(TBitmap32* Bitmap, int Min, int Max)
{
    // Offsets beyond a channel's range saturate all the same.
    Min = Constrain(Min, -1024, 1024);
    Max = Constrain(Max, -1024, 1024);
    // Not shared out between threads, so the random numbers are drawn one after another,
    // separately for each channel.
    EachPixel(Bitmap, [&](TColor32& p) {
        const int r = Constrain(RedComponent(p) + PlxUtils::RandomBetween(Min, Max), 0, 255);
        const int g = Constrain(GreenComponent(p) + PlxUtils::RandomBetween(Min, Max), 0, 255);
        const int b = Constrain(BlueComponent(p) + PlxUtils::RandomBetween(Min, Max), 0, 255);
        p = WithRgb(p, r, g, b);
    });
}

void FlatRotateChannel(TBitmap32* Bitmap, bool Backward)
{
    EachPixelParallel(Bitmap, [&](TColor32& p) {
        const int r = RedComponent(p), g = GreenComponent(p), b = BlueComponent(p);
        // 10, 20, 30 becomes 20, 30, 10; Backward undoes that exactly.
        p = Backward ? WithRgb(p, b, r, g) : WithRgb(p, g, b, r);
    });
}

void FlatEmboss(TBitmap32* Bitmap, int Depth, bool Colored, double Azimuth, double Elevation)
{
    if (!ValidClip(Bitmap) || Depth == 0 || !std::isfinite(Azimuth) || !std::isfinite(Elevation))
        return;
    const TRect c = Bitmap->ClipRect();
    const int width = c.Width(), height = c.Height();
    if (width <= 2 || height <= 2)
        return;
    // The clip rows, the first replaced by the second and the last by the one above.
    std::vector<TColor32> copy(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        std::memcpy(&copy[size_t(y) * width], Bitmap->ScanLine(c.Top + y) + c.Left, size_t(width) * 4);
    std::memcpy(&copy[0], &copy[size_t(width)], size_t(width) * 4);
    std::memcpy(&copy[size_t(height - 1) * width], &copy[size_t(height - 2) * width], size_t(width) * 4);
    auto row = [&](int y) { return &copy[size_t(y) * width]; };

    const double az = Azimuth * M_PI / 180, el = Elevation * M_PI / 180;
    const double lx = std::cos(az) * std::cos(el) * 255.9, ly = std::sin(az) * std::cos(el) * 255.9;
    const double lz = std::sin(el) * 255.9;
    // A larger positive Depth makes nz smaller, so the same brightness step tilts the surface more
    // and the relief gets stronger.
    const double nz = 1530.0 / Depth, nz2 = nz * nz, nzlz = nz * lz;
    const int background = Constrain(int(std::nearbyint(lz)), 0, 255);
    auto intensity = [](TColor32 p) { return (RedComponent(p) + GreenComponent(p) + BlueComponent(p)) >> 2; };

    for (int y = 0; y < height; ++y) {
        // The first and last row borrow the window of the row next to them, so the reads stay
        // inside the copy.
        const int mid = std::clamp(y, 1, height - 2);
        const TColor32 *up = row(mid - 1), *md = row(mid), *lo = row(mid + 1);
        TColor32* out = Bitmap->ScanLine(c.Top + y) + c.Left;
        // The outer columns lack a neighbour on one side and get no shade: they turn to their own
        // luma, or stay unchanged when Colored.
        if (!Colored) {
            const int g0 = Luma(out[0]), g1 = Luma(out[width - 1]);
            out[0] = WithRgb(out[0], g0, g0, g0);
            out[width - 1] = WithRgb(out[width - 1], g1, g1, g1);
        }
        for (int i = 1; i <= width - 2; ++i) {
            // nx is the left column minus the right one and ny the lower row minus the upper one,
            // so a change in brightness acts as a slope.
            const int nx = intensity(up[i - 1]) + intensity(md[i - 1]) + intensity(lo[i - 1]) - intensity(up[i + 1]) -
                           intensity(md[i + 1]) - intensity(lo[i + 1]);
            const int ny = intensity(lo[i - 1]) + intensity(lo[i]) + intensity(lo[i + 1]) - intensity(up[i - 1]) -
                           intensity(up[i]) - intensity(up[i + 1]);
            int shade;
            if (nx == 0 && ny == 0) {
                shade = background;
            } else {
                const double d = std::nearbyint(nx * lx + ny * ly + nzlz);
                // A slope facing away from the light has a negative product and goes black. The
                // root is not 0, as nx or ny is not.
                shade = d < 0 ? 0 : int(std::nearbyint(d / std::sqrt(double(nx) * nx + double(ny) * ny + nz2)));
            }
            shade = Constrain(shade, 0, 255);
            if (Colored) {
                const TColor32 s = up[i - 1];
                out[i] = WithRgb(out[i], (shade * RedComponent(s)) >> 8, (shade * GreenComponent(s)) >> 8,
                                 (shade * BlueComponent(s)) >> 8);
            } else {
                out[i] = WithRgb(out[i], shade, shade, shade);
            }
        }
    }
}

void FlatCropTo(TBitmap32* Dst, const TBitmap32* Src, const TFloatRect& Part)
{
    if (!Dst || !Src)
        return;
    if (!std::isfinite(Part.Left) || !std::isfinite(Part.Top) || !std::isfinite(Part.Right) ||
        !std::isfinite(Part.Bottom)) {
        Dst->SetSize(0, 0);
        return;
    }
    // Part is given in fractions of Src: 0.25 to 0.75 of a width of 200 is 50 to 150. The clamp
    // keeps the conversion to int in range.
    auto scaled = [](float v, int size) { return int(std::clamp(std::nearbyint(double(v) * size), -1e9, 1e9)); };
    const TRect r = Intersect({scaled(Part.Left, Src->Width()), scaled(Part.Top, Src->Height()),
                               scaled(Part.Right, Src->Width()), scaled(Part.Bottom, Src->Height())},
                              Src->BoundsRect());
    // Src may be Dst itself: the part is taken before Dst is resized.
    TBitmap32 part;
    part.SetSize(r.Width(), r.Height());
    for (int y = 0; y < part.Height(); ++y)
        std::memcpy(part.ScanLine(y), Src->ScanLine(r.Top + y) + r.Left, size_t(part.Width()) * 4);
    Dst->SetSize(part.Width(), part.Height());
    if (!part.Empty())
        std::memcpy(Dst->Bits(), part.Bits(), size_t(part.Width()) * size_t(part.Height()) * 4);
}

void FlatAutoLevels(TBitmap32* Bitmap, float Percent)
{
    if (!ValidClip(Bitmap))
        return;
    const double percent = std::isfinite(Percent) ? std::clamp(double(Percent), 0.1, 99.99) : 0.1;
    const TRect c = Bitmap->ClipRect();
    // Half of the percentage goes to each end of the scale: 500 pixels at 1 percent give 3.
    const qint64 threshold = qint64(std::nearbyint(double(c.Width()) * c.Height() * percent / 200 + 0.5));
    qint64 hist[3][256] = {};
    // The counts go into one shared histogram, so this pass must stay on one thread.
    EachPixel(Bitmap, [&](TColor32& p) {
        ++hist[0][RedComponent(p)];
        ++hist[1][GreenComponent(p)];
        ++hist[2][BlueComponent(p)];
    });
    int table[3][256];
    for (int ch = 0; ch < 3; ++ch) {
        qint64 sum = 0;
        int below = 0;
        // Each walk ends on the first level that takes the count above the threshold; that level
        // becomes lo from below and hi from above.
        while (below < 256 && sum <= threshold)
            sum += hist[ch][below++];
        sum = 0;
        int above = 0;
        while (above < 256 && sum <= threshold)
            sum += hist[ch][255 - above++];
        const int lo = below - 1, hi = 256 - above;
        // A channel without spread ends the whole correction. No pixel has been touched yet,
        // because the tables are applied after the loop over the channels.
        if (hi <= lo)
            return;
        // Between lo and hi the levels are stretched to 0..255: with 20 and 220, level 120 becomes
        // 127.
        for (int i = 0; i < 256; ++i)
            table[ch][i] = Constrain((i - lo) * 255 / (hi - lo), 0, 255);
    }
    EachPixel(Bitmap, [&](TColor32& p) {
        FlatBlendPixel(p, Color32(table[0][RedComponent(p)], table[1][GreenComponent(p)], table[2][BlueComponent(p)]),
                       0);
    });
}
