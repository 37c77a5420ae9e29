/*
 * Runs the decoder and the encoder on small real media files and judges what was written from
 * outside, by asking the ffprobe and ffmpeg programs. Decoder tests load a generated or broken
 * file and look at stream data, pictures or the error text. Encoder tests open an output, add
 * streams, feed them frames, samples or pictures, call Finish and then probe the file. That order
 * matters: streams come after Open, and the probe needs a finished file. Each test creates its own
 * temporary folders.
 */
#include "av/FFDecoder.h"
#include "av/FFEncoder.h"
#include "av/tests/MediaFixtures.h"
#include "platform/testing/TestSupport.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>

using testing_support::TempFolder;

namespace {

// A short clip from FFmpeg's test sources: 320x240 at 25 fps with a 440 Hz
// stereo tone.
QString MakeClip(const TempFolder& dir, const QString& name, double seconds = 1.0)
{
    return media_fixtures::MakeClip(dir.File(name), seconds);
}

// Fields that ffprobe does not report keep these defaults, so a failed run shows up as an empty
// codec and zeros in the caller's checks.
struct Probe {
    QString codec;
    int width = 0, height = 0, sampleRate = 0, channels = 0;
    double duration = 0;
};

// The selector is ffprobe's own, such as "v:0" for the first video stream. The duration comes from
// the container, not from the selected stream.
Probe ProbeStream(const QString& file, const char* selector)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", selector, "-show_entries",
                                        "stream=codec_name,width,height,sample_rate,channels:format=duration", "-of",
                                        "default=noprint_wrappers=1", file});
    // The result of the wait is not looked at: if ffprobe cannot start there is no output to
    // parse, and the defaults of Probe are returned.
    p.waitForFinished(60000);
    Probe r;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n')) {
        // "width=200" splits into "width" and "200". The empty piece after the last newline has an
        // empty key and matches nothing below.
        QString key = line.section(u'=', 0, 0), value = line.section(u'=', 1);
        if (key == QLatin1String("codec_name"))
            r.codec = value;
        if (key == QLatin1String("width"))
            r.width = value.toInt();
        if (key == QLatin1String("height"))
            r.height = value.toInt();
        if (key == QLatin1String("sample_rate"))
            r.sampleRate = value.toInt();
        if (key == QLatin1String("channels"))
            r.channels = value.toInt();
        if (key == QLatin1String("duration"))
            r.duration = value.toDouble();
    }
    return r;
}

// Decodes every frame of the input into the encoder.
void Transcode(TFFDecoder& dec, TFFEncoder& enc, int v, int a)
{
    // One frame is reused for the whole run, so what it holds must be consumed before the next
    // DecodeNext.
    av::FramePtr frame = av::MakeFrame();
    for (;;) {
        auto kind = dec.DecodeNext(frame.get());
        if (kind == TFFDecoder::fkEnd)
            break;
        // A negative stream number drops the frames of that kind, which lets an audio-only caller
        // pass -1 for video.
        if (kind == TFFDecoder::fkVideo && v >= 0)
            enc.WriteVideo(v, frame.get(), dec.FrameTimeBase(kind));
        else if (kind == TFFDecoder::fkAudio && a >= 0)
            enc.WriteAudio(a, frame.get(), dec.FrameTimeBase(kind));
    }
    // Finishing here means a caller can probe the file straight after Transcode, but must write
    // nothing more to this encoder.
    enc.Finish();
}

// With no format given, the container has to follow from the file name, as "still.mp4" does below
// and "x.unknownext" cannot.
TFFMuxSettings Mux(const QString& file, const QString& format = {})
{
    TFFMuxSettings m;
    m.FileName = file;
    m.FormatName = format;
    return m;
}

} // namespace

TEST(FFDecoder, DescribesStreamsAndDecodesPictures)
{
    TempFolder dir;
    QString clip = MakeClip(dir, "clip.avi");
    TFFDecoder dec;
    ASSERT_TRUE(dec.LoadFile(clip)) << dec.LastErrMsg().toStdString();
    EXPECT_EQ(dec.FormatName(), "avi");
    ASSERT_EQ(dec.VideoStreamCount(), 1);
    ASSERT_EQ(dec.AudioStreamCount(), 1);
    TVideoStreamInfo v = dec.VideoStreamInfos(dec.FirstVideoStreamNo());
    EXPECT_EQ(v.Width, 320);
    EXPECT_EQ(v.Height, 240);
    EXPECT_NEAR(v.FrameRate, 25.0, 0.01);
    // Only the start is compared, because a description follows the short codec name in
    // parentheses.
    EXPECT_TRUE(v.CodecName.startsWith("mpeg4 ("));
    TAudioStreamInfo a = dec.AudioStreamInfos(dec.FirstAudioStreamNo());
    EXPECT_EQ(a.Channels, 2);
    EXPECT_EQ(a.SampleRate, 48000);
    EXPECT_EQ(dec.FindBestAudioStream(), dec.FirstAudioStreamNo());
    // Durations and picture positions are in microseconds, hence the division by 1e6 here and
    // 600000 for 0.6 s below.
    EXPECT_NEAR(dec.FileStreamInfo().Duration / 1e6, 1.0, 0.1);

    // With a size given the picture comes scaled to it; the next call gives none and gets the
    // clip's own 320x240.
    QImage start = dec.DecodeVideoPicture(0, 160, 120);
    QImage later = dec.DecodeVideoPicture(600000);
    ASSERT_FALSE(start.isNull());
    ASSERT_FALSE(later.isNull());
    EXPECT_EQ(start.size(), QSize(160, 120));
    EXPECT_EQ(later.size(), QSize(320, 240));
    EXPECT_EQ(qAlpha(later.pixel(10, 10)), 255);
    // The test source's counter moves: a picture 0.6 s in differs from the first.
    EXPECT_NE(later.scaled(160, 120), start);
}

TEST(FFDecoder, RefusesWhatIsNoMedia)
{
    TempFolder dir;
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty.mp4", QByteArray()},
        {"text.avi", QByteArray("RIFF\x10\x00\x00\x00"
                                "AVI garbage that ends early")},
        {"noise.mkv", testing_support::PatternBytes(65536)},
    };
    for (const Case& c : cases) {
        TFFDecoder dec;
        // Refusal may come at any of the three steps: a file passes as media only if it loads, its
        // stream can be selected and a picture comes out.
        EXPECT_FALSE(dec.LoadFile(dir.Write(c.name, c.bytes)) && dec.SelectStreams(dec.FirstVideoStreamNo(), -1) &&
                     !dec.DecodeVideoPicture(0).isNull())
            << c.name;
    }
    TFFDecoder dec;
    EXPECT_FALSE(dec.LoadFile(dir.File("missing.avi")));
    EXPECT_FALSE(dec.LastErrMsg().isEmpty());
}

// A file cut in half, whose index names samples beyond its end: the frames
// that are there decode, and then the decoder says the file was cut instead
// of ending as if it were whole.
TEST(FFDecoder, TruncatedFileDecodesWhatIsThereThenSaysItIsCut)
{
    TempFolder dir;
    QString clip = MakeClip(dir, "clip.avi");
    QByteArray bytes = testing_support::ReadAll(clip);
    QString cut = dir.Write("cut.avi", bytes.left(bytes.size() / 2));
    TFFDecoder dec;
    ASSERT_TRUE(dec.LoadFile(cut));
    ASSERT_TRUE(dec.SelectStreams(dec.FirstVideoStreamNo(), dec.FirstAudioStreamNo()));
    av::FramePtr frame = av::MakeFrame();
    int videoFrames = 0;
    QString error;
    try {
        for (;;) {
            auto kind = dec.DecodeNext(frame.get());
            if (kind == TFFDecoder::fkEnd)
                break;
            // The comparison adds 1 for a video frame and 0 for an audio frame.
            videoFrames += kind == TFFDecoder::fkVideo;
        }
    } catch (const EFFmpegError& e) {
        // The catch keeps the count of frames decoded before the error. If the decoder ended
        // normally instead, the text would stay empty and the last check would fail.
        error = e.Message();
    }
    // The whole clip has 25 pictures (1 s at 25 fps), so half the file must give some of them but
    // not the full number.
    EXPECT_GT(videoFrames, 3);
    EXPECT_LT(videoFrames, 25);
    EXPECT_TRUE(error.contains(QStringLiteral("обрезан"))) << error.toStdString();
}

TEST(FFEncoder, ConvertsVideoWithScalingRateAndAudioResampling)
{
    TempFolder dir;
    QString clip = MakeClip(dir, "clip.avi");
    TFFDecoder dec;
    ASSERT_TRUE(dec.LoadFile(clip));
    ASSERT_TRUE(dec.SelectStreams(dec.FirstVideoStreamNo(), dec.FirstAudioStreamNo()));
    TFFEncoder enc;
    QString out = dir.File("out.mp4");
    enc.Open(Mux(out, "mp4"));
    TFFVideoSettings vs;
    vs.Codec = "libx264";
    // Centres the 320 pixel wide picture in 400, with 40 black columns on each side. The output
    // size below is exactly half of 400x240, so the shape is kept.
    vs.Filters = "pad=400:240:40:0:black";
    vs.Width = 200;
    vs.Height = 120;
    vs.FrameRate = {15, 1};
    vs.Bitrate = 300000;
    vs.Options = {{"preset", "ultrafast"}};
    int v = enc.AddVideo(vs);
    TFFAudioSettings as;
    as.Codec = "aac";
    as.SampleRate = 48000;
    as.Channels = 1;
    as.Bitrate = 64000;
    int a = enc.AddAudio(as);
    int outputs = 0;
    // Set before Transcode, so that no output picture is missed. It counts pictures after the
    // filters: 1 s at 15 fps gives about 15, not the 25 that went in.
    enc.OnVideoOutput = [&](const AVFrame* f) {
        EXPECT_EQ(f->width, 200);
        ++outputs;
    };
    Transcode(dec, enc, v, a);
    EXPECT_NEAR(outputs, 15, 1);
    Probe pv = ProbeStream(out, "v:0");
    EXPECT_EQ(pv.codec, "h264");
    EXPECT_EQ(pv.width, 200);
    EXPECT_EQ(pv.height, 120);
    EXPECT_NEAR(pv.duration, 1.0, 0.1);
    Probe pa = ProbeStream(out, "a:0");
    EXPECT_EQ(pa.codec, "aac");
    EXPECT_EQ(pa.sampleRate, 48000);
    EXPECT_EQ(pa.channels, 1);
}

// Audio-only outputs, fed from raw samples the way a ripped track comes.
TEST(FFEncoder, WritesAudioOnlyFilesFromSamples)
{
    struct Case {
        const char* file;
        const char* format;
        const char* codec;
        const char* probed;
        int rate, channels;
    } cases[] = {
        {"a.mp3", "mp3", "libmp3lame", "mp3", 44100, 2},
        {"a.wma", "asf", "wmav2", "wmav2", 44100, 2},
        {"a.3gp", "3gp", "libopencore_amrnb", "amr_nb", 8000, 1},
    };
    std::vector<int16_t> tone(44100 * 2);
    // Fills one second of interleaved stereo: sample i goes to 2 * i (left) and 2 * i + 1 (right).
    // The peak of 8000 stays well inside the 16-bit range.
    for (int i = 0; i < 44100; ++i)
        tone[2 * i] = tone[2 * i + 1] = int16_t(8000 * std::sin(i * 2 * M_PI * 440 / 44100));
    for (const Case& c : cases) {
        TempFolder dir;
        QString out = dir.File(c.file);
        TFFEncoder enc;
        enc.Open(Mux(out, c.format));
        TFFAudioSettings as;
        as.Codec = c.codec;
        as.SampleRate = c.rate;
        as.Channels = c.channels;
        // The same bitrate is asked of each codec, even of AMR narrowband, whose highest mode is
        // 12.2 kbit/s; that file must still come out right.
        as.Bitrate = 128000;
        int a = enc.AddAudio(as);
        // Ten blocks of 0.1 s. Positions count samples per channel, while the pointer moves over
        // both channels: at pos 8820 it stands at element 17640.
        for (int pos = 0; pos < 44100; pos += 4410)
            enc.WriteSamples(a, tone.data() + 2 * pos, 4410, 44100, 2, pos);
        enc.Finish();
        Probe p = ProbeStream(out, "a:0");
        EXPECT_EQ(p.codec, c.probed) << c.file;
        EXPECT_EQ(p.sampleRate, c.rate) << c.file;
        EXPECT_EQ(p.channels, c.channels) << c.file;
        EXPECT_NEAR(p.duration, 1.0, 0.1) << c.file;
    }
}

// Pictures carry no pixel aspect; the chain must not take each one for a new
// input (which would flush a rate filter empty for every frame).
TEST(FFEncoder, WritesPicturesAsVideo)
{
    TempFolder dir;
    QString out = dir.File("still.mp4");
    TFFEncoder enc;
    enc.Open(Mux(out));
    TFFVideoSettings vs;
    vs.Codec = "mpeg4";
    vs.Width = 320;
    vs.Height = 240;
    vs.FrameRate = {25, 1};
    int v = enc.AddVideo(vs);
    QImage picture(640, 480, QImage::Format_ARGB32);
    // 50 pictures at 25 fps make the 2 s expected below. The red value changes with each picture
    // and ends at 245, within the 255 a colour allows.
    for (int n = 0; n < 50; ++n) {
        picture.fill(QColor(n * 5, 0, 0));
        enc.WriteImage(v, picture, n);
    }
    enc.Finish();
    Probe p = ProbeStream(out, "v:0");
    EXPECT_EQ(p.width, 320);
    EXPECT_NEAR(p.duration, 2.0, 0.1);
}

// A WAV file names no channel layout; its frames must still run through one
// chain, or an encoder of fixed frames (MP2) gets short ones and refuses them.
TEST(FFEncoder, EncodesWavWithoutChannelMaskToFixedFrames)
{
    TempFolder dir;
    QString wav = dir.File("music.wav"), out = dir.File("music.mp2");
    media_fixtures::Run("ffmpeg",
                        {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                         "sine=frequency=440:sample_rate=44100:duration=2", "-ac", "2", "-c:a", "pcm_s16le", wav});
    TFFDecoder dec;
    ASSERT_TRUE(dec.LoadFile(wav));
    ASSERT_TRUE(dec.SelectStreams(-1, dec.FirstAudioStreamNo()));
    TFFEncoder enc;
    enc.Open(Mux(out, "mp2"));
    TFFAudioSettings as;
    as.Codec = "mp2";
    // Differs from the 44100 Hz source on purpose or not, the sound must be resampled, so input
    // frames do not map one to one onto MP2's 1152-sample frames.
    as.SampleRate = 48000;
    as.Channels = 2;
    as.Bitrate = 224000;
    // AddAudio runs while the arguments are evaluated, so the stream exists before the first frame
    // is decoded.
    Transcode(dec, enc, -1, enc.AddAudio(as));
    Probe p = ProbeStream(out, "a:0");
    EXPECT_EQ(p.sampleRate, 48000);
    EXPECT_NEAR(p.duration, 2.0, 0.1);
}

TEST(FFEncoder, ReportsWhatCannotBeWritten)
{
    TempFolder dir;
    TFFEncoder enc;
    EXPECT_THROW(enc.Open(Mux(dir.File("x.unknownext"))), EFFmpegError);
    EXPECT_THROW(enc.Open(Mux(dir.File("no/such/folder/x.mp4"), "mp4")), EFFmpegError);
    // The same encoder is opened again after two failed attempts, so a failed Open must leave it
    // usable.
    enc.Open(Mux(dir.File("x.mp4"), "mp4"));
    TFFVideoSettings unknown;
    unknown.Codec = "no-such-codec";
    EXPECT_THROW(enc.AddVideo(unknown), EFFmpegError);
    // Nothing written at all is an error, not an empty file that looks done.
    TFFAudioSettings as;
    as.Codec = "aac";
    enc.AddAudio(as);
    // An audio stream was added but got no samples.
    EXPECT_THROW(enc.Finish(), EFFmpegError);
}

// DVD program streams of every sound a DVD build writes, long enough that
// the muxer's fixed-size audio packets have cut a frame header (224 kbit/s
// AC-3 first does so 15.6 s in, 448 kbit/s at 7.8 s): ffmpeg reads each
// without one timestamp twice, and the sound keeps its length.
TEST(FFEncoder, DvdStreamsKeepEveryAudioTimestampReadable)
{
    struct Case {
        const char* codec;
        int bitrate;
    } cases[] = {{"ac3", 224000}, {"ac3", 448000}, {"ac3", 192000}, {"mp2", 224000}};
    // 17 s lies past the later of the two split points named above, 15.6 s.
    const int seconds = 17, rate = 48000;
    // One second of tone serves for the whole length: 440 full periods fit into it, so repeating
    // it leaves no jump at the joins.
    std::vector<int16_t> tone(size_t(rate) * 2);
    for (int i = 0; i < rate; ++i)
        tone[2 * i] = tone[2 * i + 1] = int16_t(8000 * std::sin(i * 2 * M_PI * 440 / rate));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.bitrate));
        TempFolder dir;
        const QString out = dir.File("title.vob");
        TFFEncoder enc;
        TFFMuxSettings mux = Mux(out, "dvd");
        // 2048 bytes is the sector size of a DVD, and 10.08 Mbit/s its usual multiplex rate.
        mux.PacketSize = 2048;
        mux.MuxRate = 10080000;
        enc.Open(mux);
        TFFVideoSettings vs;
        vs.Codec = "mpeg2video";
        vs.Width = 176;
        vs.Height = 144;
        vs.FrameRate = {25, 1};
        vs.Bitrate = 200000;
        const int v = enc.AddVideo(vs);
        TFFAudioSettings as;
        as.Codec = c.codec;
        as.SampleRate = rate;
        as.Channels = 2;
        as.Bitrate = c.bitrate;
        const int a = enc.AddAudio(as);
        QImage picture(176, 144, QImage::Format_ARGB32);
        picture.fill(Qt::darkBlue);
        // Sound goes in one second at a time, ahead of the 25 pictures it belongs to: at n = 50
        // the block starts at sample 96000. Video and audio thus advance together for the muxer.
        for (int n = 0; n < seconds * 25; ++n) {
            enc.WriteImage(v, picture, n);
            if (n % 25 == 0)
                enc.WriteSamples(a, tone.data(), rate, rate, 2, qint64(n / 25) * rate);
        }
        enc.Finish();
        QProcess ffmpeg;
        // ffmpeg prints its complaints on standard error; merging the channels brings them into
        // readAll.
        ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
        // Decodes the file and discards the result. At this log level a good file prints nothing,
        // so any text at all fails the comparison.
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-v", "error", "-i", out, "-f", "null", "-"});
        // Stops the test on a timeout; otherwise a hung ffmpeg with no output yet would pass for
        // one without complaints.
        ASSERT_TRUE(ffmpeg.waitForFinished(60000));
        EXPECT_EQ(ffmpeg.readAll().toStdString(), "");
        EXPECT_NEAR(ProbeStream(out, "a:0").duration, seconds, 0.1);
    }
}
