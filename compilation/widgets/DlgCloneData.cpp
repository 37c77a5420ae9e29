/*
 * Puts a window over the copy logic in Data. Clicks and timer ticks go to Data, and Sync then
 * copies its state to the widgets and starts or stops the timers by its switches. In the other
 * direction Data reaches the window through callbacks set in the constructor, for prompts, erasing
 * and repainting during long steps. Closing asks Data.CloseQuery, which can refuse. The
 * insert-disc prompt is one setting shared by all these windows and has to be set before a copy
 * needs it.
 */
#include "compilation/widgets/DlgCloneData.h"

#include "compilation/widgets/DlgRewriteRequest.h"
#include "compilation/widgets/DropDownComboBox.h"
#include "compilation/widgets/WizardBurnStateView.h"
#include "engine/dbeDiscBurner.h"
#include "foundation/ZelAppUtils.h"
#include "platform/Clock.h"
#include "platform/ModalForm.h"
#include "platform/Prompt.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The prompt is created on first use, so it can be set even from another file's static
// initialisation.
TInsertDiscPrompt& InsertPrompt()
{
    static TInsertDiscPrompt prompt;
    return prompt;
}

// Timer periods follow the program clock's scale.
int Interval(int Ms)
{
    // At a scale of 0.01 a period of 500 ms becomes 5 ms. At 0.001 a period of 100 ms would round
    // to 0, and a timer with interval 0 fires on every pass of the event loop, so 1 ms is the
    // least.
    return std::max(1, int(std::lround(Ms * Clock::TimeScale())));
}

QWidget* Sheet(const QString& Name, QWidget* Parent)
{
    auto* w = new QWidget(Parent);
    w->setObjectName(Name);
    return w;
}

QLabel* Caption(const QString& Text, QWidget* Parent)
{
    auto* l = new QLabel(Text, Parent);
    l->setWordWrap(true);
    return l;
}

} // namespace

// The setting is looked up each time a prompt is needed, so a new one also reaches a window that
// is already open.
void SetCloneInsertDiscPrompt(TInsertDiscPrompt Prompt)
{
    InsertPrompt() = std::move(Prompt);
}

TFormCloneData::TFormCloneData(QWidget* Parent) : QDialog(Parent), Data(this)
{
    setObjectName(QStringLiteral("FormCloneData"));
    setWindowTitle(QStringLiteral("Копирование дисков"));
    setMinimumWidth(520);
    auto* layout = new QVBoxLayout(this);

    PageControlEraseSteeps = new QStackedWidget(this);
    PageControlEraseSteeps->setObjectName(QStringLiteral("PageControlEraseSteeps"));
    layout->addWidget(PageControlEraseSteeps, 1);

    // Choose the drives.
    TabSelectDevice = Sheet(QStringLiteral("TabSelectDevice"), PageControlEraseSteeps);
    auto* select = new QVBoxLayout(TabSelectDevice);
    DeviceCB = new QComboBox(TabSelectDevice);
    DeviceCB->setObjectName(QStringLiteral("DeviceCB"));
    CheckBoxIgnoreReadErr = new QCheckBox(QStringLiteral("Игнорировать ошибки чтения"), TabSelectDevice);
    CheckBoxIgnoreReadErr->setObjectName(QStringLiteral("CheckBoxIgnoreReadErr"));
    ComboBoxDataTo = new QComboBox(TabSelectDevice);
    ComboBoxDataTo->setObjectName(QStringLiteral("ComboBoxDataTo"));
    LabelSpeed = new QLabel(QStringLiteral("Скорость записи:"), TabSelectDevice);
    LabelSpeed->setObjectName(QStringLiteral("LabelSpeed"));
    auto* speeds = new TDropDownComboBox(TabSelectDevice);
    // A disc put in after the page opened has its speeds listed when the list drops down.
    connect(speeds, &TDropDownComboBox::DropDown, this, [this] { Data.SpeedCBDropDown(); });
    SpeedCB = speeds;
    SpeedCB->setObjectName(QStringLiteral("SpeedCB"));
    select->addWidget(Caption(QStringLiteral("Выберите привод с исходным диском:"), TabSelectDevice));
    select->addWidget(DeviceCB);
    select->addWidget(CheckBoxIgnoreReadErr);
    select->addSpacing(10);
    select->addWidget(Caption(QStringLiteral("Выберите привод для записи:"), TabSelectDevice));
    select->addWidget(ComboBoxDataTo);
    select->addSpacing(10);
    select->addWidget(LabelSpeed);
    select->addWidget(SpeedCB);
    select->addStretch();
    // Sync uses Data.Page directly as the index in this stack, so the pages must be added in the
    // order of the page numbers in TCloneData.
    PageControlEraseSteeps->addWidget(TabSelectDevice);

    // Progress: reading, then writing.
    TabProcess = Sheet(QStringLiteral("TabProcess"), PageControlEraseSteeps);
    auto* process = new QVBoxLayout(TabProcess);
    // The label, bar and percent parameters are references to pointers, so one call both builds a
    // row and fills the form's members for it.
    const auto progressRow = [&](QLabel*& Label, const QString& Text, QProgressBar*& Bar, QLabel*& Percent,
                                 const QString& BarName, const QString& PercentName) {
        Label = new QLabel(Text, TabProcess);
        Bar = new QProgressBar(TabProcess);
        Bar->setObjectName(BarName);
        Bar->setTextVisible(false);
        Percent = new QLabel(QStringLiteral("0%"), TabProcess);
        Percent->setObjectName(PercentName);
        Percent->setMinimumWidth(40);
        auto* row = new QHBoxLayout;
        row->addWidget(Bar, 1);
        row->addWidget(Percent);
        process->addWidget(Label);
        process->addLayout(row);
    };
    process->addStretch();
    progressRow(TempFilesLbl, QStringLiteral("Создание образа:"), TempFilesProgress, LabelP1,
                QStringLiteral("TempFilesProgress"), QStringLiteral("LabelP1"));
    process->addSpacing(10);
    progressRow(LabelProgressWrite, QStringLiteral("Запись образа:"), ProgressWrite, LabelP2,
                QStringLiteral("ProgressWrite"), QStringLiteral("LabelP2"));
    process->addStretch();
    PageControlEraseSteeps->addWidget(TabProcess);

    // Success.
    TabOK = Sheet(QStringLiteral("TabOK"), PageControlEraseSteeps);
    auto* ok = new QHBoxLayout(TabOK);
    auto* okIcon = new QLabel(TabOK);
    okIcon->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(32, 32));
    sLabel2 = new QLabel(QStringLiteral("Копирование диска успешно завершено..."), TabOK);
    sLabel2->setObjectName(QStringLiteral("sLabel2"));
    ok->addStretch();
    ok->addWidget(okIcon);
    ok->addWidget(sLabel2);
    ok->addStretch();
    PageControlEraseSteeps->addWidget(TabOK);

    // Error.
    sTabSheet4 = Sheet(QStringLiteral("sTabSheet4"), PageControlEraseSteeps);
    auto* err = new QHBoxLayout(sTabSheet4);
    auto* errIcon = new QLabel(sTabSheet4);
    errIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    errIcon->setAlignment(Qt::AlignTop);
    LabelErrText = new QLabel(sTabSheet4);
    LabelErrText->setObjectName(QStringLiteral("LabelErrText"));
    LabelErrText->setWordWrap(true);
    err->addWidget(errIcon);
    err->addWidget(LabelErrText, 1);
    PageControlEraseSteeps->addWidget(sTabSheet4);

    auto* buttons = new QHBoxLayout;
    BtnDriveOpenClose = new QPushButton(QStringLiteral("Открыть привод"), this);
    BtnDriveOpenClose->setObjectName(QStringLiteral("BtnDriveOpenClose"));
    BtnNext = new QPushButton(QStringLiteral("Копировать диск"), this);
    BtnNext->setObjectName(QStringLiteral("BtnNext"));
    BtnNext->setDefault(true);
    BtnCancel = new QPushButton(this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    buttons->addWidget(BtnDriveOpenClose);
    buttons->addStretch();
    buttons->addWidget(BtnNext);
    buttons->addWidget(BtnCancel);
    layout->addLayout(buttons);

    // Timers are created stopped. Sync starts them when Data turns on their switches.
    const auto timer = [this](QTimer*& Timer, const QString& Name, int Ms) {
        Timer = new QTimer(this);
        Timer->setObjectName(Name);
        Timer->setInterval(Interval(Ms));
    };
    timer(TimerChangePage, QStringLiteral("TimerChangePage"), 100);
    timer(TimerStartRec, QStringLiteral("TimerStartRec"), 1000);
    timer(TimerWrite, QStringLiteral("TimerWrite"), 500);

    // The dialogs the decisions open.
    Data.InsertDisc = [this](const QString& Message) {
        // With no prompt set the answer is cancel, as if the user had declined to insert a disc.
        return InsertPrompt() ? InsertPrompt()(this, Message) : ModalResult::mrCancel;
    };
    Data.AskRewrite = [this] {
        TFormRewriteRequest form(this);
        return ShowModalForm(form);
    };
    // The text passed in is not used; the erase dialog gets the position of the target drive in
    // the list of write drives.
    Data.EraseDisc = [this](const QString&) {
        return ShowEraseDiscDialogFor(false, false, Data.ComboBoxDataTo.ItemIndex());
    };
    // Before a wait or a prompt the window shows where the copy stands.
    Data.Changed = [this] {
        Sync();
        // Unlike update(), repaint() paints at once and does not wait for the event loop, which
        // cannot run while Data is busy in a long step.
        repaint();
    };

    // Widgets, timers and callbacks are all in place before this call, because a Changed call from
    // Data runs Sync, which touches every one of them. The combo boxes and bars are bound to
    // Data's state afterwards.
    Data.FormCreate();
    BindComboBox(DeviceCB, &Data.DeviceCB);
    BindComboBox(ComboBoxDataTo, &Data.ComboBoxDataTo);
    BindComboBox(SpeedCB, &Data.SpeedCB);
    BindProgressBar(TempFilesProgress, &Data.TempFilesProgress);
    BindProgressBar(ProgressWrite, &Data.ProgressWrite);
    CheckBoxIgnoreReadErr->setChecked(Data.CheckBoxIgnoreReadErr);

    // The activated signal comes only from a choice by the user, so an index set by the program
    // does not come back to Data as a click.
    connect(DeviceCB, &QComboBox::activated, this, [this] {
        Data.SetActiveDeviceClick(Data.DeviceCB);
        Sync();
    });
    connect(ComboBoxDataTo, &QComboBox::activated, this, [this] {
        Data.ComboBoxDataToChange();
        Sync();
    });
    connect(SpeedCB, &QComboBox::activated, this, [this] { Data.SetSpeed(); });
    connect(CheckBoxIgnoreReadErr, &QCheckBox::toggled, this, [this](bool On) { Data.CheckBoxIgnoreReadErr = On; });
    connect(BtnNext, &QPushButton::clicked, this, [this] { BtnNextClick(); });
    connect(BtnCancel, &QPushButton::clicked, this, [this] { BtnCancelClick(); });
    connect(BtnDriveOpenClose, &QPushButton::clicked, this, [this] { Data.BtnDriveOpenCloseClick(); });
    connect(TimerStartRec, &QTimer::timeout, this, [this] { TimerStartRecTimer(); });
    connect(TimerWrite, &QTimer::timeout, this, [this] { TimerWriteTimer(); });
    connect(TimerChangePage, &QTimer::timeout, this, [this] { TimerChangePageTimer(); });
    Sync();
}

TFormCloneData::~TFormCloneData()
{
    // The decisions' burner reports to this window no more.
    for (QTimer* t : {TimerChangePage, TimerStartRec, TimerWrite})
        t->stop();
}

void TFormCloneData::Sync()
{
    // A call that arrives while the widgets are being set returns at once, and the outer call
    // finishes the update.
    if (FSyncing)
        return;
    FSyncing = true;
    PageControlEraseSteeps->setCurrentIndex(Data.Page);
    LabelSpeed->setVisible(Data.SpeedRowVisible);
    SpeedCB->setVisible(Data.SpeedRowVisible);
    // Data may have no percent text yet; an empty one is shown as 0%.
    LabelP1->setText(Data.LabelP1.isEmpty() ? QStringLiteral("0%") : Data.LabelP1);
    LabelP2->setText(Data.LabelP2.isEmpty() ? QStringLiteral("0%") : Data.LabelP2);
    // A copy into a file has no write row.
    const bool writeRow = !Data.ImageFileTarget();
    for (QWidget* w : std::initializer_list<QWidget*>{LabelProgressWrite, ProgressWrite, LabelP2})
        w->setVisible(writeRow);
    LabelErrText->setText(Data.LabelErrText);
    BtnCancel->setText(Data.BtnCancelCaption);
    // The button needs both its own switch and the drive page, so it is hidden once the copy has
    // left that page, whatever the switch says.
    BtnNext->setVisible(Data.BtnNextVisible && Data.Page == TCloneData::pgSelectDevice);
    BtnDriveOpenClose->setVisible(Data.BtnDriveOpenCloseVisible);
    const auto follow = [](QTimer* Timer, bool On) {
        // Starting an active QTimer begins its interval again. Sync runs on every 100 ms page
        // tick, so without this check the 1000 ms timer could be pushed back each time and not
        // fire while those ticks go on.
        if (On && !Timer->isActive())
            Timer->start();
        else if (!On && Timer->isActive())
            Timer->stop();
    };
    follow(TimerStartRec, Data.TimerStartRec);
    follow(TimerWrite, Data.TimerWrite);
    follow(TimerChangePage, Data.TimerChangePage);
    FSyncing = false;
}

void TFormCloneData::BtnNextClick()
{
    // The checkbox is read once more before the step, so Data starts the copy with what the page
    // shows.
    if (Data.Page == TCloneData::pgSelectDevice)
        Data.CheckBoxIgnoreReadErr = CheckBoxIgnoreReadErr->isChecked();
    Data.BtnNextClick();
    Sync();
}

void TFormCloneData::TimerStartRecTimer()
{
    // The tick may wait for a drive or show dialogs: no tick runs inside another.
    TimerStartRec->stop();
    Data.TimerStartRecTick();
    // The timer stopped above runs again only if Data still has its switch on.
    Sync();
}

void TFormCloneData::TimerWriteTimer()
{
    Data.UpdateProgress();
    Sync();
}

void TFormCloneData::TimerChangePageTimer()
{
    Data.TimerChangePageTick();
    Sync();
}

void TFormCloneData::BtnCancelClick()
{
    // When Data refuses, the window stays open and Sync shows whatever the question changed in the
    // state.
    if (Data.CloseQuery()) {
        FClosing = true;
        done(ModalResult::mrCancel);
    }
    Sync();
}

// Escape arrives here in a QDialog, so it asks the same question as the cancel button instead of
// closing at once.
void TFormCloneData::reject()
{
    BtnCancelClick();
}

void TFormCloneData::closeEvent(QCloseEvent* Event)
{
    // After an agreed cancel, FClosing lets the event through without a question from this
    // handler. A refusal ends in ignore(), which keeps the window open.
    if (FClosing || Data.CloseQuery()) {
        FClosing = true;
        Event->accept();
        QDialog::closeEvent(Event);
        return;
    }
    Event->ignore();
}

void ShowCloneDataDialog(QWidget* Owner)
{
    TFormCloneData form(Owner);
    (void)ShowModalForm(form);
}
