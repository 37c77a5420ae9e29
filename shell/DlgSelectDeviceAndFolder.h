#pragma once

// "Выберите источник для риппинга": before a DVD is ripped the user picks
// where it comes from, a drive with a disc or a folder holding a DVD-video
// structure. The caller fills the drive list (it stands in for the wizard's
// while the dialog is open) and reads the choice from the modal result:
// 6 the drive in DeviceCB, 10 the folder in FolderEdit, 2 nothing.

#include "compilation/widgets/BurnDialogBase.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class TComboState;
class TCompilationController;
class TDiscBurner;

class TFormSelectDeviceAndFolder : public TBurnDialogBase {
    Q_OBJECT
public:
    static constexpr int mrDevice = 6;
    static constexpr int mrFolder = 10;

    // Controller: picks the folder (its folder chooser).
    explicit TFormSelectDeviceAndFolder(TCompilationController& Controller, QWidget* Parent = nullptr);

    // Shows State's drives in DeviceCB; the user's choice goes back into it.
    void BindDevices(TComboState* State);
    // The burner whose tray "Открыть привод" opens; none: the button does nothing.
    TDiscBurner* Burner = nullptr;

    QLabel* ImageIconCategory1;
    QLabel* LabelCategory1;
    QLabel* LabelCategoryHint1;
    QRadioButton* DeviceRB;
    QComboBox* DeviceCB;
    QRadioButton* FolderRB;
    QLineEdit* FolderEdit;
    QPushButton* FolderButton;
    QPushButton* ButtonCancel;
    QPushButton* ButtonOK;
    QPushButton* BtnDriveOpenClose;

    void UpdateSourceControls();
    // Either radio button was clicked: the other one takes the opposite state.
    void DeviceRBClick(QRadioButton* Sender);
    void DeviceCBChange();
    void FolderButtonClick();
    void ButtonOKClick();
    // Whether the dialog may close with Result; where the choice is not
    // usable the box to mend gets the focus and the dialog stays.
    bool FormCloseQuery(int Result);
    void BtnDriveOpenCloseClick();

    // Every way of closing passes the close query.
    void done(int Result) override;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // Ticks a radio button as a click on it would.
    void Tick(QRadioButton* Button);

    TCompilationController& FC;
};

// Shows the chooser over DeviceCB (filled and preselected by the caller);
// with 10 Folder is the chosen folder, ending with a separator.
int SelectRipSourceDialog(QWidget* Owner, TCompilationController& Controller, TDiscBurner* Burner,
                          TComboState& DeviceCB, QString& Folder);
