/*
 * Runs one disc, image, rip, backup or restore task as a wizard of four pages: the task's own
 * sheets, the burn parameters, the progress and the finish. A table row per mode sets the steps,
 * burn mode and texts, and SetWizardMode puts the matching TWizardPage on the first page. Widgets
 * follow the shared State through its Changed signals, while the controller reaches back through
 * THost. ButtonNextClick moves forward and, on the parameters page, starts the run; the burner's
 * callbacks record the outcome and then press Next themselves to reach the finish page. Dialogs
 * and message pumping inside these calls let other events in, so the code reads page and status
 * again after a question, and TBusyScope holds back OnIdle until the outermost call has returned.
 */
#include "shell/DlgWizard.h"

#include "compilation/PreBurnerUnit.h"
#include "compilation/widgets/DropDownComboBox.h"
#include "compilation/widgets/WizardBurnStateView.h"
#include "engine/dbeDiscBurner.h"
#include "foundation/AnsiCodePage.h"
#include "foundation/AppRegistry.h"
#include "foundation/UserFolders.h"
#include "foundation/VLTypes.h"
#include "foundation/ZelAppUtils.h"
#include "foundation/ZelLocalization.h"
#include "platform/Clock.h"
#include "platform/DesktopShell.h"
#include "platform/Exceptions.h"
#include "platform/Prompt.h"
#include "platform/Registry.h"
#include "shell/DlgSelectDeviceAndFolder.h"
#include "shell/Main.h"
#include "shell/ShellPictures.h"
#include "shell/Timers.h"
#include "shell/WizardPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

// The state of the elapsed-time clock: 0 is stopped, 1 asks for a fresh start, 2 is counting.
// StartTask sets 1, TimerPlayerTimer turns 1 into 2 at its next tick, and the write and verify
// handlers set 0 when a run ends.
int BurnClockState = 0;

using namespace MessageBoxFlags;

namespace {

using ShellPictures::TGlyph;

// These values are compared with what FBurner->ComponentStatus() returns. WriteRunGoesOn takes 1,
// 2 and 4 as a run in progress, while ButtonCancelClick takes 0 and 7 as nothing left to wait for.
constexpr quint16 kIdle = 0;
constexpr quint16 kWriting = 1;
constexpr quint16 kErasing = 2;
constexpr quint16 kClosing = 4;
constexpr quint16 kAborted = 7;

const QString sStartBurn = QStringLiteral("Начать запись");
const QString sStartRip = QStringLiteral("Начать риппинг");
const QString sWriteComplete = QStringLiteral("Запись завершена успешно.");
const QString sWriteError = QStringLiteral("Во время записи произошла ошибка.");
const QString sVerifyError = QStringLiteral("Во время верификации произошла ошибка.");
const QString sVerifyMismatch = QStringLiteral("Ошибка верификации: ");
// Each followed by the reason on the next line.
const QString sNextStepFailed = QStringLiteral("Не удалось перейти к следующему шагу:");
const QString sBackStepFailed = QStringLiteral("Не удалось вернуться к предыдущему шагу:");
const QString sOpenDrive = QStringLiteral("Открыть привод с диском");
const QString sFinished = QStringLiteral("Запись завершена...");

// One task of the table: steps, burn mode, the burn-parameters sheet (0 disc,
// 1 image file, 2 rip folder), the finish button (empty: hidden), title and icon.
struct TModeInfo {
    // The key ModeInfo searches for. It is not the row's index: 3 and 13 have no row, so from mode
    // 4 on the two differ.
    int Mode;
    // The total shown after "из" in the header. It counts the sheets inside the task page as well
    // as the wizard pages, so it has to change along with the sheets of a task.
    int Steps;
    TBurnMode Burn;
    // An index into PageControlBurnParams, so it depends on the order in which BuildBurnParams
    // adds its sheets.
    int ParamsSheet;
    // UTF-8 text that must not be null: ShowOutcome reads its first character to learn whether the
    // task has a finish button.
    const char* FinishButton;
    const char* Title;
    TGlyph Icon;
};

// A mode without a row here has no page: SetWizardMode(3), for example, finds nothing, removes the
// old page and returns false. A new task needs its row here, its hints in WizardHint and its case
// in ButtonBackClick.
const TModeInfo kModes[] = {
    {0, 4, bumBurnDisc, 0, "", "Диск с данными", TGlyph::BurnData},
    {1, 5, bumBurnDisc, 0, "", "Диск с автозапуском", TGlyph::BurnAuto},
    {2, 4, bumBurnDisc, 0, "", "Дозаписать диск", TGlyph::ReburnData},
    {4, 5, bumBurnDisc, 0, "", "Создать MP3/WMA диск", TGlyph::BurnMP3},
    {5, 4, bumBurnDisc, 0, "", "Копировать музыку на диск", TGlyph::BurnMusicFiles},
    {6, 7, bumBurnDisc, 0, "", "DVD видео диск с нуля", TGlyph::BurnDVD},
    {7, 4, bumBurnDisc, 0, "", "DVD видео из папки", TGlyph::BurnDVDFolders},
    {8, 4, bumBurnDisc, 0, "", "Blu-ray диск из папки", TGlyph::BurnBR},
    {9, 4, bumBurnISO, 0, "", "Записать образ диска", TGlyph::BurnISO},
    {10, 4, bumCreateISO, 1, "Открыть папку с ISO-файлом", "Создать образ из файлов", TGlyph::CreateISO},
    {11, 4, bumRip, 2, "Открыть папку с файлами", "Риппинг Audio CD", TGlyph::RippingAudio},
    {12, 6, bumRip, 2, "Открыть папку с файлами", "Риппинг DVD-видео", TGlyph::RippingDVD},
    {14, 4, bumBurnDisc, 0, "", "Резервное копирование данных", TGlyph::StartHolvane},
    {15, 5, bumBurnDisc, 0, "", "Восстановление данных", TGlyph::StartDataRestore},
};

// Returns a pointer into the static table, valid for the life of the program, or null for an
// unknown mode. The -1 that ButtonCancelClick stores as project type is such a mode, which is why
// callers test the result.
const TModeInfo* ModeInfo(int Mode)
{
    for (const TModeInfo& m : kModes)
        if (m.Mode == Mode)
            return &m;
    return nullptr;
}

// The hint of the header for a mode, wizard page and inner sheet of the task
// page; a null string leaves the hint as it is.
QString WizardHint(int Mode, int Page, int Inner)
{
    const auto s = [](const char* Text) { return QString::fromUtf8(Text); };
    if (Mode == 14) {
        static const char* backup[] = {
            "Выберите файлы и папки для резервного копирования данных",
            "Настройка периодичности резервного копирования данных", "Выберите привод для записи резерной копии",
            "Производится первое резервирование данных", "Резервное копирование данных завершено"};
        // Backup and restore go through all five of their sheets inside the task page, so on
        // wizard pages 1 to 3 they have no hint and the null string keeps the last one. The range
        // check guards the array index.
        return Page == 0 && Inner >= 0 && Inner < 5 ? s(backup[Inner]) : QString();
    }
    if (Mode == 15) {
        static const char* restore[] = {
            "Выберите источник восстановления", "Выберите файлы и папки для восстановления данных",
            "Настройка параметров для восстановления данных", "Пожалуйста, подождите, идет восстановление данных...",
            "Процесс восстановления данных завершен"};
        return Page == 0 && Inner >= 0 && Inner < 5 ? s(restore[Inner]) : QString();
    }
    if (Page == 0) {
        switch (Mode) {
        case 0:
        case 2:
            return s("Добавьте файлы и папки для записи");
        case 1:
            return Inner == 0   ? s("Добавьте файлы и папки для записи")
                   : Inner == 1 ? s("Выберите файл автозапуска и иконку диска")
                                : QString();
        case 4:
            return Inner == 0 ? s("Выберите формат файлов и качество их кодирования")
                   : Inner == 1 ? s("Добавьте файлы и папки для записи")
                                : QString();
        case 5:
            return s("Добавьте музыку, для записи на диск");
        case 6: {
            static const char* video[] = {"Добавьте видео для записи на DVD", "Выберите меню для диска",
                                          "Редактирование меню DVD диска", "Выберите качество DVD видео на диске"};
            return Inner >= 0 && Inner < 4 ? s(video[Inner]) : QString();
        }
        case 7:
            // The sheet numbers 5 and 6 for the DVD and Blu-ray folder tasks are the same ones
            // ButtonBackClick tests for modes 7 and 8; the two places have to agree.
            return Inner == 5 ? s("Выберите DVD папки для записи на диск") : QString();
        case 8:
            return Inner == 6 ? s("Выберите Blu-ray папку для записи на диск") : QString();
        case 9:
            return s("Выберите образ для записи на диск");
        case 10:
            return s("Выберите файлы для создания образа диска");
        case 11:
            return s("Выберите звуковые дорожки, которые хотите сохранить на компьютер");
        case 12:
            // Sheet 2 has no text of its own, so the hint of the sheet before it stays in the
            // header.
            return Inner == 0   ? s("Выберите видеофрагменты для риппинга")
                   : Inner == 1 ? s("Выберите формат сохранения видеофрагментов")
                   : Inner == 3 ? s("Выберите параметры кодирования видеофрагментов")
                                : QString();
        default:
            return QString();
        }
    }
    // Below this point Page must be 1, 2 or 3, because each array has three entries and is read at
    // Page - 1: page 1 takes entry 0, page 3 entry 2. Unknown modes leave here, and modes 14 and
    // 15 have returned above.
    const bool known = ModeInfo(Mode) != nullptr;
    if (!known)
        return QString();
    if (Mode == 9) {
        static const char* image[] = {"Выберите привод для записи", "Запись выбранного образа диска...",
                                      "Запись образа диска завершена"};
        return s(image[Page - 1]);
    }
    if (Mode == 10) {
        static const char* create[] = {"Выберите путь для сохранения образа", "Создание образа данных",
                                       "Создание образа завершено"};
        return s(create[Page - 1]);
    }
    if (Mode == 11) {
        static const char* rip[] = {"Выберите папку для сохранения звуковых дорожек",
                                    "Пожалуйста, подождите, идет захват и конвертация данных...", "Риппинг завершен"};
        return s(rip[Page - 1]);
    }
    if (Mode == 12) {
        static const char* rip[] = {"Выберите путь для сохранения видеофрагментов",
                                    "Пожалуйста, подождите, идет захват и конвертация данных...",
                                    "Риппинг DVD видеофрагментов завершен"};
        return s(rip[Page - 1]);
    }
    // The common texts of the modes that write files to a disc; the image, rip and image-creating
    // tasks have returned with their own wording.
    static const char* burn[] = {"Выберите привод для записи", "Запись выбранных данных", "Запись диска завершена"};
    return s(burn[Page - 1]);
}

// The pictures of a progress row: the step running, the step done.
QPixmap StepPicture(TStepPicture Kind)
{
    // The size equals the fixed 20 by 20 labels of the progress rows. A new pixmap has undefined
    // content, so it is made transparent first; for None that blank picture is the result, which
    // clears a row's earlier mark.
    QPixmap pix(20, 20);
    pix.fill(Qt::transparent);
    if (Kind == TStepPicture::None)
        return pix;
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Kind == TStepPicture::Done ? QColor(60, 170, 80) : QColor(27, 161, 226));
    p.drawEllipse(QRectF(1, 1, 18, 18));
    QPen pen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    if (Kind == TStepPicture::Done) {
        path.moveTo(5.5, 10.5);
        path.lineTo(8.5, 13.5);
        path.lineTo(14.5, 6.5);
    } else {
        // Anything other than None and Done gets this arrow on the blue disc.
        path.moveTo(8, 5.5);
        path.lineTo(13, 10);
        path.lineTo(8, 14.5);
    }
    p.drawPath(path);
    return pix;
}

// The handler lives in a function-local static, so it exists from the first call on, whatever the
// order in which other static objects are set up. SetPowerOffHandler and RequestPowerOff share it.
std::function<bool()>& PowerOffHandler()
{
    static std::function<bool()> handler;
    return handler;
}

// Makes the button mirror its state in one direction, from State to widget. The button is the
// connection's context, so the connection ends with it; State is captured by reference and has to
// live as long as the connection. The direct call to sync at the end is needed because a value set
// before the connection sends no signal any more.
void BindButton(QPushButton* Button, TButtonState& State)
{
    const auto sync = [Button, &State] {
        Button->setEnabled(State.Enabled());
        Button->setText(State.Caption());
    };
    QObject::connect(&State, &TButtonState::Changed, Button, sync);
    sync();
}

// Mirrors a gauge in a progress bar. Qt shows a bar with the range 0 to 0 as endlessly busy and
// ignores a value outside the range, so the maximum is at least 1 and the position is clamped: Max
// 0 with Position 5 becomes range 0 to 1 and value 1.
void BindGauge(QProgressBar* Bar, TGaugeState& Gauge)
{
    const auto sync = [Bar, &Gauge] {
        Bar->setRange(0, std::max(1, Gauge.Max()));
        Bar->setValue(std::clamp(Gauge.Position(), 0, std::max(1, Gauge.Max())));
    };
    QObject::connect(&Gauge, &TGaugeState::Changed, Bar, sync);
    sync();
}

QLabel* BoldLabel(const QString& Text, QWidget* Parent)
{
    auto* label = new QLabel(Text, Parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

} // namespace

// Replaces what RequestPowerOff does; passing an empty function brings back the system request.
void SetPowerOffHandler(std::function<bool()> Handler)
{
    PowerOffHandler() = std::move(Handler);
}

// Returns true when the handler says so or, without a handler, when systemctl ends normally with
// exit code 0. The call blocks for up to 30 seconds; a program that cannot be started and one that
// has not finished by then both give false.
bool RequestPowerOff()
{
    if (PowerOffHandler())
        return PowerOffHandler()();
    // An ordinary request: the system's inhibitors and policies decide, and
    // nothing is forced over open work of other programs.
    QProcess process;
    process.start(QStringLiteral("systemctl"), {QStringLiteral("poweroff")});
    if (!process.waitForFinished(30000))
        return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// ---- The controller's side of the wizard ---------------------------------------------

class TFormWizard::THost final : public IWizardHost {
public:
    // The controller drives the wizard through this adapter, which forwards to the methods behind
    // the buttons, so a call from the controller and a click take the same road. The wizard owns
    // it in FHost and takes it back from the controller in its destructor, since FW is a plain
    // reference.
    explicit THost(TFormWizard& W) : FW(W) {}
    void SetWizardMode(int Mode) override { FW.SetWizardMode(Mode); }
    void ButtonNextClick() override { FW.ButtonNextClick(FW.ButtonNext); }
    void ButtonCancelClick() override { FW.ButtonCancelClick(FW.ButtonCancel); }
    // The sense is inverted: locking the window turns updates off, and each lock needs its unlock
    // before the wizard repaints again.
    void LockWindowUpdate(bool Lock) override { FW.setUpdatesEnabled(!Lock); }
    void MainItemRENABLE(bool Enabled) override
    {
        if (FW.FMain)
            FW.FMain->MainItemRENABLE(Enabled);
    }
    TDiscBurner* Burner() override { return FW.FBurner; }
    // The burn could not go on: from the progress page back to the burn parameters.
    void ButtonBackClick() override
    {
        // Steps back from the progress or finish page but not from the parameters page, so a
        // refused burn cannot throw the user back into the task's sheets. The caption is refreshed
        // in either case.
        if (FW.State.WizardPage() > 1)
            FW.StepBack();
        FW.UpdateCaption(FW.FC.ProjectType);
    }
    void UpdateCaption(int Mode) override { FW.UpdateCaption(Mode); }
    void BurnDidNotStart(const QString& Reason) override { FW.BurnDidNotStart(Reason); }

private:
    TFormWizard& FW;
};

// Marks a wizard method as running. Scopes nest: a write-done callback that presses Next on the
// way makes the count 2, and it has to return to 0 before the hosting hears OnIdle.
TFormWizard::TBusyScope::TBusyScope(TFormWizard& W) : FW(&W)
{
    ++W.FBusy;
}

TFormWizard::TBusyScope::~TBusyScope()
{
    if (!FW)
        return;
    // OnIdle runs only when the outermost scope ends. The function is copied to a local first,
    // because freeing the wizard would also destroy the stored function while it is still
    // executing.
    if (--FW->FBusy == 0 && FW->OnIdle) {
        // The hosting may free the wizard from here: nothing of it is used after.
        const auto idle = FW->OnIdle;
        idle();
    }
}

// ---- Creation and destruction -------------------------------------------------------

TFormWizard::TFormWizard(TMainForm* Main, TCompilationController& Controller, QWidget* Parent)
    : QWidget(Parent), FC(Controller), FMain(Main), FHost(std::make_unique<THost>(*this)), FBurnDialogs(this),
      FCompilationDialogs(Controller, this)
{
    setObjectName(QStringLiteral("FormWizard"));
    // The lambda reads FBurner when it is called, not now: at this point the burner does not exist
    // yet, FormCreate makes it below.
    FBurnDialogs.Burner = [this] { return FBurner; };
    FBurnDialogs.RipSourceChooser = [this](TComboState& DeviceCB, QString& Folder) {
        // Asked before the wizard shows: the main window owns the dialog.
        QWidget* owner = FMain ? static_cast<QWidget*>(FMain.data()) : this;
        return SelectRipSourceDialog(owner, FC, FBurner, DeviceCB, Folder);
    };
    FCompilationDialogs.AutorunChooser = [this](int DockMode, QString& Text, int& Id) {
        return SelectAutorunElementDialog(this, FC, DockMode, Text, Id);
    };
    FormCreate();
}

// Builds the form in an order that matters: the widgets first, then the timers, then the burner,
// then the bindings between State and widgets, and last the publishing to the controller, so that
// whoever calls back finds a complete wizard.
void TFormWizard::FormCreate()
{
    State.BlockBtn = false;
    BtnBackUse = false;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    BuildHeader();
    layout->addWidget(PanelCategoryInfo1);

    PageControlWizard = new QStackedWidget(this);
    PageControlWizard->setObjectName(QStringLiteral("PageControlWizard"));
    PageDataEditor = new QWidget(PageControlWizard);
    PageDataEditor->setObjectName(QStringLiteral("PageDataEditor"));
    // SetWizardMode adds the page of the current task to this layout.
    auto* dock = new QVBoxLayout(PageDataEditor);
    dock->setContentsMargins(0, 0, 0, 0);
    // The order of these four additions is the meaning of State.WizardPage(): 0 is the task page,
    // 1 the burn parameters, 2 the progress, 3 the finish. The whole navigation compares with
    // these numbers.
    PageControlWizard->addWidget(PageDataEditor);
    PageControlWizard->addWidget(BuildBurnParams());
    PageControlWizard->addWidget(BuildProgress());
    PageControlWizard->addWidget(BuildFinish());
    layout->addWidget(PageControlWizard, 1);
    BuildBottom();
    layout->addWidget(PanelBottom);

    // Timers, with the intervals of the form.
    State.WriteTimer.setInterval(50);
    connect(&State.WriteTimer, &QTimer::timeout, this, &TFormWizard::WriteTimerTimer);
    VerifyTimer = new QTimer(this);
    VerifyTimer->setInterval(50);
    connect(VerifyTimer, &QTimer::timeout, this, &TFormWizard::WriteTimerTimer);
    TimerPlayer = new QTimer(this);
    TimerPlayer->setObjectName(QStringLiteral("TimerPlayer"));
    // This timer runs for the life of the form. Its slow tick does nothing but keep the interval
    // while the clock is stopped; StartTask and the clock itself shorten it for a run.
    TimerPlayer->setInterval(ProgramIntervalMs(5000));
    connect(TimerPlayer, &QTimer::timeout, this, &TFormWizard::TimerPlayerTimer);
    TimerPlayer->start();
    TimerUpdateInfoDisk = new QTimer(this);
    TimerUpdateInfoDisk->setObjectName(QStringLiteral("TimerUpdateInfoDisk"));
    // Not started here: ButtonNextClick runs this timer while the burn parameters are shown and
    // stops it elsewhere.
    TimerUpdateInfoDisk->setInterval(ProgramIntervalMs(4444));
    connect(TimerUpdateInfoDisk, &QTimer::timeout, this, &TFormWizard::TimerUpdateInfoDiskTimer);

    PageControlWizard->setCurrentIndex(0);
    PageControlBurnParams->setCurrentIndex(0);

    // The drives: the engine's command log goes into the user's folder.
    FBurner = new TDiscBurner(this);
    FBurner->SetReplaceFile(true);
    FBurner->SetVolumeIDW(QStringLiteral("My Disc"));
    FBurner->SetCacheSize(64);
    FBurner->SetUDFBridge(false);
    // The three callbacks capture this and are delivered to the wizard's own handlers, which need
    // just the failure flag and, for a verify, the file number. The destructor deletes the burner
    // while the wizard's members still exist.
    FBurner->OnWriteDone = [this](QObject*, uint8_t, bool Failed) { BurnerWriteDone(Failed); };
    FBurner->OnEraseDone = [this](QObject*, uint8_t, bool Failed) { BurnerEraseDone(Failed); };
    FBurner->OnVerifyDone = [this](QObject*, uint8_t, int FileId, bool Failed) { BurnerVerifyDone(FileId, Failed); };
    QString log;
    try {
        log = GetAppDataSubFolder(QStringLiteral("BURNER_LOG/voduz.log"));
    } catch (...) {
        // Without the user's folder the drives still work, unlogged.
        LogSwallowed("TFormWizard.FormCreate");
    }
    (void)FBurner->InitializeASPI(false, QString(), log); // no drive found leaves the lists empty
    State.Burner = FBurner;

    // The widgets follow the burn state from now on.
    BindComboBox(DeviceCB, &State.DeviceCB);
    BindComboBox(SpeedCB, &State.SpeedCB);
    BindButton(ButtonBack, State.ButtonBack);
    BindButton(ButtonNext, State.ButtonNext);
    BindButton(ButtonCancel, State.ButtonCancel);
    BindGauge(PrepareProgress, State.PrepareProgress);
    BindGauge(TempFilesProgress, State.TempFilesProgress);
    BindGauge(BurnProgress, State.BurnProgress);
    BindGauge(VerifyProgress, State.VerifyProgress);
    // Set after the bindings, so that the change signal carries the captions to the buttons, which
    // were created without text.
    State.ButtonBack.SetCaption(QStringLiteral("Назад"));
    State.ButtonNext.SetCaption(sNext);
    State.ButtonCancel.SetCaption(QStringLiteral("Отмена"));
    connect(&State, &TWizardBurnState::Changed, this, &TFormWizard::SyncFromState);
    // Copies the edit's default name into State before the first sync. SyncFromState writes
    // State's text into the edit when the two differ, so without this line the default would be
    // replaced.
    State.SetEditDiskLabel(EditDiskLabel->text());
    SyncFromState();

    SetStartParametrs();

    TRegistry registry;
    try {
        // When the key does not open, both paths stay as they are and the folder tests below
        // decide.
        if (OpenAppRegistryKey(&registry)) {
            LastDVDRipPath = registry.ReadString(QStringLiteral("LastDVDRipPath"));
            LastCDRipPath = registry.ReadString(QStringLiteral("LastCDRipPath"));
        }
    } catch (...) {
        // Unreadable folders fall back to the user's video and music folders below.
        LogSwallowed("TFormWizard.FormCreate");
    }
    // Covers a folder that was never saved as well as one that has been removed since: neither is
    // an existing directory, so the user's own folder takes its place.
    if (!QFileInfo(LastDVDRipPath).isDir())
        LastDVDRipPath = GetMyVideoFolder();
    if (!QFileInfo(LastCDRipPath).isDir())
        LastCDRipPath = GetMyMusicFolder();
}

// Takes the wizard apart in order: encoding stops, the page goes, the project is closed, the rip
// folder is saved, the controller's pointers are withdrawn and the burner is deleted last. Each
// part that may throw has its own try, since an exception must not leave a destructor and a
// failure in one part must not skip the rest.
TFormWizard::~TFormWizard()
{
    try {
        UnloadAVLibs();
    } catch (...) {
        // Nothing can be reported from a destructor.
        LogSwallowed("TFormWizard.Destroy");
    }
    try {
        if (DockForm) {
            // The member is cleared before the deletion, so code that runs while the page is being
            // destroyed finds no page instead of a half-destroyed one.
            TWizardPage* page = DockForm;
            DockForm = nullptr;
            delete page;
        }
        FC.CloseProjectQuery(false);
    } catch (...) {
        // Nothing can be reported from a destructor.
        LogSwallowed("TFormWizard.Destroy");
    }
    TRegistry registry;
    try {
        if (OpenAppRegistryKey(&registry))
            registry.WriteString(QStringLiteral("LastDVDRipPath"), LastDVDRipPath);
    } catch (...) {
        // Nothing can be reported from a destructor.
        LogSwallowed("TFormWizard.Destroy");
    }
    // Each pointer is withdrawn only if it still leads to this wizard; one that another wizard has
    // published in the meantime is left alone.
    if (FC.Wizard == FHost.get())
        FC.Wizard = nullptr;
    if (FC.WizardState == &State)
        FC.PublishWizard(nullptr);
    if (FC.BurnDialogs == &FBurnDialogs)
        FC.BurnDialogs = nullptr;
    if (FC.Dialogs == &FCompilationDialogs)
        FC.Dialogs = nullptr;
    // The timer is stopped and State loses its pointer before the burner goes, so nothing that
    // runs during the deletion reaches it through State.
    State.WriteTimer.stop();
    State.Burner = nullptr;
    delete FBurner; // stops a run that goes on and waits for its threads
    FBurner = nullptr;
}

void TFormWizard::BuildHeader()
{
    PanelCategoryInfo1 = new QWidget(this);
    PanelCategoryInfo1->setObjectName(QStringLiteral("PanelCategoryInfo1"));
    // A plain child widget does not paint its palette's window colour unless this is set; without
    // it the white chosen below would not appear.
    PanelCategoryInfo1->setAutoFillBackground(true);
    QPalette pal = PanelCategoryInfo1->palette();
    pal.setColor(QPalette::Window, Qt::white);
    PanelCategoryInfo1->setPalette(pal);
    PanelCategoryInfo1->setFixedHeight(76);
    ImageIconCategory1 = new QLabel(PanelCategoryInfo1);
    ImageIconCategory1->setFixedSize(48, 48);
    LabelCategory1 = new QLabel(PanelCategoryInfo1);
    QFont title = LabelCategory1->font();
    title.setBold(true);
    title.setPixelSize(18);
    LabelCategory1->setFont(title);
    LabelCategoryHint1 = new QLabel(PanelCategoryInfo1);
    LabelCategoryHint1->setStyleSheet(QStringLiteral("color: #505050;"));
    LabelStep = new QLabel(QStringLiteral("шаг"), PanelCategoryInfo1);
    LabelStepCurrent = new QLabel(QStringLiteral("1"), PanelCategoryInfo1);
    LabelTo = new QLabel(QStringLiteral("из"), PanelCategoryInfo1);
    // Empty until SetWizardMode knows the number of steps of the task.
    LabelStepCount = new QLabel(PanelCategoryInfo1);
    for (QLabel* l : {LabelStepCurrent, LabelStepCount}) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    auto* texts = new QVBoxLayout;
    texts->addStretch();
    texts->addWidget(LabelCategory1);
    texts->addWidget(LabelCategoryHint1);
    texts->addStretch();
    auto* row = new QHBoxLayout(PanelCategoryInfo1);
    row->setContentsMargins(16, 8, 20, 8);
    row->addWidget(ImageIconCategory1);
    row->addSpacing(12);
    row->addLayout(texts, 1);
    for (QLabel* l : {LabelStep, LabelStepCurrent, LabelTo, LabelStepCount})
        row->addWidget(l);
}

// Creates the three parameter sheets in the order disc, image file, rip folder. That order gives
// the indices 0, 1 and 2 used in the ParamsSheet column of kModes.
QWidget* TFormWizard::BuildBurnParams()
{
    PageBurnParams = new QWidget(this);
    PageBurnParams->setObjectName(QStringLiteral("PageBurnParams"));
    auto* outer = new QVBoxLayout(PageBurnParams);
    PageControlBurnParams = new QStackedWidget(PageBurnParams);
    outer->addWidget(PageControlBurnParams);

    // The disc sheet.
    PageDiskParams = new QWidget(PageControlBurnParams);
    PageDiskParams->setObjectName(QStringLiteral("PageDiskParams"));
    auto* disk = new QVBoxLayout(PageDiskParams);
    auto* drive = new QGroupBox(QStringLiteral("Выбор привода для записи"), PageDiskParams);
    auto* grid = new QGridLayout(drive);
    DeviceCB = new QComboBox(drive);
    DeviceCB->setObjectName(QStringLiteral("DeviceCB"));
    DeviceCB->setMinimumWidth(420);
    // The local variable keeps the derived type, because the DropDown signal connected at the end
    // of this method belongs to it, not to the type SpeedCB is used as.
    auto* speeds = new TDropDownComboBox(drive);
    SpeedCB = speeds;
    SpeedCB->setObjectName(QStringLiteral("SpeedCB"));
    LabelDistLabel = new QLabel(QStringLiteral("Имя диска:"), drive);
    EditDiskLabel = new QLineEdit(QStringLiteral("Мой диск"), drive);
    EditDiskLabel->setObjectName(QStringLiteral("EditDiskLabel"));
    EditDiskLabel->setMaxLength(15);
    EditDiskLabel->setToolTip(QStringLiteral("Введите имя диска"));
    EditDiskLabel->setPlaceholderText(QStringLiteral("Введите имя диска"));
    BtnDriveOpenClose = new QPushButton(QStringLiteral("Открыть привод"), drive);
    BtnDriveOpenClose->setObjectName(QStringLiteral("BtnDriveOpenClose"));
    grid->addWidget(new QLabel(QStringLiteral("Привод:"), drive), 0, 0);
    grid->addWidget(DeviceCB, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Скорость записи:"), drive), 1, 0);
    grid->addWidget(SpeedCB, 1, 1);
    grid->addWidget(BtnDriveOpenClose, 1, 2);
    grid->addWidget(LabelDistLabel, 2, 0);
    grid->addWidget(EditDiskLabel, 2, 1);
    grid->setColumnStretch(1, 1);
    disk->addWidget(drive);
    auto* options = new QGroupBox(QStringLiteral("Дополнительные параметры"), PageDiskParams);
    auto* optionsLayout = new QVBoxLayout(options);
    FinalCB = new QCheckBox(QStringLiteral("Финализировать диск"), options);
    FinalCB->setObjectName(QStringLiteral("FinalCB"));
    // Hidden until UpdateDiscInfo has looked at the disc: ButtonNextClick and the disc timer show
    // it when IsWriteOnceDisc() says so.
    FinalCB->hide();
    VerifycationCB = new QCheckBox(QStringLiteral("Верификация данных после записи"), options);
    VerifycationCB->setObjectName(QStringLiteral("VerifycationCB"));
    PowerOffCB = new QCheckBox(QStringLiteral("Выключить ПК после записи"), options);
    PowerOffCB->setObjectName(QStringLiteral("PowerOffCB"));
    for (QCheckBox* box : {FinalCB, VerifycationCB, PowerOffCB})
        optionsLayout->addWidget(box);
    disk->addWidget(options);
    auto* info = new QGroupBox(QStringLiteral("Информация о приводе и диске"), PageDiskParams);
    auto* infoLayout = new QVBoxLayout(info);
    DiskInfoLbl = new QLabel(info);
    DiskInfoLbl->setObjectName(QStringLiteral("DiskInfoLbl"));
    DiskInfoLbl->setWordWrap(true);
    DiskInfoLbl->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    infoLayout->addWidget(DiskInfoLbl);
    disk->addWidget(info, 1);
    PageControlBurnParams->addWidget(PageDiskParams);

    // The image-file sheet.
    PageISOParams = new QWidget(PageControlBurnParams);
    PageISOParams->setObjectName(QStringLiteral("PageISOParams"));
    auto* iso = new QVBoxLayout(PageISOParams);
    auto* isoBox = new QGroupBox(QStringLiteral("Параметры создания ISO"), PageISOParams);
    auto* isoRow = new QHBoxLayout(isoBox);
    ISPEdit = new QLineEdit(isoBox);
    ISPEdit->setObjectName(QStringLiteral("ISPEdit"));
    sBitBtn1 = new QPushButton(QStringLiteral("Обзор"), isoBox);
    sBitBtn1->setObjectName(QStringLiteral("sBitBtn1"));
    isoRow->addWidget(new QLabel(QStringLiteral("Путь для сохранения ISO:"), isoBox));
    isoRow->addWidget(ISPEdit, 1);
    isoRow->addWidget(sBitBtn1);
    iso->addWidget(isoBox);
    auto* isoInfo = new QGroupBox(QStringLiteral("Информация об образе диска"), PageISOParams);
    auto* isoInfoLayout = new QVBoxLayout(isoInfo);
    auto* isoText =
        new QLabel(QStringLiteral("ISO-образ — это один файл, который хранит всё содержимое диска: файлы, папки и "
                                  "файловую систему. Его можно записать на диск позже (задача «Записать образ диска») "
                                  "или открыть программой, которая умеет подключать образы."),
                   isoInfo);
    isoText->setWordWrap(true);
    isoInfoLayout->addWidget(isoText);
    iso->addWidget(isoInfo);
    iso->addStretch();
    PageControlBurnParams->addWidget(PageISOParams);

    // The rip-folder sheet.
    PageSelectRip = new QWidget(PageControlBurnParams);
    PageSelectRip->setObjectName(QStringLiteral("PageSelectRip"));
    auto* rip = new QVBoxLayout(PageSelectRip);
    auto* ripRow = new QHBoxLayout;
    RipSelectEdit = new QLineEdit(PageSelectRip);
    // The folder cannot be typed; it changes through State.SetRipSelectEdit, from the folder
    // dialog or from the path remembered for the rip tasks.
    RipSelectEdit->setReadOnly(true);
    RipSelectEdit->setPlaceholderText(QStringLiteral("[Не выбрано]"));
    RipSelectBtn = new QPushButton(QStringLiteral("Обзор..."), PageSelectRip);
    ripRow->addWidget(new QLabel(QStringLiteral("Выберите папку:"), PageSelectRip));
    ripRow->addWidget(RipSelectEdit, 1);
    ripRow->addWidget(RipSelectBtn);
    LabelInfoFolders2 = new QLabel(PageSelectRip);
    rip->addStretch();
    rip->addLayout(ripRow);
    rip->addWidget(LabelInfoFolders2);
    rip->addStretch();
    PageControlBurnParams->addWidget(PageSelectRip);

    // The activated signal comes when the user picks an entry, not when the program changes the
    // selection, so filling the list from State does not apply a device by itself.
    connect(DeviceCB, &QComboBox::activated, this, [this] { DeviceCBChange(); });
    connect(speeds, &TDropDownComboBox::DropDown, this, [this] { SpeedCBDropDown(); });
    connect(BtnDriveOpenClose, &QPushButton::clicked, this, [this] { BtnDriveOpenCloseClick(); });
    connect(sBitBtn1, &QPushButton::clicked, this, [this] { sBitBtn1Click(); });
    connect(RipSelectBtn, &QPushButton::clicked, this, [this] { RipSelectBtnClick(); });
    // The textChanged signal also fires for text set by the program. FSyncing tells the two apart
    // and keeps SyncFromState from feeding its own change back into State.
    connect(EditDiskLabel, &QLineEdit::textChanged, this, [this](const QString& T) {
        if (!FSyncing)
            State.SetEditDiskLabel(T);
    });
    // The textEdited signal comes for typing alone, so no guard is needed here. The path is kept
    // in two places, the edit's state and ISOFileName, and both have to change together, as in
    // sBitBtn1Click.
    connect(ISPEdit, &QLineEdit::textEdited, this, [this](const QString& T) {
        State.SetISPEdit(T);
        State.ISOFileName = T;
    });
    // The boxes feed State in one direction; SyncFromState does not set them from it.
    connect(FinalCB, &QCheckBox::toggled, this, [this](bool On) { State.FinalCB = On; });
    connect(VerifycationCB, &QCheckBox::toggled, this, [this](bool On) { State.VerifycationCB = On; });
    connect(PowerOffCB, &QCheckBox::toggled, this, [this](bool On) { State.PowerOffCB = On; });
    return PageBurnParams;
}

// Builds the progress page: a stack with the write sheet at index 0 and the erase sheet at index
// 1, chosen by State.WriteProgressPage(), and the elapsed time beneath both.
QWidget* TFormWizard::BuildProgress()
{
    PageProgress = new QWidget(this);
    PageProgress->setObjectName(QStringLiteral("PageProgress"));
    auto* outer = new QVBoxLayout(PageProgress);
    PageControlWriteProgress = new QStackedWidget(PageProgress);
    auto* write = new QWidget(PageControlWriteProgress);
    write->setObjectName(QStringLiteral("PageProgressWrite"));
    auto* grid = new QGridLayout(write);
    grid->setVerticalSpacing(14);
    // Creates one row of caption, bar and picture. The pointers are taken by reference, so the
    // call fills the members themselves, which StartTask later hides or shows row by row.
    const auto row = [&](int Row, QLabel*& Caption, const QString& Text, QProgressBar*& Bar, QLabel*& Picture) {
        Caption = new QLabel(Text, write);
        Caption->setMinimumWidth(220);
        Bar = new QProgressBar(write);
        Bar->setTextVisible(false);
        Bar->setFixedHeight(18);
        Picture = new QLabel(write);
        Picture->setFixedSize(20, 20);
        grid->addWidget(Caption, Row, 0);
        grid->addWidget(Bar, Row, 1);
        grid->addWidget(Picture, Row, 2);
    };
    row(0, PrepareFilesLbl, QStringLiteral("Подготовка файлов:"), PrepareProgress, PrepareFilesImg);
    row(1, TempFilesLbl, QStringLiteral("Создание временных файлов:"), TempFilesProgress, TempFilesImg);
    row(2, BurnFilesLbl, QStringLiteral("Запись файлов:"), BurnProgress, BurnFilesImg);
    row(3, VerifyFilesLbl, QStringLiteral("Верификация данных:"), VerifyProgress, VerifyFilesImg);
    grid->setColumnStretch(1, 1);
    // Row 5 holds the conversion picture and takes the spare height; while the picture is hidden,
    // the stretch keeps the rows above together at the top.
    grid->setRowStretch(5, 1);
    ProgressInfoLbl = new QLabel(write);
    ProgressInfoLbl->setObjectName(QStringLiteral("ProgressInfoLbl"));
    grid->addWidget(ProgressInfoLbl, 4, 0, 1, 3);
    // The frame a conversion works on (DVD rip); shown once one arrives.
    Image32 = new QLabel(write);
    Image32->setObjectName(QStringLiteral("Image32"));
    Image32->setAlignment(Qt::AlignCenter);
    Image32->setMinimumSize(320, 180);
    Image32->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    Image32->hide();
    grid->addWidget(Image32, 5, 0, 1, 3);
    PageControlWriteProgress->addWidget(write);
    auto* erase = new QWidget(PageControlWriteProgress);
    auto* eraseLayout = new QVBoxLayout(erase);
    eraseLayout->addStretch();
    eraseLayout->addWidget(new QLabel(QStringLiteral("Пожалуйста, подождите, идет очистка диска..."), erase), 0,
                           Qt::AlignHCenter);
    eraseLayout->addStretch();
    PageControlWriteProgress->addWidget(erase);
    outer->addWidget(PageControlWriteProgress, 1);
    auto* times = new QHBoxLayout;
    TimeLabel1 = new QLabel(sTimeElapsed + QStringLiteral(": 00:00:00"), PageProgress);
    TimeLabel1->setObjectName(QStringLiteral("TimeLabel1"));
    TimeLabel2 = new QLabel(QStringLiteral("Осталось: 00:00:00"), PageProgress);
    TimeLabel2->hide();
    times->addWidget(TimeLabel1);
    times->addStretch();
    times->addWidget(TimeLabel2);
    outer->addLayout(times);
    return PageProgress;
}

QWidget* TFormWizard::BuildFinish()
{
    PageFinish = new QWidget(this);
    PageFinish->setObjectName(QStringLiteral("PageFinish"));
    auto* layout = new QVBoxLayout(PageFinish);
    ImageFinish = new QLabel(PageFinish);
    // A placeholder until SetWizardMode puts the icon of the chosen task here.
    ImageFinish->setPixmap(ShellPictures::Glyph(TGlyph::BurnData, 128));
    LabelWriteComplite = BoldLabel(sFinished, PageFinish);
    LabelWriteComplite->setObjectName(QStringLiteral("LabelWriteComplite"));
    // A failure names its reason (a drive error, a file path) below its sentence.
    LabelWriteComplite->setWordWrap(true);
    LabelWriteComplite->setAlignment(Qt::AlignCenter);
    OpenFolderButton = new QPushButton(sOpenDrive, PageFinish);
    OpenFolderButton->setObjectName(QStringLiteral("OpenFolderButton"));
    layout->addStretch();
    layout->addWidget(ImageFinish, 0, Qt::AlignHCenter);
    // The whole width: a wrapped text keeps the height its lines need.
    layout->addWidget(LabelWriteComplite);
    layout->addWidget(OpenFolderButton, 0, Qt::AlignHCenter);
    layout->addStretch();
    connect(OpenFolderButton, &QPushButton::clicked, this, [this] { OpenFolderButtonClick(); });
    return PageFinish;
}

// Back, Next and Cancel are made without captions; BindButton gives them text and enabled state
// from State. Their clicks run the same methods that THost and the burner's handlers call.
void TFormWizard::BuildBottom()
{
    PanelBottom = new QWidget(this);
    PanelBottom->setObjectName(QStringLiteral("PanelBottom"));
    auto* row = new QHBoxLayout(PanelBottom);
    row->setContentsMargins(16, 8, 16, 12);
    ButtonVideo = new QPushButton(QStringLiteral("Учебник"), PanelBottom);
    ButtonVideo->setObjectName(QStringLiteral("ButtonVideo"));
    ButtonBack = new QPushButton(PanelBottom);
    ButtonBack->setObjectName(QStringLiteral("ButtonBack"));
    ButtonNext = new QPushButton(PanelBottom);
    ButtonNext->setObjectName(QStringLiteral("ButtonNext"));
    ButtonCancel = new QPushButton(PanelBottom);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    for (QPushButton* b : {ButtonVideo, ButtonBack, ButtonNext, ButtonCancel})
        b->setMinimumSize(120, 32);
    row->addWidget(ButtonVideo);
    row->addStretch();
    row->addWidget(ButtonBack);
    row->addWidget(ButtonNext);
    row->addSpacing(12);
    row->addWidget(ButtonCancel);
    connect(ButtonVideo, &QPushButton::clicked, this, [this] { FC.ShowTutorial(); });
    connect(ButtonBack, &QPushButton::clicked, this, [this] { ButtonBackClick(ButtonBack); });
    connect(ButtonNext, &QPushButton::clicked, this, [this] { ButtonNextClick(ButtonNext); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(ButtonCancel); });
}

// Brings the widgets in line with State after each Changed signal. A text is written only when it
// differs, because setText moves the cursor to the end and would disturb a user who is typing in
// that very field.
void TFormWizard::SyncFromState()
{
    FSyncing = true;
    // The stack has four pages, so a number outside 0 to 3 shows the nearest one.
    PageControlWizard->setCurrentIndex(std::clamp(State.WizardPage(), 0, 3));
    PageControlWriteProgress->setCurrentIndex(State.WriteProgressPage());
    LabelStepCurrent->setText(QString::number(State.StepCurrent()));
    if (EditDiskLabel->text() != State.EditDiskLabel())
        EditDiskLabel->setText(State.EditDiskLabel());
    if (ISPEdit->text() != State.ISPEdit())
        ISPEdit->setText(State.ISPEdit());
    if (RipSelectEdit->text() != State.RipSelectEdit())
        RipSelectEdit->setText(State.RipSelectEdit());
    PrepareFilesImg->setPixmap(StepPicture(State.PrepareFilesImg()));
    TempFilesImg->setPixmap(StepPicture(State.TempFilesImg()));
    BurnFilesImg->setPixmap(StepPicture(State.BurnFilesImg()));
    VerifyFilesImg->setPixmap(StepPicture(State.VerifyFilesImg()));
    DiskInfoLbl->setText(State.DiskInfoText());
    FSyncing = false;
}

void TFormWizard::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
}

// ---- Modes and captions ---------------------------------------------------------------

void TFormWizard::SetStartParametrs()
{
    // Clears what an earlier task left behind and gives the controller this wizard's host, state
    // and dialogs. The destructor withdraws the same four, so an addition here needs its
    // counterpart there.
    AbortedByUser = false;
    State.PostEraseMode = 0;
    FC.Wizard = FHost.get();
    FC.PublishWizard(&State);
    FC.BurnDialogs = &FBurnDialogs;
    FC.Dialogs = &FCompilationDialogs;
}

// Runs before a page is deleted, both when the mode changes and in the destructor, and does
// nothing when there is no page.
void TFormWizard::UnloadAVLibs()
{
    // The media libraries are linked in; what a page keeps of them goes with
    // its encoding.
    if (DockForm)
        DockForm->StopEncoding();
}

// Replaces the page of the old task with that of the new one and sets the wizard up from the
// mode's table row. Returns false for a mode without a row, for a page that cannot be made and for
// a standard exception, which is logged; by then the old page may already be gone.
bool TFormWizard::SetWizardMode(int Mode)
{
    TBusyScope busy(*this);
    try {
        UnloadAVLibs();
        try {
            if (DockForm) {
                TWizardPage* old = DockForm;
                DockForm = nullptr;
                delete old;
            }
        } catch (...) {
            // The old page is gone from the frame all the same; the new one takes its place.
            LogSwallowed("TFormWizard.SetWizardMode");
        }
        // FMode changes at once, FC.ProjectType only at the successful end. In between, code that
        // reads the project type still sees the previous task.
        FMode = Mode;
        const TModeInfo* info = ModeInfo(Mode);
        TWizardPage* page = info ? MakeWizardPage(Mode, *this, PageDataEditor) : nullptr;
        if (page) {
            FStepCount = info->Steps;
            LabelStepCount->setText(QString::number(FStepCount));
            page->SetDockMode(Mode);
            PageDataEditor->layout()->addWidget(page);
            // A page that changes its inner sheet by itself gets the fitting hint and Next state
            // in this way, without going through ButtonNextClick.
            connect(page, &TWizardPage::InnerChanged, this, [this] { UpdateCaption(FC.ProjectType); });
            if (Mode == 15)
                FC.FillDeviceList();
            page->show();
            DockForm = page;
            // Continuing a disc starts from its present content: the folder tree of the selected
            // drive is added to the project before the list is sorted.
            if (Mode == 2 && FC.CompilationTree)
                FC.AddFolderContentToRoot(FC.GetSelectedDriveRoot(-1));
            if (Mode == 0 || Mode == 1 || Mode == 2 || Mode == 9 || Mode == 10 || Mode == 14)
                FC.SortFileList();
            if (Mode == 11)
                State.SetRipSelectEdit(LastCDRipPath);
            WizardPageShown(Mode, *this, *page);
            if (Mode == 12)
                State.SetRipSelectEdit(LastDVDRipPath);
        }
        State.ISOFileName.clear();
        FFailure.clear();
        State.SetWriteProgressPage(TWizardBurnState::PageProgressWrite);
        // Without a page the wizard falls back to plain disc burning and reports failure. For a
        // mode without a row UpdateCaption changes nothing, so the header keeps its old text.
        if (!info || !page) {
            State.BurnMode = bumBurnDisc;
            UpdateCaption(Mode);
            return false;
        }
        State.BurnMode = info->Burn;
        ImageFinish->setPixmap(ShellPictures::Glyph(info->Icon, 128));
        PageControlBurnParams->setCurrentIndex(info->ParamsSheet);
        const QString finish = QString::fromUtf8(info->FinishButton);
        // An empty text in the table means no button. Mode 10 shows its button for the image
        // folder, mode 0 hides it but still gives it the caption for opening the drive.
        OpenFolderButton->setVisible(!finish.isEmpty());
        OpenFolderButton->setText(finish.isEmpty() ? sOpenDrive : finish);
        if (Mode == 11)
            LabelInfoFolders2->setText(QStringLiteral("Выберите папку для сохранения файлов с аудио-диска."));
        if (Mode == 12)
            LabelInfoFolders2->setText(QStringLiteral("Выберите папку для сохранения файлов с DVD-диска."));
        UpdateCaption(Mode);
        // The button and the sentence take turns on a successful finish page: a task with a finish
        // button hides the sentence. ShowOutcome decides anew once the result is known.
        LabelWriteComplite->setVisible(finish.isEmpty());
        FC.ProjectType = Mode;
        return DockForm != nullptr;
    } catch (const std::exception& e) {
        WriteDebugLog(QStringLiteral("EXCEPT SetWizzardMode ") + QString::fromLocal8Bit(typeid(e).name()) +
                      QLatin1Char(' ') + QString::fromLocal8Bit(e.what()));
        return false;
    }
}

// Shows one frame of a running conversion; a null image clears the picture and hides it again.
void TFormWizard::ShowProgressPicture(const QImage& Frame)
{
    if (Frame.isNull()) {
        Image32->clear();
        Image32->hide();
        return;
    }
    // A hidden picture has no place in the page yet: the first frame takes
    // the room the layout gives it, not the least size.
    if (Image32->isHidden()) {
        Image32->show();
        if (QLayout* layout = Image32->parentWidget()->layout())
            layout->activate();
    }
    // The frame is fitted into the label's room, at least 320 by 180, without distortion. In that
    // smallest room a 720 by 576 frame is scaled by 180/576, the smaller factor, to 225 by 180.
    Image32->setPixmap(QPixmap::fromImage(Frame.scaled(Image32->contentsRect().size().expandedTo(QSize(320, 180)),
                                                       Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    Image32->show();
}

// Refreshes title, icon, hint and the Next button for the mode and the present page. An unknown
// mode, such as the -1 of a closed task, leaves everything as it is.
void TFormWizard::UpdateCaption(int Mode)
{
    const TModeInfo* info = ModeInfo(Mode);
    if (!info)
        return;
    LabelCategory1->setText(QString::fromUtf8(info->Title));
    ImageIconCategory1->setPixmap(ShellPictures::Glyph(info->Icon, 48));
    const int page = State.WizardPage();
    const int inner = DockForm ? DockForm->InnerIndex() : 0;
    QString hint = WizardHint(Mode, page, inner);
    // The hint is chosen in rising priority: the table's text, then the page's own finish text,
    // then the failure. Of a failure just the first line is taken, so the reason after the line
    // break stays on the finish page.
    if (page == 3 && DockForm && !DockForm->FinishHint().isNull())
        hint = DockForm->FinishHint();
    // A task that failed does not say it was completed.
    if (page == 3 && !FFailure.isEmpty())
        hint = FFailure.section(QLatin1Char('\n'), 0, 0);
    if (!hint.isNull())
        LabelCategoryHint1->setText(hint);
    // The format sheet is left by its own buttons; every other sheet by Next
    // (on the presets sheet Next takes the chosen device to the quality sheet).
    if (Mode == 12 && page == 0 && inner >= 0 && inner <= 3)
        State.ButtonNext.SetEnabled(inner != 1);
    // This caption also overwrites "Готово" on the finish page with the ordinary one. Whoever
    // calls it there has to set the finish caption again afterwards, as ButtonNextClick does.
    State.ButtonNext.SetCaption(page == 1 ? (Mode == 12 ? sStartRip : sStartBurn) : sNext);
}

// ---- Navigation -----------------------------------------------------------------------

void TFormWizard::StepBack()
{
    // The page stops at 0 but the step number has no lower limit, so callers use this only when
    // the wizard is past its first page.
    State.SetWizardPage(std::max(0, State.WizardPage() - 1));
    State.SetStepCurrent(State.StepCurrent() - 1);
}

void TFormWizard::ShowError(const QString& Text)
{
    Prompt().MessageBox(Text, sAttention, MB_OK | MB_ICONERROR);
}

// Tells whether a run is still in progress on the progress page. ButtonCancelClick asks after its
// question, because the burner may have finished while the message box was open.
bool TFormWizard::WriteRunGoesOn() const
{
    if (State.WizardPage() != 2 || !FBurner)
        return false;
    const quint16 status = FBurner->ComponentStatus();
    return status == kWriting || status == kErasing || status == kClosing;
}

// Sets the finish page for the result. Mode 0 done: the sentence, no button. Mode 10 done: the
// button, no sentence. Any failure: the reason and no button, even for tasks that have one.
void TFormWizard::ShowOutcome()
{
    const TModeInfo* info = ModeInfo(FMode);
    const bool finishButton = info && *info->FinishButton;
    const bool failed = !FFailure.isEmpty();
    LabelWriteComplite->setText(failed ? FFailure : sFinished);
    LabelWriteComplite->setVisible(failed || !finishButton);
    // After a failure there is no image file to show and no folder of results.
    OpenFolderButton->setVisible(finishButton && !failed);
}

// Leaves Next as the single way out of the finish page. Its caption is also a mark:
// ButtonNextClick looks for it to tell a finished task from one that is still moving.
void TFormWizard::SetFinishState()
{
    State.ButtonBack.SetEnabled(false);
    State.ButtonCancel.SetEnabled(false);
    State.ButtonNext.SetEnabled(true);
    State.ButtonNext.SetCaption(sDone);
}

// Acts by page: on the task page it asks the sheet to advance, on the parameters it starts the
// run, on the progress page it goes on to the finish, and on the finish page it closes the task
// through ButtonCancelClick. The burner's handlers call it too, so it has to work without a user's
// click.
void TFormWizard::ButtonNextClick(QObject* Sender)
{
    (void)Sender;
    TBusyScope busy(*this);
    WriteDebugLog(QStringLiteral("ButtonNextClick"));
    // Disabling a focused button makes it lose the focus, so the focus is remembered here and
    // returned at the end. The button is off during the step because the work inside may process
    // events, and a second click must not enter.
    const bool hadFocus = ButtonNext->hasFocus();
    State.ButtonNext.SetEnabled(false);
    AbortedByUser = false;
    try {
        bool goOn = false;
        const int page = State.WizardPage();
        if (page == 0 && DockForm) {
            TWizardPage* p = DockForm;
            const TWizardPageKind kind = p->Kind();
            // The backup sheets advance inside the task page and goOn stays false, so the wizard
            // page does not move. On sheets 2 and 3 BlockBtn keeps Next disabled past the end of
            // this method.
            if (kind == TWizardPageKind::Backup) {
                p->NextPage();
                State.SetStepCurrent(p->InnerIndex() + 1);
                State.BlockBtn = p->InnerIndex() == 2 || p->InnerIndex() == 3;
            } else if (kind == TWizardPageKind::Restore) {
                p->NextPage();
                State.SetStepCurrent(p->InnerIndex() + 1);
                Clock::ProcessMessages();
            } else {
                // The page's NextPage returns true when the wizard stays on the task page and
                // false when the page is done. A false proceed means a refusal: then neither the
                // step count, the device list nor the wizard page changes.
                bool filesSheet = false;
                bool stays = true;
                bool proceed = true;
                switch (kind) {
                case TWizardPageKind::Files:
                    // The autorun task checks for files before its sheet moves; with none, the
                    // break leaves the switch with the sheet unchanged.
                    if (FMode == 1 && !FC.HasFilesToBurn(1, State.BurnMode != bumRip)) {
                        proceed = false;
                        break;
                    }
                    // Read before NextPage, which may change the inner sheet. It marks the sheet
                    // whose project must contain files: sheet 1 for the autorun task, sheet 0 for
                    // the other file tasks, none for an image.
                    filesSheet = FMode == 1 ? p->InnerIndex() == 1 : FMode == 9 ? false : p->InnerIndex() == 0;
                    if (FMode == 9) {
                        EditDiskLabel->hide();
                        LabelDistLabel->hide();
                    }
                    stays = p->NextPage();
                    break;
                case TWizardPageKind::Audio:
                    filesSheet = p->InnerIndex() == 1;
                    stays = p->NextPage();
                    break;
                case TWizardPageKind::Video:
                    filesSheet = p->InnerIndex() == 0;
                    stays = p->NextPage();
                    FC.CloseProjectQuery(false);
                    // The test comes after NextPage and so means that the quality sheet has just
                    // been reached. The three names are appended directly to the temp folder's
                    // path.
                    if (p->InnerIndex() == 3) {
                        const QString temp = p->TempFolder();
                        p->FilesOnDEL({temp + QStringLiteral("DVD"), temp + QStringLiteral("Temp Files"),
                                       temp + QStringLiteral("Velmora")});
                    }
                    break;
                case TWizardPageKind::AudioRip:
                    // This page has to agree twice: a first answer of true is a refusal, and only
                    // after a false is it asked again for the answer that counts.
                    stays = p->NextPage();
                    if (stays)
                        proceed = false;
                    else
                        stays = p->NextPage();
                    break;
                default:
                    stays = p->NextPage();
                    break;
                }
                if (proceed) {
                    // A page that is done but has no files to burn sets goOn back to false while
                    // stays is false too, so neither branch below runs and the step count keeps
                    // its value.
                    goOn = !stays;
                    if (goOn && filesSheet && !FC.HasFilesToBurn(FMode, State.BurnMode != bumRip))
                        goOn = false;
                    FC.FillDeviceList();
                    if (goOn) {
                        // The page looks at the disc the burn is for: a tray the last burn opened, or
                        // one a disc was put into, is pushed in first, as a user would before burning.
                        // Its later refreshes leave the tray as the user has it.
                        if ((State.BurnMode == bumBurnDisc || State.BurnMode == bumBurnISO) && FBurner)
                            (void)FBurner->LoadMedium(false);
                        // The disc is read first, because the visibility of the finalize box on
                        // the next line depends on what was found.
                        FC.UpdateDiscInfo();
                        FinalCB->setVisible(FC.IsWriteOnceDisc());
                    } else if (stays) {
                        // Only a page that moved inside counts a step; a refusal keeps the count.
                        if (kind == TWizardPageKind::Video)
                            State.SetStepCurrent(p->GetCurrentStep());
                        else if (FMode != 9 && kind != TWizardPageKind::DVDRip)
                            State.SetStepCurrent(State.StepCurrent() + 1);
                    }
                }
            }
        } else if (page == 1) {
            WriteDebugLog(QStringLiteral("ButtonNextClick - BURN S"));
            // StartTask and the controller move the page themselves, so goOn stays false here and
            // the common step below is not taken a second time.
            StartTask();
            WriteDebugLog(QStringLiteral("ButtonNextClick - BURN E"));
        } else if (page == 2) {
            goOn = true;
        } else if (page == 3) {
            ButtonCancelClick(ButtonCancel);
        }
        // The page is read again rather than taken from the variable above, since the step may
        // have changed it. Nothing goes beyond page 3.
        if (goOn && State.WizardPage() < 3) {
            State.SetStepCurrent(State.StepCurrent() + 1);
            State.SetWizardPage(State.WizardPage() + 1);
            if (State.WizardPage() == 3) {
                SetFinishState();
                ShowOutcome();
                // WriteOK is false after a failure, and also after an accepted power-off, where an
                // open message box would only wait for a user who may not be there.
                if (WriteOK)
                    Prompt().MessageBox(sWriteComplete, sAttention, MB_OK | MB_ICONINFORMATION);
                // The tasks numbered 0 to 9 end with the tray open; creating an image, ripping,
                // backup and restore do not touch it here.
                if (FMode >= 0 && FMode <= 9 && FBurner)
                    (void)FBurner->EjectMedium(true); // a drive without a tray motor stays closed
            }
        }
        // The drive is polled only while its parameters are on screen, not during a run.
        if (State.WizardPage() == 1)
            TimerUpdateInfoDisk->start();
        else
            TimerUpdateInfoDisk->stop();
    } catch (...) {
        // The step failed where it stands: the user learns why, and the buttons below come back.
        ShowError(sNextStepFailed + u'\n' + DescribeCurrentException());
    }
    if (!State.BlockBtn)
        State.ButtonNext.SetEnabled(true);
    if (hadFocus)
        ButtonNext->setFocus();
    // A rip ends inside this click: the finish page keeps its "Готово".
    const bool finished = State.WizardPage() == 3 && State.ButtonNext.Caption() == sDone;
    // On the finish page this call puts the ordinary Next caption back, which is why the finished
    // state was read before it and the caption is restored after it.
    UpdateCaption(FC.ProjectType);
    if (finished)
        State.ButtonNext.SetCaption(sDone);
}

// Goes back one sheet or one page, depending on the mode. When the first sheet is left and the
// page does not hold the user there, the task is closed through ButtonCancelClick; BtnBackUse
// tells that method not to ask about saving again.
void TFormWizard::ButtonBackClick(QObject* Sender)
{
    TBusyScope busy(*this);
    AbortedByUser = false;
    BtnBackUse = true;
    try {
        const int page = State.WizardPage();
        TWizardPage* p = DockForm;
        const auto leave = [&] { ButtonCancelClick(Sender); };
        const auto inner = [&] { return p ? p->InnerIndex() : -1; };
        switch (FMode) {
        case 0:
        case 2:
        case 5:
        case 9:
        case 10:
        case 12:
            if (page > 0) {
                // An image being written or created, or already finished, is not left with Back:
                // from page 2 on the click does nothing for these two modes.
                if ((FMode == 9 || FMode == 10) && page > 1)
                    break;
                StepBack();
            } else {
                // True means that the user stays. Without a page the answer is false and the task
                // is left.
                const bool stay = FMode == 5 ? FC.AskSaveProjectOnBack(false, false) : (p && p->BackPage());
                if (!stay)
                    leave();
            }
            break;
        case 1:
            if (page > 0) {
                StepBack();
            } else if (p && inner() == 1) {
                p->SetInnerIndex(0);
                State.SetStepCurrent(State.StepCurrent() - 1);
            } else if (!(p && p->BackPage())) {
                leave();
            }
            break;
        case 4:
            if (page > 0) {
                StepBack();
            } else if (p && inner() == 1) {
                p->SetInnerIndex(0);
                State.SetStepCurrent(State.StepCurrent() - 1);
                try {
                    p->RestoreConversionBoxes();
                } catch (...) {
                    LogSwallowed("TFormWizard.ButtonBackClick");
                }
            } else if (!FC.AskSaveProjectOnBack(false, false)) {
                leave();
            }
            break;
        case 6:
            if (page > 0) {
                StepBack();
            } else if (p) {
                const int i = inner();
                if (i == 0) {
                    if (!p->BackPage())
                        leave();
                } else if (i == 1 || i == 2) {
                    p->SetInnerIndex(i - 1);
                    State.SetStepCurrent(State.StepCurrent() - 1);
                } else if (i == 3) {
                    // Without a menu template the way forward skips the menu editing sheet, so the
                    // way back does too: from sheet 3 straight to sheet 1, with the step number
                    // going down by two, from 4 to 2 for example.
                    if (!p->HasMenuTemplate()) {
                        p->SetInnerIndex(1);
                        State.SetStepCurrent(State.StepCurrent() - 2);
                    } else {
                        p->SetInnerIndex(2);
                        State.SetStepCurrent(State.StepCurrent() - 1);
                    }
                }
            }
            break;
        case 7:
        case 8:
            // The folder tasks react on the parameters page and on their one sheet, 5 or 6; on the
            // progress and finish pages Back does nothing.
            if (page == 1)
                StepBack();
            else if (page == 0 && p && inner() == (FMode == 7 ? 5 : 6))
                leave();
            break;
        case 11:
            if (page > 0)
                StepBack();
            else
                leave();
            break;
        case 14:
        case 15:
            if (p) {
                // The page moves its own sheet back, and the step number is computed from where it
                // then stands: sheet 2 is step 3.
                const bool stay = p->BackPage();
                State.SetStepCurrent(p->InnerIndex() + 1);
                if (!stay)
                    leave();
            }
            break;
        default:
            break;
        }
    } catch (...) {
        // The step back failed where it stands: the user learns why.
        ShowError(sBackStepFailed + u'\n' + DescribeCurrentException());
    }
    // Stands after the catch, so a failed step cannot leave the flag set and make a later Cancel
    // skip the question about saving.
    BtnBackUse = false;
    UpdateCaption(FC.ProjectType);
}

// Asks the current task whether its project should be saved and returns the dialog's answer. A
// mode without such a question, or one whose page is of another kind, answers mrNo, which lets the
// closing go on; ButtonCancelClick stops at mrCancel alone.
int TFormWizard::SaveInOut()
{
    const int mode = FC.ProjectType;
    TWizardPage* p = DockForm;
    if ((mode == 0 || mode == 1 || mode == 2) && p && p->Kind() == TWizardPageKind::Files)
        return p->BackPage_Int();
    if (mode == 4 || mode == 5)
        return FC.AskSaveProjectOnBackInt(false, false);
    if (mode == 6 && p && p->Kind() == TWizardPageKind::Video)
        return p->BackPage_Int();
    if (mode == 12 && p && p->Kind() == TWizardPageKind::DVDRip)
        return p->BackPage_Int();
    return ModalResult::mrNo;
}

// Returns true when the closing may go on, that is when the user agreed and the backup was told to
// stop. DockForm is tested after the question, since events run while it is open.
bool TFormWizard::AskAbortBackup()
{
    if (Prompt().MessageBox(sBackupNotFinishedExitQuestion, sAttention, MB_YESNO | MB_ICONQUESTION) !=
        ModalResult::mrYes)
        return false;
    if (DockForm)
        DockForm->AbortBackup();
    return true;
}

// The counterpart for a restore. After the abort the pending events are processed, before the
// caller goes on to close the task.
bool TFormWizard::AskAbortRestore()
{
    if (Prompt().MessageBox(sRestoreNotFinishedExitQuestion, sAttention, MB_YESNO | MB_ICONQUESTION) !=
        ModalResult::mrYes)
        return false;
    if (DockForm)
        DockForm->AbortRestore();
    Clock::ProcessMessages();
    return true;
}

void TFormWizard::DeleteTempFolders()
{
    try {
        DeleteFolderTree(GetAppDataSubFolder(QStringLiteral("TempAudio")));
        DeleteFolderTree(GetAppDataSubFolder(QStringLiteral("TempAutorun")));
    } catch (...) {
        // Leftovers of a cancelled task are removed with the next one.
        LogSwallowed("TFormWizard.DeleteTempFolders");
    }
}

// Brings the main panel to the front and arms a one-shot timer in the main window instead of
// ending the wizard here, because the click that led to this point is still running inside it.
// Without a main window nothing happens.
void TFormWizard::CloseTask()
{
    if (!FMain)
        return;
    FMain->PanelMain->show();
    FMain->PanelMain->raise();
    ArmOneShot(*FMain->TimerWizardCloser, 250);
}

// Has three roads: a write or erase in progress is aborted and the wizard returns to the
// parameters; anything else on the progress page is aborted and the task ends; on the other pages
// the user may first be asked about saving. Each question can be declined, which leaves the task
// as it was.
void TFormWizard::ButtonCancelClick(QObject* Sender)
{
    (void)Sender;
    TBusyScope busy(*this);
    try {
        WriteDebugLog(QStringLiteral("ButtonCancelClick Start"));
        const quint16 status = FBurner ? FBurner->ComponentStatus() : kIdle;
        if (State.WizardPage() == 2) {
            if (status == kWriting || status == kErasing) {
                const QString question = FC.ProjectType == 10 ? sAbortOperationQuestion : sExitAndAbortBurnQuestion;
                if (Prompt().MessageBox(question, sProductName, MB_YESNO | MB_ICONQUESTION) != ModalResult::mrYes)
                    return;
                // The run may have ended while the question was open: its end
                // has taken the wizard on, and nothing is left to abort.
                if (!WriteRunGoesOn())
                    return;
                // Has to be set before AbortOperation: the end of the aborted run arrives at
                // BurnerWriteDone or BurnerEraseDone, and this flag makes them report the user's
                // abort instead of a drive error.
                AbortedByUser = true;
                if (DockForm)
                    DockForm->StopEncoding();
                DeleteTempFolders();
                FBurner->AbortOperation();
                FBurner->ClearAll();
                FC.SetPreparingFiles(false);
                State.ButtonCancel.SetEnabled(false);
                State.BlockBtn = false;
                // From the progress page back to the burn parameters. The project stays open, so
                // the burn can be started again.
                StepBack();
                UpdateCaption(FC.ProjectType);
                Clock::ProcessMessages();
                return;
            }
            // Reached for the other states of the progress page, such as a verify. Here a yes ends
            // the task rather than going back a page.
            if (Prompt().MessageBox(sAbortOperationQuestion, sAttention, MB_YESNO | MB_ICONQUESTION) !=
                ModalResult::mrYes)
                return;
            // A verify that ended while the question was open has shown its finish page.
            if (State.WizardPage() != 2)
                return;
            AbortedByUser = true;
            if (DockForm)
                DockForm->StopEncoding();
            DeleteTempFolders();
            // Idle or aborted, nothing runs whose end would close the task:
            // it closes here.
            if (const quint16 now = FBurner->ComponentStatus(); now == kIdle || now == kAborted) {
                FBurner->ClearAll();
                CloseTask();
            } else {
                FBurner->AbortOperation();
            }
            State.BlockBtn = false;
            // No task is open any more. UpdateCaption ignores this value, and a failed start still
            // queued by BurnDidNotStart sees that it differs from FMode and drops its report.
            FC.ProjectType = -1;
            if (FMain)
                FMain->MainItemRENABLE(true);
            return;
        }
        // The last backup sheet is the finished one and needs no question. Before it the user is
        // asked once past the first sheet, or on the first sheet when elements have been added.
        if (FC.ProjectType == 14 && DockForm && DockForm->InnerIndex() < DockForm->InnerCount() - 1) {
            const bool ask = DockForm->InnerIndex() > 0 || FC.HasNewElements(14);
            if (ask && !AskAbortBackup())
                return;
        }
        if (FC.ProjectType == 15 && DockForm && DockForm->InnerIndex() < DockForm->InnerCount() - 1 &&
            DockForm->ShowSteep2()) {
            if (!AskAbortRestore())
                return;
        }
        AbortedByUser = true;
        // There is no question about saving when Back has led here, as the page has dealt with
        // that already, nor on the finish page. Cancel in the question keeps the task open.
        if (!BtnBackUse && State.WizardPage() != 3 && SaveInOut() == ModalResult::mrCancel)
            return;
        if (DockForm && DockForm->Kind() == TWizardPageKind::DVDRip)
            DockForm->StopEncoding();
        // The status is read again, since the questions above may have taken long enough for it to
        // change. With a run in progress the task is not closed here.
        const quint16 now = FBurner ? FBurner->ComponentStatus() : kIdle;
        if (now == kIdle || now == kAborted) {
            DeleteTempFolders();
            if (FBurner)
                FBurner->ClearAll();
            // While files are still being prepared only the flag is withdrawn, and the main
            // window's closing timer is not armed by this call.
            if (FC.PreparingFiles)
                FC.SetPreparingFiles(false);
            else
                CloseTask();
            FC.ProjectType = -1;
            if (FMain)
                FMain->MainItemRENABLE(true);
        }
        WriteDebugLog(QStringLiteral("ButtonCancelClick End"));
    } catch (...) {
        // The task is closing; what failed in its closing is only logged.
        LogSwallowed("TFormWizard.ButtonCancelClick");
        WriteDebugLog(QStringLiteral("ButtonCancelClick End"));
    }
}

// ---- Burn parameters ------------------------------------------------------------------

void TFormWizard::StartTask()
{
    // Clears what the last run left: gauges, pictures, texts and outcome flags. Then it sets up
    // the rows the task needs, starts the clock and hands over to FC.BurnStart(). Pending events
    // are processed once so that the empty gauges are painted first.
    for (TGaugeState* g :
         {&State.PrepareProgress, &State.TempFilesProgress, &State.BurnProgress, &State.VerifyProgress})
        g->SetPosition(0);
    Clock::ProcessMessages();
    const int mode = FC.ProjectType;
    // A rip neither prepares, burns nor verifies, so only the temporary-files row stays visible,
    // under a caption of its own. The other branch shows the rows again and restores that caption,
    // because a rip may have changed them.
    if (mode == 11 || mode == 12) {
        for (QWidget* w : std::initializer_list<QWidget*>{PrepareFilesLbl, PrepareProgress, PrepareFilesImg,
                                                          BurnFilesLbl, BurnProgress, BurnFilesImg, VerifyFilesLbl,
                                                          VerifyProgress, VerifyFilesImg})
            w->hide();
        TempFilesLbl->setText(mode == 11 ? QStringLiteral("Риппинг аудио-файлов")
                                         : QStringLiteral("Риппинг DVD-файлов"));
    } else {
        for (QWidget* w :
             std::initializer_list<QWidget*>{PrepareFilesLbl, PrepareProgress, PrepareFilesImg, TempFilesLbl,
                                             TempFilesProgress, TempFilesImg, BurnFilesLbl, BurnProgress, BurnFilesImg})
            w->show();
        for (QWidget* w : std::initializer_list<QWidget*>{VerifyFilesLbl, VerifyProgress, VerifyFilesImg})
            w->setVisible(VerifycationCB->isChecked());
        TempFilesLbl->setText(QStringLiteral("Создание временных файлов:"));
    }
    // Goes through the four setters as member pointers, so each picture is set back by the same
    // call.
    for (auto set : {&TWizardBurnState::SetPrepareFilesImg, &TWizardBurnState::SetTempFilesImg,
                     &TWizardBurnState::SetBurnFilesImg, &TWizardBurnState::SetVerifyFilesImg})
        (State.*set)(TStepPicture::None);
    ProgressInfoLbl->clear();
    // These flags belong to one run. If FWriteEnded kept its old true, BurnerWriteDone would
    // ignore the end of this run; a kept FVerifyMismatchShown would swallow the end of its verify,
    // and a kept FFailure would make the finish page show an old error.
    WriteOK = false;
    FVerifyMismatchShown = false;
    FWriteEnded = false;
    FStartFailure.clear();
    FFailure.clear();
    if (FBurner)
        (void)FBurner->LoadMedium(true); // a drive whose tray cannot close reports no disc next
    // Asks the clock for a fresh start; the timer's next tick sets it to one second and goes on
    // counting.
    BurnClockState = 1;
    // The clock starts at once rather than at its next idle tick.
    TimerPlayer->start(ProgramIntervalMs(300));
    FC.MissingFileCancel = false;
    const bool started = FC.BurnStart();
    // Cancel can be pressed while BurnStart is at work. ButtonCancelClick has then already put the
    // wizard on the right page, and moving it here would undo that.
    if (AbortedByUser)
        return;
    if (started) {
        // For an audio rip this method takes the step to the next page itself, and if that is the
        // finish page it sets the finish buttons. For a DVD rip the page is not moved here, only
        // the buttons are set when the finish page is already showing.
        if (mode == 11) {
            State.SetStepCurrent(State.StepCurrent() + 1);
            State.SetWizardPage(State.WizardPage() + 1);
            if (State.WizardPage() == 3)
                SetFinishState();
        } else if (mode == 12 && State.WizardPage() == 3) {
            SetFinishState();
        }
    }
    PageControlWizard->update();
}

void TFormWizard::BtnDriveOpenCloseClick()
{
    try {
        if (FBurner)
            (void)FBurner->EjectMedium(true);
    } catch (...) {
        // A tray that does not open leaves the wizard as it was.
        LogSwallowed("TFormWizard.BtnDriveOpenCloseClick");
    }
}

void TFormWizard::sBitBtn1Click()
{
    const QString file =
        Prompt().ChooseSaveFile(QString(), State.ISPEdit(), QStringLiteral("ISO9660 Image Files (*.iso)"));
    if (file.isEmpty())
        return;
    // The ending is added unless the name already has it in any case: "disc" becomes "disc.iso",
    // "disc.ISO" stays, and "disc.img" becomes "disc.img.iso".
    const QString withExt =
        file.endsWith(QStringLiteral(".iso"), Qt::CaseInsensitive) ? file : file + QStringLiteral(".iso");
    State.SetISPEdit(withExt);
    State.ISOFileName = withExt;
}

void TFormWizard::RipSelectBtnClick()
{
    // An empty answer keeps the folder chosen before.
    const QString folder = FC.SelectFolder();
    if (!folder.isEmpty())
        State.SetRipSelectEdit(folder);
}

void TFormWizard::DeviceCBChange()
{
    FC.ApplySelectedDevice();
}

void TFormWizard::SpeedCBDropDown()
{
    // The speeds are filled in at the moment the list is opened, for the drive and disc of that
    // moment.
    FC.FillSpeedList();
}

// ---- Timers -----------------------------------------------------------------------------

void TFormWizard::WriteTimerTimer()
{
    // Runs at each tick during a run and is also called directly by the burner's handlers, so that
    // the gauges show the last state before the timer stops. An empty text keeps the line shown
    // before.
    QString text;
    FC.UpdateBurnProgress(text);
    if (!text.isEmpty())
        ProgressInfoLbl->setText(text);
}

// Drives the elapsed time by BurnClockState. When the clock is stopped, the label is not touched
// and the duration of the last run stays readable.
void TFormWizard::TimerPlayerTimer()
{
    const auto show = [this] {
        TimeLabel1->setText(sTimeElapsed + QLatin1Char(' ') +
                            QTime(0, 0).addSecs(FElapsedSeconds).toString(QStringLiteral("hh:mm:ss")));
    };
    switch (BurnClockState) {
    case 0:
        TimerPlayer->setInterval(ProgramIntervalMs(5000));
        break;
    case 1:
        TimerPlayer->setInterval(ProgramIntervalMs(300));
        FClockStart = FClockLast = Clock::Now();
        // The display begins with 00:00:01 rather than zero.
        FElapsedSeconds = 1;
        show();
        BurnClockState = 2;
        break;
    default: {
        const QDateTime now = Clock::Now();
        const QString fmt = QStringLiteral("hh:mm:ss");
        // The timer ticks several times a second, so a second is counted when the displayed time
        // of day changes: ticks at 10:00:05.2, 05.5, 05.8 and 06.1 add one, at the last of them.
        if (FClockLast.time().toString(fmt) != now.time().toString(fmt)) {
            ++FElapsedSeconds;
            FClockLast = now;
        }
        show();
        break;
    }
    }
}

void TFormWizard::TimerUpdateInfoDiskTimer()
{
    TBusyScope busy(*this);
    // Stopped while the disc is examined, so ticks cannot pile up or enter again during a slow
    // drive access. It starts again only if the parameters page is still shown.
    TimerUpdateInfoDisk->stop();
    FC.UpdateDiscInfo();
    FinalCB->setVisible(FC.IsWriteOnceDisc());
    if (State.WizardPage() == 1)
        TimerUpdateInfoDisk->start();
}

// ---- The burner's events ---------------------------------------------------------------

void TFormWizard::BurnerEraseDone(bool EraseFailed)
{
    TBusyScope busy(*this);
    WriteDebugLog(QStringLiteral("BurnerEraseDone Start"));
    try {
        if (!EraseFailed) {
            // PostEraseMode holds the result of the erase: 1 when the burn may go on, 2 when the
            // drive gave an error. A reported failure with an empty text or the engine's "no
            // error" text counts as 1; an abort by the user leaves the value as it was.
            State.PostEraseMode = 1;
        } else if (AbortedByUser) {
            ShowError(sOperationAbortedByUser);
        } else {
            const QString error = FBurner->ErrorStringW();
            State.PostEraseMode = error.isEmpty() || error == QStringLiteral("Unknown/No Error!") ? 1 : 2;
        }
    } catch (...) {
        // The cursor and the erase wait below are set back all the same.
        LogSwallowed("TFormWizard.BurnerEraseDone");
    }
    QApplication::restoreOverrideCursor();
    // Cleared at the end, after PostEraseMode has been set, so that whoever waits for the erase
    // finds the result ready.
    FC.ErasePending = false;
    WriteDebugLog(QStringLiteral("BurnerEraseDone End"));
}

void TFormWizard::BurnDidNotStart(const QString& Reason)
{
    FStartFailure = Reason;
    // The report is queued, so it arrives after the call that failed to start the burn has
    // returned to the event loop. With this as its context, it is dropped if the wizard is
    // destroyed before then.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cancel may have closed the task meanwhile, or the engine
            // reported the end itself.
            if (FWriteEnded || State.WizardPage() != 2 || FC.ProjectType != FMode)
                return;
            BurnerWriteDone(true);
        },
        Qt::QueuedConnection);
}

// Handles the end of a write once per run. It records the outcome, then takes one of four ways: an
// abort by the user resets the buttons, a success with verification starts the verify, and a plain
// success or a failure goes on to the finish page by pressing Next.
void TFormWizard::BurnerWriteDone(bool WriteFailed)
{
    TBusyScope busy(*this);
    WriteDebugLog(QStringLiteral("BurnerWriteDone Start"));
    if (FWriteEnded) {
        // A run that did not start is reported by the burn road and may be
        // by the engine too: the user hears of it once.
        WriteDebugLog(QStringLiteral("BurnerWriteDone End"));
        return;
    }
    // Set before any message box opens, because events run while one is open and a second report
    // of the same end could come in.
    FWriteEnded = true;
    const QTime now = QDateTime::currentDateTimeUtc().time();
    const bool failed = WriteFailed || FC.BurnAborted;
    WriteOK = !failed;
    const bool verify = VerifycationCB->isChecked();
    const bool powerOff = PowerOffCB->isChecked();
    try {
        if (failed) {
            BurnClockState = 0;
            // A refused start: the engine's text now is that of the abort.
            const QString reason = FStartFailure.isEmpty() ? AnsiToUnicode(FBurner->ErrorString()) : FStartFailure;
            // The message starts with minute, second and millisecond of the moment in UTC: 5
            // minutes, 7 seconds and 42 milliseconds give "05:07:042". FFailure leaves the time
            // out and puts a line break before the reason, so that UpdateCaption can take the
            // sentence alone.
            const QString text = QString::asprintf("%02d:%02d:%03d", now.minute(), now.second(), now.msec()) +
                                 QStringLiteral("\r") + sWriteError + QStringLiteral("(") + reason +
                                 QStringLiteral(").");
            FFailure = AbortedByUser ? sOperationAbortedByUser
                                     : sWriteError + QStringLiteral("\n(") + reason + QStringLiteral(")");
            // A failed write is always reported, power-off or not: the user
            // must learn of it, and the computer stays on.
            ShowError(AbortedByUser ? sOperationAbortedByUser : text);
        } else {
            State.SetBurnFilesImg(TStepPicture::Done);
            // With a verification to follow, the clock goes on, and its time covers both parts.
            if (!verify)
                BurnClockState = 0;
            if (!verify && powerOff) {
                // An accepted power-off clears WriteOK so that the success message does not
                // appear; after a refused one WriteOK stays true and the user gets the usual
                // message.
                if (AbortedByUser)
                    ShowError(sOperationAbortedByUser);
                else if (OffPower())
                    WriteOK = false;
            }
        }
    } catch (...) {
        // The buttons below are set back all the same.
        LogSwallowed("TFormWizard.BurnerWriteDone");
    }
    QApplication::restoreOverrideCursor();
    // ButtonCancelClick has already moved the wizard away, so Next must not be pressed here; only
    // the timer is stopped and the buttons come back.
    if (AbortedByUser) {
        State.WriteTimer.stop();
        State.ButtonCancel.SetEnabled(true);
        State.ButtonNext.SetEnabled(true);
        State.ButtonBack.SetEnabled(true);
        WriteDebugLog(QStringLiteral("BurnerWriteDone End"));
        return;
    }
    // One last refresh before the timer stops, so the gauges and the text show the final state of
    // the write.
    WriteTimerTimer();
    State.WriteTimer.stop();
    if (!failed && verify) {
        State.SetVerifyFilesImg(TStepPicture::Running);
        // Cancel is off while the verify is being started and comes back once VerifyDisc has
        // returned.
        State.ButtonCancel.SetEnabled(false);
        bool started = false;
        try {
            started = FBurner->VerifyDisc(false, false);
        } catch (...) {
            // A verify that does not start ends below as failed, and the user is told.
            LogSwallowed("TFormWizard.BurnerWriteDone");
        }
        WriteTimerTimer();
        State.WriteTimer.stop();
        State.ButtonCancel.SetEnabled(true);
        if (!started) {
            FC.BurnAborted = true;
            // No verify runs, so no end will come: end it here as failed.
            BurnerVerifyDone(-1, true);
        }
    } else if (!failed) {
        BurnClockState = 0;
        FC.EnableWizardButtons(true);
        // Goes from the progress page to the finish page. The button states are set after the call
        // because ButtonNextClick enables Next and sets its caption on its own way out.
        ButtonNextClick(ButtonNext);
        State.ButtonCancel.SetEnabled(false);
        State.ButtonNext.SetEnabled(true);
        State.ButtonNext.SetCaption(sDone);
        State.ButtonBack.SetEnabled(false);
    } else {
        BurnClockState = 0;
        // An engine that is not idle after a failure is stopped before the finish page appears.
        if (FBurner->ComponentStatus() != kIdle)
            FBurner->AbortOperation();
        FC.EnableWizardButtons(true);
        ButtonNextClick(ButtonNext);
        // After a failure the finish page is left with Cancel: Next and Back are off.
        State.ButtonNext.SetEnabled(false);
        State.ButtonCancel.SetEnabled(true);
        State.ButtonNext.SetCaption(sNext);
        State.ButtonBack.SetEnabled(false);
    }
    WriteDebugLog(QStringLiteral("BurnerWriteDone End"));
}

// Receives two kinds of report: FileId -1 is the end of the whole verify, any other number
// concerns one file. The first mismatch ends the verify at once and leads to the finish page;
// reports of single files that are in order change nothing but the progress display.
void TFormWizard::BurnerVerifyDone(int FileId, bool Failed)
{
    TBusyScope busy(*this);
    WriteDebugLog(QStringLiteral("BurnerVerifyDone Start"));
    // BurnerWriteDone stopped this timer after starting the verify, so the first report sets it
    // going again for the verify gauge.
    if (!State.WriteTimer.isActive()) {
        State.WriteTimer.start();
        WriteTimerTimer();
    }
    if (FileId == -1) {
        BurnClockState = 0;
        State.WriteTimer.stop();
        const bool failed = Failed || FC.BurnAborted;
        const bool powerOff = PowerOffCB->isChecked();
        if (FVerifyMismatchShown) {
            // The mismatch was reported and the finish page is shown: the
            // end of the aborted run adds nothing.
            WriteDebugLog(QStringLiteral("BurnerVerifyDone End"));
            return;
        }
        if (failed) {
            WriteOK = false;
            FFailure = AbortedByUser ? sOperationAbortedByUser : sVerifyError;
            ShowError(FFailure);
        } else {
            State.SetVerifyFilesImg(TStepPicture::Done);
            // Fills the bar whatever the engine counted: a maximum of 0 becomes 100 with position
            // 100, one of 250 stays 250 with position 250. The maximum is set first, so the
            // position fits its range.
            State.VerifyProgress.SetMax(std::max(100, State.VerifyProgress.Max()));
            State.VerifyProgress.SetPosition(State.VerifyProgress.Max());
            WriteOK = true;
            if (powerOff) {
                // As after a write, an accepted power-off clears WriteOK and so suppresses the
                // success message.
                if (AbortedByUser) {
                    WriteOK = false;
                    ShowError(sOperationAbortedByUser);
                } else if (OffPower()) {
                    WriteOK = false;
                }
            }
        }
        QApplication::restoreOverrideCursor();
        if (failed)
            FBurner->AbortOperation();
        FC.EnableWizardButtons(true);
        // Moves on to the finish page first; the states below then override what that call did to
        // the buttons. A failure leaves Cancel as the way out, a success leaves Next.
        ButtonNextClick(ButtonNext);
        State.ButtonCancel.SetEnabled(failed);
        State.ButtonNext.SetEnabled(!failed);
        State.ButtonNext.SetCaption(failed ? sNext : sDone);
        State.ButtonBack.SetEnabled(false);
    } else if (Failed && !FVerifyMismatchShown) {
        // Reports of the aborted run after the first mismatch are not the
        // user's news: one message, and Next pressed once.
        WriteOK = false;
        // Set before AbortOperation, so that a report which comes in during the abort already
        // finds the mismatch recorded and does not show it again.
        FVerifyMismatchShown = true;
        FBurner->AbortOperation();
        // Text and file name stand on one line, so the header's hint on the finish page names the
        // file too.
        FFailure = sVerifyMismatch + FBurner->FileName(FileId);
        ShowError(FFailure);
        State.ButtonCancel.SetEnabled(true);
        State.ButtonNext.SetEnabled(false);
        State.ButtonNext.SetCaption(sNext);
        BurnClockState = 0;
        ButtonNextClick(ButtonNext);
        // Repeats the states set above, because ButtonNextClick has enabled Next and moved to a
        // finish page that turns Cancel off. Here Back is allowed as well and leads to the
        // progress page.
        State.ButtonNext.SetEnabled(false);
        State.ButtonNext.SetCaption(sNext);
        State.ButtonCancel.SetEnabled(true);
        State.ButtonBack.SetEnabled(true);
        QApplication::restoreOverrideCursor();
        State.WriteTimer.stop();
    }
    WriteDebugLog(QStringLiteral("BurnerVerifyDone End"));
}

// ---- Finish -------------------------------------------------------------------------------

void TFormWizard::OpenFolderButtonClick()
{
    // Decides by burn mode, not by task, so all disc tasks share one branch: the cache is flushed
    // before the tray opens.
    switch (State.BurnMode) {
    case bumBurnDisc:
    case bumBurnISO:
        if (FBurner) {
            (void)FBurner->FlushCache();
            (void)FBurner->EjectMedium(true);
        }
        break;
    case bumCreateISO:
        ShowFileInExplorer(State.ISOFileName);
        break;
    case bumRip:
        // The folder may have been removed since the rip; then nothing is opened.
        if (QFileInfo(State.RipSelectEdit()).isDir())
            ShellOpenQuoted(State.RipSelectEdit());
        break;
    }
}

// Does what the finish button would do, opening the tray or showing the results, then sounds a
// beep and asks for the power-off. Returns true when the request was accepted; callers use that to
// suppress the success message.
bool TFormWizard::OffPower()
{
    OpenFolderButtonClick();
    QApplication::beep();
    if (RequestPowerOff())
        return true;
    WriteDebugLog(QStringLiteral("Power-off refused"));
    return false;
}
