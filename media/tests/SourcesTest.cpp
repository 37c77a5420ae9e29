/*
 * Checks how a DVD folder becomes a list of items, how the enabled items become source names for
 * the encoder, and what stream information is read back from such names and from ordinary clips.
 * The DVD tests take the fixture's `folder` and open it with TDVDRipper, which yields one film and
 * one bonus. Names made by the ripper are then opened by TFFDecoder like file paths, and
 * TInputInfo reads the decoder together with the item the name came from. Clips made on the spot
 * go the same way with no item.
 */
#include "av/FFDecoder.h"
#include "av/tests/MediaFixtures.h"
#include "foundation/ProgramFolder.h"
#include "media/qx_DvdRipping.h"
#include "media/qx_Presets.h"

#include <gtest/gtest.h>

using testing_support::TempFolder;

namespace {

class DvdSource : public media_fixtures::DvdFolderSuite {};

} // namespace

TEST_F(DvdSource, RipperNumbersFilmsAndBonusesAndNamesChoices)
{
    // ProgramPath is global. It is swapped just for the ripper's construction and put back before
    // the first check, so a failed ASSERT cannot leave the changed path to later tests.
    QString saved = ProgramPath;
    ProgramPath = VELMORA_PROGRAM_DIR "/";
    TDVDRipper ripper;
    ProgramPath = saved;
    EXPECT_FALSE(ripper.BlankTitle().isNull());
    ASSERT_EQ(ripper.OpenDVDFolder(*folder), "");
    ASSERT_EQ(ripper.DVDItems().size(), 2);
    const TDVDItem& film = ripper.DVDItems()[0];
    const TDVDItem& bonus = ripper.DVDItems()[1];
    EXPECT_TRUE(film.Enabled);
    EXPECT_EQ(film.FilmIndex, 0);
    EXPECT_EQ(bonus.BonusIndex, 0);
    EXPECT_EQ(bonus.Param.AudioID, 0x80u);
    EXPECT_EQ(bonus.Param.deinterlace, -1);

    ripper.DVDItems()[0].Enabled = false;
    ripper.DVDItems()[1].Enabled = true;
    // Chapters 1 and 3 are on and 2 is off, so the bonus gives three names: the whole title,
    // chapter 1 and chapter 3. In `chapters` the whole title is 0, hence {0, 1, 3}.
    ripper.DVDItems()[1].EncodingChapters = {true, false, true};
    QStringList names;
    TDVDItems items;
    QVector<int> chapters;
    ripper.GetFileNames(names, items, chapters);
    ASSERT_EQ(names.size(), 3);
    EXPECT_EQ(chapters, (QVector<int>{0, 1, 3}));
    // The name carries AudioID in decimal: 128 is the 0x80 checked above. The whole title spans
    // chapters 1 to 3 although chapter 2 is switched off.
    EXPECT_TRUE(names[0].endsWith("|Title=2,FromChapter=1,ToChapter=3,AudioID=128,SubtitleID=0,AudioChannels=2,"
                                  "Deinterlace=-1"));
    QString caption;
    GetDVDSourceCaption(names[2], items[2], caption);
    EXPECT_EQ(caption, "Бонус-видео 1 (Эпизод 3)");
    GetDVDSourceCaption(names[0], items[0], caption);
    EXPECT_EQ(caption, "Бонус-видео 1");

    // No preview is set yet, so an existing item answers with the shared blank pictures, compared
    // by address. A chapter number gives BlankChapter and -1 gives BlankTitle, while item 5 does
    // not exist and gives null.
    EXPECT_EQ(ripper.GetPreview(1, 2), &ripper.BlankChapter());
    EXPECT_EQ(ripper.GetPreview(1, -1), &ripper.BlankTitle());
    EXPECT_EQ(ripper.GetPreview(5, 0), nullptr);
    // The picture is stored reduced: 160x90 comes back as 80x45.
    ripper.SetPreview(QImage(160, 90, QImage::Format_ARGB32), 1, 0);
    EXPECT_EQ(ripper.GetPreview(1, 0)->size(), QSize(80, 45));

    EXPECT_EQ(ripper.OpenDVDFolder(dir->File("none")), "Не удалось найти DVD в указанной папке.");
    // The failed open has dropped the earlier items, so the same output lists, still holding three
    // names, must come back empty.
    ripper.GetFileNames(names, items, chapters);
    EXPECT_TRUE(names.isEmpty());
}

TEST_F(DvdSource, DamagedFoldersGiveTheMessageAndTheRipperGoesOn)
{
    // Folders whose IFO files end the process that reads them with libdvdread.
    TDVDRipper ripper;
    for (const char* name : {"damaged-dvd-1", "damaged-dvd-2"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ripper.OpenDVDFolder(QStringLiteral(VELMORA_DAMAGED_DVDS "/") + QString::fromUtf8(name)),
                  "Не удалось найти DVD в указанной папке.");
        EXPECT_TRUE(ripper.DVDItems().isEmpty());
        // The same ripper must read a good folder after each failure, so nothing of the damaged
        // one may linger.
        ASSERT_EQ(ripper.OpenDVDFolder(*folder), "");
        EXPECT_EQ(ripper.DVDItems().size(), 2);
    }
}

TEST_F(DvdSource, InputInfoOfADvdChapter)
{
    TDVDRipper ripper;
    ASSERT_EQ(ripper.OpenDVDFolder(*folder), "");
    const TDVDItem& bonus = ripper.DVDItems()[1];
    QString name = ripper.GetDVDParams(1, 1);
    TFFDecoder dec;
    ASSERT_TRUE(dec.LoadFile(name)) << dec.LastErrMsg().toStdString();
    TInputInfo info;
    info.ReadFromDecoder(dec, &bonus);
    EXPECT_EQ(info.AudioParams.FirstAudioStream, 0);
    EXPECT_EQ(info.AudioParams.DefaultAudioStream, 0);
    QStringList names;
    info.GetAudioStreamsNames(names);
    EXPECT_EQ(names, (QStringList{"AC3 Stereo (en)", "AC3 Stereo (ru)"}));
    // The bonus starts with track 128, so choosing index 1 rewrites AudioID in the file name to
    // 129, and GetDVDAudioIndex turns that back into 1.
    info.SetActiveAudioStream(1);
    EXPECT_TRUE(info.IO.FileName.contains(",AudioID=129,SubtitleID=0"));
    EXPECT_EQ(info.AudioParams.ActiveAudioStream, 1);
    EXPECT_EQ(GetDVDAudioIndex(info.IO.FileName, bonus), 1);
    QString odd;
    // A name without an AudioID field has nothing to replace and is returned unchanged. Below, id
    // 200 belongs to no track of the bonus and comes back as the number itself.
    SetDVDAudioStream("opendvd:x|Title=1", bonus, 1, odd);
    EXPECT_EQ(odd, "opendvd:x|Title=1");
    EXPECT_EQ(GetDVDAudioIndex("opendvd:x|Title=1,AudioID=200,SubtitleID=0", bonus), 200);
}

TEST(InputInfo, SharesTheFileBitrateAndNamesStreams)
{
    TempFolder dir;
    QString clip =
        media_fixtures::MakeClip(dir.File("c.mkv"), 1, "320x240", 25,
                                 {"-c:v", "mpeg4", "-c:a", "mp2", "-b:a", "128k", "-metadata:s:a:0", "language=rus"});
    TFFDecoder dec;
    ASSERT_TRUE(dec.LoadFile(clip));
    TInputInfo info;
    info.ReadFromDecoder(dec, nullptr);
    ASSERT_EQ(info.VideoStreams.size(), 1u);
    ASSERT_EQ(info.AudioStreams.size(), 1u);
    // Matroska stores no video bitrate: the video takes what the file's leaves.
    EXPECT_GT(info.AudioStreams[0].BitRate, 0);
    EXPECT_EQ(info.VideoStreams[0].BitRate, info.FileStreamInfo.BitRate - info.AudioStreams[0].BitRate);
    // This index counts the file's streams with the video among them, so the single audio stream
    // is 1. SetActiveAudioStream takes a position in AudioStreams instead, which is why 0 below
    // also ends as 1.
    EXPECT_EQ(info.AudioParams.DefaultAudioStream, 1);
    QStringList names;
    info.GetAudioStreamsNames(names);
    EXPECT_EQ(names, (QStringList{"MP2 Stereo (rus)"}));
    info.SetActiveAudioStream(0);
    EXPECT_EQ(info.AudioParams.ActiveAudioStream, 1);

    QString silent = media_fixtures::MakeClip(dir.File("v.avi"), 1, "320x240", 25, {"-an", "-c:v", "mpeg4"});
    ASSERT_TRUE(dec.LoadFile(silent));
    // The decoder is used again but the info is a new object, so the negative default, which marks
    // a file without sound, cannot be a leftover.
    TInputInfo noAudio;
    noAudio.ReadFromDecoder(dec, nullptr);
    EXPECT_TRUE(noAudio.AudioStreams.empty());
    EXPECT_LT(noAudio.AudioParams.DefaultAudioStream, 0);
}
