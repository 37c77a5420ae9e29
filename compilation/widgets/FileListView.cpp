/*
 * Shows the controller's file list and turns what the user does in it into controller calls.
 * Double clicks, released keys and changes of the current row go straight there; a rename first
 * passes the delegate, which asks for permission, filters the typed text and then writes to the
 * model or cancels. In the other direction, signals of the view object start an edit, move the
 * focus or repaint the hint. Model changes refresh the hint, and a reset lays the columns out
 * again.
 */
#include "compilation/widgets/FileListView.h"

#include "compilation/PreInterfaceUnit.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

// Cleans the text in place instead of refusing it, so the answer is Acceptable for every input and
// a paste keeps its allowed part. Pos moves back by one for each dropped character before it: with
// a forbidden character at index 1 and Pos 3, the cursor ends at 2.
QValidator::State TDiscNameValidator::validate(QString& Input, int& Pos) const
{
    QString kept;
    kept.reserve(Input.size());
    int pos = Pos;
    for (int i = 0; i < Input.size(); ++i) {
        if (TCompilationController::IsForbiddenNameChar(Input[i])) {
            if (i < Pos)
                --pos;
            continue;
        }
        kept += Input[i];
    }
    Input = kept;
    Pos = pos;
    return Acceptable;
}

TFileNameDelegate::TFileNameDelegate(TCompilationController& Controller, QObject* Parent)
    : QStyledItemDelegate(Parent), FController(Controller)
{
}

// Permission is asked each time an editor is about to open, and allow starts as false, so a
// controller that leaves it alone forbids the edit. A null editor makes the view drop the request.
QWidget* TFileNameDelegate::createEditor(QWidget* Parent, const QStyleOptionViewItem& Option,
                                         const QModelIndex& Index) const
{
    bool allow = false;
    FController.FileListEditing(Index.row(), allow);
    if (!allow)
        return nullptr;
    auto* editor = new QLineEdit(Parent);
    editor->setValidator(new TDiscNameValidator(editor));
    editor->setFrame(false);
    return editor;
}

void TFileNameDelegate::setEditorData(QWidget* Editor, const QModelIndex& Index) const
{
    if (auto* edit = qobject_cast<QLineEdit*>(Editor))
        edit->setText(Index.data(Qt::EditRole).toString());
}

void TFileNameDelegate::setModelData(QWidget* Editor, QAbstractItemModel* Model, const QModelIndex& Index) const
{
    auto* edit = qobject_cast<QLineEdit*>(Editor);
    if (!edit)
        return;
    if (edit->text().isEmpty()) {
        // An empty name is no edit: the old one comes back.
        FController.CancelListEdit();
        return;
    }
    Model->setData(Index, edit->text(), Qt::EditRole);
}

TFileListView::TFileListView(TCompilationController& Controller, TFileListModel& Model, TCompilationView& View,
                             QWidget* Parent)
    : QTreeView(Parent), FController(Controller), FModel(Model), FView(View)
{
    setObjectName(QStringLiteral("FilesLV"));
    setModel(&Model);
    // Has to follow setModel, which installs a selection model of its own. Sharing the list's
    // model lets the controller and the widget see the same selection.
    setSelectionModel(Model.SelectionModel());
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(ExtendedSelection);
    setSelectionBehavior(SelectRows);
    setEditTriggers(EditKeyPressed | SelectedClicked);
    setItemDelegateForColumn(TFileListModel::colName, new TFileNameDelegate(Controller, this));
    header()->setStretchLastSection(false);
    header()->setSectionsClickable(false);
    connect(this, &QTreeView::doubleClicked, this, [this] { FController.ElementDblClick(); });
    connect(&View, &TCompilationView::EditRequested, this, [this](int Row) { edit(FModel.index(Row, 0)); });
    connect(&View, &TCompilationView::FocusListRequested, this, [this] { setFocus(); });
    connect(&View, &TCompilationView::HintChanged, viewport(), qOverload<>(&QWidget::update));
    // FileListChange may move the current row itself; the signal then comes back here and the flag
    // drops it. The flag belongs to the controller, so other code that raises it silences this
    // handler too. With no current row, Current.row() is -1.
    connect(Model.SelectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& Current) {
        if (!FController.ListChangeBusy) {
            FController.ListChangeBusy = true;
            FController.FileListChange(Current.row());
            FController.ListChangeBusy = false;
        }
    });
    connect(&Model, &QAbstractItemModel::modelReset, this, [this] {
        LayOutColumns();
        FController.UpdateListHint(QString());
    });
    connect(&Model, &QAbstractItemModel::rowsRemoved, this, [this] { FController.UpdateListHint(QString()); });
    connect(&Model, &QAbstractItemModel::rowsInserted, this, [this] { FController.UpdateListHint(QString()); });
}

// Backspace, Enter and Delete act on release and are translated to the controller's key codes;
// both Enter keys count as one. While a name is being edited they are accepted but not passed on,
// so Delete in the editor does not reach the list's files.
void TFileListView::keyReleaseEvent(QKeyEvent* Event)
{
    int key = 0;
    switch (Event->key()) {
    case Qt::Key_Backspace:
        key = ListKeys::Backspace;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        key = ListKeys::Enter;
        break;
    case Qt::Key_Delete:
        key = ListKeys::Delete;
        break;
    default:
        QTreeView::keyReleaseEvent(Event);
        return;
    }
    if (state() != EditingState)
        FController.FileListKeyUp(key);
    Event->accept();
}

void TFileListView::resizeEvent(QResizeEvent* Event)
{
    QTreeView::resizeEvent(Event);
    LayOutColumns();
}

// The controller computes the widths from the present ones, the viewport and the row count; this
// method only measures and applies them. Once columns 4 and 5 are hidden, they report a present
// width of 0.
void TFileListView::LayOutColumns()
{
    std::array<int, 6> current{};
    for (int i = 0; i < 6; ++i)
        current[size_t(i)] = columnWidth(i);
    // 130 pixels hold a date and time in a small dialog font; larger desktop
    // fonts need more, or the seconds are cut.
    const int dateWidth = fontMetrics().horizontalAdvance(QStringLiteral("00.00.0000 00:00:00")) + 20;
    const auto widths = TCompilationController::FileListColumnWidths(current, viewport()->width(), viewport()->height(),
                                                                     FModel.Count(), dateWidth);
    for (int i = 0; i < 6; ++i)
        setColumnWidth(i, widths[size_t(i)]);
    // The key and size columns serve sorting only. A 1-pixel column still
    // takes the header's minimum section size, which showed a sliver of text
    // and a horizontal scroll bar; hidden, they take nothing.
    setColumnHidden(4, true);
    setColumnHidden(5, true);
}

void TFileListView::paintEvent(QPaintEvent* Event)
{
    // The rows are painted first, so the hint lies on top of them. The painter opens on the
    // viewport, since that is the surface a scroll area paints in this event.
    QTreeView::paintEvent(Event);
    if (FView.HintText().isEmpty())
        return;
    // The hint over the list: grey, large, centred, its second line below the middle.
    QPainter painter(viewport());
    QFont font = painter.font();
    font.setPointSize(14);
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    const QFontMetrics metrics(font);
    // In a viewport 400 high with a line height of 22, the first line takes 176 to 198 and the
    // second starts at 202.
    const int middle = viewport()->height() / 2;
    const QRect first(0, middle - metrics.height() - 2, viewport()->width(), metrics.height());
    painter.drawText(first, Qt::AlignHCenter | Qt::AlignTop, FView.HintText());
    if (!FView.HintSecondLine().isEmpty()) {
        const QRect second(0, middle + 2, viewport()->width(), metrics.height());
        painter.drawText(second, Qt::AlignHCenter | Qt::AlignTop, FView.HintSecondLine());
    }
}

void TFileListView::closeEditor(QWidget* Editor, QAbstractItemDelegate::EndEditHint Hint)
{
    QTreeView::closeEditor(Editor, Hint);
    // Qt's delegate sends this hint when Esc ends the edit. An empty name is cancelled in
    // setModelData instead.
    if (Hint == QAbstractItemDelegate::RevertModelCache)
        FController.CancelListEdit();
}
