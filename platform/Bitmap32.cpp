#include "platform/Bitmap32.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A pixel with its colour multiplied by its alpha, all on 0..255: resampling
// in this form keeps transparent neighbours from darkening the colours.
struct Premultiplied {
    float r = 0, g = 0, b = 0, a = 0;
};

Premultiplied Premultiply(TColor32 c)
{
    const float a = float(AlphaComponent(c));
    const float k = a / 255.0f;
    return {RedComponent(c) * k, GreenComponent(c) * k, BlueComponent(c) * k, a};
}

int ToByte(float v)
{
    return std::clamp(int(std::lround(v)), 0, 255);
}

TColor32 Unpremultiply(const Premultiplied& p)
{
    const int a = ToByte(p.a);
    if (a == 0)
        return 0;
    const float k = 255.0f / p.a;
    return Color32(ToByte(p.r * k), ToByte(p.g * k), ToByte(p.b * k), a);
}

// One output pixel's inputs along an axis.
struct Contribution {
    int first = 0;
    std::vector<float> weights;
};

// Linear (tent) filter from srcCount pixels starting at srcStart onto dstCount
// pixels; when shrinking, the tent widens with the scale so that every source
// pixel counts.
std::vector<Contribution> Contributions(int srcStart, int srcCount, int dstCount)
{
    std::vector<Contribution> result(dstCount);
    const double scale = double(srcCount) / dstCount;
    const double radius = std::max(1.0, scale);
    for (int d = 0; d < dstCount; ++d) {
        const double center = (d + 0.5) * scale - 0.5;
        const int lo = std::max(0, int(std::floor(center - radius)) + 1);
        const int hi = std::min(srcCount - 1, int(std::ceil(center + radius)) - 1);
        Contribution& c = result[d];
        double total = 0;
        for (int s = lo; s <= hi; ++s) {
            const double w = std::max(0.0, 1.0 - std::fabs(s - center) / radius);
            c.weights.push_back(float(w));
            total += w;
        }
        c.first = srcStart + lo;
        if (total <= 0) {
            // Nearer than any tent reaches: take the nearest pixel.
            c.first = srcStart + std::clamp(int(std::lround(center)), 0, srcCount - 1);
            c.weights.assign(1, 1.0f);
            total = 1;
        }
        for (float& w : c.weights)
            w = float(w / total);
    }
    return result;
}

// Lays src over dst by src's alpha.
TColor32 BlendOver(const Premultiplied& s, TColor32 dst)
{
    if (s.a >= 254.5f)
        return Unpremultiply(s);
    if (s.a <= 0.5f)
        return dst;
    const Premultiplied d = Premultiply(dst);
    const float k = 1.0f - s.a / 255.0f;
    return Unpremultiply({s.r + d.r * k, s.g + d.g * k, s.b + d.b * k, s.a + d.a * k});
}

} // namespace

void TBitmap32::SetSize(int width, int height)
{
    FWidth = std::max(0, width);
    FHeight = std::max(0, height);
    if (FWidth == 0 || FHeight == 0)
        FWidth = FHeight = 0;
    FPixels.assign(size_t(FWidth) * size_t(FHeight), 0);
}

void TBitmap32::Clear(TColor32 color)
{
    std::fill(FPixels.begin(), FPixels.end(), color);
}

void TBitmap32::Assign(const QImage& image)
{
    if (image.isNull()) {
        SetSize(0, 0);
        return;
    }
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

void TBitmap32::Draw(int x, int y, const TBitmap32& src)
{
    Draw({x, y, x + src.Width(), y + src.Height()}, src.BoundsRect(), src);
}

void TBitmap32::Draw(const TRect& dstRect, const TRect& srcRect, const TBitmap32& src)
{
    // Only the part of srcRect that lies in src is read.
    const TRect s{std::max(0, srcRect.Left), std::max(0, srcRect.Top), std::min(src.Width(), srcRect.Right),
                  std::min(src.Height(), srcRect.Bottom)};
    if (s.Width() <= 0 || s.Height() <= 0 || dstRect.Width() <= 0 || dstRect.Height() <= 0 || Empty())
        return;
    const int x0 = std::max(0, dstRect.Left), x1 = std::min(FWidth, dstRect.Right);
    const int y0 = std::max(0, dstRect.Top), y1 = std::min(FHeight, dstRect.Bottom);
    if (x0 >= x1 || y0 >= y1)
        return;

    if (s.Width() == dstRect.Width() && s.Height() == dstRect.Height()) {
        // Same size: pixels are taken as they are, colours of clear pixels included.
        for (int dy = y0; dy < y1; ++dy) {
            const TColor32* from = src.ScanLine(s.Top + dy - dstRect.Top) + (s.Left + x0 - dstRect.Left);
            TColor32* to = ScanLine(dy) + x0;
            for (int i = 0; i < x1 - x0; ++i)
                to[i] = src.DrawMode() == dmBlend ? BlendOver(Premultiply(from[i]), to[i]) : from[i];
        }
        return;
    }

    const std::vector<Contribution> columns = Contributions(s.Left, s.Width(), dstRect.Width());
    const std::vector<Contribution> rows = Contributions(s.Top, s.Height(), dstRect.Height());

    // Rows of src that the visible output rows read.
    const int firstRow = rows[y0 - dstRect.Top].first;
    const Contribution& lastContribution = rows[y1 - 1 - dstRect.Top];
    const int lastRow = lastContribution.first + int(lastContribution.weights.size()) - 1;

    // Horizontal pass: visible columns of every row read.
    const int visible = x1 - x0;
    std::vector<Premultiplied> across(size_t(visible) * size_t(lastRow - firstRow + 1));
    for (int sy = firstRow; sy <= lastRow; ++sy) {
        const TColor32* line = src.ScanLine(sy);
        Premultiplied* out = &across[size_t(sy - firstRow) * visible];
        for (int dx = x0; dx < x1; ++dx) {
            const Contribution& c = columns[dx - dstRect.Left];
            Premultiplied sum;
            for (size_t i = 0; i < c.weights.size(); ++i) {
                const Premultiplied p = Premultiply(line[c.first + int(i)]);
                const float w = c.weights[i];
                sum.r += p.r * w;
                sum.g += p.g * w;
                sum.b += p.b * w;
                sum.a += p.a * w;
            }
            out[dx - x0] = sum;
        }
    }

    // Vertical pass, then into this bitmap in src's draw mode.
    for (int dy = y0; dy < y1; ++dy) {
        const Contribution& c = rows[dy - dstRect.Top];
        TColor32* line = ScanLine(dy);
        for (int dx = x0; dx < x1; ++dx) {
            Premultiplied sum;
            for (size_t i = 0; i < c.weights.size(); ++i) {
                const Premultiplied& p = across[size_t(c.first + int(i) - firstRow) * visible + (dx - x0)];
                const float w = c.weights[i];
                sum.r += p.r * w;
                sum.g += p.g * w;
                sum.b += p.b * w;
                sum.a += p.a * w;
            }
            line[dx] = src.DrawMode() == dmBlend ? BlendOver(sum, line[dx]) : Unpremultiply(sum);
        }
    }
}
