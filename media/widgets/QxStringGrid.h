#pragma once

// A grid of text cells drawn by its owner, that reacts to double clicks only
// (a single press neither selects nor reports) and scrolls one row per wheel
// step, reporting the pointer again after each step so that hover follows.

#include <QTableWidget>

#include <functional>

class TQxStringGrid : public QTableWidget {
public:
    explicit TQxStringGrid(QWidget* AOwner = nullptr);

    int ColCount() const { return columnCount(); }
    void SetColCount(int Value) { setColumnCount(Value); }
    int RowCount() const { return rowCount(); }
    void SetRowCount(int Value) { setRowCount(Value); }
    int DefaultColWidth() const;
    void SetDefaultColWidth(int Value);
    int DefaultRowHeight() const;
    void SetDefaultRowHeight(int Value);
    // The background of the cells (the grid's Color).
    QColor Color() const;
    void SetColor(const QColor& Value);

    QString Cells(int ACol, int ARow) const;
    void SetCells(int ACol, int ARow, const QString& Value);

    // The first row shown; rows scroll whole.
    int TopRow() const;
    void SetTopRow(int Value);
    // The selected cell, (-1, -1) for none.
    QPoint Selection() const { return FSelection; }
    void SetSelection(int ACol, int ARow);
    // The cell under a point of the grid's area, (-1, -1) outside the cells.
    QPoint MouseToCell(QPoint At) const;
    // The cell's rectangle in the grid's area; a null rectangle while the
    // cell is not shown.
    QRect CellRect(int ACol, int ARow) const;
    // The height the cells are shown in.
    int ClientHeight() const;

    // Draws one cell; Rect in the grid's area.
    std::function<void(QPainter& Canvas, int ACol, int ARow, const QRect& Rect, bool Selected)> OnDrawCell;
    std::function<void(Qt::MouseButton Button, QPoint At)> OnMouseDown;
    std::function<void(Qt::MouseButton Button, QPoint At)> OnMouseUp;
    std::function<void(QPoint At)> OnMouseMove;
    std::function<void()> OnDblClick;
    std::function<void()> OnMouseEnter;
    std::function<void()> OnMouseLeave;
    std::function<void()> OnMouseWheelDown;
    std::function<void()> OnMouseWheelUp;
    std::function<void(int Key)> OnKeyDown;

    // One wheel step, as the wheel makes it; always handled.
    bool DoMouseWheelDown(QPoint At);
    bool DoMouseWheelUp(QPoint At);

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    bool viewportEvent(QEvent* Event) override;

private:
    QPoint FSelection{-1, -1};
};
