// The DVD rip task from the main window's button to the video file: the
// notice, the source chooser, the page docked in the wizard, the output
// folder page, the run and the finish page; and the sources that hold no
// DVD, Back and Cancel.
#include "compilation/PreInterfaceUnit.h"
#include "engine/tests/DriveFixture.h"
#include "media/qx_DvdRipping.h"
#include "media/qx_Player.h"
#include "media/widgets/FramePresets.h"
#include "media/widgets/WizardPageDVDRip.h"
#include "media/widgets/tests/RipFixture.h"
#include "media/widgets/tests/WidgetTestSupport.h"
#include "shell/DlgSelectDeviceAndFolder.h"
#include "shell/DlgWizard.h"
#include "shell/Main.h"
#include "shell/WizardHosting.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Runs the real main window, wizard and rip page against two virtual drives, with dialogs, message
// boxes and folder questions answered by scripts. A test queues its answers before the click that
// needs them, because the click runs the dialogs itself. The helpers W, Page, Rip and Steps reach
// through the open wizard, so they hold only between Open and the moment TaskClosed returns true.
class DvdRipTask : public ::testing::Test {
public:
    // The old value is read in the initializer list, before the body overwrites the variable. The
    // temporary folder is put in place before the main window is created, so that the window
    // starts on an empty configuration instead of the user's own.
    DvdRipTask() : FOldConfig(qgetenv("XDG_CONFIG_HOME"))
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(FConfig.Path()));
        TFFPlayer::SetUseAudioDevice(false);
        // The order of the two drives matters: writer0 holds a blank DVD+R and writer1 an empty
        // tray, and the test of sources without a DVD picks them in the chooser by the indexes 0
        // and 1.
        vdrive::VirtualDrive dvd = drives.Add(QStringLiteral("writer0"));
        dvd.RemoveMedium();
        EXPECT_TRUE(dvd.InsertBlank(vdrive::MediumKind::DvdPlusR));
        drives.Add(QStringLiteral("writer1")).RemoveMedium();
        // Registered before the window can start the task, since the wizard gets its page for mode
        // 12 from this registration. The destructor takes it back so that the next test registers
        // afresh.
        RegisterDVDRipPage();
        form = std::make_unique<TMainForm>();
        // News and update checks run on timers; stopped here, they cannot fire while a test pumps
        // events.
        form->TimerShowNews->stop();
        form->TimerCheckUpdates->stop();
        hosting = std::make_unique<TWizardHosting>(*form);
        form->SetWizardFrame(hosting.get());
        form->resize(956, 720);
        form->show();
        form->UpdateTaskAvailability();
    }
    ~DvdRipTask() override
    {
        // The hosting was built on a reference to the main window, so it goes first. Both are
        // reset by hand here because FConfig is declared after them: left to the members' own
        // destruction, the configuration folder would go before the window that uses it.
        hosting.reset();
        form.reset();
        UnregisterWizardPage(12);
        qputenv("XDG_CONFIG_HOME", FOldConfig);
    }

    // Presses "Риппинг DVD-видео", goes on past the notice and answers the
    // source chooser with Choose; the wizard that opened, if any.
    TFormWizard* Open(const std::function<void(TFormSelectDeviceAndFolder&)>& Choose)
    {
        // The two handlers answer in the order they are added: first the notice, which is let
        // through, then the source chooser. Both have to be queued before the click on
        // ButtonRippingDVD.
        modals.Add([](QDialog& f) {
            EXPECT_EQ(f.objectName(), QStringLiteral("FormInfoDVD"));
            return ModalResult::mrOk;
        });
        modals.Add([Choose](QDialog& f) {
            // Choose presses the dialog's own buttons, and the result those buttons left is handed
            // back as the modal result. A handler that clicks ButtonCancel therefore cancels the
            // task without any further setting.
            auto& chooser = static_cast<TFormSelectDeviceAndFolder&>(f);
            Choose(chooser);
            return chooser.result();
        });
        EXPECT_TRUE(form->ButtonRippingDVD->isEnabled());
        form->ButtonRippingDVD->click();
        return hosting->Wizard();
    }
    // The folder answer is queued first, as the click on FolderButton asks for it at once.
    // ButtonOK then accepts what the question put into the chooser.
    TFormWizard* OpenFolder(const QString& Folder)
    {
        prompt.AnswerFolder(Folder);
        return Open([](TFormSelectDeviceAndFolder& c) {
            c.FolderButton->click();
            c.ButtonOK->click();
        });
    }
    TFormWizard& W() { return *hosting->Wizard(); }
    // The cast relies on the docked form being the page registered for mode 12; with another task
    // open it would be wrong.
    TDVDRipWizardPage& Page() { return static_cast<TDVDRipWizardPage&>(*W().DockForm); }
    TFormDVDAdd& Rip() { return Page().Form(); }
    QString Steps() { return W().LabelStepCurrent->text() + u'/' + W().LabelStepCount->text(); }
    // A task closes through the event loop, not inside the click that ends it, so the wizard's
    // absence is waited for. The main panel must be back too: a wizard that went without restoring
    // it counts as not closed.
    bool TaskClosed()
    {
        return testing_support::WaitFor([&] { return hosting->Wizard() == nullptr; }) && !form->PanelMain->isHidden();
    }
    // Texts of the message boxes in the order they were shown. Folder questions are not among
    // them: a task opened by OpenFolder still leaves the list empty, which several tests rely on
    // when they expect exactly one message.
    QStringList Messages() const
    {
        QStringList out;
        for (const auto& a : prompt.asked)
            out << a.text;
        return out;
    }
    void ExpectFailedWith(const QString& Cause);
    // Events are processed first so that pending layout and painting reach the picture.
    void Shot(const QString& Name)
    {
        QCoreApplication::processEvents();
        widget_test::Screenshot(*form, Name);
    }
    // From the titles sheet with something chosen to the quality sheet of a
    // catalogue telephone.
    void ChoosePhone()
    {
        // Needs at least one ticked title or episode, otherwise Next stays on the titles and the
        // first assertion fails. A failed ASSERT leaves just this helper, which is why callers
        // wrap it in ASSERT_NO_FATAL_FAILURE.
        W().ButtonNext->click();
        ASSERT_EQ(Rip().PageControlSteps->currentWidget(), Rip().PageSelectFormat);
        Rip().ButtonVideoDevices->click();
        TFramePagePresets* chooser = Rip().FramePresets();
        ASSERT_NE(chooser, nullptr);
        // FindGroup answers one less than the group number that SelectGroup and GetGroup take,
        // hence the added one.
        const int g = chooser->DatabasePresets->FindGroup(1, QStringLiteral("Другие телефоны")) + 1;
        chooser->SelectGroup(g);
        const int d = chooser->DatabasePresets->GetGroup(1, g)->FindDevice(QStringLiteral("Телефон (3GP)"));
        ASSERT_GE(d, 0);
        chooser->SelectDevice(d);
        W().ButtonNext->click();
        ASSERT_EQ(Rip().PageControlSteps->currentWidget(), Rip().PageQuality);
    }

    // Opens the test DVD, chooses titles with Choose and starts converting
    // them to a telephone; returns once Running holds while the Encoder runs.
    void StartRun(const std::function<void()>& Choose, const std::function<bool()>& Running)
    {
        // Walks the whole path: titles, format, device, quality, the folder page, then the Next
        // that starts the run. The folder is set directly in the wizard's state, without the
        // folder question that the first test goes through.
        ASSERT_NE(OpenFolder(rip_fixture::RipDvd()), nullptr);
        Choose();
        ASSERT_NO_FATAL_FAILURE(ChoosePhone());
        W().ButtonNext->click();
        W().State.SetRipSelectEdit(out.Path());
        W().ButtonNext->click();
        // Waiting also stops on the finish page (3), so a run that ended too early is reported by
        // the next assertion instead of by a timeout. The handle must be non-zero because tests
        // pass it to kill, and kill with process 0 signals the caller's whole process group, the
        // test itself included.
        ASSERT_TRUE(testing_support::WaitFor([&] {
            TEncoder* e = Rip().EncodeManager->EncoderExe1();
            return (Running() && e->EncoderHandle() != 0) || W().WizardPage() == 3;
        }));
        ASSERT_EQ(W().WizardPage(), 2) << "the run ended before it could be stopped";
    }
    // The film, once its conversion runs.
    void StartFilm()
    {
        // Row 0 of the films list is the whole film, long enough to still be converting once the
        // gauge has left zero.
        StartRun([&] { Rip().ListMouseDown(Rip().ListBoxTitles, 0, 5); },
                 [&] { return W().TempFilesProgress->value() > 0; });
    }

    widget_test::Places places;
    drivetest::VirtualDrives drives;
    testing_support::ScriptedPrompt prompt;
    testing_support::ScriptedModals modals;
    testing_support::RecordingLauncher launcher;
    testing_support::TempFolder out;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<TWizardHosting> hosting;

private:
    // Declared after the window and the hosting, so it would be destroyed before them; the
    // destructor's explicit resets keep the order right.
    testing_support::TempFolder FConfig;
    QByteArray FOldConfig;
};

// Follows one task from the button to the closed wizard, checking the step counter, hint and
// buttons on the way. The wizard's page numbers seen here are 0 for the docked page, 1 for the
// output folder, 2 for the run and 3 for the finish.
TEST_F(DvdRipTask, AChosenDvdFolderBecomesAVideoFileThroughEveryStep)
{
    ASSERT_NE(OpenFolder(rip_fixture::RipDvd()), nullptr) << Messages().join(u'|').toStdString();
    EXPECT_EQ(modals.shown, (QStringList{QStringLiteral("FormInfoDVD"), QStringLiteral("FormSelectDeviceAndFolder")}));
    EXPECT_TRUE(form->PanelMain->isHidden());
    EXPECT_EQ(PreInterface().ProjectType, 12);
    EXPECT_EQ(W().LabelCategory1->text(), QStringLiteral("Риппинг DVD-видео"));
    EXPECT_EQ(W().LabelCategoryHint1->text(), QStringLiteral("Выберите видеофрагменты для риппинга"));
    EXPECT_EQ(Steps(), QStringLiteral("1/6"));
    EXPECT_EQ(Rip().ListBoxBonus->count(), 2) << "the chosen folder's titles are listed";

    // Nothing chosen: Next explains and stays.
    W().ButtonNext->click();
    // value(0) gives an empty string when no message came, so a missing message fails the
    // comparison without indexing past the end.
    EXPECT_EQ(Messages().value(0), QStringLiteral("Чтобы продолжить, нужно выделить хотя бы один фильм или эпизод."));
    EXPECT_EQ(Rip().PageControlSteps->currentWidget(), Rip().PageSelectDVD);
    EXPECT_EQ(Steps(), QStringLiteral("1/6"));

    // The two-second bonus; the format sheet holds Next, Back returns to the titles.
    Rip().PageControl->setCurrentWidget(Rip().ListBoxBonus);
    // Title 0 is the film, so the first row of the bonus list is title 1; -1 in place of a chapter
    // number asks for the whole title.
    EXPECT_EQ(Rip().LastDVDParams, DVDRipper().GetDVDParams(1, -1)) << "the preview follows the tab";
    // The preview's length is filled in once the title is open, so a label other than zero shows
    // that the player has loaded it.
    ASSERT_TRUE(testing_support::WaitFor([&] { return Rip().TimeLabel2->text() != QStringLiteral("00:00:00"); }));
    // The last argument is the x position of the press. 5 lies in the check column, so the press
    // ticks the row; row 1 is the second bonus, title 2.
    Rip().ListMouseDown(Rip().ListBoxBonus, 1, 5);
    Shot(QStringLiteral("rip-task-titles"));
    W().ButtonNext->click();
    EXPECT_EQ(Steps(), QStringLiteral("2/6"));
    EXPECT_EQ(W().LabelCategoryHint1->text(), QStringLiteral("Выберите формат сохранения видеофрагментов"));
    // The format sheet moves on by its own buttons, so Next is held until a format leads further,
    // and is released again on return to the titles.
    EXPECT_FALSE(W().ButtonNext->isEnabled());
    W().ButtonBack->click();
    EXPECT_EQ(Rip().PageControlSteps->currentWidget(), Rip().PageSelectDVD);
    EXPECT_EQ(Steps(), QStringLiteral("1/6"));
    EXPECT_TRUE(W().ButtonNext->isEnabled());
    ASSERT_NO_FATAL_FAILURE(ChoosePhone());
    // Choosing a device adds a sheet, so the total grows from 6 to 7: titles 1, formats 2, devices
    // 3, quality 4, folder 5, and the finish page is 7.
    EXPECT_EQ(Steps(), QStringLiteral("4/7"));
    EXPECT_EQ(W().LabelCategoryHint1->text(), QStringLiteral("Выберите параметры кодирования видеофрагментов"));
    Shot(QStringLiteral("rip-task-quality"));

    // The wizard's own output-folder page, and back to the quality sheet.
    W().ButtonNext->click();
    EXPECT_EQ(W().WizardPage(), 1);
    EXPECT_EQ(Steps(), QStringLiteral("5/7"));
    EXPECT_EQ(W().ButtonNext->text(), QStringLiteral("Начать риппинг"));
    W().ButtonBack->click();
    EXPECT_EQ(W().WizardPage(), 0);
    EXPECT_EQ(Rip().PageControlSteps->currentWidget(), Rip().PageQuality);
    EXPECT_EQ(Steps(), QStringLiteral("4/7"));
    W().ButtonNext->click();
    prompt.AnswerFolder(out.Path());
    W().RipSelectBtn->click();
    // The field shows the chosen folder with a slash added at the end.
    EXPECT_EQ(W().RipSelectEdit->text(), out.Path() + u'/');
    Shot(QStringLiteral("rip-task-folder"));

    W().ButtonNext->click();
    ASSERT_TRUE(testing_support::WaitFor([&] { return W().WizardPage() == 3; })) << Messages().join(u'|').toStdString();
    Shot(QStringLiteral("rip-task-finish"));
    // The one message is the earlier reminder to choose something; the run itself must add none.
    EXPECT_EQ(Messages().size(), 1) << Messages().join(u'|').toStdString();
    EXPECT_EQ(QDir(out.Path()).entryList(QDir::Files), QStringList{QStringLiteral("Бонус-видео 2.3gp")});
    EXPECT_GT(QFileInfo(out.File(QStringLiteral("Бонус-видео 2.3gp"))).size(), 0);
    EXPECT_EQ(W().TempFilesProgress->value(), 100);
    EXPECT_EQ(Steps(), QStringLiteral("7/7"));
    EXPECT_EQ(W().LabelCategoryHint1->text(), QStringLiteral("Риппинг DVD видеофрагментов завершен"));
    EXPECT_FALSE(W().ButtonBack->isEnabled());
    EXPECT_FALSE(W().ButtonCancel->isEnabled());
    EXPECT_TRUE(W().ButtonNext->isEnabled());
    EXPECT_EQ(W().ButtonNext->text(), QStringLiteral("Готово"));
    EXPECT_TRUE(W().LabelWriteComplite->isHidden()) << "no failure to report";
    EXPECT_FALSE(W().Image32->pixmap().isNull()) << "the progress page showed the frames being converted";

    // The finish page's button shows the output folder (a first start opened its welcome page before).
    W().OpenFolderButton->click();
    ASSERT_FALSE(launcher.opened.isEmpty());
    // The last opened address is taken, and both sides are compared as QDir so that a trailing
    // slash makes no difference.
    EXPECT_EQ(QDir(launcher.opened.back().toLocalFile()), QDir(out.Path())) << "the folder the files went to";

    W().ButtonNext->click();
    EXPECT_TRUE(TaskClosed());
    // Closing the task puts the project type back from 12 to -1, the state with no task open.
    EXPECT_EQ(PreInterface().ProjectType, -1);
}

TEST_F(DvdRipTask, SourcesWithoutADvdDropTheTaskWithTheirReason)
{
    testing_support::TempFolder bare;
    // Two folders that fail at different points: one has no VIDEO_TS at all, the other has it with
    // nothing inside. Each gets its own message.
    const QString noVideoTs = bare.File(QStringLiteral("plain"));
    const QString emptyVideoTs = bare.File(QStringLiteral("empty"));
    ASSERT_TRUE(QDir().mkpath(noVideoTs));
    ASSERT_TRUE(QDir().mkpath(emptyVideoTs + QStringLiteral("/VIDEO_TS")));
    // Path is captured by value, since the returned handler runs later, inside the modal dialog,
    // when this call is long over.
    const auto folder = [](const QString& Path) {
        return [Path](TFormSelectDeviceAndFolder& c) {
            c.FolderEdit->setText(Path);
            c.FolderRB->click();
            c.ButtonOK->click();
        };
    };
    const auto drive = [](int Index) {
        return [Index](TFormSelectDeviceAndFolder& c) {
            c.DeviceCB->setCurrentIndex(Index);
            c.ButtonOK->click();
        };
    };
    const struct {
        const char* what;
        std::function<void(TFormSelectDeviceAndFolder&)> choose;
        const char* message; // none: dropped without a word
    } cases[] = {
        {"cancelled", [](TFormSelectDeviceAndFolder& c) { c.ButtonCancel->click(); }, nullptr},
        {"folder without VIDEO_TS", folder(noVideoTs), "Для риппинга папка должна содержать видео в DVD формате..."},
        {"empty VIDEO_TS", folder(emptyVideoTs), "Не удалось найти DVD в указанной папке."},
        // IFO files that end the process reading them with libdvdread.
        {"damaged IFO, first kind", folder(QStringLiteral(VELMORA_DAMAGED_DVDS "/damaged-dvd-1")),
         "Не удалось найти DVD в указанной папке."},
        {"damaged IFO, second kind", folder(QStringLiteral(VELMORA_DAMAGED_DVDS "/damaged-dvd-2")),
         "Не удалось найти DVD в указанной папке."},
        {"blank disc", drive(0), "Для риппинга диск должен содержать видео в DVD формате..."},
        {"empty tray", drive(1),
         "Диск отсутствует в приводе. Пожалуйста, вставьте диск и через несколько секунд нажмите кнопку снова."},
    };
    // The recorded messages are cleared for each case, so the comparison sees this case's alone;
    // the same window is used throughout, which also shows that one dropped task does not hinder
    // the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        prompt.asked.clear();
        Open(c.choose);
        EXPECT_TRUE(TaskClosed());
        EXPECT_EQ(Messages(), c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList{});
    }
    // Dropping a task arms the closer for it; the next task must not be the one it closes.
    ASSERT_NE(OpenFolder(rip_fixture::RipDvd()), nullptr);
    EXPECT_FALSE(form->TimerWizardCloser->isActive());
    // With the interval at zero, a closer that was still running would fire in the very next round
    // of events. An inactive timer is not started by setInterval, so the wizard must survive.
    form->TimerWizardCloser->setInterval(0);
    QCoreApplication::processEvents();
    EXPECT_NE(hosting->Wizard(), nullptr) << "the task opened after the dropped ones stays open";
}

TEST_F(DvdRipTask, BackOnTheTitlesLeavesAndCancelStopsTheRunWithoutHalfFiles)
{
    ASSERT_NE(OpenFolder(rip_fixture::RipDvd()), nullptr);
    W().ButtonBack->click();
    EXPECT_TRUE(TaskClosed());
    EXPECT_TRUE(prompt.asked.empty()) << "nothing to lose yet: no question";

    ASSERT_NO_FATAL_FAILURE(StartFilm());
    Shot(QStringLiteral("rip-task-progress"));
    // The answer is queued before Cancel, which asks at once. The task closes only on this Yes.
    prompt.Answer(ModalResult::mrYes);
    W().ButtonCancel->click();
    ASSERT_EQ(prompt.asked.size(), 1u);
    // The low four bits of the flags hold the set of buttons, the next four the icon; masking
    // compares the buttons alone.
    EXPECT_EQ(prompt.asked.back().flags & 0xF, unsigned(MessageBoxFlags::MB_YESNO));
    EXPECT_TRUE(TaskClosed());
    EXPECT_TRUE(QDir(out.Path()).entryList(QDir::Files).isEmpty()) << "no half film, no part file";
}

TEST_F(DvdRipTask, ARunThatMakesNothingEndsOnTheFailure)
{
    // A copy of the DVD whose title set loses its IFO, and the IFO's backup,
    // after the titles were listed: nothing chosen can be read any more.
    testing_support::TempFolder copy;
    const QString videoTs = copy.File(QStringLiteral("DVD/VIDEO_TS"));
    ASSERT_TRUE(QDir().mkpath(videoTs));
    const QDir from(rip_fixture::RipDvd() + QStringLiteral("/VIDEO_TS"));
    for (const QString& name : from.entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(from.filePath(name), videoTs + u'/' + name)) << name.toStdString();
    ASSERT_NE(OpenFolder(copy.File(QStringLiteral("DVD"))), nullptr) << Messages().join(u'|').toStdString();
    Rip().PageControl->setCurrentWidget(Rip().ListBoxBonus);
    Rip().ListMouseDown(Rip().ListBoxBonus, 1, 5);
    ASSERT_NO_FATAL_FAILURE(ChoosePhone());
    W().ButtonNext->click();
    W().State.SetRipSelectEdit(out.Path());
    // The files go after the titles were listed and chosen but before the run starts, so the page
    // still offers the bonus and the failure first appears when its job is opened.
    for (const char* name : {"VTS_01_0.IFO", "VTS_01_0.BUP"})
        QFile::remove(videoTs + u'/' + QLatin1String(name));

    W().ButtonNext->click();
    ASSERT_TRUE(testing_support::WaitFor([&] { return W().WizardPage() == 3; }));
    const QString why = QStringLiteral("Не удалось открыть ни один из выбранных фильмов или эпизодов.");
    EXPECT_EQ(Messages(), QStringList{why});
    EXPECT_EQ(W().LabelCategoryHint1->text(), QStringLiteral("Риппинг DVD видеофрагментов не выполнен"));
    EXPECT_FALSE(W().LabelWriteComplite->isHidden());
    // Here the page shows the bare message. A run that started and then failed puts a heading
    // before the cause instead, as ExpectFailedWith checks.
    EXPECT_EQ(W().LabelWriteComplite->text(), why);
    EXPECT_TRUE(W().OpenFolderButton->isHidden()) << "a link to files that were not made";
    EXPECT_EQ(W().ButtonNext->text(), QStringLiteral("Готово"));
    Shot(QStringLiteral("rip-task-nothing-made"));
    EXPECT_TRUE(QDir(out.Path()).entryList(QDir::Files).isEmpty());
    W().ButtonNext->click();
    EXPECT_TRUE(TaskClosed());
}

// The finish page of a run that failed with Cause: the cause alone in an
// error box, the reason on the page, no link to a folder of files that were
// not made.
void DvdRipTask::ExpectFailedWith(const QString& Cause)
{
    // Fatal on purpose, because the lines below index the first message. Callers must have shown
    // no other message in the test before.
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0].text.toStdString(), Cause.toStdString());
    EXPECT_EQ(prompt.asked[0].flags & 0xF0, unsigned(MessageBoxFlags::MB_ICONERROR));
    EXPECT_FALSE(W().LabelWriteComplite->isHidden());
    EXPECT_EQ(W().LabelWriteComplite->text().toStdString(),
              (QStringLiteral("Преобразование видео не выполнено: ") + Cause).toStdString());
    EXPECT_EQ(W().LabelCategoryHint1->text(), QStringLiteral("Риппинг DVD видеофрагментов не выполнен"));
    EXPECT_TRUE(W().OpenFolderButton->isHidden()) << "a link to files that were not made";
    EXPECT_EQ(W().ButtonNext->text(), QStringLiteral("Готово"));
    EXPECT_FALSE(W().ButtonCancel->isEnabled());
}

// Killing the encoder process stands for any crash in the middle of a conversion. StartFilm has
// made sure that the process exists.
TEST_F(DvdRipTask, AConversionThatFailsEndsOnTheFinishPageSayingWhy)
{
    ASSERT_NO_FATAL_FAILURE(StartFilm());
    ::kill(pid_t(Rip().EncodeManager->EncoderExe1()->EncoderHandle()), SIGKILL);
    ASSERT_TRUE(testing_support::WaitFor([&] { return W().WizardPage() == 3; }));
    ExpectFailedWith(QStringLiteral("Процесс кодирования видео завершился с ошибкой."));
    Shot(QStringLiteral("rip-task-failed"));
    EXPECT_TRUE(QDir(out.Path()).entryList(QDir::Files).isEmpty()) << "no half film, no part file";
    W().ButtonNext->click();
    EXPECT_TRUE(TaskClosed());
}

// A failure after a file was made: the folder holds that file, and the
// finish page still leads to it.
TEST_F(DvdRipTask, AFailureAfterAFileWasMadeKeepsTheLinkToItsFolder)
{
    // The 2-s bonus is made first; the film's long first episode is cut short.
    ASSERT_NO_FATAL_FAILURE(StartRun(
        [&] {
            // Bonus row 1 is title 2. In the episodes list row 0 is the film's heading, so row 1
            // is its first episode. The run is caught when one file is made and the second job has
            // begun.
            Rip().ListMouseDown(Rip().ListBoxBonus, 1, 5);
            Rip().ListMouseDown(Rip().ListBoxChapters, 1, 5);
        },
        [&] { return Rip().FilesMade() == 1 && Rip().ProgressArray[1] > 0; }));
    ::kill(pid_t(Rip().EncodeManager->EncoderExe1()->EncoderHandle()), SIGKILL);
    ASSERT_TRUE(testing_support::WaitFor([&] { return W().WizardPage() == 3; }));
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("Процесс кодирования видео завершился с ошибкой.")});
    EXPECT_FALSE(W().OpenFolderButton->isHidden());
    EXPECT_EQ(QDir(out.Path()).entryList(QDir::Files), QStringList{QStringLiteral("Бонус-видео 2.3gp")});
}

// The DVD was read well; the output file is what could not be made (its
// folder was taken away after it was chosen). The user reads that cause,
// and nothing about the DVD.
TEST_F(DvdRipTask, ARipWhoseFileCannotBeMadeSaysSo)
{
    ASSERT_NE(OpenFolder(rip_fixture::RipDvd()), nullptr);
    Rip().PageControl->setCurrentWidget(Rip().ListBoxBonus);
    Rip().ListMouseDown(Rip().ListBoxBonus, 1, 5);
    ASSERT_NO_FATAL_FAILURE(ChoosePhone());
    W().ButtonNext->click();
    // Only a path inside the temporary folder; nothing creates it, and the final check, which
    // lists folders too, expects the run not to have created it either.
    const QString gone = out.File(QStringLiteral("Видео с DVD"));
    W().State.SetRipSelectEdit(gone);

    W().ButtonNext->click();
    ASSERT_TRUE(testing_support::WaitFor([&] { return W().WizardPage() == 3; }));
    ASSERT_EQ(Messages().size(), 1);
    const QString cause = Messages()[0];
    // What follows the colon is the system's own reason and varies, so only the beginning is
    // fixed. The complete text is then used as the cause that the finish page must repeat.
    EXPECT_TRUE(cause.startsWith(QStringLiteral("Не удалось создать файл \"%1/Бонус-видео 2.3gp\": ").arg(gone)))
        << cause.toStdString();
    ExpectFailedWith(cause);
    Shot(QStringLiteral("rip-task-failed-output"));
    EXPECT_TRUE(QDir(out.Path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    W().ButtonNext->click();
    EXPECT_TRUE(TaskClosed());
}

} // namespace
