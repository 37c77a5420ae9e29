/*
 * Runs real conversions and judges the written files with ffprobe, ffmpeg and dvdauthor rather
 * than by the encoder's own word. The first test queues its jobs under link numbers, starts the
 * manager once and waits for the end; the link then joins an output path with the options it was
 * made from. Expected values come from those options, with encoder names translated into the codec
 * names ffprobe prints. The second test rips one DVD chapter and checks its length and that its
 * sound is silent.
 */
#include "foundation/VLTypes.h"
#include "media/qx_Presets.h"
#include "media/tests/EncodeRunTest.h"

#include <QFile>
#include <QMap>

#include <cmath>

using namespace encode_run;
using testing_support::TempFolder;

namespace {

// Presets name encoders while ffprobe names codecs, and several encoders may share a codec:
// libxvid, divx and xvid all read back as mpeg4. A name not in the table passes through unchanged,
// as "mpeg2video" does, so an encoder whose name differs from its codec needs an entry here.
QString CodecOf(const QString& Encoder)
{
    static const QMap<QString, QString> names = {
        {"libx264", "h264"},     {"libxvid", "mpeg4"},
        {"divx", "mpeg4"},       {"xvid", "mpeg4"},
        {"flv", "flv1"},         {"msmpeg4", "msmpeg4v3"},
        {"libfaac", "aac"},      {"libmp3lame", "mp3"},
        {"libvorbis", "vorbis"}, {"libopencore_amrnb", "amr_nb"},
    };
    return names.value(Encoder, Encoder);
}

struct Probed {
    QMap<QString, QString> video, audio;
    double duration = 0;
};

// Stream is an ffprobe specifier such as "v:0". Without wrappers a field prints as a line like
// "width=320", which is cut at its first equals sign. A stream that does not exist leaves the map
// empty, so the callers' lookups give empty text or 0 and their comparisons fail.
QMap<QString, QString> ProbeOne(const QString& File, const char* Stream)
{
    QString out;
    media_fixtures::Run("ffprobe",
                        {"-v", "error", "-select_streams", Stream, "-show_entries",
                         "stream=codec_name,width,height,avg_frame_rate,sample_rate,channels,duration", "-of",
                         "default=noprint_wrappers=1", File},
                        &out);
    QMap<QString, QString> values;
    for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts))
        values.insert(line.section(u'=', 0, 0), line.section(u'=', 1).trimmed());
    return values;
}

// Reads ffprobe's fractions: "30000/1001" gives 29.97. A plain "25" has no second part, so b is 0
// and a is returned; "0/0" likewise gives 0 without dividing.
double Rate(const QString& Text)
{
    double a = Text.section(u'/', 0, 0).toDouble(), b = Text.section(u'/', 1, 1).toDouble();
    return b > 0 ? a / b : a;
}

} // namespace

// One preset of the shipped catalogue per container and codec pair, and the
// video-DVD page's DVD preset, converted by the real Encoder from a 3-s clip.
TEST(PresetOutputs, EveryContainerAndCodecPairOfTheCatalogue)
{
    TestPlaces places;
    TempFolder dir;
    QString clip = media_fixtures::MakeClip(dir.File("clip.avi"), 3, "320x240", 25);
    TDatabasePresets db;
    QMap<QString, TPreset*> chosen;
    for (TPreset* preset : CataloguePresets(db)) {
        const TOutputOptions& oo = preset->OO;
        // An audio-only preset may still carry a video codec; blanking it keeps such leftovers
        // from splitting one pair into several. The first preset found for a key is the one
        // converted.
        QString key = oo.FileExt + "|" + (oo.DisableVideo ? QString() : oo.VideoCodec) + "|" + oo.AudioCodec;
        if (!chosen.contains(key))
            chosen.insert(key, preset);
    }
    // Without a floor, a catalogue that loaded empty would pass with almost nothing converted.
    ASSERT_GE(chosen.size(), 20);
    // The DVD preset of the video-DVD page.
    TPreset dvd(nullptr);
    dvd.OO = TOutputOptions();
    dvd.OO.FileExt = "mpg";
    dvd.OO.VideoCodec = "mpeg2video";
    dvd.OO.TargetType = ttDVD;
    dvd.OO.NormType = ntPAL;
    dvd.OO.FrameSize = "720x576";
    dvd.OO.FrameAspectRatio = "4:3";
    dvd.OO.VideoBitrate = 6000000;
    dvd.OO.AudioCodec = "ac3";
    dvd.OO.AudioChannels = 2;
    dvd.OO.AudioSampleRate = 48000;
    dvd.OO.AudioBitrate = 192000;
    // The key has no "|", so it cannot clash with a catalogue key. The map holds a bare pointer,
    // so dvd must outlive the loop that copies from it.
    chosen.insert("dvd", &dvd);

    TEncodeManager m;
    Recorder r(m);
    QMap<int, QString> outputs;
    QMap<int, TOutputOptions> options;
    int link = 0;
    for (auto it = chosen.begin(); it != chosen.end(); ++it) {
        // SetFrameSize rewrites options in place, so it works on a copy and the catalogue's preset
        // stays as loaded. It is given the clip's own size and rate, and the options are stored
        // afterwards, so the checks compare with what the job really received.
        TPreset p(nullptr);
        p.CopyFrom(it.value());
        p.SetFrameSize({320, 240}, 25);
        ++link;
        QString out = dir.File(QStringLiteral("out%1.%2").arg(link).arg(p.OO.FileExt));
        outputs.insert(link, out);
        options.insert(link, p.OO);
        m.AddTask(Job(clip, out, link, p.OO));
    }
    m.Start(false);
    ASSERT_TRUE(r.WaitEnd());
    EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join("; ").toStdString();
    for (auto it = outputs.begin(); it != outputs.end(); ++it) {
        const TOutputOptions& oo = options[it.key()];
        QString what = oo.FileExt + " " + oo.VideoCodec + " " + oo.AudioCodec;
        SCOPED_TRACE(what.toStdString());
        ASSERT_TRUE(QFile::exists(it.value()));
        bool isDvd = oo.TargetType == ttDVD;
        if (!oo.DisableVideo) {
            auto v = ProbeOne(it.value(), "v:0");
            EXPECT_EQ(v["codec_name"], CodecOf(oo.VideoCodec));
            TPoint size = ParseSizeStr(oo.FrameSize);
            EXPECT_EQ(v["width"].toInt(), size.X);
            EXPECT_EQ(v["height"].toInt(), size.Y);
            double want = isDvd ? 25 : StrToFloatAnySep(oo.FrameRate, 25);
            // For MPEG-1 and MPEG-2 the norm decides the rate, not the FrameRate text: NTSC
            // expects 29.97, anything else 25, even where the option says 24.
            if (oo.VideoCodec == "mpeg1video" || oo.VideoCodec == "mpeg2video")
                want = oo.NormType == ntNTSC ? 30000.0 / 1001 : 25;
            EXPECT_NEAR(Rate(v["avg_frame_rate"]), want, 0.05);
            double frame = 1.0 / want;
            // The stream's own duration comes first; a missing or "N/A" value parses as 0 and
            // falls back to that of the whole file.
            double seconds = v["duration"].toDouble() > 0 ? v["duration"].toDouble() : Duration(it.value());
            if (seconds <= 0) {
                // A container that keeps no duration (SWF): count the frames.
                QString frames;
                media_fixtures::Run("ffprobe",
                                    {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                     "stream=nb_read_frames", "-of", "csv=p=0", it.value()},
                                    &frames);
                seconds = frames.trimmed().toDouble() / want;
            }
            // One frame of slack either way: at 25 frames per second the limit is 0.041 s, so 74
            // to 76 frames pass.
            EXPECT_NEAR(seconds, 3.0, frame + 0.001);
        } else {
            EXPECT_NEAR(Duration(it.value()), 3.0, 0.1);
        }
        auto a = ProbeOne(it.value(), "a:0");
        EXPECT_EQ(a["codec_name"], CodecOf(oo.AudioCodec));
        int rate = isDvd ? 48000 : oo.AudioSampleRate;
        EXPECT_EQ(a["sample_rate"].toInt(), rate);
        EXPECT_EQ(a["channels"].toInt(), oo.AudioChannels);
        // The checks above compare with the preset's own options; these literals also catch a
        // preset that asks for something other than AMR-NB's 8 kHz mono.
        if (oo.AudioCodec == "libopencore_amrnb") {
            EXPECT_EQ(a["sample_rate"], "8000");
            EXPECT_EQ(a["channels"], "1");
        }
        if (isDvd) {
            // dvdauthor takes the file as a DVD title.
            TempFolder author;
            QString xml =
                author.Write("dvd.xml", QStringLiteral("<dvdauthor dest=\"%1\"><vmgm/><titleset><titles>"
                                                       "<video format=\"pal\"/><pgc>"
                                                       "<vob file=\"%2\"/></pgc></titles></titleset></dvdauthor>")
                                            .arg(author.File("dvd"), it.value())
                                            .toUtf8());
            // dvdauthor takes its default video format from the environment, which the whole test
            // process shares, so the variable is removed right after the run.
            qputenv("VIDEO_FORMAT", "PAL");
            EXPECT_TRUE(media_fixtures::Run("dvdauthor", {"-x", xml}));
            qunsetenv("VIDEO_FORMAT");
            EXPECT_TRUE(QFile::exists(author.File("dvd/VIDEO_TS/VTS_01_1.VOB")));
        }
    }
}

// A DVD chapter through the Encoder: the chapter's length, with the second
// audio stream's silence.
TEST(PresetOutputs, DvdChapterWithTheSecondStream)
{
    TestPlaces places;
    TempFolder dir;
    QString folder = media_fixtures::MakeDvdFolder(dir.Path());
    // Equal chapter bounds select a single chapter. AudioID 129 is 0x81, the second AC-3 stream,
    // as DVD numbers these from 0x80.
    QString name = QStringLiteral("opendvd:%1|Title=2,FromChapter=2,ToChapter=2,AudioID=129,SubtitleID=0,"
                                  "AudioChannels=2,Deinterlace=-1")
                       .arg(folder);
    TEncodeManager m;
    m.SetOneEncoderMode(true);
    Recorder r(m);
    m.AddTask(Job(name, dir.File("chapter.mp4"), 1, QuickMp4("352x288")));
    m.Start(false);
    ASSERT_TRUE(r.WaitEnd());
    EXPECT_EQ(r.Count(psFinish, 1), 1) << r.errors.join("; ").toStdString();
    EXPECT_NEAR(Duration(dir.File("chapter.mp4")), 2.0, 0.1);
    QString out;
    media_fixtures::Run(
        "ffmpeg", {"-hide_banner", "-i", dir.File("chapter.mp4"), "-af", "volumedetect", "-vn", "-f", "null", "-"},
        &out);
    // volumedetect reports digital silence in one of these two ways. Sound from the first stream
    // would raise the peak, and a file without sound would print no such line, so both fail.
    EXPECT_TRUE(out.contains("max_volume: -91.0 dB") || out.contains("max_volume: -inf dB")) << out.toStdString();
}
