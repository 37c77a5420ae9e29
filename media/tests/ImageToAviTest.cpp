// Menu videos from a still picture and music, and the picture helpers of the
// media pages.
#include "media/ImageToAvi.h"
#include "foundation/ZelLocalization.h"
#include "media/tests/DvdFixtures.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using dvd_fixtures::DvdOptions;
using dvd_fixtures::MaxVolume;
using dvd_fixtures::Probe;
using dvd_fixtures::StreamValue;
using dvd_fixtures::Tone;

namespace {

QImage Page(QColor Colour = QColor(30, 90, 160))
{
    QImage page(720, 576, QImage::Format_RGB32);
    page.fill(Colour);
    // The painter is a temporary destroyed at the end of this statement, so the drawing is
    // finished before the page is returned.
    QPainter(&page).fillRect(100, 100, 200, 80, Qt::yellow);
    return page;
}

// Leftovers are judged by listing the test's own folder, so an input the test puts there itself
// has to be named to Leftovers, or it counts as a remainder.
class MenuVideo : public ::testing::Test {
protected:
    // A refused video asks; a test that does not expect it sees it here.
    testing_support::ScriptedPrompt prompt;
    testing_support::TempFolder dir;
    // Built from dir, so it must stay declared after it: members are initialised in the order of
    // declaration.
    QString out = dir.File("DVD_MENU_1.dvd");

    // Everything in the folder but the given inputs.
    QStringList Leftovers(const QStringList& Inputs = {}) const
    {
        // Inputs are given as paths but compared by file name alone, and an input that is not in
        // the folder is simply ignored.
        QStringList files = QDir(dir.Path()).entryList(QDir::Files);
        for (const QString& i : Inputs)
            files.removeAll(QFileInfo(i).fileName());
        return files;
    }
};

TEST_F(MenuVideo, MusicFadesInAndOutAndTheVideoHasTheMenuLength)
{
    QString music = Tone(dir.File("music.mp3"), 10);
    TImage2Avi video;
    video.SetFaderUp(2000);
    video.SetFaderDown(2000);
    int reports = 0;
    // Taken only while the music is being prepared. A last value above 50 shows that reports kept
    // coming well into that step and not just at its start.
    double lastAudio = 0;
    video.OnProgress = [&](TImage2Avi* s) {
        ++reports;
        if (s->AudioConverting())
            lastAudio = s->ProgressAudio();
    };
    // The call returns when the run is over, so the results are checked right after it without
    // waiting. 6000 ms at 25 frames a second makes the 150 frames expected below.
    video.StartConvertFromBitmap(music, out, DvdOptions(), Page(), 6000);

    EXPECT_TRUE(video.Stoped());
    EXPECT_TRUE(video.LastError().isEmpty()) << video.LastError().toStdString();
    EXPECT_TRUE(prompt.asked.empty());
    EXPECT_GT(reports, 0);
    EXPECT_GT(lastAudio, 50);
    EXPECT_EQ(video.ProgressAudio(), 101);
    EXPECT_EQ(video.FrameAdded(), 150);
    auto p = Probe(out);
    // A DVD program stream reads back as MPEG-PS.
    EXPECT_EQ(p["format.format_name"], "mpeg");
    EXPECT_NEAR(p["format.duration"].toDouble(), 6.0, 0.15);
    EXPECT_EQ(StreamValue(p, "video", "codec_name"), "mpeg2video");
    EXPECT_EQ(StreamValue(p, "video", "width"), "720");
    EXPECT_EQ(StreamValue(p, "video", "height"), "576");
    EXPECT_EQ(StreamValue(p, "video", "r_frame_rate"), "25/1");
    EXPECT_EQ(StreamValue(p, "video", "display_aspect_ratio"), "16:9");
    EXPECT_EQ(StreamValue(p, "audio", "codec_name"), "mp2");
    EXPECT_EQ(StreamValue(p, "audio", "sample_rate"), "48000");
    // Faded: quiet at both ends, full in the middle.
    double start = MaxVolume(out, 0, 0.1), middle = MaxVolume(out, 2.5, 1), end = MaxVolume(out, 5.85, 0.1);
    // The fades take 2 s each, so in a 6 s video full volume lasts from 2 s to 4 s. The middle
    // window, 2.5 to 3.5 s, lies inside that and is compared with the same stretch of the source;
    // the end windows, 0.1 s long, lie deep in the fades.
    EXPECT_NEAR(middle, MaxVolume(music, 2.5, 1), 1.5) << "full volume between the fades";
    EXPECT_LT(start, middle - 20);
    EXPECT_LT(end, middle - 20);
    EXPECT_EQ(Leftovers({music}), QStringList{"DVD_MENU_1.dvd"}) << "the prepared audio is gone";
}

TEST_F(MenuVideo, WithoutMusicTheVideoIsSilent)
{
    // This file is not created, so the list names only music that cannot be found. The run must
    // still give a video, with no sound stream at all and no message.
    QString missing = dir.File("gone.mp3");
    TImage2Avi video;
    // Names in quotes and names that are gone are skipped.
    video.StartConvertFromBitmap("\"" + missing + "\"\n", out, DvdOptions(true, true, 0), Page(), 2000);
    auto p = Probe(out);
    EXPECT_NEAR(p["format.duration"].toDouble(), 2.0, 0.15);
    // The two true arguments of DvdOptions show here as 480 lines at 30000/1001 and 4:3, against
    // 576 lines, 25 and 16:9 with its defaults in the test above.
    EXPECT_EQ(StreamValue(p, "video", "height"), "480");
    EXPECT_EQ(StreamValue(p, "video", "r_frame_rate"), "30000/1001");
    EXPECT_EQ(StreamValue(p, "video", "display_aspect_ratio"), "4:3");
    EXPECT_EQ(StreamValue(p, "audio", "codec_name"), "") << "no sound stream";
    EXPECT_EQ(Leftovers(), QStringList{"DVD_MENU_1.dvd"});
}

TEST_F(MenuVideo, OptionsTheEncoderCannotTakeAreRefusedWithAMessage)
{
    // An empty size, a zero size and a word: none gives a usable width and height, and each must
    // be refused before a file is left in the folder.
    for (const char* size : {"", "0x0", "wide"}) {
        SCOPED_TRACE(size);
        TOutputOptions oo = DvdOptions();
        oo.FrameSize = size;
        TImage2Avi video;
        video.StartConvertFromBitmap({}, out, oo, Page(), 2000);
        // An assertion that ends the test, because back() on an empty list is undefined. The list
        // is cleared further down so that the count is 1 again for the next size.
        ASSERT_EQ(prompt.asked.size(), 1u);
        EXPECT_EQ(prompt.asked.back().text, sVideoStreamCreateError);
        EXPECT_EQ(prompt.asked.back().caption, sAttention);
        EXPECT_EQ(prompt.asked.back().flags, MessageBoxFlags::MB_ICONERROR);
        prompt.asked.clear();
        EXPECT_TRUE(Leftovers().isEmpty());
    }
    // No picture: nothing to do, nothing asked.
    TImage2Avi video;
    video.StartConvertFromBitmap({}, out, DvdOptions(), QImage(), 2000);
    EXPECT_TRUE(prompt.asked.empty());
    EXPECT_TRUE(Leftovers().isEmpty());
}

TEST_F(MenuVideo, StopInTheMiddleLeavesNothing)
{
    QString music = Tone(dir.File("music.mp3"), 10);
    for (bool inAudio : {true, false}) {
        SCOPED_TRACE(inAudio ? "while the music is prepared" : "while frames are encoded");
        TImage2Avi video;
        video.SetFaderUp(2000);
        video.SetFaderDown(2000);
        video.OnProgress = [&](TImage2Avi* s) {
            // Stop is called from inside the progress report, while StartConvertFromBitmap is
            // still running. 8000 ms is 200 frames, so stopping after the tenth comes long before
            // the natural end, and a stop must not count as an error.
            if (inAudio ? s->AudioConverting() : s->FrameAdded() > 10)
                s->Stop();
        };
        video.StartConvertFromBitmap(music, out, DvdOptions(), Page(), 8000);
        EXPECT_TRUE(video.Stoped());
        EXPECT_TRUE(video.LastError().isEmpty());
        EXPECT_TRUE(Leftovers({music}).isEmpty()) << Leftovers({music}).join(", ").toStdString();
    }
    EXPECT_TRUE(prompt.asked.empty());
}

TEST_F(MenuVideo, FramesHandedOneByOne)
{
    TImage2Avi video;
    video.StartConvert({}, out, DvdOptions(), 1000);
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    // 1000 ms at 25 frames a second is 25 frames, so the last round of this loop completes the
    // video. The count must already include the picture when AddImage returns.
    for (int i = 0; i < 25; ++i) {
        video.AddImage(Page(colours[i % 3]));
        EXPECT_EQ(video.FrameAdded(), i + 1);
    }
    // The length is reached: the video ends, a further frame is not taken.
    ASSERT_TRUE(testing_support::WaitFor([&] { return QFileInfo::exists(out); }));
    video.AddImage(Page());
    EXPECT_EQ(video.FrameAdded(), 25);
    // Stopping after the video has ended must leave the finished file in place, as it is probed
    // next.
    video.Stop();
    auto p = Probe(out);
    EXPECT_NEAR(p["format.duration"].toDouble(), 1.0, 0.1);

    // Stopped while waiting for a frame: no video.
    QString second = dir.File("second.dvd");
    TImage2Avi stopped;
    stopped.StartConvert({}, second, DvdOptions(), 1000);
    stopped.AddImage(Page());
    // Only 1 of the 25 frames has been given. Neither the final name nor the one with .part added
    // may exist afterwards.
    stopped.Stop();
    EXPECT_FALSE(QFileInfo::exists(second));
    EXPECT_FALSE(QFileInfo::exists(second + ".part"));
}

TEST(MenuVideoPlan, FrameRateOfTheFrames)
{
    // Rounded texts stand for the exact fractions: 29.97 becomes 30000/1001 and 23.976 becomes
    // 24000/1001. An empty text falls back to 25.
    struct Case {
        const char* text;
        AVRational rate;
    } cases[] = {{"29.97", {30000, 1001}}, {"25", {25, 1}}, {"30", {30, 1}}, {"", {25, 1}}, {"23.976", {24000, 1001}}};
    for (const Case& c : cases) {
        AVRational r = MenuFrameRate(c.text);
        // av_cmp_q compares values and not the fields, so an unreduced 50/2 would also pass for
        // 25/1.
        EXPECT_EQ(av_cmp_q(r, c.rate), 0) << c.text << " gave " << r.num << "/" << r.den;
    }
}

TEST(MenuVideoPlan, HowTheMusicIsPrepared)
{
    // With a fade the music goes to 16-bit PCM in WAV at 44100, even though the options ask for
    // AC-3 at 48000. Without one, the codec picks the extension; libopencore_amrnb is replaced by
    // MP3 at 44100.
    struct Case {
        const char* audio;
        const char* video;
        bool fade;
        const char* ext;
        const char* codec;
        int channels, rate;
    } cases[] = {
        {"ac3", "mpeg2video", true, ".wav", "pcm_s16le", 2, 44100},
        {"ac3", "mpeg2video", false, ".ac3", "ac3", 2, 48000},
        {"mp2", "mpeg2video", false, ".mp2", "mp2", 2, 48000},
        {"libmp3lame", "mpeg4", false, ".mp3", "libmp3lame", 2, 48000},
        {"libfaac", "libx264", false, ".mp4", "aac", 2, 48000},
        {"libvorbis", "libtheora", false, ".ogg", "libvorbis", 2, 48000},
        {"flac", "mpeg4", false, ".flac", "flac", 2, 48000},
        {"libopencore_amrnb", "h263", false, ".mp3", "libmp3lame", 2, 44100},
        {"wmav2", "wmv2", false, ".mka", "wmav2", 2, 48000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.audio);
        TOutputOptions oo;
        oo.AudioCodec = c.audio;
        oo.VideoCodec = c.video;
        oo.AudioChannels = 2;
        oo.AudioSampleRate = 48000;
        TAudioPlan plan = PlanMenuAudio(oo, c.fade);
        EXPECT_EQ(plan.Extension, c.ext);
        EXPECT_EQ(plan.Settings.Codec, c.codec);
        EXPECT_EQ(plan.Settings.Channels, c.channels);
        EXPECT_EQ(plan.Settings.SampleRate, c.rate);
    }
}

TEST(MediaHelpers, RoundRectFRoundsHalvesToEven)
{
    // 2.5 tells the rule apart from rounding halves up, which would give 3; 1.5 goes up to 2
    // because 2 is the even neighbour.
    EXPECT_EQ(RoundRectF({0.5f, 1.5f, 2.5f, -0.5f}), (TRect{0, 2, 2, 0}));
    EXPECT_EQ(RoundRectF({10.4f, 10.6f, 719.5f, 575.5f}), (TRect{10, 11, 720, 576}));
}

TEST(MediaHelpers, ResizeGraphic)
{
    struct Case {
        QSize from;
        int w, h;
        bool keep;
        QSize to;
    } cases[] = {
        {{720, 576}, 80, 80, true, {80, 64}},   {{576, 720}, 80, 80, true, {64, 80}},
        {{720, 576}, 80, 80, false, {80, 80}},  {{80, 80}, 80, 80, true, {80, 80}},
        {{1920, 1080}, 80, 80, true, {80, 45}}, {{100, 1}, 80, 80, true, {80, 1}},
    };
    // When the shape is kept, the longer side becomes 80 and the other follows: 1920x1080 gives 80
    // * 1080 / 1920 = 45. For 100x1 that would be 0.8, and the height must come out as 1, not 0.
    for (const Case& c : cases) {
        QImage picture(c.from, QImage::Format_RGB32);
        picture.fill(Qt::red);
        ASSERT_TRUE(ResizeGraphic(&picture, c.w, c.h, c.keep));
        EXPECT_EQ(picture.size(), c.to) << c.from.width() << "x" << c.from.height();
        EXPECT_EQ(picture.pixelColor(picture.width() / 2, picture.height() / 2), QColor(Qt::red));
    }
    QImage none;
    EXPECT_FALSE(ResizeGraphic(&none, 80, 80, true));
    EXPECT_FALSE(ResizeGraphic(nullptr, 80, 80, true));
}

TEST(MediaHelpers, FitThumbnailGrid)
{
    struct Case {
        int width, bar, thumb;
        int border, grid;
    } cases[] = {
        {600, 16, 140, 4, -1}, // 580 room: 4 columns, the 20 left over spread over 5 gaps
        {164, 0, 140, 10, -1}, // one column
        {100, 16, 140, 0, 1},  // none fits: one column without border
        {10, 16, 140, 0, 1},   // negative room
        {600, 16, 0, 0, 1},    // no thumbnail size
    };
    for (const Case& c : cases) {
        // Both results start at 99, so a case in which FitThumbnailGrid leaves one of them unset
        // fails.
        TThumbnailGrid view{c.width, c.bar, c.thumb, 99, 99};
        FitThumbnailGrid(&view);
        EXPECT_EQ(view.HorizBorder, c.border) << c.width;
        EXPECT_EQ(view.GridWidth, c.grid) << c.width;
    }
    FitThumbnailGrid(nullptr);
}

TEST(MediaHelpers, MessageBoxTakesTheActiveWindowsCaption)
{
    testing_support::ScriptedPrompt prompt;
    // The answer is set before the box is shown. This half has to run before the window below
    // exists, as the product name is the caption expected while no titled window is active.
    prompt.Answer(ModalResult::mrYes);
    EXPECT_EQ(ShowMessageBox("Продолжить?", MessageBoxFlags::MB_YESNO), ModalResult::mrYes);
    EXPECT_EQ(prompt.asked.back().caption, sProductName);

    QWindow window;
    window.setTitle("Выбор качества");
    window.show();
    window.requestActivate();
    // Activation is asynchronous and some platforms refuse it, in which case the caption cannot be
    // tested and the test is skipped instead of failed.
    if (!QTest::qWaitForWindowActive(&window))
        GTEST_SKIP() << "the platform activates no window";
    ShowMessageBox("Файл не найден", MessageBoxFlags::MB_ICONERROR);
    EXPECT_EQ(prompt.asked.back().caption, "Выбор качества");
    EXPECT_EQ(prompt.asked.back().flags, MessageBoxFlags::MB_ICONERROR);
}

} // namespace
