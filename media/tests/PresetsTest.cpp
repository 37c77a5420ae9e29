/*
 * Checks presets without running an encoder: how they load, save, rate their quality, adapt to a
 * source and describe themselves, and how icon files are named. Loading tests go through a real
 * project file on disk, written and closed before it is read, so missing tags show the initial
 * values and unsuitable combinations show the repairs. The other tests set options directly and
 * compare the results with fixed numbers and texts.
 */
#include "media/qx_Presets.h"

#include "foundation/AnsiCodePage.h"
#include "platform/testing/TestSupport.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

using namespace qx_Presets;
using testing_support::TempFolder;
using ZelProjectFile::TProjectFile;

namespace {

// A preset element holding only the given tags, loaded back.
TPreset LoadPreset(const TempFolder& dir, const QList<QPair<QString, QString>>& tags)
{
    QString path = dir.File("preset.dat");
    {
        // The block ends the writer's life before the reader opens the same path; the tree is
        // flushed first, then the file closed.
        TProjectFile f;
        f.SetFileName(path);
        f.OpenFile(false, 0, false);
        TElementDocXML* root = f.AddElementXML("Root", nullptr);
        TElementDocXML* e = f.AddElementXML("Preset0", root);
        for (const auto& [k, v] : tags)
            f.WriteString(e, k, v);
        f.FlushXML();
        f.CloseFile();
    }
    TProjectFile f;
    f.SetFileName(path);
    f.OpenFile(true, 0, true);
    TPreset p(nullptr);
    p.LoadFromXML(&f, f.GetRoot(), "Preset0");
    return p;
}

} // namespace

TEST(Preset, LoadsWithInitialValuesAndRepairs)
{
    TempFolder dir;
    TPreset bare = LoadPreset(dir, {{"FileExt", "mkv"}, {"VideoCodec", "libx264"}});
    EXPECT_EQ(bare.OO.FileExt, "mkv");
    EXPECT_EQ(bare.OO.AudioBitrate, -1);
    EXPECT_EQ(bare.OO.FrameRate, "24");
    EXPECT_EQ(bare.FrameSizeMode, fsmSize);
    EXPECT_EQ(bare.VideoBitrateMode, vbmBitrate);
    EXPECT_FALSE(bare.Default);

    // A decimal comma becomes a point, so later code meets one form of the number.
    EXPECT_EQ(LoadPreset(dir, {{"FrameRate", "29,97"}}).OO.FrameRate, "29.97");
    EXPECT_EQ(LoadPreset(dir, {{"AudioCodec", "aac"}}).OO.AudioCodec, "libfaac");

    // Tags go in; codec, ext and audio are what must come out. Plain H.263 allows just a few fixed
    // picture sizes, so 320x240 turns into h263p while 176x144 stays. At 176x144, MP3 sound moves
    // the file to avi, Vorbis is replaced by AMR and keeps 3gp, and mp4 with AAC becomes 3gp.
    struct Case {
        QList<QPair<QString, QString>> tags;
        const char* codec;
        const char* ext;
        const char* audio;
    } h263[] = {
        {{{"VideoCodec", "h263"}, {"FrameSize", "320x240"}, {"FileExt", "3gp"}, {"AudioCodec", "libfaac"}},
         "h263p",
         "3gp",
         "libfaac"},
        {{{"VideoCodec", "h263"}, {"FrameSize", "176x144"}, {"FileExt", "3gp"}, {"AudioCodec", "libmp3lame"}},
         "h263",
         "avi",
         "libmp3lame"},
        {{{"VideoCodec", "h263"}, {"FrameSize", "176x144"}, {"FileExt", "3gp"}, {"AudioCodec", "libvorbis"}},
         "h263",
         "3gp",
         "libopencore_amrnb"},
        {{{"VideoCodec", "h263"}, {"FrameSize", "176x144"}, {"FileExt", "mp4"}, {"AudioCodec", "libfaac"}},
         "h263",
         "3gp",
         "libfaac"},
    };
    for (const Case& c : h263) {
        TPreset p = LoadPreset(dir, c.tags);
        EXPECT_EQ(p.OO.VideoCodec, c.codec);
        EXPECT_EQ(p.OO.FileExt, c.ext);
        EXPECT_EQ(p.OO.AudioCodec, c.audio);
    }
    // Index 2 is the Vorbis row, so the order of the table matters here. Swapping the codec must
    // also bring settings AMR-NB can encode: mono, 8000 Hz, 12200 bit/s.
    TPreset amr = LoadPreset(dir, h263[2].tags);
    EXPECT_EQ(amr.OO.AudioChannels, 1);
    EXPECT_EQ(amr.OO.AudioSampleRate, 8000);
    EXPECT_EQ(amr.OO.AudioBitrate, 12200);
}

// Default, FrameRate and both modes are set away from what a bare preset loads with (false, "24",
// fsmSize, vbmBitrate), so a tag lost on the way shows. ExtOptions holds "=" and ";" to prove that
// its text survives as it is.
TEST(Preset, SavedPresetReadsBackWhole)
{
    TempFolder dir;
    TPreset p(nullptr);
    p.Default = true;
    p.OO.FileExt = "mpg";
    p.OO.VideoCodec = "mpeg2video";
    p.OO.TargetType = ttDVD;
    p.OO.NormType = ntNTSC;
    p.OO.MuxDelay = 0.7f;
    p.OO.FrameRate = "29.97";
    p.OO.ExtOptions = "a=1;b=2";
    p.FrameSizeMode = fsmOriginalSize;
    p.VideoBitrateMode = vbmAuto;
    QString path = dir.File("p.dat");
    {
        TProjectFile f;
        f.SetFileName(path);
        f.OpenFile(false, 0, false);
        p.SaveToXML(&f, f.AddElementXML("Root", nullptr), "Preset3");
        f.FlushXML();
        f.CloseFile();
    }
    TProjectFile f;
    f.SetFileName(path);
    f.OpenFile(true, 0, true);
    TPreset q(nullptr);
    q.LoadFromXML(&f, f.GetRoot(), "Preset3");
    EXPECT_TRUE(q.Default);
    EXPECT_EQ(q.OO.TargetType, ttDVD);
    EXPECT_EQ(q.OO.NormType, ntNTSC);
    EXPECT_FLOAT_EQ(q.OO.MuxDelay, 0.7f);
    EXPECT_EQ(q.OO.FrameRate, "29.97");
    EXPECT_EQ(q.OO.ExtOptions, "a=1;b=2");
    EXPECT_EQ(q.FrameSizeMode, fsmOriginalSize);
    EXPECT_EQ(q.VideoBitrateMode, vbmAuto);
    // The test never sets a frame size, so this is the initial 320x240 coming through the round
    // trip.
    EXPECT_EQ(q.FirstFrameSize, (TPoint{320, 240}));
}

TEST(Preset, QualityRating)
{
    // The field rate is the sample rate and counts for audio rows alone; size and frameRate count
    // for video rows alone. FLAC is given no bitrate, yet its rating falls from 5 to 2 as the
    // sample rate halves. For video, 2068000 bit/s at 640x480 and 25 frames is about 0.27 bit per
    // pixel and rates 4; 200000 at 1920x1080 and 30 is about 0.003 and rates 1.
    struct Case {
        const char* codec;
        bool audioOnly;
        int bitrate, rate;
        const char* size;
        const char* frameRate;
        int quality;
    } cases[] = {
        {"libmp3lame", true, 128000, 44100, "", "", 4},
        {"libmp3lame", true, 320000, 44100, "", "", 5},
        {"libmp3lame", true, 32000, 44100, "", "", 1},
        {"flac", true, 0, 44100, "", "", 5},
        {"flac", true, 0, 22050, "", "", 2},
        {"libx264", false, 2068000, 0, "640x480", "25", 4},
        {"libx264", false, 200000, 0, "1920x1080", "30", 1},
        // No picture or no rate: the lowest rating, not a division by zero.
        {"libx264", false, 2000000, 0, "0x0", "25", 1},
        {"libx264", false, 2000000, 0, "640x480", "0", 1},
    };
    for (const Case& c : cases) {
        TPreset p(nullptr);
        p.OO.DisableVideo = c.audioOnly;
        if (c.audioOnly) {
            p.OO.AudioCodec = c.codec;
            p.OO.AudioBitrate = c.bitrate;
            p.OO.AudioSampleRate = c.rate;
        } else {
            p.OO.VideoCodec = c.codec;
            p.OO.VideoBitrate = c.bitrate;
            p.OO.FrameSize = c.size;
            p.OO.FrameRate = c.frameRate;
        }
        EXPECT_EQ(p.GetQuality(), c.quality) << c.codec << " " << c.size << " " << c.bitrate;
    }
    // The areas are 921600 and 75600 pixels; the larger frame gets the larger factor.
    EXPECT_DOUBLE_EQ(FrameAreaFactor(1280, 720), 1.8);
    EXPECT_DOUBLE_EQ(FrameAreaFactor(280, 270), 1.0);
    // 64-bit area: a huge frame does not wrap into a negative factor.
    EXPECT_GT(FrameAreaFactor(100000, 100000), 1.8);
}

// The modes must be set before SetFrameSize, which replaces the values they leave to the source.
// The computed 2068000 is the bitrate that the rating test grades 4 for the same size and rate.
TEST(Preset, AdaptsToASource)
{
    TPreset p(nullptr);
    p.OO.VideoCodec = "libx264";
    p.VideoBitrateMode = vbmAuto;
    p.FrameRateMode = frmOriginalRate;
    p.FrameSizeMode = fsmOriginalSize;
    p.SetFrameSize({640, 480}, 25);
    EXPECT_EQ(p.OO.VideoBitrate, 2068000);
    EXPECT_EQ(p.OO.FrameRate, "25.00");
    EXPECT_EQ(p.OO.FrameSize, "640x480");
    EXPECT_TRUE(p.IsSetAutoSettings);
    EXPECT_EQ(p.GetInfoStrings()[0], "H.264, MP3");

    TPreset none(nullptr);
    // A source with neither size nor rate must still give a usable bitrate, not zero.
    none.VideoBitrateMode = vbmAuto;
    none.SetFrameSize({0, 0}, 0);
    EXPECT_EQ(none.OO.VideoBitrate, 572000);
}

// One preset is changed step by step, so the name has to follow the current options. Audio-only
// names show the bitrate instead of the frame size, and FLAC, being lossless, shows the automatic
// mark. QString reads these literals as UTF-8, so the source must stay in that encoding.
TEST(Preset, NamesAndDescriptions)
{
    TPreset p(nullptr);
    EXPECT_EQ(p.GetName(), "MPEG4 (320x240)");
    p.OO.DisableVideo = true;
    p.OO.AudioCodec = "libmp3lame";
    EXPECT_EQ(p.GetName(), "MP3 (192 Кбит)");
    p.OO.AudioCodec = "flac";
    EXPECT_EQ(p.GetName(), "FLAC (Авто)");
    TPreset v(nullptr);
    v.OO.DisableAudio = true;
    v.VideoBitrateMode = vbmAuto;
    auto lines = v.GetInfoStrings();
    EXPECT_EQ(lines[0], "MPEG4");
    EXPECT_EQ(lines[1], "320x240 (Авто)");
}

TEST(PresetIcons, NamedByCrcOfTheUtf16Text)
{
    EXPECT_EQ(TextCrc32(""), 0u);
    // zlib's CRC-32 of "a\0" (UTF-16LE of "a").
    EXPECT_EQ(TextCrc32("a"), 0x3D3F4819u);
    EXPECT_TRUE(GroupIconName("YouTube").endsWith(".png"));
    // Eight characters for the 32-bit checksum and four for ".png" make 12.
    EXPECT_EQ(GroupIconName("YouTube").size(), 12);
    // Letter case counts, so renaming a group even by one capital changes the icon file it needs.
    EXPECT_NE(GroupIconName("YouTube"), GroupIconName("youtube"));
    // A device's icon is named from group and device joined by " - ", exactly as a group of that
    // full name would be.
    EXPECT_EQ(DeviceIconName("G", "D"), GroupIconName("G - D"));
}
