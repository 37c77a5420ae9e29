// Layers under the mouse, in buffer pixels: moving, each resize handle with
// and without the proportion lock and Ctrl, the smallest size, turning with
// angle snapping, grid snapping (and none while turned), the handle cursors
// of a turned layer, the alpha hit test, several layers moved together, and
// curve points and whole curves dragged. Each drag is one undo step.

#include "PlxDocumentTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Page and screen coincide: an 800 x 600 buffer over an 800 x 600 page.
TPlxOwned<TPlxView> Desk()
{
    // The history is switched on only once the view is built, so its making leaves no step; tests
    // that count steps also clear it after their own setup.
    auto view = MakeView(800, 600, 800, 600);
    view->OwnHistory()->SetEnable(true);
    return view;
}

// A click is a press and a release at one point with no move between. The hit test comes first,
// with handles and layer bodies both looked for, as the pointer passes over a spot before the
// button goes down there. The release gives Keys without ssLeft, because the button is then up.
void Click(TPlxView& View, const TFloatPoint& At, TShiftState Keys = 0)
{
    View.HitTest(At, htf_Bitmap | htf_Corner);
    View.MouseDown(mbLeft, ssLeft | Keys, At);
    View.MouseUp(mbLeft, Keys, At);
}

// Press, move in Steps even steps, release.
void DragMouse(TPlxView& View, const TFloatPoint& From, const TFloatPoint& To, TShiftState Keys = 0, int Steps = 3)
{
    View.HitTest(From, htf_Bitmap | htf_Corner);
    View.MouseDown(mbLeft, ssLeft | Keys, From);
    // With three steps from x 130 to 160 the moves go to 140, 150 and 160. The final one lands
    // exactly on To, so the release adds no distance of its own.
    for (int i = 1; i <= Steps; ++i)
        View.MouseMove(ssLeft | Keys, {From.X + (To.X - From.X) * i / Steps, From.Y + (To.Y - From.Y) * i / Steps});
    View.MouseUp(mbLeft, Keys, To);
}

// Prop is the proportion lock the layer starts with; it is set explicitly so that no test rests on
// a default.
TPlxLayerImage* Picture(TPlxView& View, const TFloatRect& At, bool Prop)
{
    auto* layer = AddLayer<TPlxLayerImage>(View, At);
    layer->HitAlpha = false; // no picture file: the outline is the body
    layer->SetProp(Prop);
    return layer;
}

// The edges are compared one by one, so a failure names the edge that is off, and with a
// tolerance, because dragged positions are sums of float steps.
void ExpectRect(const TFloatRect& Got, const TFloatRect& Want, float Tolerance = 0.01f)
{
    EXPECT_NEAR(Got.Left, Want.Left, Tolerance);
    EXPECT_NEAR(Got.Top, Want.Top, Tolerance);
    EXPECT_NEAR(Got.Right, Want.Right, Tolerance);
    EXPECT_NEAR(Got.Bottom, Want.Bottom, Tolerance);
}

// The drag is {30, 40} and both pairs of edges shift by it, so the size stays 100 x 50. The click
// before it is needed: a press on an unselected layer drags nothing, as the next test shows.
TEST(PlxLayerDrag, ClickSelectsThenADragMovesInOneUndoStep)
{
    auto view = Desk();
    auto* layer = Picture(*view, {100, 100, 200, 150}, false);
    Click(*view, {130, 110});
    ASSERT_EQ(view->GetActiveLayer(), layer);
    // Taken after the selecting click, so the single Undo below has just the drag to take back.
    const std::string before = SavedDocument(*view);
    DragMouse(*view, {130, 110}, {160, 150});
    ExpectRect(layer->Location(), {130, 140, 230, 190});
    view->OwnHistory()->Undo();
    EXPECT_EQ(SavedDocument(*view), before);
}

// The same press and moves as above without the click first: the rectangle must be exactly the old
// one, hence the comparison without tolerance, and Force must not be left set.
TEST(PlxLayerDrag, AnUnselectedLayerIsSelectedByTheReleaseAndNotDragged)
{
    auto view = Desk();
    auto* layer = Picture(*view, {100, 100, 200, 150}, false);
    DragMouse(*view, {130, 110}, {160, 140});
    EXPECT_EQ(layer->Location(), (TFloatRect{100, 100, 200, 150}));
    EXPECT_EQ(view->GetActiveLayer(), layer);
    EXPECT_FALSE(layer->Force());
}

// The field point is an index into CornerPosition, which runs row by row: 0 to 2 along the top, 3
// left, 4 centre, 5 right, 6 to 8 along the bottom; 9 is the rotation handle. The field by is the
// mouse's way from that handle, and want the location after the release.
struct HandleCase {
    const char* name;
    int point;
    TFloatPoint by;
    bool prop;
    TShiftState keys;
    TFloatRect want;
};

// With the lock, a corner follows the width: {20, 30} makes it 120, so the height is 120 * 0.5 =
// 60 and the bottom 160, not 180. A side handle spreads the other dimension evenly: the top raised
// by 20 gives height 70 and width 140, from 80 to 220. In the last case the width would be 3 and
// stops at 10, while the height goes down to 5.
TEST(PlxLayerDrag, EachHandleResizesAsItShould)
{
    // A 100 x 50 layer: proportions 2 and 0.5.
    const HandleCase cases[] = {
        {"bottom-right free", 8, {20, 30}, false, 0, {100, 100, 220, 180}},
        {"bottom-right locked, wide", 8, {20, 30}, true, 0, {100, 100, 220, 160}},
        {"bottom-right, Ctrl locks", 8, {20, 30}, false, ssCtrl, {100, 100, 220, 160}},
        {"bottom-right, Ctrl frees", 8, {20, 30}, true, ssCtrl, {100, 100, 220, 180}},
        {"top-left free", 0, {-20, -30}, false, 0, {80, 70, 200, 150}},
        {"top-left locked", 0, {-20, -30}, true, 0, {80, 90, 200, 150}},
        {"top free", 1, {0, -20}, false, 0, {100, 80, 200, 150}},
        {"top locked grows both sides", 1, {0, -20}, true, 0, {80, 80, 220, 150}},
        {"right free", 5, {20, 0}, false, 0, {100, 100, 220, 150}},
        {"right locked", 5, {20, 0}, true, 0, {100, 95, 220, 155}},
        {"left free", 3, {-20, 0}, false, 0, {80, 100, 200, 150}},
        {"bottom free", 7, {0, 20}, false, 0, {100, 100, 200, 170}},
        {"bottom-left free", 6, {-20, 20}, false, 0, {80, 100, 200, 170}},
        {"top-right free", 2, {20, -20}, false, 0, {100, 80, 220, 150}},
        {"smallest size", 8, {-97, -45}, false, 0, {100, 100, 110, 105}},
    };
    // Each case gets its own view, so neither a resized rectangle nor a lock left inverted by Ctrl
    // reaches the next one.
    for (const HandleCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = Desk();
        auto* layer = Picture(*view, {100, 100, 200, 150}, c.prop);
        view->SelectLayer(layer, false);
        // Cleared after the selection, so that Current() counts the drag alone.
        view->OwnHistory()->Clear();
        const TFloatPoint from = layer->CornerPosition()[size_t(c.point)];
        DragMouse(*view, from, {from.X + c.by.X, from.Y + c.by.Y}, c.keys);
        ExpectRect(layer->Location(), c.want);
        EXPECT_EQ(layer->Prop(), c.keys & ssCtrl ? !c.prop : c.prop) << "Ctrl held to the end keeps the inversion";
        EXPECT_EQ(view->OwnHistory()->Current(), 1) << "one undo step";
    }
}

// Each move adds the way from the previous mouse position to the rectangle as it stands. The
// locked move leaves the bottom at 160 although the mouse is at 180; the free move from 180 to 200
// then adds 20 and gives 180, not 200.
TEST(PlxLayerDrag, ReleasingCtrlMidDragGoesBackToFreeResizing)
{
    auto view = Desk();
    auto* layer = Picture(*view, {100, 100, 200, 150}, false);
    view->SelectLayer(layer, false);
    view->HitTest({200, 150}, htf_Corner);
    view->MouseDown(mbLeft, ssLeft, {200, 150});
    view->MouseMove(ssLeft | ssCtrl, {220, 180});
    ExpectRect(layer->Location(), {100, 100, 220, 160});
    view->MouseMove(ssLeft, {220, 200});
    ExpectRect(layer->Location(), {100, 100, 220, 180});
    view->MouseUp(mbLeft, 0, {220, 200});
    EXPECT_FALSE(layer->Prop());
}

// The angle grows against the clock on screen: the handle is carried 87 degrees clockwise, which
// is 360 - 87 = 273, and that lies within the noise of 5 around 270, a multiple of the step 45.
TEST(PlxLayerDrag, TurningSnapsToTheAngleGridAndNeverToTheRectangleGrid)
{
    auto view = Desk();
    auto* page = ActivePage(*view);
    page->GridAngle()->SetStep(45);
    page->GridAngle()->SetNoise(5);
    auto* layer = Picture(*view, {100, 100, 200, 200}, false);
    view->SelectLayer(layer, false);
    const TFloatPoint handle = layer->CornerPosition()[9];
    const TFloatPoint centre = layer->CornerPosition()[4];
    // A quarter turn, three degrees short: snapped onto the grid's 270.
    const double a = (90 - 3) * M_PI / 180;
    // The rotation handle stands straight above the centre, so this difference is the radius. The
    // target is then sin(a) to the right and cos(a) up, as y grows downwards.
    const float r = centre.Y - handle.Y;
    DragMouse(*view, handle, {float(centre.X + r * std::sin(a)), float(centre.Y - r * std::cos(a))}, 0, 6);
    EXPECT_FLOAT_EQ(layer->Angle(), 270);

    page->GridRect()->SetEnable(true);
    page->GridRect()->SetCenter(false);
    page->GridRect()->SetSize({32, 32});
    page->GridRect()->SetMagnet(8);
    const TFloatRect before = layer->Location();
    // The grid settings and the 27 pixels are those of the next test, where an unturned layer is
    // pulled to a line. Here the layer must move by exactly 27.
    DragMouse(*view, centre, {centre.X + 27, centre.Y});
    ExpectRect(layer->Location(), {before.Left + 27, before.Top, before.Right + 27, before.Bottom});
}

TEST(PlxLayerDrag, TheRectangleGridSnapsAnUnturnedLayer)
{
    auto view = Desk();
    auto* page = ActivePage(*view);
    page->GridRect()->SetEnable(true);
    page->GridRect()->SetCenter(false);
    page->GridRect()->SetSize({32, 32});
    page->GridRect()->SetMagnet(8);
    // The size, 96 x 64, is a multiple of the 32 pixel grid, so opposite edges are equally far
    // from their lines and ask for the same correction: 127 and 223 both need +1, 101 and 165 both
    // need -5.
    auto* layer = Picture(*view, {100, 100, 196, 164}, false);
    view->SelectLayer(layer, false);
    DragMouse(*view, {150, 130}, {177, 131});
    // Moved to 127 (and 101): the edges land on the lines at 128 and 96.
    const TFloatRect l = layer->Location();
    EXPECT_FLOAT_EQ(l.Left, 128);
    EXPECT_FLOAT_EQ(l.Top, 96);
    // Snapping shifts the layer as a whole; the width must not be stretched to reach a line.
    EXPECT_FLOAT_EQ(l.Right - l.Left, 96);
    // The mouse goes on from where it is, not from the line.
    DragMouse(*view, {180, 130}, {200, 130});
    // Another 20 pixels bring the left edge to about 148, farther than the magnet of 8 from both
    // 128 and 160, so the layer has to come loose from the line.
    EXPECT_NE(layer->Location().Left, 128);
}

// A handle keeps its index when the layer turns, but its cursor follows the place on screen where
// it ends up. Turned by 90, the top handle is at the left and the right one at the top.
TEST(PlxLayerDrag, HandleCursorsTurnWithTheLayer)
{
    auto view = Desk();
    auto* layer = Picture(*view, {300, 200, 400, 300}, false);
    view->SelectLayer(layer, false);
    struct {
        float angle;
        int point;
        TCursor want;
    } cases[] = {
        {0, 1, 102},  // top
        {90, 1, 104}, // the top handle of a quarter-turned layer shows the left cursor
        {90, 5, 102}, // the right one the top cursor
        {45, 0, 104}, // top-left, one place on
        {90, 4, 105}, // the centre is the move
        {90, 9, 110}, // the rotation handle stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        layer->SetAngle(c.angle);
        // Both collections forget their earlier hits after the angle changes, so the answer
        // belongs to the layer as it now stands.
        view->Pages()->ResetHitTest();
        ActivePage(*view)->Layers()->ResetHitTest();
        EXPECT_EQ(view->HitTest(layer->CornerPosition()[size_t(c.point)], htf_Corner), c.want);
    }
}

// Polygon points are percentages of the layer's rectangle, here 200 pixels a side, so the slanted
// edge is the line x + y = 400. The point (203, 203) is 6 / 1.41, about 4.2 pixels, beyond it and
// still hits; (212, 212) is about 17 beyond and misses.
TEST(PlxLayerHit, TheAlphaTestMissesClearPixelsFarFromTheShape)
{
    auto view = Desk();
    auto* layer = AddLayer<TPlxLayerPolygon>(*view, {100, 100, 300, 300});
    // The upper-left half of the square.
    layer->Polygon().Add(FixedPoint(0, 0));
    layer->Polygon().Add(FixedPoint(100, 0));
    layer->Polygon().Add(FixedPoint(0, 100));
    // The points went straight into the polygon, past the layer's setters, so an empty change is
    // bracketed before the layer is tested.
    layer->Bracket(2, [] {});
    struct {
        TFloatPoint at;
        bool hit;
    } cases[] = {
        {{150, 150}, true},  // inside
        {{203, 203}, true},  // clear, within 5 pixels of the edge
        {{212, 212}, false}, // clear and farther
        {{280, 280}, false},
    };
    for (const auto& c : cases) {
        ActivePage(*view)->Layers()->ResetHitTest();
        EXPECT_EQ(layer->HitTest(c.at, htf_Bitmap) != crNone, c.hit) << c.at.X;
    }
    // The point plus or minus such a size must stay within int. The window then reaches the shape
    // from a clear pixel that missed a moment ago.
    layer->HitAlphaSize = 2000000000; // no overflow, still a window
    EXPECT_TRUE(layer->BufferHitTest(TFloatPoint{280, 280}));
    layer->HitAlphaSize = 0;
    EXPECT_FALSE(layer->BufferHitTest(TFloatPoint{150, 150})) << "a window under two pixels";
}

// The press is on the first layer only, yet both take the same offset {10, 20}, and a single Undo
// must bring both back.
TEST(PlxLayerDrag, SeveralSelectedLayersMoveTogetherInOneStep)
{
    auto view = Desk();
    auto* a = Picture(*view, {100, 100, 200, 150}, false);
    auto* b = Picture(*view, {300, 300, 350, 400}, false);
    view->SelectLayer(a, true);
    view->SelectLayer(b, true);
    const std::string before = SavedDocument(*view);
    DragMouse(*view, {120, 120}, {130, 140});
    ExpectRect(a->Location(), {110, 120, 210, 170});
    ExpectRect(b->Location(), {310, 320, 360, 420});
    EXPECT_EQ(view->GetActiveLayerCount(), 2);
    view->OwnHistory()->Undo();
    EXPECT_EQ(SavedDocument(*view), before);
}

// The 10 x 10 rectangle is a placeholder. Cluster -1 means all points; moving them half a pixel
// forth and back makes the curve work out its rectangle, and 0.5 is exact in binary, so the points
// return to their old values. The history is cleared last to keep this setup out of the undo
// counts.
TPlxLayerCurve* Curve(TPlxView& View, TPlxLayerCurveMode Mode, std::initializer_list<TFloatPoint> Points)
{
    auto* curve = AddLayer<TPlxLayerCurve>(View, {0, 0, 10, 10});
    for (const TFloatPoint& p : Points)
        curve->Polygon().Add(FixedPoint(p.X, p.Y));
    curve->SetMode(Mode);
    curve->MovePoints(-1, {0.5f, 0}); // places the curve on its points
    curve->MovePoints(-1, {-0.5f, 0});
    View.OwnHistory()->Clear();
    return curve;
}

// The indices are not checked, so the cluster and vertex must exist. The stored fixed-point value
// is turned into floats for comparing.
TFloatPoint PointOf(TPlxLayerCurve* Curve, int Cluster, int Vertex)
{
    return FloatPoint(Curve->Polygon().Points()[size_t(Cluster)][size_t(Vertex)]);
}

TEST(PlxLayerCurve, DraggingAPointOrTheWholeCurve)
{
    auto view = Desk();
    auto* curve = Curve(*view, lcm_Flat, {{100, 100}, {200, 100}, {200, 200}});
    view->SelectLayer(curve, false);
    const std::string before = SavedDocument(*view);
    EXPECT_EQ(view->HitTest({200, 100}, htf_Corner), 111);

    DragMouse(*view, {200, 100}, {250, 120});
    EXPECT_EQ(PointOf(curve, 0, 1), (TFloatPoint{250, 120}));
    ExpectRect(curve->Client(), {100, 100, 250, 200});
    EXPECT_EQ(view->OwnHistory()->Current(), 1);

    // The first segment now runs from (100, 100) to (250, 120) and is at about y 106.7 here. The
    // press is near the line but on no point, so the whole curve moves by {10, 10}.
    DragMouse(*view, {150, 101}, {160, 111});
    EXPECT_EQ(PointOf(curve, 0, 0), (TFloatPoint{110, 110}));
    EXPECT_EQ(PointOf(curve, 0, 2), (TFloatPoint{210, 210}));

    view->OwnHistory()->Undo();
    view->OwnHistory()->Undo();
    EXPECT_EQ(SavedDocument(*view), before);
}

// Of the seven points 0, 3 and 6 are anchors and the others handles. Moving anchor 3 by {0, 10}
// takes 2 and 4 along; anchor 6 ends the curve and has only 5 to take.
TEST(PlxLayerCurve, ABezierAnchorTakesItsHandlesAlong)
{
    auto view = Desk();
    auto* curve = Curve(*view, lcm_CubicBezier, {{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}, {50, 0}, {60, 0}});
    curve->MovePoint(0, 3, {30, 10});
    EXPECT_EQ(PointOf(curve, 0, 2), (TFloatPoint{20, 10}));
    EXPECT_EQ(PointOf(curve, 0, 4), (TFloatPoint{40, 10}));
    curve->MovePoint(0, 1, {10, 5});
    EXPECT_EQ(PointOf(curve, 0, 0), (TFloatPoint{0, 0})) << "a handle moves alone";
    curve->MovePoint(0, 6, {60, 10});
    EXPECT_EQ(PointOf(curve, 0, 5), (TFloatPoint{50, 10}));

    const std::string before = SavedDocument(*view);
    curve->MovePoint(0, 99, {1, 1});
    curve->MovePoint(5, 0, {1, 1});
    curve->MovePoint(-1, -1, {1, 1});
    curve->MovePoints(7, {1, 1});
    EXPECT_EQ(SavedDocument(*view), before) << "points that are not there are not moved";
    // Coordinates are held within 10000 either way, so a wild position neither overflows the
    // fixed-point value nor gets lost.
    curve->MovePoint(0, 0, {1e9f, -1e9f});
    EXPECT_EQ(PointOf(curve, 0, 0), (TFloatPoint{10000, -10000}));
}

// The first argument picks the cluster: 1 moves just the second, -1 moves both. The two moves are
// two undo steps, and the saved text must match to the last digit.
TEST(PlxLayerCurve, MovingPointsAddsTheOffsetAndUndoesExactly)
{
    auto view = Desk();
    auto* curve = Curve(*view, lcm_Flat, {{10, 10}, {20, 30}});
    curve->Polygon().NewLine();
    curve->Polygon().Add(FixedPoint(50, 50));
    curve->MovePoints(-1, {1, 0}); // places the curve on both clusters
    curve->MovePoints(-1, {-1, 0});
    view->OwnHistory()->Clear();
    const std::string before = SavedDocument(*view);
    curve->MovePoints(1, {5, -5});
    EXPECT_EQ(PointOf(curve, 1, 0), (TFloatPoint{55, 45}));
    EXPECT_EQ(PointOf(curve, 0, 0), (TFloatPoint{10, 10}));
    curve->MovePoints(-1, {1, 2});
    EXPECT_EQ(PointOf(curve, 0, 0), (TFloatPoint{11, 12}));
    view->OwnHistory()->Undo();
    view->OwnHistory()->Undo();
    EXPECT_EQ(SavedDocument(*view), before);
}

// The old box is 100 x 200 and the new one 50 x 100, so (200, 300) becomes (100 * 0.5, 200 * 0.5)
// = (50, 100).
TEST(PlxLayerCurve, ANewLocationStretchesThePoints)
{
    auto view = Desk();
    auto* curve = Curve(*view, lcm_Flat, {{100, 100}, {200, 300}});
    const TFloatRect margin = curve->Margin();
    curve->SetClient({0, 0, 50, 100});
    EXPECT_EQ(PointOf(curve, 0, 0), (TFloatPoint{0, 0}));
    EXPECT_EQ(PointOf(curve, 0, 1), (TFloatPoint{50, 100}));
    EXPECT_EQ(curve->Margin(), margin);

    // All points share one x, so the old width is 0 and there is no ratio to stretch by.
    auto* line = Curve(*view, lcm_Flat, {{100, 100}, {100, 300}});
    line->SetClient({40, 0, 90, 100});
    EXPECT_EQ(PointOf(line, 0, 0).X, 40) << "a vertical line goes to the left edge";

    auto* empty = AddLayer<TPlxLayerCurve>(*view, {5, 6, 70, 80});
    empty->Bracket(2, [] {});
    empty->SetForce(true);
    empty->SetForce(false);
    EXPECT_EQ(empty->Location(), (TFloatRect{5, 6, 70, 80})) << "a curve without points keeps its place";
}

// A cluster is written as x and y in turn with a semicolon after every number, the last one too.
// When loading, a comma serves as decimal sign, so "1,5" is 1.5.
TEST(PlxLayerCurve, ClustersSaveInDocumentUnitsAndLoadWithEitherSeparator)
{
    auto view = Desk();
    auto* curve = Curve(*view, lcm_QuadraticSpline, {{10, 20}, {30.5f, 40}});
    curve->Polygon().NewLine();
    curve->Polygon().Add(FixedPoint(1, 2));
    TPlxXml xml;
    ASSERT_TRUE(curve->Save(&xml, nullptr));
    const QString saved = QString::fromUtf8(xml.SaveToBytes());
    EXPECT_TRUE(saved.contains(QStringLiteral(">10;20;30.5;40;<"))) << saved.toStdString();

    TPlxXml other;
    ASSERT_TRUE(other.LoadFromBytes("<TPlxLayerCurve Mode=\"42\"><Cluster>1,5;2;3.25;4;</Cluster>"
                                    "<Cluster>7;8;9;</Cluster><Cluster>nan;12345;5;6;</Cluster></TPlxLayerCurve>"));
    auto loaded = PlxCreate<TPlxLayerCurve>();
    ASSERT_TRUE(loaded->Load(&other, nullptr));
    EXPECT_EQ(loaded->Mode(), lcm_Flat) << "an unknown mode";
    // The odd cluster stays in the list as an empty one, so the cluster after it keeps index 2.
    ASSERT_EQ(loaded->Polygon().Points().size(), 3u);
    EXPECT_EQ(PointOf(loaded.get(), 0, 0), (TFloatPoint{1.5f, 2}));
    EXPECT_EQ(PointOf(loaded.get(), 0, 1), (TFloatPoint{3.25f, 4}));
    EXPECT_TRUE(loaded->Polygon().Points()[1].empty()) << "an odd count adds no points";
    EXPECT_EQ(PointOf(loaded.get(), 2, 0), (TFloatPoint{0, 10000})) << "unreadable and huge numbers";
}

} // namespace
