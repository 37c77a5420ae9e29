#pragma once

// "Выберите привод с диском": asked when more than one drive exists. The
// caller fills the drive list (it stands in for the wizard's while the
// dialog is open). Results: 1 "Продолжить", 2 "Отмена" or the window closed.

#include "compilation/widgets/BurnDialogBase.h"

class QComboBox;
class TComboState;
class TDiscBurner;

class TFormSelectDevice : public TBurnDialogBase {
    Q_OBJECT
public:
    explicit TFormSelectDevice(QWidget* Parent = nullptr);

    // Shows State's drives in DeviceCB; the user's choice goes back into it.
    void BindDevices(TComboState* State);
    // The burner whose tray "Открыть привод" opens; none: the button does nothing.
    TDiscBurner* Burner = nullptr;

    QComboBox* DeviceCB;
    QPushButton* ButtonOK;
    QPushButton* ButtonCancel;
    QPushButton* BtnDriveOpenClose;

    void BtnDriveOpenCloseClick();
};
