#pragma once

// The backup task's page (wizard mode 14): choose files and folders, the
// schedule, the drive, then the backup itself (write a volume, burn it on its
// own disc, delete it, next volume) and a last "done" sheet. The page burns
// with a burner of its own so that the chosen drive and its disc are asked
// directly, whatever the wizard's burner points at.

#include "backup/ArchiverPage.h"
#include "compilation/CompilationView.h"
#include "compilation/DiscUse.h"
#include "compilation/FileListModel.h"
#include "compilation/PreInterfaceUnit.h"
#include "compilation/WizardBurnState.h"
#include "shell/WizardPage.h"

#include <memory>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;
class TArchiver;
class TDiscBurner;
class TFileListView;
class THolvaneScheduleControls;

class TFormHolvane final : public TWizardPage, public IBackupPage, public IHolvanePage {
    Q_OBJECT
public:
    TFormHolvane(TFormWizard& Wizard, QWidget* Parent = nullptr);
    ~TFormHolvane() override;

    // The sheets of PageControl.
    enum { TabFiles = 0, TabSheetInterval = 1, TabSelectDrive = 2, TabBackup = 3, TabDone = 4 };

    // ---- Wizard page protocol ----
    void SetDockMode(int Mode) override;
    void SetStartParametrs() override;
    bool NextPage() override;
    bool BackPage() override;
    int InnerIndex() const override;
    void SetInnerIndex(int Index) override;
    int InnerCount() const override { return 5; }
    void UpdateControlStatus() override;
    void AbortBackup() override;
    bool TakesDropsNow() const override;

    // ---- What the archiver asks of its page ----
    bool PauseByWrite() const override { return FPauseByWrite; }
    void SetPauseByWrite(bool Value) override { FPauseByWrite = Value; }
    bool PartBurner(const QString& FileName) override;
    bool LastBurnSucceeded() const override { return FLastBurnSucceeded; }
    bool ScheduleChecked() const override;
    void ShowBackupImage(TPageImage Image) override;
    void ShowWriteImage(TPageImage Image) override;

    // ---- Drive and disc ----
    // 0 no usable disc, 1 a pressed CD, 2 a disc that can be written.
    int DiskMSG();
    bool GetDiskInfoHolvane();
    void SetActiveDevice_Data(int NumDevice);
    void SetActiveDeviceClick_Data();
    void GetSpeedsClick_Data();
    void GetDevicesNames_Data();
    // Sets the page burner to the speed chosen in SpeedCB ("Max": the fastest).
    void ApplyChosenSpeed();
    void BtnDriveOpenCloseClick();

    // ---- Timers and burner events (public: tests call them on their own clock) ----
    void TimerUpdateInfoDiskTimer();
    void TimerProgressTimer();
    void TimerCompliteTimer();
    void UpdateWriteProgress(quint16 ComponentStatus);
    void BurnerEraseDone(bool EraseFailed);
    void BurnerWriteDone(bool WriteFailed);

    // ---- Controls, named as on the form ----
    QStackedWidget* PageControl;
    TFileListView* FilesLV;
    QLineEdit* PathEdit;
    QToolButton* PrevBtn;
    QToolButton* NextBtn;
    QPushButton* AddElementBtn;
    QPushButton* DelBtn;
    QPushButton* ClearBtn;
    QMenu* ListPopup;
    QComboBox* DiskCB;
    QLabel* CurrSizeDriveLbl;
    QLabel* CurrSizeLbl;
    QFrame* PanelWait;
    QCheckBox* CheckBoxOnceHolvane;
    THolvaneScheduleControls* Schedule;
    QComboBox* DeviceCBBox;
    QComboBox* SpeedCBBox;
    QLineEdit* EditDiskLabel;
    QPushButton* BtnDriveOpenClose;
    QLabel* DiskInfoLbl;
    QProgressBar* BakcupProgress;
    QLabel* ImageBackDataProgress;
    QProgressBar* GaugeWrite;
    QLabel* ImgWriteCD;
    QLabel* LabelFinalSteep;
    QTimer* TimerProgress;
    QTimer* TimerComplite;
    QTimer* WriteCDTimer;
    QTimer* TimerUpdateInfoDisk;

    TFileListModel FileList;
    TCompilationView View;
    TComboState DiskTypes;
    TComboState DeviceCB;
    TComboState SpeedCB;
    TGaugeState WriteGauge;

    std::unique_ptr<TArchiver> Archive;
    TDiscBurner* Burner = nullptr;
    bool AbortedByUser = false;
    bool Stopper = false;
    int PostEraseMode = 0;

protected:
    void resizeEvent(QResizeEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QWidget* BuildFilesSheet();
    QWidget* BuildScheduleSheet();
    QWidget* BuildDriveSheet();
    QWidget* BuildBackupSheet();
    QWidget* BuildDoneSheet();
    void SyncView();
    void GoTo(int Sheet);
    void PathEditKeyUp(int Key);
    // What a volume's burn can do with the disc in the page's drive.
    TDiscUse VolumeDiscUse(TMedium Medium);
    // The disc in the drive holds data and the user does not want it rewritten.
    bool DeclinesRewrite();
    bool WaitForErase();

    TCompilationController& FC;
    int FDockMode = 14;
    bool FPauseByWrite = false;
    bool FLastBurnSucceeded = false;
    // The last DiskMSG answer, for the insert prompt's reason.
    int FLastDiskMSG = 0;
    // The backup's start asked about the disc in the drive: its first
    // volume's burn does not ask again.
    bool FRewriteAnswered = false;
    // DiskInfoLbl's state: 2 ready, 1 unusable, 0 not yet known.
    int FDiskState = 0;
    qint64 FPathEnterTick = 0;
};
