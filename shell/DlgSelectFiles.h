#pragma once

// The data-files page: the page of the data tasks (data disc, autorun disc,
// append, burn an image, create an image). It shows the compilation as a file
// list with its folder path and navigation, the disc-type box with the
// disc-fill bar, a sheet for the autorun program and icon, and a sheet for
// choosing an image file. The compilation controller does the list work.

#include "shell/WizardPage.h"

class QComboBox;
class QFrame;
class TCompilationListSheet;
class TCompilationView;
class TComboState;
class TFileListModel;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;
class TCompilationController;
class TDiskProgressView;
class TFileListView;

class TFormSelectFiles final : public TWizardPage {
    Q_OBJECT
public:
    TFormSelectFiles(TFormWizard& Wizard, QWidget* Parent = nullptr);
    ~TFormSelectFiles() override;

    // The sheets of PageControlFiles.
    enum { SheetFiles = 0, SheetAutorun = 1, SheetISO = 2 };

    void SetDockMode(int Mode) override;
    void SetStartParametrs() override;
    bool NextPage() override;
    bool BackPage() override;
    int BackPage_Int() override;
    int InnerIndex() const override;
    void SetInnerIndex(int Index) override;
    int InnerCount() const override { return 3; }
    bool TakesDropsNow() const override;
    bool OpenProjectClick() override;

    int DockMode() const { return FDockMode; }
    // The autorun choice is taken from the edit boxes.
    void CheckAutorunChoice();
    // A key released in the path box; Enter goes to the typed folder, at most
    // once in four seconds.
    void PathEditKeyUp(int Key);
    void ISOSelectBtnClick();
    void DiskCBChange();
    // Drops the "Обзор" menu of the autorun program (1) or icon (2).
    void ShowAutorunMenu(int Tag, QWidget* Button);
    void AutorunMenuChoice(bool FromDisk);

    // Controls, named as on the form.
    QStackedWidget* PageControlFiles;
    TCompilationListSheet* PageSelectFiles;
    QWidget* PageSelectAutorun;
    QWidget* PageSelectISO;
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
    QLineEdit* AutorunFileEdit;
    QLineEdit* AutorunImgEdit;
    QPushButton* LoadAutorunFileBtn;
    QPushButton* LoadAutorunImgBtn;
    QMenu* PopupMenuExec;
    QLineEdit* ISOSelectEdit;
    QPushButton* ISOSelectBtn;

    // The list sheet's model, view state and disc-type box.
    TFileListModel& FileList;
    TCompilationView& View;
    TComboState& DiskTypes;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    TCompilationListSheet* BuildFilesSheet();
    QWidget* BuildAutorunSheet();
    QWidget* BuildISOSheet();
    void SyncView();

    TCompilationController& FC;
    int FDockMode = -1;
    int FPopupTag = 0;
};
