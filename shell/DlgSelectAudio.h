#pragma once

// The audio-files page: the page of the two music-disc tasks. Task 4 converts
// the songs to MP3 or WMA before the burn and first asks for the format,
// quality and sample rate; task 5 burns them as they are and shows only the
// list. The compilation controller does the list work; the page hands the
// burn road the audio conversion while it is docked.

#include "compilation/CompilationView.h"
#include "compilation/FileListModel.h"
#include "compilation/WizardBurnState.h"
#include "shell/WizardPage.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;
class TCompilationController;
class TDiskProgressView;
class TFileListView;

class TFormSelectAudio final : public TWizardPage {
    Q_OBJECT
public:
    TFormSelectAudio(TFormWizard& Wizard, QWidget* Parent = nullptr);
    ~TFormSelectAudio() override;

    // The sheets of PageControlFiles.
    enum { SheetConvertParams = 0, SheetSelectAudio = 1 };

    void SetDockMode(int Mode) override;
    void SetStartParametrs() override;
    bool NextPage() override;
    bool BackPage() override;
    int BackPage_Int() override;
    int InnerIndex() const override;
    void SetInnerIndex(int Index) override;
    int InnerCount() const override { return 2; }
    bool TakesDropsNow() const override;
    bool OpenProjectClick() override;
    void RestoreConversionBoxes() override;

    int DockMode() const { return FDockMode; }
    void DiskCBChange();

    // Controls, named as on the form.
    QStackedWidget* PageControlFiles;
    QWidget* PageConvertParams;
    QWidget* PageSelectAudio;
    QComboBox* AudioExtCB;
    QComboBox* BitRateCB;
    QComboBox* SampleRateCB;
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
    QWidget* BuildParamsSheet();
    QWidget* BuildListSheet();
    void SyncView();

    TCompilationController& FC;
    int FDockMode = -1;
};
