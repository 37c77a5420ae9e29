// Graphic base and geometry: what a graphic asks its view, unit conversions,
// printing, the list's hit tests and mouse routing, the three rectangles,
// rotation and the control points.

#include "graphics/PlxGraphic.h"
#include "graphics/PlxGraphicEx.h"
#include "graphics/PlxXml.h"
#include "graphics/tests/PlxTestClasses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Stands in for the document view: answers every question from its fields.
struct FakeView {
    TPlxOwned<TPlxGraphic> root = PlxCreate<TPlxGraphic>();
    bool printMode = false;
    TPlxUnits units = u_Mm;
    float dpi = 300;
    float design = 1;
    TFloatPoint shift{0, 0}, scale{1, 1};

    // The handlers capture this and read the fields at the moment they are asked, so a test can
    // change a field and the next question sees the new value. A FakeView has to stay where it was
    // built, because moving it would leave the handlers pointing at the old place.
    FakeView()
    {
        root->OnGetPrintMode = [this](TPlxGraphic*, bool& m) { m = printMode; };
        root->OnSetPrintMode = [this](TPlxGraphic*, bool m) { printMode = m; };
        root->OnGetUnits = [this](TPlxGraphic*, TPlxUnits& u) { u = units; };
        root->OnGetDpi = [this](TPlxGraphic*, float& d) { d = dpi; };
        root->OnGetDesign = [this](TPlxGraphic*, float& s) { s = design; };
        root->OnGetViewport = [this](TPlxGraphic*, TFloatPoint& sh, TFloatPoint& sc) {
            sh = shift;
            sc = scale;
        };
    }
};

// A graphic that remembers what it saw while painting and answers hit tests
// as told.
class TProbe : public TPlxGraphic3 {
    PLX_OBJECT(TProbe)

public:
    // The answers for handles and for the body, where crNone means not hit. The point handed to
    // HitTest is ignored, so a test steers the list through these two fields alone.
    TCursor handle = crNone, body = crNone;
    std::vector<std::string>* log = nullptr;
    // Starts at values no test expects, so a paint that never ran can't pass for one at shift 0
    // and scale 1.
    TFloatPoint paintedShift{-1, -1}, paintedScale{-1, -1};
    int paints = 0;
    // The level seen by the last DoUpdate; -1 means that no update has run since the test last
    // reset it.
    int lastLevel = -1;

    TCursor HitTest(const TFloatPoint&, TPlxHitTestFlag Flag) override { return Flag == htf_Corner ? handle : body; }
    void Paint(TBitmap32*, TPlxPaintFlag) override
    {
        ++paints;
        // The viewport is read during the paint because Print swaps it only for that time; read
        // afterwards, it would be the view's own again.
        GetViewport(paintedShift, paintedScale);
    }
    void MouseUp(TMouseButton, TShiftState, const TFloatPoint&) override { Note("up"); }
    void MouseClick(TMouseButton, TShiftState, const TFloatPoint&) override { Note("click"); }
    void MouseDown(TMouseButton, TShiftState, const TFloatPoint&) override { Note("down"); }
    void MouseMove(TShiftState, const TFloatPoint&) override { Note("move"); }

protected:
    void DoUpdate() override { lastLevel = UpdateLevel(); }

private:
    void Note(const char* what)
    {
        // Without a log the call is dropped. The unique name goes in front so that two probes
        // sharing one log can be told apart.
        if (log)
            log->push_back(UniqueName().toStdString() + " " + what);
    }
};

// The tolerance is inclusive and applies to each axis on its own. A NaN coordinate makes the
// comparison false, so it counts as not near.
bool Near(const TFloatPoint& a, const TFloatPoint& b, float eps = 1e-3f)
{
    return std::fabs(a.X - b.X) <= eps && std::fabs(a.Y - b.Y) <= eps;
}

bool Near(const TFloatRect& a, const TFloatRect& b, float eps = 1e-3f)
{
    return std::fabs(a.Left - b.Left) <= eps && std::fabs(a.Top - b.Top) <= eps &&
           std::fabs(a.Right - b.Right) <= eps && std::fabs(a.Bottom - b.Bottom) <= eps;
}

// Gives the document as bytes, which lets tests compare all saved properties at once. The check is
// EXPECT rather than ASSERT because a fatal gtest assertion can only be used in a function
// returning void.
QByteArray Saved(TPlxObject4& object)
{
    TPlxXml xml;
    EXPECT_TRUE(object.Save(&xml, nullptr));
    return xml.SaveToBytes();
}

} // namespace

TEST(PlxGraphic, AskItsViewThroughTheOwnerChainOrWorksAlone)
{
    auto alone = PlxCreate<TPlxGraphic>();
    // The 0 here and the 9s below differ from the expected answers, which shows that GetDesign and
    // GetViewport really write their outputs when there is no owner to ask.
    float design = 0;
    alone->GetDesign(design);
    TFloatPoint shift{9, 9}, scale{9, 9};
    alone->GetViewport(shift, scale);
    EXPECT_EQ(alone->Dpi(), 96);
    EXPECT_EQ(alone->Units(), u_Px);
    EXPECT_EQ(design, 1);
    EXPECT_EQ(shift, (TFloatPoint{0, 0}));
    EXPECT_EQ(scale, (TFloatPoint{1, 1}));

    // The questions climb from layer to list to page to the view's root. Locals are destroyed in
    // reverse order, so each owner declared here outlives what names it as owner.
    FakeView view;
    view.design = 2;
    view.shift = {3, 4};
    auto page = PlxCreate<TPlxGraphic2>(view.root.get());
    auto list = PlxCreate<TPlxGraphicList>(page.get()); // lists are passed through
    auto* layer = TPlxObject::Create<TProbe>(list.get());
    EXPECT_EQ(layer->Dpi(), 300);
    EXPECT_EQ(layer->Units(), u_Mm);
    layer->GetDesign(design);
    EXPECT_EQ(design, 2);
    layer->GetViewport(shift, scale);
    EXPECT_EQ(shift, (TFloatPoint{3, 4}));
    // Document units shown in design units and back.
    EXPECT_EQ(layer->OrigToDesign(5.0f), 10);
    // Design units are document units times the design scale, so with a scale of 2 the way back
    // halves each edge.
    EXPECT_EQ(layer->DesignToOrig(TFloatRect{2, 4, 6, 8}), (TFloatRect{1, 2, 3, 4}));
}

TEST(PlxGraphic, ConversionsBetweenScreenAndDocument)
{
    FakeView view;
    view.shift = {5, 7};
    view.scale = {2, 3};
    auto g = PlxCreate<TPlxGraphic>(view.root.get());
    // The screen point is the document point times the scale plus the shift, per axis: 10 * 2 + 5
    // = 25 and 10 * 3 + 7 = 37.
    EXPECT_EQ(g->ViewToScreen(TFloatPoint{10, 10}), (TFloatPoint{25, 37}));
    // With the flag, Y is converted with the X scale and shift as well, giving 25 instead of 37.
    // The overload for a single number uses the X values too.
    EXPECT_EQ(g->ViewToScreen(TFloatPoint{10, 10}, true), (TFloatPoint{25, 25}));
    EXPECT_EQ(g->ViewToScreen(10.0f), 25);
    EXPECT_EQ(g->ScreenToView(TFloatPoint{25, 37}), (TFloatPoint{10, 10}));
    // The inverse takes the shift off before dividing: (45 - 5) / 2 = 20 and (67 - 7) / 3 = 20.
    EXPECT_EQ(g->ScreenToView(TFloatRect{25, 37, 45, 67}), (TFloatRect{10, 10, 20, 20}));
    EXPECT_EQ(g->ScreenToView(25.0f), 10);

    // A scale that is 0 or not finite counts as 1 where it divides.
    for (float bad : {0.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        view.scale = {bad, bad};
        view.design = bad;
        // With the scale counted as 1 only the shift is left: 15 - 5 = 10 and 17 - 7 = 10.
        const TFloatPoint p = g->ScreenToView(TFloatPoint{15, 17});
        EXPECT_EQ(p, (TFloatPoint{10, 10})) << bad;
        EXPECT_EQ(g->DesignToOrig(4.0f), 4) << bad;
        EXPECT_TRUE(std::isfinite(g->ScreenToView(20.0f))) << bad;
    }
}

TEST(PlxGraphic, PrintDrawsAtScaleOneAndSizesAnEmptyBuffer)
{
    FakeView view;
    view.shift = {40, 50};
    view.scale = {3, 3};
    auto probe = PlxCreate<TProbe>(view.root.get());
    // An empty buffer takes its size from the position, rounded to whole pixels: 100.4 becomes 100
    // and 50.6 becomes 51. The view's scale of 3 has no part in it.
    probe->SetPosition({0, 0, 100.4f, 50.6f});
    TBitmap32 buffer;
    probe->Print(&buffer);
    EXPECT_EQ(buffer.Width(), 100);
    EXPECT_EQ(buffer.Height(), 51);
    EXPECT_EQ(probe->paints, 1);
    EXPECT_EQ(probe->paintedShift, (TFloatPoint{0, 0}));
    EXPECT_EQ(probe->paintedScale, (TFloatPoint{1, 1}));
    // Print must leave the view as it found it, with print mode off and the viewport below back at
    // scale 3.
    EXPECT_FALSE(view.printMode);
    TFloatPoint shift, scale;
    probe->GetViewport(shift, scale);
    EXPECT_EQ(scale, (TFloatPoint{3, 3}));

    // A plain graphic has no size of its own: an empty buffer stays empty, unpainted.
    auto plain = PlxCreate<TPlxGraphic>(view.root.get());
    TBitmap32 none;
    plain->Print(&none);
    EXPECT_TRUE(none.Empty());
    // A size no bitmap can hold prints nothing and fails nothing.
    probe->SetPosition({-10000, -10000, 10000, 10000});
    view.design = 1;
    TBitmap32 huge;
    EXPECT_NO_THROW(probe->Print(&huge));
}

TEST(PlxGraphicList, TopmostVisibleItemWinsHandlesFirst)
{
    auto list = PlxCreate<TPlxGraphicList>();
    auto* low = TPlxObject::Create<TProbe>(list.get());
    auto* high = TPlxObject::Create<TProbe>(list.get());
    auto* hidden = TPlxObject::Create<TProbe>(list.get());
    hidden->SetVisible(false);
    // The hidden item was created last and so lies on top. With 99 for both answers it would win
    // every case if the list asked it.
    hidden->handle = hidden->body = 99;

    // Each row gives the answers of the two visible items, then the expected active item and
    // cursor. The second row shows the order of the search: handles of all items come first, and
    // bodies count only when no handle was hit.
    struct Case {
        const char* name;
        TCursor lowHandle, lowBody, highHandle, highBody;
        TProbe* active;
        TCursor cursor;
    } cases[] = {
        {"both handles: the upper", 3, crNone, 4, crNone, high, 4},
        {"a lower handle beats an upper body", 3, crNone, crNone, 7, low, 3},
        {"bodies only: the upper", crNone, 5, crNone, 7, high, 7},
        {"nothing", crNone, crNone, crNone, crNone, nullptr, crNone},
    };
    float x = 0;
    for (const auto& c : cases) {
        low->handle = c.lowHandle;
        low->body = c.lowBody;
        high->handle = c.highHandle;
        high->body = c.highBody;
        x += 10; // beyond the distance that keeps the last answer
        EXPECT_EQ(list->HitTest({x, 0}), c.cursor) << c.name;
        EXPECT_EQ(list->Active(), c.active) << c.name;
    }
    TBitmap32 buffer(2, 2);
    list->Paint(&buffer, pf_Bitmap);
    EXPECT_EQ(low->paints, 1);
    EXPECT_EQ(hidden->paints, 0);
}

TEST(PlxGraphicList, TheMouseStaysWithTheItemPressedAndClicksAfterRelease)
{
    // The log is declared before the list so that it outlives the items that hold a pointer to it.
    std::vector<std::string> log;
    auto list = PlxCreate<TPlxGraphicList>();
    auto* a = TPlxObject::Create<TProbe>(list.get());
    auto* b = TPlxObject::Create<TProbe>(list.get());
    a->log = b->log = &log;
    a->body = 1;
    // This test makes a the active item, and the mouse calls below are forwarded to it.
    EXPECT_EQ(list->HitTest({0, 0}), 1);
    list->MouseMove(0, {1, 1}); // no button: not forwarded
    list->MouseDown(mbLeft, ssLeft, {0, 0});
    b->body = 2; // b now lies over the pointer, but the drag stays with a
    EXPECT_EQ(list->HitTest({50, 50}), 1);
    EXPECT_EQ(list->Active(), a);
    list->MouseMove(ssLeft, {50, 50});
    // At the release b lies on top, yet both calls go to a, since a took the press. The item hears
    // the up before the click.
    list->MouseUp(mbLeft, 0, {50, 50});
    const std::string n = a->UniqueName().toStdString();
    EXPECT_EQ(log, (std::vector<std::string>{n + " down", n + " move", n + " up", n + " click"}));
    EXPECT_EQ(list->Buttons(), 0u);
    // After the release the next test runs afresh, even on the same spot.
    EXPECT_EQ(list->HitTest({50, 50}), 2);
    EXPECT_EQ(list->Active(), b);
    // A pointer within 2 units keeps the answer; beyond, a new test.
    b->body = crNone;
    // The distance counts per axis from the last tested point (50, 50) and includes 2 itself: (52,
    // 48) still gives b's old cursor although b no longer answers. At 52.5 the test runs anew and
    // finds a.
    EXPECT_EQ(list->HitTest({52, 48}), 2);
    EXPECT_EQ(list->HitTest({52.5f, 50}), 1);
    // An active item that is freed is gone from the list's view too.
    a->Free();
    EXPECT_EQ(list->Active(), nullptr);
    list->MouseDown(mbLeft, 0, {0, 0}); // nothing to forward to, nothing fails
    list->MouseUp(mbLeft, 0, {0, 0});
}

TEST(PlxGraphicEx, LocationPositionAndClient)
{
    auto g = PlxCreate<TPlxGraphic2>();
    EXPECT_EQ(g->LocationSize(), (TFloatPoint{100, 100}));
    EXPECT_EQ(g->LocationProp(), (TFloatPoint{1, 1}));
    // A height of 0 is a legal size; the proportion must then come out as 0 rather than as
    // something not finite.
    g->SetLocation({0, 0, 40, 0});
    EXPECT_EQ(g->LocationProp(), (TFloatPoint{1, 0}));

    struct Case {
        const char* name;
        TFloatRect border;
        bool enable;
        TFloatRect position, location;
    } cases[] = {
        {"border on", {5, 5, 5, 5}, true, {0, 0, 100, 100}, {5, 5, 95, 95}},
        {"border off", {5, 5, 5, 5}, false, {0, 0, 100, 100}, {0, 0, 100, 100}},
        {"uneven", {1, 2, 3, 4}, true, {10, 10, 50, 50}, {11, 12, 47, 46}},
    };
    for (const auto& c : cases) {
        // The border goes first because SetPosition derives the location from the border in force.
        // The position is the outer rectangle and the location lies inside it: for the uneven row
        // 10 + 1, 10 + 2, 50 - 3 and 50 - 4 give 11, 12, 47, 46.
        g->SetBorder(c.border);
        g->SetBorderEnable(c.enable);
        g->SetPosition(c.position);
        EXPECT_EQ(g->Location(), c.location) << c.name;
        EXPECT_EQ(g->Position(), c.position) << c.name;
    }
    g->SetMargin({2, 2, 2, 2});
    // The client lies inside the location by the margin, so setting it grows the location by 2 on
    // each side. SetClientSize below keeps the top-left corner and moves right and bottom: 10 + 30
    // and 10 + 40.
    g->SetClient({10, 10, 20, 20});
    EXPECT_EQ(g->Location(), (TFloatRect{8, 8, 22, 22}));
    g->SetClientSize({30, 40});
    EXPECT_EQ(g->Client(), (TFloatRect{10, 10, 40, 50}));

    // Limits.
    g->SetLocation({-20000, 0, 50, 50000});
    // Coordinates are limited one by one to -10000 to 10000, so a value too large doesn't affect
    // the other edges. Border widths are limited to 0 to 10000.
    EXPECT_EQ(g->Location(), (TFloatRect{-10000, 0, 50, 10000}));
    g->SetBorder({-3, 0, 0, 20000});
    EXPECT_EQ(g->Border(), (TFloatRect{0, 0, 0, 10000}));

    TFloatRect p{0, 0, 50, 60}, l{5, 5, 45, 55}, c{10, 10, 40, 50};
    p = {20, 30, 50, 60};
    l = {25, 35, 45, 55};
    c = {30, 40, 40, 50};
    // Moves all three rectangles, in place, by the position's top-left corner. Taking off (20, 30)
    // turns the location's (25, 35) into (5, 5), so their distances to each other stay the same.
    TPlxGraphic2::LocalPosition(p, l, c);
    EXPECT_EQ(p, (TFloatRect{0, 0, 30, 30}));
    EXPECT_EQ(l, (TFloatRect{5, 5, 25, 25}));
    EXPECT_EQ(c, (TFloatRect{10, 10, 20, 20}));
}

TEST(PlxGraphicEx, AMoveAsksForNoRecomputationAResizeDoes)
{
    auto g = PlxCreate<TProbe>();
    g->SetLocation({0, 0, 100, 100});
    struct Case {
        const char* name;
        TFloatRect to;
        int level;
    } cases[] = {
        {"move by 10", {10, 10, 110, 110}, 0},
        {"0.3 wider, same rounded width", {10, 10, 110.3f, 110}, 0},
        {"1 wider", {10, 10, 111.3f, 110}, 2},
    };
    // The rows build on each other, each starting from the location the last one left. The width
    // goes from 100 to 100.3, which still rounds to 100, and then to 101.3, which rounds to 101
    // and asks for level 2.
    for (const auto& c : cases) {
        g->lastLevel = -1;
        g->SetLocation(c.to);
        EXPECT_EQ(g->lastLevel, c.level) << c.name;
    }
    g->lastLevel = -1;
    g->SetLocation(g->Location()); // the same value: no update at all
    EXPECT_EQ(g->lastLevel, -1);
}

TEST(PlxGraphicEx, AngleAndControlPoints)
{
    auto g = PlxCreate<TPlxGraphic3>();
    struct AngleCase {
        float set, stored;
    } angles[] = {{-90, 270}, {720, 0}, {360, 0}, {45, 45}, {-720.5f, 359.5f}};
    // Angles are stored from 0 up to but not including 360. Whole turns drop out, and a negative
    // rest gets one turn added: -720.5 leaves -0.5, which becomes 359.5.
    for (const auto& c : angles) {
        g->SetAngle(c.set);
        EXPECT_FLOAT_EQ(g->Angle(), c.stored) << c.set;
    }

    g->SetAngle(0);
    g->SetPosition({10, 20, 110, 70});
    // Points 0 to 8 run row by row from top-left to bottom-right, with 4 in the centre. Point 9 is
    // the rotation handle, 35 above the top middle: 20 - 35 = -15. The bound rectangle below
    // leaves it out, as its top stays at 20.
    const TFloatPoint expected[10] = {{10, 20},  {60, 20}, {110, 20}, {10, 45},  {60, 45},
                                      {110, 45}, {10, 70}, {60, 70},  {110, 70}, {60, -15}};
    for (size_t i = 0; i < 10; ++i)
        EXPECT_TRUE(Near(g->CornerPosition()[i], expected[i])) << i;
    EXPECT_EQ(g->BoundPosition(), (TFloatRect{10, 20, 110, 70}));

    // The turn is about the centre (60, 45), so the 100 by 50 rectangle becomes 50 wide and 100
    // high around the same point, from (35, -5) to (85, 95).
    g->SetAngle(90);
    const TFloatRect b = g->BoundPosition();
    EXPECT_NEAR(b.Right - b.Left, 50, 1e-3);
    EXPECT_NEAR(b.Bottom - b.Top, 100, 1e-3);
    EXPECT_NEAR((b.Left + b.Right) / 2, 60, 1e-3);
    EXPECT_NEAR((b.Top + b.Bottom) / 2, 45, 1e-3);
    // Counter-clockwise on screen: the top-left corner goes to the bottom-left.
    EXPECT_TRUE(Near(g->CornerPosition()[0], {35, 95})) << g->CornerPosition()[0].X << "," << g->CornerPosition()[0].Y;

    // The rotation handle stands 35 screen pixels above the edge at any zoom.
    FakeView view;
    view.scale = {2, 4};
    auto zoomed = PlxCreate<TPlxGraphic3>(view.root.get());
    zoomed->SetPosition({0, 0, 10, 10});
    // The 35 pixels are divided by the X scale: 35 / 2 = 17.5. The Y scale of 4 would have given
    // 8.75.
    EXPECT_TRUE(Near(zoomed->CornerPosition()[9], {5, -17.5f}));
    view.scale = {0, 0};
    // The control points are stored, and changing the view's field tells the graphic nothing, so
    // they have to be recomputed by hand. A scale of 0 counts as 1 here too.
    zoomed->UpdateCorners();
    EXPECT_TRUE(Near(zoomed->CornerPosition()[9], {5, -35}));
}

TEST(PlxGraphicEx, AnAlignedCornerStaysWhereItWas)
{
    for (const TFloatRect border : {TFloatRect{}, TFloatRect{5, 6, 7, 8}}) {
        auto g = PlxCreate<TPlxGraphic3>();
        g->SetBorder(border);
        g->SetLocation({10, 10, 50, 40});
        // Fixes the present place of corner 8, the bottom-right one, as the anchor. Later changes
        // of size are shifted so that this corner returns to it.
        g->SetCornerAlign(8);
        const TFloatPoint anchor = g->CornerPosition()[8];
        EXPECT_EQ(g->CornerAligned(), anchor);
        g->SetLocation({10, 10, 90, 70}); // larger, from the same top-left
        EXPECT_TRUE(Near(g->CornerPosition()[8], anchor)) << border.Left;
        EXPECT_NEAR(g->LocationWidth(), 80, 1e-3);
        // The right edge stays at 50, so a width of 80 puts the left edge at 50 - 80 = -30. The
        // border adds the same to both sizes and so doesn't change the result.
        EXPECT_NEAR(g->Location().Left, -30, 1e-3) << border.Left;
        // Also when turned.
        g->SetAngle(30);
        const TFloatPoint turned = g->CornerPosition()[8];
        // The anchor is taken at the time of the call, so it is set again to hold the corner where
        // the turn has put it.
        g->SetCornerAlign(8);
        g->SetLocationSize({20, 20});
        EXPECT_TRUE(Near(g->CornerPosition()[8], turned, 1e-2f)) << border.Left;
        g->SetCornerAlign(42); // no such corner: none
        EXPECT_EQ(g->CornerAlign(), TPlxGraphic3::NoCorner);
    }
}

TEST(PlxGraphicEx, UndoAndRedoPutGeometryBack)
{
    // The history is declared first so that it outlives the graphic using it. It is switched on
    // only after the graphic exists, so that the first entry is the first change below.
    TPlxHistory history;
    auto g = PlxCreate<TPlxGraphic3>();
    g->SetHistory(&history);
    history.SetEnable(true);
    g->SetLocation({1, 2, 30, 40});
    g->SetAngle(90);
    g->SetCornerAlign(8);
    g->SetLocation({1, 2, 60, 80}); // realigned: one entry, from the old value
    g->SetCornerAlign(-1);
    // Five calls leave three entries, because choosing a corner to align is not recorded. The
    // steps below count on that number, hence the fatal check.
    ASSERT_EQ(history.Notes().size(), 3u);
    const TFloatRect aligned = g->Location();
    // A copy, not a reference: the graphic's own points change with every undo and redo.
    const TPlxGraphicCorner corners = g->CornerPosition();

    history.Undo();
    EXPECT_EQ(g->Location(), (TFloatRect{1, 2, 30, 40}));
    history.Undo();
    EXPECT_EQ(g->Angle(), 0);
    EXPECT_TRUE(Near(g->CornerPosition()[0], {1, 2})); // the points follow
    history.Redo();
    history.Redo();
    EXPECT_EQ(g->Location(), aligned);
    EXPECT_TRUE(Near(g->CornerPosition()[8], corners[8]));
    history.Undo();
    history.Undo();
    history.Undo();
    EXPECT_EQ(g->Location(), (TFloatRect{0, 0, 100, 100}));
}

TEST(PlxGraphicEx, DocumentsRoundTripAndLoadedValuesAreLimited)
{
    auto g = PlxCreate<TPlxGraphic3>();
    g->SetData(QStringLiteral("jump:2"));
    g->SetLocation({1.5f, -2, 300, 400.25f});
    g->SetBorder({1, 2, 3, 4});
    g->SetMarginEnable(false);
    g->SetAngle(12.5f);
    const QByteArray first = Saved(*g);
    auto copy = PlxCreate<TPlxGraphic3>();
    TPlxXml xml;
    ASSERT_TRUE(xml.LoadFromBytes(first));
    ASSERT_TRUE(copy->Load(&xml, nullptr));
    EXPECT_EQ(Saved(*copy), first);
    EXPECT_EQ(copy->Data(), QStringLiteral("jump:2"));
    // The bounds depend on the control points, so they agree only if Load has brought the points
    // up to date with the geometry.
    EXPECT_TRUE(Near(copy->BoundPosition(), g->BoundPosition()));

    // A hostile element: every value is limited as its writer limits it.
    ASSERT_TRUE(xml.LoadFromBytes("<TPlxGraphic3 Location.X1=\"-1e30\" Location.Y1=\"nan\" Location.X2=\"1e30\" "
                                  "Location.Y2=\"inf\" Border.X1=\"-5\" Border.Y2=\"1e9\" Margin.X1=\"-1\" "
                                  "Angle=\"1e30\"/>"));
    // The same object is loaded again, so values that can't be read must fall back to the default
    // and not to what the first load left: the bottom edge becomes 100, not 400.25.
    ASSERT_TRUE(copy->Load(&xml, nullptr));
    const TFloatRect l = copy->Location();
    EXPECT_EQ(l.Left, -10000);
    EXPECT_EQ(l.Top, 0);
    EXPECT_EQ(l.Right, 10000);
    EXPECT_EQ(l.Bottom, 100); // unreadable: the default
    EXPECT_EQ(copy->Border(), (TFloatRect{0, 0, 0, 10000}));
    EXPECT_EQ(copy->Margin().Left, 0);
    EXPECT_GE(copy->Angle(), 0);
    EXPECT_LT(copy->Angle(), 360);
    for (const TFloatPoint& p : copy->CornerPosition())
        EXPECT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y));

    // Assign copies the geometry and the points follow.
    auto assigned = PlxCreate<TPlxGraphic3>();
    assigned->Assign(g.get());
    EXPECT_EQ(Saved(*assigned), first);
    EXPECT_TRUE(Near(assigned->BoundPosition(), g->BoundPosition()));
}
