/*
 * Draws drop and inner shadows for a bitmap held as a colour plane and an alpha plane. Both
 * effects put the alpha, or its inverse, into a 16-bit plane at the shadow's offset, blur it with
 * GaussianBlurPlane and blend the shadow colour in by the result. The blur runs three box passes
 * along the rows, turns the plane, does the same for what were the columns and turns it back. The
 * heavy loops are split by ParallelSlices, so a slice writes only its own rows or, in the
 * transpose, its own columns of the target.
 */
#include "platform/IEBitmap.h"

#include "platform/Parallel.h"

#include <algorithm>
#include <cmath>

namespace {

// Plane values are alpha x 256, so that six blur passes lose nothing visible
// to rounding.
constexpr int PlaneOne = 255 * 256;

// One extended box: the 2r + 1 middle samples weigh 1, the two next to them
// Alpha, all divided by 2r + 1 + 2 Alpha. Its variance is the one asked.
struct BoxPass {
    qint64 R = 0;
    double Alpha = 0;
    double InvWidth = 1;
};

// R is the largest radius whose plain box, of variance R(R + 1) / 3, does not exceed Variance;
// Alpha makes up the rest and stays between 0 and 1. For Variance 3 the root expression gives
// 2.54, so R is 2, Alpha is 5 x (6 - 9) / (6 x (3 - 9)) = 0.417 and the divisor is 5.83.
BoxPass MakePass(double Variance)
{
    BoxPass p;
    const double r = std::floor(0.5 * std::sqrt(12.0 * Variance + 1.0) - 0.5);
    p.R = qint64(r);
    const double next = (r + 1) * (r + 1);
    p.Alpha = (2 * r + 1) * (r * (r + 1) - 3 * Variance) / (6 * (Variance - next));
    p.InvWidth = 1.0 / (2 * r + 1 + 2 * p.Alpha);
    return p;
}

// One pass along a row of N samples, the outside reading Outside. The window
// sum is kept running, so the cost does not grow with the radius; only the
// samples whose window reaches past an end look outside.
void BoxRow(const quint16* In, quint16* Out, int N, const BoxPass& P, quint16 Outside)
{
    const qint64 r = P.R;
    auto at = [&](qint64 i) -> qint64 { return (i >= 0 && i < N) ? In[i] : Outside; };
    qint64 sum = 0;
    const qint64 insideLast = std::min<qint64>(N - 1, r);
    for (qint64 i = 0; i <= insideLast; ++i)
        sum += In[i];
    // The window of sample 0 runs from -r to r, and its part outside the row is added as one
    // product. With N = 3 and r = 5, three samples lie inside and eight read Outside.
    sum += qint64(Outside) * ((2 * r + 1) - (insideLast + 1));
    const double alpha = P.Alpha, inv = P.InvWidth;
    auto put = [&](int i, qint64 Edges) {
        const double v = (double(sum) + alpha * double(Edges)) * inv;
        Out[i] = quint16(std::min(65535.0, v + 0.5));
    };
    // Windows wholly inside the row: i - r - 1 >= 0 and i + r + 1 < N.
    const qint64 first = std::min<qint64>(N, r + 1), last = std::max<qint64>(first, N - r - 1);
    int i = 0;
    for (; i < first; ++i) {
        // The output is taken before the window moves on, and the sample that leaves is read from
        // In again, so In and Out must be different buffers.
        put(i, at(i - r - 1) + at(i + r + 1));
        sum += at(i + r + 1) - at(i - r);
    }
    for (; i < last; ++i) {
        const qint64 ahead = In[i + r + 1];
        put(i, In[i - r - 1] + ahead);
        sum += ahead - In[i - r];
    }
    for (; i < N; ++i) {
        put(i, at(i - r - 1) + at(i + r + 1));
        sum += at(i + r + 1) - at(i - r);
    }
}

// Three passes along every row of a Width x Height plane.
void BlurRows(std::vector<quint16>& Plane, int Width, int Height, const BoxPass& P, quint16 Outside)
{
    ParallelSlices(Height, qint64(Width) * Height, [&](int First, int Last) {
        // Each slice needs buffers of its own. A pass cannot work in place, so a row goes to a,
        // then to b, then back into the plane.
        std::vector<quint16> a(static_cast<size_t>(Width)), b(static_cast<size_t>(Width));
        for (int y = First; y < Last; ++y) {
            quint16* row = Plane.data() + qsizetype(y) * Width;
            BoxRow(row, a.data(), Width, P, Outside);
            BoxRow(a.data(), b.data(), Width, P, Outside);
            BoxRow(b.data(), row, Width, P, Outside);
        }
    });
}

// Dst (Height x Width) becomes Src (Width x Height) turned about its diagonal,
// in tiles that stay in the cache.
void Transpose(const std::vector<quint16>& Src, std::vector<quint16>& Dst, int Width, int Height)
{
    constexpr int Tile = 64;
    const int tilesDown = (Height + Tile - 1) / Tile;
    // Source row y becomes column y of Dst, so bands of different source rows never write the same
    // element.
    ParallelSlices(tilesDown, qint64(Width) * Height, [&](int First, int Last) {
        for (int ty = First; ty < Last; ++ty) {
            const int y0 = ty * Tile, y1 = std::min(Height, y0 + Tile);
            for (int x0 = 0; x0 < Width; x0 += Tile) {
                const int x1 = std::min(Width, x0 + Tile);
                for (int y = y0; y < y1; ++y) {
                    const quint16* from = Src.data() + qsizetype(y) * Width;
                    for (int x = x0; x < x1; ++x)
                        Dst[size_t(qsizetype(x) * Height + y)] = from[x];
                }
            }
        }
    });
}

void CheckSize(qint64 Width, qint64 Height)
{
    if (Width > TBitmap32::MaxSide || Height > TBitmap32::MaxSide || Width * Height * 4 > TBitmap32::MaxBytes)
        throw EOutOfResources(QStringLiteral("A bitmap of %1 x %2 pixels is too large").arg(Width).arg(Height));
}

double ShadowSigma(float Radius)
{
    return std::isfinite(Radius) && Radius > 0 ? double(Radius) / 2 : 0.0;
}

inline int Channel(quint32 C, int Shift)
{
    return int((C >> Shift) & 0xFF);
}

} // namespace

void GaussianBlurPlane(std::vector<quint16>& Plane, int Width, int Height, double Sigma, quint16 Outside)
{
    // The negated test also catches a NaN sigma, which no comparison would let through as
    // positive.
    if (!(Sigma > 0) || !std::isfinite(Sigma) || Width <= 0 || Height <= 0)
        return;
    // Far beyond the plane's size every sample is the same mean; a bound on
    // sigma keeps the window arithmetic inside 64 bits.
    Sigma = std::min(Sigma, 4.0 * std::max(Width, Height) + 16.0);
    // The variances of successive passes add up, so each of the three gets a third of the whole.
    const BoxPass pass = MakePass(Sigma * Sigma / 3.0);
    if (pass.R == 0 && pass.Alpha < 1e-6)
        return;
    BlurRows(Plane, Width, Height, pass, Outside);
    std::vector<quint16> turned(Plane.size());
    Transpose(Plane, turned, Width, Height);
    BlurRows(turned, Height, Width, pass, Outside);
    Transpose(turned, Plane, Height, Width);
}

void TIEBitmap::Allocate(int Width, int Height)
{
    Width = std::max(0, Width);
    Height = std::max(0, Height);
    if (Width == 0 || Height == 0)
        Width = Height = 0;
    CheckSize(Width, Height);
    // Both planes are built before any member changes, so a failed allocation leaves the bitmap as
    // it was.
    std::vector<quint32> color(size_t(Width) * size_t(Height), 0);
    std::vector<quint8> alpha(size_t(Width) * size_t(Height), 255);
    FColor.swap(color);
    FAlpha.swap(alpha);
    FWidth = Width;
    FHeight = Height;
}

void TIEBitmap::AddSoftShadow(float Radius, int OffsetX, int OffsetY, bool AdaptSize, quint32 Color, int Intensity)
{
    if (Empty())
        return;
    const double sigma = ShadowSigma(Radius);
    const int intensity = std::clamp(Intensity, 0, 100);
    qint64 left = 0, top = 0, right = 0, bottom = 0;
    if (AdaptSize) {
        const double grow = std::ceil(1.5 * 2 * sigma);
        // Tested while still a double, because a huge radius would not fit the conversion to
        // qint64 below. The size passed on is one past the limit, so CheckSize throws.
        if (grow > TBitmap32::MaxSide)
            CheckSize(qint64(TBitmap32::MaxSide) + 1, 1);
        const qint64 g = qint64(grow);
        // Radius 4 with offset (3, -2) gives sigma 2 and g = 6, so left is 6, right 9, top 8 and
        // bottom 6. A 10 x 10 picture becomes 25 x 24, with the picture at (6, 8) and its shadow
        // starting at (9, 6). Offsets are widened before the minus, since the lowest int has no
        // positive counterpart.
        left = g + std::max<qint64>(0, -qint64(OffsetX));
        right = g + std::max<qint64>(0, OffsetX);
        top = g + std::max<qint64>(0, -qint64(OffsetY));
        bottom = g + std::max<qint64>(0, OffsetY);
    }
    const qint64 w64 = FWidth + left + right, h64 = FHeight + top + bottom;
    CheckSize(w64, h64);
    const int w = int(w64), h = int(h64);
    const int picLeft = int(left), picTop = int(top);

    // The picture's alpha where the shadow falls, then blurred there.
    std::vector<quint16> shadow(size_t(w) * size_t(h), 0);
    const qint64 shiftX = left + OffsetX, shiftY = top + OffsetY;
    for (int sy = 0; sy < FHeight; ++sy) {
        const qint64 y = sy + shiftY;
        if (y < 0 || y >= h)
            continue;
        const qint64 x0 = std::max<qint64>(0, shiftX), x1 = std::min<qint64>(w, FWidth + shiftX);
        const quint8* from = AlphaScanLine(sy);
        quint16* to = shadow.data() + qsizetype(y) * w;
        for (qint64 x = x0; x < x1; ++x)
            to[x] = quint16(from[x - shiftX] * 256);
    }
    GaussianBlurPlane(shadow, w, h, sigma, 0);

    // The picture laid over the shadow.
    std::vector<quint32> color(size_t(w) * size_t(h));
    std::vector<quint8> alpha(size_t(w) * size_t(h));
    // Brings a plane value to a coverage from 0 to 1 with the intensity already in it.
    const double scale = intensity / (100.0 * PlaneOne);
    const int sr = Channel(Color, 16), sg = Channel(Color, 8), sb = Channel(Color, 0);
    ParallelSlices(h, qint64(w) * h, [&](int First, int Last) {
        for (int y = First; y < Last; ++y) {
            const int py = y - picTop;
            const bool rowInside = py >= 0 && py < FHeight;
            const quint16* s = shadow.data() + qsizetype(y) * w;
            quint32* outColor = color.data() + qsizetype(y) * w;
            quint8* outAlpha = alpha.data() + qsizetype(y) * w;
            for (int x = 0; x < w; ++x) {
                const int px = x - picLeft;
                int pa = 0;
                quint32 pc = 0;
                if (rowInside && px >= 0 && px < FWidth) {
                    pa = AlphaScanLine(py)[px];
                    pc = ColorScanLine(py)[px];
                }
                // Where the picture is opaque or no shadow falls, the
                // picture stands as it is.
                if (pa == 255 || s[x] == 0 || intensity == 0) {
                    outColor[x] = pc;
                    outAlpha[x] = quint8(pa);
                    continue;
                }
                const double a = pa / 255.0;
                // The shadow shows only through what the picture leaves uncovered. For a clear
                // pixel with s = 32640 and intensity 50, sa is 0.5 x 0.5 = 0.25, the colour is the
                // shadow's own and the alpha comes to 64. The test above keeps oa over 0 for the
                // division in mix.
                const double sa = s[x] * scale * (1 - a);
                const double oa = a + sa;
                auto mix = [&](int Pic, int Shade) {
                    return std::clamp(int((Pic * a + Shade * sa) / oa + 0.5), 0, 255);
                };
                outColor[x] = quint32(mix(Channel(pc, 16), sr) << 16) | quint32(mix(Channel(pc, 8), sg) << 8) |
                              quint32(mix(Channel(pc, 0), sb));
                outAlpha[x] = quint8(std::clamp(int(oa * 255 + 0.5), 0, 255));
            }
        }
    });
    // The loop above reads the old planes through the old FWidth, so planes and sizes change
    // together and only once it has finished.
    FColor.swap(color);
    FAlpha.swap(alpha);
    FWidth = w;
    FHeight = h;
}

void TIEBitmap::AddInnerShadow(float Radius, int OffsetX, int OffsetY, quint32 Color)
{
    if (Empty())
        return;
    const double sigma = ShadowSigma(Radius);
    const int w = FWidth, h = FHeight;
    // The clear part of the picture (the outside included), moved.
    std::vector<quint16> shade(size_t(w) * size_t(h), quint16(PlaneOne));
    for (int y = 0; y < h; ++y) {
        const qint64 sy = qint64(y) - OffsetY;
        if (sy < 0 || sy >= h)
            continue;
        const quint8* from = AlphaScanLine(int(sy));
        quint16* to = shade.data() + qsizetype(y) * w;
        // With w = 10 and OffsetX = 3, columns 3 to 9 read picture columns 0 to 6, while columns 0
        // to 2 keep the full value they were filled with, as clear outside. An offset past the
        // width leaves the range empty.
        const qint64 x0 = std::max<qint64>(0, OffsetX), x1 = std::min<qint64>(w, qint64(w) + OffsetX);
        for (qint64 x = x0; x < x1; ++x)
            to[x] = quint16((255 - from[x - OffsetX]) * 256);
    }
    // The outside must read as fully clear here too, or the shade would fade towards the bitmap's
    // borders.
    GaussianBlurPlane(shade, w, h, sigma, quint16(PlaneOne));
    const int sr = Channel(Color, 16), sg = Channel(Color, 8), sb = Channel(Color, 0);
    ParallelSlices(h, qint64(w) * h, [&](int First, int Last) {
        for (int y = First; y < Last; ++y) {
            const quint16* s = shade.data() + qsizetype(y) * w;
            const quint8* a = AlphaScanLine(y);
            quint32* c = ColorScanLine(y);
            for (int x = 0; x < w; ++x) {
                // The picture's alpha limits the shade, so clear pixels keep their colour. Each
                // pixel is changed in place from its own values alone, which lets the slices run
                // side by side.
                const double k = double(s[x]) / PlaneOne * (a[x] / 255.0);
                if (k <= 0)
                    continue;
                auto mix = [&](int Pic, int Shade) { return std::clamp(int(Pic + (Shade - Pic) * k + 0.5), 0, 255); };
                c[x] = quint32(mix(Channel(c[x], 16), sr) << 16) | quint32(mix(Channel(c[x], 8), sg) << 8) |
                       quint32(mix(Channel(c[x], 0), sb));
            }
        }
    });
}
