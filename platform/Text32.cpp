/*
 * Turns a line of text into polygons in fixed-point coordinates. LinePath sets the glyph outlines
 * side by side on a baseline starting at the origin, and Placement builds the single transform for
 * slant, scale, flips, turn and position. Get and GetTextFixedRect both flatten the path through
 * that transform, so the bounds follow the same outlines.
 */
#include "platform/Text32.h"

#include <QFont>
#include <QGuiApplication>

#include <cmath>

TTrueTypeFont::TTrueTypeFont(const QString& FaceName, int Height, bool Bold, bool Italic) : FHeight(Height)
{
    // The font database needs the application's GUI side; sizes past what a
    // glyph cache can hold draw nothing rather than exhaust memory.
    if (Height < 1 || Height > 20000 || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    QFont font(FaceName);
    font.setPixelSize(Height);
    font.setBold(Bold);
    font.setItalic(Italic);
    font.setKerning(true);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferOutline | QFont::ForceOutline));
    FRaw = QRawFont::fromFont(font);
}

QPainterPath TText32::LinePath(const QString& Text, const TTrueTypeFont& Font) const
{
    QPainterPath path;
    if (!Font.IsValid() || Text.isEmpty())
        return path;
    const QRawFont& raw = Font.RawFont();
    const QList<quint32> glyphs = raw.glyphIndexesForString(Text);
    const QList<QPointF> advances = raw.advancesForGlyphIndexes(
        glyphs, QRawFont::LayoutFlags(QRawFont::KernedAdvances | QRawFont::UseDesignMetrics));
    qreal x = 0;
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        QPainterPath glyph = raw.pathForGlyph(glyphs[i]);
        // A blank has no outline but still moves x on. With advances 10, 4 and 12, the three
        // glyphs start at 0, 10 and 14.
        if (!glyph.isEmpty()) {
            glyph.translate(x, 0);
            path.addPath(glyph);
        }
        if (i < advances.size())
            x += advances[i].x();
    }
    path.setFillRule(Qt::WindingFill);
    return path;
}

QTransform TText32::Placement(float X, float Y) const
{
    // Row vectors: the first step stands leftmost.
    const QTransform skew(1, -SkewY, -SkewX, 1, 0, 0);
    const QTransform scale = QTransform::fromScale(ScaleX * (Mirrored ? -1 : 1), ScaleY * (Inverted ? -1 : 1));
    const double a = double(Angle) * M_PI / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    // y points down, hence these signs: at 90 degrees (10, 0) goes to (0, -10), straight up on the
    // screen.
    const QTransform turn(c, -s, s, c, 0, 0);
    // The translation comes last, so X and Y are neither scaled nor turned.
    return skew * scale * turn * QTransform::fromTranslate(X, Y);
}

TFixedRect TText32::GetTextFixedRect(const QString& Text, const TTrueTypeFont& Font) const
{
    const QPainterPath path = LinePath(Text, Font);
    if (path.isEmpty())
        return {};
    // The bounds of the flattened outlines, so that they match what Get gives.
    QRectF bounds;
    for (const QPolygonF& polygon : path.toSubpathPolygons(Placement(0, 0)))
        bounds = bounds.isNull() ? polygon.boundingRect() : bounds.united(polygon.boundingRect());
    return {Fixed(bounds.left()), Fixed(bounds.top()), Fixed(bounds.right()), Fixed(bounds.bottom())};
}

TArrayOfArrayOfFixedPoint TText32::Get(const QString& Text, const TTrueTypeFont& Font, float X, float Y) const
{
    TArrayOfArrayOfFixedPoint result;
    const QPainterPath path = LinePath(Text, Font);
    if (path.isEmpty())
        return result;
    for (const QPolygonF& polygon : path.toSubpathPolygons(Placement(X, Y))) {
        TArrayOfFixedPoint contour;
        contour.reserve(size_t(polygon.size()));
        for (const QPointF& p : polygon)
            contour.push_back(FixedPoint(p.x(), p.y()));
        // A closed outline repeats its first point at the end.
        if (contour.size() > 1 && contour.front() == contour.back())
            contour.pop_back();
        // Tested after the repeated point is gone: A, B, A shrinks to two points, which enclose no
        // area, and is dropped.
        if (contour.size() > 2)
            result.push_back(std::move(contour));
    }
    return result;
}
