// Gradients: the ramp, the 23 patterns (compared with small golden images made
// by this code; VELMORA_UPDATE_GOLDEN=1 writes them anew), rotation, the
// colour text, and gradient files.

#include "graphics/PlxGradient.h"
#include "PlxPaintTestSupport.h"
#include "graphics/PlxPacked.h"
#include "graphics/PlxXml.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>

using testing_support::TempFolder;

namespace {

// Follows a gradient through its stages: a colour list becomes a ramp of 256 steps, a style lays
// that ramp out as a pattern image, and Draw turns the pattern and stretches it over the target.
// The ramp and pattern stages are static calls and are checked without a gradient object; the
// later tests go through the object, its XML text and its files. Gradient and Drawn build and
// paint one in a line, and IndexRamp makes wrong steps readable in a failing pixel.
constexpr TColor32 Black = 0xFF000000u;
constexpr TColor32 White = 0xFFFFFFFFu;
constexpr TColor32 Red = 0xFFFF0000u;
constexpr TColor32 Blue = 0xFF0000FFu;

TPlxOwned<TPlxGradient> Gradient(const TArrayOfColor32& Colors, TPlxGradientStyle Style = gsLinearH)
{
    auto g = PlxCreate<TPlxGradient>();
    g->SetColors(Colors);
    g->SetStyle(Style);
    return g;
}

// Clears to Ground first, so pixels the gradient misses keep that colour. The default 0 has alpha
// 0, which lets tests find gaps by alpha alone.
TBitmap32 Drawn(TPlxGradientData& G, int W, int H, TColor32 Ground = 0)
{
    TBitmap32 b(W, H);
    b.Clear(Ground);
    G.Draw(&b);
    return b;
}

// A ramp whose index can be read back from each colour.
TPlxGradientRamp IndexRamp()
{
    TPlxGradientRamp ramp{};
    // Red is the index itself: step 40 becomes (40, 215, 0).
    for (int i = 0; i < 256; ++i)
        ramp[size_t(i)] = Color32(i, 255 - i, 0);
    return ramp;
}

// Indexed by the style's ordinal, so the order must follow TPlxGradientStyle: LinearH is 9 and
// Diamond 21. The names are also part of the golden images' file names, so renaming one means
// renaming its image.
const char* const StyleNames[] = {
    "RadialC",    "RadialT", "RadialB", "RadialL",    "RadialR",    "RadialTL",   "RadialTR",   "RadialBL",
    "RadialBR",   "LinearH", "LinearV", "ReflectedH", "ReflectedV", "DiagonalLF", "DiagonalLB", "DiagonalRF",
    "DiagonalRB", "ArrowL",  "ArrowR",  "ArrowU",     "ArrowD",     "Diamond",    "Butterfly",
};

} // namespace

TEST(PlxGradient, TheRampTruncatesEachChannel)
{
    // Step i stands at i / 256 of the way, times the shift, and fractions are cut: step 128 gives
    // 255 * 128 / 256 = 127, and step 255 gives 254. The divisor is 256, so at shift 1 the last
    // colour is approached but not reached.
    const TPlxGradientRamp ramp = TPlxGradientData::MakeRamp({Black, White}, 1, false);
    EXPECT_EQ(ramp[0], Black);
    EXPECT_EQ(ramp[128], Color32(127, 127, 127));
    // One step short of the last colour.
    EXPECT_EQ(ramp[255], Color32(254, 254, 254));
    // Alpha is a channel like the others; equal channels stay exact.
    const TPlxGradientRamp faded =
        TPlxGradientData::MakeRamp({Color32(200, 10, 0, 0), Color32(200, 10, 0, 255)}, 1, false);
    EXPECT_EQ(faded[128], Color32(200, 10, 0, 127));
    for (const TColor32 c : faded)
        ASSERT_EQ(c & 0xFFFFFFu, Color32(200, 10, 0) & 0xFFFFFFu);

    // Shift 2 reaches the last colour half way and holds it.
    const TPlxGradientRamp shifted = TPlxGradientData::MakeRamp({Black, Red, White}, 2, false);
    // Three colours make two stretches, so step i stands at i * 2 * 2 / 256 in the list. Step 64
    // is exactly 1, Red; step 127 is 1.98, just short of White; from step 128 on the position is 2
    // or more and is held at the end.
    for (int i = 128; i < 256; ++i)
        ASSERT_EQ(shifted[size_t(i)], White) << i;
    EXPECT_NE(shifted[127], White);
    EXPECT_EQ(shifted[64], Red);
    // Shift 0.5 uses only the first half of the list; a NaN shift the start.
    EXPECT_EQ(TPlxGradientData::MakeRamp({Black, Red, White}, 0.5f, false)[255], 0xFFFE0000u);
    EXPECT_EQ(TPlxGradientData::MakeRamp({Black, White}, NAN, false)[200], Black);
}

TEST(PlxGradient, ReverseEqualsSwappedColoursAndOneColourDrawsNothing)
{
    for (int style = 0; style <= gsLast; ++style) {
        auto forward = Gradient({Red, Blue}, TPlxGradientStyle(style));
        auto swapped = Gradient({Blue, Red}, TPlxGradientStyle(style));
        forward->SetReverse(true);
        // An uneven size that is not square would show a style that swapped width and height or
        // mirrored the pattern instead of reversing the ramp.
        const TBitmap32 a = Drawn(*forward, 37, 23), b = Drawn(*swapped, 37, 23);
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x)
                ASSERT_EQ(a.Pixel(x, y), b.Pixel(x, y)) << StyleNames[style] << " " << x << "," << y;
    }
    for (const TArrayOfColor32& colors : {TArrayOfColor32{}, TArrayOfColor32{Red}}) {
        auto g = Gradient(colors);
        // The ground is a colour of its own, so a gradient that painted black or cleared the
        // target would be noticed.
        const TBitmap32 b = Drawn(*g, 8, 8, Color32(1, 2, 3));
        EXPECT_EQ(b.Pixel(4, 4), Color32(1, 2, 3));
    }
}

TEST(PlxGradient, RadialCentreHasTheFirstStepAndTheCornersTheLast)
{
    const TPlxGradientRamp ramp = IndexRamp();
    TBitmap32 p;
    TPlxGradientData::DrawPattern(gsRadialC, ramp, p);
    ASSERT_EQ(p.Width(), 362);
    ASSERT_EQ(p.Height(), 362);
    // The width of 362 is even, so the centre falls between columns 180 and 181, and four pixels
    // share the first step.
    for (const TPoint c : {TPoint{180, 180}, TPoint{181, 180}, TPoint{180, 181}, TPoint{181, 181}})
        EXPECT_EQ(p.Pixel(c.X, c.Y), ramp[0]);
    for (const TPoint c : {TPoint{0, 0}, TPoint{361, 0}, TPoint{0, 361}, TPoint{361, 361}})
        EXPECT_EQ(p.Pixel(c.X, c.Y), ramp[255]);
}

TEST(PlxGradient, EveryStylesPatternMatchesItsGoldenImage)
{
    const TPlxGradientRamp ramp = IndexRamp();
    for (int style = 0; style <= gsLast; ++style) {
        TBitmap32 p;
        TPlxGradientData::DrawPattern(TPlxGradientStyle(style), ramp, p);
        const QString path = QStringLiteral(VELMORA_TEST_DATA "/gradient-%1.png").arg(StyleNames[style]);
        // An update run only writes images and compares nothing. The new images have to be looked
        // at, and a run without the variable does the checking.
        if (qEnvironmentVariableIsSet("VELMORA_UPDATE_GOLDEN")) {
            QDir().mkpath(QStringLiteral(VELMORA_TEST_DATA));
            ASSERT_TRUE(p.ToImage().save(path));
            continue;
        }
        // The loaded file may come in another pixel format, so it is brought to 32 bits with
        // alpha. Converting a null image gives a null image, so the check below still catches a
        // missing file.
        const QImage golden = QImage(path).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(golden.isNull()) << path.toStdString();
        // The sizes come first because the loop takes its bounds from p and would otherwise read
        // outside a smaller golden image.
        ASSERT_EQ(golden.width(), p.Width()) << StyleNames[style];
        ASSERT_EQ(golden.height(), p.Height()) << StyleNames[style];
        for (int y = 0; y < p.Height(); ++y)
            for (int x = 0; x < p.Width(); ++x)
                ASSERT_EQ(golden.pixel(x, y), p.Pixel(x, y)) << StyleNames[style] << " " << x << "," << y;
    }
    // An ordinal outside the table draws the default style, not past its end.
    TBitmap32 p;
    TPlxGradientData::DrawPattern(TPlxGradientStyle(99), ramp, p);
    EXPECT_EQ(p.Width(), 256);
    EXPECT_EQ(p.Height(), 1);
}

TEST(PlxGradient, AngleTurnsThePatternBeforeItIsStretched)
{
    auto g = Gradient({Black, White});
    const TBitmap32 flat = Drawn(*g, 64, 64);
    // Stretched over 64 columns, each column spans about four steps: column 4 lies near step 16
    // and column 60 near step 240, which leaves room for the resampler.
    EXPECT_LT(RedComponent(flat.Pixel(4, 30)), 30);
    EXPECT_GT(RedComponent(flat.Pixel(60, 30)), 220);
    EXPECT_EQ(flat.Pixel(20, 5), flat.Pixel(20, 60));

    // -90 and 270 are the same turn, and 90 runs the other way, so the check below compares the
    // difference without its sign.
    for (const float angle : {90.0f, -90.0f, 270.0f}) {
        g->SetAngle(angle);
        const TBitmap32 turned = Drawn(*g, 64, 64);
        // Varies down the buffer, not across it.
        EXPECT_GT(std::abs(RedComponent(turned.Pixel(30, 4)) - RedComponent(turned.Pixel(30, 60))), 180) << angle;
        EXPECT_NEAR(RedComponent(turned.Pixel(4, 30)), RedComponent(turned.Pixel(60, 30)), 2) << angle;
    }
    // The corners a turned pattern leaves are filled with the pattern, never
    // left clear.
    g->SetStyle(gsRadialC);
    // 30 degrees leaves corners the turned pattern does not reach by itself. Drawn starts from a
    // clear bitmap, so a corner left out would show alpha below 255.
    g->SetAngle(30);
    const TBitmap32 radial = Drawn(*g, 50, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x)
            ASSERT_EQ(AlphaComponent(radial.Pixel(x, y)), 255) << x << "," << y;
}

TEST(PlxGradient, EqualColoursPaintOneColourToTheLastPixelOnTheViewsBuffer)
{
    // The document view's buffers (and so pages, layers and fill caches)
    // carry the linear resampler with a transparent edge; a gradient whose
    // colours are one colour is that colour everywhere on them, at any angle.
    TBitmap32 buffer(61, 37);
    // With a transparent edge, linear sampling at the border mixes in clear pixels. Blended on the
    // buffer, these would let the ground shine through in the outer rows and columns.
    buffer.SetResampler({rkLinear, pamTransparentEdge, kkBox});
    buffer.SetCombineMode(cmBlend);
    const TArrayOfColor32 cases[] = {{Black, Black}, {0xFF000080u, 0xFF000080u}, {White, White, White}};
    for (const TArrayOfColor32& colours : cases)
        for (int style = 0; style <= gsLast; ++style)
            for (const float angle : {0.0f, 30.0f, 90.0f}) {
                auto g = Gradient(colours, TPlxGradientStyle(style));
                g->SetAngle(angle);
                // The buffer is reused for all cases, so it is reset to a green none of them
                // contains. Otherwise the same colour left from the last style could hide a gap.
                buffer.Clear(Color32(0x20, 0xC0, 0x40));
                g->Draw(&buffer);
                for (int y = 0; y < buffer.Height(); ++y)
                    for (int x = 0; x < buffer.Width(); ++x)
                        ASSERT_EQ(buffer.Pixel(x, y), colours[0])
                            << StyleNames[style] << " at " << angle << " degrees, pixel " << x << "," << y << " "
                            << std::hex << buffer.Pixel(x, y);
            }
}

TEST(PlxGradient, ColoursTravelAsHexTextWithASeparatorAfterEach)
{
    auto g = Gradient({Red, Blue});
    TPlxXml xml;
    // The null second argument means no pack, so the colours go into the XML and nothing else is
    // collected.
    ASSERT_TRUE(g->Save(&xml, nullptr));
    EXPECT_EQ(xml.Root()->Value(), QStringLiteral("$FFFF0000;$FF0000FF;"));
    auto back = PlxCreate<TPlxGradient>();
    ASSERT_TRUE(LoadInto(*back, xml.SaveToBytes()));
    EXPECT_EQ(back->Colors(), (TArrayOfColor32{Red, Blue}));

    struct Case {
        const char* Text;
        TArrayOfColor32 Colors;
    };
    // Spaces around an entry are dropped, and empty or unreadable entries are skipped without
    // ending the list. An entry without the dollar sign is decimal: 12 is the colour 0x0000000C,
    // and -1 wraps to 0xFFFFFFFF. The last separator may be missing.
    const Case cases[] = {
        {"", {}},
        {"$FFFF0000", {Red}},
        {"$FFFF0000;;zz;12;", {Red, 12}},
        {" $FF0000FF ; -1;", {Blue, 0xFFFFFFFFu}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TPlxGradientData::TextToColors(QString::fromLatin1(c.Text)), c.Colors) << c.Text;
}

TEST(PlxGradient, ListEditsStayInsideTheList)
{
    auto g = PlxCreate<TPlxGradient>();
    EXPECT_EQ(g->AddColor(), 0);
    EXPECT_EQ(g->AddColor(1, 2, 3), 1);
    EXPECT_EQ(g->Colors(), (TArrayOfColor32{0, Color32(1, 2, 3)}));
    // With two colours the valid places are 0 and 1, so 2 is the first one past the end. Such
    // calls leave the list unchanged.
    for (const int id : {-1, 2, 1000})
        g->RemoveColor(id);
    EXPECT_EQ(g->Colors().size(), 2u);
    g->RemoveColor(0);
    EXPECT_EQ(g->Colors(), (TArrayOfColor32{Color32(1, 2, 3)}));

    g->SetStyle(gsDiamond);
    // The last style is 22, so 23 is just past it. A bad ordinal is ignored and the style set
    // before stays; it is not limited to the nearest one.
    g->SetStyle(TPlxGradientStyle(23));
    g->SetStyle(TPlxGradientStyle(-1));
    EXPECT_EQ(g->Style(), gsDiamond);
    g->SetShift(3);
    g->SetAngle(12);
    g->SetReverse(true);
    g->Empty();
    EXPECT_TRUE(g->Colors().empty());
    EXPECT_EQ(g->Style(), gsLinearH);
    EXPECT_EQ(g->Shift(), 1);
    EXPECT_EQ(g->Angle(), 0);
    EXPECT_FALSE(g->Reverse());
}

TEST(PlxGradient, BadOrdinalsAndNumbersLoadAsDefaults)
{
    for (const char* doc :
         {R"(<TPlxGradient Style="99">$FFFF0000;$FF0000FF;</TPlxGradient>)",
          R"(<TPlxGradient Style="-7" Shift="nan" Angle="inf">$FFFF0000;$FF0000FF;</TPlxGradient>)"}) {
        auto g = PlxCreate<TPlxGradient>();
        ASSERT_TRUE(LoadInto(*g, doc)) << doc;
        EXPECT_EQ(g->Style(), gsLinearH) << doc;
        // Text such as nan and inf reads as a number, so it has to be replaced on loading before
        // it reaches the ramp or the rotation.
        EXPECT_TRUE(std::isfinite(g->Shift()));
        EXPECT_TRUE(std::isfinite(g->Angle()));
        const TBitmap32 b = Drawn(*g, 16, 16);
        EXPECT_EQ(AlphaComponent(b.Pixel(8, 8)), 255);
    }
}

TEST(PlxGradient, AFileNameLoadsItsFileOrEmptiesTheGradient)
{
    TempFolder dir;
    const QString file = dir.File(QStringLiteral("sunset.xml"));
    auto source = Gradient({Red, Blue}, gsDiamond);
    source->SetAngle(45);
    ASSERT_TRUE(source->Save(file, nullptr));

    auto g = Gradient({Black, White});
    // Reads the file at once and replaces colours, style and angle together, so the black and
    // white list set before is gone.
    g->SetFileName(file);
    EXPECT_EQ(g->FileName(), file);
    EXPECT_EQ(g->Colors(), (TArrayOfColor32{Red, Blue}));
    EXPECT_EQ(g->Style(), gsDiamond);
    EXPECT_EQ(g->Angle(), 45);

    // An empty name, a name without a name part, a missing file: empty.
    for (const QString& name :
         {QString(), dir.File(QStringLiteral("missing.xml")), dir.Path() + QStringLiteral("/.xml")}) {
        auto other = Gradient({Black, White}, gsArrowL);
        // A good file is loaded first, so the checks show that the failing name clears loaded
        // content as well, and brings the style back from Diamond to LinearH.
        other->SetFileName(file);
        other->SetFileName(name);
        EXPECT_TRUE(other->Colors().empty()) << name.toStdString();
        EXPECT_EQ(other->Style(), gsLinearH);
    }
}

TEST(PlxGradient, ADocumentsFileIsReadOneLevelAndAMissingOneKeepsItsColours)
{
    TempFolder dir;
    const QString a = dir.File(QStringLiteral("a.xml")), b = dir.File(QStringLiteral("b.xml"));
    // A names B and B names A.
    auto ga = Gradient({Red, Blue}, gsRadialC);
    auto gb = Gradient({Black, White}, gsArrowU);
    ga->Save(a, nullptr);
    gb->Save(b, nullptr);
    TPlxXml xa, xb;
    ASSERT_TRUE(xa.LoadFromFile(a));
    ASSERT_TRUE(xb.LoadFromFile(b));
    // The names are written into the finished files. SetFileName on the gradients would load the
    // other file and overwrite the content each is meant to have.
    xa.Root()->SetPropertyText(QStringLiteral("FileName"), b);
    xb.Root()->SetPropertyText(QStringLiteral("FileName"), a);
    ASSERT_TRUE(xa.SaveToFile(a));
    ASSERT_TRUE(xb.SaveToFile(b));

    auto g = PlxCreate<TPlxGradient>();
    g->SetFileName(a);
    EXPECT_EQ(g->FileName(), a);
    EXPECT_EQ(g->Colors(), (TArrayOfColor32{Red, Blue}));
    // A document naming A: A's content, A's name; B is never followed.
    auto doc = PlxCreate<TPlxGradient>();
    // The document's own style 1 and green colours differ from what A holds, so the checks can
    // tell which side won: the file does, when it can be read.
    ASSERT_TRUE(
        LoadInto(*doc, QStringLiteral(R"(<TPlxGradient Style="1" FileName="%1">$FF00FF00;$FF00FF00;</TPlxGradient>)")
                           .arg(a)
                           .toUtf8()));
    EXPECT_EQ(doc->FileName(), a);
    EXPECT_EQ(doc->Style(), gsRadialC);
    EXPECT_EQ(doc->Colors(), (TArrayOfColor32{Red, Blue}));

    // A template shipped without its gradient file keeps the gradient it
    // carries itself.
    auto kept = PlxCreate<TPlxGradient>();
    // Unlike SetFileName, loading a document with a missing file does not empty the gradient. The
    // style, the colours and the name itself all stay as the document gives them.
    ASSERT_TRUE(
        LoadInto(*kept, QStringLiteral(R"(<TPlxGradient Style="21" FileName="%1">$FF00FF00;$FFFFFFFF;</TPlxGradient>)")
                            .arg(dir.File(QStringLiteral("gone.xml")))
                            .toUtf8()));
    EXPECT_EQ(kept->Style(), gsDiamond);
    EXPECT_EQ(kept->Colors(), (TArrayOfColor32{0xFF00FF00u, White}));
    EXPECT_EQ(kept->FileName(), dir.File(QStringLiteral("gone.xml")));
}

TEST(PlxGradient, APackCarriesTheGradientFileUnderItsCrcName)
{
    TempFolder dir;
    const QString file = dir.File(QStringLiteral("sky.xml"));
    ASSERT_TRUE(Gradient({Red, Blue})->Save(file, nullptr));
    auto g = PlxCreate<TPlxGradient>();
    g->SetFileName(file);
    auto pack = PlxCreate<TPlxPacked>();
    TPlxXml xml;
    ASSERT_TRUE(g->Save(&xml, pack.get()));
    const QString stored = xml.Root()->GetProperty(QStringLiteral("FileName"), QString());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}\\.xml$")).match(stored).hasMatch())
        << stored.toStdString();
    // Saving the same file a second time must not add a second block, so the count stays at 1. The
    // stored name comes from a checksum, so equal content gives an equal name.
    ASSERT_TRUE(g->Save(&xml, pack.get()));
    EXPECT_EQ(pack->Count(), 1);
    EXPECT_EQ(pack->Item(0)->ClassName(), QStringLiteral("TPlxPackedBlockFile"));
}
