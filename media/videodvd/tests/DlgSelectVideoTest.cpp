// The video tasks from the main window's button to the written disc: a video
// DVD with a menu made from a template (mode 6), ready DVD and Blu-ray folders
// (modes 7 and 8), with the disc read back by outside readers; the page's
// sheets saved as screenshots for a person to look at.
#include "media/videodvd/DlgSelectVideo.h"
#include "../../../shell/tests/ShellTestSupport.h"
#include "../../../shell/tests/WizardTestSupport.h"
#include "av/tests/MediaFixtures.h"
#include "compilation/widgets/UDiskProgressView.h"
#include "foundation/ProgramFolder.h"
#include "graphics/PlxLayer.h"
#include "graphics/PlxPage.h"
#include "graphics/PlxProject.h"
#include "media/tests/DvdFixtures.h"
#include "platform/Clock.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace wizardtest;
using vdrive::MediumKind;

namespace {

// The wizard with the video page offered, temporary files in the test's own
// folder.
class VideoRoad : public WizardRoad {
public:
    VideoRoad() : FOldTmp(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", QFile::encodeName(tmp.Path()));
        ProgramPath = QStringLiteral(VELMORA_PROGRAM_DIR "/");
        RegisterVideoDvdPage();
    }
    ~VideoRoad() override
    {
        hosting.reset();
        form.reset();
        for (int mode : {6, 7, 8})
            UnregisterWizardPage(mode);
        qputenv("TMPDIR", FOldTmp);
    }
    TFormSelectVideos& Page() { return *static_cast<TFormSelectVideos*>(W().DockForm); }
    void Shot(const QString& Name) { shell_testing::SaveScreenshot(*form, QStringLiteral("video-") + Name); }

    testing_support::TempFolder tmp;

private:
    QByteArray FOldTmp;
};

} // namespace

TEST_F(VideoRoad, ADvdFolderIsCheckedAndBurnedAsVideoTsAndAudioTs)
{
    if (!burntest::HaveReaders())
        GTEST_SKIP() << "xorriso and bsdtar are needed to read the disc back";
    const auto drive = AddDrive(QStringLiteral("writer0"), MediumKind::DvdPlusR);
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
    prompt.AnswerFolder(src.File("Пусто"));
    Page().findChild<QPushButton*>(QStringLiteral("EditVideoTSBrowse"))->click();
    EXPECT_EQ(Page().EditVideoTS->text(), QString()) << "a folder that does not exist is not taken";
    QDir().mkpath(src.File("Пусто"));
    prompt.AnswerFolder(src.File("Пусто"));
    Page().findChild<QPushButton*>(QStringLiteral("EditVideoTSBrowse"))->click();
    Next();
    EXPECT_EQ(Messages().value(1), QStringLiteral("Не удалось найти DVD в указанной папке."));
    EXPECT_EQ(w->WizardPage(), 0);

    prompt.AnswerFolder(src.File("Фильм"));
    Page().findChild<QPushButton*>(QStringLiteral("EditVideoTSBrowse"))->click();
    Next();
    ASSERT_EQ(w->WizardPage(), 1) << Messages().join(" | ").toStdString();
    NextAndWaitForFinish();
    const QString image = Dump(drive);
    EXPECT_EQ(burntest::ExtractWithBsdtar(image, out.File(QStringLiteral("b"))),
              (burntest::Tree{{"VIDEO_TS", "<dir>"},
                              {"VIDEO_TS/VIDEO_TS.IFO", "ifo"},
                              {"VIDEO_TS/VTS_01_1.VOB", "vob"},
                              {"AUDIO_TS", "<dir>"}}));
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
    Page().EditBDMV->setText(src.File("movie") + "/");
    Next();
    ASSERT_EQ(w->WizardPage(), 1) << Messages().join(" | ").toStdString();
    NextAndWaitForFinish();
    EXPECT_EQ(burntest::ExtractWithBsdtar(Dump(drive), out.File(QStringLiteral("b"))),
              (burntest::Tree{{"BDMV", "<dir>"}, {"BDMV/index.bdmv", "idx"}}));
}

TEST_F(VideoRoad, TwoVideosAndAMenuBecomeAPlayableDvdOnTheDisc)
{
    if (!burntest::HaveReaders() || QStandardPaths::findExecutable("dvdauthor").isEmpty())
        GTEST_SKIP() << "xorriso, bsdtar and dvdauthor are needed";
    // The Encoder processes connect within a limit of the program's clock;
    // standing still, it would run out at once.
    Clock::SetManual(false);
    const auto drive = AddDrive(QStringLiteral("writer0"), MediumKind::DvdPlusR);
    const QString wide = media_fixtures::MakeClip(src.File("Прогулка по парку.mp4"), 1, "320x180", 25);
    const QString ntsc = media_fixtures::MakeClip(src.File("ntsc.avi"), 1, "320x240", 30);
    MakeWindow();
    TFormWizard* w = Open(&TMainForm::ButtonBurnDVD);
    ASSERT_TRUE(w);
    TFormSelectVideos& page = Page();
    page.EditTempFolder->setText(tmp.Path() + "/");

    // A template of the user: two title buttons (text and picture) on a page.
    {
        TPlxView& view = *page.ProjectViewMenu->View();
        videodvd::EmptyMenuDocument(view);
        auto* p = static_cast<TPlxPage*>(view.GetActivePage());
        p->Fill()->SetSolid(0xFF203060u);
        auto* text = TPlxObject::Create<TPlxLayerText>(p);
        text->SetLocation({60, 300, 300, 350});
        text->Text()->SetText(QStringLiteral("Фильм"));
        text->Fill()->SetSolid(0xFFFFFFFFu);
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
    EXPECT_EQ(page.AddVideos(src.File("gone.avi"), false), src.File("gone.avi") + "\r\n");
    page.UpdateComponents();
    EXPECT_EQ(page.BrowserVideos(), (QStringList{wide, ntsc}));
    EXPECT_TRUE(page.LabelEmptyVideos->isHidden());
    EXPECT_TRUE(page.LabelCurrSize1->text().startsWith(QStringLiteral("Занимаемый объем на диске: ")));
    Shot(QStringLiteral("list"));

    Next();
    ASSERT_EQ(page.InnerIndex(), TFormSelectVideos::TabSheetMenu);
    EXPECT_EQ(w->LabelStepCurrent->text(), QStringLiteral("2"));
    ASSERT_EQ(page.ViewerMenu->count(), 4) << "no menu, the two shipped templates and the user's";
    EXPECT_EQ(page.ViewerMenu->currentRow(), 1) << "the first template";
    page.ViewerMenu->setCurrentRow(3);
    EXPECT_EQ(page.ViewerMenu->item(3)->toolTip(), QStringLiteral("Мой шаблон"));
    Shot(QStringLiteral("templates"));

    Next();
    ASSERT_EQ(page.InnerIndex(), TFormSelectVideos::TabSheetEditor) << Messages().join(" | ").toStdString();
    EXPECT_EQ(page.TemplateName, QStringLiteral("Мой шаблон"));
    TPlxView& view = *page.ProjectViewMenu->View();
    auto* menuPage = static_cast<TPlxPage*>(view.GetActivePage());
    ASSERT_TRUE(menuPage);
    ASSERT_EQ(menuPage->Layers()->Count(), 2);
    auto* text = static_cast<TPlxLayerText*>(menuPage->Layers()->Item(0));
    EXPECT_EQ(text->Text()->Text(), QStringLiteral("Прогулка...")) << "bound to the first video";
    view.SelectLayer(text, false);
    page.MemoText->setPlainText(QStringLiteral("Парк"));
    EXPECT_EQ(text->Text()->Text(), QStringLiteral("Парк")) << "the edited text reaches the layer";
    page.ComboBoxDuration->setCurrentIndex(0); // a 10-second menu keeps the test short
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

    const burntest::Tree disc = burntest::ExtractWithBsdtar(Dump(drive), out.File(QStringLiteral("b")));
    EXPECT_EQ(disc.value("AUDIO_TS"), "<dir>");
    EXPECT_TRUE(disc.contains("VIDEO_TS/VIDEO_TS.IFO"));
    EXPECT_TRUE(disc.contains("VIDEO_TS/VTS_01_1.VOB"));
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
    page.ComboBoxFirstQualitySelect->setCurrentIndex(videodvd::AutoQualityIndex);
    ASSERT_EQ(page.AddVideos(clip, false), QString());
    ASSERT_EQ(page.AddVideos(clip, false), QString());
    // Two hours each: more than a DVD5 holds even at the lowest quality.
    const qint64 hours2 = 2LL * 3600 * 1000000;
    page.Jobs().GetTask(0)->InputDuration = hours2;
    page.Jobs().GetTask(1)->InputDuration = hours2;
    page.UpdateComponents();
    EXPECT_EQ(page.ComboBoxDVDQuality->currentIndex(), 4);
    EXPECT_FALSE(page.ComboBoxDVDQuality->isEnabled()) << "the automatic choice owns the quality";
    EXPECT_EQ(page.LabelFreeSize->text(), QStringLiteral("Не осталось свободного места на диске"));
    page.UpdateComponents();
    EXPECT_EQ(Messages(), QStringList{videodvd::DiscFullMessage(true)}) << "the warning comes once";
    Shot(QStringLiteral("list-full"));

    page.ComboBoxDiscType1->setCurrentIndex(1);
    EXPECT_EQ(page.ComboBoxDiscType2->currentIndex(), 1);
    EXPECT_EQ(page.DiscBarVideo2->Bar().DiskMax(), 8543666176LL);
    EXPECT_EQ(page.ComboBoxDVDQuality->currentIndex(), 4) << "the estimate never raises the quality";
    page.BrowserVideos_->setCurrentRow(0);
    page.DeleteSelectedVideo();
    EXPECT_EQ(page.BrowserVideos(), QStringList{clip});
    EXPECT_EQ(page.ComboBoxDVDQuality->currentIndex(), 0) << "two hours fit a DVD9 at the best quality";

    // Without a template Back from the quality sheet returns to the templates.
    page.TemplateName.clear();
    page.SetInnerIndex(TFormSelectVideos::PageSelectDVDParams);
    EXPECT_TRUE(page.BackPage());
    EXPECT_EQ(page.InnerIndex(), TFormSelectVideos::TabSheetMenu);
    EXPECT_EQ(page.GetCurrentStep(), 2);
}
