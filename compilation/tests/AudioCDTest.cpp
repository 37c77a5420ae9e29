// Listing and ripping audio CDs of a virtual writer.

#include "compilation/AudioCDUnit.h"
#include "compilation/WizardBurnState.h"
#include "compilation/tests/CompilationTestSupport.h"
#include "engine/dbeCDReader.h"
#include "engine/tests/DriveFixture.h"
#include "foundation/AnsiCodePage.h"
#include "platform/VirtualAudioCd.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

using testing_support::ScriptedPrompt;
using testing_support::TempFolder;

// Puts an audio disc into a virtual reader and points a TAudioCD at it, so that a test only has to
// set the format and the ticks, call RipTickedTracks and look at the output folder, the gauge and
// the questions asked. The order of the members matters: drive is made from drives, so drives has
// to be declared before it. The track list is read once in the constructor, and a test that
// changes the medium later must refresh it.
struct RipBench {
    drivetest::VirtualDrives drives;
    vdrive::VirtualDrive drive = drives.Add(QStringLiteral("reader"));
    TempFolder out;
    ScriptedPrompt prompt;
    TAudioCD cd;
    TGaugeState gauge;

    // The drive path and the gauge are set before the list is filled, since filling reads the disc
    // through that path. A failed insertion is reported with EXPECT because the ASSERT macros
    // return from the function and cannot be used in a constructor.
    explicit RipBench(const vdrive::AudioCdSpec& spec)
    {
        EXPECT_TRUE(vdrive::InsertAudioCd(drive, spec));
        cd.DrivePath = drive.DevicePath();
        cd.RipFolder = out.Path();
        cd.Gauge = &gauge;
        cd.FillAudioCDTrackList();
    }
    // Sorted by name, case-sensitively, so "Track 02(2).wav" precedes "Track 02.wav": "(" has a
    // lower code than ".".
    QStringList Files() const { return QDir(out.Path()).entryList(QDir::Files, QDir::Name); }
};

vdrive::AudioCdSpec Disc()
{
    return compilationtest::TestAudioCd();
}

// Drops the 44 bytes of RIFF, format and data headers that stand before the samples in a plain PCM
// WAV file.
QByteArray WavData(const QString& path)
{
    const QByteArray all = testing_support::ReadAll(path);
    return all.mid(44);
}

// Returns one key=value line per asked field; trimming removes the last line break, so the result
// compares with a plain string. The wait has no time limit.
QString Probe(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "stream=codec_name,sample_rate", "-of",
                                        "default=noprint_wrappers=1", path});
    p.waitForFinished(-1);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace

TEST(AudioCD, ListShowsCaptionsAndDurationsFromTheDisc)
{
    auto spec = Disc();
    // CD audio plays 75 sectors of 2352 bytes a second, so 13875 / 75 = 185 seconds, shown as
    // 3:05.
    spec.tracks.push_back({QByteArray(13875 * 2352, '\0'), "", ""}); // 3 min 5 s
    // The data session adds a sixth row after the five audio tracks.
    spec.dataSession = QByteArray(2048 * 4, 'D');
    RipBench bench(spec);
    const auto& items = bench.cd.Items;
    ASSERT_EQ(items.size(), 6u);
    // The four tracks of the base disc each last less than a second, which is shown as "0:00". A
    // track without a usable title is captioned by its number alone.
    const std::pair<const char*, const char*> expected[] = {
        {"Звезда_Ночь - Track 01", "0:00"},
        {"Track 02", "0:00"},
        {"Op. 2. Live - Track 03", "0:00"},
        {"Track 04", "0:00"},
        {"Track 05", "3:05"},
        {"Track 06", "(data)"},
    };
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].Caption, QString::fromUtf8(expected[i].first));
        EXPECT_EQ(items[i].Duration, QString::fromUtf8(expected[i].second));
        EXPECT_TRUE(items[i].Checked);
    }
    // The data track is ticked and counted like the others; it is the rip that passes over it.
    EXPECT_EQ(bench.cd.CountCheckedTracks(), 6);

    // An empty tray empties the list.
    bench.drive.RemoveMedium();
    bench.cd.UpdateAudioCDTrackList();
    EXPECT_TRUE(bench.cd.Items.empty());
}

// A caption becomes a file name, so slashes and backslashes turn into "_", control characters
// vanish and outer spaces are trimmed. A title that is empty, "." or ".." is left out together
// with its dash.
TEST(AudioCD, CaptionsFromTextAreSafeFileNames)
{
    const struct {
        QString title;
        QString caption;
    } cases[] = {
        {"", "Track 07"},
        {".", "Track 07"},
        {"..", "Track 07"},
        {" / ", "_ - Track 07"},
        {"a\tb\x01", "ab - Track 07"},
        {"Back\\Slash", "Back_Slash - Track 07"},
        {"Song. Part 2", "Song. Part 2 - Track 07"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AudioTrackCaption(7, c.title), c.caption) << c.title.toStdString();
    // 300 Cyrillic letters take 600 bytes in UTF-8, over the 255 bytes that common Linux file
    // systems allow for a name. The title must be cut, not the track number, and 10 bytes stay
    // free for what a rip appends, such as "(2)" and ".wav".
    const QString longTitle = AudioTrackCaption(7, QString(300, QChar(0x0416)));
    EXPECT_LE(longTitle.toUtf8().size() + 4 + 6, 255);
    EXPECT_TRUE(longTitle.endsWith(QStringLiteral(" - Track 07")));
}

TEST(AudioCD, WavRipsHoldExactlyTheTracksBytesAndNeverOverwrite)
{
    const auto spec = Disc();
    RipBench bench(spec);
    bench.cd.AudioOutputFormat = 1;
    bench.cd.Items[3].Checked = false;
    ASSERT_TRUE(bench.cd.RipTickedTracks());
    // The second run meets the files of the first and must write beside them with "(2)": three
    // ticked tracks, six files.
    ASSERT_TRUE(bench.cd.RipTickedTracks());
    EXPECT_EQ(bench.Files(),
              QStringList({"Op. 2. Live - Track 03(2).wav", "Op. 2. Live - Track 03.wav", "Track 02(2).wav",
                           "Track 02.wav", "Звезда_Ночь - Track 01(2).wav", "Звезда_Ночь - Track 01.wav"}));
    EXPECT_EQ(bench.gauge.Position(), bench.gauge.Max());
    QByteArray second = spec.tracks[1].pcm;
    second.append(QByteArray(700, '\0')); // the disc pads the odd track to its last sector
    EXPECT_EQ(WavData(bench.out.File("Track 02(2).wav")), second);
    EXPECT_EQ(WavData(bench.out.File("Звезда_Ночь - Track 01.wav")), spec.tracks[0].pcm);
    const QByteArray header = testing_support::ReadAll(bench.out.File("Op. 2. Live - Track 03.wav")).left(44);
    EXPECT_EQ(header.left(4), "RIFF");
    // The size of the sample data stands at offset 40 of the header; 20 sectors of 2352 bytes make
    // 47040.
    EXPECT_EQ(qFromLittleEndian<quint32>(header.constData() + 40), quint32(20 * 2352));
    EXPECT_TRUE(bench.prompt.asked.empty());

    for (auto& item : bench.cd.Items)
        item.Checked = false;
    // With nothing ticked the rip reports false and adds no file.
    EXPECT_FALSE(bench.cd.RipTickedTracks());
    EXPECT_EQ(bench.Files().size(), 6);
}

TEST(AudioCD, AReadErrorFailsThatTrackOnlyAndLeavesNoFile)
{
    RipBench bench(Disc());
    bench.cd.AudioOutputFormat = 1;
    vdrive::Fault fault;
    fault.opcode = 0xBE;
    // In the SCSI command set 0xBE is READ CD, and sense 03/11/00 is an unrecovered read error.
    SenseCode::Parse(QStringLiteral("03/11/00"), &fault.sense);
    fault.from = fault.to = 50; // inside track 2 (blocks 40..69)
    fault.times = -1;
    ASSERT_TRUE(bench.drive.AddFault(fault));
    // The result is false as soon as one track fails, although the other three are still ripped.
    EXPECT_FALSE(bench.cd.RipTickedTracks());
    EXPECT_EQ(bench.Files(), QStringList({"Op. 2. Live - Track 03.wav", "Track 04.wav", "Звезда_Ночь - Track 01.wav"}));
    ASSERT_EQ(bench.prompt.asked.size(), 1u);
    EXPECT_TRUE(bench.prompt.asked[0].text.contains(QStringLiteral("дорожку 2")));

    // A fault that gives way on the third try costs nothing.
    ASSERT_TRUE(bench.drive.ClearFaults());
    fault.times = 2;
    ASSERT_TRUE(bench.drive.AddFault(fault));
    // Leaves track 2 as the one ticked track, so the result depends on the retries alone.
    bench.cd.Items[0].Checked = bench.cd.Items[2].Checked = bench.cd.Items[3].Checked = false;
    EXPECT_TRUE(bench.cd.RipTickedTracks());
    EXPECT_TRUE(bench.Files().contains(QStringLiteral("Track 02.wav")));
}

TEST(AudioCD, CdExtraRipsItsLastAudioTrackWholeAndSkipsTheDataTrack)
{
    auto spec = Disc();
    spec.dataSession = QByteArray(2048 * 8, 'D');
    RipBench bench(spec);
    bench.cd.AudioOutputFormat = 1;
    // Stops two short of the end, so the last audio track and the data track after it stay ticked.
    for (size_t i = 0; i + 2 < bench.cd.Items.size(); ++i)
        bench.cd.Items[i].Checked = false;
    ASSERT_TRUE(bench.cd.RipTickedTracks());
    EXPECT_EQ(bench.Files(), QStringList({"Track 04.wav"}));
    EXPECT_EQ(WavData(bench.out.File("Track 04.wav")), spec.tracks[3].pcm);
    // The gauge counts thousands of bytes of audio and leaves the data track out: 10 * 2352 / 1000
    // gives 23 in whole numbers.
    EXPECT_EQ(bench.gauge.Max(), 10 * 2352 / 1000);
}

TEST(AudioCD, EncodersMakeFilesThatProbeAsAskedAndAMissingOneIsReported)
{
    RipBench bench(Disc());
    for (size_t i = 1; i < bench.cd.Items.size(); ++i)
        bench.cd.Items[i].Checked = false;
    bench.cd.AudioBitRate = 128;
    bench.cd.AudioSampleRate = 32000;
    // Format 0 gives MP3 and 2 gives Ogg Vorbis; 1, used by the other tests, gives WAV.
    bench.cd.AudioOutputFormat = 0;
    ASSERT_TRUE(bench.cd.RipTickedTracks());
    bench.cd.AudioOutputFormat = 2;
    ASSERT_TRUE(bench.cd.RipTickedTracks());
    EXPECT_EQ(Probe(bench.out.File("Звезда_Ночь - Track 01.mp3")), "codec_name=mp3\nsample_rate=32000");
    EXPECT_EQ(Probe(bench.out.File("Звезда_Ночь - Track 01.ogg")), "codec_name=vorbis\nsample_rate=32000");

    // An encoder that cannot make its file leaves nothing and says why.
    bench.cd.AudioOutputFormat = 0;
    // This folder was never created, so the encoder has nowhere to write.
    bench.cd.RipFolder = bench.out.File("missing/folder");
    EXPECT_FALSE(bench.cd.RipTickedTracks());
    bench.cd.RipFolder = bench.out.Path();
    ASSERT_EQ(bench.prompt.asked.size(), 1u);
    EXPECT_TRUE(bench.prompt.asked[0].text.startsWith(QStringLiteral("Не удалось сконвертировать файл ")));
    EXPECT_EQ(bench.Files().size(), 2);

    TempFolder emptyPath;
    const QByteArray oldPath = qgetenv("PATH");
    // With PATH naming an empty folder the encoder program cannot be found. PATH is restored
    // before the first assertion, because a failed ASSERT leaves the test at once and later tests
    // would inherit the empty folder.
    qputenv("PATH", QFile::encodeName(emptyPath.Path()));
    const bool ripped = bench.cd.RipTickedTracks();
    qputenv("PATH", oldPath);
    EXPECT_FALSE(ripped);
    ASSERT_EQ(bench.prompt.asked.size(), 2u);
    EXPECT_TRUE(bench.prompt.asked[1].text.contains(QStringLiteral("пакет lame")));
    EXPECT_EQ(bench.Files().size(), 2);
}

TEST(AudioCD, StopsBeforeTheNextTrackOnceThePreparingFlagIsCleared)
{
    RipBench bench(Disc());
    bench.cd.AudioOutputFormat = 1;
    int asked = 0;
    // The first call answers true and lets track 1 through; the second answers false before track
    // 2 begins. A stopped rip returns false but keeps the finished file.
    bench.cd.PreparingFiles = [&] { return ++asked < 2; };
    EXPECT_FALSE(bench.cd.RipTickedTracks());
    EXPECT_EQ(bench.Files(), QStringList({"Звезда_Ночь - Track 01.wav"}));
}

TEST(AudioCD, NoDriveIsReported)
{
    drivetest::VirtualDrives drives;
    // No drive is added and the variable is unset, so InitAudioCD finds nothing to open and has to
    // say so.
    qunsetenv("VELMORA_VIRTUAL_DRIVES");
    ScriptedPrompt prompt;
    TAudioCD cd;
    EXPECT_FALSE(cd.InitAudioCD());
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0].text, QStringLiteral("Устройство чтения компакт-дисков не найдено."));
}
