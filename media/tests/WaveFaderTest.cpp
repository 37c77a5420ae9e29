// The menu music fade: which sample frames fade, how 8- and 16-bit samples
// are scaled, and what the fader does with WAV files that do not follow the
// canonical 44-byte layout.
#include "media/wavefader.h"
#include "media/ImageToAvi.h"
#include "platform/testing/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// Describes one WAV file for MakeWav. The tests fill it by position, as in {2, 16, 44100, 44100,
// false, 4001}, so the order of the fields is part of its use, and a new field belongs at the end.
struct WavSpec {
    int channels = 2;
    int bits = 16;
    int rate = 44100;
    qint64 frames = 0;
    bool listChunk = false; // a LIST chunk before the data, as ffmpeg writes
    qint64 cutBytes = 0;    // the file ends this much before its data says
    qint64 chunkSize = -1;  // the RIFF size field as stored (-1: correct)
    int format = 1;         // 1 PCM, 3 float, 0xFFFE extensible
};

// Appends the value low byte first, as RIFF stores numbers, whatever the byte order of the
// machine.
void Put16(QByteArray& b, quint16 v)
{
    char x[2];
    qToLittleEndian(v, x);
    b.append(x, 2);
}

void Put32(QByteArray& b, quint32 v)
{
    char x[4];
    qToLittleEndian(v, x);
    b.append(x, 4);
}

// Every sample of a frame holds the same full-scale value, so a sample's
// factor reads straight off it.
QByteArray MakeWav(const WavSpec& s)
{
    // Stereo 16-bit gives 2 * 16 / 8 = 4 bytes a frame. With 0 channels it is 0, and the file has
    // a header but no samples.
    const int frameBytes = s.channels * s.bits / 8;
    QByteArray data;
    data.reserve(int(s.frames * frameBytes));
    for (qint64 f = 0; f < s.frames; ++f)
        for (int c = 0; c < s.channels; ++c) {
            // The 16-bit value 20000 is the divisor in Factors. Other widths than 16 and 8 get
            // filler bytes, since the tests expect such files to be refused for their format.
            if (s.bits == 16)
                Put16(data, quint16(qint16(20000)));
            else if (s.bits == 8)
                data.append(char(228)); // 128 + 100
            else
                data.append(QByteArray(s.bits / 8, '\x11'));
        }
    QByteArray fmt;
    Put16(fmt, quint16(s.format));
    Put16(fmt, quint16(s.channels));
    Put32(fmt, quint32(s.rate));
    Put32(fmt, quint32(s.rate * frameBytes));
    Put16(fmt, quint16(frameBytes));
    Put16(fmt, quint16(s.bits));
    // The extensible header adds a 2-byte length and 22 bytes: 2 for the valid bits, 4 for the
    // speaker mask, 2 for the sub-format and 14 for the rest of its GUID. The chunk grows from 16
    // to 40 bytes, so the data no longer starts at 44.
    if (s.format == 0xFFFE) {
        Put16(fmt, 22);
        Put16(fmt, quint16(s.bits));
        Put32(fmt, 3);
        Put16(fmt, 1); // PCM sub-format
        fmt.append(QByteArray::fromHex("000000001000800000aa00389b71"));
    }
    QByteArray list;
    // The text has 13 characters and a closing zero, hence 14. The chunk body is 8 + 4 + 14 = 26
    // bytes and its header 8 more, which moves the samples from offset 44 to 78.
    if (s.listChunk) {
        list = "LIST";
        QByteArray info = "INFOISFT";
        Put32(info, 14);
        info += QByteArray("Lavf59.27.100", 14);
        Put32(list, quint32(info.size()));
        list += info;
    }
    QByteArray body = "WAVEfmt ";
    Put32(body, quint32(fmt.size()));
    body += fmt + list + "data";
    Put32(body, quint32(data.size()));
    body += data;
    QByteArray file = "RIFF";
    // The correct size is what follows this field: 36 bytes of headers plus the data for a plain
    // PCM file.
    Put32(file, quint32(s.chunkSize >= 0 ? s.chunkSize : body.size()));
    file += body;
    // Cut last, after the sizes are written, so the headers go on promising the bytes that are
    // gone.
    file.chop(int(s.cutBytes));
    return file;
}

// The factor of every frame of a faded 16-bit file made by MakeWav.
std::vector<double> Factors(const QByteArray& Wav, int Channels)
{
    std::vector<double> f;
    // Reads the first channel of each frame and stops before an incomplete one. Samples are taken
    // from offset 44, so this fits the fader's output with its canonical header, not an input with
    // extra chunks.
    for (qsizetype at = 44; at + 2 * Channels <= Wav.size(); at += 2 * Channels)
        f.push_back(qFromLittleEndian<qint16>(Wav.constData() + at) / 20000.0);
    return f;
}

class WaveFaderTest : public ::testing::Test {
protected:
    testing_support::TempFolder dir;
    // Built from `dir`, which must therefore stay declared above it: members are initialised in
    // order of declaration.
    QString out = dir.File("out.wav");
};

TEST_F(WaveFaderTest, ThirtySecondMenuFadesTwoSecondsAtEachEnd)
{
    QString in = dir.Write("music.wav", MakeWav({2, 16, 44100, 30 * 44100}));
    TWaveFader fader;
    ASSERT_EQ(fader.run(in, out, 2000, 2000), TWaveFader::wfOk);
    // 2000 ms at 44100 frames a second is 88200 frames.
    EXPECT_EQ(fader.UpSamplesCount(), 88200);
    EXPECT_EQ(fader.DownSamplesCount(), 88200);
    EXPECT_EQ(fader.StartDownSample(), 30 * 44100 - 88200);

    QByteArray faded = testing_support::ReadAll(out);
    ASSERT_EQ(faded.size(), 44 + 30 * 44100 * 4);
    EXPECT_EQ(faded.left(44), MakeWav({2, 16, 44100, 30 * 44100}).left(44)) << "the header is kept";
    std::vector<double> f = Factors(faded, 2);
    EXPECT_EQ(f[0], 0);
    // Frame 44100 is half of the 88200 that fade in, hence 0.5. Frame 88199 is the last of them
    // and only just below 1.
    EXPECT_NEAR(f[44100], 0.5, 0.001);
    EXPECT_NEAR(f[88199], 1.0, 0.001);
    // The last index, 1323000 - 88200 = 1234800, is StartDownSample itself: the first frame of the
    // fade-out still has the factor 1.
    for (qint64 i : {88201, 44100 * 15, 30 * 44100 - 88200})
        EXPECT_EQ(f[size_t(i)], 1.0) << "frame " << i << " passes unchanged";
    EXPECT_LT(f[30 * 44100 - 88200 + 100], 1.0) << "the fade-out has begun";
    EXPECT_NEAR(f[30 * 44100 - 44100], 0.5, 0.001);
    EXPECT_LT(f.back(), 0.001);
    // Both channels of a frame get the same factor.
    EXPECT_EQ(qFromLittleEndian<qint16>(faded.constData() + 44 + 4 * 1000),
              qFromLittleEndian<qint16>(faded.constData() + 46 + 4 * 1000));
}

TEST_F(WaveFaderTest, FileShorterThanBothFadesFadesOverItsHalves)
{
    QString in = dir.Write("short.wav", MakeWav({1, 16, 44100, 1000}));
    TWaveFader fader;
    ASSERT_EQ(fader.run(in, out, 2000, 2000), TWaveFader::wfOk);
    // 1000 frames last about 23 ms, far less than the two fades of 2000 ms, so each fade gets half
    // of the file, 500 frames.
    EXPECT_EQ(fader.UpSamplesCount(), 500);
    EXPECT_EQ(fader.DownSamplesCount(), 500);
    std::vector<double> f = Factors(testing_support::ReadAll(out), 1);
    ASSERT_EQ(f.size(), 1000u);
    EXPECT_EQ(f[0], 0);
    EXPECT_NEAR(f[250], 0.5, 0.003);
    EXPECT_NEAR(f[750], 0.5, 0.01);
}

TEST_F(WaveFaderTest, EightBitSamplesScaleAboutTheirMiddle)
{
    QString in = dir.Write("eight.wav", MakeWav({1, 8, 8000, 16000}));
    TWaveFader fader;
    ASSERT_EQ(fader.run(in, out, 1000, 0), TWaveFader::wfOk);
    // 1000 ms at 8000 frames a second. The file lasts two seconds, so frame 12000, checked below,
    // lies between the fades and keeps its 228.
    EXPECT_EQ(fader.UpSamplesCount(), 8000);
    EXPECT_EQ(fader.DownSamplesCount(), 1) << "a fade time of 0 still fades one frame";
    QByteArray faded = testing_support::ReadAll(out);
    ASSERT_EQ(faded.size(), 44 + 16000);
    EXPECT_EQ(uchar(faded[44]), 128) << "silence of unsigned samples is 128";
    EXPECT_EQ(uchar(faded[44 + 4000]), 178) << "half way: 128 + 100 / 2";
    EXPECT_EQ(uchar(faded[44 + 12000]), 228);
}

// Files the canonical reading would get wrong: it would take the LIST chunk,
// bytes past the end or a broken size for samples.
TEST_F(WaveFaderTest, FindsTheDataWhateverTheHeaderSays)
{
    struct Case {
        const char* name;
        WavSpec spec;
        // For the truncated case 44100 * 4 - 4001 = 172399 bytes remain, which is 43099 whole
        // frames and 3 bytes over. The output must drop those 3 bytes and hold 44100 - 1001
        // frames.
        qint64 frames; // that the output holds
    } cases[] = {
        {"LIST chunk before the data", {2, 16, 44100, 44100, true}, 44100},
        {"truncated in the middle of a frame", {2, 16, 44100, 44100, false, 4001}, 44100 - 1001},
        {"RIFF size below 36", {2, 16, 44100, 44100, false, 0, 20}, 44100},
        {"extensible format header", {2, 16, 44100, 44100, false, 0, -1, 0xFFFE}, 44100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString in = dir.Write("in.wav", MakeWav(c.spec));
        TWaveFader fader;
        ASSERT_EQ(fader.run(in, out, 100, 100), TWaveFader::wfOk);
        QByteArray faded = testing_support::ReadAll(out);
        // Whatever chunks the input had, the output has the plain layout: format tag 1 at 20,
        // "data" at 36, its size at 40, and a RIFF size at 4 that is 36 larger.
        EXPECT_EQ(faded.mid(36, 4), QByteArray("data"));
        EXPECT_EQ(qFromLittleEndian<quint32>(faded.constData() + 40), quint32(c.frames * 4));
        EXPECT_EQ(qFromLittleEndian<quint32>(faded.constData() + 4), quint32(36 + c.frames * 4));
        EXPECT_EQ(qFromLittleEndian<quint16>(faded.constData() + 20), 1);
        std::vector<double> f = Factors(faded, 2);
        ASSERT_EQ(qint64(f.size()), c.frames);
        EXPECT_EQ(f[0], 0);
        // The fades take 4410 frames at each end, so the middle frame lies outside both.
        EXPECT_EQ(f[size_t(c.frames / 2)], 1.0) << "the middle is music, not a header read as samples";
    }
}

TEST_F(WaveFaderTest, RejectedFilesWriteNothing)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        int result;
    } cases[] = {
        {"24-bit samples", MakeWav({2, 24, 44100, 100}), TWaveFader::wfBadSampleWidth},
        {"float samples", MakeWav({1, 16, 44100, 100, false, 0, -1, 3}), TWaveFader::wfBadSampleWidth},
        {"three channels", MakeWav({3, 16, 44100, 100}), TWaveFader::wfBadChannels},
        {"no channels", MakeWav({0, 16, 44100, 0}), TWaveFader::wfBadChannels},
        {"not a WAV file", QByteArray("ID3\x03 an mp3 file, not a wave"), TWaveFader::wfNotWave},
        {"no data chunk", MakeWav({2, 16, 44100, 0}).left(36), TWaveFader::wfNotWave},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString in = dir.Write("bad.wav", c.bytes);
        TWaveFader fader;
        EXPECT_EQ(fader.run(in, out, 2000, 2000), c.result);
        EXPECT_FALSE(QFileInfo::exists(out)) << "no header-only file is left";
    }
    // Data that is no whole number of frames, within the file's length.
    QByteArray odd = MakeWav({2, 16, 44100, 10});
    // Offset 40 holds the data size. Ten frames take 40 bytes, and 39 is less than the file has,
    // so this is a bad length and not a truncated file, which the test above expects to succeed.
    qToLittleEndian<quint32>(39, odd.data() + 40);
    TWaveFader fader;
    EXPECT_EQ(fader.run(dir.Write("odd.wav", odd), out, 10, 10), TWaveFader::wfBadDataLength);
    EXPECT_FALSE(QFileInfo::exists(out));
}

TEST_F(WaveFaderTest, FaderThreadReplacesOnlyWavFilesItCouldFade)
{
    QString wav = dir.Write("menu.wav", MakeWav({2, 16, 44100, 4410}));
    // Execute does the work before it returns, so its results can be checked at once. The files
    // further down go through Start, which reports its end through a callback.
    TFaderProccess fade(100, 100, wav);
    fade.Execute();
    EXPECT_FALSE(fade.isBusy);
    EXPECT_EQ(fade.AudioFile, wav + ".temp.wav");
    EXPECT_FALSE(QFileInfo::exists(wav)) << "the unfaded file is gone";
    EXPECT_TRUE(QFileInfo::exists(fade.AudioFile));

    QString bad = dir.Write("bad.wav", MakeWav({2, 24, 44100, 100}));
    QString mp3 = dir.Write("menu.mp3", "not faded: no .wav extension");
    QString upper = dir.Write("upper.WAV", MakeWav({2, 16, 44100, 4410}));
    // upper.WAV has the same content as the menu.wav that was faded above. It is kept because of
    // its extension alone, so the check for .wav minds the case.
    for (const QString& file : {bad, mp3, upper}) {
        TFaderProccess keep(100, 100, file);
        // Atomic, so that the callback may set it on another thread while this one polls.
        std::atomic<bool> done{false};
        keep.Start([&] { done = true; });
        ASSERT_TRUE(testing_support::WaitFor([&] { return done.load(); }));
        EXPECT_FALSE(keep.isBusy);
        EXPECT_EQ(keep.AudioFile, file);
        EXPECT_TRUE(QFileInfo::exists(file));
    }
    TFaderProccess none(0, 0, upper);
    none.Execute();
    EXPECT_EQ(none.AudioFile, upper) << "no fade time, no fade";
}

} // namespace
