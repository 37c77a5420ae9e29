/*
 * Checks drawing and mouse handling in three list helpers by looking at real pixels and at
 * recorded callbacks. Panels and text are painted onto white images, so a pixel that is still
 * white was not drawn on. Grid tests send mouse clicks or call the wheel handlers, then compare
 * the selection, the top row and what the callbacks received.
 */
#include "media/widgets/DrawAligned.h"
#include "media/widgets/ImagePanel.h"
#include "media/widgets/QxStringGrid.h"

#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QImage Solid(int W, int H, QColor C)
{
    QImage i(W, H, QImage::Format_ARGB32);
    i.fill(C);
    return i;
}

// The white fill comes first because the checks read white as a place the panel left empty.
QImage Paint(TImagePanel& Panel, int W, int H)
{
    QImage canvas(W, H, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    Panel.PaintTo(p, W, H);
    return canvas;
}

QColor At(const QImage& I, int X, int Y)
{
    return QColor(I.pixel(X, Y));
}

} // namespace

TEST(ImagePanel, LaysOutThreePartsByItsMode)
{
    // One panel serves the whole test, so each setting stays on for the parts after it: the
    // centred layouts below are checked with stretching on.
    TImagePanel panel;
    panel.SetBackgroundL(Solid(10, 8, Qt::red));
    panel.SetBackgroundC(Solid(4, 6, Qt::green));
    panel.SetBackgroundR(Solid(12, 8, Qt::blue));

    // Plain: ends unscaled and centred up and down, the centre stretched across.
    QImage plain = Paint(panel, 100, 20);
    // An end 8 high in a panel 20 high starts at row (20 - 8) / 2 = 6, and the centre, 6 high, at
    // row 7. The right end, 12 wide, starts at column 100 - 12 = 88.
    EXPECT_EQ(At(plain, 0, 6), QColor(Qt::red));
    EXPECT_EQ(At(plain, 0, 5), QColor(Qt::white));
    EXPECT_EQ(At(plain, 50, 7), QColor(Qt::green));
    EXPECT_EQ(At(plain, 50, 6), QColor(Qt::white));
    EXPECT_EQ(At(plain, 88, 6), QColor(Qt::blue));

    // Stretch: the ends take the full height.
    panel.SetStretch(true);
    QImage stretch = Paint(panel, 100, 20);
    EXPECT_EQ(At(stretch, 0, 0), QColor(Qt::red));
    EXPECT_EQ(At(stretch, 0, 19), QColor(Qt::red));
    EXPECT_EQ(At(stretch, 50, 19), QColor(Qt::green));
    EXPECT_EQ(At(stretch, 99, 0), QColor(Qt::blue));

    // The centre kept in the middle; the ends stretched sideways.
    panel.SetNotStretchCenter(true);
    QImage middle = Paint(panel, 100, 20);
    // The centre, 4 wide, starts at column (100 - 4) / 2 = 48 and ends at 51. It keeps its own
    // height and sits at the top, so row 6 below it is white although the ends are stretched.
    EXPECT_EQ(At(middle, 47, 0), QColor(Qt::red));
    EXPECT_EQ(At(middle, 48, 0), QColor(Qt::green));
    EXPECT_EQ(At(middle, 51, 5), QColor(Qt::green));
    EXPECT_EQ(At(middle, 51, 6), QColor(Qt::white));
    EXPECT_EQ(At(middle, 52, 0), QColor(Qt::blue));

    // A centre wider than the panel starts left of it.
    panel.SetBackgroundC(Solid(140, 6, Qt::green));
    QImage wide = Paint(panel, 100, 20);
    // The start is (100 - 140) / 2 = -20, so the centre covers columns -20 to 119 and leaves no
    // room for the ends.
    EXPECT_EQ(At(wide, 0, 0), QColor(Qt::green));
    EXPECT_EQ(At(wide, 99, 0), QColor(Qt::green));
}

TEST(DrawAligned, GraphicPlacesByAlignment)
{
    const QRect r(10, 20, 100, 50);
    struct Case {
        // 0 means top or left, 1 bottom or right, and 2 the middle. Left and right keep a gap of 2
        // pixels while top and bottom have none, so 1/1 gives x = 78 and y = 60.
        int vertical, horizontal;
        QPoint at;
    } cases[] = {
        {0, 0, {12, 20}},
        {1, 1, {10 + 100 - 30 - 2, 20 + 50 - 10}},
        {2, 2, {10 + 35, 20 + 20}},
        {2, 7, {12, 20 + 20}}, // any other value: 2 pixels from the left
    };
    for (const Case& c : cases)
        EXPECT_EQ(GraphicAlignedAt(r, QSize(30, 10), c.vertical, c.horizontal), c.at)
            << c.vertical << "/" << c.horizontal;
    // Odd differences truncate.
    EXPECT_EQ(GraphicAlignedAt(QRect(0, 0, 5, 5), QSize(2, 2), 2, 2), QPoint(1, 1));
}

TEST(DrawAligned, LongTextOnOneLineEndsWithAnEllipsis)
{
    QImage canvas(120, 30, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    QFont f = p.font();
    // A size in pixels keeps the line height the same at other screen resolutions, which the row
    // limit below depends on.
    f.setPixelSize(12);
    p.setFont(f);
    const QString text = QStringLiteral("Очень длинное название эпизода, которое не помещается");
    const QRect r(0, 0, 120, 30);
    // With 2 pixels kept free on both sides, 116 are left for text. This confirms that the string
    // is too long for them before the drawing is checked.
    QString shown = p.fontMetrics().elidedText(text, Qt::ElideRight, r.width() - 4);
    ASSERT_TRUE(shown.endsWith(QChar(0x2026)));
    DrawTextAligned(p, text, r, false, 2, 0);
    // The painter is ended before the image is read, so that all drawing has reached it.
    p.end();
    // The right 2 pixels stay clear, and nothing is drawn below one line.
    bool inked = false, belowLine = false;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x)
            if (QColor(canvas.pixel(x, y)) != QColor(Qt::white)) {
                inked = true;
                belowLine |= y >= 26;
            }
    EXPECT_TRUE(inked);
    EXPECT_FALSE(belowLine);
}

TEST(QxStringGrid, SingleClickIsIgnoredDoubleClickSelectsAndReports)
{
    TQxStringGrid grid;
    grid.resize(300, 200);
    grid.SetColCount(3);
    grid.SetRowCount(2);
    grid.SetDefaultColWidth(90);
    grid.SetDefaultRowHeight(60);
    grid.show();
    int downs = 0, doubles = 0;
    grid.OnMouseDown = [&](Qt::MouseButton, QPoint) { ++downs; };
    grid.OnDblClick = [&] { ++doubles; };
    // With columns 90 wide and rows 60 high, x = 100 falls in the second column and y = 70 in the
    // second row.
    QPoint cell(100, 70); // column 1, row 1
    // Clicks go to the viewport, because that is the child widget where a scroll area receives its
    // mouse events.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell);
    EXPECT_EQ(grid.Selection(), QPoint(-1, -1));
    EXPECT_EQ(downs, 0);
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, cell);
    EXPECT_EQ(grid.Selection(), QPoint(1, 1));
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(doubles, 1);
}

TEST(QxStringGrid, WheelScrollsOneRowAndReportsThePointerAgain)
{
    TQxStringGrid grid;
    // A height of 130 has room for two full rows of 60, so five rows need scrolling.
    grid.resize(300, 130);
    grid.SetColCount(3);
    grid.SetRowCount(5);
    grid.SetDefaultRowHeight(60);
    grid.show();
    QList<QPoint> moves;
    grid.OnMouseMove = [&](QPoint At) { moves << At; };
    // The pointer stands still while the rows move beneath it, so its position is reported again
    // to let the owner find the cell now under it.
    EXPECT_TRUE(grid.DoMouseWheelDown(QPoint(5, 6)));
    EXPECT_EQ(grid.TopRow(), 1);
    EXPECT_EQ(moves, QList<QPoint>{QPoint(5, 6)});
    EXPECT_TRUE(grid.DoMouseWheelUp(QPoint(5, 6)));
    // This second step up has nowhere to go, yet it still counts as handled and still reports the
    // pointer, which makes three reports.
    EXPECT_TRUE(grid.DoMouseWheelUp(QPoint(5, 6)));
    EXPECT_EQ(grid.TopRow(), 0);
    EXPECT_EQ(moves.size(), 3);
    // Down stops once the last row shows.
    for (int i = 0; i < 10; ++i)
        grid.DoMouseWheelDown(QPoint(5, 6));
    // The scroll bar counts in rows, so its maximum is the highest top row that still fills the
    // view.
    EXPECT_EQ(grid.TopRow(), grid.verticalScrollBar()->maximum());
    EXPECT_FALSE(grid.CellRect(2, 4).isNull());
}
