#pragma once

// The compilation list as the files and audio pages show it: the tool
// buttons, the folder path with its history arrows, the file list with its
// popup menu, the disc-type box with the disc-fill bar and size labels, and
// the waiting panel. The controller does the list work; the sheet publishes
// its model, view and bar, and shows what the controller puts into them.

#include "compilation/CompilationView.h"
#include "compilation/FileListModel.h"
#include "compilation/WizardBurnState.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class TCompilationController;
class TDiskProgressView;
class TFileListView;
struct TPageControls;

// The "please wait" frame shown over a file list while it is being built
// (hidden; the owner places and shows it).
QFrame* NewListWaitPanel(QWidget* Parent);

class TCompilationListSheet final : public QWidget {
    Q_OBJECT
public:
    // DockMode gives the task the project buttons open and save for.
    TCompilationListSheet(TCompilationController& Controller, std::function<int()> DockMode, QWidget* Parent);
    ~TCompilationListSheet() override;

    // The controller shows the compilation in this sheet from now on.
    void Publish(const TPageControls& Controls);
    // The path box, arrows, size labels and waiting panel as the view holds them.
    void SyncView();

    QPushButton* AddElementBtn;
    QPushButton* DelBtn;
    QPushButton* ClearBtn;
    QPushButton* SavePrjBtn;
    QPushButton* OpenPrjBtn;
    QToolButton* PrevBtn;
    QToolButton* NextBtn;
    QLineEdit* PathEdit;
    TFileListView* FilesLV;
    QLabel* CurrSizeLbl;
    QLabel* FreeSizeLbl;
    QComboBox* DiskCB;
    TDiskProgressView* SizeProgress;
    QFrame* PanelWait;
    QMenu* ListPopup;

    TFileListModel FileList;
    TCompilationView View;
    TComboState DiskTypes;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    TCompilationController& FC;
};
