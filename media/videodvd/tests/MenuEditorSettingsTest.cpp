// The menu editor's tabs as records: what a page, a text layer and a picture
// layer show and take back, which controls can be used, the layers the
// editor adds, the names a user template may have and the pictures of a
// page.
#include "media/videodvd/MenuEditorSettings.h"
#include "graphics/PlxEffect.h"
#include "graphics/PlxFill.h"
#include "graphics/PlxGradient.h"
#include "graphics/PlxImage.h"
#include "graphics/PlxLayer.h"
#include "graphics/PlxPage.h"
#include "graphics/PlxStartup.h"
#include "graphics/PlxText.h"
#include "graphics/PlxView.h"
#include "media/videodvd/DvdMenuDocument.h"
#include "platform/testing/TestSupport.h"

#include <QImage>

#include <functional>

#include <gtest/gtest.h>

using namespace videodvd;

namespace {

// One emptied menu document per test or case, so no setting leaks from one case to the next. The
// page pointer is borrowed from the view and is valid only as long as this object lives.
struct Document {
    TPlxOwned<TPlxView> view;
    TPlxPage* page = nullptr;
    Document()
    {
        PlxEngineStartup();
        // The view is created in the constructor's body, not in an initialiser, because the engine
        // must be started first.
        view = PlxCreate<TPlxView>();
        EmptyMenuDocument(*view);
        page = static_cast<TPlxPage*>(view->GetActivePage());
    }
};

} // namespace

TEST(MenuEditorBackground, ThePageIsCompletedForTheTab)
{
    struct Case {
        const char* name;
        QString data;
        TArrayOfColor32 colours;
        QString music;
        int duration;
        QString completedData;
        TColor32 first, second;
    };
    const TColor32 red = 0xFFFF0000u, blue = 0xFF0000FFu;
    const TColor32 amber = 0xFFFFC80Fu, yellow = 0xFFFFF000u;
    // Only missing parts are filled in. Without a duration line "1" is appended, but a line that
    // is there stays as it is: "long" reads as 1 and remains in Data. A missing first colour
    // becomes amber and a missing second one yellow; a third colour is ignored.
    const Case cases[] = {
        {"a page without data and gradient", "", {}, "(Нет музыки)", 1, "(Нет музыки)\r\n1", amber, yellow},
        {"music and a duration", "a.mp3\r\n3\r\n", {red}, "a.mp3", 3, "a.mp3\r\n3\r\n", red, yellow},
        {"music alone", "b.wav", {red, blue}, "b.wav", 1, "b.wav\r\n1", red, blue},
        {"a duration that is no number", "c.mp3\r\nlong", {red, blue, amber}, "c.mp3", 1, "c.mp3\r\nlong", red, blue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document d;
        d.page->SetData(c.data);
        d.page->Fill()->Gradient()->SetColors(c.colours);
        // The scale starts at a value other than the expected 0.1, so the check below proves that
        // it was set.
        d.page->Fill()->Texture()->SetScale(0.5f);
        // Reading the tab also changes the page: Data is completed and the texture scale is set.
        // Callers cannot treat this as a pure query.
        const TBackgroundPanel p = BackgroundToPanel(*d.page);
        EXPECT_EQ(p.Music, c.music);
        EXPECT_EQ(p.Duration, c.duration);
        EXPECT_EQ(d.page->Data(), c.completedData);
        EXPECT_EQ(p.Gradient1, c.first);
        EXPECT_EQ(p.Gradient2, c.second);
        EXPECT_FLOAT_EQ(d.page->Fill()->Texture()->Scale(), 0.1f);
    }
}

TEST(MenuEditorBackground, WhatTheTabSetsIsWhatItShowsAgain)
{
    // The four fill modes, each with its own gradient style. The third case has empty music and a
    // duration of 0, which must come back as they are and not be replaced by the defaults for a
    // page without data.
    const TBackgroundPanel cases[] = {
        {fm_Solid, 0xFF203040u, 0xFF000000u, 0xFFFFFFFFu, gsRadialC, pm_Stretch, false, "(Нет музыки)", 1},
        {fm_Gradient, 0xFFFFFFFFu, 0xFF102030u, 0xFFA0B0C0u, gsButterfly, pm_Fit, false, "/m/song.mp3", 5},
        {fm_Texture, 0xFFFFFFFFu, 0xFF102030u, 0xFFA0B0C0u, gsArrowU, pm_Center, false, "", 0},
        {fm_Picture, 0xFF000000u, 0xFF102030u, 0xFFA0B0C0u, gsLinearV, pm_Center, false, "x.ogg", 2},
    };
    for (const TBackgroundPanel& c : cases) {
        SCOPED_TRACE(c.Mode);
        Document d;
        PanelToBackground(*d.page, c);
        // Written Data ends with a line break after the duration, unlike the text that completing
        // a bare page produces.
        EXPECT_EQ(d.page->Data(), c.Music + "\r\n" + QString::number(c.Duration) + "\r\n");
        // The whole record is compared, so a field that is written but not read back, or the
        // reverse, fails here.
        EXPECT_EQ(BackgroundToPanel(*d.page), c);
    }
    // Swatches know no transparency: a colour reaches the page opaque.
    Document d;
    TBackgroundPanel clear = cases[0];
    // Alpha is 0 here and must arrive as FF with the colour part unchanged.
    clear.Solid = 0x00123456u;
    PanelToBackground(*d.page, clear);
    EXPECT_EQ(d.page->Fill()->Solid(), 0xFF123456u);
}

TEST(MenuEditorLayers, TheActionLineIsReadAndWrittenAlone)
{
    // Only the first line, kind x number, is replaced; whatever follows, blank lines included, is
    // kept byte for byte. Empty Data reads as {0, 1} and is written as "0x1" without a line break.
    // The kind is not limited on reading: 9x4 comes back as 9 and 4.
    const struct {
        QString data;
        TLayerAction read;
        TLayerAction written;
        QString result;
    } cases[] = {
        {"", {0, 1}, {0, 1}, "0x1"},
        {"1x3\r\n105", {1, 3}, {1, 3}, "1x3\r\n105"},
        {"1x3\r\n105", {1, 3}, {2, 1}, "2x1\r\n105"},
        {"6x1\r\n\r\nnote", {6, 1}, {1, 12}, "1x12\r\n\r\nnote"},
        {"9x4", {9, 4}, {9, 4}, "9x4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data.toStdString());
        EXPECT_EQ(ReadLayerAction(c.data), c.read);
        EXPECT_EQ(WriteLayerAction(c.data, c.written), c.result);
    }
}

TEST(MenuEditorLayers, ATextLayerTakesTheTabAndShowsItAgain)
{
    Document d;
    EXPECT_EQ(TextToPanel(nullptr), TTextPanel()) << "no text layer: the tab is cleared";
    auto* text = TPlxObject::Create<TPlxLayerText>(d.page);
    text->SetLocation({100, 100, 300, 150});
    text->SetData(QStringLiteral("1x3\r\n105"));
    // All cases go to the same layer one after another, so each must also undo what the one before
    // it set. The second has a line break in its text, which has to survive the round trip.
    const TTextPanel cases[] = {
        {true, "Фильм", "DejaVu Serif", true, false, tah_Right, 0xFFFF8000u, true, true, 0xFF00FF00u, true, {1, 3}},
        {true,
         "Две\r\nстроки",
         "Arial",
         false,
         true,
         tah_Center,
         0xFFFFFFFFu,
         false,
         false,
         0xFF000000u,
         false,
         {1, 3}},
        {true, "x", "Arial", true, true, tah_Left, 0xFF000000u, false, true, 0xFF0000FFu, false, {0, 1}},
    };
    for (const TTextPanel& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        PanelToText(*text, c);
        EXPECT_EQ(TextToPanel(text), c);
    }
    // The last case wrote the action {0, 1}; only the first line of Data changed through all three
    // cases.
    EXPECT_EQ(text->Data(), QStringLiteral("0x1\r\n105")) << "the video id stays with the button";
    // The shadow is switched off through its Enable flag, not removed: the effect must still be
    // found here, or the pointer would be null.
    EXPECT_TRUE(text->Effects()->FindIs<TPlxEffectShadow>()->Enable() == false);
    EXPECT_TRUE(text->Stroke()->Enable()) << "the contour is the text's stroke";
}

TEST(MenuEditorLayers, APictureLayerTakesTheTabAndShowsItAgain)
{
    Document d;
    EXPECT_EQ(ImageToPanel(nullptr), TImagePanel());
    auto* picture = TPlxObject::Create<TPlxLayerPicture>(d.page);
    picture->SetLocation({100, 100, 300, 200});
    // Alpha runs from 0 down to -100 on the tab, while the layer stores a share from 0 to 1: -35
    // becomes 0.35 and -100 becomes 1. As with the text, one layer takes all cases in turn.
    const TImagePanel cases[] = {
        {true, true, -35, true, false, 0xFFFFFFFFu, {1, 2}},
        {true, false, -100, false, true, 0xFF804020u, {3, 1}},
        {true, false, 0, true, true, 0xFF000000u, {0, 1}},
    };
    for (const TImagePanel& c : cases) {
        SCOPED_TRACE(c.Alpha);
        PanelToImage(*picture, c);
        EXPECT_FLOAT_EQ(picture->Transparent(), -c.Alpha / 100.0f);
        // Alpha passes through a float on the layer and must come back as the same whole number,
        // so -35 may not turn into -34.
        EXPECT_EQ(ImageToPanel(picture), c);
    }
    EXPECT_EQ(picture->Effects()->FindIs<TPlxEffectConture>()->Color(), 0xFF000000u);
}

TEST(MenuEditorLayers, ControlsAreUsableForWhatIsChosen)
{
    using S = TSelectedLayer;
    // In expected, the first four flags follow the fill mode, one for each. The fifth needs a
    // selected text and the sixth also a text action other than 0; the seventh and eighth do the
    // same for a picture. The ninth needs a selected layer of either kind, the tenth both a filled
    // clipboard and focus. Flags left out keep the record's defaults. In the last case both
    // actions are set, but with nothing selected they enable nothing.
    const struct {
        const char* name;
        int mode;
        S selected;
        int textAction, imageAction;
        bool clipboard, focused;
        TEditorEnables expected;
    } cases[] = {
        {"solid, nothing selected", fm_Solid, S::None, 0, 0, false, true, {true}},
        {"gradient, a text button",
         fm_Gradient,
         S::Text,
         1,
         0,
         false,
         false,
         {false, true, false, false, true, true, false, false, true, false}},
        {"texture, a text without action",
         fm_Texture,
         S::Text,
         0,
         0,
         false,
         false,
         {false, false, true, false, true, false, false, false, true, false}},
        {"picture, a picture button, layers to paste",
         fm_Picture,
         S::Image,
         0,
         1,
         true,
         true,
         {false, false, false, true, false, false, true, true, true, true}},
        {"no mode checked, paste without focus", -1, S::None, 1, 1, true, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EditorEnables(c.mode, c.selected, c.textAction, c.imageAction, c.clipboard, c.focused), c.expected);
    }
}

TEST(MenuEditorLayers, NewLayersAreCentredAndSelected)
{
    Document d;
    TPlxLayerText* text = AddMenuText(*d.view, *d.page);
    ASSERT_TRUE(text);
    // The caller need not select the new layer; adding it makes it the active one.
    EXPECT_EQ(d.view->GetActiveLayer(), text);
    EXPECT_EQ(text->Text()->Text(), QStringLiteral("Текст надписи"));
    EXPECT_EQ(text->Text()->HAlign(), tah_Center);
    EXPECT_FLOAT_EQ(text->Stroke()->Width(), 2);
    EXPECT_FALSE(text->HitAlpha);
    const TFloatRect b = text->Location();
    // Half of the 720 wide page is 360; the tolerance of one allows for rounding of the text's
    // measured width.
    EXPECT_NEAR((b.Left + b.Right) / 2, 360, 1) << "centred on the page";
    EXPECT_TRUE(text->Effects()->FindIs<TPlxEffectShadow>()->Persent());

    testing_support::TempFolder dir;
    // The pictures are written to disk because AddMenuPictures takes file names, not images.
    QImage red(40, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    red.save(dir.File("a.png"));
    red.save(dir.File("b.png"));
    // An empty list, as from a cancelled file choice, returns null and adds nothing; the count of
    // three below would show a stray layer.
    EXPECT_EQ(AddMenuPictures(*d.view, *d.page, {}), nullptr);
    TPlxLayerPicture* last = AddMenuPictures(*d.view, *d.page, {dir.File("a.png"), dir.File("b.png")});
    ASSERT_TRUE(last);
    // The text from above and the two pictures.
    EXPECT_EQ(d.page->Layers()->Count(), 3);
    // Adding several pictures leaves just the last one selected, and the text loses its selection.
    EXPECT_EQ(d.view->GetActiveLayerCount(), 1);
    EXPECT_EQ(d.view->GetActiveLayer(), last);
    EXPECT_EQ(last->Image()->FileName(), dir.File("b.png"));
    EXPECT_FLOAT_EQ(last->Effects()->FindIs<TPlxEffectConture>()->Size().Left, 0.05f);
}

TEST(MenuEditorTemplates, AUserTemplateNameIsAPlainFileName)
{
    // Names that are empty or blank, start with a dot, or contain either kind of slash are
    // refused, so a template cannot end up outside its folder. A colon is accepted, as in "4:3
    // свадьба", so a valid name is not yet a legal file name on every system.
    const struct {
        QString name;
        bool valid;
    } cases[] = {
        {"Мой шаблон", true}, {"4:3 свадьба", true}, {"", false},    {"   ", false},
        {".скрытый", false},  {"../вне", false},     {"a/b", false}, {"a\\b", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TemplateNameIsValid(c.name), c.valid) << c.name.toStdString();
}

TEST(MenuEditorPictures, APageIsSavedAsAThumbnailOrAFrameOfTheDvd)
{
    Document d;
    d.page->Fill()->SetSolid(0xFF2040C0u);
    TDvdMenuDocument doc(*d.view);
    testing_support::TempFolder dir;
    // The thumbnail is 320 wide and keeps the page's proportions: 408 x 320 / 720 = 181.3, hence
    // 181 lines. In the frame the first flag selects 480 lines instead of 576, and the second the
    // 4:3 shape with its bars.
    const struct {
        const char* name;
        bool thumbnail;
        TMenuFrame frame;
        QSize size;
        bool bars; // black above and below the page
    } cases[] = {
        {"thumbnail", true, {}, {320, 181}, false},
        {"PAL 16:9", false, {false, false}, {720, 576}, false},
        {"NTSC 4:3", false, {true, true}, {720, 480}, true},
        {"PAL 4:3", false, {false, true}, {720, 576}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The colon is taken out of the case name because Windows does not allow it in file names.
        const QString file = dir.File(QString::fromLatin1(c.name).remove(':') + ".png");
        ASSERT_TRUE(SavePageAsImage(doc, 0, file, c.thumbnail, c.frame));
        const QImage saved(file);
        EXPECT_EQ(saved.size(), c.size);
        const QColor top = saved.pixelColor(saved.width() / 2, 4);
        EXPECT_EQ(top == QColor(Qt::black), c.bars) << top.name().toStdString();
        EXPECT_EQ(saved.pixelColor(saved.width() / 2, saved.height() / 2), QColor(0x20, 0x40, 0xC0));
        if (c.bars) {
            // 408 lines of page in 540: 66 lines of bar, scaled to the frame.
            const int bar = 66 * c.size.height() / 540;
            // The bar is 70 lines high for PAL and 58 for NTSC. Sampling three lines to either
            // side keeps clear of the edge, where scaling may blend black with the page's colour.
            EXPECT_EQ(saved.pixelColor(360, bar - 3), QColor(Qt::black));
            EXPECT_EQ(saved.pixelColor(360, bar + 3), QColor(0x20, 0x40, 0xC0));
        }
    }
    // The document has a single page, index 0.
    EXPECT_FALSE(SavePageAsImage(doc, 1, dir.File("none.png"), true)) << "no such page";
    // The target folder is not created on demand; saving reports failure instead.
    EXPECT_FALSE(SavePageAsImage(doc, 0, dir.File("no/folder/x.png"), true));
}

TEST(MenuEditorPictures, AOneColourFillPrintsForTheDvdAsOneColour)
{
    // The page, its layers and their fill caches draw with the view's
    // resampler (linear, transparent edge): a gradient of one colour, a
    // texture or a picture of one colour must print for the DVD exactly as
    // the solid colour does, to the frame's first and last columns.
    testing_support::TempFolder dir;
    // Both colours are opaque, so they can be compared directly with QImage::pixel, which returns
    // alpha FF for an RGB32 image.
    const TColor32 navy = 0xFF000080u, white = 0xFFFFFFFFu;
    // The picture is tiny compared with the page, so covering the page means scaling or repeating
    // it, and its own edges come into play.
    QImage navyPicture(9, 7, QImage::Format_RGB32);
    navyPicture.fill(QColor(0, 0, 0x80));
    const QString navyFile = dir.File("navy.png");
    ASSERT_TRUE(navyPicture.save(navyFile));
    // Both ends of the gradient get the same colour, so style and angle should make no visible
    // difference. The mode is set as well, since colours alone do not make the fill a gradient.
    auto gradient = [&](TPlxFill* Fill, TColor32 Colour, TPlxGradientStyle Style, float Angle) {
        Fill->Gradient()->SetColors({Colour, Colour});
        Fill->Gradient()->SetStyle(Style);
        Fill->Gradient()->SetAngle(Angle);
        Fill->SetMode(fm_Gradient);
    };
    // The functions capture the file name, the colours and the gradient helper by reference, so
    // they may only be called while this test's locals exist.
    const struct {
        const char* name;
        std::function<void(TPlxPage*)> fill;
    } backgrounds[] = {
        {"vertical gradient", [&](TPlxPage* p) { gradient(p->Fill(), navy, gsLinearV, 0); }},
        {"horizontal gradient", [&](TPlxPage* p) { gradient(p->Fill(), navy, gsLinearH, 0); }},
        {"radial gradient", [&](TPlxPage* p) { gradient(p->Fill(), navy, gsRadialC, 0); }},
        {"turned diamond", [&](TPlxPage* p) { gradient(p->Fill(), navy, gsDiamond, 45); }},
        {"texture",
         [&](TPlxPage* p) {
             p->Fill()->Texture()->LoadImageEn(navyFile, true);
             p->Fill()->SetMode(fm_Texture);
         }},
        {"picture",
         [&](TPlxPage* p) {
             p->Fill()->Picture()->LoadImageEn(navyFile, true);
             p->Fill()->SetMode(fm_Picture);
         }},
        {"polygon of a gradient",
         [&](TPlxPage* p) {
             p->Fill()->SetSolid(navy);
             auto* box = TPlxObject::Create<TPlxLayerPolygon>(p);
             box->SetLocation({0, 0, 720, 408});
             gradient(box->Fill(), navy, gsLinearH, 0);
         }},
    };
    for (const auto& c : backgrounds) {
        SCOPED_TRACE(c.name);
        Document d;
        c.fill(d.page);
        const QString file = dir.File("page.png");
        // This frame has no bars, so the page covers the picture completely and even the outermost
        // pixels must be navy.
        ASSERT_TRUE(SavePageAsImage(TDvdMenuDocument(*d.view), 0, file, false, {false, false}));
        // A PNG may be read back in another pixel format; converting it gives every pixel alpha FF
        // for the comparison.
        const QImage saved = QImage(file).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(saved.size(), QSize(720, 576));
        // ASSERT ends the test at the first wrong pixel and names its place, where EXPECT could
        // report up to 414720 of them.
        for (int y = 0; y < saved.height(); ++y)
            for (int x = 0; x < saved.width(); ++x)
                ASSERT_EQ(saved.pixel(x, y), navy) << x << "," << y << " " << std::hex << saved.pixel(x, y);
    }

    // A button filled with a gradient of one colour prints as the button
    // filled with that colour: white text, a navy box on a white page.
    const struct {
        // Ground and colour differ strongly in each case, so a pixel blended at the button's edge
        // shows how much of the button covers it.
        const char* name;
        TColor32 ground, colour;
        // The text layer is returned as a polygon layer too, which lets both kinds of button take
        // their fill through the same Fill() call.
        std::function<TPlxLayerPolygon*(TPlxPage*)> make;
    } buttons[] = {
        {"text", navy, white,
         [](TPlxPage* p) {
             auto* text = TPlxObject::Create<TPlxLayerText>(p);
             text->SetLocation({40, 100, 680, 300});
             text->Text()->SetText(QStringLiteral("МЕНЮ"));
             return text;
         }},
        {"box", white, navy,
         [](TPlxPage* p) {
             auto* box = TPlxObject::Create<TPlxLayerPolygon>(p);
             // The corners go round the box in order. The outline is 100 x 40 and the location 200
             // x 80, so both have the same proportions.
             for (const auto& [x, y] : {std::pair{0, 0}, {100, 0}, {100, 40}, {0, 40}})
                 box->Polygon().Add(FixedPoint(x, y));
             box->SetLocation({100, 150, 300, 230});
             return box;
         }},
    };
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.name);
        // Each call builds a new document, so the two pictures differ in nothing but the button's
        // fill.
        auto printed = [&](bool Gradient) {
            Document d;
            d.page->Fill()->SetSolid(b.ground);
            TPlxLayerPolygon* button = b.make(d.page);
            if (Gradient)
                gradient(button->Fill(), b.colour, gsLinearH, 0);
            else
                button->Fill()->SetSolid(b.colour);
            return TDvdMenuDocument(*d.view).PagePicture(0, 0);
        };
        const QImage solid = printed(false), graded = printed(true);
        // The loops below take their limits from solid and read graded at the same places, so the
        // sizes must agree first.
        ASSERT_EQ(solid.size(), graded.size());
        int coloured = 0;
        for (int y = 0; y < solid.height(); ++y)
            for (int x = 0; x < solid.width(); ++x) {
                // The comparison counts as 0 or 1. Only pixels of exactly the button's colour are
                // counted, not the blended ones along its edges.
                coloured += solid.pixel(x, y) == b.colour;
                ASSERT_EQ(graded.pixel(x, y), solid.pixel(x, y)) << x << "," << y;
            }
        // Two pictures without any button would also be equal; the count rules out passing that
        // way.
        EXPECT_GT(coloured, 1000) << "the button is drawn";
    }
}
