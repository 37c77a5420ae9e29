#pragma once

// "Добавить файлы и папки": a file browser that stays open for many adds, a
// folder tree on the left and the folder's content on the right. What "Добавить
// в список" does is compilation/DlgAddFolderFiles.h; this form only shows the
// folders and gathers the selection.

#include "compilation/DlgAddFolderFiles.h"

#include <QDialog>

class QFileSystemModel;
class TFileViewTexts;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTreeView;

class TFormAddFolderFiles : public QDialog {
    Q_OBJECT
public:
    explicit TFormAddFolderFiles(TCompilationController& Controller, QWidget* Parent = nullptr);
    ~TFormAddFolderFiles() override;

    QTreeView* ShellTreeView;
    QTreeView* ShellListView;
    QLineEdit* EditTopFolder;
    QPushButton* PrevBtn;
    QPushButton* NextBtn;
    QPushButton* BtnUp;
    QPushButton* BtnNewFolder;
    QPushButton* BtnAdd;
    QPushButton* sBitBtn1;
    QSplitter* Splitter;

    // The folder shown, and the history of those shown.
    QString CurrentFolder() const { return FCurrentFolder; }
    TAddDialogHistory History;
    // Shows Folder in the tree and the list; with Remember it joins the history.
    void ShowFolder(const QString& Folder, bool Remember = true);
    // The selected entries of the list.
    std::vector<TAddSelection> Selection() const;

    void BtnAddClick();
    void BtnUpClick();
    void BtnNewFolderClick();
    void PrevBtnClick();
    void NextBtnClick();
    void EditTopFolderDone();
    // A double click in the list opens a folder and never adds it; on a file
    // it adds the selection.
    void ShellListViewDblClick(const QModelIndex& Index);

protected:
    void done(int Result) override;
    // Return in the path field goes to the folder typed there; it never
    // reaches the dialog's default button, which would add the folder.
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    void LayOutColumns();
    void UpdateHistoryButtons();

    TCompilationController& FController;
    QFileSystemModel* FTreeModel;
    QFileSystemModel* FListModel;
    // The list's sizes and dates in the program's locale.
    TFileViewTexts* FListTexts;
    QString FCurrentFolder;
};
