// Converting the files of a music disc to MP3 and WMA, checked by ffprobe.

#include "av/tests/MediaFixtures.h"
#include "compilation/AudioConversionUnit.h"
#include "foundation/UserFolders.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

using testing_support::ScriptedPrompt;
using testing_support::TempFolder;

// A data home of the test's own, and the conversion's state reset.
class ConversionBench {
public:
    // The old value is saved in the initializer, before the body overwrites the variable. The
    // state is reset next, and the preparing flag is raised last: while it is clear,
    // ConvertAudioFile hands back the source path instead of converting.
    ConversionBench() : FOld(qgetenv("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(FHome.Path()));
        ResetAudioConversion();
        SetAudioConversionPreparing(true);
    }
    // Runs before the members are destroyed, so the variable no longer names FHome when that
    // folder goes away.
    ~ConversionBench()
    {
        SetAudioConversionPreparing(false);
        ResetAudioConversion();
        qputenv("XDG_DATA_HOME", FOld);
    }
    // Resolved under the data home set by the constructor; the result ends in a slash, so tests
    // append relative names directly.
    QString TempAudio() const { return GetAppDataSubFolder(QStringLiteral("TempAudio/")); }

    // A tone of seconds with channels, written by ffmpeg in the container of path's extension.
    QString Tone(const QString& name, double seconds, int channels = 2, int rate = 48000)
    {
        const QString path = src.File(name);
        // The sine source is mono, and "-ac" spreads it over the wanted number of channels; that
        // is how a six-channel source is made. "-y" overwrites an earlier tone of the same name
        // without asking.
        media_fixtures::Run(QStringLiteral("ffmpeg"),
                            {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                             QStringLiteral("sine=frequency=440:sample_rate=%1:duration=%2").arg(rate).arg(seconds),
                             "-ac", QString::number(channels), path});
        return path;
    }

    TempFolder src;
    ScriptedPrompt prompt;

private:
    TempFolder FHome;
    QByteArray FOld;
};

// Gathers ffprobe's key=value lines into a map, so a test can look up a field whatever order they
// come in. A key that occurs twice keeps its last value.
QMap<QString, QString> Probe(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {"-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels,bit_rate:format=duration", "-of",
             "default=noprint_wrappers=1", path});
    p.waitForFinished(-1);
    QMap<QString, QString> out;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const int eq = line.indexOf(QLatin1Char('='));
        // Skips the empty piece after the last line break and any line without a key.
        if (eq > 0)
            out.insert(line.left(eq), line.mid(eq + 1));
    }
    return out;
}

} // namespace

TEST(AudioConversion, ConvertsToWhatWasAskedUnderTempAudio)
{
    ConversionBench bench;
    // Format 0 makes MP3 and 1 makes WMA. The tones are made at 48000 Hz, so each case also has to
    // resample, and the six-channel one has to be mixed down.
    const struct {
        const char* source;
        int channels;
        int format;
        int bitRate;
        int sampleRate;
        const char* codec;
        const char* output;
    } cases[] = {
        {"Song.flac", 2, 0, 256, 44100, "mp3", "Rock/Song.mp3"},
        {"Surround.wav", 6, 0, 128, 32000, "mp3", "Rock/Surround.mp3"},
        {"Tune.mp3", 2, 1, 128, 44100, "wmav2", "Rock/Tune.wma"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const QString source = bench.Tone(QString::fromUtf8(c.source), 3.0, c.channels);
        // The folder is given in the compilation's form, with backslashes on both sides; "\Rock\"
        // becomes the subfolder "Rock/" of TempAudio.
        const QString out = ConvertAudioFile(source, QStringLiteral("\\Rock\\"), QString::fromUtf8(c.source), c.format,
                                             c.bitRate, c.sampleRate);
        EXPECT_EQ(out, bench.TempAudio() + QString::fromUtf8(c.output));
        const auto info = Probe(out);
        EXPECT_EQ(info.value("codec_name"), c.codec);
        EXPECT_EQ(info.value("sample_rate").toInt(), c.sampleRate);
        // Stereo is expected from the six-channel source as well.
        EXPECT_EQ(info.value("channels").toInt(), 2);
        // Allows a tenth either way: for 256 kbit/s, anything from 230400 to 281600 bits a second.
        EXPECT_NEAR(info.value("bit_rate").toDouble(), c.bitRate * 1000.0, c.bitRate * 1000.0 * 0.1);
        // Within one frame of the source's length (MP3 1152 samples, WMA 2048).
        EXPECT_NEAR(info.value("duration").toDouble(), 3.0, 2048.0 / c.sampleRate + 0.03);
    }
    EXPECT_TRUE(FailedAudioFiles().isEmpty());
    EXPECT_TRUE(bench.prompt.asked.empty());
    // No partial file may stay behind after a successful conversion.
    EXPECT_TRUE(QDir(bench.TempAudio() + "Rock").entryList({"*.part"}, QDir::Files).isEmpty());
}

TEST(AudioConversion, NamesStayInsideTempAudioAndNeverMeet)
{
    ConversionBench bench;
    const QString root = bench.TempAudio();
    // Steps up in the folder are dropped, so "\..\..\etc\" stays below the root as "etc/". In a
    // name the slashes become "_", which turns "x/../../y" into "x_.._.._y". A name of ".." would
    // leave nothing usable and becomes "_".
    const struct {
        const char* folder;
        const char* name;
        const char* path;
    } cases[] = {
        {"\\..\\..\\etc\\", "passwd.flac", "etc/passwd.mp3"},
        {"\\A\\", "x/../../y.flac", "A/x_.._.._y.mp3"},
        {"\\", "..", "_.mp3"},
        {"\\Disc\\", "Song.flac", "Disc/Song.mp3"},
    };
    for (const auto& c : cases) {
        const QString path = AudioOutputPath(QString::fromUtf8(c.folder), QString::fromUtf8(c.name), "mp3");
        EXPECT_EQ(path, root + QString::fromUtf8(c.path)) << c.name;
    }

    // "Song.flac" and "Song.wav" of one folder both reach the disc.
    const QString flac = bench.Tone("Song.flac", 1.0);
    const QString wav = bench.Tone("Song.wav", 1.0);
    // Both sources lose their extension and want "Disc/Song.mp3". The first gets it, although
    // AudioOutputPath already returned that path in the table above: asking for a path does not
    // reserve it. The second conversion has to move to "_(new_1)", or it would overwrite the
    // first.
    const QString first = ConvertAudioFile(flac, "\\Disc\\", "Song.flac", 0, 128, 44100);
    const QString second = ConvertAudioFile(wav, "\\Disc\\", "Song.wav", 0, 128, 44100);
    EXPECT_EQ(first, root + "Disc/Song.mp3");
    EXPECT_EQ(second, root + "Disc/Song_(new_1).mp3");
    EXPECT_TRUE(QFileInfo(first).size() > 0 && QFileInfo(second).size() > 0);
}

TEST(AudioConversion, FailuresLeaveNothingAndAreListedOnce)
{
    ConversionBench bench;
    const QString root = bench.TempAudio();

    QFile junk(bench.src.File("broken.flac"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    // Closing flushes the bytes to disk, so the converter reads the whole file.
    junk.close();
    EXPECT_TRUE(ConvertAudioFile(junk.fileName(), "\\", "broken.flac", 0, 256, 44100).isEmpty());
    // The same file fails a second time, yet must appear once in the list of failures.
    EXPECT_TRUE(ConvertAudioFile(junk.fileName(), "\\", "broken.flac", 0, 256, 44100).isEmpty());
    EXPECT_EQ(FailedAudioFiles(), QStringList{junk.fileName()});

    // The encoder refuses 320 kbit/s at 11025 Hz and says why.
    const QString tone = bench.Tone("Low.wav", 1.0);
    EXPECT_TRUE(ConvertAudioFile(tone, "\\", "Low.wav", 0, 320, 11025).isEmpty());
    // The broken file counts once and the refused tone once.
    EXPECT_EQ(FailedAudioCount(), 2);
    // The single question belongs to the refused bit rate; the undecodable file was just listed,
    // without a prompt.
    ASSERT_EQ(bench.prompt.asked.size(), 1u);
    EXPECT_TRUE(bench.prompt.asked[0].text.startsWith(QStringLiteral("Ошибка открытия файла в декодере: ")));
    EXPECT_TRUE(bench.prompt.asked[0].text.contains(QStringLiteral("не более 64 кбит/с")));
    EXPECT_TRUE(QDir(root).entryList(QDir::Files).isEmpty());

    // With the preparing flag clear nothing is converted: the source stays.
    SetAudioConversionPreparing(false);
    // The result is the source path, not an empty string, which is kept for failures; a caller can
    // therefore tell "not converted" from "could not convert".
    EXPECT_EQ(ConvertAudioFile(tone, "\\", "Low.wav", 0, 128, 44100), tone);
    EXPECT_TRUE(QDir(root).entryList(QDir::Files).isEmpty());
}
