#pragma once

// The compilation pages' file list as a widget: a report view over the
// controller's list model, with its keys, double click, in-place editing
// (an editor that drops the nine characters a disc name may not hold), the
// column rule and the empty-list hint. Every decision is the controller's.

#include <QStyledItemDelegate>
#include <QTreeView>
#include <QValidator>

class TCompilationController;
class TCompilationView;
class TFileListModel;

// Drops the characters a disc name may not hold as they are typed or pasted.
class TDiscNameValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& Input, int& Pos) const override;
};

// The name editor of the list's first column; it exists only when the
// controller allows the edit.
class TFileNameDelegate : public QStyledItemDelegate {
public:
    TFileNameDelegate(TCompilationController& Controller, QObject* Parent);
    QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
    void setEditorData(QWidget* Editor, const QModelIndex& Index) const override;
    void setModelData(QWidget* Editor, QAbstractItemModel* Model, const QModelIndex& Index) const override;

private:
    TCompilationController& FController;
};

class TFileListView : public QTreeView {
    Q_OBJECT
public:
    TFileListView(TCompilationController& Controller, TFileListModel& Model, TCompilationView& View,
                  QWidget* Parent = nullptr);

protected:
    void keyReleaseEvent(QKeyEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;
    void closeEditor(QWidget* Editor, QAbstractItemDelegate::EndEditHint Hint) override;

private:
    void LayOutColumns();

    TCompilationController& FController;
    TFileListModel& FModel;
    TCompilationView& FView;
};
