/*
 * Places a text or a picture in a rectangle from two alignment codes, working out the position
 * itself for pictures and handing Qt flags to the painter for texts.
 */
#include "media/widgets/DrawAligned.h"

#include <QFontMetrics>
#include <QPainter>

void DrawTextAligned(QPainter& Canvas, const QString& Text, const QRect& Rect, bool WordWrap, int Vertical,
                     int Horizontal)
{
    QRect r = Rect.adjusted(2, 2, -2, -2);
    int flags = Qt::TextDontClip;
    flags |= Vertical == 0 ? Qt::AlignTop : Vertical == 1 ? Qt::AlignBottom : Qt::AlignVCenter;
    flags |= Horizontal == 0 ? Qt::AlignLeft : Horizontal == 1 ? Qt::AlignRight : Qt::AlignHCenter;
    Canvas.save();
    Canvas.setBrush(Qt::NoBrush);
    if (WordWrap) {
        Canvas.drawText(r, flags | Qt::TextWordWrap, Text);
    } else {
        // A rectangle narrower than 4 pixels has a negative width after the 2-pixel inset; eliding
        // gets 0 instead.
        QString line = Canvas.fontMetrics().elidedText(Text, Qt::ElideRight, std::max(r.width(), 0));
        Canvas.drawText(r, flags | Qt::TextSingleLine, line);
    }
    Canvas.restore();
}

QPoint GraphicAlignedAt(const QRect& Rect, QSize Graphic, int Vertical, int Horizontal)
{
    const int w = Rect.width(), h = Rect.height();
    // In a rectangle 100 wide that starts at 0, a picture 16 wide is put at 82 for 1, at 42 for 2
    // and at 2 otherwise.
    int x = Horizontal == 1   ? Rect.left() + (w - Graphic.width() - 2)
            : Horizontal == 2 ? Rect.left() + (w - Graphic.width()) / 2
                              : Rect.left() + 2;
    int y = Vertical == 1   ? Rect.top() + (h - Graphic.height())
            : Vertical == 2 ? Rect.top() + (h - Graphic.height()) / 2
                            : Rect.top();
    return {x, y};
}

void DrawGraphicAligned(QPainter& Canvas, const QRect& Rect, const QImage* Graphic, int Vertical, int Horizontal)
{
    if (!Graphic || Graphic->isNull())
        return;
    Canvas.drawImage(GraphicAlignedAt(Rect, Graphic->size(), Vertical, Horizontal), *Graphic);
}
