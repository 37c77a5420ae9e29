// A DVD menu's own video: its page picture held for the menu's length, with
// the user's music faded in and out over two seconds, in the sound format
// of the DVD.
#include "media/ZelDvdBuilder.h"
#include "media/tests/DvdFixtures.h"
#include "media/tests/EncodeRunTest.h"

#include <QImage>

#include <algorithm>

using dvd_fixtures::MaxVolume;
using dvd_fixtures::Probe;
using dvd_fixtures::StreamValue;

TEST(DvdMenuVideo, MusicIsFadedOverTwoSecondsAndTheVideoLastsAsLongAsTheMenu)
{
    struct Case {
        const char* name;
        bool ntsc;
        int quality;
        int duration; // ms
        const char* audio;
        const char* rate;
        double music; // seconds
    } cases[] = {
        {"PAL, AC3, music longer than the menu", false, 0, 6000, "ac3", "25/1", 12},
        {"NTSC, MPEG audio, music shorter than the menu", true, 4, 5000, "mp2", "30000/1001", 4.5},
    };
    encode_run::TestPlaces places;
    testing_support::TempFolder dir;
    QImage picture(720, 576, QImage::Format_RGB32);
    picture.fill(QColor(20, 40, 90));
    ASSERT_TRUE(picture.save(dir.File("page.png")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString music = dvd_fixtures::Tone(dir.File(QStringLiteral("music%1.mp3").arg(c.ntsc)), c.music);
        auto preset = dvd_fixtures::DvdPreset(c.ntsc, false, c.quality);
        ZelDvdBuilder::TDVDMenu menu;
        menu.SetBackgroundImage(dir.File("page.png"));
        menu.SetBackgroundMusic(music);
        menu.SetDuration(c.duration);
        const QString out = dir.File(QStringLiteral("menu%1.dvd").arg(c.ntsc));
        ASSERT_EQ(menu.SaveToFile(out, preset.get()), QString());

        const auto p = Probe(out);
        const double seconds = c.duration / 1000.0;
        EXPECT_NEAR(p.at("format.duration").toDouble(), seconds, 0.15);
        EXPECT_EQ(StreamValue(p, "video", "r_frame_rate"), c.rate);
        EXPECT_EQ(StreamValue(p, "audio", "codec_name"), c.audio);
        EXPECT_EQ(StreamValue(p, "audio", "sample_rate"), "48000");
        // Quiet at both ends (of the music when it ends first), the tone at
        // full strength between the fades.
        const double soundEnd = std::min(seconds, c.music);
        const double middle = MaxVolume(out, seconds / 2 - 0.3, 0.6);
        EXPECT_NEAR(middle, MaxVolume(music, 1.0, 1.0), 1.5);
        EXPECT_LT(MaxVolume(out, 0, 0.1), middle - 20);
        EXPECT_LT(MaxVolume(out, soundEnd - 0.15, 0.1), middle - 20);
        // A second into a fade the tone is about half as strong.
        EXPECT_NEAR(MaxVolume(out, 0.95, 0.1), middle - 6, 2);
    }
}
