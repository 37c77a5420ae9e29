#pragma once

// The task wizard: the frame every task of the main window runs in. It docks
// the task's page (registered per mode, WizardPage.h) into its first page and
// owns the three pages that every burning task shares (burn parameters,
// progress, finish), the header with title, hint, icon and step counter, the
// four bottom buttons, the burner component and the timers.
//
// The burn road (the compilation controller) works on the wizard through its
// burn state (TWizardBurnState) and the small IWizardHost interface; the
// widgets here show that state and hand the user's choices back to it.

#include "compilation/PreInterfaceUnit.h"
#include "compilation/WizardBurnState.h"
#include "compilation/widgets/BurnDialogs.h"
#include "compilation/widgets/CompilationDialogs.h"
#include "shell/Main.h"

#include <QDateTime>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;
class TDiscBurner;

class TWizardPage;

// The elapsed-time clock's state: 0 idle, 1 started, 2 counting. The erase
// dialog's end sets it back to 0 as well.
extern int BurnClockState;

// The computer is switched off after a task: true when the request was
// accepted. The program's one asks the system (logind and polkit decide);
// tests put their own in place (an empty function restores the program's).
void SetPowerOffHandler(std::function<bool()> Handler);
bool RequestPowerOff();

class TFormWizard : public QWidget {
    Q_OBJECT
public:
    // Main: the window the wizard docks into (may be null in tests).
    explicit TFormWizard(TMainForm* Main, TCompilationController& Controller = PreInterface(),
                         QWidget* Parent = nullptr);
    ~TFormWizard() override;

    TCompilationController& Controller() const { return FC; }
    TMainForm* MainForm() const { return FMain; }

    // ---- The frame ----
    // Sets the wizard up for a task; true when a task page is docked.
    bool SetWizardMode(int Mode);
    // Publishes the wizard's drive and speed boxes, gauges, pictures, timer
    // and disc label to the controller.
    void SetStartParametrs();
    void UpdateCaption(int Mode);
    // The progress page's picture (`Image32`) shows the frame a conversion
    // or a DVD build works on, fitted to its place; a null picture empties
    // and hides it.
    void ShowProgressPicture(const QImage& Frame);
    // Drops the encoder work of the docked page.
    void UnloadAVLibs();
    // The step counter of the header.
    int StepCurrent() const { return State.StepCurrent(); }
    int StepCount() const { return FStepCount; }
    int WizardPage() const { return State.WizardPage(); }
    // The task page docked; nullptr when none.
    TWizardPage* DockForm = nullptr;

    // ---- Navigation ----
    void ButtonNextClick(QObject* Sender = nullptr);
    void ButtonBackClick(QObject* Sender = nullptr);
    void ButtonCancelClick(QObject* Sender = nullptr);
    int SaveInOut();
    bool AskAbortBackup();
    bool AskAbortRestore();

    // ---- Burn parameters, progress, finish ----
    void BtnDriveOpenCloseClick();
    void sBitBtn1Click();
    void RipSelectBtnClick();
    void OpenFolderButtonClick();
    // Ejects (or shows the result), then asks the system to power off; true
    // when it accepted.
    bool OffPower();
    void TimerPlayerTimer();
    void TimerUpdateInfoDiskTimer();
    void WriteTimerTimer();
    void DeviceCBChange();
    void SpeedCBDropDown();

    // ---- The burner's events ----
    void BurnerEraseDone(bool EraseFailed);
    // One end per run: a second report of the same run changes nothing.
    void BurnerWriteDone(bool WriteFailed);
    void BurnerVerifyDone(int FileId, bool Failed);
    // The engine refused to start the run: the run ends as a failed write,
    // with Reason as the engine's error text, as soon as the event loop
    // turns (as the engine's own end would), unless the task ended first.
    void BurnDidNotStart(const QString& Reason);

    // ---- Hosting ----
    // Whether one of the wizard's handlers (or a wait inside one) runs now:
    // the wizard may not be freed then.
    bool Busy() const { return FBusy > 0; }
    // Runs when the last running handler has returned.
    std::function<void()> OnIdle;

    // ---- State ----
    // What the burn road reads and writes: burner, burn mode, image file,
    // buttons, step and page, boxes, gauges, pictures.
    TWizardBurnState State;
    TDiscBurner* Burner() const { return FBurner; }
    QString LastDVDRipPath;
    QString LastCDRipPath;
    bool AbortedByUser = false;
    bool BtnBackUse = false;
    bool WriteOK = false;
    // The modes' fixed values, by the table of tasks.
    int Mode() const { return FMode; }

    // ---- Controls, named as on the form ----
    QWidget* PanelCategoryInfo1;
    QLabel* ImageIconCategory1;
    QLabel* LabelCategory1;
    QLabel* LabelCategoryHint1;
    QLabel* LabelStep;
    QLabel* LabelStepCurrent;
    QLabel* LabelTo;
    QLabel* LabelStepCount;
    QWidget* PanelBottom;
    QPushButton* ButtonVideo;
    QPushButton* ButtonBack;
    QPushButton* ButtonNext;
    QPushButton* ButtonCancel;
    QStackedWidget* PageControlWizard;
    QWidget* PageDataEditor;
    QWidget* PageBurnParams;
    QWidget* PageProgress;
    QWidget* PageFinish;
    QStackedWidget* PageControlBurnParams;
    QWidget* PageDiskParams;
    QWidget* PageISOParams;
    QWidget* PageSelectRip;
    QComboBox* DeviceCB;
    QComboBox* SpeedCB;
    QLabel* LabelDistLabel;
    QLineEdit* EditDiskLabel;
    QPushButton* BtnDriveOpenClose;
    QCheckBox* FinalCB;
    QCheckBox* VerifycationCB;
    QCheckBox* PowerOffCB;
    QLabel* DiskInfoLbl;
    QLineEdit* ISPEdit;
    QPushButton* sBitBtn1;
    QLineEdit* RipSelectEdit;
    QPushButton* RipSelectBtn;
    QLabel* LabelInfoFolders2;
    QStackedWidget* PageControlWriteProgress;
    QLabel* PrepareFilesLbl;
    QLabel* TempFilesLbl;
    QLabel* BurnFilesLbl;
    QLabel* VerifyFilesLbl;
    QProgressBar* PrepareProgress;
    QProgressBar* TempFilesProgress;
    QProgressBar* BurnProgress;
    QProgressBar* VerifyProgress;
    QLabel* PrepareFilesImg;
    QLabel* TempFilesImg;
    QLabel* BurnFilesImg;
    QLabel* VerifyFilesImg;
    QLabel* ProgressInfoLbl;
    QLabel* Image32;
    QLabel* TimeLabel1;
    QLabel* TimeLabel2;
    QLabel* ImageFinish;
    QLabel* LabelWriteComplite;
    QPushButton* OpenFolderButton;
    QTimer* TimerPlayer;
    QTimer* TimerUpdateInfoDisk;
    QTimer* VerifyTimer;

protected:
    void resizeEvent(QResizeEvent* Event) override;

private:
    class THost;
    // Counts a running handler; the last one to return runs OnIdle.
    class TBusyScope {
    public:
        explicit TBusyScope(TFormWizard& W);
        ~TBusyScope();

    private:
        QPointer<TFormWizard> FW;
    };

    void FormCreate();
    void BuildHeader();
    QWidget* BuildBurnParams();
    QWidget* BuildProgress();
    QWidget* BuildFinish();
    void BuildBottom();
    void SyncFromState();
    void StartTask();
    void SetFinishState();
    // Closes the task: the main page comes back and the wizard is freed later.
    void CloseTask();
    void DeleteTempFolders();
    void StepBack();
    void ShowError(const QString& Text);
    // Whether the write run the abort question was about still goes on.
    bool WriteRunGoesOn() const;
    // The finish page says how the task ended: the mode's own words after a
    // success, the failure otherwise.
    void ShowOutcome();

    TCompilationController& FC;
    QPointer<TMainForm> FMain;
    TDiscBurner* FBurner = nullptr;
    std::unique_ptr<THost> FHost;
    TBurnDialogs FBurnDialogs;
    TCompilationDialogs FCompilationDialogs;
    int FMode = -1;
    int FStepCount = 0;
    int FBusy = 0;
    bool FSyncing = false;
    // A verify mismatch was reported; the verify's final report adds nothing.
    bool FVerifyMismatchShown = false;
    // The run's end was handled: a late or second report of it is dropped.
    bool FWriteEnded = false;
    // The engine's reason when it refused to start the run.
    QString FStartFailure;
    // What went wrong in the task's last run, as the finish page says it;
    // empty after a run that succeeded.
    QString FFailure;
    QDateTime FClockStart;
    QDateTime FClockLast;
    int FElapsedSeconds = 0;
};
