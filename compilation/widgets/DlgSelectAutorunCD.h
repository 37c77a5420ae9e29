#pragma once

// The autorun-file chooser: the compilation browsed in a list of its own;
// "Выбрать" (or a double click) on a file chooses it, on a folder opens it.
// Results: 1 with AutorunTXT and AutorunID filled, 2 cancelled or closed.
//
// While it is open the controller works on the dialog's list, path box and
// arrows; they go back to the page's when the dialog ends.

#include "compilation/CompilationView.h"
#include "compilation/FileListModel.h"
#include "compilation/PreInterfaceUnit.h"
#include "compilation/widgets/BurnDialogBase.h"

class QLineEdit;
class QToolButton;
class QTreeView;

class TFormSelectAutorunCD : public TBurnDialogBase {
    Q_OBJECT
public:
    explicit TFormSelectAutorunCD(TCompilationController& Controller, QWidget* Parent = nullptr);
    ~TFormSelectAutorunCD() override;

    // The project type of the page that asks.
    int DockMode = 0;
    // The chosen element's id (-1 until one is chosen) and its path on the disc.
    int AutorunID = -1;
    QString AutorunTXT;
    // A choice is being confirmed.
    bool OkPress = false;

    QTreeView* FilesLV;
    QLineEdit* PathEdit;
    QToolButton* PrevBtn;
    QToolButton* NextBtn;
    QPushButton* ButtonOKAll;
    QPushButton* ButtonCancel;

    // The list's double click: a folder (or "..") opens, a file is chosen.
    void FilesLVDblClick();
    // "Выбрать".
    void ButtonOKAllClick();
    // Whether the dialog may close with Result (the choice is taken here).
    bool CloseQuery(int Result);

    void done(int Result) override;

private:
    // The element of the selected row when it is a file; null otherwise.
    TF_Element* SelectedFile() const;
    void ShowColumns();

    TCompilationController& FController;
    TFileListModel FList;
    TCompilationView FView;
    // What the page had published, given back at the end.
    TFileListModel* FPageList;
    TCompilationView* FPageView;
    TPageControls FPageControls;
    TFileIconList* FPageIcons;
};
