/*
 * Paints one figure that fills the widget and reports mouse presses on it. The setters only store
 * a value and call update(), so the change shows when Qt next calls paintEvent. That method picks
 * the colours by the enabled state and takes its rectangle from FigureRect.
 */
#include "media/videodvd/QxShape.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

TQxShape::TQxShape(QWidget* Parent)
    : QWidget(Parent), FInactivePen(palette().color(QPalette::Inactive, QPalette::Mid)),
      FInactiveBrush(palette().color(QPalette::Button))
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TQxShape::SetShape(TShapeType Value)
{
    FShape = Value;
    update();
}

void TQxShape::SetPen(const QPen& Value)
{
    FPen = Value;
    update();
}

void TQxShape::SetBrush(const QBrush& Value)
{
    FBrush = Value;
    update();
}

void TQxShape::SetColour(const QColor& Value)
{
    FBrush.setColor(Value);
    // A NoBrush brush would paint nothing whatever its colour; other patterns are kept.
    if (FBrush.style() == Qt::NoBrush)
        FBrush.setStyle(Qt::SolidPattern);
    update();
}

void TQxShape::SetInactivePen(const QColor& Value)
{
    FInactivePen = Value;
    update();
}

void TQxShape::SetInactiveBrush(const QColor& Value)
{
    FInactiveBrush = Value;
    update();
}

QRectF TQxShape::FigureRect(TShapeType Shape, const QSize& Size, int PenWidth)
{
    const double half = PenWidth / 2.0;
    // The stroke is centred on the outline, so a pen of 3 in a 24 x 24 widget gives a 21 x 21
    // rectangle at 1.5, 1.5. A widget smaller than the pen gives size 0, not a negative one.
    QRectF r(half, half, std::max(0.0, Size.width() - double(PenWidth)),
             std::max(0.0, Size.height() - double(PenWidth)));
    if (Shape == TShapeType::stSquare || Shape == TShapeType::stRoundSquare || Shape == TShapeType::stCircle) {
        const double side = std::min(r.width(), r.height());
        r = QRectF(r.left() + (r.width() - side) / 2, r.top() + (r.height() - side) / 2, side, side);
    }
    return r;
}

void TQxShape::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen = FPen;
    QBrush brush = FBrush;
    if (!isEnabled()) {
        pen.setColor(FInactivePen);
        brush.setColor(FInactiveBrush);
    }
    // Qt draws a pen of width 0 as a one-pixel line, so no outline has to be asked for with NoPen.
    p.setPen(pen.width() > 0 ? pen : QPen(Qt::NoPen));
    p.setBrush(brush);
    const QRectF r = FigureRect(FShape, size(), FPen.width());
    const double corner = std::min(r.width(), r.height()) / 4;
    switch (FShape) {
    case TShapeType::stRectangle:
    case TShapeType::stSquare:
        p.drawRect(r);
        break;
    case TShapeType::stRoundRect:
    case TShapeType::stRoundSquare:
        p.drawRoundedRect(r, corner, corner);
        break;
    case TShapeType::stEllipse:
    case TShapeType::stCircle:
        p.drawEllipse(r);
        break;
    }
}

void TQxShape::mousePressEvent(QMouseEvent* Event)
{
    emit MouseDown(Event->button());
    QWidget::mousePressEvent(Event);
}
