/*
 * Erases a disc from a dialog of four stacked sheets: drive choice, waiting, success and error.
 * BtnNextClick starts the burner; when the erase ends, BurnerEraseDone leaves the outcome in
 * PostEraseMode, and a 100 ms timer picks it up, turns the sheet and sets the closing result. Once
 * FErased is set, every way of closing answers 1. The launchers at the end create the dialog, set
 * its options before it is shown, and either stop at the drive choice or go straight to the erase
 * question.
 */
#include "shell/DlgCleanDisk.h"

#include "compilation/PreInterfaceUnit.h"
#include "engine/dbeDiscBurner.h"
#include "foundation/AppRegistry.h"
#include "foundation/UserFolders.h"
#include "foundation/ZelAppUtils.h"
#include "foundation/ZelLocalization.h"
#include "platform/ModalForm.h"
#include "platform/Prompt.h"
#include "platform/Registry.h"
#include "shell/DlgWizard.h"
#include "shell/Main.h"
#include "shell/ShellPictures.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace MessageBoxFlags;

namespace {

const QString sEraseQuestion = QStringLiteral("Внимание, все данные на диске будут удалены. Продолжить?");
const QString sEraseErrorCaption = QStringLiteral("Во время очистки диска произошла ошибка...");

QWidget* Sheet(const QString& Name, QWidget* Parent)
{
    auto* w = new QWidget(Parent);
    w->setObjectName(Name);
    return w;
}

} // namespace

TFormCleanDisk::TFormCleanDisk(QWidget* Owner) : QDialog(Owner)
{
    setObjectName(QStringLiteral("FormCleanDisk"));
    setWindowTitle(QStringLiteral("Очистка диска..."));
    setMinimumSize(560, 260);

    auto* layout = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    auto* picture = new QLabel(this);
    picture->setPixmap(ShellPictures::Glyph(ShellPictures::TGlyph::ClearCD, 96));
    picture->setAlignment(Qt::AlignTop);
    body->addWidget(picture);
    // The sheets must be added in the order of the Tab values, 0 to 3, because the code turns to
    // them by those numbers.
    PageControlEraseSteeps = new QStackedWidget(this);
    body->addWidget(PageControlEraseSteeps, 1);
    layout->addLayout(body, 1);

    QWidget* select = Sheet(QStringLiteral("TabSelectDevice"), PageControlEraseSteeps);
    auto* selectLayout = new QVBoxLayout(select);
    selectLayout->addWidget(new QLabel(QStringLiteral("Выберите привод с диском:"), select));
    DeviceCB = new QComboBox(select);
    DeviceCB->setObjectName(QStringLiteral("DeviceCB"));
    selectLayout->addWidget(DeviceCB);
    selectLayout->addStretch();
    PageControlEraseSteeps->addWidget(select);

    QWidget* clean = Sheet(QStringLiteral("TabCleen"), PageControlEraseSteeps);
    auto* cleanLayout = new QVBoxLayout(clean);
    auto* cleanLabel = new QLabel(QStringLiteral("Пожалуйста, подождите, идет очистка диска..."), clean);
    cleanLabel->setWordWrap(true);
    cleanLayout->addWidget(cleanLabel);
    EraseBar = new QProgressBar(clean);
    EraseBar->setRange(0, 0); // no measure of an erase: the bar runs on
    EraseBar->setTextVisible(false);
    cleanLayout->addWidget(EraseBar);
    cleanLayout->addStretch();
    PageControlEraseSteeps->addWidget(clean);

    QWidget* ok = Sheet(QStringLiteral("TabOK"), PageControlEraseSteeps);
    auto* okLayout = new QVBoxLayout(ok);
    auto* okLabel = new QLabel(QStringLiteral("Операция очистки диска успешно завершена..."), ok);
    okLabel->setWordWrap(true);
    okLayout->addWidget(okLabel);
    okLayout->addStretch();
    PageControlEraseSteeps->addWidget(ok);

    QWidget* error = Sheet(QStringLiteral("TabError"), PageControlEraseSteeps);
    auto* errorLayout = new QVBoxLayout(error);
    LabelErrText = new QLabel(sEraseErrorCaption, error);
    LabelErrText->setObjectName(QStringLiteral("LabelErrText"));
    LabelErrText->setWordWrap(true);
    errorLayout->addWidget(LabelErrText);
    errorLayout->addStretch();
    PageControlEraseSteeps->addWidget(error);

    auto* buttons = new QHBoxLayout;
    BtnDriveOpenClose = new QPushButton(QStringLiteral("Открыть привод"), this);
    BtnDriveOpenClose->setObjectName(QStringLiteral("BtnDriveOpenClose"));
    BtnNext = new QPushButton(QStringLiteral("Стереть диск"), this);
    BtnNext->setObjectName(QStringLiteral("BtnNext"));
    BtnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    for (QPushButton* b : {BtnDriveOpenClose, BtnNext}) {
        QFont f = b->font();
        f.setBold(true);
        b->setFont(f);
    }
    for (QPushButton* b : {BtnDriveOpenClose, BtnNext, BtnCancel}) {
        b->setMinimumSize(130, 30);
        // Push buttons in a dialog are auto-default in Qt, so Enter could press one. Switched off,
        // Enter does not set off an erase.
        b->setAutoDefault(false);
    }
    buttons->addWidget(BtnDriveOpenClose);
    buttons->addStretch();
    buttons->addWidget(BtnNext);
    buttons->addWidget(BtnCancel);
    layout->addLayout(buttons);

    TimerChangePage = new QTimer(this);
    TimerChangePage->setInterval(100);
    connect(TimerChangePage, &QTimer::timeout, this, &TFormCleanDisk::TimerChangePageTimer);
    // The activated signal comes only from a choice by the user, not from setCurrentIndex. Code
    // that changes the index must select the drive in the burner itself.
    connect(DeviceCB, &QComboBox::activated, this, [this] { SetActiveDeviceClick(); });
    connect(BtnNext, &QPushButton::clicked, this, &TFormCleanDisk::BtnNextClick);
    connect(BtnCancel, &QPushButton::clicked, this, &TFormCleanDisk::BtnCancelClick);
    connect(BtnDriveOpenClose, &QPushButton::clicked, this, &TFormCleanDisk::BtnDriveOpenCloseClick);

    // FormCreate.
    PostEraseMode = 0;
    PageControlEraseSteeps->setCurrentIndex(TabSelectDevice);
    FBurner = new TDiscBurner(this);
    FBurner->OnEraseDone = [this](QObject*, uint8_t, bool Failed) { BurnerEraseDone(Failed); };
    QString log;
    try {
        log = GetAppDataSubFolder(QStringLiteral("BURNER_LOG/voduz_cln.log"));
    } catch (...) {
        // Without the data folder the burner works unlogged.
        LogSwallowed("TFormCleanDisk.FormCreate");
    }
    (void)FBurner->InitializeASPI(false, QString(), log); // no drive: the list stays empty
    // Must follow InitializeASPI, since the list is filled from the burner's devices.
    SelectStartDevice();
    AbortedByUser = false;
    // ShowEraseFor may replace this and OpenAfterErase after construction. That is in time,
    // because they are first read once the dialog is shown or an erase has ended.
    ERASE_MODE = true;
    FirstActive = true;
    OpenAfterErase = true;
    IsEraseNow = false;
    CloseMode = false;
    TimerChangePage->start();
}

// The timer stops first because its handler uses the burner. The burner goes in this body, while
// the members and widgets that its end callback touches still exist.
TFormCleanDisk::~TFormCleanDisk()
{
    TimerChangePage->stop();
    // Stops an erase that still runs and waits for its thread.
    delete FBurner;
    FBurner = nullptr;
}

// Drops everything up to the first comma and keeps the rest unchanged: "0,D: X" gives "Drive D:
// X", and "a,b,c" gives "Drive b,c". A name without a comma is kept whole.
QString TFormCleanDisk::GetCorrectDeviceName(const QString& IncorrectName)
{
    const int comma = IncorrectName.indexOf(QLatin1Char(','));
    return QStringLiteral("Drive ") + (comma < 0 ? IncorrectName : IncorrectName.mid(comma + 1));
}

// The burner takes the index as one byte, so NumDevice must lie within 0 to 255; 256 would turn
// into 0.
QString TFormCleanDisk::GetDeviceName(int NumDevice) const
{
    return GetCorrectDeviceName(FBurner->GetDeviceName(uint8_t(NumDevice)));
}

// Refills the list and keeps the selection by position, not by name. If position 2 was selected
// and two drives are left, the first one stays selected, as Qt picks it when the empty box gets
// its first entry. The closing call selects that drive in the burner and also stores it as the
// remembered one.
void TFormCleanDisk::GetDevicesNames()
{
    const int selected = DeviceCB->currentIndex();
    DeviceCB->clear();
    for (int i = 0; i < FBurner->DeviceCount(); ++i)
        DeviceCB->addItem(GetDeviceName(i));
    if (selected >= 0 && selected < DeviceCB->count())
        DeviceCB->setCurrentIndex(selected);
    SetActiveDeviceClick();
}

// Returns true only when there is exactly one drive. With several, the remembered drive is
// selected if its text is still in the list, otherwise the first stays; with none, nothing is
// selected.
bool TFormCleanDisk::SelectStartDevice()
{
    // Filling the list makes its selected drive the remembered one: the drive
    // remembered before the dialog opened is read first.
    QString remembered;
    {
        TRegistry registry;
        if (OpenAppRegistryKey(&registry))
            remembered = registry.ReadString(QStringLiteral("LastActiveDevice"));
    }
    GetDevicesNames();
    if (DeviceCB->count() == 1) {
        DeviceCB->setCurrentIndex(0);
        return true;
    }
    GetDevicesNames();
    if (const int index = DeviceCB->findText(remembered); DeviceCB->count() > 1 && index >= 0)
        DeviceCB->setCurrentIndex(index);
    SetActiveDeviceClick();
    return false;
}

// An index outside the list falls back to the first drive. An empty list keeps its index of -1,
// and no drive is selected.
void TFormCleanDisk::SetActiveDeviceClick()
{
    if ((DeviceCB->currentIndex() < 0 || DeviceCB->currentIndex() >= DeviceCB->count()) && DeviceCB->count() > 0)
        DeviceCB->setCurrentIndex(0);
    if (DeviceCB->currentIndex() >= 0)
        SetActiveDevice(DeviceCB->currentIndex());
}

// The stored text has the same "Drive ..." form as the list entries, which is what lets
// SelectStartDevice find it again. If the registry key does not open, the drive is still selected
// but not remembered.
void TFormCleanDisk::SetActiveDevice(int NumDevice)
{
    (void)FBurner->SelectDevice(uint8_t(NumDevice)); // the list holds only drives found
    TRegistry registry;
    if (OpenAppRegistryKey(&registry))
        registry.WriteString(QStringLiteral("LastActiveDevice"), GetDeviceName(NumDevice));
}

// The disc type is tested first, so an empty drive gets the message about the missing disc and not
// the one about a disc that cannot be erased.
bool TFormCleanDisk::CheckDiskUse()
{
    if (FBurner->LoadedDiscIs() == mtUNKNOWN) {
        Prompt().MessageBox(sNoDiscInDrive, sAttention, MB_OK | MB_ICONINFORMATION);
        return false;
    }
    if (!FBurner->Erasable()) {
        Prompt().MessageBox(sDiscEraseProtected, sAttention, MB_OK | MB_ICONINFORMATION);
        return false;
    }
    return true;
}

void TFormCleanDisk::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // The zero timer puts FormActivate off until the event loop runs, so the dialog is shown
    // before a question can open over it. Two show events may both queue a call; FormActivate lets
    // only the first one through.
    if (FirstActive)
        QTimer::singleShot(0, this, &TFormCleanDisk::FormActivate);
}

void TFormCleanDisk::FormActivate()
{
    if (!FirstActive)
        return;
    FirstActive = false;
    // Without ERASE_MODE the click is made for the user, yet the question and the disc check still
    // come. If either says no, the dialog stays open on the drive choice.
    if (ERASE_MODE)
        PageControlEraseSteeps->setCurrentIndex(TabSelectDevice);
    else
        BtnNextClick();
}

// Acts by the sheet that is showing. On the drive choice it starts the erase; on the waiting
// sheet, where the button is hidden, the timer handler calls it to move on to success. On the
// other two sheets it does nothing.
void TFormCleanDisk::BtnNextClick()
{
    const int sheet = PageControlEraseSteeps->currentIndex();
    if (sheet == TabSelectDevice) {
        if (Prompt().MessageBox(sEraseQuestion, sProductName, MB_YESNO | MB_ICONQUESTION) != ModalResult::mrYes)
            return;
        if (!CheckDiskUse())
            return;
        // All that the end handler relies on is set up before EraseDisc. Reset later,
        // PostEraseMode could lose the outcome of an erase that ends quickly, and the cursor could
        // be restored before it was set.
        PostEraseMode = 0;
        TimerChangePage->start();
        PageControlEraseSteeps->setCurrentIndex(TabCleen);
        BtnNext->hide();
        BtnDriveOpenClose->hide();
        IsEraseNow = true;
        QApplication::setOverrideCursor(Qt::BusyCursor);
        if (!FBurner->EraseDisc(true)) {
            // The erase did not start: no end will come, so end it here.
            BurnerEraseDone(true);
        }
    } else if (sheet == TabCleen) {
        BtnCancel->setText(QStringLiteral("Закрыть"));
        PageControlEraseSteeps->setCurrentIndex(TabOK);
    }
}

// Leaves 1 in PostEraseMode for success and 2 for an error, and does not turn the sheet itself.
// After an abort by the user the value stays 0, so the timer changes nothing. The failure flag
// alone does not decide: the burner's error text is looked at too.
void TFormCleanDisk::BurnerEraseDone(bool EraseFailed)
{
    IsEraseNow = false;
    BurnClockState = 0;
    if (!EraseFailed) {
        PostEraseMode = 1;
    } else if (AbortedByUser) {
        Prompt().MessageBox(sOperationAbortedByUser, sAttention, MB_OK | MB_ICONERROR);
    } else {
        const QString error = FBurner->ErrorStringW();
        if (error.isEmpty() || error == QStringLiteral("Unknown/No Error!")) {
            PostEraseMode = 1;
        } else if (error.contains(QStringLiteral("hardware"), Qt::CaseInsensitive) &&
                   error.contains(QStringLiteral("1032"))) {
            // The drive reports "long write in progress" when the blanking
            // has in fact completed.
            PostEraseMode = 1;
        } else {
            PostEraseMode = 2;
            LabelErrText->setText(sEraseErrorCaption + QStringLiteral("\n\r") + error);
        }
    }
    // Override cursors form a stack in Qt, so each erase start needs exactly this one restore,
    // whatever the outcome.
    QApplication::restoreOverrideCursor();
}

// Does nothing while PostEraseMode is 0. Any outcome stops the timer and resets the value, so it
// is handled once.
void TFormCleanDisk::TimerChangePageTimer()
{
    if (PostEraseMode == 1) {
        TimerChangePage->stop();
        PostEraseMode = 0;
        FErased = true;
        // Relies on the waiting sheet still showing: only from there does this call lead to the
        // success sheet.
        BtnNextClick();
        FCancelResult = 1;
    } else if (PostEraseMode == 2) {
        TimerChangePage->stop();
        PostEraseMode = 0;
        FCancelResult = 2;
        BtnCancel->setText(QStringLiteral("Закрыть"));
        BtnNext->hide();
        BtnDriveOpenClose->hide();
        PageControlEraseSteeps->setCurrentIndex(TabError);
    } else {
        return;
    }
    // Reached after success and after an error alike, so the tray opens in both cases when the
    // option is set.
    if (OpenAfterErase)
        (void)FBurner->EjectMedium(false); // a drive without a tray motor stays closed
}

void TFormCleanDisk::BtnCancelClick()
{
    if (IsEraseNow) {
        if (Prompt().MessageBox(sAbortOperationQuestion, sProductName, MB_YESNO | MB_ICONQUESTION) !=
            ModalResult::mrYes)
            return;
        // Both flags are set before the burner is stopped. CloseMode keeps FormCloseQuery from
        // asking again, and AbortedByUser makes BurnerEraseDone report an abort instead of an
        // error.
        CloseMode = true;
        AbortedByUser = true;
        FBurner->ClearAll();
        // Read only now, because the timer may have noted a success while the question stood open;
        // the answer is then still 1.
        done(FErased ? 1 : 2);
        return;
    }
    const int sheet = PageControlEraseSteeps->currentIndex();
    if (sheet == TabOK || sheet == TabError) {
        done(FErased ? 1 : FCancelResult);
        return;
    }
    AbortedByUser = true;
    FBurner->ClearAll();
    done(2);
}

void TFormCleanDisk::BtnDriveOpenCloseClick()
{
    // Qt does not support exceptions that leave a slot, so they have to end here.
    try {
        (void)FBurner->EjectMedium(true);
    } catch (...) {
        // A tray that does not open leaves the dialog as it was.
        LogSwallowed("TFormCleanDisk.BtnDriveOpenCloseClick");
    }
}

// Asked by both closeEvent and reject; true lets the dialog close. It asks nothing when no erase
// is running or when BtnCancelClick has already had its answer.
bool TFormCleanDisk::FormCloseQuery()
{
    if (!IsEraseNow || CloseMode)
        return true;
    if (Prompt().MessageBox(sAbortOperationQuestion, sProductName, MB_YESNO | MB_ICONQUESTION) != ModalResult::mrYes)
        return false;
    AbortedByUser = true;
    FBurner->ClearAll();
    return true;
}

void TFormCleanDisk::closeEvent(QCloseEvent* Event)
{
    if (!FormCloseQuery()) {
        Event->ignore();
        return;
    }
    // The event is ignored on this road too, because done closes the dialog and carries the
    // result.
    Event->ignore();
    done(CloseResult());
}

// Escape comes here. The base version would always answer 0, which would hide a finished erase
// from the caller.
void TFormCleanDisk::reject()
{
    if (FormCloseQuery())
        done(CloseResult());
}

// ---- Launchers ---------------------------------------------------------------------------

namespace {

// The options are set between construction and showing, before FormActivate reads them. An index
// outside the list, such as -1, keeps the drive the constructor selected.
bool ShowEraseFor(QWidget* Owner, bool OpenAfterErase, bool EraseMode, int DeviceIndex)
{
    TFormCleanDisk form(Owner);
    form.ERASE_MODE = EraseMode;
    form.OpenAfterErase = OpenAfterErase;
    if (DeviceIndex >= 0 && DeviceIndex < form.DeviceCB->count()) {
        form.DeviceCB->setCurrentIndex(DeviceIndex);
        // Needed beside setCurrentIndex, which does not raise the activated signal and so would
        // leave the burner on the former drive.
        form.SetActiveDevice(DeviceIndex);
    }
    return ShowModalForm(form) == ModalResult::mrOk;
}

} // namespace

void RegisterEraseDialog()
{
    TMainForm::SetDialogOpener(TMainDialog::EraseDisc, [](QWidget* Owner) {
        TFormCleanDisk form(Owner);
        ShowModalForm(form);
    });
    TEraseDiscDialogLauncher launcher;
    // Opens the tray afterwards and starts with the erase question, on the drive chosen in the
    // drive box. Without that box, -1 keeps the dialog's own start drive.
    launcher.Show = [] {
        const TComboState* drives = PreInterface().DriveBox;
        return ShowEraseFor(QApplication::activeWindow(), true, false, drives ? drives->ItemIndex() : -1);
    };
    launcher.ShowFor = [](bool OpenAfterErase, bool EraseMode, int DeviceIndex) {
        return ShowEraseFor(QApplication::activeWindow(), OpenAfterErase, EraseMode, DeviceIndex);
    };
    SetEraseDiscDialogLauncher(launcher);
}
