/*
 * Tests the reading of DVD folders at three levels: listing titles, decoding a chosen chapter and
 * audio track through TFFDecoder, and parsing the "opendvd:" names that carry the choice. The
 * DvdFolder tests share one authored disc, built before the first of them runs, so they must leave
 * it unchanged; the scrambling test therefore edits a copy. AudioPeak drains a decoder to measure
 * how long and how loud the chosen track is.
 */
#include "av/DvdSource.h"
#include "av/FFDecoder.h"
#include "av/tests/MediaFixtures.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>

using testing_support::TempFolder;

namespace {

// One DVD folder for the whole program: dvdauthor takes a few seconds.
class DvdFolder : public media_fixtures::DvdFolderSuite {};

// Peak sample of the decoded audio, 0..1.
double AudioPeak(TFFDecoder& dec, double* seconds)
{
    av::FramePtr frame = av::MakeFrame();
    double peak = 0;
    qint64 samples = 0;
    int rate = 0;
    for (;;) {
        auto kind = dec.DecodeNext(frame.get());
        if (kind == TFFDecoder::fkEnd)
            break;
        if (kind != TFFDecoder::fkAudio)
            continue;
        rate = frame->sample_rate;
        samples += frame->nb_samples;
        // Only planar float is measured. Samples in another format still count towards the seconds
        // but leave the peak at 0, so the tone case would fail.
        if (frame->format == AV_SAMPLE_FMT_FLTP)
            for (int c = 0; c < frame->ch_layout.nb_channels; ++c)
                for (int i = 0; i < frame->nb_samples; ++i)
                    peak = std::max(peak, double(std::fabs(reinterpret_cast<const float*>(frame->data[c])[i])));
    }
    *seconds = rate ? double(samples) / rate : 0;
    return peak;
}

} // namespace

TEST_F(DvdFolder, ListsTitlesChaptersAndAudio)
{
    // DVDGetTitle takes an index and no folder, so the enumeration has to come first. Its indexes
    // start at 0, while Title= in an opendvd name starts at 1.
    ASSERT_EQ(DVDEnumTitle(*folder), 2);
    TDVDTitle film, bonus;
    ASSERT_TRUE(DVDGetTitle(0, film));
    ASSERT_TRUE(DVDGetTitle(1, bonus));
    TDVDTitle none;
    EXPECT_FALSE(DVDGetTitle(2, none));
    // 121 cells of 5 s make 605 s, and only the first cell is authored with a chapter mark.
    EXPECT_NEAR(film.Length, 605, 1.5);
    EXPECT_EQ(film.ChapterCount, 1);
    EXPECT_EQ(film.Video.Norm, dnPAL);
    EXPECT_EQ(film.Video.Width, 352);
    EXPECT_EQ(film.Video.Aspect, daTV);
    ASSERT_EQ(bonus.ChapterCount, 3);
    EXPECT_NEAR(bonus.ChapterLengths[0], 3, 0.2);
    EXPECT_NEAR(bonus.ChapterLengths[1], 2, 0.2);
    EXPECT_NEAR(bonus.Length, 8, 0.3);
    ASSERT_EQ(bonus.AudioCount, 2);
    EXPECT_EQ(bonus.Audios[0].Format, 4);
    EXPECT_EQ(bonus.Audios[0].ID, 0x80u);
    EXPECT_EQ(bonus.Audios[1].ID, 0x81u);
    EXPECT_EQ(bonus.Audios[0].Channels, 2);
    EXPECT_EQ(bonus.Audios[0].LangCode, "en");
    EXPECT_EQ(bonus.Audios[1].LangCode, "ru");
}

TEST_F(DvdFolder, DecodesOneChapterWithTheChosenAudio)
{
    struct Case {
        int audioId;
        bool silent;
    } cases[] = {{0x80, false}, {0x81, true}};
    for (const Case& c : cases) {
        // Chapter 2 of title 2 is the 2 s clip, hence the durations expected below. The id is
        // written in decimal: 0x81 becomes AudioID=129.
        QString name = QStringLiteral("opendvd:%1|Title=2,FromChapter=2,ToChapter=2,AudioID=%2,SubtitleID=0,"
                                      "AudioChannels=2,Deinterlace=-1")
                           .arg(*folder)
                           .arg(c.audioId);
        TFFDecoder dec;
        ASSERT_TRUE(dec.LoadFile(name)) << dec.LastErrMsg().toStdString();
        EXPECT_TRUE(dec.IsDVD());
        EXPECT_NEAR(dec.FileStreamInfo().Duration / 1e6, 2.0, 0.2);
        int audio = dec.DefaultAudioStream();
        ASSERT_GE(audio, 0);
        EXPECT_EQ(dec.Context()->streams[audio]->id & 0xFF, c.audioId);
        // AudioPeak adds up every audio frame it gets, so a second selected track would double the
        // 2 s.
        ASSERT_TRUE(dec.SelectStreams(dec.FirstVideoStreamNo(), audio));
        double seconds = 0;
        double peak = AudioPeak(dec, &seconds);
        EXPECT_NEAR(seconds, 2.0, 0.2) << c.audioId;
        if (c.silent)
            EXPECT_LT(peak, 0.001);
        else
            EXPECT_GT(peak, 0.05);
    }
}

TEST_F(DvdFolder, RefusesScrambledAndMissingTitles)
{
    TFFDecoder dec;
    EXPECT_FALSE(dec.LoadFile(QStringLiteral("opendvd:%1|Title=9,FromChapter=1,ToChapter=1,AudioID=128").arg(*folder)));
    EXPECT_FALSE(dec.LoadFile(QStringLiteral("opendvd:/no/such/dvd|Title=1,FromChapter=1,ToChapter=1")));
    EXPECT_EQ(DVDEnumTitle(dir->File("nothing")), 0);

    // A copy of the DVD whose title packs say "scrambled".
    TempFolder copy;
    QDir().mkpath(copy.File("VIDEO_TS"));
    for (const QString& name : QDir(*folder + "/VIDEO_TS").entryList(QDir::Files)) {
        QByteArray bytes = testing_support::ReadAll(*folder + "/VIDEO_TS/" + name);
        // The other files are copied as they are, so the title can still be found and its packs
        // are what differs.
        if (name.startsWith("VTS_01_1")) {
            // A tail shorter than a 2048-byte pack is left alone, which also keeps the header
            // reads below in bounds.
            for (qsizetype pack = 0; pack + 2048 <= bytes.size(); pack += 2048) {
                auto* p = reinterpret_cast<uint8_t*>(bytes.data() + pack);
                // An MPEG-2 pack header is 14 bytes plus the stuffing counted in the low three
                // bits of byte 13: 0xF8 gives 14, 0xFA gives 16.
                int pos = 14 + (p[13] & 7);
                // Video (0xE0) and private stream 1 (0xBD, the AC-3 audio) hold their scrambling
                // bits in byte 6 of the packet; 0x81 becomes 0x91.
                if (p[pos + 3] == 0xE0 || p[pos + 3] == 0xBD)
                    p[pos + 6] |= 0x10;
            }
        }
        copy.Write("VIDEO_TS/" + name, bytes);
    }
    EXPECT_FALSE(
        dec.LoadFile(QStringLiteral("opendvd:%1|Title=1,FromChapter=1,ToChapter=1,AudioID=128").arg(copy.Path())));
    // The text tells this refusal from that of a title or folder that is not there.
    EXPECT_EQ(dec.LastErrMsg(), QString::fromUtf16(kDVDProtectedText));
}

TEST(OpenDvdName, ReadsItsParts)
{
    QString folder;
    TDVDParam p;
    ASSERT_TRUE(ParseOpenDVDName("OpenDVD:/m/Film|Title=2,FromChapter=3,ToChapter=4,AudioID=129,SubtitleID=0,"
                                 "AudioChannels=2,Deinterlace=-1",
                                 folder, p));
    EXPECT_EQ(folder, "/m/Film");
    EXPECT_EQ(p.Title, 1u);
    EXPECT_EQ(p.FromChapter, 3u);
    EXPECT_EQ(p.ToChapter, 4u);
    EXPECT_EQ(p.AudioID, 129u);
    EXPECT_EQ(p.AudioChannels, 2u);
    EXPECT_EQ(p.deinterlace, -1);
    // A name without a title, a cut-off prefix and a prefix further along in a path are all turned
    // down, though the prefix may be in mixed case.
    EXPECT_FALSE(ParseOpenDVDName("opendvd:/m/Film|FromChapter=3", folder, p));
    EXPECT_FALSE(ParseOpenDVDName("opendv", folder, p));
    EXPECT_FALSE(IsOpenDVDName("/m/opendvd:x"));
}
