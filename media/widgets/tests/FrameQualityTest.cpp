/*
 * Drives the quality editor frame the way a user would and reads the result back. A catalogue
 * builds devices from option lists in its own database, and an editor pairs that catalogue with
 * the frame under test and loads a device into it. Tests then move sliders, type into boxes or
 * click buttons, and compare the text on screen, the number the frame reports and the options
 * stored in the chosen preset. A device has to be loaded before a control is used, because the
 * controls work on the current preset.
 */
#include "media/widgets/FrameEditQuality.h"
#include "media/widgets/tests/WidgetTestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// A small database: one group per section, devices made from option lists.
struct Catalogue {
    TDatabasePresets db;
    Catalogue()
    {
        // Sections have to exist before groups go into them, and Device later relies on group 0
        // being there in the section it is given.
        db.CreateSections();
        for (int s = 0; s < 3; ++s)
            db.AddGroup(s, QStringLiteral("Group %1").arg(s));
    }
    // Puts a device into group 0 of the section and returns a plain pointer that the caller does
    // not free. In these tests section 0 stands for container formats and section 1 for devices,
    // which decides how the codec buttons are built.
    TDevicePresets* Device(int Section, const QString& Name, const std::vector<TOutputOptions>& Presets)
    {
        TGroupDevices* g = db.SectionAt(Section)->GetGroup(0);
        g->AddDevice(Name);
        // The device is fetched back by name after it is added, so two devices in one group need
        // different names.
        TDevicePresets* d = g->GetDevice(Name);
        for (const TOutputOptions& oo : Presets) {
            // The options are filled in before the preset is moved into the device, because p is
            // empty after that.
            auto p = std::make_unique<TPreset>(d);
            p->OO = oo;
            d->AddPreset(std::move(p));
        }
        // The first entry of the list is the one the frame opens with, so tests that expect values
        // right after a load put that preset first.
        d->SetDefaultPreset(0);
        return d;
    }
};

// Other tests count on the sound bitrate here: its 128 kbit/s is taken off the total when a file
// size is entered, and 200 is added to it when the typed bitrate has no number.
TOutputOptions Mp4(const QString& Size = QStringLiteral("1280x720"), const QString& Rate = QStringLiteral("25"))
{
    TOutputOptions oo;
    oo.FileExt = QStringLiteral("mp4");
    oo.VideoCodec = QStringLiteral("libx264");
    oo.VideoPreset = QStringLiteral("mobile.ffpreset");
    oo.FrameSize = Size;
    oo.FrameRate = Rate;
    oo.VideoBitrate = 2500000;
    oo.AudioCodec = QStringLiteral("libfaac");
    oo.AudioChannels = 2;
    oo.AudioSampleRate = 44100;
    oo.AudioBitrate = 128000;
    return oo;
}

// The frame size here is also the value the editor is expected to return to when a typed size is
// refused.
TOutputOptions Phone3gp()
{
    TOutputOptions oo;
    oo.FileExt = QStringLiteral("3gp");
    oo.VideoCodec = QStringLiteral("h263");
    oo.FrameSize = QStringLiteral("176x144");
    oo.FrameRate = QStringLiteral("15");
    oo.VideoBitrate = 256000;
    oo.AudioCodec = QStringLiteral("libopencore_amrnb");
    oo.AudioChannels = 1;
    oo.AudioSampleRate = 8000;
    oo.AudioBitrate = 12200;
    return oo;
}

TOutputOptions Flv()
{
    TOutputOptions oo;
    oo.FileExt = QStringLiteral("flv");
    oo.VideoCodec = QStringLiteral("flv");
    oo.FrameSize = QStringLiteral("640x360");
    oo.FrameRate = QStringLiteral("25");
    oo.VideoBitrate = 800000;
    oo.AudioCodec = QStringLiteral("libmp3lame");
    oo.AudioChannels = 2;
    oo.AudioSampleRate = 44100;
    oo.AudioBitrate = 96000;
    return oo;
}

constexpr qint64 kHour = 3600000; // ms

struct Editor {
    // The frame is handed pointers into this catalogue, so it is declared first and therefore
    // destroyed after the frame.
    Catalogue cat;
    TFrameQuality frame;
    // Without extra arguments this is an hour of 16:9 source with one button per codec. Mode true
    // gives one button per preset instead. A Duration of 0 means the length is unknown.
    void Load(const TDevicePresets* Device, qint64 Duration = kHour, TPoint Source = {1280, 720}, bool Mode = false)
    {
        frame.LoadPresets(Device, Source, Duration, &cat.db, Mode);
    }
    // Asks the frame for its preset at each call, so after a button click it gives the options of
    // the newly chosen preset. Do not keep the reference across a click.
    TOutputOptions& OO() { return frame.Preset()->OO; }
};

} // namespace

TEST(QualityEditor, QualitySliderGivesTheBitrateOfTheModel)
{
    Editor e;
    e.Load(e.cat.Device(0, QStringLiteral("MP4"), {Mp4()}));
    // The handler is called by hand after the thumb is moved, in place of the mouse press that
    // would begin a drag.
    e.frame.PosBarBitrate->SetPosition(3000);
    e.frame.PosBarBitrateChangePosBegin();
    // 1280 x 0.4111 x 720 x 25 / 1.1 / 1.8 / 1000
    EXPECT_EQ(e.frame.VideoBitrate(), 4784);
    EXPECT_EQ(e.frame.EditBitrate->text(), QStringLiteral("4784 Кбит"));
    // The frame counts in kbit/s and the preset in bit/s. The product 1280 x 720 x 25 x 0.4111 is
    // 9471744, and divided by 1.98 it gives 4783.7 kbit/s, which rounds to 4784.
    EXPECT_EQ(e.OO().VideoBitrate, 4784000);
    EXPECT_EQ(e.OO().FrameSize, QStringLiteral("1280x720"));
}

TEST(QualityEditor, TypedBitrateIsKeptWithinLimits)
{
    // The bitrate in use is pulled into 32 to 50000 while the box keeps the number as typed, so
    // the two may differ. Text without a number is replaced in the box as well: 128 + 200 gives
    // 328.
    struct Case {
        QString typed;
        int bitrate;
        QString shown;
    } cases[] = {
        {QStringLiteral("60000"), 50000, QStringLiteral("60000 Кбит")},
        {QStringLiteral("10"), 32, QStringLiteral("10 Кбит")},
        {QStringLiteral("abc"), 328, QStringLiteral("328 Кбит")}, // no number: sound bitrate + 200
    };
    for (const Case& c : cases) {
        // A new editor for each case keeps a value typed earlier from affecting the next one.
        Editor e;
        e.Load(e.cat.Device(0, QStringLiteral("MP4"), {Mp4()}));
        e.frame.EditBitrate->setText(c.typed);
        EXPECT_EQ(e.frame.VideoBitrate(), c.bitrate) << c.typed.toStdString();
        EXPECT_EQ(e.frame.EditBitrate->text(), c.shown) << c.typed.toStdString();
    }
    // 60000 asks for more quality than the slider has: it stands at its end.
    Editor e;
    e.Load(e.cat.Device(0, QStringLiteral("MP4"), {Mp4()}));
    e.frame.EditBitrate->setText(QStringLiteral("60000"));
    EXPECT_EQ(e.frame.PosBarBitrate->Position(), 3200);
}

TEST(QualityEditor, FileSizeFollowsBitrateAndBack)
{
    Editor e;
    e.Load(e.cat.Device(0, QStringLiteral("MP4"), {Mp4()}));
    e.frame.EditBitrate->setText(QStringLiteral("4000"));
    // (4000 + 128) kbit/s for an hour
    EXPECT_EQ(e.frame.EditFileSize->value(), 1772);
    // Entering a size runs the same sum backwards. The sound keeps its bitrate, so the video takes
    // up the whole change.
    e.frame.EditFileSize->setValue(886);
    // 886 MB an hour: 2065 kbit/s, less the sound's 128
    EXPECT_EQ(e.frame.VideoBitrate(), 1937);
    EXPECT_EQ(e.frame.EditBitrate->text(), QStringLiteral("1937 Кбит"));
}

TEST(QualityEditor, NoLengthNoPictureOrNoRateKeepTheValues)
{
    {
        Editor e; // inputs of unknown length
        e.Load(e.cat.Device(0, QStringLiteral("MP4"), {Mp4()}), 0);
        int before = e.frame.VideoBitrate();
        ASSERT_GT(before, 0);
        // A bitrate is size divided by length, which has no answer for a length of 0, so the new
        // size must leave the bitrate alone.
        e.frame.EditFileSize->setValue(500);
        EXPECT_EQ(e.frame.VideoBitrate(), before);
        EXPECT_EQ(e.OO().VideoBitrate, before * 1000);
    }
    {
        Editor e; // a rate of 0
        // The model multiplies by the frame rate, so a rate of 0 would turn any slider position
        // into a bitrate of 0. Both the slider and the size box have to leave the shown and the
        // stored bitrate as they were.
        e.Load(e.cat.Device(0, QStringLiteral("MP4"), {Mp4(QStringLiteral("1280x720"), QStringLiteral("0"))}));
        QString shown = e.frame.EditBitrate->text();
        e.frame.PosBarBitrate->SetPosition(2000);
        e.frame.PosBarBitrateChangePosBegin();
        e.frame.EditFileSize->setValue(300);
        EXPECT_EQ(e.frame.EditBitrate->text(), shown);
        EXPECT_EQ(e.OO().VideoBitrate, 2500000);
    }
}

TEST(QualityEditor, BareWidthPicksTheStepOfTheNearestWidth)
{
    Editor e;
    e.Load(e.cat.Device(0, QStringLiteral("MP4"), {Mp4()}));
    const auto& steps = e.frame.FrameSizes();
    ASSERT_GT(steps.size(), 3u);
    // A difference of up to 8 x 16 between 9X and 16Y lets the height be 8 pixels away from the
    // exact 16:9 height.
    for (const TPoint& s : steps) // the steps keep the source's 16:9 shape
        EXPECT_LE(std::abs(s.X * 9 - s.Y * 16), 8 * 16) << s.X << "x" << s.Y;
    e.frame.EditFrameSize->setText(QStringLiteral("720"));
    // The handler is called directly to finish the entry, as a key press in the box would.
    e.frame.EditFrameSizeKeyDown(e.frame.EditFrameSize);
    // Works out the expected step independently of the frame. The comparison is strict, so of two
    // widths equally far from 720 the earlier step wins.
    TPoint nearest = steps.front();
    for (const TPoint& s : steps)
        if (std::abs(s.X - 720) < std::abs(nearest.X - 720))
            nearest = s;
    EXPECT_EQ(e.frame.EditFrameSize->text(), QStringLiteral("%1x%2").arg(nearest.X).arg(nearest.Y));
    EXPECT_EQ(e.frame.FrameSize(), nearest);
    // The position of the size slider is an index into the list of steps, so text, size and slider
    // must all agree.
    EXPECT_EQ(steps[size_t(e.frame.PosBarFrameSize->Position())], nearest);
}

TEST(QualityEditor, H263TakesOnlyItsSizes)
{
    // Collects the messages the frame raises, so the test can count them and read their text.
    testing_support::ScriptedPrompt prompt;
    Editor e;
    e.Load(e.cat.Device(1, QStringLiteral("Phone"), {Phone3gp()}), kHour, {720, 576});
    e.frame.EditFrameSize->setText(QStringLiteral("320x240"));
    e.frame.EditFrameSizeKeyDown(e.frame.EditFrameSize);
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0].text, QStringLiteral("Данный размер кадра не поддерживается для выбранного кодека."));
    EXPECT_EQ(e.frame.EditFrameSize->text(), QStringLiteral("176x144"));
    EXPECT_EQ(e.OO().FrameSize, QStringLiteral("176x144"));
    // A size it takes is left alone.
    e.frame.EditFrameSize->setText(QStringLiteral("128x96"));
    e.frame.EditFrameSizeKeyDown(e.frame.EditFrameSize);
    // The list of messages keeps growing through the test, so a count that is still 1 means the
    // second size raised none.
    EXPECT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(e.frame.FrameSize(), (TPoint{128, 96}));
}

TEST(QualityEditor, FlvSoundRatesAreTheThreeItTakes)
{
    // The list offers 48000 although FLV does not take it; choosing it stores 44100. The other two
    // rates are stored as chosen.
    struct Case {
        QString chosen;
        int stored;
    } cases[] = {{QStringLiteral("48000"), 44100}, {QStringLiteral("22050"), 22050}, {QStringLiteral("11025"), 11025}};
    for (const Case& c : cases) {
        Editor e;
        e.Load(e.cat.Device(0, QStringLiteral("FLV"), {Flv()}));
        int at = e.frame.ComboBoxSamples->findText(c.chosen);
        // findText returns -1 for a missing entry, and selecting that index would clear the box
        // instead of choosing a rate.
        ASSERT_GE(at, 0) << c.chosen.toStdString();
        e.frame.ComboBoxSamples->setCurrentIndex(at);
        EXPECT_EQ(e.OO().AudioSampleRate, c.stored) << c.chosen.toStdString();
    }
}

TEST(QualityEditor, CodecButtons)
{
    {
        // Two presets of one codec make one button outside the formats.
        Editor e;
        e.Load(e.cat.Device(1, QStringLiteral("Phone"), {Mp4(), Mp4(QStringLiteral("640x360"))}));
        EXPECT_EQ(e.frame.VisibleButtons(), 1);
        EXPECT_EQ(e.frame.ButtonCodec[0]->text(), QStringLiteral("H.264"));
        EXPECT_TRUE(e.frame.ButtonCodec[0]->isChecked());
    }
    {
        // Formats: one button per codec of the container; a click changes the codec.
        Editor e;
        e.Load(e.cat.Device(0, QStringLiteral("MP4"), {Mp4()}));
        ASSERT_GT(e.frame.VisibleButtons(), 1);
        int chosen = e.frame.ChosenButton();
        // Takes button 1 if button 0 is chosen and button 0 otherwise. The check for more than one
        // visible button above makes both indexes valid.
        int other = chosen == 0 ? 1 : 0;
        e.frame.ButtonCodec[size_t(other)]->click();
        EXPECT_EQ(e.frame.ChosenButton(), other);
        // Repainting has to be on again once the codec change is finished, or the frame would stop
        // showing later changes.
        EXPECT_TRUE(e.frame.updatesEnabled());
        EXPECT_NE(e.OO().VideoCodec, QString()) << "the container's codec was written";
        EXPECT_GT(e.frame.VideoBitrate(), 0);
    }
}

TEST(QualityEditor, PresetsModeButtonsChooseThePreset)
{
    Editor e;
    // Captions and hints are set before the load, since the buttons and the hint label are checked
    // straight after it.
    e.frame.CaptionsForButtons = {QStringLiteral("HD Ready 720p"), QStringLiteral("Full HD 1080p")};
    e.frame.HintsForButtons = {QStringLiteral("первый"), QStringLiteral("второй")};
    TOutputOptions hd = Mp4(QStringLiteral("1920x1080"), QStringLiteral("30"));
    hd.VideoBitrate = 8000000;
    e.Load(e.cat.Device(0, QStringLiteral("HD"), {Mp4(QStringLiteral("1280x720"), QStringLiteral("30")), hd}), kHour,
           {720, 576}, true);
    EXPECT_EQ(e.frame.VisibleButtons(), 2);
    EXPECT_EQ(e.frame.ButtonCodec[1]->text(), QStringLiteral("Full HD 1080p"));
    EXPECT_EQ(e.frame.ButtonCodec[1]->width(), 105);
    // Here the size comes from the preset, so there is no size slider to show.
    EXPECT_TRUE(e.frame.PosBarFrameSize->isHidden());
    EXPECT_EQ(e.frame.PanelMainParams->height(), 128);
    EXPECT_EQ(e.frame.LabelHint->text(), QStringLiteral("первый"));
    // One click has to switch the button, the hint and the preset together; the bitrate then comes
    // from the 8000000 of the second preset.
    e.frame.ButtonCodec[1]->click();
    EXPECT_EQ(e.frame.ChosenButton(), 1);
    EXPECT_EQ(e.frame.LabelHint->text(), QStringLiteral("второй"));
    EXPECT_EQ(e.OO().FrameSize, QStringLiteral("1920x1080"));
    EXPECT_EQ(e.frame.VideoBitrate(), 8000);
}

TEST(QualityEditor, SettingsToggleShowsTheSoundBoxes)
{
    Editor e;
    e.Load(e.cat.Device(0, QStringLiteral("MP4"), {Mp4()}));
    // The first load folds the extra settings away.
    EXPECT_TRUE(e.frame.PanelOtherParams->isHidden());
    e.frame.ButtonSettings->click();
    EXPECT_FALSE(e.frame.PanelOtherParams->isHidden());
    // The boxes show the loaded preset in their own units: 2 channels as stereo, 44100 as it is
    // and 128000 bit/s as 128.
    EXPECT_EQ(e.frame.ComboBoxModes->currentText(), QStringLiteral("Стерео"));
    EXPECT_EQ(e.frame.ComboBoxSamples->currentText(), QStringLiteral("44100"));
    EXPECT_EQ(e.frame.ComboBoxBitrates->currentText(), QStringLiteral("128"));
    // A later load keeps the user's choice.
    e.Load(e.cat.Device(0, QStringLiteral("MP4 2"), {Mp4()}));
    EXPECT_FALSE(e.frame.PanelOtherParams->isHidden());
}

TEST(QualityEditor, KeysTheFieldsTake)
{
    struct Case {
        // A pressed key goes in and the character to insert comes out; a null QChar means the key
        // is refused. In a size, Cyrillic х looks like the Latin x and Ч shares its key on a
        // Russian keyboard, so both become x. In a number, a comma becomes a point.
        QChar key, size, number;
    } cases[] = {
        {u'7', u'7', u'7'},
        {u'x', u'x', QChar()},
        {QChar(0x0445), u'x', QChar()}, // х
        {QChar(0x0427), u'x', QChar()}, // Ч
        {u',', QChar(), u'.'},
        {u'.', QChar(), u'.'},
        {u'*', u'*', QChar()},
        {u'a', QChar(), QChar()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TFrameQuality::FrameSizeKey(c.key), c.size) << int(c.key.unicode());
        EXPECT_EQ(TFrameQuality::NumberKey(c.key), c.number) << int(c.key.unicode());
    }
}

TEST(QualityEditor, Screenshots)
{
    // Each button mode gets its own editor. The first one is pictured twice, before and after its
    // extra settings are unfolded.
    Editor e;
    e.frame.HintsForButtons = {QStringLiteral("Выберите размера кадра и качество видео")};
    e.Load(e.cat.Device(0, QStringLiteral("MP4"), {Mp4()}));
    e.frame.show();
    widget_test::Screenshot(e.frame, QStringLiteral("quality-codecs"));
    e.frame.ButtonSettings->click();
    widget_test::Screenshot(e.frame, QStringLiteral("quality-additional"));

    Editor hd;
    hd.frame.CaptionsForButtons = {QStringLiteral("HD Ready 720p"), QStringLiteral("Full HD 1080p")};
    hd.frame.HintsForButtons = {
        QStringLiteral("HD Ready 720p. Оптимальный вариант создания HD видео.\r\nВысокое качество и достаточно "
                       "быстрая генерация слайд-шоу."),
        QStringLiteral("Full HD 1080p. Наилучшее качество видео и детализация.\r\nТребует достаточно мощного "
                       "компьютера для проигрывания.")};
    TOutputOptions full = Mp4(QStringLiteral("1920x1080"), QStringLiteral("30"));
    hd.Load(hd.cat.Device(0, QStringLiteral("HD"), {Mp4(QStringLiteral("1280x720"), QStringLiteral("30")), full}),
            kHour, {720, 576}, true);
    hd.frame.show();
    widget_test::Screenshot(hd.frame, QStringLiteral("quality-presets"));
}
