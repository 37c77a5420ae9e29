/*
 * Keeps the rows of a file list in a vector and shows them to Qt views as a table, together with
 * the selection over it. Each change to the set or order of rows is announced before and after, so
 * that views and the selection model stay in step. Row numbers shift with such changes while the
 * element id stays with its item, and RowOfElement finds the row again. Rows enter through AddItem
 * and ReplaceItems, which fill up their sub-items to six. Shown names and in-place edits pass
 * through the controller when one is set.
 */
#include "compilation/FileListModel.h"

#include "compilation/PreInterfaceUnit.h"

#include <algorithm>
#include <numeric>

TFileIconList::TFileIconList()
{
    // These two take indexes 0 and 1, so the first icon from Add gets 2 and CutToFixed can keep
    // them by count alone.
    FIcons << QIcon::fromTheme(QStringLiteral("folder")) << QIcon::fromTheme(QStringLiteral("text-x-generic"));
}

int TFileIconList::Add(const QIcon& Icon)
{
    FIcons << Icon;
    return int(FIcons.size()) - 1;
}

void TFileIconList::CutToFixed()
{
    // The min keeps a shorter list from growing. Rows still holding an index of 2 or more get an
    // empty icon from Icon until new icons fill those places.
    FIcons.resize(std::min<qsizetype>(FIcons.size(), 2));
}

TFileListModel::TFileListModel(QObject* Parent)
    : QAbstractTableModel(Parent), FSelection(new QItemSelectionModel(this, this))
{
}

void TFileListModel::SetHeaders(const QStringList& Headers)
{
    FHeaders = Headers;
    emit headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1);
}

void TFileListModel::Clear()
{
    if (FItems.empty())
        return;
    beginResetModel();
    FItems.clear();
    endResetModel();
}

int TFileListModel::AddItem(TListItem Item)
{
    // SetSubItem refuses an index beyond the stored sub-items, so a short row is filled up with
    // empty strings here.
    while (Item.SubItems.size() < 6)
        Item.SubItems << QString();
    const int row = Count();
    beginInsertRows({}, row, row);
    FItems.push_back(std::move(Item));
    endInsertRows();
    return row;
}

// One reset covers the whole exchange, however many rows come in; it also drops the selection.
void TFileListModel::ReplaceItems(std::vector<TListItem> Items)
{
    for (TListItem& item : Items)
        while (item.SubItems.size() < 6)
            item.SubItems << QString();
    beginResetModel();
    FItems = std::move(Items);
    endResetModel();
}

void TFileListModel::DeleteItem(int Row)
{
    if (Row < 0 || Row >= Count())
        return;
    beginRemoveRows({}, Row, Row);
    FItems.erase(FItems.begin() + Row);
    endRemoveRows();
}

void TFileListModel::SetCaption(int Row, const QString& Caption)
{
    if (Row < 0 || Row >= Count())
        return;
    FItems[size_t(Row)].Caption = Caption;
    emit dataChanged(index(Row, colName), index(Row, colName));
}

void TFileListModel::SetSubItem(int Row, int Index, const QString& Text)
{
    if (Row < 0 || Row >= Count() || Index < 0 || Index >= FItems[size_t(Row)].SubItems.size())
        return;
    FItems[size_t(Row)].SubItems[Index] = Text;
    // Sub-item n shows in column n + 1, as column 0 is the caption. Sub-item 5 has no column: 5 +
    // 1 = 6 is held at 5, so the signal still names a valid index.
    const int column = std::min(Index + 1, kColumnCount - 1);
    emit dataChanged(index(Row, column), index(Row, column));
}

void TFileListModel::MoveItem(int From, int To)
{
    if (From < 0 || From >= Count() || To < 0 || To >= Count() || From == To)
        return;
    // Qt wants the row before which the item lands, counted while it is still in place. Moving row
    // 0 to row 2 therefore passes 3, while the insert below, done after the erase, uses 2.
    beginMoveRows({}, From, From, {}, To > From ? To + 1 : To);
    TListItem item = std::move(FItems[size_t(From)]);
    FItems.erase(FItems.begin() + From);
    FItems.insert(FItems.begin() + To, std::move(item));
    endMoveRows();
}

void TFileListModel::SortItems(const std::function<bool(const TListItem&, const TListItem&)>& Less)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    // Row numbers are sorted instead of the items, because the way from old row to new row is
    // needed below. Captions C, A, B give the order 1, 2, 0 and newRow 2, 0, 1.
    std::vector<int> order(FItems.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return Less(FItems[size_t(a)], FItems[size_t(b)]); });
    std::vector<TListItem> sorted;
    sorted.reserve(FItems.size());
    std::vector<int> newRow(FItems.size());
    for (size_t i = 0; i < order.size(); ++i) {
        newRow[size_t(order[i])] = int(i);
        sorted.push_back(std::move(FItems[size_t(order[i])]));
    }
    FItems = std::move(sorted);
    QModelIndexList after;
    after.reserve(before.size());
    // The selection rests on persistent indexes; without this mapping it would stay on the row
    // numbers and mark other elements after the sort.
    for (const QModelIndex& i : before)
        after << index(newRow[size_t(i.row())], i.column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int TFileListModel::RowOfElement(int ElementId) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[size_t(i)].ElementId == ElementId)
            return i;
    return -1;
}

int TFileListModel::ItemIndex() const
{
    const std::vector<int> rows = SelectedRows();
    return rows.empty() ? -1 : rows.front();
}

void TFileListModel::SetItemIndex(int Row)
{
    if (Row < 0 || Row >= Count()) {
        FSelection->clear();
        return;
    }
    const QModelIndex i = index(Row, 0);
    FSelection->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool TFileListModel::IsSelected(int Row) const
{
    return Row >= 0 && Row < Count() && FSelection->isRowSelected(Row, {});
}

void TFileListModel::SetSelected(int Row, bool Selected)
{
    if (Row < 0 || Row >= Count())
        return;
    FSelection->select(index(Row, 0), (Selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                          QItemSelectionModel::Rows);
}

std::vector<int> TFileListModel::SelectedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& i : FSelection->selectedRows(0))
        rows.push_back(i.row());
    // The selection model promises no order; ItemIndex relies on the topmost row being first.
    std::sort(rows.begin(), rows.end());
    return rows;
}

int TFileListModel::rowCount(const QModelIndex& Parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return Parent.isValid() ? 0 : Count();
}

int TFileListModel::columnCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : kColumnCount;
}

QVariant TFileListModel::data(const QModelIndex& Index, int Role) const
{
    if (!Index.isValid() || Index.row() >= Count())
        return {};
    const TListItem& item = FItems[size_t(Index.row())];
    switch (Role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (Index.column() == colName)
            return FController ? FController->ShowElementCaption(item) : item.Caption;
        return item.SubItems.value(Index.column() - 1);
    case Qt::DecorationRole:
        if (Index.column() == colName && item.ImageIndex >= 0)
            return FIcons.Icon(item.ImageIndex);
        return {};
    case Qt::TextAlignmentRole:
        if (Index.column() == colSize)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case ElementIdRole:
        return item.ElementId;
    case SizeBytesRole:
        // The size is kept as text; an empty or unreadable one gives 0.
        return item.SubItems.value(5).toLongLong();
    default:
        return {};
    }
}

QVariant TFileListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
        return {};
    return FHeaders.value(Section);
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex& Index) const
{
    if (!Index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (Index.column() == colName)
        f |= Qt::ItemIsEditable;
    return f;
}

bool TFileListModel::setData(const QModelIndex& Index, const QVariant& Value, int Role)
{
    if (!Index.isValid() || Index.column() != colName || Role != Qt::EditRole || !FController)
        return false;
    // The controller sets the caption itself, before it sorts the rows again.
    QString text = Value.toString();
    // This call may sort the rows, so Index must not be used after it.
    FController->FileListEdited(Index.row(), text);
    return true;
}
