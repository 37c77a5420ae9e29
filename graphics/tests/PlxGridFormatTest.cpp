// Snap grids and formats.

#include "graphics/PlxFormat.h"
#include "graphics/PlxGrid.h"
#include "graphics/PlxXml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

QByteArray Saved(TPlxObject4& object)
{
    TPlxXml xml;
    EXPECT_TRUE(object.Save(&xml, nullptr));
    return xml.SaveToBytes();
}

// Saves, loads into a fresh object and saves again; equal bytes mean that writer and reader agree.
// A fatal check leaves only this helper, and the calling test goes on.
template <class T> void ExpectRoundTrip(T& object)
{
    const QByteArray first = Saved(object);
    auto copy = PlxCreate<T>();
    TPlxXml xml;
    ASSERT_TRUE(xml.LoadFromBytes(first));
    ASSERT_TRUE(copy->Load(&xml, nullptr));
    EXPECT_EQ(Saved(*copy), first);
}

// Gives the object back even when loading failed; the failed check is recorded and the caller's
// own checks still run.
template <class T> TPlxOwned<T> Loaded(const QByteArray& Document)
{
    auto object = PlxCreate<T>();
    TPlxXml xml;
    EXPECT_TRUE(xml.LoadFromBytes(Document));
    EXPECT_TRUE(object->Load(&xml, nullptr));
    return object;
}

// A page of a given client size with a grid on it. A plain graphic does not
// free what names it as owner, so the grid is held here and freed first.
struct Page {
    // The order of these members matters: they are destroyed in reverse, which is what frees the
    // grid before the page it names as owner.
    TPlxOwned<TPlxGraphic2> page = PlxCreate<TPlxGraphic2>();
    TPlxOwned<TPlxGridRect> grid;
    explicit Page(float width = 720, float height = 576)
    {
        page->SetLocation({0, 0, width, height});
        grid = PlxCreate<TPlxGridRect>(page.get());
    }
};

} // namespace

TEST(PlxGridRect, OffsetCentresTheCellsThatFit)
{
    Page p(720, 576);
    EXPECT_FALSE(p.grid->Enable());
    EXPECT_FALSE(p.grid->Visible());
    p.grid->SetSize({32, 32});
    EXPECT_EQ(p.grid->Offset(), (TFloatPoint{8, 0})); // 22 cells fill 704; 18 cells fill 576
    p.grid->SetCenter(false);
    EXPECT_EQ(p.grid->Offset(), (TFloatPoint{0, 0}));
    p.grid->SetCenter(true);
    p.grid->SetSize({100, 50});
    // Half of what the whole cells leave over: 7 cells of 100 leave 20 of 720, and 11 cells of 50
    // leave 26 of 576, giving 10 and 13.
    EXPECT_EQ(p.grid->Offset(), (TFloatPoint{10, 13}));
    // A grid without a page has no offset.
    auto lone = PlxCreate<TPlxGridRect>();
    lone->SetSize({32, 32});
    EXPECT_EQ(lone->Offset(), (TFloatPoint{0, 0}));
}

TEST(PlxGridRect, WritersLimitTheirValues)
{
    Page p;
    // Each row pairs a call with the value it must leave behind. The lambdas hold the page by
    // reference and run in order on one grid. A cell size is kept at 1 or more, so dividing the
    // page into cells never divides by 0.
    struct Case {
        const char* name;
        std::function<void()> set;
        std::function<bool()> check;
    } cases[] = {
        {"transparent 1", [&] { p.grid->SetTransparent(1); }, [&] { return p.grid->Transparent() == 0.8f; }},
        {"transparent 0", [&] { p.grid->SetTransparent(0); }, [&] { return p.grid->Transparent() == 0.2f; }},
        {"size (0, 5)",
         [&] {
             p.grid->SetSize({0, 5});
         },
         [&] {
             return p.grid->Size() == TFloatPoint{1, 5};
         }},
        {"size huge",
         [&] {
             p.grid->SetSize({1e9f, 3});
         },
         [&] {
             return p.grid->Size() == TFloatPoint{10000, 3};
         }},
        {"magnet 0", [&] { p.grid->SetMagnet(0); }, [&] { return p.grid->Magnet() == 1; }},
    };
    for (const auto& c : cases) {
        c.set();
        EXPECT_TRUE(c.check()) << c.name;
    }
}

TEST(PlxGridRect, SnapsPointsAndTheEdgesAHandleMoves)
{
    Page p;
    // Without centring the offset is 0, so the lines lie at multiples of 32 and the numbers below
    // can be checked by hand.
    p.grid->SetCenter(false);
    p.grid->SetSize({32, 32});
    p.grid->SetMagnet(8);
    // Off: everything comes back as it went in.
    EXPECT_EQ(p.grid->Align(TFloatPoint{37, 37}), (TFloatPoint{37, 37}));
    EXPECT_EQ(p.grid->Align(TFloatRect{37, 37, 100, 100}, 4, false), (TFloatRect{37, 37, 100, 100}));
    p.grid->SetEnable(true);
    // 37 is 5 away from the line at 32 and snaps; 50 is 14 away from the nearest line, at 64,
    // which is beyond the magnet of 8, so it stays.
    EXPECT_EQ(p.grid->Align(TFloatPoint{37, 50}), (TFloatPoint{32, 50}));

    struct Case {
        const char* name;
        TFloatRect in;
        // The handles count from 1, row by row: 1 is top-left, 5 the centre, which moves the whole
        // rectangle, and 9 bottom-right. Only the edges a handle moves can snap. Snapping 37 to 32
        // is refused when the right edge is at 40, since the side would be just 8.
        int corner;
        // When set, the other side is recomputed from the snapped one. For the right handle 98
        // snaps to 96, the height becomes 50 * 96 / 98 = 48.98, and it is spread around the old
        // middle at 25, giving 0.51 to 49.49.
        bool prop;
        TFloatRect out;
    } cases[] = {
        {"left handle snaps beside a far right edge", {37, 10, 100, 60}, 4, false, {32, 10, 100, 60}},
        {"left handle keeps a side over 10", {37, 10, 40, 60}, 4, false, {37, 10, 40, 60}},
        {"left handle beyond the magnet", {45, 10, 100, 60}, 4, false, {45, 10, 100, 60}},
        {"top-left snaps both", {37, 30, 100, 100}, 1, false, {32, 32, 100, 100}},
        {"bottom-right snaps both", {0, 0, 98, 61}, 9, false, {0, 0, 96, 64}},
        {"top-right snaps both", {0, 30, 98, 130}, 3, false, {0, 32, 96, 130}},
        {"bottom-left snaps both", {35, 0, 200, 62}, 7, false, {32, 0, 200, 64}},
        {"right recentres top and bottom", {0, 0, 98, 50}, 6, true, {0, 0.5102f, 96, 49.4898f}},
        {"bottom recentres left and right", {0, 0, 100, 62}, 8, true, {-1.6129f, 0, 101.6129f, 64}},
        // With proportions (2:1), the other side follows from its anchor.
        {"top-left keeps the proportion", {4, 34, 204, 134}, 1, true, {0, 32, 204, 134}},
        {"top recentres left and right", {0, 30, 200, 130}, 2, true, {2, 32, 198, 130}},
        {"the move keeps the size", {35, 30, 135, 90}, 5, false, {32, 32, 132, 92}},
        {"the move: left beats right", {33, 0, 127, 20}, 5, false, {32, 0, 126, 20}},
        {"no such handle", {37, 37, 100, 100}, 10, false, {37, 37, 100, 100}},
    };
    // In a move one offset shifts both opposite edges, which keeps the size. If both could snap,
    // the left one decides: 33 goes to 32 and takes the right edge from 127 to 126, although 128
    // was just as near.
    for (const auto& c : cases) {
        const TFloatRect got = p.grid->Align(c.in, c.corner, c.prop);
        EXPECT_NEAR(got.Left, c.out.Left, 1e-3) << c.name;
        EXPECT_NEAR(got.Top, c.out.Top, 1e-3) << c.name;
        EXPECT_NEAR(got.Right, c.out.Right, 1e-3) << c.name;
        EXPECT_NEAR(got.Bottom, c.out.Bottom, 1e-3) << c.name;
    }
}

TEST(PlxGridRect, PaintsStippledLinesOnlyWhenVisibleAndAskedForHandles)
{
    Page p(64, 64);
    p.grid->SetSize({16, 16});
    // The buffer is larger than the page, so that the checks can also see that nothing is drawn
    // beyond its edge.
    TBitmap32 buffer(70, 70);
    p.grid->Paint(&buffer, pf_Corner);
    EXPECT_EQ(buffer.Pixel(16, 5), 0u); // not visible yet
    p.grid->SetVisible(true);
    p.grid->Paint(&buffer, pf_Bitmap);
    EXPECT_EQ(buffer.Pixel(16, 5), 0u); // handles not asked for
    // A transparency of 0.2 leaves 0.8 * 255 = 204 as the alpha of the lines.
    p.grid->SetTransparent(0.2f);
    p.grid->Paint(&buffer, pf_Corner);
    // Lines at 0, 16, 32, 48, 64; dark for three pixels, light for three.
    EXPECT_EQ(buffer.Pixel(16, 1), SetAlpha(0x3F3F3F, 204));
    EXPECT_EQ(buffer.Pixel(16, 4), SetAlpha(0xBFBFBF, 204));
    EXPECT_EQ(buffer.Pixel(17, 4), 0u);
    // The line on the page's far edge is drawn as well, and the next column stays empty. Row 20
    // lies between two horizontal lines, so only the vertical one can colour it.
    EXPECT_NE(buffer.Pixel(64, 20), 0u);
    EXPECT_EQ(buffer.Pixel(65, 20), 0u);
}

TEST(PlxGridRect, DocumentsRoundTripAndHostileValuesAreLimited)
{
    Page p;
    p.grid->SetSize({24, 40});
    p.grid->SetMagnet(6);
    p.grid->SetTransparent(0.3f);
    p.grid->SetEnable(true);
    ExpectRoundTrip(*p.grid);
    auto hostile = Loaded<TPlxGridRect>("<TPlxGridRect Size.X=\"0\" Size.Y=\"-1e30\" Magnet=\"0\" "
                                        "Transparent=\"7\" Offset.X=\"nan\" Offset.Y=\"1e30\"/>");
    EXPECT_EQ(hostile->Size(), (TFloatPoint{1, 1}));
    EXPECT_EQ(hostile->Magnet(), 1);
    EXPECT_EQ(hostile->Transparent(), 0.8f);
    // This grid has no page to work its offset out from, so the loaded one stays, within its
    // limits; the value that is not a number becomes 0.
    EXPECT_EQ(hostile->Offset(), (TFloatPoint{0, 10000}));
    // Align gives its input back while the grid is off, so without this the check below would not
    // reach the snapping.
    hostile->SetEnable(true);
    const TFloatPoint snapped = hostile->Align(TFloatPoint{3.4f, 7.6f});
    EXPECT_TRUE(std::isfinite(snapped.X) && std::isfinite(snapped.Y));
}

TEST(PlxGridAngle, SnapsToMultiplesOfTheStep)
{
    auto grid = PlxCreate<TPlxGridAngle>();
    struct Case {
        // An angle snaps when it is less than noise away from a multiple of step: 357 is 3 short
        // of 360 and becomes 360, not 0, while 95 is exactly 5 away and stays. A step of 0 or
        // less, or a negative noise, snaps nothing.
        float step, noise, in, out;
    } cases[] = {
        {90, 5, 357, 360},      {90, 5, 80, 80},  {90, 5, 3, 0},
        {90, 5, 94, 90},        {90, 5, 95, 95},  {90, 5, 85, 85}, // strict
        {0, 5, 3, 3},           {-45, 5, 3, 3},   {45, 5, 44, 45},
        {90, 5, 400, 400},      {90, -5, 90, 90}, {1e-30f, 5, 357, 357}, // a tiny step ends at once
        {7, 1, 363.5f, 363.5f},                                          // 364 lies beyond the last multiple up to 360
    };
    for (const auto& c : cases) {
        grid->SetStep(c.step);
        grid->SetNoise(c.noise);
        const float got = grid->Align(c.in);
        // With so small a step the exact multiple doesn't matter, only that the call returns and
        // the result lies within the noise. Comparing floats with == works here because both come
        // from the same literal.
        if (c.step == 1e-30f) {
            EXPECT_NEAR(got, c.in, 5) << c.step;
        } else {
            EXPECT_FLOAT_EQ(got, c.out) << c.step << " " << c.in;
        }
    }
    ExpectRoundTrip(*grid);
}

TEST(PlxFormat, DefaultsLimitsAndTheOwnersPages)
{
    auto page = PlxCreate<TPlxFormatPage>();
    EXPECT_EQ(page->FormatName(), QStringLiteral("Standart"));
    EXPECT_EQ(page->Size(), (TFloatPoint{800, 600}));
    auto print = PlxCreate<TPlxFormatPrint>();
    EXPECT_TRUE(print->FormatName().isEmpty());

    // An element without attributes.
    auto bare = Loaded<TPlxFormatPrint>("<TPlxFormatPrint/>");
    EXPECT_EQ(bare->Units(), u_Px);
    EXPECT_EQ(bare->Dpi(), 96);
    EXPECT_TRUE(bare->FormatName().isEmpty());
    EXPECT_EQ(bare->Size(), (TFloatPoint{800, 600}));
    EXPECT_EQ(bare->PaperSize(), (TFloatPoint{210, 297}));
    EXPECT_EQ(bare->GridSize(), (TFloatPoint{0, 0}));
    EXPECT_EQ(bare->Margin(), (TFloatRect{5, 5, 5, 5}));
    EXPECT_EQ(bare->Border(), (TFloatPoint{1, 1}));

    print->SetSize({-5, 20000});
    // Sizes are limited to 0 to 10000, but the grid size below only to 1000, each coordinate on
    // its own.
    EXPECT_EQ(print->Size(), (TFloatPoint{0, 10000}));
    print->SetGridSize({2000, 3});
    EXPECT_EQ(print->GridSize(), (TFloatPoint{1000, 3}));
    print->SetMargin({-1, 2, 3, 1e9f});
    EXPECT_EQ(print->Margin(), (TFloatRect{0, 2, 3, 10000}));

    // Hostile: sizes limited, an ordinal outside the units is pixels.
    auto hostile = Loaded<TPlxFormatPrint>("<TPlxFormatPrint Units=\"99\" Size.X=\"-3\" Size.Y=\"1e20\" "
                                           "PaperSize.X=\"nan\" GridSize.X=\"5000\" Border.Y=\"-2\"/>");
    EXPECT_EQ(hostile->Units(), u_Px);
    EXPECT_EQ(hostile->Size(), (TFloatPoint{0, 10000}));
    EXPECT_EQ(hostile->PaperSize().X, 210); // unreadable: the default
    EXPECT_EQ(hostile->GridSize().X, 1000);
    EXPECT_EQ(hostile->Border().Y, 0);

    print->SetUnits(u_Mm);
    print->SetDpi(300);
    // Letters outside ASCII, so the round trip also covers the text encoding of the document.
    print->SetFormatName(QStringLiteral("Меню DVD"));
    print->SetProducerName(QStringLiteral("P"));
    print->SetModelName(QStringLiteral("M"));
    print->SetPaperSize({100.5f, 200});
    ExpectRoundTrip(*print);
}

namespace {

// An owner that resizes its pages with the format.
class TFormatHolder : public TPlxObject5, public IPlxFormatOwner {
    PLX_OBJECT(TFormatHolder)

public:
    std::vector<TFloatPoint> applied;
    void ApplyFormatSize(const TFloatPoint& Size) override { applied.push_back(Size); }
};

} // namespace

TEST(PlxFormat, EveryPropertyUndoesAndRedoes)
{
    TPlxHistory history;
    auto holder = PlxCreate<TFormatHolder>();
    // Only the holder is given the history. The format never gets one itself and must find it
    // through its owner for its changes to be recorded.
    holder->SetHistory(&history);
    // The holder does not free what names it as owner: the format is held
    // here and freed before it.
    const auto format = PlxCreate<TPlxFormatPrint>(holder.get());
    history.SetEnable(true);

    const QByteArray before = Saved(*format);
    // Entry i is the document after i changes, so ten changes give eleven entries and each undo or
    // redo has one exact state to match.
    std::vector<QByteArray> steps{before};
    const std::function<void()> changes[] = {
        [&] { format->SetUnits(u_Inch); },
        [&] { format->SetDpi(150); },
        [&] { format->SetFormatName(QStringLiteral("PAL")); },
        [&] {
            format->SetSize({720, 576});
        },
        [&] { format->SetProducerName(QStringLiteral("Epson")); },
        [&] { format->SetModelName(QStringLiteral("R200")); },
        [&] {
            format->SetPaperSize({120, 120});
        },
        [&] {
            format->SetGridSize({2, 3});
        },
        [&] {
            format->SetMargin({1, 2, 3, 4});
        },
        [&] {
            format->SetBorder({0, 2});
        },
    };
    for (const auto& change : changes) {
        change();
        steps.push_back(Saved(*format));
        // Each change must show in the saved document, otherwise comparing the states after an
        // undo would prove nothing about that property.
        EXPECT_NE(steps.back(), steps[steps.size() - 2]);
    }
    EXPECT_EQ(holder->applied, (std::vector<TFloatPoint>{{720, 576}}));
    // Undoing from state i must give state i - 1. The loop ends at 1, which also keeps the
    // unsigned index from wrapping below 0.
    for (size_t i = steps.size() - 1; i > 0; --i) {
        history.Undo();
        EXPECT_EQ(Saved(*format), steps[i - 1]) << i;
    }
    for (size_t i = 1; i < steps.size(); ++i) {
        history.Redo();
        EXPECT_EQ(Saved(*format), steps[i]) << i;
    }
    // Undoing the size does not resize the pages again: their own entries do.
    EXPECT_EQ(holder->applied.size(), 1u);
}
