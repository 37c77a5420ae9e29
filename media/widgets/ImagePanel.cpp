/*
 * Paints a strip from a left, a centre and a right picture, in one of three layouts picked by two
 * flags. The setters store their value and call update(), which queues a repaint, and paintEvent
 * passes the widget's size to PaintTo.
 */
#include "media/widgets/ImagePanel.h"

#include <QPainter>

TImagePanel::TImagePanel(QWidget* AOwner) : QWidget(AOwner) {}

void TImagePanel::SetStretch(bool Value)
{
    FStretch = Value;
    update();
}

void TImagePanel::SetNotStretchCenter(bool Value)
{
    FNotStretchCenter = Value;
    update();
}

void TImagePanel::SetBackgroundL(const QImage& Value)
{
    FBackgroundL = Value;
    update();
}

void TImagePanel::SetBackgroundC(const QImage& Value)
{
    FBackgroundC = Value;
    update();
}

void TImagePanel::SetBackgroundR(const QImage& Value)
{
    FBackgroundR = Value;
    update();
}

void TImagePanel::PaintTo(QPainter& Canvas, int W, int H) const
{
    auto stretched = [&](const QImage& Picture, int X1, int Y1, int X2, int Y2) {
        // A missing picture or an empty span is skipped, such as the centre when the sides take
        // the whole width.
        if (!Picture.isNull() && X2 > X1 && Y2 > Y1)
            Canvas.drawImage(QRect(X1, Y1, X2 - X1, Y2 - Y1), Picture);
    };
    auto plain = [&](const QImage& Picture, int X, int Y) {
        if (!Picture.isNull())
            Canvas.drawImage(X, Y, Picture);
    };
    const QImage &l = FBackgroundL, &c = FBackgroundC, &r = FBackgroundR;
    // This flag wins over FStretch. With W at 300 and a centre 100 wide, x is 100: the left
    // picture fills 0 to 100, the right 200 to 300.
    if (FNotStretchCenter) {
        int x = (W - c.width()) / 2;
        stretched(l, 0, 0, x, l.height());
        stretched(r, x + c.width(), 0, W, r.height());
        plain(c, x, 0);
    } else if (FStretch) {
        stretched(l, 0, 0, l.width(), H);
        stretched(r, W - r.width(), 0, W, H);
        stretched(c, l.width(), 0, W - r.width(), H);
    } else {
        plain(l, 0, (H - l.height()) / 2);
        plain(r, W - r.width(), (H - r.height()) / 2);
        int top = (H - c.height()) / 2;
        stretched(c, l.width(), top, W - r.width(), top + c.height());
    }
}

void TImagePanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    PaintTo(p, width(), height());
}
