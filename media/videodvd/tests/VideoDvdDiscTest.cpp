// Whole video DVDs made through the wizard from the main window's button:
// generated clips of mixed kinds, a shipped menu template edited by the user,
// built by the Encoder, spumux and dvdauthor, burned onto a virtual DVD+R and
// read back from the disc by outside readers as a player would find it.
#include "../../../shell/tests/ShellTestSupport.h"
#include "../../../shell/tests/WizardTestSupport.h"
#include "av/DvdSource.h"
#include "av/tests/MediaFixtures.h"
#include "engine/tests/DvdVideoCheck.h"
#include "engine/tests/ImageTestSupport.h"
#include "foundation/ProgramFolder.h"
#include "graphics/PlxLayer.h"
#include "graphics/PlxPage.h"
#include "graphics/PlxProject.h"
#include "media/tests/DvdFixtures.h"
#include "media/videodvd/DlgSelectVideo.h"
#include "platform/Clock.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>

#include <gtest/gtest.h>

using namespace wizardtest;
using dvd_fixtures::Probe;
using dvd_fixtures::StreamValue;
using vdrive::MediumKind;

namespace {

class VideoDvdDisc : public WizardRoad {
public:
    VideoDvdDisc() : FOldTmp(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", QFile::encodeName(tmp.Path()));
        ProgramPath = QStringLiteral(VELMORA_PROGRAM_DIR "/");
        RegisterVideoDvdPage();
        // The Encoder processes connect within a limit of the program's
        // clock; standing still, it would run out at once.
        Clock::SetManual(false);
    }
    ~VideoDvdDisc() override
    {
        hosting.reset();
        form.reset();
        for (int mode : {6, 7, 8})
            UnregisterWizardPage(mode);
        qputenv("TMPDIR", FOldTmp);
    }

    // The programs these tests make their clips with and read the disc
    // back with that are not installed; empty when all are.
    static QString MissingTools()
    {
        return imagetest::MissingTools(
            {"ffmpeg", "ffprobe", "dvdauthor", "dvdunauthor", "xorriso", "bsdtar", "7zz", "udfinfo"});
    }

    TFormSelectVideos& Page() { return *static_cast<TFormSelectVideos*>(W().DockForm); }

    void ChooseTemplate(const QString& Name)
    {
        for (int i = 0; i < Page().ViewerMenu->count(); ++i)
            if (Page().ViewerMenu->item(i)->toolTip() == Name)
                Page().ViewerMenu->setCurrentRow(i);
        ASSERT_EQ(Page().ViewerMenu->currentItem()->toolTip(), Name);
    }

    // Starts the build and burn from the quality sheet; true once the
    // progress page has shown a frame of the build and the wizard reached
    // its last page.
    bool BuildAndBurn(const QString& Screenshot)
    {
        Next();
        EXPECT_EQ(W().WizardPage(), 1) << Messages().join(" | ").toStdString();
        NextAndWaitForFinishShowingTheBuild(Screenshot);
        return W().WizardPage() == 3;
    }

    // The disc as 7-Zip reads its UDF volume, checked against the ISO 9660
    // view, udfinfo and the folder the build made.
    burntest::Tree ReadDisc(const QString& Image, const QString& Built)
    {
        const std::optional<burntest::Tree> udf = burntest::ExtractWithSevenZip(Image, out.File(QStringLiteral("udf")));
        EXPECT_TRUE(udf.has_value()) << "no UDF volume: a DVD player would not find the titles";
        if (!udf)
            return {};
        EXPECT_EQ(*udf, burntest::ExtractWithBsdtar(Image, out.File(QStringLiteral("iso"))));
        burntest::Tree folder;
        const QMap<QString, QByteArray> video = imagetest::ReadTree(Built);
        for (auto it = video.begin(); it != video.end(); ++it)
            folder.insert(QStringLiteral("VIDEO_TS/") + it.key(), it.value());
        folder.insert(QStringLiteral("VIDEO_TS"), "<dir>");
        folder.insert(QStringLiteral("AUDIO_TS"), "<dir>");
        EXPECT_EQ(*udf, folder) << "the disc holds the built folder, AUDIO_TS empty";
        QString warnings;
        const std::optional<int> files = burntest::UdfInfoFileCount(Image, &warnings);
        EXPECT_EQ(files, int(video.size())) << warnings.toStdString();
        EXPECT_TRUE(warnings.isEmpty()) << warnings.toStdString();
        // A stand-alone player goes by the sectors the IFOs name, not by names.
        EXPECT_EQ(dvdcheck::ImageFaults(Image).join(QLatin1Char('\n')).toStdString(), std::string());
        return *udf;
    }

    testing_support::TempFolder tmp;
    // The size of the first build frame the progress page showed.
    QSize firstFrame;

private:
    void NextAndWaitForFinishShowingTheBuild(const QString& Screenshot)
    {
        Next();
        EXPECT_EQ(W().WizardPage(), 2) << Messages().join(" | ").toStdString();
        QLabel* picture = W().Image32;
        EXPECT_TRUE(testing_support::WaitFor([&] {
            return W().WizardPage() == 3 || (picture->isVisible() && !picture->pixmap().isNull());
        })) << Messages().join(" | ").toStdString();
        EXPECT_EQ(W().WizardPage(), 2) << "the build's frames show on the progress page while it runs";
        if (W().WizardPage() == 2) {
            firstFrame = picture->pixmap().size();
            shell_testing::SaveScreenshot(*form, Screenshot);
        }
        EXPECT_TRUE(testing_support::WaitFor([&] { return W().WizardPage() == 3; }))
            << Messages().join(" | ").toStdString();
    }

    QByteArray FOldTmp;
};

// A one-second clip with a tone, of a size, rate and picture aspect.
QString Clip(const QString& Path, const QString& Size, const QStringList& Extra = {})
{
    return media_fixtures::MakeClip(Path, 1, Size, 25, Extra);
}

// The number of video frames in a file, counted by ffprobe.
int VideoFrames(const QString& File)
{
    QString count;
    media_fixtures::Run("ffprobe",
                        {"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                         "stream=nb_read_packets", "-of", "csv=p=0", File},
                        &count);
    return QRegularExpression(QStringLiteral("\\d+")).match(count).captured().toInt();
}

// What the titles' end commands and the menus' buttons say, as dvdunauthor
// reads them from the disc's VIDEO_TS.
dvd_fixtures::Authored Unauthored(const QString& VideoTs, const QString& Work)
{
    return dvd_fixtures::ReadAuthored(dvd_fixtures::Unauthor(VideoTs, Work));
}

} // namespace

TEST_F(VideoDvdDisc, SixVideosOnTwoMenuPagesPlayFromTheDisc)
{
    if (const QString missing = MissingTools(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    const auto drive = AddDrive(QStringLiteral("writer0"), MediumKind::DvdPlusR);
    const QStringList clips{
        Clip(src.File("Прогулка по парку.mp4"), "320x180"),
        Clip(src.File("четыре на три.avi"), "320x240", {"-c:v", "mpeg4", "-q:v", "5", "-aspect", "4:3", "-c:a", "mp2"}),
        media_fixtures::MakeClip(src.File("ntsc.mkv"), 1, "720x480", 30,
                                 {"-r", "30000/1001", "-c:v", "mpeg2video", "-c:a", "ac3"}),
        src.File("без звука.mp4"),
        Clip(src.File("пятый.avi"), "176x144"),
        Clip(src.File("шестой.mp4"), "320x180"),
    };
    media_fixtures::Run("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                   "testsrc=size=320x180:rate=25:duration=1", "-c:v", "mpeg4", clips[3]});
    const QString music = dvd_fixtures::Tone(src.File("музыка.mp3"), 14);
    MakeWindow();
    ASSERT_TRUE(Open(&TMainForm::ButtonBurnDVD));
    TFormSelectVideos& page = Page();
    page.EditTempFolder->setText(tmp.Path() + "/");
    for (const QString& clip : clips)
        ASSERT_EQ(page.AddVideos(clip, false), QString()) << clip.toStdString();
    page.UpdateComponents();
    EXPECT_EQ(page.BrowserVideos(), clips);

    Next();
    ASSERT_EQ(page.InnerIndex(), TFormSelectVideos::TabSheetMenu);
    ChooseTemplate(QStringLiteral("Фильмы с картинками"));
    Next();
    ASSERT_EQ(page.InnerIndex(), TFormSelectVideos::TabSheetEditor) << Messages().join(" | ").toStdString();
    ASSERT_EQ(page.TabControlPages->count(), 2) << "four videos a page";

    // Page 1: a button's text edited, music, the shortest menu.
    TPlxView& view = *page.ProjectViewMenu->View();
    page.SelectMenuPage(0);
    auto* menu1 = static_cast<TPlxPage*>(view.GetActivePage());
    TPlxLayerText* caption = nullptr;
    for (TPlxObject* o : menu1->Layers()->Items())
        if (auto* t = dynamic_cast<TPlxLayerText*>(o); t && t->Data().startsWith(QStringLiteral("1x1")))
            caption = t;
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->Text()->Text(), QStringLiteral("Прогулка..."));
    view.SelectLayer(caption, false);
    page.MemoText->setPlainText(QStringLiteral("Парк"));
    EXPECT_EQ(caption->Text()->Text(), QStringLiteral("Парк"));
    prompt.AnswerFile(music);
    page.findChild<QPushButton*>(QStringLiteral("ButtonMusic"))->click();
    EXPECT_EQ(page.EditMusicFile->text(), music);
    page.ComboBoxDuration->setCurrentIndex(0);
    EXPECT_EQ(menu1->Data(), music + QStringLiteral("\r\n0\r\n"));
    // Page 2: silent, just as short.
    page.SelectMenuPage(1);
    page.ComboBoxDuration->setCurrentIndex(0);
    EXPECT_EQ(static_cast<TPlxPage*>(view.GetActivePage())->Data().section(QStringLiteral("\r\n"), 1, 1),
              QStringLiteral("0"));

    Next();
    ASSERT_EQ(page.InnerIndex(), TFormSelectVideos::PageSelectDVDParams);
    page.ComboBoxDVDType->setCurrentIndex(0);
    page.ComboBoxAspectRatio->setCurrentIndex(0);
    page.ComboBoxFirstQualitySelect->setCurrentIndex(2); // the lowest quality with AC3 sound
    ASSERT_EQ(page.ComboBoxDVDQuality->currentIndex(), 2);
    ASSERT_TRUE(BuildAndBurn(QStringLiteral("video-progress")));
    // The first frame is a menu's, shown at the disc's 16:9, not as stored.
    EXPECT_NEAR(double(firstFrame.width()) / firstFrame.height(), 16.0 / 9.0, 0.03) << firstFrame.width();
    EXPECT_FALSE(Messages().join(" ").contains(QStringLiteral("Ошибки"))) << Messages().join(" | ").toStdString();

    // spumux had nothing to warn of and got highlights of two colours.
    const QStringList log = page.Builder().AuthorLog();
    EXPECT_TRUE(log.filter(QStringLiteral("WARN")).isEmpty()) << log.join("\n").toStdString();
    EXPECT_FALSE(log.filter(QStringLiteral("PNG had 2 colors")).isEmpty()) << log.join("\n").toStdString();
    EXPECT_TRUE(log.filter(QRegularExpression(QStringLiteral("PNG had [3-9]"))).isEmpty());

    const QString image = Dump(drive);
    const burntest::Tree disc = ReadDisc(image, page.FinishVideoTSPath());
    const QString videoTs = out.File(QStringLiteral("udf/VIDEO_TS"));

    // The menus and the way through them.
    const dvd_fixtures::Authored a = Unauthored(videoTs, out.File(QStringLiteral("un")));
    ASSERT_EQ(a.menus.size(), 2u);
    EXPECT_EQ(a.menus[0].buttons, 9) << "four pictures, their four names and the way on";
    EXPECT_EQ(a.menus[1].buttons, 5) << "two pictures, their names and the way back";
    // dvdunauthor names menus by their program chain.
    for (const char* command : {"jump title 1;", "jump title 2;", "jump title 3;", "jump title 4;", "jump pgc 2;"})
        EXPECT_TRUE(a.menus[0].commands.contains(QLatin1String(command)))
            << command << ": " << a.menus[0].commands.toStdString();
    for (const char* command : {"jump title 5;", "jump title 6;", "jump pgc 1;"})
        EXPECT_TRUE(a.menus[1].commands.contains(QLatin1String(command)))
            << command << ": " << a.menus[1].commands.toStdString();
    EXPECT_FALSE(a.menus[1].commands.contains(QLatin1String("jump pgc 3"))) << "no page after the last";
    ASSERT_EQ(a.titlePosts.size(), 6u);
    // Play all goes on to the next title, else back to the menu.
    for (int i = 0; i < 5; ++i) {
        const QString post = a.titlePosts[size_t(i)];
        EXPECT_TRUE(post.startsWith(QStringLiteral("if (g0 != 1)")) && post.contains(QStringLiteral("call menu")) &&
                    post.contains(QStringLiteral("jump title %1;").arg(i + 2)))
            << "title " << i + 1 << ": " << post.toStdString();
    }
    EXPECT_TRUE(a.titlePosts[5].startsWith(QStringLiteral("call menu"))) << a.titlePosts[5].toStdString();

    // The titles as a player's library lists them, from the folder and from
    // the disc image itself: one a clip, each of its clip's length.
    const QVector<TDVDTitleRead> titles = DVDReadTitles(videoTs);
    ASSERT_EQ(titles.size(), 6);
    for (const TDVDTitleRead& t : titles) {
        EXPECT_TRUE(t.Ok);
        EXPECT_NEAR(t.Title.Length, 1.0, 0.25);
        EXPECT_EQ(t.Title.Video.Height, 576);
        EXPECT_EQ(t.Title.Video.Aspect, daHDTV);
    }
    const QVector<TDVDTitleRead> fromImage = DVDReadTitles(image);
    ASSERT_EQ(fromImage.size(), titles.size());
    for (int i = 0; i < titles.size(); ++i)
        EXPECT_EQ(fromImage[i].Title.Length, titles[i].Title.Length) << i;

    const auto titleVob = Probe(out.File(QStringLiteral("udf/VIDEO_TS/VTS_01_1.VOB")));
    EXPECT_EQ(StreamValue(titleVob, "video", "codec_name"), "mpeg2video");
    EXPECT_EQ(StreamValue(titleVob, "video", "width"), "720");
    EXPECT_EQ(StreamValue(titleVob, "video", "height"), "576");
    EXPECT_EQ(StreamValue(titleVob, "video", "r_frame_rate"), "25/1");
    EXPECT_EQ(StreamValue(titleVob, "audio", "codec_name"), "ac3");
    EXPECT_EQ(StreamValue(titleVob, "audio", "sample_rate"), "48000");
    // The menus: the first with its music, both of the chosen length.
    const auto menuVob = Probe(out.File(QStringLiteral("udf/VIDEO_TS/VTS_01_0.VOB")));
    EXPECT_EQ(StreamValue(menuVob, "video", "display_aspect_ratio"), "16:9");
    EXPECT_EQ(StreamValue(menuVob, "audio", "sample_rate"), "48000");
    // Each menu restarts its clock, so the frames tell their length: 10 s each.
    EXPECT_NEAR(VideoFrames(out.File(QStringLiteral("udf/VIDEO_TS/VTS_01_0.VOB"))), 2 * 250, 2);
    EXPECT_TRUE(disc.contains(QStringLiteral("VIDEO_TS/VIDEO_TS.BUP")));
}

TEST_F(VideoDvdDisc, WithoutAMenuTheTitlesPlayOneAfterAnother)
{
    if (const QString missing = MissingTools(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    const auto drive = AddDrive(QStringLiteral("writer0"), MediumKind::DvdPlusR);
    const QStringList clips{Clip(src.File("a.avi"), "176x144"), Clip(src.File("b.mp4"), "320x180"),
                            Clip(src.File("c.avi"), "176x144")};
    MakeWindow();
    ASSERT_TRUE(Open(&TMainForm::ButtonBurnDVD));
    TFormSelectVideos& page = Page();
    page.EditTempFolder->setText(tmp.Path() + "/");
    for (const QString& clip : clips)
        ASSERT_EQ(page.AddVideos(clip, false), QString());
    Next();
    ASSERT_EQ(page.InnerIndex(), TFormSelectVideos::TabSheetMenu);
    page.ViewerMenu->setCurrentRow(0);
    Next();
    ASSERT_EQ(page.InnerIndex(), TFormSelectVideos::PageSelectDVDParams) << "no menu: nothing to edit";
    page.ComboBoxDVDType->setCurrentIndex(1);
    page.ComboBoxAspectRatio->setCurrentIndex(1);
    page.ComboBoxFirstQualitySelect->setCurrentIndex(4);
    ASSERT_TRUE(BuildAndBurn(QStringLiteral("video-progress-nomenu")));
    EXPECT_FALSE(Messages().join(" ").contains(QStringLiteral("Ошибки"))) << Messages().join(" | ").toStdString();

    ReadDisc(Dump(drive), page.FinishVideoTSPath());
    const QString videoTs = out.File(QStringLiteral("udf/VIDEO_TS"));
    const dvd_fixtures::Authored a = Unauthored(videoTs, out.File(QStringLiteral("un")));
    EXPECT_TRUE(a.menus.empty());
    EXPECT_EQ(a.titlePosts, (std::vector<QString>{"jump title 2;", "jump title 3;", "exit;"}));
    const QVector<TDVDTitleRead> titles = DVDReadTitles(videoTs);
    ASSERT_EQ(titles.size(), 3);
    for (const TDVDTitleRead& t : titles) {
        EXPECT_EQ(t.Title.Video.Height, 480);
        EXPECT_EQ(t.Title.Video.Aspect, daTV);
    }
    const auto vob = Probe(out.File(QStringLiteral("udf/VIDEO_TS/VTS_01_1.VOB")));
    EXPECT_EQ(StreamValue(vob, "video", "r_frame_rate"), "30000/1001");
    EXPECT_EQ(StreamValue(vob, "audio", "codec_name"), "mp2");
}

TEST_F(VideoDvdDisc, ABuildThatCannotStartIsReportedOnceAndNothingIsBurned)
{
    AddDrive(QStringLiteral("writer0"), MediumKind::DvdPlusR);
    const QString clip = Clip(src.File("a.avi"), "176x144");
    MakeWindow();
    ASSERT_TRUE(Open(&TMainForm::ButtonBurnDVD));
    TFormSelectVideos& page = Page();
    page.EditTempFolder->setText(tmp.Path() + "/");
    ASSERT_EQ(page.AddVideos(clip, false), QString());
    Next();
    page.ViewerMenu->setCurrentRow(0);
    Next();
    ASSERT_EQ(page.InnerIndex(), TFormSelectVideos::PageSelectDVDParams);
    Next();
    ASSERT_EQ(W().WizardPage(), 1) << Messages().join(" | ").toStdString();
    // The Encoder program is not where the program looks for it.
    ProgramPath = tmp.Path() + "/";
    Next();
    const QStringList errors = Messages().filter(QStringLiteral("Ошибки: "));
    ASSERT_EQ(errors.size(), 1) << Messages().join(" | ").toStdString();
    EXPECT_TRUE(errors[0].contains(QStringLiteral("Encoder not exists"))) << errors[0].toStdString();
    EXPECT_EQ(W().WizardPage(), 2) << "the wizard stays on its progress page";
    EXPECT_EQ(W().State.BurnProgress.Position(), 0) << "nothing was burned";
}
