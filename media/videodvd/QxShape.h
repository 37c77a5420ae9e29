#pragma once

// A colour swatch: a plain figure (rectangle, square, rounded rectangle or
// square, ellipse or circle) drawn with a pen and a brush. While disabled it
// keeps its figure and pen width but paints in the two inactive colours, so
// a swatch of a fill mode that is not chosen reads as switched off instead
// of showing a colour that does not apply.

#include <QBrush>
#include <QColor>
#include <QPen>
#include <QWidget>

enum class TShapeType { stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle };

class TQxShape : public QWidget {
    Q_OBJECT
public:
    explicit TQxShape(QWidget* Parent = nullptr);

    TShapeType Shape() const { return FShape; }
    void SetShape(TShapeType Value);
    const QPen& Pen() const { return FPen; }
    void SetPen(const QPen& Value);
    const QBrush& Brush() const { return FBrush; }
    void SetBrush(const QBrush& Value);
    // The brush's colour, the swatch's value.
    QColor Colour() const { return FBrush.color(); }
    void SetColour(const QColor& Value);
    QColor InactivePen() const { return FInactivePen; }
    void SetInactivePen(const QColor& Value);
    QColor InactiveBrush() const { return FInactiveBrush; }
    void SetInactiveBrush(const QColor& Value);

    // The figure's rectangle for a widget of Size and a pen of PenWidth:
    // inset by half the pen, squared and centred for the square kinds.
    static QRectF FigureRect(TShapeType Shape, const QSize& Size, int PenWidth);

    QSize sizeHint() const override { return {24, 24}; }

signals:
    void MouseDown(Qt::MouseButton Button);

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;

private:
    TShapeType FShape = TShapeType::stRectangle;
    QPen FPen{Qt::black, 1};
    QBrush FBrush{Qt::white};
    QColor FInactivePen;
    QColor FInactiveBrush;
};
