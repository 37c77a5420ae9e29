// The video tasks from the main window's button to the written disc: a video
// DVD with a menu made from a template (mode 6), ready DVD and Blu-ray folders
// (modes 7 and 8), with the disc read back by outside readers; the page's
// sheets saved as screenshots for a person to look at.
#include "media/videodvd/DlgSelectVideo.h"
#include "../../../shell/tests/ShellTestSupport.h"
#include "../../../shell/tests/WizardTestSupport.h"
#include "av/tests/MediaFixtures.h"
#include "av/tests/ShapeFixtures.h"
#include "compilation/DlgAddFolderFiles.h"
#include "compilation/widgets/UDiskProgressView.h"
#include "engine/tests/DvdVideoCheck.h"
#include "engine/tests/ImageTestSupport.h"
#include "foundation/ProgramFolder.h"
#include "foundation/ZelLocalization.h"
#include "graphics/PlxEffect.h"
#include "graphics/PlxLayer.h"
#include "graphics/PlxPacked.h"
#include "graphics/PlxPage.h"
#include "graphics/PlxProject.h"
#include "media/ZelManager.h"
#include "media/tests/DvdFixtures.h"
#include "media/videodvd/DvdMenuDocument.h"
#include "media/videodvd/QxShape.h"
#include "platform/Clock.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace wizardtest;
using vdrive::MediumKind;

namespace {

// The wizard with the video page offered, temporary files in the test's own
// folder.
class VideoRoad : public WizardRoad {
public:
    // The member initialiser reads the old TMPDIR before the body overwrites it, so the destructor
    // can put it back. The environment belongs to the whole process: without the restore, later
    // tests would inherit a path into a folder that is gone.
    VideoRoad() : FOldTmp(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", QFile::encodeName(tmp.Path()));
        // The macro has to be a string literal: the slash is joined to it at compile time, which
        // gives ProgramPath its closing separator.
        ProgramPath = QStringLiteral(VELMORA_PROGRAM_DIR "/");
        RegisterVideoDvdPage();
    }
    ~VideoRoad() override
    {
        // The order matters. The hosting and the main window go first, while TMPDIR still names
        // this test's folder and the video pages are still registered. Resetting them here, not in
        // the base destructor, also means they are gone before tmp is destroyed with the other
        // members.
        hosting.reset();
        form.reset();
        for (int mode : {6, 7, 8})
            UnregisterWizardPage(mode);
        qputenv("TMPDIR", FOldTmp);
    }
    // An unchecked cast, valid only while a video task (mode 6, 7 or 8) is open in the wizard. A
    // reference taken from here belongs to that wizard, so fetch it again after another Open().
    TFormSelectVideos& Page() { return *static_cast<TFormSelectVideos*>(W().DockForm); }
    void Shot(const QString& Name) { shell_testing::SaveScreenshot(*form, QStringLiteral("video-") + Name); }
    // Two videos on the list, then the template list with Name chosen.
    void ToTemplates(const QString& Name)
    {
        // The ASSERTs below leave only this helper, not the test that called it. Callers therefore
        // go on after a failure here and should check the page they land on before using it.
        AddDrive(QStringLiteral("writer0"), MediumKind::DvdPlusR);
        const QString clip = media_fixtures::MakeClip(src.File("Прогулка по парку.avi"), 1, "176x144");
        MakeWindow();
        ASSERT_TRUE(Open(&TMainForm::ButtonBurnDVD));
        // The same clip goes on the list twice: duplicates are accepted as separate videos, so the
        // menu has a first and a second title to bind although only one file had to be encoded.
        ASSERT_EQ(Page().AddVideos(clip, false), QString());
        ASSERT_EQ(Page().AddVideos(clip, false), QString());
        Next();
        ASSERT_EQ(Page().InnerIndex(), TFormSelectVideos::TabSheetMenu);
        ChooseTemplate(Name);
    }
    void ChooseTemplate(const QString& Name)
    {
        // The list is filled anew first, because a template written to the folder during the test
        // is not yet among its items. Names are compared with the tooltip. A name that is not
        // found leaves the selection where it was, which the final check reports.
        Page().UpdateTemplatesList();
        for (int i = 0; i < Page().ViewerMenu->count(); ++i)
            if (Page().ViewerMenu->item(i)->toolTip() == Name)
                Page().ViewerMenu->setCurrentRow(i);
        ASSERT_EQ(Page().ViewerMenu->currentItem()->toolTip(), Name);
    }
    // Answers the next colour dialog with Colour.
    void AnswerColour(QColor Colour)
    {
        // The handler runs when the dialog is shown, so it must be added before the click that
        // opens it. It serves one dialog; a test that expects two colour questions calls this
        // twice.
        modals.Add([Colour](QDialog& f) {
            static_cast<QColorDialog&>(f).setCurrentColor(Colour);
            return int(ModalResult::mrOk);
        });
    }
    TPlxView& View() { return *Page().ProjectViewMenu->View(); }
    // The active page changes with the page tabs and with a newly loaded template. A pointer kept
    // from an earlier call still means the earlier page, which the page strip test uses to tell
    // the two apart.
    TPlxPage* MenuPage() { return static_cast<TPlxPage*>(View().GetActivePage()); }
    // Returns the first layer of type T on the active page in layer order, or null, so callers
    // check the result before use. Text narrows the search for text layers only; with another T it
    // has no effect.
    template <class T> T* FirstLayer(const QString& Text = {})
    {
        for (TPlxObject* o : MenuPage()->Layers()->Items())
            if (auto* l = dynamic_cast<T*>(o)) {
                // Decided at compile time, since the comparison uses Text() of a text layer and
                // must not be compiled for a T without it.
                if constexpr (std::is_same_v<T, TPlxLayerText>)
                    if (!Text.isEmpty() && l->Text()->Text() != Text)
                        continue;
                return l;
            }
        return nullptr;
    }

    // Declared before FOldTmp, so it is constructed first and destroyed last of the two. Its
    // removal comes after the destructor body has closed the wizard that may keep files in it.
    testing_support::TempFolder tmp;

private:
    QByteArray FOldTmp;
};

} // namespace

// Walks the folder check through its cases in turn: nothing chosen, a path that does not exist, an
// existing folder without a DVD, then a good one. Messages accumulate over the test, so the index
// passed to value() also proves that no extra message came in between.
TEST_F(VideoRoad, ADvdFolderIsCheckedAndBurnedAsVideoTsAndAudioTs)
{
    if (!burntest::HaveReaders())
        GTEST_SKIP() << "xorriso and bsdtar are needed to read the disc back";
    const auto drive = AddDrive(QStringLiteral("writer0"), MediumKind::DvdPlusR);
    // A few bytes are enough here: the folder is recognised by the presence of VIDEO_TS.IFO, not
    // by what it holds. The same bytes are compared after reading the disc back.
    src.Write("Фильм/VIDEO_TS.IFO", "ifo");
    src.Write("Фильм/VTS_01_1.VOB", "vob");
    MakeWindow();
    TFormWizard* w = Open(&TMainForm::ButtonBurnDVDFolders);
    ASSERT_TRUE(w);
    EXPECT_EQ(Page().InnerIndex(), TFormSelectVideos::PageSelectDVDFolders);
    EXPECT_EQ(Page().GetCurrentStep(), 1);
    Shot(QStringLiteral("dvd-folders"));

    Next();
    EXPECT_EQ(Messages().value(0), QStringLiteral("Для продолжения необходимо выбрать папки VIDEO_TS и AUDIO_TS."));
    // The answer is queued before the click because the folder question is asked and answered
    // inside it. This folder has not been created yet.
    prompt.AnswerFolder(src.File("Пусто"));
    Page().findChild<QPushButton*>(QStringLiteral("EditVideoTSBrowse"))->click();
    EXPECT_EQ(Page().EditVideoTS->text(), QString()) << "a folder that does not exist is not taken";
    QDir().mkpath(src.File("Пусто"));
    prompt.AnswerFolder(src.File("Пусто"));
    Page().findChild<QPushButton*>(QStringLiteral("EditVideoTSBrowse"))->click();
    Next();
    // Index 1 directly follows the message of the empty field, so the refused browse above put up
    // no message of its own.
    EXPECT_EQ(Messages().value(1), QStringLiteral("Не удалось найти DVD в указанной папке."));
    EXPECT_EQ(w->WizardPage(), 0);

    prompt.AnswerFolder(src.File("Фильм"));
    Page().findChild<QPushButton*>(QStringLiteral("EditVideoTSBrowse"))->click();
    Next();
    ASSERT_EQ(w->WizardPage(), 1) << Messages().join(" | ").toStdString();
    NextAndWaitForFinish();
    const QString image = Dump(drive);
    // The source folder has no AUDIO_TS and is called "Фильм". The disc must nevertheless have an
    // empty AUDIO_TS, and the files must lie under VIDEO_TS whatever the folder was called.
    EXPECT_EQ(burntest::ExtractWithBsdtar(image, out.File(QStringLiteral("b"))),
              (burntest::Tree{{"VIDEO_TS", "<dir>"},
                              {"VIDEO_TS/VIDEO_TS.IFO", "ifo"},
                              {"VIDEO_TS/VTS_01_1.VOB", "vob"},
                              {"AUDIO_TS", "<dir>"}}));
}

TEST_F(VideoRoad, AnAuthoredDvdFolderLiesOnTheDiscWhereItsIfosSay)
{
    if (const QString missing = imagetest::MissingTools({"xorriso", "bsdtar", "ffmpeg", "dvdauthor"});
        !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    const auto drive = AddDrive(QStringLiteral("writer0"), MediumKind::DvdPlusR);
    QString error;
    const QString authored = dvdcheck::MakeDvdVideo(src.File("Фильм"), &error);
    ASSERT_FALSE(authored.isEmpty()) << error.toStdString();
    // A folder of another name: on the disc it is VIDEO_TS all the same.
    const QString videoTs = src.File("Фильм/DVD_VIDEO");
    ASSERT_TRUE(QDir().rename(authored, videoTs));
    MakeWindow();
    ASSERT_TRUE(Open(&TMainForm::ButtonBurnDVDFolders));
    prompt.AnswerFolder(videoTs);
    Page().findChild<QPushButton*>(QStringLiteral("EditVideoTSBrowse"))->click();
    Next();
    ASSERT_EQ(W().WizardPage(), 1) << Messages().join(" | ").toStdString();
    NextAndWaitForFinish();

    const QString image = Dump(drive);
    // The faults are joined into one string and compared with an empty one, so a failure prints
    // the list of faults and not just a count.
    EXPECT_EQ(dvdcheck::ImageFaults(image).join(QLatin1Char('\n')).toStdString(), std::string());
    // The expected tree is built from the renamed source: each file's relative name gets the
    // prefix "VIDEO_TS/", so a file from DVD_VIDEO is looked for under VIDEO_TS. AUDIO_TS is added
    // by hand because it exists only on the disc.
    burntest::Tree expected{{"VIDEO_TS", "<dir>"}, {"AUDIO_TS", "<dir>"}};
    const QMap<QString, QByteArray> files = imagetest::ReadTree(videoTs);
    for (auto it = files.begin(); it != files.end(); ++it)
        expected.insert(QStringLiteral("VIDEO_TS/") + it.key(), it.value());
    imagetest::ExpectSameTree(burntest::ExtractWithBsdtar(image, out.File(QStringLiteral("b"))), expected);
}

TEST_F(VideoRoad, ABluRayFolderIsBurnedAsBdmv)
{
    if (!burntest::HaveReaders())
        GTEST_SKIP() << "xorriso and bsdtar are needed to read the disc back";
    const auto drive = AddDrive(QStringLiteral("writer0"), MediumKind::BdR);
    src.Write("movie/index.bdmv", "idx");
    MakeWindow();
    TFormWizard* w = Open(&TMainForm::ButtonBurnBR);
    ASSERT_TRUE(w);
    EXPECT_EQ(Page().InnerIndex(), TFormSelectVideos::PageSelectBlueRayFolders);
    Shot(QStringLiteral("bdmv-folder"));
    Next();
    EXPECT_EQ(Messages().value(0), QStringLiteral("Для продолжения необходимо выбрать папку BDMV."));
    // The path is typed into the field, not browsed, and ends in a slash. The check must still
    // find index.bdmv, and the folder "movie" must still arrive on the disc as BDMV.
    Page().EditBDMV->setText(src.File("movie") + "/");
    Next();
    ASSERT_EQ(w->WizardPage(), 1) << Messages().join(" | ").toStdString();
    NextAndWaitForFinish();
    EXPECT_EQ(burntest::ExtractWithBsdtar(Dump(drive), out.File(QStringLiteral("b"))),
              (burntest::Tree{{"BDMV", "<dir>"}, {"BDMV/index.bdmv", "idx"}}));
}

namespace {

// Files a user may take for videos that are none: empty, not a video at all,
// and a good clip cut after its first kilobytes.
QStringList UnreadableVideos(testing_support::TempFolder& Folder, const QString& Good)
{
    Folder.Write("Пустое.mp4", "");
    Folder.Write("Битое.mkv", QByteArray(4096, 'x'));
    QFile clip(Good);
    // EXPECT and not ASSERT: a fatal assertion returns without a value and does not compile in a
    // function that returns a list.
    EXPECT_TRUE(clip.open(QIODevice::ReadOnly));
    // The cut file keeps the genuine start of an AVI, so neither its extension nor its signature
    // gives it away. It is refused only when the reading goes further than that.
    Folder.Write("Обрезанное.avi", clip.read(2048));
    // The order counts: callers compare the refusal message as a whole, and it names the files in
    // the order they were offered.
    return {Folder.File("Пустое.mp4"), Folder.File("Битое.mkv"), Folder.File("Обрезанное.avi")};
}

} // namespace

TEST_F(VideoRoad, FilesDroppedOnTheVideoListAreCheckedAndTheRefusedAreNamed)
{
    AddDrive(QStringLiteral("writer0"), MediumKind::DvdPlusR);
    const QString good = media_fixtures::MakeClip(src.File("Прогулка по парку.avi"), 1, "176x144");
    const QStringList unreadable = UnreadableVideos(src, good);
    src.Write("Заметки.txt", "t");
    MakeWindow();
    ASSERT_TRUE(Open(&TMainForm::ButtonBurnDVD));

    // One drop mixes a good clip, a text file and the three unreadable videos. The good one is
    // taken despite its neighbours, and the four refused names come in a single message, in drop
    // order.
    Drop(QStringList{good, src.File("Заметки.txt")} + unreadable);
    EXPECT_EQ(Page().BrowserVideos(), QStringList{good});
    EXPECT_EQ(Page().BrowserVideos_->count(), 1);
    EXPECT_EQ(Messages(), QStringList{TCompilationController::RefusedNamesText(
                              sSomeItemsNotAdded, QStringList{src.File("Заметки.txt")} + unreadable)});

    // The template sheet takes no drops.
    Next();
    ASSERT_EQ(Page().InnerIndex(), TFormSelectVideos::TabSheetMenu);
    Drop({good});
    // Both counts stay at one: the drop on this sheet neither adds the clip nor puts up a message.
    EXPECT_EQ(Page().BrowserVideos().size(), 1);
    EXPECT_EQ(Messages().size(), 1);

    // A DVD holds 99 titles: a drop past them is told once and left.
    W().ButtonBack->click();
    ASSERT_EQ(Page().InnerIndex(), TFormSelectVideos::PageSelectVideos);
    // The list is filled through the job list with bare tasks that carry only a file name, which
    // spares reading the clip 97 times. One video is there already, so the loop stops at 98 and
    // leaves room for exactly one more.
    while (Page().Jobs().CountTasks() < 98) {
        auto job = std::make_unique<TTask>();
        job->InputFileName = good;
        Page().Jobs().AddTask(std::move(job));
    }
    // From 98 videos the first clip becomes the 99th and the second goes past the limit. The text
    // file after it is not reported: the limit message is the only one this drop produces.
    Drop({good, good, src.File("Заметки.txt")});
    EXPECT_EQ(Page().BrowserVideos().size(), 99);
    EXPECT_EQ(Messages().mid(1), QStringList{sDvdChapterLimit});
}

TEST_F(VideoRoad, TheAddDialogNamesTheVideosItCouldNotRead)
{
    AddDrive(QStringLiteral("writer0"), MediumKind::DvdPlusR);
    const QString good = media_fixtures::MakeClip(src.File("Прогулка по парку.avi"), 1, "176x144");
    const QStringList unreadable = UnreadableVideos(src, good);
    MakeWindow();
    ASSERT_TRUE(Open(&TMainForm::ButtonBurnDVD));
    std::vector<TAddSelection> chosen{{good, false}};
    for (const QString& file : unreadable)
        chosen.push_back({file, false});
    // The dialog itself is not shown; its result is handed over directly. The readable clip comes
    // first, so the test also shows that later refusals do not undo what was already added.
    AddSelectionToCompilation(W().Controller(), src.Path(), chosen);
    EXPECT_EQ(Page().BrowserVideos(), QStringList{good});
    EXPECT_EQ(Messages(), QStringList{TCompilationController::RefusedNamesText(sSomeItemsNotAdded, unreadable)});
}

TEST_F(VideoRoad, OpenProjectInTheVideoTasksGoesThroughThePage)
{
    AddDrive(QStringLiteral("writer0"), MediumKind::DvdPlusR);
    const QString good = media_fixtures::MakeClip(src.File("Прогулка по парку.avi"), 1, "176x144");
    src.Write("Не проект.vlp", "nothing of a project");
    MakeWindow();
    TFormWizard* w = Open(&TMainForm::ButtonBurnDVD);
    ASSERT_TRUE(w);
    ASSERT_EQ(Page().AddVideos(good, false), QString());

    // An edited list is not given up without the question; Cancel stays.
    prompt.Answer(ModalResult::mrCancel);
    form->MI_OpenProject->trigger();
    EXPECT_EQ(Messages(), QStringList{sProjectChangedSaveQuestion});
    EXPECT_TRUE(prompt.fileAsked.empty()) << "no open dialog after Cancel";

    // No: the open dialog; a file that is no project leaves the task as it was.
    prompt.Answer(ModalResult::mrNo);
    prompt.AnswerFile(src.File("Не проект.vlp"));
    form->MI_OpenProject->trigger();
    // The attempt with Cancel left one message, which mid(1) skips. This attempt adds two, the
    // question and the refusal, so three have been shown by now.
    EXPECT_EQ(Messages().mid(1),
              (QStringList{sProjectChangedSaveQuestion, sNotAProjectFile + src.File("Не проект.vlp")}));
    EXPECT_EQ(hosting->Wizard(), w);
    EXPECT_EQ(W().Controller().ProjectType, 6);
    EXPECT_EQ(Page().BrowserVideos(), QStringList{good});

    // Yes saves the list first; the saved project opens into the page again.
    prompt.Answer(ModalResult::mrYes);
    // Two answers with the same path: the first is for the save dialog that Yes leads to, the
    // second for the open dialog after it. The project is thus written and read back in one
    // action.
    prompt.AnswerFile(out.File("Прогулка.vlp"));
    prompt.AnswerFile(out.File("Прогулка.vlp"));
    form->MI_OpenProject->trigger();
    // Three messages from before plus this question make four. A failed save or a refused project
    // would add a fifth.
    EXPECT_EQ(Messages().size(), 4) << Messages().join(" | ").toStdString();
    EXPECT_EQ(hosting->Wizard(), w);
    EXPECT_EQ(Page().BrowserVideos(), QStringList{good});
    EXPECT_FALSE(Page().DVDCreatorProjEdited);
    form->MI_OpenProject->trigger();
    EXPECT_EQ(Messages().size(), 4) << "an unchanged list is left without a question";

    // The ready-folder tasks keep their task too.
    for (QToolButton* TMainForm::*button : {&TMainForm::ButtonBurnDVDFolders, &TMainForm::ButtonBurnBR}) {
        // Each button has its own project mode, 7 for DVD folders and 8 for Blu-ray. After the
        // refused file both the wizard object and its mode must be the same as before, so the task
        // was kept and not reopened.
        const int mode = button == &TMainForm::ButtonBurnDVDFolders ? 7 : 8;
        w = Open(button);
        ASSERT_TRUE(w);
        prompt.AnswerFile(src.File("Не проект.vlp"));
        form->MI_OpenProject->trigger();
        EXPECT_EQ(Messages().back(), sNotAProjectFile + src.File("Не проект.vlp"));
        EXPECT_EQ(hosting->Wizard(), w);
        EXPECT_EQ(W().Controller().ProjectType, mode);
    }
}

TEST_F(VideoRoad, OpenProjectReadsTheFileAfterTheMenuSheetsWereShown)
{
    AddDrive(QStringLiteral("writer0"), MediumKind::DvdPlusR);
    const QString first = media_fixtures::MakeClip(src.File("Прогулка по парку.avi"), 1, "176x144");
    const QString second = src.File("Второй.avi");
    ASSERT_TRUE(QFile::copy(first, second));
    src.Write("Не проект.vlp", "nothing of a project");
    const QString project = out.File("Прогулка.vlp");
    MakeWindow();
    ASSERT_TRUE(Open(&TMainForm::ButtonBurnDVD));
    ASSERT_EQ(Page().AddVideos(first, false), QString());
    // The videos were added by a direct call, so the page is brought up to date by hand. A click
    // on a button that is still disabled would do nothing and no project would be written.
    Page().UpdateComponents();
    prompt.AnswerFile(project);
    Page().ButtonSaveProject->click();
    ASSERT_TRUE(QFileInfo::exists(project));
    // Added after the save, so the list now differs from the file: two videos against one. That
    // makes the list edited, and it lets the end of the test tell replacing the list from adding
    // to it.
    ASSERT_EQ(Page().AddVideos(second, false), QString());

    // To the menu sheets and back: the list is shown again as it was.
    Next();
    ASSERT_EQ(Page().InnerIndex(), TFormSelectVideos::TabSheetMenu);
    W().ButtonBack->click();
    ASSERT_EQ(Page().InnerIndex(), TFormSelectVideos::PageSelectVideos);
    // Remembers how many messages there were, so the check below sees only those of the next
    // action, whatever the walk through the menu sheets has shown.
    const qsizetype asked = Messages().size();

    // A file that is no project is named, not passed over in silence.
    prompt.Answer(ModalResult::mrNo);
    prompt.AnswerFile(src.File("Не проект.vlp"));
    form->MI_OpenProject->trigger();
    EXPECT_EQ(Messages().mid(asked),
              (QStringList{sProjectChangedSaveQuestion, sNotAProjectFile + src.File("Не проект.vlp")}));
    EXPECT_EQ(Page().BrowserVideos(), (QStringList{first, second}));

    // The saved project replaces the list.
    prompt.Answer(ModalResult::mrNo);
    prompt.AnswerFile(project);
    // This time the page's own button is used instead of the main window's menu. The file holds
    // only the first video, so the second must vanish: opening replaces the list and does not
    // append.
    Page().ButtonOpenProject->click();
    EXPECT_EQ(Page().BrowserVideos(), QStringList{first});
    EXPECT_FALSE(Page().DVDCreatorProjEdited);
}

TEST_F(VideoRoad, LeavingAnEditedListOffersToSaveItsVideos)
{
    AddDrive(QStringLiteral("writer0"), MediumKind::DvdPlusR);
    const QString good = media_fixtures::MakeClip(src.File("Прогулка по парку.avi"), 1, "176x144");
    MakeWindow();
    // Back and Cancel both ask; Yes saves the list as it stands.
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "Cancel" : "Back");
        const QString project = out.File(cancel ? "Отмена.vlp" : "Назад.vlp");
        // Each pass opens a new wizard and saves under its own file name, so the second pass
        // cannot succeed by reading the project of the first.
        ASSERT_TRUE(Open(&TMainForm::ButtonBurnDVD));
        ASSERT_EQ(Page().AddVideos(good, false), QString());
        prompt.Answer(ModalResult::mrYes);
        prompt.AnswerFile(project);
        (cancel ? W().ButtonCancel : W().ButtonBack)->click();
        EXPECT_EQ(Messages().back(), sProjectChangedSaveQuestion);
        // The wizard may still be there when click() returns, so the test waits until it is gone
        // before opening the next one. Page() must not be used after this point until then.
        ASSERT_TRUE(testing_support::WaitFor([&] { return !hosting->Wizard(); }));

        ASSERT_TRUE(Open(&TMainForm::ButtonBurnDVD));
        prompt.AnswerFile(project);
        form->MI_OpenProject->trigger();
        // The list comes from a fresh wizard and the saved file alone, which shows that Yes wrote
        // the video and did not merely close the page.
        EXPECT_EQ(Page().BrowserVideos(), QStringList{good});
        // A list just loaded counts as unedited, so this Cancel needs no prepared answer and
        // closes the wizard without a question.
        W().ButtonCancel->click();
        ASSERT_TRUE(testing_support::WaitFor([&] { return !hosting->Wizard(); }));
    }
}

TEST_F(VideoRoad, TwoVideosAndAMenuBecomeAPlayableDvdOnTheDisc)
{
    if (const QString missing = imagetest::MissingTools({"xorriso", "bsdtar", "ffmpeg", "dvdauthor"});
        !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    // The Encoder processes connect within a limit of the program's clock;
    // standing still, it would run out at once.
    Clock::SetManual(false);
    const auto drive = AddDrive(QStringLiteral("writer0"), MediumKind::DvdPlusR);
    // Two unlike sources, a 16:9 clip in an MP4 and a 4:3 clip in an AVI, made with different last
    // arguments, so the conversion cannot pass by merely copying what it is given.
    const QString wide = media_fixtures::MakeClip(src.File("Прогулка по парку.mp4"), 1, "320x180", 25);
    const QString ntsc = media_fixtures::MakeClip(src.File("ntsc.avi"), 1, "320x240", 30);
    MakeWindow();
    TFormWizard* w = Open(&TMainForm::ButtonBurnDVD);
    ASSERT_TRUE(w);
    TFormSelectVideos& page = Page();
    // Working files go to the test's own folder and vanish with it. The path is given with its
    // closing slash.
    page.EditTempFolder->setText(tmp.Path() + "/");

    // A template of the user: two title buttons (text and picture) on a page.
    {
        // The template is drawn in the page's own project view, the one that later shows the
        // chosen menu. It is emptied before drawing, and again after saving, so the menu seen
        // later can only come from the saved template.
        TPlxView& view = *page.ProjectViewMenu->View();
        videodvd::EmptyMenuDocument(view);
        auto* p = static_cast<TPlxPage*>(view.GetActivePage());
        p->Fill()->SetSolid(0xFF203060u);
        auto* text = TPlxObject::Create<TPlxLayerText>(p);
        text->SetLocation({60, 300, 300, 350});
        text->Text()->SetText(QStringLiteral("Фильм"));
        text->Fill()->SetSolid(0xFFFFFFFFu);
        // The layer's data is its button action. With a 1 in front, the number after the x is the
        // video counted from one: "1x1" plays the first video and "1x2" the second.
        text->SetData(QStringLiteral("1x1"));
        auto* picture = TPlxObject::Create<TPlxLayerPicture>(p);
        picture->SetLocation({400, 80, 640, 215});
        picture->SetData(QStringLiteral("1x2"));
        ASSERT_EQ(page.SaveTemplate(QStringLiteral("Мой шаблон")), QString());
        videodvd::EmptyMenuDocument(view);
    }

    Next();
    EXPECT_EQ(Messages().value(0), QStringLiteral("Для продолжения нужно добавить хотя бы одно видео."));
    EXPECT_EQ(page.AddVideos(wide, false), QString());
    EXPECT_EQ(page.AddVideos(ntsc, false), QString());
    // AddVideos returns the names it refused, each ended by a line break, and an empty string when
    // it took them all. The missing file must leave the two videos already added in place.
    EXPECT_EQ(page.AddVideos(src.File("gone.avi"), false), src.File("gone.avi") + "\r\n");
    page.UpdateComponents();
    EXPECT_EQ(page.BrowserVideos(), (QStringList{wide, ntsc}));
    EXPECT_TRUE(page.LabelEmptyVideos->isHidden());
    EXPECT_TRUE(page.LabelCurrSize1->text().startsWith(QStringLiteral("Занимаемый объем на диске: ")));
    Shot(QStringLiteral("list"));

    Next();
    ASSERT_EQ(page.InnerIndex(), TFormSelectVideos::TabSheetMenu);
    EXPECT_EQ(w->LabelStepCurrent->text(), QStringLiteral("2"));
    ASSERT_EQ(page.ViewerMenu->count(), 5) << "no menu, the three shipped templates and the user's";
    EXPECT_EQ(page.ViewerMenu->currentRow(), 1) << "the first template";
    // The rows run from 0 to 4: no menu, three shipped templates, and last the one saved above.
    page.ViewerMenu->setCurrentRow(4);
    EXPECT_EQ(page.ViewerMenu->item(4)->toolTip(), QStringLiteral("Мой шаблон"));
    Shot(QStringLiteral("templates"));

    Next();
    ASSERT_EQ(page.InnerIndex(), TFormSelectVideos::TabSheetEditor) << Messages().join(" | ").toStdString();
    EXPECT_EQ(page.TemplateName, QStringLiteral("Мой шаблон"));
    TPlxView& view = *page.ProjectViewMenu->View();
    auto* menuPage = static_cast<TPlxPage*>(view.GetActivePage());
    ASSERT_TRUE(menuPage);
    ASSERT_EQ(menuPage->Layers()->Count(), 2);
    // The template's own word "Фильм" has given way to the short caption of the first video: the
    // folder and extension are dropped, and "Прогулка по парку" is cut to its first eight letters,
    // "Прогулка", with three dots after them.
    auto* text = static_cast<TPlxLayerText*>(menuPage->Layers()->Item(0));
    EXPECT_EQ(text->Text()->Text(), QStringLiteral("Прогулка...")) << "bound to the first video";
    // The memo writes to the selected layer, so the selection has to come before the text is
    // changed.
    view.SelectLayer(text, false);
    page.MemoText->setPlainText(QStringLiteral("Парк"));
    EXPECT_EQ(text->Text()->Text(), QStringLiteral("Парк")) << "the edited text reaches the layer";
    page.ComboBoxDuration->setCurrentIndex(0); // a 10-second menu keeps the test short
    // The page keeps its music and menu length in its data, one to a line: first the music's text,
    // then the index of the duration box, here 0.
    EXPECT_EQ(menuPage->Data(), QStringLiteral("(Нет музыки)\r\n0\r\n"));
    Shot(QStringLiteral("editor"));

    Next();
    ASSERT_EQ(page.InnerIndex(), TFormSelectVideos::PageSelectDVDParams);
    page.ComboBoxFirstQualitySelect->setCurrentIndex(4);
    EXPECT_EQ(page.ComboBoxDVDQuality->currentIndex(), 4);
    page.ComboBoxDiscType2->setCurrentIndex(1);
    EXPECT_EQ(page.ComboBoxDiscType1->currentIndex(), 1) << "the two disc boxes agree";
    page.ComboBoxDiscType2->setCurrentIndex(0);
    Shot(QStringLiteral("params"));

    Next();
    ASSERT_EQ(w->WizardPage(), 1) << Messages().join(" | ").toStdString();
    NextAndWaitForFinish();
    EXPECT_FALSE(Messages().join(" ").contains(QStringLiteral("Ошибки"))) << Messages().join(" | ").toStdString();
    EXPECT_FALSE(page.FinishVideoTSPath().isEmpty());

    // The extraction comes before the authoring check below, which reads the folder it leaves in
    // out. What is examined is therefore the disc's content and not the working folder the DVD was
    // built in.
    const burntest::Tree disc = burntest::ExtractWithBsdtar(Dump(drive), out.File(QStringLiteral("b")));
    EXPECT_EQ(disc.value("AUDIO_TS"), "<dir>");
    EXPECT_TRUE(disc.contains("VIDEO_TS/VIDEO_TS.IFO"));
    EXPECT_TRUE(disc.contains("VIDEO_TS/VTS_01_1.VOB"));
    // The VIDEO_TS taken from the disc is turned back into a description of its structure. It must
    // have one title for each video and a single menu with the text button and the picture button.
    const dvd_fixtures::Authored authored = dvd_fixtures::ReadAuthored(
        dvd_fixtures::Unauthor(out.File(QStringLiteral("b/VIDEO_TS")), out.File(QStringLiteral("u"))));
    EXPECT_EQ(authored.titlePosts.size(), 2u);
    ASSERT_EQ(authored.menus.size(), 1u);
    EXPECT_EQ(authored.menus[0].buttons, 2);
}

TEST_F(VideoRoad, TheDiscEstimateLowersTheQualityWarnsOnceAndADeletionRaisesItAgain)
{
    AddDrive(QStringLiteral("writer0"), MediumKind::DvdPlusR);
    const QString clip = media_fixtures::MakeClip(src.File("a.avi"), 1, "176x144");
    MakeWindow();
    ASSERT_TRUE(Open(&TMainForm::ButtonBurnDVD));
    TFormSelectVideos& page = Page();
    // Index 5 lies just behind the five quality texts and selects the automatic choice, so the
    // quality box follows the estimate from here on.
    page.ComboBoxFirstQualitySelect->setCurrentIndex(videodvd::AutoQualityIndex);
    ASSERT_EQ(page.AddVideos(clip, false), QString());
    ASSERT_EQ(page.AddVideos(clip, false), QString());
    // Two hours each: more than a DVD5 holds even at the lowest quality.
    const qint64 hours2 = 2LL * 3600 * 1000000;
    // The recorded duration is overwritten, so no long clip has to be made. Two hours are 2 * 3600
    // * 1000000 = 7200000000 microseconds; this exceeds 32 bits, hence the 64-bit factor.
    page.Jobs().GetTask(0)->InputDuration = hours2;
    page.Jobs().GetTask(1)->InputDuration = hours2;
    page.UpdateComponents();
    EXPECT_EQ(page.ComboBoxDVDQuality->currentIndex(), 4);
    EXPECT_FALSE(page.ComboBoxDVDQuality->isEnabled()) << "the automatic choice owns the quality";
    EXPECT_EQ(page.LabelFreeSize->text(), QStringLiteral("Не осталось свободного места на диске"));
    page.UpdateComponents();
    // UpdateComponents has run twice with the disc full both times, yet there is one message. The
    // page updates on many occasions, and repeating the warning each time would be a nuisance.
    EXPECT_EQ(Messages(), QStringList{videodvd::DiscFullMessage(true)}) << "the warning comes once";
    Shot(QStringLiteral("list-full"));

    page.ComboBoxDiscType1->setCurrentIndex(1);
    EXPECT_EQ(page.ComboBoxDiscType2->currentIndex(), 1);
    // The bar's maximum is CapacityDVD9, the value DiscCapacity gives for index 1. The change was
    // made in the first disc box, and the bar of the second sheet has followed it.
    EXPECT_EQ(page.DiscBarVideo2->Bar().DiskMax(), 8543666176LL);
    EXPECT_EQ(page.ComboBoxDVDQuality->currentIndex(), 4) << "the estimate never raises the quality";
    page.BrowserVideos_->setCurrentRow(0);
    page.DeleteSelectedVideo();
    EXPECT_EQ(page.BrowserVideos(), QStringList{clip});
    // Two hours are left of the four. EstimateDisc only goes down from the quality it is given, so
    // coming from 4 back to 0 shows that a deletion starts the search again at the best quality.
    EXPECT_EQ(page.ComboBoxDVDQuality->currentIndex(), 0) << "two hours fit a DVD9 at the best quality";

    // Without a template Back from the quality sheet returns to the templates.
    page.TemplateName.clear();
    // Jumps straight to the quality sheet, so Back has to decide from the empty TemplateName: with
    // no menu to edit it passes over the editor and ends on the templates, which are step 2.
    page.SetInnerIndex(TFormSelectVideos::PageSelectDVDParams);
    EXPECT_TRUE(page.BackPage());
    EXPECT_EQ(page.InnerIndex(), TFormSelectVideos::TabSheetMenu);
    EXPECT_EQ(page.GetCurrentStep(), 2);
}

// The picture buttons of a menu show each video whole and in its own
// shape: a 16:9 and a 4:3 PAL video and a phone clip stored lying, on a
// 16:9 and a 4:3 menu; the editor and the rendered pages are saved as
// screenshots.
TEST_F(VideoRoad, PictureButtonsShowEachVideoWholeInItsShape)
{
    AddDrive(QStringLiteral("writer0"), MediumKind::DvdPlusR);
    // The shape is width / height times the pixel aspect, turned if the clip is rotated. 720 / 576
    // * 64 / 45 gives 16:9, the same frame with 16 / 15 gives 4:3, and 192 x 108 turned by 90
    // degrees is seen as 108 x 192, or 9:16.
    const struct {
        QString name;
        int width, height, sarNum, sarDen, rotate;
        double shape;
    } videos[] = {
        {QStringLiteral("Широкий PAL.mp4"), 720, 576, 64, 45, 0, 16.0 / 9},
        {QStringLiteral("Обычный PAL.mp4"), 720, 576, 16, 15, 0, 4.0 / 3},
        {QStringLiteral("Телефон.mp4"), 192, 108, 1, 1, 90, 9.0 / 16},
    };
    MakeWindow();
    ASSERT_TRUE(Open(&TMainForm::ButtonBurnDVD));
    for (const auto& v : videos)
        ASSERT_EQ(Page().AddVideos(
                      shape_fixtures::MakeShapeClip(src.File(v.name), v.width, v.height, v.sarNum, v.sarDen, v.rotate),
                      false),
                  QString());
    Page().UpdateComponents();
    Shot(QStringLiteral("shapes-list"));
    Next();
    // Each pass starts on the template sheet and ends with a step back to it, so the same three
    // videos are bound anew to the next template.
    for (const QString& menu : {QStringLiteral("Фильмы с картинками"), QStringLiteral("Классика 4-3")}) {
        SCOPED_TRACE(menu.toStdString());
        ASSERT_EQ(Page().InnerIndex(), TFormSelectVideos::TabSheetMenu);
        ChooseTemplate(menu);
        Next();
        ASSERT_EQ(Page().InnerIndex(), TFormSelectVideos::TabSheetEditor) << Messages().join(" | ").toStdString();
        const QString shot = menu == QStringLiteral("Классика 4-3") ? QStringLiteral("4x3") : QStringLiteral("16x9");
        Shot(QStringLiteral("shapes-editor-") + shot);
        const videodvd::TDvdMenuDocument document(View());
        const QImage rendered = document.PagePicture(0, 0);
        ASSERT_FALSE(rendered.isNull());
        QDir().mkpath(QStringLiteral(VELMORA_SCREENSHOT_DIR));
        rendered.save(QStringLiteral(VELMORA_SCREENSHOT_DIR "/video-shapes-menu-") + shot + QStringLiteral(".png"));
        int buttons = 0;
        for (const TMenuPageLayer& layer : document.PageLayers(0)) {
            // Only pictures that play one of the three videos are measured. Captions with the same
            // action are skipped as text, and so is a button whose action is not 1 or whose number
            // lies outside 1 to 3, which would index past the array.
            const TPoint action = ParseLayerAction(layer.Data);
            if (layer.Text || action.X != 1 || action.Y < 1 || action.Y > 3)
                continue;
            ++buttons;
            const auto& v = videos[action.Y - 1];
            SCOPED_TRACE(v.name.toStdString());
            // The bounds are widened to whole pixels and then drawn in by two on each side, so
            // blended edges and the menu around the button do not count as part of the picture.
            const QRect bound = layer.Bound.toAlignedRect().adjusted(2, 2, -2, -2);
            const shape_fixtures::Seen seen = shape_fixtures::Look(rendered.copy(bound));
            // The quotient makes the tolerance relative, the same 4 percent for each shape. For
            // 16:9 it admits about 1.71 to 1.85, so a picture squeezed to 4:3, about 1.33, fails.
            EXPECT_NEAR(seen.PictureShape() / v.shape, 1.0, 0.04)
                << seen.picture.width() << "x" << seen.picture.height() << " in " << bound.width() << "x"
                << bound.height();
            EXPECT_NEAR(seen.DiscShape(), 1.0, 0.05) << "the disc is round";
            EXPECT_TRUE(seen.DiscInside()) << "the disc is uncut";
            EXPECT_NEAR(seen.DiscSize(), 0.9, 0.06) << "the disc is whole";
        }
        // The loop skips whatever does not match, so without this count a menu with no picture
        // buttons would pass untested.
        EXPECT_EQ(buttons, 3);
        ASSERT_TRUE(Page().BackPage());
    }
}

TEST_F(VideoRoad, TheEditorTabsChangeTheMenuAndAUserTemplateGivesTheSameMenuAgain)
{
    ToTemplates(QStringLiteral("Классика 4-3"));
    TFormSelectVideos& page = Page();
    Shot(QStringLiteral("templates"));
    Next();
    ASSERT_EQ(page.InnerIndex(), TFormSelectVideos::TabSheetEditor) << Messages().join(" | ").toStdString();
    EXPECT_EQ(page.TabControlPages->tabText(0), QStringLiteral("Страница меню 1"));
    TPlxPage* menu = MenuPage();
    ASSERT_TRUE(menu);
    EXPECT_FLOAT_EQ(menu->Location().Height(), 540) << "the 4:3 template keeps its own format";

    // The background: the template's gradient, its swatches usable, the
    // others greyed.
    EXPECT_EQ(page.PageControlEditor->currentIndex(), 0);
    EXPECT_TRUE(page.ButtonBgGradient->isChecked());
    EXPECT_TRUE(page.ShapeBgGradient1->isEnabled());
    EXPECT_FALSE(page.ShapeBgSolid->isEnabled());
    EXPECT_FALSE(page.ButtonBgSelectTexture->isEnabled());
    EXPECT_EQ(page.EditMusicFile->text(), QStringLiteral("(Нет музыки)"));
    EXPECT_EQ(page.ComboBoxDuration->currentText(), QStringLiteral("30 сек."));
    Shot(QStringLiteral("editor-background"));
    page.ButtonBgSolid->click();
    EXPECT_EQ(menu->Fill()->Mode(), fm_Solid);
    EXPECT_TRUE(page.ShapeBgSolid->isEnabled());
    EXPECT_FALSE(page.ComboBoxGradientStyle->isEnabled());
    AnswerColour(QColor(0x10, 0x60, 0x30));
    QTest::mouseClick(page.ShapeBgSolid, Qt::LeftButton);
    EXPECT_EQ(modals.shown, QStringList{QStringLiteral("ColorDialog")});
    // The fill colour is stored as alpha, red, green, blue. The dialog gave 10 60 30, and the
    // leading FF is full opacity.
    EXPECT_EQ(menu->Fill()->Solid(), 0xFF106030u);
    // The solid fill is chosen at this moment, so the gradient swatch is greyed. No dialog answer
    // is queued, and the count of shown dialogs stays at the one from the solid colour.
    QTest::mouseClick(page.ShapeBgGradient1, Qt::LeftButton);
    EXPECT_EQ(modals.shown.size(), 1) << "a greyed swatch asks nothing";
    page.ButtonBgGradient->click();
    AnswerColour(QColor(0x80, 0x00, 0x40));
    QTest::mouseClick(page.ShapeBgGradient2, Qt::LeftButton);
    page.ComboBoxGradientStyle->setCurrentIndex(gsDiamond);
    EXPECT_EQ(menu->Fill()->Mode(), fm_Gradient);
    EXPECT_EQ(menu->Fill()->Gradient()->Style(), gsDiamond);
    EXPECT_EQ(menu->Fill()->Gradient()->Colors().at(1), 0xFF800040u);
    const QString backdrop = src.File("backdrop.png");
    QImage(64, 36, QImage::Format_RGB32).save(backdrop);
    page.ButtonBgPicture->click();
    prompt.AnswerFile(backdrop);
    page.ButtonBgSelectPicture->click();
    page.ComboBoxPictureMode->setCurrentIndex(2);
    // The picture button was pressed before the file was chosen, and loading the file leaves the
    // fill in picture mode. Index 2 of the mode box stands for pm_Fit.
    EXPECT_EQ(menu->Fill()->Mode(), fm_Picture) << "choosing a picture keeps the chosen mode";
    EXPECT_EQ(menu->Fill()->Picture()->Mode(), pm_Fit);
    page.ButtonBgGradient->click();
    page.ComboBoxDuration->setCurrentIndex(3);
    // Only the second line has changed, to the new index 3; the text for no music before it is
    // kept when the data is written again.
    EXPECT_EQ(menu->Data(), QStringLiteral("(Нет музыки)\r\n3\r\n"));

    // The heading: style, alignment, contour with its colour, no shadow.
    auto* heading = FirstLayer<TPlxLayerText>(QStringLiteral("Наши фильмы"));
    ASSERT_TRUE(heading);
    // Selecting a layer is what fills the text tab and enables its controls, so the checks of the
    // template's values must come between this line and the first edit.
    View().SelectLayer(heading, false);
    EXPECT_EQ(page.PageControlEditor->currentIndex(), 1) << "a text layer shows the text tab";
    EXPECT_EQ(page.MemoText->toPlainText(), QStringLiteral("Наши фильмы"));
    EXPECT_TRUE(page.CheckBoxTextShadow->isChecked());
    EXPECT_TRUE(page.ButtonAlignLeft->isChecked());
    EXPECT_FALSE(page.EditTitle1->isEnabled()) << "the heading plays no video";
    page.ButtonBold->click();
    page.ButtonAlignRight->click();
    page.CheckBoxTextShadow->click();
    AnswerColour(QColor(0xFF, 0x20, 0x20));
    page.ButtonTextConture->click();
    page.ComboBoxFonts->setCurrentText(QStringLiteral("Arial"));
    EXPECT_EQ(heading->Text()->Style(), TFontStyles(fsBold));
    EXPECT_EQ(heading->Text()->HAlign(), tah_Right);
    EXPECT_FALSE(heading->Effects()->FindIs<TPlxEffectShadow>()->Enable());
    EXPECT_TRUE(page.CheckBoxTextConture->isChecked()) << "a contour colour shows the contour";
    EXPECT_TRUE(heading->Stroke()->Enable());
    EXPECT_EQ(heading->Stroke()->Solid(), 0xFFFF2020u);
    Shot(QStringLiteral("editor-text"));
    // A title button keeps its action through an edit.
    auto* caption = FirstLayer<TPlxLayerText>(QStringLiteral("Прогулка..."));
    ASSERT_TRUE(caption);
    View().SelectLayer(caption, false);
    EXPECT_TRUE(page.EditTitle1->isEnabled());
    EXPECT_TRUE(page.ComboBoxActions1->isHidden());
    page.ButtonItalic->click();
    // Editing the style may rewrite the data behind the first line but must keep the action. The
    // line break in the compared text matters: without it "1x10" would pass for "1x1" as well.
    EXPECT_TRUE(caption->Data().startsWith(QStringLiteral("1x1\r\n")));

    // A picture button: transparency and contour.
    auto* picture = FirstLayer<TPlxLayerPicture>();
    ASSERT_TRUE(picture);
    View().SelectLayer(picture, false);
    EXPECT_EQ(page.PageControlEditor->currentIndex(), 2);
    EXPECT_TRUE(page.CheckBoxImageConture->isChecked());
    EXPECT_FALSE(page.MemoText->isEnabled()) << "the text tab waits for a text";
    page.TrackBarImageAlpha->setValue(-40);
    // The slider runs on a negative scale: -40 stands for 40 percent and reaches the layer as 0.4.
    EXPECT_FLOAT_EQ(picture->Transparent(), 0.4f);
    page.CheckBoxImageShadow->click();
    EXPECT_TRUE(picture->Effects()->FindIs<TPlxEffectShadow>()->Enable());
    EXPECT_TRUE(picture->Data().startsWith(QStringLiteral("1x1\r\n")));
    Shot(QStringLiteral("editor-image"));

    // Snapping through the popup.
    page.UpdateComponents();
    QAction* grid = page.MenuProjectView->findChild<QAction*>(QStringLiteral("ItemGrid"));
    grid->trigger();
    EXPECT_TRUE(menu->GridRect()->Enable());
    grid->trigger();
    EXPECT_FALSE(menu->GridRect()->Enable());

    // What the builder gets, kept as a template of the user and chosen again.
    const auto menuOf = [&] {
        // Describes a menu as values that can be compared: one line for each button with its
        // action, jump target and bounds, and a copy of the background. The copy is needed because
        // the menu object is deleted on return. With no menu both parts are empty. The local list
        // hides the fixture's folder of the same name.
        std::unique_ptr<ZelDvdBuilder::TDVDMenu> m = page.GetMenu(0);
        QStringList out;
        for (int i = 0; m && i < m->ButtonCount(); ++i) {
            const ZelDvdBuilder::TDVDButton* b = m->GetButton(i);
            out << QStringLiteral("%1 %2 %3,%4,%5,%6")
                       .arg(int(b->Action))
                       .arg(b->JumpValue)
                       .arg(b->BoundRect.Left)
                       .arg(b->BoundRect.Top)
                       .arg(b->BoundRect.Right)
                       .arg(b->BoundRect.Bottom);
        }
        return std::make_pair(out, m ? QImage(m->BackgroundImage()) : QImage());
    };
    const auto before = menuOf();
    // Two empty descriptions would be equal too, so the comparison at the end means something only
    // if the edited menu has buttons.
    ASSERT_FALSE(before.first.isEmpty());
    modals.Add([](QDialog& f) {
        f.findChild<QLineEdit*>(QStringLiteral("EditTemplateName"))->setText(QStringLiteral("Свадьба"));
        return int(ModalResult::mrOk);
    });
    page.MenuProjectView->findChild<QAction*>(QStringLiteral("ItemSaveTemplate"))->trigger();
    EXPECT_EQ(modals.shown.last(), QStringLiteral("FormTemplateName"));
    // User templates go to the first of these folders. Its path ends with a separator, so the name
    // is joined on directly, and the template and its preview differ only in their extension.
    const QString saved = page.TemplateFoldersAdvance().first() + QStringLiteral("Свадьба");
    EXPECT_TRUE(QFileInfo(saved + QStringLiteral(".plxt")).size() > 0);
    EXPECT_FALSE(QImage(saved + QStringLiteral(".jpg")).isNull()) << "a preview beside it";

    EXPECT_TRUE(page.BackPage());
    // ChooseTemplate reads the folders again and so finds the template saved a moment ago. Loading
    // it replaces the edited menu, so what is compared next has gone through the file.
    ChooseTemplate(QStringLiteral("Свадьба"));
    Next();
    ASSERT_EQ(page.InnerIndex(), TFormSelectVideos::TabSheetEditor) << Messages().join(" | ").toStdString();
    EXPECT_EQ(page.TemplateName, QStringLiteral("Свадьба"));
    const auto after = menuOf();
    EXPECT_EQ(after.first, before.first);
    // The sizes are checked first and fatally, so a menu of another format is reported as two
    // sizes and not just as unequal pictures.
    ASSERT_EQ(after.second.size(), before.second.size());
    EXPECT_TRUE(after.second == before.second) << "the same picture";
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join(" | ").toStdString();
}

TEST_F(VideoRoad, ATiffPictureAndATexturedButtonShowOnTheGradientMenu)
{
    ToTemplates(QStringLiteral("Классика 4-3"));
    Next();
    TFormSelectVideos& page = Page();
    ASSERT_EQ(page.InnerIndex(), TFormSelectVideos::TabSheetEditor) << Messages().join(" | ").toStdString();
    ASSERT_EQ(MenuPage()->Fill()->Mode(), fm_Gradient);

    // A TIFF photo: orange with a blue band, through the popup's "Добавить рисунок".
    QImage photo(160, 100, QImage::Format_RGB32);
    photo.fill(QColor(230, 130, 30));
    // The painter is a temporary that ends with this statement, so painting is finished before the
    // image is written. The band covers rows 60 to 79.
    QPainter(&photo).fillRect(0, 60, 160, 20, QColor(30, 70, 200));
    const QString tiff = src.File("Фото.tif");
    ASSERT_TRUE(QImageWriter(tiff, "tiff").write(photo));
    page.UpdateComponents();
    prompt.AnswerFiles({tiff});
    page.MenuProjectView->findChild<QAction*>(QStringLiteral("ItemAddImage"))->trigger();
    TPlxLayerPicture* added = nullptr;
    // The template has pictures of its own, so the first picture layer may be another one; the
    // added layer is recognised by its file name.
    for (TPlxObject* o : MenuPage()->Layers()->Items())
        if (auto* l = dynamic_cast<TPlxLayerPicture*>(o); l && l->Image()->FileName() == tiff)
            added = l;
    ASSERT_TRUE(added);
    // The layer gets exactly the photo's size, 580 - 420 = 160 by 400 - 300 = 100, so menu point
    // (x, y) shows photo point (x - 420, y - 300). The probes below rely on this.
    added->SetLocation({420, 300, 580, 400});

    // The title button filled with a texture cut from the same photo.
    auto* caption = FirstLayer<TPlxLayerText>(QStringLiteral("Прогулка..."));
    ASSERT_TRUE(caption);
    caption->Fill()->Texture()->SetFileName(tiff);
    caption->Fill()->Texture()->SetScale(0.1f);
    caption->Fill()->SetMode(fm_Texture);
    page.ProjectViewMenu->update();
    Shot(QStringLiteral("editor-tiff-texture-gradient"));

    // The printed menu shows the photo where it was put, as opaque at its
    // edge columns as in its middle.
    const QImage printed = videodvd::TDvdMenuDocument(View()).PagePicture(0, 0);
    ASSERT_FALSE(printed.isNull());
    // In the photo these are columns 80, 4 and 155 of row 20, all in the orange part: one in the
    // middle and two near the side edges. An edge blended with the gradient behind it would move
    // the colour by more than the tolerance of 12.
    for (const QPoint at : {QPoint(500, 320), QPoint(424, 320), QPoint(575, 320)}) {
        const QColor c = printed.pixelColor(at);
        EXPECT_NEAR(c.red(), 230, 12) << at.x();
        EXPECT_NEAR(c.green(), 130, 12) << at.x();
        EXPECT_NEAR(c.blue(), 30, 12) << at.x();
    }
    // Row 370 of the menu is row 70 of the photo, inside the blue band. Finding it there shows
    // that the photo is upright and not shifted or scaled.
    const QColor band = printed.pixelColor(500, 370);
    EXPECT_NEAR(band.blue(), 200, 12);
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join(" | ").toStdString();
}

TEST_F(VideoRoad, TheMenuPageStripShowsEveryPageAndChoosesIt)
{
    AddDrive(QStringLiteral("writer0"), MediumKind::DvdPlusR);
    const QString clip = media_fixtures::MakeClip(src.File("Прогулка по парку.avi"), 1, "176x144");
    MakeWindow();
    ASSERT_TRUE(Open(&TMainForm::ButtonBurnDVD));
    TFormSelectVideos& page = Page();
    // Six videos at four to a page need two menu pages, with the fifth and sixth alone on the
    // second.
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(page.AddVideos(clip, false), QString());
    Next();
    ASSERT_EQ(page.InnerIndex(), TFormSelectVideos::TabSheetMenu);
    ChooseTemplate(QStringLiteral("Фильмы с картинками"));
    Next();
    ASSERT_EQ(page.InnerIndex(), TFormSelectVideos::TabSheetEditor) << Messages().join(" | ").toStdString();
    // Lets the pending layout and show events run. The heights and tab rectangles below would
    // otherwise be those from before the sheet was laid out.
    QCoreApplication::processEvents();

    QTabBar& strip = *page.TabControlPages;
    ASSERT_EQ(strip.count(), 2) << "four videos a page";
    EXPECT_TRUE(strip.isVisible());
    EXPECT_GE(strip.height(), strip.sizeHint().height()) << "the tabs are not cut";
    EXPECT_GE(strip.height(), strip.fontMetrics().height()) << "the tabs can be read";
    const QRect second = strip.tabRect(1);
    EXPECT_TRUE(strip.rect().contains(second)) << "the second page's tab is where it can be clicked";
    Shot(QStringLiteral("editor-page-1"));

    // A click on the second tab shows the second page in the editor.
    TPlxPage* first = MenuPage();
    // A real click at the tab's centre, not setCurrentIndex, so the test depends on the tab being
    // where the user can reach it.
    QTest::mouseClick(&strip, Qt::LeftButton, Qt::NoModifier, second.center());
    EXPECT_EQ(strip.currentIndex(), 1);
    TPlxPage* shown = MenuPage();
    ASSERT_TRUE(shown);
    EXPECT_NE(shown, first);
    // Collects the video actions of a page from the first line of each layer's data. One video may
    // have both a picture and a caption, so doubles are removed, and sorting makes the result
    // independent of the layer order.
    const auto titles = [](TPlxPage* Page) {
        QStringList out;
        for (TPlxObject* o : Page->Layers()->Items())
            if (auto* l = dynamic_cast<TPlxLayer*>(o); l && l->Data().startsWith(QStringLiteral("1x")))
                out << l->Data().section(QStringLiteral("\r\n"), 0, 0);
        out.removeDuplicates();
        out.sort();
        return out;
    };
    EXPECT_EQ(titles(shown), (QStringList{QStringLiteral("1x5"), QStringLiteral("1x6")}))
        << "the second page holds the fifth and sixth videos";
    Shot(QStringLiteral("editor-page-2"));
    QTest::mouseClick(&strip, Qt::LeftButton, Qt::NoModifier, strip.tabRect(0).center());
    EXPECT_EQ(MenuPage(), first);
}

TEST_F(VideoRoad, ADamagedTemplateIsRefusedInRussianAndTheMenuStays)
{
    ToTemplates(QStringLiteral("Список фильмов"));
    TFormSelectVideos& page = Page();
    Next();
    ASSERT_EQ(page.InnerIndex(), TFormSelectVideos::TabSheetEditor) << Messages().join(" | ").toStdString();
    auto* title = FirstLayer<TPlxLayerText>(QStringLiteral("Главное меню"));
    // This pointer is read again after the failed loads. That works only because a refused
    // template must leave the menu's layer objects alive, not just put up an equal menu.
    ASSERT_TRUE(title);
    View().SelectLayer(title, false);
    page.MemoText->setPlainText(QStringLiteral("Наш отпуск"));
    const int layers = MenuPage()->Layers()->Count();
    EXPECT_TRUE(page.BackPage());

    // One file is no container at all; the other a container whose
    // document is no document.
    const QString user = page.TemplateFoldersAdvance().first();
    // The folder for the user's templates may not exist before one has been saved, and the files
    // below are written into it directly.
    QDir().mkpath(user);
    QImage preview(320, 180, QImage::Format_RGB32);
    preview.fill(Qt::gray);
    testing_support::TempFolder work;
    // The text breaks off inside an attribute, so it is not well-formed XML. It is packed properly
    // below, so unpacking succeeds and only reading the document fails.
    work.Write("Project.xml", "<Project><Pages><Page Location=\"oops");
    {
        auto pack = PlxCreate<TPlxPacked>();
        pack->AddBlockFile(work.File("Project.xml"), QStringLiteral("Project.xml"));
        ASSERT_TRUE(pack->Pack(user + QStringLiteral("Сломанный.plxt")));
    }
    QFile garbage(user + QStringLiteral("Битый.plxt"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(300, '\x7f'));
    // Closing writes out what is still buffered; the page opens the same file by its name later
    // on.
    garbage.close();
    const struct {
        const char* name;
        const char* error;
    } cases[] = {
        {"Битый", "Ошибка распаковки файла шаблона"},
        {"Сломанный", "Ошибка открытия описания шаблона"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each damaged template gets a valid preview under the same base name, just as a saved one
        // has, so only the template file itself is at fault.
        preview.save(user + QString::fromUtf8(c.name) + QStringLiteral(".jpg"));
        ChooseTemplate(QString::fromUtf8(c.name));
        const qsizetype shown = Messages().size();
        // The second round repeats Next without choosing again. It must fail in the same way and
        // add its own message, shown + 1 and then shown + 2, so a failed template is not
        // remembered as already loaded.
        for (int attempt = 0; attempt < 2; ++attempt) {
            Next();
            EXPECT_EQ(page.InnerIndex(), TFormSelectVideos::TabSheetMenu) << "the list stays";
            ASSERT_EQ(Messages().size(), shown + attempt + 1) << "choosing it again tries again";
            EXPECT_EQ(Messages().last(), QStringLiteral("Не удалось загрузить выбранный шаблон.\r\n(") +
                                             QString::fromUtf8(c.error) + QLatin1Char(')'));
        }
        // The name must still be that of the last template that loaded. Together with the layer
        // count and the edited title this shows that the failure is found before the current menu
        // is touched.
        EXPECT_EQ(page.TemplateName, QStringLiteral("Список фильмов"));
        EXPECT_EQ(MenuPage()->Layers()->Count(), layers) << "the edited menu is kept";
        EXPECT_EQ(title->Text()->Text(), QStringLiteral("Наш отпуск"));
    }
}
