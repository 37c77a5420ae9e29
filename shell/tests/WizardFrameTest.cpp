// The wizard frame on its own: the captions of every task, and Next, Back and
// Cancel for pages of other kinds docked through the registry (pages that
// follow the protocol with scripted answers).
#include "WizardTestSupport.h"

#include "ShellTestSupport.h"
#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "shell/WizardPage.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

using namespace wizardtest;
using vdrive::MediumKind;

namespace {

// A task page with inner sheets whose answers the test gives: NextPage moves
// one sheet on while moves are left (and then answers True).
class ScriptedPage final : public TWizardPage {
public:
    ScriptedPage(TFormWizard& W, TWizardPageKind Kind, QWidget* Parent) : TWizardPage(W, Kind, Parent) {}
    void SetDockMode(int Mode) override { dockMode = Mode; }
    void SetStartParametrs() override {}
    bool NextPage() override
    {
        // Counted before the page refuses or throws, so a call that moves nothing still shows in
        // `nexts`.
        ++nexts;
        // Thrown before `inner` changes: a failed step leaves the page on its sheet, which the
        // failure test checks.
        if (failure)
            throw EReadError(QStringLiteral("Ошибка чтения потока"));
        // False tells the frame that the page has no further sheet of its own, and the frame then
        // takes the step itself.
        if (movesLeft <= 0)
            return false;
        --movesLeft;
        ++inner;
        return true;
    }
    // Does not touch `inner`. With the default answer false, the sheet changes seen after Back are
    // the frame's work, made through SetInnerIndex().
    bool BackPage() override
    {
        ++backs;
        if (failure)
            throw EReadError(QStringLiteral("Ошибка чтения потока"));
        return stayOnBack;
    }
    // The answer Cancel goes by, as a modal result: mrCancel keeps the task, mrNo lets it close.
    int BackPage_Int() override { return backInt; }
    // Steps count from 1 and sheets from 0, so sheet 2 is step 3.
    int GetCurrentStep() const override { return inner + 1; }
    int InnerIndex() const override { return inner; }
    // Tells the frame about the change. A test that writes `inner` directly sends no signal and
    // has to refresh the captions itself, as Start() does.
    void SetInnerIndex(int Index) override
    {
        inner = Index;
        emit InnerChanged();
    }
    int InnerCount() const override { return 5; }
    // Decides where Back leads from the quality sheet of a video page: with a template to the menu
    // editor, without one past it.
    bool HasMenuTemplate() const override { return menuTemplate; }
    bool ShowSteep2() const override { return steep2; }
    void StopEncoding() override { ++stops; }
    void AbortRestore() override { ++restoreAborts; }

    // The fields are the test's way in: some are answers it sets, others counts it reads. Each
    // page made starts from these defaults, so counts do not carry over from one Start() to the
    // next.
    int dockMode = -1;
    int inner = 0;
    int movesLeft = 0;
    bool stayOnBack = false;
    int backInt = 7;
    bool menuTemplate = true;
    bool steep2 = false;
    int nexts = 0, backs = 0, stops = 0, restoreAborts = 0;
    // Next and Back raise, as a page whose source fails to read.
    bool failure = false;
};

// Docks a ScriptedPage for the modes 4 to 8, 11, 12, 14 and 15. The modes 0, 1, 2, 9 and 10 are
// not registered here, so `page` stays null for them and a test must not use it there.
class WizardFrame : public WizardRoad {
public:
    WizardFrame()
    {
        // Of the modes registered below, only 15 reaches the default branch. A new mode added to
        // the list needs its own case, or it becomes a Restore page.
        const auto kindOf = [](int Mode) {
            switch (Mode) {
            case 4:
            case 5:
                return TWizardPageKind::Audio;
            case 6:
            case 7:
            case 8:
                return TWizardPageKind::Video;
            case 11:
                return TWizardPageKind::AudioRip;
            case 12:
                return TWizardPageKind::DVDRip;
            case 14:
                return TWizardPageKind::Backup;
            default:
                return TWizardPageKind::Restore;
            }
        };
        for (int mode : {4, 5, 6, 7, 8, 11, 12, 14, 15})
            RegisterWizardPage({mode}, [this, kindOf, mode](TFormWizard& W, QWidget* Parent) {
                // The factory holds `this` and stores the page it makes, which is how a test
                // reaches the page docked in the wizard.
                page = new ScriptedPage(W, kindOf(mode), Parent);
                return page;
            });
        // The drive holds a DVD+R, so there is no audio CD to rip; the test of the refused audio
        // rip depends on that.
        AddDrive(QStringLiteral("writer0"), MediumKind::DvdPlusR);
        MakeWindow();
    }
    ~WizardFrame() override
    {
        // The wizard goes before its factories are withdrawn and before the base class takes down
        // `form`, its parent. The factories must not outlive the fixture, as they hold a pointer
        // to it.
        wizard.reset();
        // This list has to match the one in the constructor. The test of the task buttons
        // withdraws 6 and 14 itself, so a second withdrawal of a mode must do no harm.
        for (int mode : {4, 5, 6, 7, 8, 11, 12, 14, 15})
            UnregisterWizardPage(mode);
    }
    // A wizard of its own on that task, its page on the sheet given.
    TFormWizard& Start(int Mode, int Inner = 0)
    {
        // The old wizard is freed first, so a reference from an earlier Start() is dead from here
        // on. `page` is then cleared, and whether it is set again tells if this mode's page came
        // from the factory above.
        wizard.reset();
        page = nullptr;
        wizard = std::make_unique<TFormWizard>(form.get());
        EXPECT_TRUE(wizard->SetWizardMode(Mode)) << Mode;
        if (page)
            page->inner = Inner;
        // The sheet was written directly, without a signal, so the captions must be brought in
        // line by hand.
        wizard->UpdateCaption(Mode);
        return *wizard;
    }
    // Closing leaves two signs, the running closer timer and a ProjectType of -1, and both are
    // needed. A test that closes more than one task has to undo at least one of them in between.
    bool TaskClosed() const { return form->TimerWizardCloser->isActive() && PreInterface().ProjectType == -1; }

    // The page last made by a factory. It is not owned here and is good only as long as its
    // wizard.
    ScriptedPage* page = nullptr;
    std::unique_ptr<TFormWizard> wizard;
};

} // namespace

TEST_F(WizardFrame, EveryTaskHasItsTitleStepsAndCaptionsOnEachPage)
{
    // The number of steps belongs to the whole task and not to the four wizard pages: mode 6 has 7
    // steps, most of them on sheets inside its first page.
    const struct {
        int mode;
        const char* title;
        int steps;
        // Hints of the pages 0 (first sheet), 1, 2 and 3; empty: left as it was.
        const char* hints[4];
        const char* startCaption;
    } cases[] = {
        {0,
         "Диск с данными",
         4,
         {"Добавьте файлы и папки для записи", "Выберите привод для записи", "Запись выбранных данных",
          "Запись диска завершена"},
         "Начать запись"},
        {1,
         "Диск с автозапуском",
         5,
         {"Добавьте файлы и папки для записи", "Выберите привод для записи", "", ""},
         "Начать запись"},
        {2, "Дозаписать диск", 4, {"Добавьте файлы и папки для записи", "", "", ""}, "Начать запись"},
        {4,
         "Создать MP3/WMA диск",
         5,
         {"Выберите формат файлов и качество их кодирования", "", "", ""},
         "Начать запись"},
        {5, "Копировать музыку на диск", 4, {"Добавьте музыку, для записи на диск", "", "", ""}, "Начать запись"},
        {6, "DVD видео диск с нуля", 7, {"Добавьте видео для записи на DVD", "", "", ""}, "Начать запись"},
        {7, "DVD видео из папки", 4, {"", "Выберите привод для записи", "", ""}, "Начать запись"},
        {8, "Blu-ray диск из папки", 4, {"", "", "", "Запись диска завершена"}, "Начать запись"},
        {9,
         "Записать образ диска",
         4,
         {"Выберите образ для записи на диск", "Выберите привод для записи", "Запись выбранного образа диска...",
          "Запись образа диска завершена"},
         "Начать запись"},
        {10,
         "Создать образ из файлов",
         4,
         {"Выберите файлы для создания образа диска", "Выберите путь для сохранения образа", "Создание образа данных",
          "Создание образа завершено"},
         "Начать запись"},
        {11,
         "Риппинг Audio CD",
         4,
         {"Выберите звуковые дорожки, которые хотите сохранить на компьютер",
          "Выберите папку для сохранения звуковых дорожек",
          "Пожалуйста, подождите, идет захват и конвертация данных...", "Риппинг завершен"},
         "Начать запись"},
        {12,
         "Риппинг DVD-видео",
         6,
         {"Выберите видеофрагменты для риппинга", "Выберите путь для сохранения видеофрагментов", "",
          "Риппинг DVD видеофрагментов завершен"},
         "Начать риппинг"},
        {14,
         "Резервное копирование данных",
         4,
         {"Выберите файлы и папки для резервного копирования данных", "", "", ""},
         "Начать запись"},
        {15, "Восстановление данных", 5, {"Выберите источник восстановления", "", "", ""}, "Начать запись"},
    };
    for (const auto& c : cases) {
        TFormWizard& w = Start(c.mode);
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(w.LabelCategory1->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(w.LabelStepCount->text(), QString::number(c.steps));
        EXPECT_FALSE(w.ImageIconCategory1->pixmap().isNull());
        // The page number is set straight in the state, without pressing Next, so no burn or copy
        // has to run to reach the later captions.
        for (int p = 0; p < 4; ++p) {
            w.State.SetWizardPage(p);
            // A text no caption uses, so that a label left alone can be told from one written
            // again.
            const QString before = QStringLiteral("(unchanged)");
            w.LabelCategoryHint1->setText(before);
            w.UpdateCaption(c.mode);
            const QString hint = QString::fromUtf8(c.hints[p]);
            // An empty hint is simply not compared. Only for modes 14 and 15 does the next check
            // demand that the label keeps its old text past page 0.
            if (!hint.isEmpty()) {
                EXPECT_EQ(w.LabelCategoryHint1->text(), hint) << "page " << p;
            }
            if ((c.mode == 14 || c.mode == 15) && p > 0) {
                EXPECT_EQ(w.LabelCategoryHint1->text(), before) << "page " << p;
            }
            // Page 1 is the last one before the work starts, so its button carries the start
            // caption. Mode 12 is the one row where that caption differs.
            EXPECT_EQ(w.ButtonNext->text(), p == 1 ? QString::fromUtf8(c.startCaption) : QStringLiteral("Далее"));
        }
    }
    // A mode outside the table docks nothing.
    TFormWizard other(form.get());
    // A refused mode must answer false and leave no page docked.
    EXPECT_FALSE(other.SetWizardMode(3));
    EXPECT_FALSE(other.SetWizardMode(13));
    EXPECT_EQ(other.DockForm, nullptr);
}

TEST_F(WizardFrame, InnerSheetsGiveTheirHintsAndTheDvdFormatSheetHoldsNext)
{
    // The hint depends on mode and sheet together: sheet 1 adds files in mode 4 but chooses a
    // format in mode 12. That format sheet is the only row where Next is held.
    const struct {
        int mode;
        int inner;
        const char* hint;
        bool nextEnabled;
    } cases[] = {
        {4, 1, "Добавьте файлы и папки для записи", true},
        {6, 2, "Редактирование меню DVD диска", true},
        {6, 3, "Выберите качество DVD видео на диске", true},
        {7, 5, "Выберите DVD папки для записи на диск", true},
        {8, 6, "Выберите Blu-ray папку для записи на диск", true},
        {12, 1, "Выберите формат сохранения видеофрагментов", false},
        {12, 3, "Выберите параметры кодирования видеофрагментов", true},
        {14, 3, "Производится первое резервирование данных", true},
        {15, 4, "Процесс восстановления данных завершен", true},
    };
    for (const auto& c : cases) {
        TFormWizard& w = Start(c.mode, c.inner);
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(w.LabelCategoryHint1->text(), QString::fromUtf8(c.hint)) << c.inner;
        EXPECT_EQ(w.ButtonNext->isEnabled(), c.nextEnabled) << c.inner;
    }
}

TEST_F(WizardFrame, NextAndBackFollowEachKindOfPage)
{
    enum Action { Next, Back };
    // In the quality sheet rows Back starts on sheet 3, step 4. With a menu template it goes to
    // sheet 2, step 3; without one to sheet 1, step 2. Modes 14 and 15 stay on wizard page 0 while
    // their own sheets and the step move on. In mode 12 the sheet moves from 0 to 1 and the step
    // stays 1.
    const struct {
        const char* name;
        int mode;
        int inner;
        int moves;      // sheets the page moves on by itself
        bool template_; // video page: a menu template chosen
        Action action;
        int wantPage; // the wizard's page after
        int wantStep; // the header's step after (starting at 1 + inner)
        int wantInner;
        bool wantClosed; // the task was closed
    } cases[] = {
        {"backup counts its own sheets", 14, 0, 1, true, Next, 0, 2, 1, false},
        {"restore counts its own sheets", 15, 1, 1, true, Next, 0, 3, 2, false},
        {"rip CD: two steps of its page, then the folder", 11, 0, 0, true, Next, 1, 2, 0, false},
        {"rip CD: Back leaves at once", 11, 0, 0, true, Back, 0, 1, 0, true},
        {"video: a step inside counts by the page", 6, 0, 1, true, Next, 0, 2, 1, false},
        {"video: Back from the quality sheet over the editor", 6, 3, 0, true, Back, 0, 3, 2, false},
        {"video without a menu: Back jumps over the editor", 6, 3, 0, false, Back, 0, 2, 1, false},
        {"DVD folder: Back on another sheet does nothing", 7, 2, 0, true, Back, 0, 3, 2, false},
        {"DVD folder: Back on its sheet leaves", 7, 5, 0, true, Back, 0, 6, 5, true},
        {"audio: Back from the files sheet to the formats", 4, 1, 0, true, Back, 0, 1, 0, false},
        {"DVD rip: a sheet inside keeps the step", 12, 0, 1, true, Next, 0, 1, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFormWizard& w = Start(c.mode, c.inner);
        // Set after Start(), because each Start() makes a new page with default answers.
        page->movesLeft = c.moves;
        page->menuTemplate = c.template_;
        // Puts the header where a user on this sheet would see it, since Start() sets the sheet
        // but not the step.
        w.State.SetStepCurrent(c.inner + 1);
        // Removes both signs of a closed task, which an earlier row may have left, so that
        // TaskClosed() tells only about the click below.
        form->TimerWizardCloser->stop();
        PreInterface().ProjectType = c.mode;
        // The handlers are called directly, as a click on a disabled button would do nothing and
        // hide the result.
        if (c.action == Next)
            w.ButtonNextClick(w.ButtonNext);
        else
            w.ButtonBackClick(w.ButtonBack);
        EXPECT_EQ(w.WizardPage(), c.wantPage);
        EXPECT_EQ(w.StepCurrent(), c.wantStep);
        EXPECT_EQ(page->inner, c.wantInner);
        EXPECT_EQ(TaskClosed(), c.wantClosed);
        // The page has no moves left, so both calls answer false. They are still counted, and the
        // wizard then goes to page 1, step 2.
        if (c.mode == 11 && c.action == Next) {
            EXPECT_EQ(page->nexts, 2) << "the rip page is asked twice";
        }
    }
}

TEST_F(WizardFrame, AStepThatFailsSaysWhyAndLeavesTheWizardUsable)
{
    enum Action { Next, Back };
    const struct {
        const char* name;
        int mode;
        int inner;
        Action action;
        const char* message;
    } cases[] = {
        {"audio files", 4, 0, Next, "Не удалось перейти к следующему шагу:"},
        {"backup", 14, 1, Next, "Не удалось перейти к следующему шагу:"},
        {"restore", 15, 1, Next, "Не удалось перейти к следующему шагу:"},
        {"restore going back", 15, 2, Back, "Не удалось вернуться к предыдущему шагу:"},
        {"backup going back", 14, 2, Back, "Не удалось вернуться к предыдущему шагу:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFormWizard& w = Start(c.mode, c.inner);
        // Switched on only after the page is docked and its captions are set, so the error comes
        // from the step and not from the start.
        page->failure = true;
        w.State.SetStepCurrent(c.inner + 1);
        form->TimerWizardCloser->stop();
        PreInterface().ProjectType = c.mode;
        // Questions pile up over the rows, so the number before the click is kept and exactly one
        // more is expected.
        const auto before = prompt.asked.size();
        if (c.action == Next)
            w.ButtonNextClick(w.ButtonNext);
        else
            w.ButtonBackClick(w.ButtonBack);
        ASSERT_EQ(prompt.asked.size(), before + 1);
        // The message is the line for the direction, then the exception's class name and its own
        // text on a new line.
        EXPECT_EQ(prompt.asked.back().text,
                  QString::fromUtf8(c.message) + QStringLiteral("\nEReadError: Ошибка чтения потока"));
        EXPECT_EQ(prompt.asked.back().flags, unsigned(MessageBoxFlags::MB_OK | MessageBoxFlags::MB_ICONERROR));
        // The wizard stays where it was, its task open and Next pressable again.
        EXPECT_EQ(w.WizardPage(), 0);
        EXPECT_EQ(page->inner, c.inner);
        EXPECT_FALSE(TaskClosed());
        EXPECT_TRUE(w.ButtonNext->isEnabled());
    }
}

TEST_F(WizardFrame, TheBackupHoldsNextWhileItBurnsAndCancelAsksFirst)
{
    // From sheet 1 with one move left, Next brings the page to sheet 2, where the burn runs.
    TFormWizard& w = Start(14, 1);
    page->movesLeft = 1;
    w.ButtonNextClick(w.ButtonNext);
    EXPECT_EQ(page->inner, 2);
    EXPECT_FALSE(w.ButtonNext->isEnabled()) << "the backup page runs its burn itself";

    // Past the first sheet the question comes; No keeps the task.
    prompt.Answer(ModalResult::mrNo);
    w.ButtonCancelClick(w.ButtonCancel);
    ASSERT_FALSE(prompt.asked.empty());
    EXPECT_EQ(prompt.asked.back().text,
              QStringLiteral("Резервное копирование файлов не завершено! Хотите прервать и выйти?"));
    EXPECT_FALSE(TaskClosed());

    // The restore asks only once past its source step.
    TFormWizard& r = Start(15, 1);
    // `w` is gone since the last Start(). An earlier question is still in the list, so only its
    // length can show that no new one came.
    const auto before = prompt.asked.size();
    r.ButtonCancelClick(r.ButtonCancel);
    EXPECT_EQ(prompt.asked.size(), before);
    EXPECT_TRUE(TaskClosed());

    TFormWizard& r2 = Start(15, 2);
    // The task before was on sheet 1 with this answer false and closed without a question. Here
    // the sheet is 2 and the answer true, and Cancel has to ask.
    page->steep2 = true;
    // The restore just closed left the timer running. Stopping it is enough, as TaskClosed() needs
    // both signs.
    form->TimerWizardCloser->stop();
    prompt.Answer(ModalResult::mrYes);
    r2.ButtonCancelClick(r2.ButtonCancel);
    EXPECT_EQ(prompt.asked.back().text, QStringLiteral("Восстановление файлов не завершено! Хотите прервать и выйти?"));
    // Yes must reach the page as well: the running restore is aborted, once, besides the task
    // being closed.
    EXPECT_EQ(page->restoreAborts, 1);
    EXPECT_TRUE(TaskClosed());
}

TEST_F(WizardFrame, CancelKeepsTheTaskWhenThePageSaysStay)
{
    TFormWizard& w = Start(12, 0);
    // With mrCancel the page itself wants to stay, so the frame must neither close the task nor
    // stop the encoding.
    page->backInt = ModalResult::mrCancel;
    w.ButtonCancelClick(w.ButtonCancel);
    EXPECT_FALSE(TaskClosed());
    EXPECT_EQ(page->stops, 0);

    page->backInt = ModalResult::mrNo;
    w.ButtonCancelClick(w.ButtonCancel);
    EXPECT_TRUE(TaskClosed());
    // Only the fact that it was stopped matters; the frame may ask for it more than once on its
    // way out.
    EXPECT_GE(page->stops, 1) << "the DVD rip stops its encoding";
}

TEST_F(WizardFrame, TheCloserWaitsForARunningHandler)
{
    // The deferred closer fires while a handler of the wizard still waits in
    // a question: the wizard is freed only once that handler has returned.
    struct QuestionHook final : IPrompt {
        // Runs inside MessageBox(), so whatever it does happens while the wizard's Cancel handler
        // is still on the stack.
        std::function<void()> during;
        int MessageBox(const QString&, const QString&, unsigned) override
        {
            if (during)
                during();
            return ModalResult::mrNo;
        }
    } hook;
    form->UpdateTaskAvailability();
    // Opened through the main form's button and not by Start(), because the closer acts on the
    // wizard held by `hosting`, and `guard` must see it freed there.
    TFormWizard* w = Open(&TMainForm::BtnStartHolvane);
    ASSERT_TRUE(w);
    // The backup asks its question only past the first sheet. Without this Cancel would bring no
    // question, and the hook would not run.
    page->inner = 2;
    QPointer<TFormWizard> guard(w);
    // Starts as true, so the test also fails if the question never comes and the hook is not
    // called.
    bool freedInside = true;
    hook.during = [&] {
        hosting->WizardCloser();
        freedInside = guard.isNull();
    };
    // The hook is a local object, so the fixture's own prompt is put back as soon as the handler
    // has returned.
    SetPrompt(&hook);
    w->ButtonCancelClick(w->ButtonCancel);
    SetPrompt(&prompt);
    EXPECT_FALSE(freedInside);
    EXPECT_TRUE(form->TimerWizardCloser->isActive()) << "the closer tries again later";
    // The question was answered No, yet the wizard goes: the closer had been called and only had
    // to wait for the handler.
    EXPECT_TRUE(testing_support::WaitFor([&] { return guard.isNull(); }));
}

TEST_F(WizardFrame, AnAudioCdRipWithADataDiscGoesBackToTheMainPage)
{
    form->UpdateTaskAvailability();
    // The button depends on mode 11 having a page, not on the disc. The refusal therefore comes
    // only after the click.
    ASSERT_TRUE(form->ButtonRippingAudio->isEnabled());
    form->ButtonRippingAudio->click();
    ASSERT_FALSE(prompt.asked.empty());
    EXPECT_EQ(prompt.asked.back().text, QStringLiteral("Формат данных диска не соответствует аудио CD-ROM"));
    // The refusal must leave no half-opened wizard behind, and the main panel must be back in
    // view.
    EXPECT_EQ(hosting->Wizard(), nullptr);
    EXPECT_FALSE(form->PanelMain->isHidden());
}

TEST_F(WizardFrame, TaskButtonsAreEnabledExactlyWhenTheirModeHasAPage)
{
    UnregisterWizardPage(6);
    UnregisterWizardPage(14);
    // Must follow the withdrawals, as the buttons are set from the pages registered at the time of
    // this call.
    form->UpdateTaskAvailability();
    EXPECT_TRUE(form->ButtonBurnData->isEnabled());
    EXPECT_TRUE(form->ButtonBurnISO->isEnabled());
    EXPECT_TRUE(form->ButtonBurnMP3->isEnabled());
    EXPECT_FALSE(form->ButtonBurnDVD->isEnabled());
    EXPECT_FALSE(form->BtnStartHolvane->isEnabled());
    EXPECT_TRUE(form->ButtonClearCD->isEnabled()) << "the erase dialog is registered";
}

TEST_F(WizardFrame, TheElapsedClockCountsWholeSecondsOfTheProgramClock)
{
    // Half a second before 14:00:00, so the first second that passes also crosses a minute and an
    // hour, which must not disturb the count.
    Clock::SetNow(QDateTime(QDate(2026, 12, 17), QTime(13, 59, 59, 500)));
    // Gives the program clock back however the test ends, so the tests after this one do not run
    // on a set time.
    struct Reset {
        ~Reset() { Clock::ResetNow(); }
    } reset;
    TFormWizard& w = Start(0);
    // The text at the start has a colon after the words; the texts written by the timer have none.
    EXPECT_EQ(w.TimeLabel1->text(), QStringLiteral("Прошло времени: 00:00:00"));
    // State 1 is a clock about to start: the first tick counts a second at once, without any time
    // passing, and moves on to state 2.
    BurnClockState = 1;
    w.TimerPlayerTimer();
    EXPECT_EQ(w.TimeLabel1->text(), QStringLiteral("Прошло времени 00:00:01"));
    EXPECT_EQ(BurnClockState, 2);
    w.TimerPlayerTimer();
    EXPECT_EQ(w.TimeLabel1->text(), QStringLiteral("Прошло времени 00:00:01")) << "no second has passed";
    // From 13:59:59.500 to 14:00:00.500: a new second has begun, so the next tick counts.
    clock.Advance(1000);
    w.TimerPlayerTimer();
    EXPECT_EQ(w.TimeLabel1->text(), QStringLiteral("Прошло времени 00:00:02"));
    // The display counts ticks that fall in a new second, not the time between them. 62 seconds
    // have passed by now, but it shows 3.
    clock.Advance(61000);
    w.TimerPlayerTimer();
    EXPECT_EQ(w.TimeLabel1->text(), QStringLiteral("Прошло времени 00:00:03")) << "one tick counts one second";
    BurnClockState = 0;
    w.TimerPlayerTimer();
    EXPECT_EQ(w.TimeLabel1->text(), QStringLiteral("Прошло времени 00:00:03")) << "stopped";
}
