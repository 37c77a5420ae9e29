/*
 * Paints icons, banners and notices in code at whatever size the caller asks for; no picture is
 * kept, so each call draws anew. A task glyph goes through PictureOf, which turns it into a small
 * recipe, and Glyph then draws the recipe's base shape and puts a badge over its lower right
 * corner. The other pictures call the same disc and badge helpers directly or draw their own
 * shapes. Measures are mostly fractions of the given size, so proportions hold when it changes.
 * Since the results are QPixmaps, the application object must exist before any of these functions
 * is called.
 */
#include "shell/ShellPictures.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace ShellPictures {

namespace {

// The white marks DrawSymbol can put on a badge; None leaves the badge plain. A new value needs
// its own case in DrawSymbol, or nothing is drawn for it.
enum class TSymbol { None, Plus, Play, ArrowDown, ArrowOut, Note, Notes, Film, Cross, Shield, Restore, Check };

const QColor kGreen(46, 170, 90);
const QColor kOrange(240, 140, 30);
const QColor kPurple(140, 80, 190);
const QColor kRed(220, 60, 60);
const QColor kTeal(20, 160, 160);

// The fill is needed because a new QPixmap starts with undefined content, which would show
// wherever a picture leaves its background free. A zero size gives a null pixmap, on which
// QPainter cannot draw.
QPixmap Canvas(const QSize& size)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// Render hints belong to a painter, not to the pixmap, so each newly made painter has to pass
// through here before it draws.
void Prepare(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
}

// A disc seen from the front: silver with a tint, a rainbow sheen, the hole.
void DrawDisc(QPainter& p, const QRectF& r, const QColor& tint, const QString& label = {})
{
    // The radius comes from the width alone, so r should be square; in a flat rectangle the disc
    // would stick out above and below.
    const QPointF c = r.center();
    const qreal radius = r.width() / 2;
    p.save();
    // Line widths follow the radius but stop at 1, so outlines stay visible on small icons: a
    // radius of 18 would give 0.6 and is drawn with 1.
    p.setPen(QPen(tint.darker(160), qMax<qreal>(1, radius / 30)));
    QRadialGradient body(c, radius);
    body.setColorAt(0.0, QColor(250, 250, 252));
    body.setColorAt(0.55, QColor(220, 226, 234));
    body.setColorAt(1.0, tint.lighter(150));
    p.setBrush(body);
    p.drawEllipse(c, radius, radius);

    // The stops are parts of a full turn, counted counter-clockwise from 35 degrees. Colour shows
    // from 0 to 0.30 (35 to 143 degrees) and from 0.55 to 0.85 (233 to 341 degrees); in between
    // the sheen is transparent and the silver body shows through.
    QConicalGradient sheen(c, 35);
    sheen.setColorAt(0.00, QColor(255, 255, 255, 0));
    sheen.setColorAt(0.10, QColor(120, 200, 255, 90));
    sheen.setColorAt(0.20, QColor(255, 140, 220, 70));
    sheen.setColorAt(0.30, QColor(255, 255, 255, 0));
    sheen.setColorAt(0.55, QColor(255, 255, 255, 0));
    sheen.setColorAt(0.65, QColor(150, 255, 170, 80));
    sheen.setColorAt(0.75, QColor(255, 230, 120, 70));
    sheen.setColorAt(0.85, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(sheen);
    p.drawEllipse(c, radius * 0.96, radius * 0.96);

    p.setBrush(QColor(255, 255, 255, 210));
    p.setPen(QPen(tint.darker(130), qMax<qreal>(1, radius / 40)));
    p.drawEllipse(c, radius * 0.30, radius * 0.30);
    // The hole is an outline only: the transparent brush leaves the pale hub visible inside it,
    // and the picture's background does not show through.
    p.setBrush(QColor(0, 0, 0, 0));
    p.setPen(QPen(tint.darker(150), qMax<qreal>(1, radius / 40)));
    p.drawEllipse(c, radius * 0.12, radius * 0.12);

    if (!label.isEmpty()) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setBold(true);
        // The floor of 6 keeps small labels drawable, as QFont accepts only pixel sizes above
        // zero. For a 48 pixel glyph the radius is 18.72, 32% of it is cut to 5, and 6 is used.
        font.setPixelSize(qMax(6, int(radius * 0.32)));
        p.setFont(font);
        p.setPen(tint.darker(150));
        // The band runs from 0.36 to 0.78 of the radius below the centre, so the text clears the
        // hub, which ends at 0.30, and stays on the disc.
        const QRectF band(r.left(), c.y() + radius * 0.36, r.width(), radius * 0.42);
        p.drawText(band, Qt::AlignCenter, label);
    }
    p.restore();
}

// Draws the back with its tab first and the front panel over it. The panel starts at 34% of the
// height and the back's right part at 24%, so a strip of the darker back stays visible above the
// panel.
void DrawFolder(QPainter& p, const QRectF& r, const QColor& color, const QString& label = {})
{
    p.save();
    const qreal w = r.width(), h = r.height();
    QPainterPath back;
    back.moveTo(r.left(), r.top() + h * 0.12);
    back.lineTo(r.left() + w * 0.38, r.top() + h * 0.12);
    back.lineTo(r.left() + w * 0.46, r.top() + h * 0.24);
    back.lineTo(r.right(), r.top() + h * 0.24);
    back.lineTo(r.right(), r.bottom());
    back.lineTo(r.left(), r.bottom());
    back.closeSubpath();
    p.setPen(QPen(color.darker(150), qMax<qreal>(1, w / 60)));
    p.setBrush(color.darker(115));
    p.drawPath(back);
    QLinearGradient front(r.topLeft(), r.bottomLeft());
    front.setColorAt(0, color.lighter(135));
    front.setColorAt(1, color);
    p.setBrush(front);
    p.drawRoundedRect(QRectF(r.left(), r.top() + h * 0.34, w, h * 0.66), w * 0.04, w * 0.04);
    if (!label.isEmpty()) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setBold(true);
        font.setPixelSize(qMax(6, int(h * 0.26)));
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(r.left(), r.top() + h * 0.36, w, h * 0.62), Qt::AlignCenter, label);
    }
    p.restore();
}

// Draws a page with its upper right corner folded and a coloured label band across it. The band
// starts 8% of the width to the left of r, so callers must leave room there.
void DrawDocument(QPainter& p, const QRectF& r, const QColor& color, const QString& label)
{
    p.save();
    const qreal w = r.width(), h = r.height(), fold = w * 0.28;
    QPainterPath page;
    page.moveTo(r.topLeft());
    page.lineTo(r.right() - fold, r.top());
    page.lineTo(r.right(), r.top() + fold);
    page.lineTo(r.bottomRight());
    page.lineTo(r.bottomLeft());
    page.closeSubpath();
    p.setPen(QPen(QColor(120, 130, 140), qMax<qreal>(1, w / 50)));
    p.setBrush(QColor(252, 252, 252));
    p.drawPath(page);
    // The flap is the triangle below the cut, with the same fold length on both sides, so its
    // slanted edge lies exactly on the page's cut edge.
    QPainterPath corner;
    corner.moveTo(r.right() - fold, r.top());
    corner.lineTo(r.right() - fold, r.top() + fold);
    corner.lineTo(r.right(), r.top() + fold);
    corner.closeSubpath();
    p.setBrush(QColor(220, 224, 228));
    p.drawPath(corner);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    const QRectF band(r.left() - w * 0.08, r.top() + h * 0.52, w * 0.86, h * 0.28);
    p.drawRoundedRect(band, w * 0.04, w * 0.04);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(qMax(6, int(h * 0.2)));
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(band, Qt::AlignCenter, label);
    p.restore();
}

// Draws one white symbol centred on c. The save and restore pair matters beyond pen and brush: the
// arrow cases move and turn the coordinate system, and the caller's must come back unchanged.
void DrawSymbol(QPainter& p, const QPointF& c, qreal s, TSymbol symbol)
{
    // s is the half size of the symbol's box.
    p.save();
    // The round caps add half the pen width to each end: the arms of Plus reach 0.7 + 0.16 = 0.86
    // of s and so stay inside the box. Cases that fill a shape switch this pen off, or it would
    // thicken their outline.
    const QPen line(Qt::white, s * 0.32, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(line);
    p.setBrush(Qt::white);
    switch (symbol) {
    case TSymbol::None:
        break;
    case TSymbol::Plus:
        p.drawLine(QPointF(c.x() - s * 0.7, c.y()), QPointF(c.x() + s * 0.7, c.y()));
        p.drawLine(QPointF(c.x(), c.y() - s * 0.7), QPointF(c.x(), c.y() + s * 0.7));
        break;
    case TSymbol::Play: {
        p.setPen(Qt::NoPen);
        QPainterPath t;
        t.moveTo(c.x() - s * 0.45, c.y() - s * 0.7);
        t.lineTo(c.x() + s * 0.75, c.y());
        t.lineTo(c.x() - s * 0.45, c.y() + s * 0.7);
        t.closeSubpath();
        p.drawPath(t);
        break;
    }
    case TSymbol::ArrowDown:
    case TSymbol::ArrowOut: {
        // One arrow, drawn pointing right around the origin, serves both symbols. The y axis
        // points down, so a turn of 90 degrees is clockwise and makes it point down.
        const qreal angle = symbol == TSymbol::ArrowDown ? 90 : 0;
        p.translate(c);
        p.rotate(angle);
        // The shaft ends at 0.55, inside the head that spans 0.2 to 0.85, so its round cap is
        // hidden.
        p.drawLine(QPointF(-s * 0.7, 0), QPointF(s * 0.55, 0));
        p.setPen(Qt::NoPen);
        QPainterPath head;
        head.moveTo(s * 0.85, 0);
        head.lineTo(s * 0.2, -s * 0.6);
        head.lineTo(s * 0.2, s * 0.6);
        head.closeSubpath();
        p.drawPath(head);
        break;
    }
    case TSymbol::Note:
    case TSymbol::Notes: {
        p.setPen(Qt::NoPen);
        const bool two = symbol == TSymbol::Notes;
        // A single note is shifted towards the middle, while a pair is spread to both sides. Each
        // stem ends at the height of its head's centre, for the left one -0.7 + 1.2 = 0.5, so the
        // two shapes join without a gap.
        const qreal left = two ? c.x() - s * 0.55 : c.x() - s * 0.15;
        const qreal right = c.x() + s * 0.55;
        p.drawEllipse(QPointF(left - s * 0.18, c.y() + s * 0.5), s * 0.28, s * 0.22);
        p.fillRect(QRectF(left + s * 0.02, c.y() - s * 0.7, s * 0.14, s * 1.2), Qt::white);
        if (two) {
            p.drawEllipse(QPointF(right - s * 0.18, c.y() + s * 0.35), s * 0.28, s * 0.22);
            p.fillRect(QRectF(right + s * 0.02, c.y() - s * 0.85, s * 0.14, s * 1.2), Qt::white);
            // The beam's upper edge joins the tops of both stems and slants with them, as the
            // right note sits 0.15 of s higher than the left one.
            QPainterPath beam;
            beam.moveTo(left + s * 0.02, c.y() - s * 0.7);
            beam.lineTo(right + s * 0.16, c.y() - s * 0.85);
            beam.lineTo(right + s * 0.16, c.y() - s * 0.6);
            beam.lineTo(left + s * 0.02, c.y() - s * 0.45);
            beam.closeSubpath();
            p.drawPath(beam);
        } else {
            QPainterPath flag;
            flag.moveTo(left + s * 0.16, c.y() - s * 0.7);
            flag.cubicTo(left + s * 0.5, c.y() - s * 0.5, left + s * 0.7, c.y() - s * 0.3, left + s * 0.5, c.y());
            flag.cubicTo(left + s * 0.55, c.y() - s * 0.3, left + s * 0.35, c.y() - s * 0.4, left + s * 0.16,
                         c.y() - s * 0.45);
            flag.closeSubpath();
            p.drawPath(flag);
        }
        break;
    }
    case TSymbol::Film: {
        p.setPen(Qt::NoPen);
        const QRectF frame(c.x() - s * 0.75, c.y() - s * 0.55, s * 1.5, s * 1.1);
        p.drawRoundedRect(frame, s * 0.1, s * 0.1);
        // The perforation is painted in translucent black over the white frame, not cut out of it.
        p.setBrush(QColor(0, 0, 0, 90));
        for (int i = 0; i < 4; ++i) {
            // The fourth hole starts at 0.12 + 3 * 0.36 = 1.20 and ends at 1.38 of the frame's
            // 1.5, which leaves the same 0.12 margin on the right as on the left.
            const qreal x = frame.left() + s * 0.12 + i * s * 0.36;
            p.drawRect(QRectF(x, frame.top() + s * 0.1, s * 0.18, s * 0.16));
            p.drawRect(QRectF(x, frame.bottom() - s * 0.26, s * 0.18, s * 0.16));
        }
        break;
    }
    case TSymbol::Cross:
        p.drawLine(QPointF(c.x() - s * 0.55, c.y() - s * 0.55), QPointF(c.x() + s * 0.55, c.y() + s * 0.55));
        p.drawLine(QPointF(c.x() + s * 0.55, c.y() - s * 0.55), QPointF(c.x() - s * 0.55, c.y() + s * 0.55));
        break;
    case TSymbol::Shield: {
        p.setPen(Qt::NoPen);
        QPainterPath shield;
        shield.moveTo(c.x(), c.y() - s * 0.8);
        shield.lineTo(c.x() + s * 0.65, c.y() - s * 0.55);
        shield.cubicTo(c.x() + s * 0.65, c.y() + s * 0.2, c.x() + s * 0.3, c.y() + s * 0.6, c.x(), c.y() + s * 0.85);
        shield.cubicTo(c.x() - s * 0.3, c.y() + s * 0.6, c.x() - s * 0.65, c.y() + s * 0.2, c.x() - s * 0.65,
                       c.y() - s * 0.55);
        shield.closeSubpath();
        p.drawPath(shield);
        break;
    }
    case TSymbol::Restore: {
        p.setBrush(Qt::NoBrush);
        const QRectF arc(c.x() - s * 0.6, c.y() - s * 0.6, s * 1.2, s * 1.2);
        // drawArc takes sixteenths of a degree, counter-clockwise from three o'clock. The arc
        // starts at 100 degrees and sweeps 280, which leaves a gap between 20 and 100 degrees for
        // the arrowhead.
        p.drawArc(arc, 100 * 16, 280 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        QPainterPath head;
        // This is the start of the arc, where the head is attached; the head's point lies 0.45 of
        // s further left, so the arrow runs counter-clockwise.
        const QPointF tip(c.x() - s * 0.1, c.y() - s * 0.6);
        head.moveTo(tip.x() - s * 0.45, tip.y());
        head.lineTo(tip.x() + s * 0.1, tip.y() - s * 0.4);
        head.lineTo(tip.x() + s * 0.1, tip.y() + s * 0.4);
        head.closeSubpath();
        p.drawPath(head);
        break;
    }
    case TSymbol::Check: {
        // Without this the white brush would fill the open path as if it were closed and turn the
        // tick into a triangle.
        p.setBrush(Qt::NoBrush);
        QPainterPath tick;
        tick.moveTo(c.x() - s * 0.55, c.y());
        tick.lineTo(c.x() - s * 0.1, c.y() + s * 0.45);
        tick.lineTo(c.x() + s * 0.6, c.y() - s * 0.45);
        p.drawPath(tick);
        break;
    }
    }
    p.restore();
}

// Draws a shaded circle with a white rim that sets it off from the picture beneath, then the
// symbol. With a half size of 0.62 the corners of the symbol's box lie at about 0.88 of the
// radius, still inside the circle.
void DrawBadge(QPainter& p, const QPointF& c, qreal radius, const QColor& color, TSymbol symbol)
{
    p.save();
    p.setPen(QPen(Qt::white, qMax<qreal>(1, radius * 0.12)));
    QLinearGradient fill(c.x(), c.y() - radius, c.x(), c.y() + radius);
    fill.setColorAt(0, color.lighter(125));
    fill.setColorAt(1, color.darker(110));
    p.setBrush(fill);
    p.drawEllipse(c, radius, radius);
    p.restore();
    DrawSymbol(p, c, radius * 0.62, symbol);
}

// The recipe for one glyph. PictureOf fills it by position, so the order of the fields matters.
// The label is ignored for TwoDiscs and Stack, and in the two pictures with a document, tint
// colours the document's band only.
struct TTaskPicture {
    enum Base { Disc, TwoDiscs, Folder, Document, FolderAndDocument, Stack } base;
    QColor tint;
    QString label;
    QColor badge;
    TSymbol symbol;
};

// Each category shares a case with one of the tasks and so shows that task's picture; changing
// such a case changes both.
TTaskPicture PictureOf(TGlyph glyph)
{
    switch (glyph) {
    case TGlyph::BurnData:
    case TGlyph::CategoryData:
        return {TTaskPicture::Disc, kBlue, {}, kBlue, TSymbol::Plus};
    case TGlyph::BurnAuto:
        return {TTaskPicture::Disc, kBlue, {}, kOrange, TSymbol::Play};
    case TGlyph::ReburnData:
        return {TTaskPicture::Disc, kBlue, {}, kGreen, TSymbol::ArrowDown};
    case TGlyph::BurnMP3:
        return {TTaskPicture::Disc, kPurple, QStringLiteral("MP3"), kPurple, TSymbol::Note};
    case TGlyph::BurnMusicFiles:
    case TGlyph::CategoryMusic:
        return {TTaskPicture::Disc, kPurple, {}, kPurple, TSymbol::Notes};
    case TGlyph::BurnDVD:
    case TGlyph::CategoryVideo:
        return {TTaskPicture::Disc, kRed, QStringLiteral("DVD"), kRed, TSymbol::Film};
    case TGlyph::BurnDVDFolders:
        return {TTaskPicture::Folder, QColor(230, 170, 40), QStringLiteral("DVD"), kRed, TSymbol::Film};
    case TGlyph::BurnBR:
        return {TTaskPicture::Folder, QColor(60, 110, 200), QStringLiteral("BD"), kDarkBlue, TSymbol::Film};
    case TGlyph::ClearCD:
        return {TTaskPicture::Disc, kRed, QStringLiteral("RW"), kRed, TSymbol::Cross};
    case TGlyph::DiscCopy:
    case TGlyph::CategoryCopy:
        return {TTaskPicture::TwoDiscs, kTeal, {}, kTeal, TSymbol::Plus};
    case TGlyph::BurnISO:
        return {TTaskPicture::Document, kOrange, QStringLiteral("ISO"), kGreen, TSymbol::ArrowDown};
    case TGlyph::CreateISO:
    case TGlyph::CategoryImages:
        return {TTaskPicture::FolderAndDocument, kOrange, QStringLiteral("ISO"), kOrange, TSymbol::Plus};
    case TGlyph::RippingDVD:
        return {TTaskPicture::Disc, kRed, QStringLiteral("DVD"), kGreen, TSymbol::ArrowOut};
    case TGlyph::RippingAudio:
    case TGlyph::CategoryRipping:
        return {TTaskPicture::Disc, kPurple, QStringLiteral("CD"), kGreen, TSymbol::ArrowOut};
    case TGlyph::StartHolvane:
    case TGlyph::CategoryBackup:
        return {TTaskPicture::Stack, kGreen, {}, kGreen, TSymbol::Shield};
    case TGlyph::StartDataRestore:
        return {TTaskPicture::Stack, kGreen, {}, kBlue, TSymbol::Restore};
    }
    // Reached only by a value without a case above: a blue disc with an empty badge instead of no
    // picture.
    return {TTaskPicture::Disc, kBlue, {}, kBlue, TSymbol::None};
}

} // namespace

QPixmap Glyph(TGlyph glyph, int size)
{
    QPixmap pixmap = Canvas(QSize(size, size));
    QPainter p(&pixmap);
    Prepare(p);
    const TTaskPicture picture = PictureOf(glyph);
    const qreal s = size;
    // The base keeps to the upper left, from 0.04 to 0.82 of the size, to make room for the badge.
    const QRectF main(s * 0.04, s * 0.04, s * 0.78, s * 0.78);
    switch (picture.base) {
    case TTaskPicture::Disc:
        DrawDisc(p, main, picture.tint, picture.label);
        break;
    case TTaskPicture::TwoDiscs:
        DrawDisc(p, QRectF(s * 0.02, s * 0.02, s * 0.62, s * 0.62), picture.tint);
        DrawDisc(p, QRectF(s * 0.22, s * 0.2, s * 0.62, s * 0.62), picture.tint);
        break;
    case TTaskPicture::Folder:
        DrawFolder(p, QRectF(s * 0.04, s * 0.1, s * 0.8, s * 0.68), picture.tint, picture.label);
        break;
    case TTaskPicture::Document:
        // The disc goes first so that the document covers part of it; its blue is fixed, whatever
        // the recipe's tint.
        DrawDisc(p, QRectF(s * 0.3, s * 0.22, s * 0.6, s * 0.6), kBlue);
        DrawDocument(p, QRectF(s * 0.1, s * 0.04, s * 0.46, s * 0.6), picture.tint, picture.label);
        break;
    case TTaskPicture::FolderAndDocument:
        DrawFolder(p, QRectF(s * 0.02, s * 0.06, s * 0.6, s * 0.52), QColor(230, 170, 40));
        DrawDocument(p, QRectF(s * 0.36, s * 0.24, s * 0.44, s * 0.56), picture.tint, picture.label);
        break;
    case TTaskPicture::Stack:
        // Counting down draws the rearmost disc first: i = 2 sits at (0.20, 0.04), and i = 0 at
        // (0.04, 0.20) comes last and lies on top.
        for (int i = 2; i >= 0; --i)
            DrawDisc(p, QRectF(s * (0.04 + 0.08 * i), s * (0.2 - 0.08 * i), s * 0.62, s * 0.62), picture.tint);
        break;
    }
    // Drawn last to lie over the base. It spans 0.56 to 0.96 of the size, so its rim still fits
    // inside the pixmap.
    DrawBadge(p, QPointF(s * 0.76, s * 0.76), s * 0.2, picture.badge, picture.symbol);
    return pixmap;
}

TGlyph CategoryGlyph(int index)
{
    static const TGlyph categories[] = {TGlyph::CategoryData,  TGlyph::CategoryMusic,  TGlyph::CategoryVideo,
                                        TGlyph::CategoryCopy,  TGlyph::CategoryImages, TGlyph::CategoryRipping,
                                        TGlyph::CategoryBackup};
    // An index out of range gets the nearest category: -1 the first, 9 the last. The 6 is the
    // table's last index and has to follow its length.
    return categories[qBound(0, index, 6)];
}

QPixmap CategoryArrow(int height)
{
    // A height below 4 gives a width of 0 and so a null pixmap.
    const int width = height / 4;
    QPixmap pixmap = Canvas(QSize(width, height));
    QPainter p(&pixmap);
    Prepare(p);
    // The selected item points at its page: a notch in the page's colour.
    QPainterPath notch;
    // The notch is as deep as the pixmap is wide and reaches that far up and down from the middle.
    // For a height of 40 it runs from (10, 10) to (0, 20) to (10, 30).
    notch.moveTo(width, height * 0.5 - width);
    notch.lineTo(0, height * 0.5);
    notch.lineTo(width, height * 0.5 + width);
    notch.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(notch);
    return pixmap;
}

QPixmap Banner(const QSize& size)
{
    // No transparent canvas is needed here, as the gradient covers every pixel.
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    Prepare(p);
    QLinearGradient back(0, 0, size.width(), size.height());
    back.setColorAt(0, kDarkBlue);
    back.setColorAt(1, kBlue);
    p.fillRect(pixmap.rect(), back);
    // Faint rings, as of a disc passing behind the bar.
    p.setPen(QPen(QColor(255, 255, 255, 28), 2));
    for (int i = 0; i < 6; ++i) {
        // The radii grow from 0.6 to 2.35 times the height, so the rings run past the bar and only
        // arcs of them are seen. The painter still has its default empty brush, which keeps them
        // unfilled.
        const qreal r = size.height() * (0.6 + i * 0.35);
        p.drawEllipse(QPointF(size.width() * 0.82, size.height() * 0.5), r, r);
    }
    // Leaves 12 pixels above and below the disc. At a height of 98 it is 74 across and ends at x =
    // 90, and the title starts 16 pixels further on, at 106.
    const int disc = size.height() - 24;
    DrawDisc(p, QRectF(16, 12, disc, disc), kBlue);
    QFont title(QStringLiteral("DejaVu Sans"));
    // The multiplication must come first: in integers 36 / 98 alone would be 0. A height of 98
    // gives 36 pixels, a height of 49 gives 18.
    title.setPixelSize(size.height() * 36 / 98);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRect(disc + 32, 0, size.width(), size.height() * 62 / 100), Qt::AlignLeft | Qt::AlignBottom,
               QStringLiteral("Велмора"));
    QFont sub(QStringLiteral("DejaVu Sans"));
    sub.setPixelSize(size.height() * 14 / 98);
    p.setFont(sub);
    p.setPen(QColor(220, 238, 250));
    p.drawText(QRect(disc + 34, size.height() * 64 / 100, size.width(), size.height() / 3),
               Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Запись CD, DVD и Blu-ray дисков"));
    return pixmap;
}

QPixmap ErrorIcon(int size)
{
    QPixmap pixmap = Canvas(QSize(size, size));
    QPainter p(&pixmap);
    Prepare(p);
    // The radius stays below half the size to leave room for the rim: at 32 pixels, 14.7 plus half
    // of the 1.8 pixel rim is 15.6 of the 16 available.
    DrawBadge(p, QPointF(size / 2.0, size / 2.0), size * 0.46, kRed, TSymbol::Cross);
    return pixmap;
}

QPixmap WebIcon(int size)
{
    QPixmap pixmap = Canvas(QSize(size, size));
    QPainter p(&pixmap);
    Prepare(p);
    const QPointF c(size / 2.0, size / 2.0);
    const qreal r = size * 0.44;
    // The light centre is moved up and to the left, which makes the flat circle look like a lit
    // ball.
    QRadialGradient globe(c - QPointF(r / 3, r / 3), r * 1.4);
    globe.setColorAt(0, kBlue.lighter(140));
    globe.setColorAt(1, kDarkBlue);
    p.setPen(Qt::NoPen);
    p.setBrush(globe);
    p.drawEllipse(c, r, r);
    p.setPen(QPen(QColor(255, 255, 255, 170), qMax<qreal>(1, size / 40.0)));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, r * 0.45, r);
    p.drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r));
    p.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
    // The two parallels lie half a radius from the centre, where the circle's half width is the
    // root of 1 - 0.25, about 0.87, so they end at the globe's edge.
    p.drawLine(QPointF(c.x() - r * 0.87, c.y() - r * 0.5), QPointF(c.x() + r * 0.87, c.y() - r * 0.5));
    p.drawLine(QPointF(c.x() - r * 0.87, c.y() + r * 0.5), QPointF(c.x() + r * 0.87, c.y() + r * 0.5));
    DrawBadge(p, QPointF(size * 0.78, size * 0.78), size * 0.2, kGreen, TSymbol::ArrowDown);
    return pixmap;
}

QPixmap DvdNotice(int size)
{
    QPixmap pixmap = Canvas(QSize(size, size));
    QPainter p(&pixmap);
    Prepare(p);
    DrawDisc(p, QRectF(size * 0.04, size * 0.04, size * 0.8, size * 0.8), kRed, QStringLiteral("DVD"));
    DrawBadge(p, QPointF(size * 0.76, size * 0.76), size * 0.2, kOrange, TSymbol::Shield);
    return pixmap;
}

namespace {

// Only the background: a gradient from left to right with rings centred one height from the right
// edge. The first ring, with a radius of half the height, just touches top and bottom.
QPixmap BannerWith(const QSize& size, const QColor& from, const QColor& to)
{
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    Prepare(p);
    QLinearGradient back(0, 0, size.width(), 0);
    back.setColorAt(0, from);
    back.setColorAt(1, to);
    p.fillRect(pixmap.rect(), back);
    p.setPen(QPen(QColor(255, 255, 255, 30), 2));
    for (int i = 0; i < 5; ++i) {
        const qreal r = size.height() * (0.5 + i * 0.4);
        p.drawEllipse(QPointF(size.width() - size.height(), size.height() * 0.5), r, r);
    }
    return pixmap;
}

} // namespace

QPixmap NewsBanner(const QSize& size)
{
    return BannerWith(size, kDarkBlue, kBlue);
}

QPixmap UpdateBanner(const QSize& size)
{
    QPixmap pixmap = BannerWith(size, kGreen.darker(130), kGreen);
    // BannerWith's own painter has ended by now, which matters because a pixmap takes only one
    // painter at a time. The new one needs its hints set again.
    QPainter p(&pixmap);
    Prepare(p);
    // The badge follows the smaller measure. At a height of 60, with enough width, side is 52: the
    // radius is 20.8 and the centre 31.2 from the right edge, which leaves about 10 pixels beside
    // it.
    const int side = qMin(size.height() - 8, size.width());
    DrawBadge(p, QPointF(size.width() - side * 0.6, size.height() / 2.0), side * 0.4, kGreen.darker(110),
              TSymbol::ArrowDown);
    return pixmap;
}

// The same picture as Banner, so a change there shows here too.
QPixmap AboutBanner(const QSize& size)
{
    return Banner(size);
}

QPixmap ReviewPicture(int size)
{
    QPixmap pixmap = Canvas(QSize(size, size));
    QPainter p(&pixmap);
    Prepare(p);
    // A speech bubble holding a star.
    const qreal s = size;
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(s * 0.05, s * 0.08, s * 0.9, s * 0.66), s * 0.14, s * 0.14);
    QPainterPath tail;
    tail.moveTo(s * 0.25, s * 0.7);
    tail.lineTo(s * 0.2, s * 0.94);
    tail.lineTo(s * 0.45, s * 0.72);
    tail.closeSubpath();
    // The tail overlaps the bubble's lower edge. Merely added to the path, the overlap would
    // become a hole under the default odd-even fill; united makes one outline.
    bubble = bubble.united(tail);
    QLinearGradient fill(0, 0, 0, s);
    fill.setColorAt(0, kBlue.lighter(120));
    fill.setColorAt(1, kDarkBlue);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(bubble);
    QPainterPath star;
    const QPointF c(s * 0.5, s * 0.41);
    // Ten points, 36 degrees apart, alternate between the outer and the inner radius. With y
    // pointing down, -90 degrees is the top, so the first point is an outer tip at (0.5, 0.19) of
    // the size.
    for (int i = 0; i < 10; ++i) {
        const qreal r = (i % 2 == 0) ? s * 0.22 : s * 0.09;
        const qreal a = -M_PI / 2 + i * M_PI / 5;
        const QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        if (i == 0)
            star.moveTo(pt);
        else
            star.lineTo(pt);
    }
    star.closeSubpath();
    p.setBrush(QColor(255, 210, 60));
    p.drawPath(star);
    return pixmap;
}

// Keeps the drawing function, not a picture. It must not be empty, since painting calls it
// unchecked, and whatever it captures by reference has to outlive the widget.
TPictureStrip::TPictureStrip(std::function<QPixmap(const QSize&)> Picture, QWidget* parent)
    : QWidget(parent), FPicture(std::move(Picture))
{
}

// Asks for a picture of the current size at each paint, so a resized strip is drawn anew and not
// stretched; the cost of the drawing function is paid every time.
void TPictureStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, FPicture(size()));
}

} // namespace ShellPictures
