// The video-DVD page's plain decisions: the DVD preset of the choices, the
// disc estimate with the automatic quality, the ready-folder checks and the
// conversion job of a video file.
#include "media/videodvd/VideoDvdPlan.h"
#include "av/FFDecoder.h"
#include "av/tests/MediaFixtures.h"
#include "av/tests/ShapeFixtures.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

using namespace videodvd;

TEST(VideoDvdPlan, PresetFollowsTheChoices)
{
    struct Case {
        TDvdChoices choices;
        const char* audio;
        int videoRate;
        int buffer;
        const char* rate;
        const char* size;
        const char* aspect;
    };
    // The three choices are the disc type, the quality and the aspect. In {0, 3, 1} the 0 gives 25
    // frames at 720x576, the 3 gives 4,000,000 bit/s with mp2 sound, and the 1 gives 4:3. Sound
    // changes from ac3 to mp2 between qualities 2 and 3.
    const Case cases[] = {
        {{0, 0, 0}, "ac3", 9000000, 4000000, "25", "720x576", "16:9"},
        {{1, 1, 1}, "ac3", 7000000, 3000000, "29.97", "720x480", "4:3"},
        {{0, 2, 0}, "ac3", 5000000, 2500000, "25", "720x576", "16:9"},
        {{0, 3, 1}, "mp2", 4000000, 1835000, "25", "720x576", "4:3"},
        {{1, 4, 0}, "mp2", 3000000, 1835000, "29.97", "720x480", "16:9"},
        {{0, 17, 0}, "mp2", 3000000, 1835000, "25", "720x576", "16:9"}, // out of the list: the lowest
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choices.Quality);
        const auto p = MakeDvdPreset(c.choices);
        EXPECT_TRUE(p->Default);
        EXPECT_EQ(p->OO.FileExt, "dvd");
        EXPECT_EQ(p->OO.VideoCodec, "mpeg2video");
        EXPECT_EQ(p->OO.AudioSampleRate, 48000);
        EXPECT_EQ(p->OO.AudioBitrate, 224000);
        EXPECT_EQ(p->OO.AudioCodec, c.audio);
        // The target, highest and lowest rates are all equal, so the video has a constant rate and
        // its size can be worked out from the duration alone.
        EXPECT_EQ(p->OO.VideoBitrate, c.videoRate);
        EXPECT_EQ(p->OO.VideoMaxRate, c.videoRate);
        EXPECT_EQ(p->OO.VideoMinRate, c.videoRate);
        EXPECT_EQ(p->OO.VideoBufSize, c.buffer);
        EXPECT_EQ(p->OO.FrameRate, c.rate);
        EXPECT_EQ(p->OO.FrameSize, c.size);
        EXPECT_EQ(p->OO.FrameAspectRatio, c.aspect);
    }
}

// An estimate is the video rate plus the sound rate, times the duration. With automatic quality
// the search starts at the given step and moves towards lower rates until the result fits or the
// lowest step, 4, is reached. For two hours, step 2 gives 5,224,000 bit/s or 4,701,600,000 bytes,
// just over the 4,700,307,456 of disc 0, so step 3 with 3,801,600,000 bytes is expected.
TEST(VideoDvdPlan, AutomaticQualityGoesDownUntilTheVideosFit)
{
    // Durations are in microseconds. The LL suffix matters, because 3600 * 1000000 does not fit a
    // 32-bit int.
    const qint64 hour = 3600LL * 1000000;
    struct Case {
        const char* name;
        qint64 duration;
        int disc;
        int quality;
        bool automatic;
        int expectQuality;
        bool fits;
    };
    const Case cases[] = {
        {"an hour fits at the best quality", hour, 0, 0, true, 0, true},
        {"two hours need the fourth step", 2 * hour, 0, 0, true, 3, true},
        {"four hours end at the lowest and overflow", 4 * hour, 0, 0, true, 4, false},
        {"four hours fit a DVD9 one step higher", 4 * hour, 1, 0, true, 3, true},
        {"a chosen quality is never changed", 4 * hour, 0, 1, false, 1, false},
        {"the estimate never raises the quality", 60LL * 1000000, 0, 3, true, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TDiscEstimate e = EstimateDisc(c.duration, DiscCapacity(c.disc), c.quality, c.automatic);
        EXPECT_EQ(e.Quality, c.expectQuality);
        EXPECT_EQ(e.Bytes <= DiscCapacity(c.disc), c.fits) << e.Bytes;
        // The byte count must belong to the quality that was returned, not to the one asked for.
        EXPECT_EQ(e.Bytes, EstimateDvdBytes(c.duration, e.Quality));
    }
    // (9,000,000 + 224,000) bit/s for one second, in bytes.
    EXPECT_EQ(EstimateDvdBytes(1000000, 0), 1153000);
    EXPECT_EQ(DiscCapacity(1), 8543666176LL);
    EXPECT_EQ(DiscCapacity(0), 4700307456LL);
    EXPECT_EQ(DiscFullMessage(true), QStringLiteral("Свободное место на DVD-диске закончилось. \r\nВы можете выбрать "
                                                    "диск большей ёмкости или удалить часть видеороликов"));
}

TEST(VideoDvdPlan, ReadyFoldersAreCheckedForTheirIndexFiles)
{
    testing_support::TempFolder dir;
    // The one-byte contents are enough, since the checks expect the index file to be present and
    // do not depend on what is in it.
    dir.Write("dvd/VIDEO_TS.IFO", "x");
    dir.Write("bd/index.bdmv", "x");
    dir.Write("other/readme.txt", "x");
    const QString noDvd = QStringLiteral("Не удалось найти DVD в указанной папке.");
    const QString noBd = QStringLiteral("Не удалось найти Blu-ray в указанной папке.");
    // A trailing slash on the path must make no difference.
    EXPECT_EQ(CheckVideoTSFolder(dir.File("dvd") + "/"), QString());
    EXPECT_EQ(CheckVideoTSFolder(dir.File("other")), noDvd);
    // A folder that does not exist gets the same message as one without the index file; only an
    // empty path gets a message of its own.
    EXPECT_EQ(CheckVideoTSFolder(dir.File("gone")), noDvd);
    EXPECT_EQ(CheckVideoTSFolder(dir.File("bd")), noDvd);
    EXPECT_EQ(CheckVideoTSFolder(QString()),
              QStringLiteral("Для продолжения необходимо выбрать папки VIDEO_TS и AUDIO_TS."));
    EXPECT_EQ(CheckBDMVFolder(dir.File("bd")), QString());
    EXPECT_EQ(CheckBDMVFolder(dir.File("dvd")), noBd);
    // A path of spaces counts as no choice at all, not as a folder that lacks its index.
    EXPECT_EQ(CheckBDMVFolder(QStringLiteral("  ")), QStringLiteral("Для продолжения необходимо выбрать папку BDMV."));
}

TEST(VideoDvdPlan, AVideoBecomesAJobWithItsPreviewAndOtherFilesDoNot)
{
    testing_support::TempFolder dir;
    const QString clip = media_fixtures::MakeClip(dir.File("Отпуск на море.avi"), 1, "320x240");
    const QString silent = media_fixtures::MakeClip(dir.File("silent.mp4"), 1, "176x144", 25, {"-an", "-c:v", "mpeg4"});
    dir.Write("notes.txt", "not a video");
    // One decoder serves all the calls below, so opening a second file must work after the first.
    TFFDecoder decoder;
    const auto job = CreateVideoTask(clip, decoder, false);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->InputFileName, clip);
    EXPECT_NEAR(double(job->InputDuration), 1e6, 1e5);
    // A new job's cut ends at the full duration.
    EXPECT_EQ(job->CutInfo.CutEnd, job->InputDuration);
    EXPECT_EQ(job->OriginalFrameSize.X, 320);
    EXPECT_EQ(job->InputVideoCodec, QStringLiteral("mpeg4"));
    ASSERT_TRUE(job->PreviewBitmap);
    // The height stays at 240 and the width is widened to 16:9: 240 * 16 / 9 = 426.7, rounded to
    // 427.
    EXPECT_EQ(job->PreviewBitmap->Width(), 427);
    EXPECT_EQ(job->PreviewBitmap->Height(), 240) << "the whole 4:3 picture in a 16:9 preview";
    EXPECT_TRUE(CreateVideoTask(silent, decoder, false)) << "a video without sound is a video";
    EXPECT_FALSE(CreateVideoTask(dir.File("notes.txt"), decoder, false));
    EXPECT_FALSE(CreateVideoTask(dir.File("gone.avi"), decoder, false));

    // With true, a name longer than eight characters is cut to its first eight, the space
    // included, and gets three dots. A name of exactly eight stays whole. With false nothing is
    // cut, and only the last extension is dropped, so ".v2" remains.
    EXPECT_EQ(VideoCaption(dir.File("Отпуск на море.avi"), true), QStringLiteral("Отпуск н..."));
    EXPECT_EQ(VideoCaption(dir.File("12345678.mkv"), true), QStringLiteral("12345678"));
    EXPECT_EQ(VideoCaption(dir.File("long name.v2.mkv"), false), QStringLiteral("long name.v2"));
}

// The preview becomes a picture button of the menu: it shows the picture
// whole and in the shape a screen gives it, centred in a 16:9 picture (the
// buttons' shape) with black bars, standing as players show it.
TEST(VideoDvdPlan, APreviewShowsThePictureWholeInItsShape)
{
    testing_support::TempFolder dir;
    // The shape is width times the pixel aspect over height: 720 * 64 / 45 / 576 = 16:9 for the
    // first row. A quarter turn inverts it, so 192x108 turned by 90 or 270 is seen as 9:16, while
    // a half turn leaves it unchanged.
    const struct {
        const char* what;
        int width, height, sarNum, sarDen, rotate;
        double shape; // of the picture on screen
    } cases[] = {
        {"PAL 16:9", 720, 576, 64, 45, 0, 16.0 / 9},
        {"PAL 4:3", 720, 576, 16, 15, 0, 4.0 / 3},
        {"square pixels 4:3", 320, 240, 1, 1, 0, 4.0 / 3},
        {"a portrait clip", 180, 320, 1, 1, 0, 9.0 / 16},
        {"a phone clip turned a quarter", 192, 108, 1, 1, 90, 9.0 / 16},
        {"a phone clip turned the other way", 192, 108, 1, 1, 270, 9.0 / 16},
        {"a phone clip upside down", 192, 108, 1, 1, 180, 16.0 / 9},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString clip = shape_fixtures::MakeShapeClip(dir.File(QStringLiteral("clip%1.mp4").arg(++n)), c.width,
                                                           c.height, c.sarNum, c.sarDen, c.rotate);
        TFFDecoder decoder;
        const auto job = CreateVideoTask(clip, decoder, false);
        ASSERT_TRUE(job);
        ASSERT_TRUE(job->PreviewBitmap);
        const QImage preview = job->PreviewBitmap->AsImage().copy();
        EXPECT_NEAR(double(preview.width()) / preview.height(), 16.0 / 9, 0.01) << "the shape of a picture button";
        EXPECT_LE(preview.width(), 720);
        const shape_fixtures::Seen seen = shape_fixtures::Look(preview);
        // The ratio of the two shapes is compared with 1, so the tolerance is 3% for narrow and
        // wide pictures alike.
        EXPECT_NEAR(seen.PictureShape() / c.shape, 1.0, 0.03) << seen.picture.width() << "x" << seen.picture.height()
                                                              << " in " << preview.width() << "x" << preview.height();
        EXPECT_NEAR(seen.DiscShape(), 1.0, 0.05) << "the disc is round";
        EXPECT_TRUE(seen.DiscInside()) << "the disc is uncut";
        EXPECT_NEAR(seen.DiscSize(), 0.9, 0.05) << "the disc is whole";
        // Shape alone cannot tell a turn of 90 from one of 270, or 180 from none. The position of
        // the mark can, so it is compared with the same clip as rendered by ffmpeg.
        EXPECT_EQ(seen.mark, shape_fixtures::Look(shape_fixtures::FfmpegPicture(clip)).mark)
            << "the picture stands as players show it";
        // The job describes the picture as shown, for the fitting of the title.
        EXPECT_NEAR(double(job->OriginalFrameSize.X) / job->OriginalFrameSize.Y,
                    c.rotate % 180 ? double(c.height) / c.width : double(c.width) / c.height, 0.01);
        // The frame size checked above counts pixels and leaves out the pixel aspect, while this
        // ratio includes it. For "PAL 16:9" the size gives 720 / 576 = 1.25 but the ratio must be
        // 1.78. Both have width and height swapped for a quarter turn.
        EXPECT_NEAR(job->OriginalAspectRatio / c.shape, 1.0, 0.01);
    }
}
