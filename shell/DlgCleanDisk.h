#pragma once

// The erase dialog: erases a rewritable disc with its own burner component.
// Opened from the main window (starting on the drive choice), by the burn
// start when the user asks to erase first, and by disc copy (both starting
// the erase at once). It closes with OK exactly when the disc was erased.

#include <QDialog>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;
class TDiscBurner;

class TFormCleanDisk final : public QDialog {
    Q_OBJECT
public:
    explicit TFormCleanDisk(QWidget* Owner);
    ~TFormCleanDisk() override;

    enum { TabSelectDevice = 0, TabCleen = 1, TabOK = 2, TabError = 3 };

    bool IsEraseNow = false;
    bool CloseMode = false;
    // True: start on the drive choice; false: start erasing at the first activation.
    bool ERASE_MODE = true;
    bool OpenAfterErase = true;
    bool AbortedByUser = false;
    int PostEraseMode = 0;
    bool FirstActive = true;

    TDiscBurner& Burner() { return *FBurner; }

    void GetDevicesNames();
    bool SelectStartDevice();
    QString GetDeviceName(int NumDevice) const;
    static QString GetCorrectDeviceName(const QString& IncorrectName);
    void SetActiveDeviceClick();
    void SetActiveDevice(int NumDevice);
    bool CheckDiskUse();

    void FormActivate();
    void BtnNextClick();
    void BtnCancelClick();
    void BtnDriveOpenCloseClick();
    void TimerChangePageTimer();
    void BurnerEraseDone(bool EraseFailed);
    // What the dialog closes with when it is closed now.
    int CloseResult() const { return FErased ? 1 : 2; }

    QStackedWidget* PageControlEraseSteeps;
    QComboBox* DeviceCB;
    QLabel* LabelErrText;
    QProgressBar* EraseBar;
    QPushButton* BtnCancel;
    QPushButton* BtnNext;
    QPushButton* BtnDriveOpenClose;
    QTimer* TimerChangePage;

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void reject() override;

private:
    bool FormCloseQuery();

    TDiscBurner* FBurner = nullptr;
    // The modal result BtnCancel closes with.
    int FCancelResult = 2;
    // The disc was erased: the dialog answers OK however it is closed.
    bool FErased = false;
};

// Registers the erase dialog with the main window and the burn road.
void RegisterEraseDialog();
