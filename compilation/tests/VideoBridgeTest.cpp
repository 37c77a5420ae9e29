// The video bridge: ready DVD and Blu-ray folders burned under their disc
// names, a video build's reports reaching the wizard's progress page, and
// the failures shown once with nothing burned.

#include "compilation/PreInterfaceUnitVideo.h"
#include "compilation/tests/BurnRoadTestSupport.h"

#include "engine/tests/ImageTestSupport.h"

#include <gtest/gtest.h>

using burntest::ExtractWithBsdtar;
using burntest::HaveReaders;
using burntest::Tree;
using namespace burnroadtest;
using vdrive::MediumKind;

namespace {

// The page as the bridge sees it; StartBurn stands for a build that the
// test finishes or fails by hand.
class FakeVideoPage final : public IVideoBuildPage {
public:
    QString FinishVideoTSPath() const override { return VideoTS; }
    QString FinishAudioTSPath() const override { return AudioTS; }
    double ProgressTempFiles() const override { return Temp; }
    double ProgressPrepareFiles() const override { return Prepare; }
    void SetProgress(double T, double P) override
    {
        Temp = T;
        Prepare = P;
    }
    QString Errors() const override { return PageErrors; }
    void ShowReadyPreview() override { ++ReadyShown; }
    void ShowPreviewProgress() override { ++PreviewsShown; }
    bool StartBurn() override
    {
        ++Builds;
        return true;
    }
    void StopDVDBuild() override { ++Stops; }

    QString VideoTS, AudioTS, PageErrors;
    double Temp = 0, Prepare = 0;
    int ReadyShown = 0, PreviewsShown = 0, Builds = 0, Stops = 0;
};

// Puts a real TVideoCreater between the burn and the fake page. A test calls StartTask first, then
// fills in the page's folders and starts the burn, or raises the page's events by hand.
class VideoBridge : public BurnRoad {
public:
    void StartTask(int Mode)
    {
        Start(Mode, MediumKind::DvdPlusR);
        creater = std::make_unique<TVideoCreater>(c(), fake);
        // These hooks read the fake page when they are called, not now, so a test may set its
        // folders after StartTask. A test that needs its own preparation step must replace the
        // hook after this call, or it would be overwritten here.
        c().Preparation.StartVideoPreparation = [this] { creater->StartPrepareFiles(); };
        c().Preparation.VideoTSFolder = [this] { return fake.VideoTS; };
        c().Preparation.AudioTSFolder = [this] { return fake.AudioTS; };
    }

    // Declared before creater, so it is destroyed after the bridge that was given it.
    FakeVideoPage fake;
    std::unique_ptr<TVideoCreater> creater;
};

} // namespace

// The name becomes part of the test's name, so it may hold only letters, digits and underscores.
// In these tests mode 7 is a ready DVD folder and 8 a ready Blu-ray folder; expected maps each
// disc path to its file's content, with "<dir>" for a folder.
struct FolderCase {
    const char* name;
    int mode;
    bool withAudio;
    Tree expected;
};

class ReadyFolders : public VideoBridge, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(ReadyFolders, AreBurnedUnderTheirDiscNames)
{
    const FolderCase& k = GetParam();
    StartTask(k.mode);
    src.Write("DVD_VIDEO/VIDEO_TS.IFO", "ifo");
    src.Write("DVD_VIDEO/VTS_01_1.VOB", "vob");
    src.Write("audio/AUDIO_TS.IFO", "aud");
    // The source folders deliberately have names other than the disc's, and one path ends with a
    // slash while the other does not. Neither may show in the image: DVD_VIDEO has to arrive as
    // VIDEO_TS or BDMV.
    fake.VideoTS = src.File("DVD_VIDEO") + QLatin1Char('/');
    fake.AudioTS = k.withAudio ? src.File("audio") : QString();

    ASSERT_TRUE(StartAndWait()) << Messages().join(" | ").toStdString();
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join(" | ").toStdString();
    EXPECT_FALSE(host->WriteFailed) << host->WriteError.toStdString();
    EXPECT_EQ(host->WritesDone, 1);
    EXPECT_EQ(env.wizard.TempFilesProgress.Position(), 100);
    EXPECT_EQ(env.wizard.TempFilesImg(), TStepPicture::Done);
    EXPECT_EQ(fake.ReadyShown, 1);
    EXPECT_EQ(fake.PreviewsShown, 1);
    EXPECT_FALSE(c().PreparingFiles);
    const QString image = DumpMedium();
    // The image is compared only where the reading tools are installed; the checks above hold
    // without them.
    if (HaveReaders()) {
        EXPECT_EQ(ExtractWithBsdtar(image, env.tmp.File("b")), k.expected);
    }
    // DVD players read a DVD through UDF; a Blu-ray needs a later UDF than
    // the bridge's, so its disc has none.
    if (burntest::HaveUdfReaders()) {
        const std::optional<Tree> udf = burntest::ExtractWithSevenZip(image, env.tmp.File("u"));
        EXPECT_EQ(udf.has_value(), k.mode == 7);
        if (udf) {
            EXPECT_EQ(*udf, k.expected);
        }
    }
}

// The Blu-ray case also hands over an audio folder, yet expects BDMV alone, which shows that the
// folder is left out in mode 8. In mode 7 a missing one is replaced by an empty AUDIO_TS.
INSTANTIATE_TEST_SUITE_P(
    Tasks, ReadyFolders,
    ::testing::Values(FolderCase{"DVD_folders_of_other_names", 7, true,
                                 Tree{{"VIDEO_TS", "<dir>"},
                                      {"VIDEO_TS/VIDEO_TS.IFO", "ifo"},
                                      {"VIDEO_TS/VTS_01_1.VOB", "vob"},
                                      {"AUDIO_TS", "<dir>"},
                                      {"AUDIO_TS/AUDIO_TS.IFO", "aud"}}},
                      FolderCase{"DVD_without_AUDIO_TS_gets_an_empty_one", 7, false,
                                 Tree{{"VIDEO_TS", "<dir>"},
                                      {"VIDEO_TS/VIDEO_TS.IFO", "ifo"},
                                      {"VIDEO_TS/VTS_01_1.VOB", "vob"},
                                      {"AUDIO_TS", "<dir>"}}},
                      FolderCase{"Blu_ray_BDMV_alone", 8, true,
                                 Tree{{"BDMV", "<dir>"}, {"BDMV/VIDEO_TS.IFO", "ifo"}, {"BDMV/VTS_01_1.VOB", "vob"}}}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

TEST_F(VideoBridge, AFileGoneBeforeTheBurnIsSkippedWithoutAQuestion)
{
    StartTask(7);
    src.Write("V/VIDEO_TS.IFO", "ifo");
    src.Write("V/VTS_01_1.VOB", "vob");
    fake.VideoTS = src.File("V");
    // The page checked the folder; a file goes before the tree is made.
    c().Preparation.StartVideoPreparation = [this] {
        // The file must go before StartPrepareFiles runs, since the case is about a folder whose
        // content changes between the page's check and the preparation.
        QFile::remove(src.File("V/VTS_01_1.VOB"));
        creater->StartPrepareFiles();
    };
    ASSERT_TRUE(StartAndWait());
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join(" | ").toStdString();
    if (HaveReaders()) {
        // The remaining file is burned as usual. AUDIO_TS is there and empty because the page's
        // audio path was never set.
        EXPECT_EQ(ExtractWithBsdtar(DumpMedium(), env.tmp.File("b")),
                  (Tree{{"VIDEO_TS", "<dir>"}, {"VIDEO_TS/VIDEO_TS.IFO", "ifo"}, {"AUDIO_TS", "<dir>"}}));
    }
}

class MissingFolder : public VideoBridge, public ::testing::WithParamInterface<int> {};

TEST_P(MissingFolder, IsShownAndNothingIsBurned)
{
    const int mode = GetParam();
    StartTask(mode);
    fake.VideoTS = src.File("gone");
    // The result is not checked here; the message and the write count below tell how the start
    // ended. The step must still end as Done with PreparingFiles cleared, so the wizard is not
    // left waiting.
    StartAndWait();
    EXPECT_EQ(Messages(),
              QStringList{mode == 7 ? QStringLiteral("Ошибки: Не удалось найти DVD в указанной папке.")
                                    : QStringLiteral("Ошибки: Не удалось найти Blu-ray в указанной папке.")});
    EXPECT_EQ(host->WritesDone, 0);
    EXPECT_EQ(env.wizard.TempFilesImg(), TStepPicture::Done);
    EXPECT_FALSE(c().PreparingFiles);
}

INSTANTIATE_TEST_SUITE_P(Tasks, MissingFolder, ::testing::Values(7, 8));

// One run goes through progress, failure, cancel and finish in turn on the same bridge, so the
// counters add up and the order of the steps matters: the two checks for zero writes hold only
// before OnFinish is raised.
TEST_F(VideoBridge, AVideoBuildReportsThroughTheBridgeAndItsFolderIsBurned)
{
    StartTask(6);
    ASSERT_TRUE(StartAndWait());
    EXPECT_EQ(fake.Builds, 1) << "the page's build started";
    EXPECT_EQ(host->WritesDone, 0) << "nothing is burned before the build ends";

    // The page's fractions are rounded to the nearest whole number, not cut off: 49.6 shows as 50
    // and 0.4 as 0.
    fake.SetProgress(49.6, 0.4);
    creater->Raise(creater->OnProgressUpdate, TVideoCreater::TSender::Page);
    EXPECT_EQ(env.wizard.TempFilesProgress.Position(), 50);
    EXPECT_EQ(env.wizard.PrepareProgress.Position(), 0);
    creater->Raise(creater->OnPreviewUpdate, TVideoCreater::TSender::Page);
    EXPECT_EQ(fake.PreviewsShown, 1);

    // A failed build: the page's text, nothing burned.
    fake.PageErrors = QStringLiteral("Файлы для создания DVD не указаны.");
    // The bridge takes the text from the page's Errors() when the event comes, so PageErrors has
    // to be set first. The "Ошибки: " in front is added on the way to the message.
    creater->Raise(creater->OnErrors, TVideoCreater::TSender::Page);
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("Ошибки: Файлы для создания DVD не указаны.")});
    EXPECT_EQ(host->WritesDone, 0);

    // Cancel during a build stops the page's builder.
    c().SetPreparingFiles(true);
    creater->StopPrepareFiles();
    EXPECT_EQ(fake.Stops, 1);
    EXPECT_FALSE(c().PreparingFiles);

    // A finished build: its VIDEO_TS keeps its name, AUDIO_TS comes along.
    src.Write("DVD/VIDEO_TS/VIDEO_TS.IFO", "ifo");
    QDir().mkpath(src.File("DVD/AUDIO_TS"));
    fake.VideoTS = src.File("DVD/VIDEO_TS") + QLatin1Char('/');
    fake.AudioTS = src.File("DVD/AUDIO_TS") + QLatin1Char('/');
    creater->Raise(creater->OnFinish, TVideoCreater::TSender::Page);
    // An active write timer means the burn is still to come, so the test waits for the write count
    // before it looks at the image.
    if (env.wizard.WriteTimer.isActive()) {
        EXPECT_TRUE(testing_support::WaitFor([&] { return host->WritesDone > 0; }));
    }
    EXPECT_FALSE(host->WriteFailed) << host->WriteError.toStdString();
    if (HaveReaders()) {
        EXPECT_EQ(ExtractWithBsdtar(DumpMedium(), env.tmp.File("b")),
                  (Tree{{"VIDEO_TS", "<dir>"}, {"VIDEO_TS/VIDEO_TS.IFO", "ifo"}, {"AUDIO_TS", "<dir>"}}));
    }
}
