/*
 * Asks which drive to go on with and offers to open its tray meanwhile. The drive list is not kept
 * here: BindDevices ties the combo box to the caller's state object, so the choice is already
 * there when the dialog ends. The two answer buttons carry results, while the tray button only
 * calls the burner and leaves the dialog open.
 */
#include "compilation/widgets/DlgSelectDevice.h"

#include "compilation/widgets/WizardBurnStateView.h"
#include "engine/dbeDiscBurner.h"
#include "foundation/AppRegistry.h"
#include "foundation/ZelLocalization.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TFormSelectDevice::TFormSelectDevice(QWidget* Parent) : TBurnDialogBase(Parent)
{
    setObjectName(QStringLiteral("FormSelectDevice"));
    setWindowTitle(sProductName);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MakeHeading(QStringLiteral("LabelHeading"), QStringLiteral("Выберите привод с диском")));
    layout->addWidget(
        MakeText(QStringLiteral("LabelHint"), QStringLiteral("Чтобы продолжить, выберите привод с диском.")));

    auto* row = new QHBoxLayout;
    row->addWidget(MakeText(QStringLiteral("LabelDevice"), QStringLiteral("Привод:")));
    DeviceCB = new QComboBox(this);
    DeviceCB->setObjectName(QStringLiteral("DeviceCB"));
    DeviceCB->setMinimumWidth(320);
    DeviceCB->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    row->addWidget(DeviceCB, 1);
    layout->addLayout(row);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    BtnDriveOpenClose = new QPushButton(QStringLiteral("Открыть привод"), this);
    BtnDriveOpenClose->setObjectName(QStringLiteral("BtnDriveOpenClose"));
    // Push buttons in a dialog are auto-default, so with the focus here Enter would press this
    // one; switched off, Enter stays with ButtonOK.
    BtnDriveOpenClose->setAutoDefault(false);
    connect(BtnDriveOpenClose, &QPushButton::clicked, this, &TFormSelectDevice::BtnDriveOpenCloseClick);
    ButtonOK = MakeButton(QStringLiteral("ButtonOK"), QStringLiteral("Продолжить"), 1);
    ButtonOK->setDefault(true);
    ButtonCancel = MakeButton(QStringLiteral("ButtonCancel"), QStringLiteral("Отмена"), 2);
    SetCancelButton(ButtonCancel);
    buttons->addWidget(BtnDriveOpenClose);
    buttons->addStretch(1);
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    layout->addLayout(buttons);
}

void TFormSelectDevice::BindDevices(TComboState* State)
{
    BindComboBox(DeviceCB, State);
}

void TFormSelectDevice::BtnDriveOpenCloseClick()
{
    if (!Burner)
        return;
    // The exception is logged and stopped here, because one that leaves a slot would pass through
    // Qt's event loop, which does not support that.
    try {
        (void)Burner->EjectMedium(true); // a tray that does not open changes nothing here
    } catch (const std::exception&) {
        LogSwallowed("TFormSelectDevice.BtnDriveOpenCloseClick");
    }
}
