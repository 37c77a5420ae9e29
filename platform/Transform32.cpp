/*
 * Maps points, rectangles and bitmaps through Qt matrices, in doubles. The affine class multiplies
 * each step onto the right of one matrix, so the order of calls decides the result, and its point
 * and bounds methods only read that matrix. The projective class solves its matrix from two
 * quadrilaterals in a single call, and drawing depends on the validity flag which that call leaves
 * behind.
 */
#include "platform/Transform32.h"

#include "platform/Bitmap32.h"

#include <QPainter>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>

#include <algorithm>

// Qt maps a row vector: p' = p * M, so appending a step is M := M * step.

void TAffineTransformation::Translate(double Dx, double Dy)
{
    FMatrix = FMatrix * QTransform::fromTranslate(Dx, Dy);
}

void TAffineTransformation::Scale(double Sx, double Sy)
{
    // Scaling also acts on the translations already made: Translate(10, 0) then Scale(2, 2) takes
    // x = 1 to 22, the other order takes it to 12.
    FMatrix = FMatrix * QTransform::fromScale(Sx, Sy);
}

void TAffineTransformation::Skew(double Fx, double Fy)
{
    // The constructor takes m11, m12, m21, m22, and x' = m11 x + m21 y, so Fy has to come before
    // Fx.
    FMatrix = FMatrix * QTransform(1, Fy, Fx, 1, 0, 0);
}

void TAffineTransformation::Rotate(double Cx, double Cy, double Alpha)
{
    const double a = Alpha * M_PI / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    // x' = dx c + dy s, y' = -dx s + dy c.
    const QTransform turn(c, -s, s, c, 0, 0);
    FMatrix = FMatrix * QTransform::fromTranslate(-Cx, -Cy) * turn * QTransform::fromTranslate(Cx, Cy);
}

TFloatPoint TAffineTransformation::Transform(const TFloatPoint& P) const
{
    const QPointF q = FMatrix.map(QPointF(P.X, P.Y));
    return {float(q.x()), float(q.y())};
}

TFixedPoint TAffineTransformation::Transform(const TFixedPoint& P) const
{
    const QPointF q = FMatrix.map(QPointF(P.X / 65536.0, P.Y / 65536.0));
    return FixedPoint(q.x(), q.y());
}

TFloatRect TAffineTransformation::GetTransformedBounds() const
{
    return GetTransformedBounds(SrcRect);
}

TFloatRect TAffineTransformation::GetTransformedBounds(const TFloatRect& Rect) const
{
    const QPointF corners[4] = {FMatrix.map(QPointF(Rect.Left, Rect.Top)), FMatrix.map(QPointF(Rect.Right, Rect.Top)),
                                FMatrix.map(QPointF(Rect.Right, Rect.Bottom)),
                                FMatrix.map(QPointF(Rect.Left, Rect.Bottom))};
    // A turn or a mirroring can make any corner the outermost one, so all four are compared.
    double l = corners[0].x(), r = l, t = corners[0].y(), b = t;
    for (const QPointF& c : corners) {
        l = std::min(l, c.x());
        r = std::max(r, c.x());
        t = std::min(t, c.y());
        b = std::max(b, c.y());
    }
    return {float(l), float(t), float(r), float(b)};
}

// --- TProjectiveTransformation ----------------------------------------------

bool TProjectiveTransformation::SetQuad(const TFloatRect& Source, const std::array<TFloatPoint, 4>& Destination)
{
    // Cleared first, so that a failed call leaves the identity and no earlier mapping.
    FValid = false;
    FMatrix.reset();
    // The negated comparisons also turn away NaN edges.
    if (!(Source.Right > Source.Left) || !(Source.Bottom > Source.Top))
        return false;
    QPolygonF from, to;
    from << QPointF(Source.Left, Source.Top) << QPointF(Source.Right, Source.Top)
         << QPointF(Source.Right, Source.Bottom) << QPointF(Source.Left, Source.Bottom);
    for (const TFloatPoint& p : Destination) {
        if (!std::isfinite(p.X) || !std::isfinite(p.Y))
            return false;
        to << QPointF(p.X, p.Y);
    }
    QTransform t;
    if (!QTransform::quadToQuad(from, to, t) || !t.isInvertible())
        return false;
    FMatrix = t;
    FValid = true;
    return true;
}

TFloatPoint TProjectiveTransformation::Transform(const TFloatPoint& P) const
{
    const QPointF q = FMatrix.map(QPointF(P.X, P.Y));
    return {float(q.x()), float(q.y())};
}

void TProjectiveTransformation::Draw(TBitmap32& Dst, const TBitmap32& Src) const
{
    if (!FValid || Dst.Empty() || Src.Empty())
        return;
    QImage target = Dst.AsImage();
    // The source is only read; AsImage shares its pixels without a copy.
    QImage source = const_cast<TBitmap32&>(Src).AsImage();
    QPainter painter(&target);
    const TRect clip = Dst.ClipRect();
    // Set before the transform: the painter reads a clip in the coordinates of that moment, and
    // later the rectangle would be mapped as well.
    painter.setClipRect(QRect(clip.Left, clip.Top, clip.Width(), clip.Height()));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setTransform(FMatrix);
    // Src lies with its corner at the origin, so SetQuad's source rectangle must be in Src's pixel
    // coordinates.
    painter.drawImage(QPointF(0, 0), source);
}
