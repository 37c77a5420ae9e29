#include "media/JobRunner.h"
#include "foundation/VLTypes.h"
#include "media/qx_DvdRipping.h"
#include "media/tests/DvdFixtures.h"
#include "media/tests/EncodeRunTest.h"

using namespace encode_run;
using testing_support::TempFolder;

namespace {

// Runs a list in this process and collects the reports.
std::vector<EncoderProtocol::TProgressReport> RunList(TLineTasks& list)
{
    std::vector<EncoderProtocol::TProgressReport> reports;
    TJobRunner runner({[&](const EncoderProtocol::TProgressReport& r) { reports.push_back(r); },
                       [&](const QString& e) { ADD_FAILURE() << e.toStdString(); }, nullptr});
    // Through the job-list text, as the Encoder gets it.
    TLineTasks sent;
    sent.LoadFromString(list.SaveToString());
    runner.Run(sent);
    return reports;
}

} // namespace

TEST(JobRunner, CutsTheChosenPart)
{
    TempFolder dir;
    QString clip = media_fixtures::MakeClip(dir.File("c.avi"), 3);
    TLineTasks list;
    list.SetJoinMode(jmNone);
    auto job = Job(clip, dir.File("cut.mp4"), 1, QuickMp4());
    job->CutInfo = {500000, 2000000};
    list.AddTask(std::move(job));
    auto reports = RunList(list);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().State, psFinish);
    EXPECT_NEAR(Duration(dir.File("cut.mp4")), 1.5, 0.1);
}

namespace {

// A one-title PAL DVD folder of a 16:9 clip (720x576 at 64:45), authored by
// dvdauthor from ffmpeg's DVD target.
QString WideDvd(const TempFolder& Dir)
{
    const QString title = Dir.File("title.mpg");
    media_fixtures::Run("ffmpeg",
                        {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                         "testsrc=size=720x576:rate=25:duration=0.6", "-target", "pal-dvd", "-aspect", "16:9", title});
    qputenv("VIDEO_FORMAT", "PAL");
    media_fixtures::Run("dvdauthor", {"-o", Dir.File("dvd"), "-t", title});
    media_fixtures::Run("dvdauthor", {"-o", Dir.File("dvd"), "-T"});
    qunsetenv("VIDEO_FORMAT");
    return Dir.File("dvd");
}

} // namespace

// Sources whose pixels are not square, converted to frames of another shape:
// the picture keeps the shape it has on screen, bordered inside the frame,
// and the output's pixels are the frame's own (square for a device, the
// DVD's for a DVD title).
TEST(JobRunner, PicturesKeepTheirShapeInFramesOfAnotherShape)
{
    TempFolder dir;
    // PAL 720x576 shown at 4:3 (pixels 16:15) and at 16:9 (pixels 64:45).
    const QString pal43 = media_fixtures::MakeClip(dir.File("pal43.avi"), 0.6, "720x576", 25,
                                                   {"-c:v", "mpeg4", "-q:v", "4", "-aspect", "4:3", "-an"});
    const QString pal169 = media_fixtures::MakeClip(dir.File("pal169.avi"), 0.6, "720x576", 25,
                                                    {"-c:v", "mpeg4", "-q:v", "4", "-aspect", "16:9", "-an"});
    const QString ripped = MakeOpenDVDName(WideDvd(dir), 0, 1, 1, TDVDParam());
    TOutputOptions wmv;
    wmv.FileExt = "wmv";
    wmv.VideoCodec = "wmv2";
    wmv.FrameSize = "640x480";
    wmv.FrameRate = "25";
    wmv.VideoBitrate = 1500000;
    struct Case {
        const char* what;
        QString source;
        TOutputOptions oo;
        const char* sar;
        double shape;
    } cases[] = {
        {"4:3 PAL to a 720p device", pal43, QuickMp4("1280x720"), "1:1", 4.0 / 3},
        {"16:9 PAL to a 720p device", pal169, QuickMp4("1280x720"), "1:1", 16.0 / 9},
        {"4:3 PAL to a 640x480 WMV", pal43, wmv, "1:1", 4.0 / 3},
        {"16:9 DVD title ripped to a 720p device", ripped, QuickMp4("1280x720"), "1:1", 16.0 / 9},
        {"4:3 PAL in a 16:9 DVD title", pal43, dvd_fixtures::DvdOptions(false, false), "64:45", 4.0 / 3},
        {"4:3 PAL in a 4:3 DVD title", pal43, dvd_fixtures::DvdOptions(false, true), "16:15", 4.0 / 3},
        {"16:9 PAL in a 4:3 DVD title", pal169, dvd_fixtures::DvdOptions(false, true), "16:15", 16.0 / 9},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TLineTasks list;
        list.SetJoinMode(jmNone);
        const QString out = dir.File(QStringLiteral("out%1.%2").arg(++n).arg(c.oo.FileExt));
        list.AddTask(Job(c.source, out, n, c.oo));
        RunList(list);
        const media_fixtures::Picture p = media_fixtures::MeasurePicture(out);
        const TPoint frame = ParseSizeStr(c.oo.FrameSize);
        EXPECT_EQ(p.width, frame.X);
        EXPECT_EQ(p.height, frame.Y);
        EXPECT_EQ(p.sar.toStdString(), c.sar);
        EXPECT_NEAR(p.Shown() / c.shape, 1.0, 0.03)
            << p.pictureWidth << "x" << p.pictureHeight << " at " << p.sar.toStdString();
    }
}

// Inputs joined in one pass whose sound differs (rate, channels): the sound
// goes on without a gap or a step back where the next input begins.
TEST(JobRunner, JoinedInputsOfOtherSoundGoOnOneClock)
{
    TempFolder dir;
    const QString a = media_fixtures::MakeClip(
        dir.File("a.avi"), 1, "320x240", 25, {"-c:v", "mpeg4", "-q:v", "5", "-ar", "44100", "-ac", "1", "-c:a", "mp2"});
    const QString b = media_fixtures::MakeClip(dir.File("b.avi"), 1, "320x240", 25);
    TLineTasks list;
    list.SetJoinMode(jmOnePass);
    const QString out = dir.File("film.dvd");
    list.AddTask(Job(a, out, 1, dvd_fixtures::DvdOptions(false, false, 1)));
    list.AddTask(Job(b, out, 2, dvd_fixtures::DvdOptions(false, false, 1)));
    auto reports = RunList(list);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().State, psFinish);
    QString said;
    EXPECT_TRUE(media_fixtures::Run("ffmpeg", {"-hide_banner", "-v", "error", "-i", out, "-f", "null", "-"}, &said));
    EXPECT_EQ(said.toStdString(), "");
    EXPECT_NEAR(Duration(out), 2.0, 0.1);
}
