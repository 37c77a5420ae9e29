/*
 * Turns a QTableWidget into a grid whose cells are painted through a callback and whose selected
 * cell is its own. Qt's selection is switched off; SetSelection stores the cell, and TCellPainter
 * compares it with each cell it draws to tell OnDrawCell whether that cell is selected. The event
 * overrides turn mouse, wheel and key input into optional callbacks, which are tested before they
 * are called. Cells are addressed column first here but row first in Qt, so the calls into Qt swap
 * the two.
 */
#include "media/widgets/QxStringGrid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace {

// Hands every cell to the grid's owner.
class TCellPainter : public QStyledItemDelegate {
public:
    // The grid is also the QObject parent, so the delegate is deleted with it and needs no cleanup
    // of its own.
    explicit TCellPainter(TQxStringGrid* Grid) : QStyledItemDelegate(Grid), FGrid(Grid) {}
    void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        if (!FGrid->OnDrawCell) {
            QStyledItemDelegate::paint(Painter, Option, Index);
            return;
        }
        // Saved and restored around the callback, so a pen, font or clip set for one cell does not
        // carry over to the next.
        Painter->save();
        bool selected = FGrid->Selection() == QPoint(Index.column(), Index.row());
        FGrid->OnDrawCell(*Painter, Index.column(), Index.row(), Option.rect, selected);
        Painter->restore();
    }

private:
    TQxStringGrid* FGrid;
};

} // namespace

TQxStringGrid::TQxStringGrid(QWidget* AOwner) : QTableWidget(AOwner)
{
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setShowGrid(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    // Scrolling by item makes the scroll bar's value a row number, which TopRow and SetTopRow rely
    // on.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setMouseTracking(true);
    // Mouse events arrive through the viewport, so it needs tracking as well for moves without a
    // pressed button to be reported.
    viewport()->setMouseTracking(true);
    setItemDelegate(new TCellPainter(this));
}

int TQxStringGrid::DefaultColWidth() const
{
    return horizontalHeader()->defaultSectionSize();
}

void TQxStringGrid::SetDefaultColWidth(int Value)
{
    // Lowers Qt's own minimum so that narrow columns are permitted; a width of zero or less
    // becomes 1.
    horizontalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setDefaultSectionSize(std::max(Value, 1));
    for (int c = 0; c < columnCount(); ++c)
        setColumnWidth(c, std::max(Value, 1));
}

int TQxStringGrid::DefaultRowHeight() const
{
    return verticalHeader()->defaultSectionSize();
}

void TQxStringGrid::SetDefaultRowHeight(int Value)
{
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(std::max(Value, 1));
    for (int r = 0; r < rowCount(); ++r)
        setRowHeight(r, std::max(Value, 1));
}

QColor TQxStringGrid::Color() const
{
    return palette().color(QPalette::Base);
}

void TQxStringGrid::SetColor(const QColor& Value)
{
    QPalette p = palette();
    // Base is the colour that Color() reads back and that paintEvent uses for the outline.
    p.setColor(QPalette::Base, Value);
    p.setColor(QPalette::Window, Value);
    setPalette(p);
}

QString TQxStringGrid::Cells(int ACol, int ARow) const
{
    const QTableWidgetItem* i = item(ARow, ACol);
    // A cell has no item until a text is set, so an untouched cell reads as an empty string.
    return i ? i->text() : QString();
}

void TQxStringGrid::SetCells(int ACol, int ARow, const QString& Value)
{
    // Checked before an item is created, because the table takes ownership only of an item it has
    // placed.
    if (ACol < 0 || ARow < 0 || ACol >= columnCount() || ARow >= rowCount())
        return;
    if (QTableWidgetItem* i = item(ARow, ACol))
        i->setText(Value);
    else
        setItem(ARow, ACol, new QTableWidgetItem(Value));
}

int TQxStringGrid::TopRow() const
{
    return verticalScrollBar()->value();
}

void TQxStringGrid::SetTopRow(int Value)
{
    // The scroll bar holds the value within its range, so callers may ask for a row beyond either
    // end.
    verticalScrollBar()->setValue(Value);
}

// The cell is not checked against the grid: one outside it matches no painted cell and gets no
// outline. The whole viewport is redrawn because the old and the new cell both change.
void TQxStringGrid::SetSelection(int ACol, int ARow)
{
    FSelection = QPoint(ACol, ARow);
    viewport()->update();
}

QPoint TQxStringGrid::MouseToCell(QPoint At) const
{
    QModelIndex i = indexAt(At);
    return i.isValid() ? QPoint(i.column(), i.row()) : QPoint(-1, -1);
}

QRect TQxStringGrid::CellRect(int ACol, int ARow) const
{
    if (ACol < 0 || ARow < 0 || ACol >= columnCount() || ARow >= rowCount())
        return {};
    QRect r = visualRect(model()->index(ARow, ACol));
    // A partly visible cell counts as shown, and its rectangle may reach beyond the viewport.
    return r.intersects(viewport()->rect()) ? r : QRect();
}

int TQxStringGrid::ClientHeight() const
{
    return viewport()->height();
}

// Scrolls only while the last cell is out of view or ends no more than 10 pixels above the lower
// edge. In a height of 200, a last cell ending at 195 still scrolls and one ending at 180 does
// not. The callbacks run either way.
bool TQxStringGrid::DoMouseWheelDown(QPoint At)
{
    QRect last = CellRect(columnCount() - 1, rowCount() - 1);
    int bottom = last.isNull() ? 0 : last.bottom() + 1;
    if (bottom == 0 || bottom >= ClientHeight() - 10)
        SetTopRow(TopRow() + 1);
    if (OnMouseWheelDown)
        OnMouseWheelDown();
    if (OnMouseMove)
        OnMouseMove(At);
    return true;
}

bool TQxStringGrid::DoMouseWheelUp(QPoint At)
{
    if (TopRow() - 1 >= 0)
        SetTopRow(TopRow() - 1);
    if (OnMouseWheelUp)
        OnMouseWheelUp();
    if (OnMouseMove)
        OnMouseMove(At);
    return true;
}

void TQxStringGrid::paintEvent(QPaintEvent* Event)
{
    // The cells are painted first, so that the outline lands on top of them.
    QTableWidget::paintEvent(Event);
    // The selection's outline in the background colour: no focus frame shows.
    QRect r = CellRect(FSelection.x(), FSelection.y());
    if (r.isNull())
        return;
    QPainter p(viewport());
    p.setPen(Color());
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

void TQxStringGrid::mousePressEvent(QMouseEvent* Event)
{
    // A single press neither selects nor reports.
    Event->accept();
}

// The selection is set before the callbacks, so their handlers already see the new cell. A double
// click outside the cells keeps the old selection but is still reported, first as OnMouseDown and
// then as OnDblClick.
void TQxStringGrid::mouseDoubleClickEvent(QMouseEvent* Event)
{
    QPoint at = Event->position().toPoint();
    QPoint cell = MouseToCell(at);
    if (cell.x() >= 0)
        SetSelection(cell.x(), cell.y());
    if (OnMouseDown)
        OnMouseDown(Event->button(), at);
    if (OnDblClick)
        OnDblClick();
    Event->accept();
}

void TQxStringGrid::mouseReleaseEvent(QMouseEvent* Event)
{
    if (OnMouseUp)
        OnMouseUp(Event->button(), Event->position().toPoint());
    Event->accept();
}

void TQxStringGrid::mouseMoveEvent(QMouseEvent* Event)
{
    if (OnMouseMove)
        OnMouseMove(Event->position().toPoint());
    Event->accept();
}

void TQxStringGrid::wheelEvent(QWheelEvent* Event)
{
    QPoint at = Event->position().toPoint();
    // Only the sign counts: one event moves one row however large the delta, and a purely sideways
    // one moves none.
    int delta = Event->angleDelta().y();
    if (delta < 0)
        DoMouseWheelDown(at);
    else if (delta > 0)
        DoMouseWheelUp(at);
    Event->accept();
}

void TQxStringGrid::keyPressEvent(QKeyEvent* Event)
{
    // The handler runs before Qt's own key handling, which follows in any case.
    if (OnKeyDown)
        OnKeyDown(Event->key());
    QTableWidget::keyPressEvent(Event);
}

// Enter and leave are watched on the viewport, where the cells are, and still passed on to Qt.
bool TQxStringGrid::viewportEvent(QEvent* Event)
{
    if (Event->type() == QEvent::Enter && OnMouseEnter)
        OnMouseEnter();
    else if (Event->type() == QEvent::Leave && OnMouseLeave)
        OnMouseLeave();
    return QTableWidget::viewportEvent(Event);
}
