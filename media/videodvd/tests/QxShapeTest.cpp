// The colour swatch: where its figure lies for each kind and pen, and that a
// disabled swatch paints its inactive colours instead of its own.
#include "media/videodvd/QxShape.h"

#include <QImage>

#include <gtest/gtest.h>

// The expected rectangles follow from insetting the widget by half the pen width on each side, so
// the stroke stays inside it. Square kinds then take the shorter side and are centred: 36x22 with
// pen 2 leaves 34x20, hence side 20 and x = 1 + (34 - 20) / 2 = 8. The last row has a pen wider
// than the widget, where the size must stop at 0 instead of going negative.
TEST(QxShape, TheFigureIsInsetByHalfThePenAndSquaredForTheSquareKinds)
{
    using S = TShapeType;
    const struct {
        S shape;
        QSize size;
        int pen;
        QRectF figure;
    } cases[] = {
        {S::stRectangle, {36, 22}, 1, {0.5, 0.5, 35, 21}}, {S::stRectangle, {36, 22}, 2, {1, 1, 34, 20}},
        {S::stSquare, {36, 22}, 2, {8, 1, 20, 20}},        {S::stRoundSquare, {20, 40}, 0, {0, 10, 20, 20}},
        {S::stCircle, {30, 30}, 4, {2, 2, 26, 26}},        {S::stEllipse, {2, 2}, 4, {2, 2, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TQxShape::FigureRect(c.shape, c.size, c.pen), c.figure)
            << int(c.shape) << " " << c.size.width() << "x" << c.size.height() << " pen " << c.pen;
}

TEST(QxShape, ADisabledSwatchPaintsItsInactiveColours)
{
    TQxShape shape;
    shape.resize(36, 22);
    shape.SetColour(QColor(0xFF, 0x80, 0x00));
    shape.SetPen(QPen(QColor(0x00, 0x00, 0xFF), 2));
    shape.SetInactivePen(QColor(0x53, 0x53, 0x53));
    shape.SetInactiveBrush(QColor(0x2E, 0x2E, 0x2E));
    const struct {
        bool enabled;
        QColor centre, edge;
    } cases[] = {
        {true, QColor(0xFF, 0x80, 0x00), QColor(0x00, 0x00, 0xFF)},
        {false, QColor(0x2E, 0x2E, 0x2E), QColor(0x53, 0x53, 0x53)},
    };
    for (const auto& c : cases) {
        shape.setEnabled(c.enabled);
        const QImage picture = shape.grab().toImage();
        EXPECT_EQ(picture.pixelColor(18, 11), c.centre) << c.enabled;
        // The 2-pixel pen is centred on y = 1 and covers rows 0 and 1, so this point in the middle
        // of the top edge shows pen colour only.
        EXPECT_EQ(picture.pixelColor(18, 1), c.edge) << c.enabled;
        EXPECT_EQ(shape.Colour(), QColor(0xFF, 0x80, 0x00)) << "the swatch keeps its value";
    }
}
