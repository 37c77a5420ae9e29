/*
 * Turns a run of 16.16 fixed points into the area a pen of a given width covers, then fills it or
 * hands out its contours. Stroke builds the raw area with Qt's path stroker, and everything else
 * starts from it: Draw fills it directly, while Outline merges its overlaps first. GetEdges splits
 * that merged outline into one outer contour and the holes, converted back to fixed point.
 */
#include "platform/Line32.h"

#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>

namespace {

Qt::PenJoinStyle QtJoin(TJoinStyle Style)
{
    switch (Style) {
    case jsBevelled:
        return Qt::BevelJoin;
    case jsRounded:
        return Qt::RoundJoin;
    case jsMitered:
        break;
    }
    return Qt::MiterJoin;
}

Qt::PenCapStyle QtCap(TEndStyle Style)
{
    switch (Style) {
    case esSquared:
        return Qt::SquareCap;
    case esRounded:
        return Qt::RoundCap;
    case esButt:
    case esClosed:
        break;
    }
    // A closed line has no ends for a cap to show on, so esClosed can share the flat one.
    return Qt::FlatCap;
}

// The area enclosed by a closed polygon, whatever its direction.
double Area(const QPolygonF& Polygon)
{
    double twice = 0;
    for (qsizetype i = 0, n = Polygon.size(); i < n; ++i) {
        const QPointF& a = Polygon[i];
        const QPointF& b = Polygon[(i + 1) % n];
        // The index wraps so that the last point joins the first. A 4 x 3 rectangle sums to 24
        // either way round, apart from the sign, and gives 12.
        twice += a.x() * b.y() - b.x() * a.y();
    }
    return std::fabs(twice) / 2;
}

} // namespace

QPainterPath TLine32::Stroke(float StrokeWidth) const
{
    if (!(StrokeWidth > 0) || !std::isfinite(StrokeWidth))
        return {};
    QPainterPath line;
    bool distinct = false;
    for (const TFixedPoint& p : FPoints) {
        const QPointF point(p.X / 65536.0, p.Y / 65536.0);
        if (line.elementCount() == 0) {
            line.moveTo(point);
            continue;
        }
        // Comparing with the first point alone is enough: if none differs from it, all points
        // coincide and there is no line to stroke.
        distinct = distinct || !(p == FPoints.front());
        line.lineTo(point);
    }
    if (!distinct)
        return {};
    if (EndStyle == esClosed)
        line.closeSubpath();
    QPainterPathStroker stroker;
    stroker.setWidth(StrokeWidth);
    stroker.setJoinStyle(QtJoin(JoinStyle));
    stroker.setCapStyle(QtCap(EndStyle));
    stroker.setMiterLimit(std::isfinite(MiterLimit) && MiterLimit > 0 ? MiterLimit : 2);
    QPainterPath stroke = stroker.createStroke(line);
    // The stroker's parts may overlap, and under the odd-even rule a doubly covered part would
    // come out as a gap.
    stroke.setFillRule(Qt::WindingFill);
    return stroke;
}

QPainterPath TLine32::Outline(float StrokeWidth) const
{
    const QPainterPath stroke = Stroke(StrokeWidth);
    return stroke.isEmpty() ? stroke : stroke.simplified();
}

void TLine32::GetEdges(float StrokeWidth, TArrayOfArrayOfFixedPoint& Outer, TArrayOfArrayOfFixedPoint& Inner) const
{
    Outer.clear();
    Inner.clear();
    const QList<QPolygonF> parts = Outline(StrokeWidth).toSubpathPolygons();
    if (parts.isEmpty())
        return;
    // One stroke is one connected area: its largest boundary encloses the
    // rest, which are the holes.
    qsizetype outer = 0;
    // Starting below zero lets even a contour without area be chosen, so a non-empty outline
    // always has an outer edge. On equal areas the earlier contour stays.
    double largest = -1;
    for (qsizetype i = 0; i < parts.size(); ++i)
        if (const double a = Area(parts[i]); a > largest) {
            largest = a;
            outer = i;
        }
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QPolygonF polygon = parts[i];
        // Qt repeats the first point at the end of a closed polygon.
        if (polygon.size() > 1 && polygon.first() == polygon.last())
            polygon.removeLast();
        TArrayOfFixedPoint contour;
        contour.reserve(size_t(polygon.size()));
        for (const QPointF& p : polygon)
            contour.push_back(FixedPoint(p.x(), p.y()));
        (i == outer ? Outer : Inner).push_back(std::move(contour));
    }
}

TArrayOfArrayOfFixedPoint TLine32::GetOuterEdge(float StrokeWidth) const
{
    // Runs the whole of GetEdges and drops the holes; a caller that needs both sides saves a
    // second stroke by calling GetEdges itself.
    TArrayOfArrayOfFixedPoint outer, inner;
    GetEdges(StrokeWidth, outer, inner);
    return outer;
}

TArrayOfArrayOfFixedPoint TLine32::GetInnerEdge(float StrokeWidth) const
{
    TArrayOfArrayOfFixedPoint outer, inner;
    GetEdges(StrokeWidth, outer, inner);
    return inner;
}

void TLine32::Draw(TBitmap32& Bitmap, float StrokeWidth, const TCustomPolygonFiller& Filler) const
{
    const QPainterPath stroke = Stroke(StrokeWidth);
    if (!stroke.isEmpty())
        FillPath(Bitmap, stroke, true, Filler);
}
