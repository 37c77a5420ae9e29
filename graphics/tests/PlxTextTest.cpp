// Text outlines: measuring, fitting, layout, the owner's client, documents
// and history. Pictures are compared with small golden images made by this
// code (VELMORA_UPDATE_GOLDEN=1 writes them anew).

#include "graphics/PlxText.h"
#include "graphics/PlxXml.h"
#include "platform/Text32.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// Checks how a text object measures itself, fits its font and scale to a space, lays out its
// outline, resizes the graphic that owns it, and survives saving, loading, undo and redo. Saved
// and Loaded turn an object into XML bytes and back, so that whole states can be compared as byte
// arrays. Render fits and fills the outline into a bitmap, which ExpectLikeGolden compares with a
// stored image. The expected sizes come from measuring the same lines directly with TText32, so no
// font metrics are written down here.
QByteArray Saved(TPlxObject4& object)
{
    TPlxXml xml;
    EXPECT_TRUE(object.Save(&xml, nullptr));
    return xml.SaveToBytes();
}

// A failed parse or load is recorded as a test failure, yet the object is still returned, as an
// ASSERT cannot leave a function that returns a value.
TPlxOwned<TPlxText> Loaded(const QByteArray& Document)
{
    auto text = PlxCreate<TPlxText>();
    TPlxXml xml;
    EXPECT_TRUE(xml.LoadFromBytes(Document));
    EXPECT_TRUE(text->Load(&xml, nullptr));
    return text;
}

// The polygon keeps fixed-point coordinates; they are converted so that tests can compare them
// with float tolerances.
TFloatRect Bounds(const TPolygon32& P)
{
    return FloatRect(P.GetBoundingRect());
}

// Fitting changes the font height and scale of Text itself, so the caller's object is not the same
// afterwards.
TBitmap32 Render(TPlxText& Text, const TFloatRect& Rect, bool Prop)
{
    // The absolute difference also gives a mirrored or inverted rectangle, with Left > Right or
    // Top > Bottom, a positive bitmap size.
    TBitmap32 b(int(std::fabs(Rect.Right - Rect.Left)), int(std::fabs(Rect.Bottom - Rect.Top)));
    b.Clear(Color32(255, 255, 255));
    Text.AdaptiveRect(Rect, Prop);
    TPolygon32 polygon;
    // With the winding rule, glyph contours that overlap in the same direction stay filled; the
    // even-odd rule would cut holes where they cross.
    polygon.FillMode = pfWinding;
    // The outline is laid out in Rect's coordinates, so Rect has to start at 0, 0 for the text to
    // land on the bitmap.
    Text.DrawPolygon(polygon, Rect);
    polygon.DrawFill(b, Color32(0, 0, 0));
    return b;
}

// Channels within 2, at most 0.5 % of the pixels beyond.
void ExpectLikeGolden(const TBitmap32& Got, const QString& Name)
{
    const QString path = QStringLiteral(VELMORA_TEST_DATA "/") + Name;
    // Only the presence of the variable counts, so even the value 0 writes the images. In this
    // mode nothing is compared.
    if (qEnvironmentVariableIsSet("VELMORA_UPDATE_GOLDEN")) {
        QDir().mkpath(QStringLiteral(VELMORA_TEST_DATA));
        ASSERT_TRUE(Got.ToImage().save(path));
        return;
    }
    // Converting a missing or unreadable image gives a null image again, which the next check
    // reports together with its path.
    const QImage golden = QImage(path).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(golden.isNull()) << path.toStdString();
    // The sizes must agree before the loop, which reads the golden image with the coordinates of
    // the new one.
    ASSERT_EQ(golden.width(), Got.Width());
    ASSERT_EQ(golden.height(), Got.Height());
    int beyond = 0;
    for (int y = 0; y < Got.Height(); ++y)
        for (int x = 0; x < Got.Width(); ++x) {
            const QRgb g = golden.pixel(x, y);
            const TColor32 p = Got.Pixel(x, y);
            // A pixel counts once, however many of its channels differ by more than 2.
            if (std::abs(qRed(g) - RedComponent(p)) > 2 || std::abs(qGreen(g) - GreenComponent(p)) > 2 ||
                std::abs(qBlue(g) - BlueComponent(p)) > 2 || std::abs(qAlpha(g) - AlphaComponent(p)) > 2)
                ++beyond;
        }
    // For a 200 x 80 picture this allows 16000 / 200 = 80 differing pixels.
    EXPECT_LE(beyond, Got.Width() * Got.Height() / 200) << Name.toStdString();
}

// One Cyrillic and one Latin line, so that both scripts pass through measuring and layout.
const QString TwoLines = QStringLiteral("Меню\nMenu");

} // namespace

TEST(PlxText, MeasuresLinesByTheHeightRule)
{
    auto text = PlxCreate<TPlxText>();
    // Starting from -1 shows that CallSize really writes the zeros for an empty text.
    float w = -1, h = -1;
    text->SetText(QString());
    text->CallSize(w, h, true);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);

    text->SetHeight(40);
    text->SetText(TwoLines);
    ASSERT_EQ(text->Strings().size(), 2);
    text->CallSize(w, h, false);
    // The first line's own height, then one font height and the second line's descent.
    const TTrueTypeFont font(QStringLiteral("Arial"), 40, false, false);
    TText32 t;
    const TFloatRect first = FloatRect(t.GetTextFixedRect(QStringLiteral("Меню"), font));
    const TFloatRect second = FloatRect(t.GetTextFixedRect(QStringLiteral("Menu"), font));
    EXPECT_NEAR(h, (first.Bottom - first.Top) + 40 + second.Bottom, 0.01);
    // The widest line sets the width of the whole text.
    EXPECT_NEAR(w, std::max(first.Right - first.Left, second.Right - second.Left), 0.01);
    // A line offset of 1 adds 0.7 line heights; the scale counts when asked.
    text->SetLineOffset(1);
    float h1;
    text->CallSize(w, h1, false);
    // Two lines have one gap between them, so the text grows by 0.7 * 40 = 28 once.
    EXPECT_NEAR(h1 - h, 0.7 * 40, 0.01);
    text->SetScale({2, 3});
    float ws, hs;
    text->CallSize(ws, hs, true);
    EXPECT_NEAR(hs, 3 * h1, 1.0);
    EXPECT_NEAR(ws, 2 * w, 1.0);
    // A final line break adds no line.
    text->SetText(QStringLiteral("a\r\nb\rc\n"));
    // CR LF counts as one break, and CR or LF alone also ends a line.
    EXPECT_EQ(text->Strings(), (QStringList{"a", "b", "c"}));
}

// The setters limit a value instead of refusing it: a skew of -0.5 becomes 0, a scale of 200
// becomes 100 and a line offset of 5 becomes 1. The angle is the exception, as it wraps: -90 + 360
// = 270.
TEST(PlxText, WritersLimitAndNormalise)
{
    auto text = PlxCreate<TPlxText>();
    text->SetSkew({-0.5f, 0});
    EXPECT_EQ(text->Skew(), (TFloatPoint{0, 0}));
    text->SetScale({200, 1});
    EXPECT_EQ(text->Scale(), (TFloatPoint{100, 1}));
    text->SetHeight(20000);
    EXPECT_EQ(text->Height(), 10000);
    text->SetAngle(-90);
    EXPECT_EQ(text->Angle(), 270);
    text->SetLineOffset(5);
    EXPECT_EQ(text->LineOffset(), 1);
    // A bit that belongs to no font style is dropped, not stored.
    text->SetStyle(fsBold | 64);
    EXPECT_EQ(text->Style(), TFontStyles(fsBold));
}

TEST(PlxText, AdaptiveFonts)
{
    auto text = PlxCreate<TPlxText>();
    text->SetText(QStringLiteral("Menu"));
    text->AdaptiveFontHeight(0, 100);
    EXPECT_NEAR(text->Height(), 100, 1e-3);
    text->SetText(TwoLines);
    text->AdaptiveFontHeight(0, 100);
    // A second line takes the font height from 100 to 25, a quarter and not a half, in the same
    // space.
    EXPECT_NEAR(text->Height(), 25, 1e-3);

    // The width search gives what stepping down by 1 gives.
    auto stepped = [&](float Width, float Height) {
        text->SetHeight(Height);
        float h = Height;
        while (true) {
            text->SetHeight(h); // writer limits nothing here
            float w, hh;
            text->CallSize(w, hh, false);
            if (!(w > Width))
                break;
            h -= 1;
            // When nothing fits, as with a width of -10, the last height tried is 1.5; h then
            // becomes 0.5 and is returned. The width search has to end at that same 0.5.
            if (h < 1)
                break;
        }
        return h;
    };
    for (float width : {300.0f, 120.0f, 31.0f, 5.0f, 0.0f, -10.0f}) {
        const float expected = stepped(width, 80.5f);
        text->AdaptiveFontWidth(width, 80.5f);
        EXPECT_EQ(text->Height(), expected) << width;
    }
    text->SetText(QString());
    text->SetHeight(12);
    text->AdaptiveFontWidth(-1, 1000);
    EXPECT_EQ(text->Height(), 12); // no lines: nothing to fit
}

TEST(PlxText, AdaptiveRectFitsTheTextToTheRectangle)
{
    auto text = PlxCreate<TPlxText>();
    text->SetText(TwoLines);
    const TFloatRect rect{10, 20, 210, 100};
    const TFloatRect got = text->AdaptiveRect(rect, false);
    float w, h;
    text->CallSize(w, h, true);
    EXPECT_NEAR(w, 200, 1.01);
    EXPECT_NEAR(h, 80, 1.01);
    // Without proportions both axes are stretched to the 200 x 80 space, so the rectangle comes
    // back unchanged.
    EXPECT_EQ(got, rect);
    // With proportions the scale is 1 and the text centred.
    const TFloatRect prop = text->AdaptiveRect({0, 0, 400, 300}, true);
    EXPECT_EQ(text->Scale(), (TFloatPoint{1, 1}));
    EXPECT_NEAR((prop.Left + prop.Right) / 2, 200, 0.01);
    EXPECT_NEAR((prop.Top + prop.Bottom) / 2, 150, 0.01);
    // Lines with height but no width keep their horizontal scale.
    text->SetText(QStringLiteral(" \n "));
    text->SetScale({2, 1});
    text->AdaptiveRect({0, 0, 100, 100}, false);
    // A text width of 0 gives no ratio to the 100 available, so X stays at the 2 set before, while
    // Y must still come out as a finite number.
    EXPECT_EQ(text->Scale().X, 2);
    EXPECT_TRUE(std::isfinite(text->Scale().Y));
    // A rectangle too small for any font ends at height 1.
    text->SetText(QStringLiteral("Menu"));
    text->AdaptiveRect({0, 0, 0, 0}, true);
    EXPECT_EQ(text->Height(), 1);
}

TEST(PlxText, MirroredAndInvertedLayouts)
{
    auto text = PlxCreate<TPlxText>();
    text->SetHeight(40);
    text->SetHAlign(tah_Center);
    text->SetVAlign(tav_Center);
    text->SetText(QStringLiteral("Menu"));
    // The order of the rectangle's sides carries the direction: Left > Right mirrors the text and
    // Top > Bottom turns it upside down.
    auto layout = [&](const TFloatRect& r) {
        TPolygon32 p;
        text->DrawPolygon(p, r);
        return p;
    };
    const TPolygon32 normal = layout({0, 0, 200, 80});
    const TPolygon32 mirrored = layout({200, 0, 0, 80});
    const TPolygon32 inverted = layout({0, 80, 200, 0});
    // The three outlines are compared point by point, so they need the same number of contours
    // before the loop indexes them.
    ASSERT_EQ(normal.Points().size(), mirrored.Points().size());
    ASSERT_EQ(normal.Points().size(), inverted.Points().size());
    for (size_t c = 0; c < normal.Points().size(); ++c)
        for (size_t i = 0; i < normal.Points()[c].size(); ++i) {
            const TFloatPoint n = FloatPoint(normal.Points()[c][i]);
            const TFloatPoint m = FloatPoint(mirrored.Points()[c][i]);
            const TFloatPoint v = FloatPoint(inverted.Points()[c][i]);
            // Reflection in the 200 wide rectangle: a point at X = 30 lands at 170 and keeps its
            // Y.
            ASSERT_NEAR(m.X, 200 - n.X, 0.01);
            ASSERT_NEAR(m.Y, n.Y, 0.01);
            ASSERT_NEAR(v.X, n.X, 0.01);
            ASSERT_NEAR(v.Y, 80 - n.Y, 0.01);
        }
    // Two lines upside down: the first line (most of the points) ends at the bottom.
    text->SetText(QStringLiteral("Menu\n."));
    // Gives the share of outline points below Y = 40, the middle of the 80 high rectangle. The
    // outline must have at least one point, as their number is the divisor.
    auto lowerShare = [](const TPolygon32& p) {
        int below = 0, all = 0;
        for (const auto& contour : p.Points())
            for (const TFixedPoint& q : contour) {
                below += FixedToFloat(q.Y) > 40;
                ++all;
            }
        return double(below) / all;
    };
    EXPECT_LT(lowerShare(layout({0, 0, 200, 80})), 0.2);
    EXPECT_GT(lowerShare(layout({0, 80, 200, 0})), 0.8);
    // Turned about the rectangle's centre: a quarter turn swaps the extents.
    text->SetText(QStringLiteral("Menu"));
    const TFloatRect flat = Bounds(layout({0, 0, 200, 200}));
    text->SetAngle(90);
    const TFloatRect turned = Bounds(layout({0, 0, 200, 200}));
    EXPECT_NEAR(turned.Right - turned.Left, flat.Bottom - flat.Top, 0.5);
    EXPECT_NEAR(turned.Bottom - turned.Top, flat.Right - flat.Left, 0.5);
    // With Y growing downwards, 90 degrees turns anticlockwise on screen about (100, 100): a
    // centre 10 to the right of it moves 10 up, and on the next line one 10 below it moves 10 to
    // the right.
    EXPECT_NEAR((turned.Top + turned.Bottom) / 2, 100 - ((flat.Left + flat.Right) / 2 - 100), 0.5);
    EXPECT_NEAR((turned.Left + turned.Right) / 2, 100 + ((flat.Top + flat.Bottom) / 2 - 100), 0.5);
}

TEST(PlxText, TwoLinesMatchTheirGoldenImages)
{
    auto text = PlxCreate<TPlxText>();
    text->SetText(TwoLines);
    text->SetHAlign(tah_Center);
    text->SetVAlign(tav_Center);
    ExpectLikeGolden(Render(*text, {0, 0, 200, 80}, false), QStringLiteral("text-menu-200x80.png"));
    auto bold = PlxCreate<TPlxText>();
    bold->SetText(TwoLines);
    bold->SetStyle(fsBold | fsItalic);
    ExpectLikeGolden(Render(*bold, {0, 0, 200, 80}, false), QStringLiteral("text-menu-bold-italic-200x80.png"));
}

TEST(PlxText, ChangesFitTheOwnerKeepingTheAlignedPoint)
{
    auto layer = PlxCreate<TPlxGraphic3>();
    layer->SetLocation({100, 100, 300, 200});
    // A plain graphic does not free what names it as owner: the text is
    // held here and freed before the layer.
    const auto text = PlxCreate<TPlxText>(layer.get());
    text->SetHeight(30);
    text->SetText(QStringLiteral("Menu"));
    float w, h;
    text->CallSize(w, h, true);
    // Left and top aligned: the top-left stays.
    EXPECT_NEAR(layer->Client().Left, 100, 1e-3);
    EXPECT_NEAR(layer->Client().Top, 100, 1e-3);
    // The owner's client takes the text's scaled size, so the 200 x 100 set above is gone after
    // the first text change.
    EXPECT_NEAR(layer->ClientWidth(), w, 1e-3);
    EXPECT_NEAR(layer->ClientHeight(), h, 1e-3);
    EXPECT_EQ(layer->CornerAlign(), TPlxGraphic3::NoCorner);

    // Alignment and angle do not resize; with centre alignment the centre stays.
    const TFloatRect before = layer->Location();
    text->SetHAlign(tah_Center);
    text->SetVAlign(tav_Center);
    text->SetAngle(30);
    EXPECT_EQ(layer->Location(), before);
    // Entry 4 of the corner positions is the centre, the point that must stay put while the longer
    // text widens the layer.
    const TFloatPoint centre = layer->CornerPosition()[4];
    text->SetText(QStringLiteral("Главное меню"));
    EXPECT_NEAR(layer->CornerPosition()[4].X, centre.X, 1e-2);
    EXPECT_NEAR(layer->CornerPosition()[4].Y, centre.Y, 1e-2);
    EXPECT_GT(layer->LocationWidth(), before.Right - before.Left);
    // An empty text leaves the owner alone.
    const TFloatRect full = layer->Location();
    text->SetText(QString());
    EXPECT_EQ(layer->Location(), full);
}

TEST(PlxText, DocumentsKeepWhatDiffersFromTheStoredDefaults)
{
    // A new text is left/top with offset 0.3; a bare element is centred with 0.
    auto fresh = PlxCreate<TPlxText>();
    // Defaults for a new object and defaults for a missing attribute differ. Even an untouched
    // text must therefore write its alignment and offset, or it would come back centred with no
    // offset.
    const QByteArray saved = Saved(*fresh);
    // Only the start of the number is compared, so the digits in which the float 0.3 is written do
    // not matter.
    EXPECT_TRUE(saved.contains("LineOffset=\"0"));
    EXPECT_TRUE(saved.contains("HAlign=\"0\""));
    auto bare = Loaded("<TPlxText/>");
    EXPECT_EQ(bare->HAlign(), tah_Center);
    EXPECT_EQ(bare->VAlign(), tav_Center);
    EXPECT_EQ(bare->LineOffset(), 0);
    EXPECT_TRUE(bare->Text().isEmpty());
    EXPECT_EQ(Saved(*Loaded(saved)), saved);

    auto text = PlxCreate<TPlxText>();
    text->SetFont(QStringLiteral("DejaVu Sans"));
    text->SetHeight(33.5f);
    text->SetStyle(fsItalic);
    text->SetScale({1.5f, 0.5f});
    text->SetSkew({0.25f, 0});
    text->SetAngle(12);
    text->SetLineOffset(-0.5f);
    text->SetHAlign(tah_Right);
    text->SetVAlign(tav_Bottom);
    // The line break, the ampersand and the angle brackets check that XML escaping gives back the
    // same text.
    text->SetText(QStringLiteral("Главное\nменю & <ещё>"));
    const QByteArray full = Saved(*text);
    auto again = Loaded(full);
    EXPECT_EQ(Saved(*again), full);
    EXPECT_EQ(again->Strings().size(), 2);

    // Loading applies limits as the setters do: height 1e30 becomes 10000, the scales -4 and 1e9
    // become 0 and 100, and skew 7 becomes 1. An offset that is no number and alignments outside
    // the enumeration fall back to the stored defaults.
    auto hostile = Loaded("<TPlxText Height=\"1e30\" Scale.X=\"-4\" Scale.Y=\"1e9\" Skew.X=\"7\" Angle=\"-1e20\" "
                          "LineOffset=\"nan\" HAlign=\"7\" VAlign=\"-1\">x</TPlxText>");
    EXPECT_EQ(hostile->Height(), 10000);
    EXPECT_EQ(hostile->Scale(), (TFloatPoint{0, 100}));
    EXPECT_EQ(hostile->Skew().X, 1);
    EXPECT_GE(hostile->Angle(), 0);
    EXPECT_LT(hostile->Angle(), 360);
    EXPECT_EQ(hostile->LineOffset(), 0);
    EXPECT_EQ(hostile->HAlign(), tah_Center);
    EXPECT_EQ(hostile->VAlign(), tav_Center);
    float w, h;
    hostile->CallSize(w, h, true); // a huge font measures without trouble
    EXPECT_TRUE(std::isfinite(w) && std::isfinite(h));
}

TEST(PlxText, EveryPropertyUndoesAndRedoes)
{
    // Declared first and so destroyed last, after the text and the layer that use it.
    TPlxHistory history;
    auto layer = PlxCreate<TPlxGraphic3>();
    // Only the layer is given the history; changes to the text have to reach it through their
    // owner.
    layer->SetHistory(&history);
    const auto text = PlxCreate<TPlxText>(layer.get());
    // Switched on once both objects exist, so that the first recorded step is the first change
    // below.
    history.SetEnable(true);
    // Entry 0 is the state before any change, so the ten changes give eleven states, and steps[i]
    // is the state after change i.
    std::vector<QByteArray> steps{Saved(*text)};
    std::vector<TFloatRect> places{layer->Location()};
    const std::function<void()> changes[] = {
        [&] { text->SetFont(QStringLiteral("DejaVu Sans")); },
        [&] { text->SetHeight(24); },
        [&] { text->SetStyle(fsBold | fsItalic); },
        [&] {
            text->SetScale({2, 1});
        },
        [&] {
            text->SetSkew({0.3f, 0.1f});
        },
        [&] { text->SetAngle(45); },
        [&] { text->SetLineOffset(0.8f); },
        [&] { text->SetHAlign(tah_Right); },
        [&] { text->SetVAlign(tav_Bottom); },
        [&] { text->SetText(QStringLiteral("Меню\nMenu")); },
    };
    for (const auto& change : changes) {
        change();
        steps.push_back(Saved(*text));
        places.push_back(layer->Location());
        // A change that left the document as it was would make the undo check below pass without
        // proving anything.
        EXPECT_NE(steps.back(), steps[steps.size() - 2]);
    }
    // The unsigned index stops at 1, so i - 1 never goes below 0.
    for (size_t i = steps.size() - 1; i > 0; --i) {
        history.Undo();
        EXPECT_EQ(Saved(*text), steps[i - 1]) << i;
        // One Undo has to restore the text and also the layer rectangle that was refitted by the
        // same change.
        EXPECT_EQ(layer->Location(), places[i - 1]) << i;
    }
    for (size_t i = 1; i < steps.size(); ++i) {
        history.Redo();
        EXPECT_EQ(Saved(*text), steps[i]) << i;
    }
    // Redo must also rebuild the list of lines from the restored text, not just the text itself.
    EXPECT_EQ(text->Strings().size(), 2);
}
