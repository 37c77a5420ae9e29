#pragma once

// The shared file list of the compilation pages as a table model: one row per
// element of the shown folder, with the columns name, size, date (or
// duration), source path and two hidden keys (the parent's name, and "0" for
// a folder or "1" for a file, which puts folders first). The controller fills
// and sorts it; a view shows it. The selection lives in the model's selection
// model, so that the controller's commands work without a view.

#include <QAbstractTableModel>
#include <QIcon>
#include <QItemSelectionModel>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class TCompilationController;

// One row as a list item keeps it: the element it shows (by id, so that a
// row of a deleted element shows nothing wrong), its caption and sub-items as
// set when it was added, and its image.
struct TListItem {
    int ElementId = -1;
    QString Caption;
    // 0 size text, 1 date or duration, 2 source path, 3 parent's name, 4 kind
    // key, 5 size in bytes.
    QStringList SubItems;
    int ImageIndex = -1;
};

// The page's image list for file icons: 0 a folder, 1 a file without an icon
// of its own, then the icons fetched by type.
class TFileIconList {
public:
    TFileIconList();
    int Count() const { return int(FIcons.size()); }
    QIcon Icon(int Index) const { return Index >= 0 && Index < Count() ? FIcons[Index] : QIcon(); }
    // Appends and gives the new index.
    int Add(const QIcon& Icon);
    // Every image after the two fixed ones goes.
    void CutToFixed();

private:
    QList<QIcon> FIcons;
};

class TFileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn { colName, colSize, colDate, colPath, colParent, colKind, kColumnCount };
    // The element id of a row, and its size in bytes.
    static constexpr int ElementIdRole = Qt::UserRole;
    static constexpr int SizeBytesRole = Qt::UserRole + 1;

    explicit TFileListModel(QObject* Parent = nullptr);

    // The controller draws captions from the elements and takes the edits.
    void SetController(TCompilationController* Controller) { FController = Controller; }
    TCompilationController* Controller() const { return FController; }
    // "Имя", "Размер", "Дата" (or "Длительность"), "Путь к файлу", and two hidden keys.
    void SetHeaders(const QStringList& Headers);
    TFileIconList& Icons() { return FIcons; }
    QItemSelectionModel* SelectionModel() const { return FSelection; }

    // ---- Rows, as the controller uses them ----
    int Count() const { return int(FItems.size()); }
    const TListItem& Item(int Row) const { return FItems[size_t(Row)]; }
    void Clear();
    int AddItem(TListItem Item);
    // Replaces every row at once (a refill).
    void ReplaceItems(std::vector<TListItem> Items);
    void DeleteItem(int Row);
    void SetCaption(int Row, const QString& Caption);
    void SetSubItem(int Row, int Index, const QString& Text);
    // The row From moves to To (the others close up behind it).
    void MoveItem(int From, int To);
    // A stable sort of the rows; the selection follows its rows.
    void SortItems(const std::function<bool(const TListItem&, const TListItem&)>& Less);
    // The row showing that element, -1 when none.
    int RowOfElement(int ElementId) const;

    // ---- Selection ----
    // The first selected row; -1 when none is.
    int ItemIndex() const;
    // Selects only that row (and makes it current); -1 clears the selection.
    void SetItemIndex(int Row);
    bool IsSelected(int Row) const;
    void SetSelected(int Row, bool Selected);
    std::vector<int> SelectedRows() const;

    // ---- QAbstractTableModel ----
    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;
    // A name edited in place goes through the controller, which may refuse it.
    bool setData(const QModelIndex& Index, const QVariant& Value, int Role = Qt::EditRole) override;

private:
    TCompilationController* FController = nullptr;
    std::vector<TListItem> FItems;
    QStringList FHeaders;
    TFileIconList FIcons;
    QItemSelectionModel* FSelection;
};
