/*
 * Turns contours of fixed-point vertices into antialiased fills on a bitmap. A polygon is first
 * converted to a Qt path, then Qt rasterises that path into a temporary 8-bit coverage mask, and a
 * filler blends its colour or pattern into the target row by row, weighted by that mask. Qt thus
 * decides only the shape, while the blending stays with CombinePixel. Shapes are cut to the
 * bitmap's clip rectangle before the mask is allocated, so its size depends on the visible area.
 */
#include "platform/Polygon32.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Divides by 255 with rounding and no division, for products of two 0..255 values: 128 * 128 =
// 16384 gives 64, and 255 * 255 gives exactly 255.
inline int Div255(int x)
{
    x += 128;
    return (x + (x >> 8)) >> 8;
}

} // namespace

void TSolidPolygonFiller::FillLine(TColor32* Dst, int X, int Y, int Count, const quint8* Coverage,
                                   TCombineMode TargetMode) const
{
    for (int i = 0; i < Count; ++i)
        if (Coverage[i])
            Dst[i] = CombinePixel(FColor, Dst[i], Coverage[i], TargetMode);
}

void TBitmapPolygonFiller::FillLine(TColor32* Dst, int X, int Y, int Count, const quint8* Coverage,
                                    TCombineMode TargetMode) const
{
    if (!Pattern || Pattern->Empty())
        return;
    const int w = Pattern->Width(), h = Pattern->Height();
    const int master = Pattern->MasterAlpha();
    const TCombineMode mode = Pattern->CombineMode();
    // The % operator keeps the sign of a negative operand, so h is added and reduced again: a
    // distance of -3 with h = 8 gives -3, then 5, a valid row.
    const int py = (((Y - OffsetY) % h) + h) % h;
    const TColor32* line = Pattern->ScanLine(py);
    int px = (((X - OffsetX) % w) + w) % w;
    for (int i = 0; i < Count; ++i) {
        if (Coverage[i])
            Dst[i] = CombinePixel(line[px], Dst[i], Div255(Coverage[i] * master), mode);
        // Advances for uncovered pixels too, otherwise the pattern would slip sideways after a gap
        // in the coverage.
        if (++px == w)
            px = 0;
    }
}

void TPolygon32::Add(const TFixedPoint& P)
{
    // back() needs an existing contour, so the first point opens one.
    if (FPoints.empty())
        FPoints.emplace_back();
    FPoints.back().push_back(P);
}

void TPolygon32::AddPoints(const TArrayOfFixedPoint& Points)
{
    if (FPoints.empty())
        FPoints.emplace_back();
    FPoints.back().insert(FPoints.back().end(), Points.begin(), Points.end());
}

void TPolygon32::NewLine()
{
    if (FPoints.empty() || !FPoints.back().empty())
        FPoints.emplace_back();
}

bool TPolygon32::Empty() const
{
    return std::all_of(FPoints.begin(), FPoints.end(), [](const TArrayOfFixedPoint& c) { return c.empty(); });
}

void TPolygon32::Offset(TFixed Dx, TFixed Dy)
{
    for (TArrayOfFixedPoint& contour : FPoints)
        for (TFixedPoint& p : contour) {
            p.X += Dx;
            p.Y += Dy;
        }
}

TFixedRect TPolygon32::GetBoundingRect() const
{
    // The first point seeds the box; starting from zeros would stretch it to the origin.
    bool first = true;
    TFixedRect r;
    for (const TArrayOfFixedPoint& contour : FPoints)
        for (const TFixedPoint& p : contour) {
            if (first) {
                r = {p.X, p.Y, p.X, p.Y};
                first = false;
                continue;
            }
            r.Left = std::min(r.Left, p.X);
            r.Top = std::min(r.Top, p.Y);
            r.Right = std::max(r.Right, p.X);
            r.Bottom = std::max(r.Bottom, p.Y);
        }
    return r;
}

QPainterPath TPolygon32::ToPath(const TAffineTransformation* Transformation) const
{
    QPainterPath path;
    path.setFillRule(FillMode == pfWinding ? Qt::WindingFill : Qt::OddEvenFill);
    for (const TArrayOfFixedPoint& contour : FPoints) {
        if (contour.empty())
            continue;
        QPolygonF polygon;
        polygon.reserve(qsizetype(contour.size()));
        // 16.16 to floating point: 98304 becomes 1.5. The transformation is applied afterwards, so
        // its result is not rounded back to fixed point.
        for (const TFixedPoint& p : contour)
            polygon.append(QPointF(p.X / 65536.0, p.Y / 65536.0));
        if (Transformation)
            polygon = Transformation->Matrix().map(polygon);
        path.addPolygon(polygon);
        path.closeSubpath();
    }
    return path;
}

void TPolygon32::DrawFill(TBitmap32& Bitmap, TColor32 Color, const TAffineTransformation* Transformation) const
{
    DrawFill(Bitmap, TSolidPolygonFiller(Color), Transformation);
}

void TPolygon32::DrawFill(TBitmap32& Bitmap, const TCustomPolygonFiller& Filler,
                          const TAffineTransformation* Transformation) const
{
    if (Empty())
        return;
    FillPath(Bitmap, ToPath(Transformation), Antialiased, Filler);
}

void FillPath(TBitmap32& Bitmap, const QPainterPath& Path, bool Antialiased, const TCustomPolygonFiller& Filler)
{
    const TRect clip = Bitmap.ClipRect();
    if (Path.isEmpty() || clip.Width() <= 0 || clip.Height() <= 0)
        return;
    // The control points enclose the curves, so this box may be larger than the shape but never
    // cuts it.
    const QRectF bounds = Path.controlPointRect();
    if (!std::isfinite(bounds.left()) || !std::isfinite(bounds.right()) || !std::isfinite(bounds.top()) ||
        !std::isfinite(bounds.bottom()))
        return;
    // Limited before the cast, since converting a double below the int range is undefined.
    const int left = std::max(clip.Left, int(std::max(-1e9, std::floor(bounds.left()))));
    const int top = std::max(clip.Top, int(std::max(-1e9, std::floor(bounds.top()))));
    // Right and bottom are exclusive: an edge at 10.2 gives 11 + 1 = 12, unless the clip ends
    // sooner.
    const int right = std::min(clip.Right, int(std::min(1e9, std::ceil(bounds.right()))) + 1);
    const int bottom = std::min(clip.Bottom, int(std::min(1e9, std::ceil(bounds.bottom()))) + 1);
    if (left >= right || top >= bottom)
        return;

    // The coverage of every pixel of the area, rasterised by Qt.
    QImage coverage(right - left, bottom - top, QImage::Format_Alpha8);
    // A new QImage holds uninitialised pixels.
    coverage.fill(0);
    {
        // The scope ends the painter before the mask is read.
        QPainter painter(&coverage);
        painter.setRenderHint(QPainter::Antialiasing, Antialiased);
        painter.setPen(Qt::NoPen);
        // Puts target pixel (left, top) at the mask's (0, 0).
        painter.translate(-left, -top);
        painter.fillPath(Path, QColor(0, 0, 0, 255));
    }
    const TCombineMode mode = Bitmap.CombineMode();
    for (int y = top; y < bottom; ++y) {
        const quint8* cover = coverage.constScanLine(y - top);
        // Only the covered run of the row is handed to the filler.
        int first = 0, last = right - left;
        while (first < last && cover[first] == 0)
            ++first;
        while (last > first && cover[last - 1] == 0)
            --last;
        // Coverage 0 0 90 0 40 0 gives first = 2 and last = 5; the inner zero remains, so fillers
        // must test each pixel. A row without coverage is skipped.
        if (first < last)
            Filler.FillLine(Bitmap.ScanLine(y) + left + first, left + first, y, last - first, cover + first, mode);
    }
}
