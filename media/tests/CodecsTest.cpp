/*
 * Checks how codec settings are limited, how a stored option record is matched to a codec, and how
 * containers tie the two together. Some tests call setters and read back the normalised value;
 * others pass a TOutputOptions record through LoadParams or SaveParams. Containers and codecs are
 * addressed by their place in a table, so a change of order shows up here. Each test builds its
 * own objects and depends on no other.
 */
#include "media/qx_Codecs.h"

#include <gtest/gtest.h>

using namespace qx_Codecs;

TEST(Codecs, VideoSettersKeepTheirLimits)
{
    // Width and height are limited separately: 10 rises to 32 and 5000 falls to 3600. Text without
    // numbers ends at the lower limit. The third size is written with a Cyrillic letter and the
    // fourth with an asterisk, and both are stored with a Latin x.
    struct Case {
        const char* size;
        const char* stored;
    } sizes[] = {{"10x5000", "32x3600"}, {"no size", "32x32"}, {"640х480", "640x480"}, {"720*576", "720x576"}};
    TVideoCodec c;
    for (const Case& s : sizes) {
        c.SetFrameSize(s.size);
        EXPECT_EQ(c.FrameSize(), s.stored) << s.size;
    }
    // Text that is no number gives 25, and a decimal comma is stored as a point.
    c.SetFrameRate("abc");
    EXPECT_EQ(c.FrameRate(), "25");
    c.SetFrameRate("29,97");
    EXPECT_EQ(c.FrameRate(), "29.97");
    c.SetFrameRate("29.97");
    EXPECT_EQ(c.FrameRate(), "29.97");
    // Values out of range move to the nearer limit and are not refused.
    c.SetBitrate(100);
    EXPECT_EQ(c.Bitrate(), 200000);
    c.SetBitrate(90000000);
    EXPECT_EQ(c.Bitrate(), 50000000);
}

TEST(Codecs, AudioBitrateLimitsAndFixedOutputs)
{
    TWMA8Codec wma;
    // The upper limit depends on the codec class: this one keeps 500000, while the general one
    // below cuts it to 320000.
    wma.SetBitrate(500000);
    EXPECT_EQ(wma.Bitrate(), 500000);
    TAudioCodec aac;
    aac.SetBitrate(500000);
    EXPECT_EQ(aac.Bitrate(), 320000);

    // The record gets the codec's fixed values, whatever was set before: 48000 is asked for and
    // 8000 is saved.
    TAMRCodec amr;
    amr.SetChannelsIndex(2);
    amr.SetSampleRate(48000);
    TOutputOptions oo;
    amr.SaveParams(oo);
    EXPECT_EQ(oo.AudioChannels, 1);
    EXPECT_EQ(oo.AudioSampleRate, 8000);
    EXPECT_EQ(oo.AudioBitrate, 12200);

    // The record is used again, so each SaveParams has to overwrite the bitrate left by the codec
    // before.
    TPCMCodec pcm;
    pcm.SaveParams(oo);
    EXPECT_EQ(oo.AudioBitrate, 1411200);
    TFLACCodec flac;
    flac.SaveParams(oo);
    EXPECT_EQ(oo.AudioBitrate, 1000000);
}

TEST(Codecs, RecognisesStoredRecords)
{
    // The general codec accepts this record too, so a match is not exclusive; the avi container
    // still has to choose its DivX entry.
    TOutputOptions divx;
    divx.VideoCodec = "mpeg4";
    divx.VideoTag = "DIVX";
    EXPECT_TRUE(TDIVXCodec().IsThisCodec(divx));
    EXPECT_TRUE(TVideoCodec().IsThisCodec(divx));
    TFormatManager m;
    TMediaFormat* avi = m.FormatAt(2);
    ASSERT_EQ(avi->Ext(), "avi");
    avi->LoadParams(divx);
    EXPECT_EQ(avi->VideoCodecAt(avi->IndexVideoCodec())->GetUserName(), "DivX");

    // Two entries share the codec name libx264 and are told apart by the preset: libx264-default
    // picks the HQ one, the other two values the plain one.
    struct Case {
        const char* preset;
        const char* user;
    } cases[] = {{"libx264-default", "H.264 HQ"}, {"mobile.ffpreset", "H.264"}, {"", "H.264"}};
    TMediaFormat* mp4 = m.FormatAt(0);
    for (const Case& c : cases) {
        TOutputOptions oo;
        oo.VideoCodec = "libx264";
        oo.VideoPreset = c.preset;
        mp4->LoadParams(oo);
        EXPECT_EQ(mp4->VideoCodecAt(mp4->IndexVideoCodec())->GetUserName(), c.user) << c.preset;
    }
    EXPECT_EQ(m.GetVideoCodecName(TOutputOptions()), "unkown");
    TOutputOptions hq;
    // The manager's name lookup gives the plain name even for the preset that LoadParams above
    // resolves to the HQ entry.
    hq.VideoCodec = "libx264";
    hq.VideoPreset = "libx264-default";
    EXPECT_EQ(m.GetVideoCodecName(hq), "H.264");
}

TEST(Codecs, ContainerTableOrderAndChoices)
{
    TFormatManager m;
    // An ASSERT, since the table below uses indices up to 22.
    ASSERT_EQ(m.Count(), 23);
    struct Case {
        int index;
        const char* ext;
        const char* video; // chosen codec's user name, "" for none
        const char* audio;
    } cases[] = {
        {0, "mp4", "H.264", "AAC"},     {2, "avi", "XviD", "MP3"},          {3, "mkv", "H.264 HQ", "AAC"},
        {7, "mpg", "MPEG2 PAL", "MP2"}, {8, "vob", "MPEG2 DVD PAL", "MP2"}, {9, "asf", "MS MPEG4", "WMAV2"},
        {11, "3gp", "H.263", "AMR"},    {14, "ts", "H.264", "AC3"},         {22, "wma", "", "WMAV2"},
    };
    for (const Case& c : cases) {
        TMediaFormat* f = m.FormatAt(c.index);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->Ext(), c.ext);
        // A negative index means that no video codec is chosen, as for wma, and must not be passed
        // to VideoCodecAt.
        QString video = f->IndexVideoCodec() < 0 ? QString() : f->VideoCodecAt(f->IndexVideoCodec())->GetUserName();
        EXPECT_EQ(video, c.video) << c.ext;
        EXPECT_EQ(f->AudioCodecAt(f->IndexAudioCodec())->GetUserName(), c.audio) << c.ext;
    }
    EXPECT_EQ(m.FormatAt(23), nullptr);
    TMediaFormat* mp3 = m.FormatAt(19);
    EXPECT_FALSE(mp3->IsVideoFormat());
    mp3->SetIndexVideoCodec(-1);
    TMediaFormat* mp4 = m.FormatAt(0);
    // A video container does not take -1: its index reads 1 afterwards. For mp3 above, the call
    // only has to return.
    mp4->SetIndexVideoCodec(-1);
    EXPECT_EQ(mp4->IndexVideoCodec(), 1);
}

TEST(Codecs, SwitchingContainerCarriesSettingsWithinTheNewLimits)
{
    TFormatManager m;
    TMediaFormat* mp4 = m.FormatAt(0);
    TVideoCodec* h264 = mp4->VideoCodecAt(1);
    h264->SetFrameSize("640x480");
    h264->SetFrameRate("25");
    h264->SetBitrate(1500000);
    m.SetIndexFormat(11); // 3gp, H.263 chosen
    TVideoCodec* h263 = m.FormatAt(11)->VideoCodecAt(0);
    // Size and rate are snapped to values H.263 takes, while 1500000 lies within its limits and
    // passes unchanged.
    EXPECT_EQ(h263->FrameSize(), "176x144");
    EXPECT_EQ(h263->FrameRate(), "15");
    EXPECT_EQ(h263->Bitrate(), 1500000);
    m.SetIndexFormat(0);
    EXPECT_EQ(m.IndexFormat(), 0);
    // Switching back carries the narrowed size along; mp4 does not recall its former 640x480.
    EXPECT_EQ(h264->FrameSize(), "176x144");
}

TEST(Codecs, SavedRecordIsFoundAgain)
{
    // The container writes the bare extension, so what it saves loads back
    // into the same container and codecs.
    TFormatManager m;
    m.SetIndexFormat(3); // mkv
    TOutputOptions oo;
    TMediaFormat* mkv = m.FormatAt(3);
    mkv->VideoCodecAt(mkv->IndexVideoCodec())->SetFrameSize("1280x720");
    mkv->SaveParams(oo);
    EXPECT_EQ(oo.FileExt, "mkv");
    EXPECT_EQ(oo.VideoPreset, "libx264-default");
    // A second manager, so that nothing can come from the state of the first.
    TFormatManager other;
    other.LoadParams(oo);
    EXPECT_EQ(other.IndexFormat(), 3);
    EXPECT_EQ(other.FormatAt(3)->IndexVideoCodec(), 3);
    // Loading an mkv record also sets the size in the codecs of another container, here the first
    // one of mp4.
    EXPECT_EQ(other.FormatAt(0)->VideoCodecAt(0)->FrameSize(), "1280x720");
}

TEST(Codecs, H263SnapsSizesAndRates)
{
    struct Case {
        const char* value;
        const char* normal;
        const char* plus;
    } sizes[] = {{"128x96", "128x96", "128x96"},
                 {"160x120", "176x144", "176x144"},
                 {"320x240", "176x144", "352x288"},
                 {"100x80", "128x96", "128x96"},
                 {"352x288", "176x144", "352x288"}},
      rates[] = {{"12", "12", "12"}, {"10", "12", "12"}, {"17", "15", "15"}, {"25", "15", "23.97"}, {"x", "15", "15"}};
    // The plus variant knows larger values: 320x240 becomes 176x144 in the normal codec and
    // 352x288 here, and a rate of 25 becomes 15 or 23.97. Text that is no number gives 15 in both.
    for (const Case& c : sizes) {
        EXPECT_EQ(TH263NormalCodec::SnapSize(c.value), c.normal) << c.value;
        EXPECT_EQ(TH263PlusCodec::SnapSize(c.value), c.plus) << c.value;
    }
    for (const Case& c : rates) {
        EXPECT_EQ(TH263NormalCodec::SnapRate(c.value), c.normal) << c.value;
        EXPECT_EQ(TH263PlusCodec::SnapRate(c.value), c.plus) << c.value;
    }
    TH263NormalCodec h263;
    h263.SetIsSmoothFrameRate(true);
    TOutputOptions oo;
    h263.SaveParams(oo);
    EXPECT_EQ(oo.FrameRate, "15");
}
