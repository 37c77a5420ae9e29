/*
 * Asks where to rip from, a drive or a folder, and reports the kind of source through the modal
 * result. The radio buttons hold the choice: they decide which field is enabled, and picking a
 * drive or a folder ticks the matching button. Closing goes through done(), where FormCloseQuery
 * can keep the dialog open until the chosen source is usable. SelectRipSourceDialog must supply
 * the burner and the drive list before showing the form, and it copies the folder out afterwards.
 */
#include "shell/DlgSelectDeviceAndFolder.h"

#include "compilation/PreInterfaceUnit.h"
#include "compilation/widgets/WizardBurnStateView.h"
#include "engine/dbeDiscBurner.h"
#include "foundation/AppRegistry.h"
#include "foundation/ZelLocalization.h"
#include "platform/ModalForm.h"
#include "platform/Prompt.h"
#include "shell/ShellPictures.h"

#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TFormSelectDeviceAndFolder::TFormSelectDeviceAndFolder(TCompilationController& Controller, QWidget* Parent)
    : TBurnDialogBase(Parent), FC(Controller)
{
    setObjectName(QStringLiteral("FormSelectDeviceAndFolder"));
    setWindowTitle(sProductName);

    auto* header = new QHBoxLayout;
    ImageIconCategory1 = new QLabel(this);
    ImageIconCategory1->setObjectName(QStringLiteral("ImageIconCategory1"));
    ImageIconCategory1->setPixmap(ShellPictures::Glyph(ShellPictures::TGlyph::RippingDVD, 48));
    ImageIconCategory1->setAlignment(Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    LabelCategory1 = MakeHeading(QStringLiteral("LabelCategory1"), QStringLiteral("Выберите источник для риппинга"));
    LabelCategoryHint1 =
        MakeText(QStringLiteral("LabelCategoryHint1"), QStringLiteral("Выберите привод или папку с файлами"));
    titles->addWidget(LabelCategory1);
    titles->addWidget(LabelCategoryHint1);
    header->addWidget(ImageIconCategory1);
    header->addSpacing(8);
    header->addLayout(titles, 1);

    // Both radio buttons share this dialog as parent: Qt keeps them exclusive.
    DeviceRB = new QRadioButton(QStringLiteral("Диск"), this);
    DeviceRB->setObjectName(QStringLiteral("DeviceRB"));
    DeviceRB->setChecked(true);
    DeviceCB = new QComboBox(this);
    DeviceCB->setObjectName(QStringLiteral("DeviceCB"));
    DeviceCB->setMinimumWidth(320);
    DeviceCB->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    FolderRB = new QRadioButton(QStringLiteral("Папка"), this);
    FolderRB->setObjectName(QStringLiteral("FolderRB"));
    FolderEdit = new QLineEdit(this);
    FolderEdit->setObjectName(QStringLiteral("FolderEdit"));
    FolderEdit->setReadOnly(true);
    FolderEdit->setPlaceholderText(QStringLiteral("[Не выбрано]"));
    // The field is read-only, so a path gets in only through the folder dialog; the filter lets a
    // double click on the field open it.
    FolderEdit->installEventFilter(this);
    FolderButton = new QPushButton(QStringLiteral(". . ."), this);
    FolderButton->setObjectName(QStringLiteral("FolderButton"));
    // Push buttons in a QDialog are auto-default. Without this, Enter with the focus here would
    // open the folder dialog instead of pressing ButtonOK; the drive button below is set the same
    // way.
    FolderButton->setAutoDefault(false);

    auto* sources = new QGridLayout;
    sources->setColumnStretch(1, 1);
    sources->addWidget(DeviceRB, 0, 0);
    sources->addWidget(DeviceCB, 0, 1, 1, 2);
    sources->addWidget(FolderRB, 1, 0);
    sources->addWidget(FolderEdit, 1, 1);
    sources->addWidget(FolderButton, 1, 2);

    auto* buttons = new QHBoxLayout;
    BtnDriveOpenClose = new QPushButton(QStringLiteral("Открыть привод"), this);
    BtnDriveOpenClose->setObjectName(QStringLiteral("BtnDriveOpenClose"));
    BtnDriveOpenClose->setAutoDefault(false);
    ButtonOK = new QPushButton(QStringLiteral("Продолжить"), this);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    ButtonOK->setDefault(true);
    ButtonCancel = MakeButton(QStringLiteral("ButtonCancel"), QStringLiteral("Отмена"), ModalResult::mrCancel);
    SetCancelButton(ButtonCancel);
    buttons->addWidget(BtnDriveOpenClose);
    buttons->addStretch(1);
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addSpacing(8);
    layout->addLayout(sources);
    layout->addStretch(1);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    // Room for a folder path of ordinary length.
    setMinimumWidth(520);

    // The clicked signal is not raised by setChecked, so the handler can set the buttons without
    // calling itself again.
    connect(DeviceRB, &QRadioButton::clicked, this, [this] { DeviceRBClick(DeviceRB); });
    connect(FolderRB, &QRadioButton::clicked, this, [this] { DeviceRBClick(FolderRB); });
    // Raised only by the user, even when the same entry is picked again. Filling the list in
    // BindDevices therefore does not tick DeviceRB.
    connect(DeviceCB, qOverload<int>(&QComboBox::activated), this, [this] { DeviceCBChange(); });
    connect(FolderButton, &QPushButton::clicked, this, &TFormSelectDeviceAndFolder::FolderButtonClick);
    connect(ButtonOK, &QPushButton::clicked, this, &TFormSelectDeviceAndFolder::ButtonOKClick);
    connect(BtnDriveOpenClose, &QPushButton::clicked, this, &TFormSelectDeviceAndFolder::BtnDriveOpenCloseClick);

    // Brings the fields in line with the initial tick: the drive box is enabled, the folder field
    // is not.
    UpdateSourceControls();
}

void TFormSelectDeviceAndFolder::BindDevices(TComboState* State)
{
    BindComboBox(DeviceCB, State);
    // Run again so that the enabled state follows the radio buttons, whatever the binding did to
    // the combo box.
    UpdateSourceControls();
}

void TFormSelectDeviceAndFolder::UpdateSourceControls()
{
    DeviceCB->setEnabled(DeviceRB->isChecked());
    FolderEdit->setEnabled(FolderRB->isChecked());
}

void TFormSelectDeviceAndFolder::DeviceRBClick(QRadioButton* Sender)
{
    // Sender already has its new state here. Qt's exclusive group has normally switched the other
    // button by then, so the lasting effect is the update of the two fields.
    QRadioButton* other = Sender == DeviceRB ? FolderRB : DeviceRB;
    other->setChecked(!Sender->isChecked());
    UpdateSourceControls();
}

void TFormSelectDeviceAndFolder::Tick(QRadioButton* Button)
{
    Button->setChecked(true);
    // Ticking from code raises no clicked signal, so the handler is called directly to update the
    // fields.
    DeviceRBClick(Button);
}

void TFormSelectDeviceAndFolder::DeviceCBChange()
{
    Tick(DeviceRB);
}

void TFormSelectDeviceAndFolder::FolderButtonClick()
{
    const QString folder = FC.SelectFolder();
    // An empty answer keeps the earlier path. If there is one, the folder option is still ticked
    // below, even though nothing new was picked.
    if (!folder.isEmpty())
        FolderEdit->setText(folder);
    if (!FolderEdit->text().isEmpty())
        Tick(FolderRB);
}

void TFormSelectDeviceAndFolder::ButtonOKClick()
{
    // Each source has its own result code, so the caller learns the choice without looking at the
    // form's buttons.
    if (DeviceRB->isChecked())
        done(mrDevice);
    else if (FolderRB->isChecked())
        done(mrFolder);
}

bool TFormSelectDeviceAndFolder::FormCloseQuery(int Result)
{
    // Only results that accept a source are checked. Cancel and Esc pass at once, so an unusable
    // choice cannot trap the user in the dialog.
    if (Result != ModalResult::mrOk && Result != mrDevice && Result != mrFolder)
        return true;
    if (FolderRB->isChecked()) {
        const QString folder = FolderEdit->text();
        // The path is checked again on closing, since the folder may have been removed or renamed
        // after it was picked.
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return true;
        // A refusal shows no message; the focus moves to the field that needs attention.
        FolderEdit->setFocus();
        return false;
    }
    if (DeviceRB->isChecked()) {
        // The index is -1 when the list is empty or nothing is selected.
        if (DeviceCB->currentIndex() >= 0)
            return true;
        DeviceCB->setFocus();
        return false;
    }
    return true;
}

void TFormSelectDeviceAndFolder::BtnDriveOpenCloseClick()
{
    // Burner is optional; without one the button does nothing.
    if (!Burner)
        return;
    try {
        (void)Burner->EjectMedium(true); // a tray that does not open changes nothing here
    } catch (...) {
        // An exception is logged and goes no further, so the dialog stays usable after a drive
        // error.
        LogSwallowed("TFormSelectDeviceAndFolder.BtnDriveOpenCloseClick");
    }
}

void TFormSelectDeviceAndFolder::done(int Result)
{
    // QDialog's reject() also arrives here. When the query refuses, the base class is not called,
    // so the dialog stays open with its contents intact.
    if (FormCloseQuery(Result))
        TBurnDialogBase::done(Result);
}

bool TFormSelectDeviceAndFolder::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == FolderEdit && Event->type() == QEvent::MouseButtonDblClick) {
        FolderButtonClick();
        // Returning true ends the event here, so the line edit does not also select a word.
        return true;
    }
    return TBurnDialogBase::eventFilter(Watched, Event);
}

// Returns the dialog's result code. Folder is written only for mrFolder and keeps its old value
// otherwise; for a drive, the caller turns to the DeviceCB state to which the combo box is bound.
int SelectRipSourceDialog(QWidget* Owner, TCompilationController& Controller, TDiscBurner* Burner,
                          TComboState& DeviceCB, QString& Folder)
{
    TFormSelectDeviceAndFolder form(Controller, Owner);
    form.Burner = Burner;
    form.BindDevices(&DeviceCB);
    const int result = ShowModalForm(form);
    if (result == TFormSelectDeviceAndFolder::mrFolder) {
        // Read while the form still exists. "D:/Films" becomes "D:/Films/", while "D:/" already
        // ends in a slash and stays as it is.
        Folder = form.FolderEdit->text();
        // The rip source is read as the folder's own entries ("VIDEO_TS" is appended).
        if (!Folder.endsWith(u'/'))
            Folder += u'/';
    }
    return result;
}
