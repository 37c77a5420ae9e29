/*
 * Draws the layers of a page into buffers of their own and handles mouse dragging, printing, undo
 * and XML storage for them. In DoUpdate a bitmap-based layer draws its content into mBitmap, runs
 * filters and effects over it and maps the result as a quad into mBuffer, while a curve draws
 * straight into mBuffer; Paint then blends mBuffer onto the target. A press stores the drag state
 * (Drag, DragMouse, DragCorner and the unsnapped mTemp values) and switches Force on, moves work
 * from that state, and the release ends it. While Force is on, content is not rendered again. Each
 * Construct calls its base first, and each Destruct frees its own parts before calling its base.
 */
#include "graphics/PlxLayer.h"

#include "foundation/AppRegistry.h"
#include "graphics/PlxEffect.h"
#include "graphics/PlxFilter.h"
#include "graphics/PlxFlatFilter.h"
#include "graphics/PlxPage.h"
#include "graphics/PlxPaintCommon.h"
#include "graphics/PlxView.h"
#include "graphics/PlxXml.h"
#include "platform/Curve32.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {

// Most of these names key both the history notes and the stored XML properties, so a renamed one
// no longer finds values saved under the old name and the load falls back to its default. The
// MovePoint and MovePoints names are used for history alone.
const QString TransparentName = QStringLiteral("Transparent");
const QString PropName = QStringLiteral("Prop");
const QString FlipXName = QStringLiteral("FlipX");
const QString FlipYName = QStringLiteral("FlipY");
const QString DatabaseTagName = QStringLiteral("DatabaseTag");
const QString ModeName = QStringLiteral("Mode");
const QString ClusterName = QStringLiteral("Cluster");
const QString MovePointName = QStringLiteral("MovePoint");
const QString MovePointClusterName = QStringLiteral("MovePointCluster");
const QString MovePointVertexName = QStringLiteral("MovePointVertex");
const QString MovePointCoordName = QStringLiteral("MovePointCoord");
const QString MovePointsName = QStringLiteral("MovePoints");
const QString MovePointsClusterName = QStringLiteral("MovePointsCluster");
const QString MovePointsOffsetName = QStringLiteral("MovePointsOffset");

// Curve points stay where x 65536 fits 16.16.
constexpr float PointLimit = 10000;

TFloatRect Moved(const TFloatRect& R, float Dx, float Dy)
{
    return {R.Left + Dx, R.Top + Dy, R.Right + Dx, R.Bottom + Dy};
}

TFixedPoint ToFixed(const TFloatPoint& P)
{
    return FixedPoint(P.X, P.Y);
}

// MovePoint, MovePoints, ChangeLocation and LoadNoteProp of the curve pass their points through
// here before ToFixed. A coordinate of 12000 becomes 10000, and 10000 x 65536 = 655,360,000 still
// fits a signed 32-bit number.
TFloatPoint ClampPointCoord(const TFloatPoint& P)
{
    return PlxUtils::ClampNumberPoint(P, -PointLimit, PointLimit);
}

// Callers carry on after a failed body. Paint depends on this: its print buffers are restored
// further down even when drawing threw. A step that must not run after a failure belongs inside
// the same body as the step that can fail.
template <class F> void Guarded(F&& Body)
{
    try {
        Body();
    } catch (...) {
        // A step of the layer that fails leaves what was drawn before it.
        LogSwallowed("PlxLayer.Guarded");
    }
}

// Sizes a bitmap to a rounded float size; empties it when that cannot be.
void SizeBitmap(TBitmap32& Bitmap, float W, float H)
{
    try {
        const int w = PlxRound(W), h = PlxRound(H);
        // Zero, negative and oversized sides all end in an empty bitmap, so callers need no error
        // path of their own and just test Empty() before drawing.
        if (w <= 0 || h <= 0 || w > TBitmap32::MaxSide || h > TBitmap32::MaxSide)
            Bitmap.SetSize(0, 0);
        else
            Bitmap.SetSize(w, h);
    } catch (const EOutOfResources&) {
        // An empty bitmap is the answer for a size no memory can hold.
        Bitmap.SetSize(0, 0);
    }
}

TFloatPoint Sub(const TFloatPoint& A, const TFloatPoint& B)
{
    return {A.X - B.X, A.Y - B.Y};
}

// Whether P lies in the convex four-cornered outline A B C D (either turning
// sense), edges and the diagonals included.
bool InOutline(const TFloatPoint& A, const TFloatPoint& B, const TFloatPoint& C, const TFloatPoint& D,
               const TFloatPoint& P)
{
    const TFloatPoint q[4] = {A, B, C, D};
    bool negative = false, positive = false;
    for (int i = 0; i < 4; ++i) {
        const TFloatPoint& a = q[i];
        const TFloatPoint& b = q[(i + 1) % 4];
        // The sign tells on which side of the edge P lies, and P is outside as soon as two edges
        // disagree. For the square (0,0) (10,0) (10,10) (0,10), P = (5,5) gives 50 on all four
        // edges; P = (15,5) gives 50 on the first and -50 on the second. Zero sets neither flag,
        // which is how points on an edge count as inside.
        const double cross = (double(b.X) - a.X) * (double(P.Y) - a.Y) - (double(b.Y) - a.Y) * (double(P.X) - a.X);
        negative |= cross < 0;
        positive |= cross > 0;
    }
    return !(negative && positive);
}

} // namespace

// --- TPlxLayer --------------------------------------------------------------

void TPlxLayer::JoinOwner()
{
    // Made under a page, a layer joins the page's layer collection.
    if (auto* page = dynamic_cast<TPlxPage*>(Owner()))
        SetOwner(page->Layers());
    // The owner has to be swapped before the base joins it. Construct looks for a list whose owner
    // is the page, so a layer still owned by the page itself would end up with neither mPage nor
    // mView.
    TPlxGraphic3::JoinOwner();
}

void TPlxLayer::Construct()
{
    TPlxGraphic3::Construct();
    mPage = nullptr;
    mView = nullptr;
    // mPage and mView are set only for a layer that sits in a list owned by a page. Elsewhere both
    // stay null, which is why the mouse, hit test and location code tests them before use.
    if (auto* list = dynamic_cast<TPlxObjectList*>(Owner()))
        mPage = dynamic_cast<TPlxPage*>(list->Owner());
    if (mPage)
        mView = mPage->View();
    TResampler nearest;
    nearest.Kind = rkNearest;
    mBuffer.SetResampler(mView ? mView->Buffer()->Resampler() : nearest);
    mBuffer.SetDrawMode(dmBlend);
    mBuffer.SetCombineMode(cmMerge);
    mFilters = TPlxObject::Create<TPlxFilterCollection>(this);
    // A new layer starts with one mask filter and one effect of each of the five kinds below.
    // LoadNoteProp clears both collections first, so stored filters and effects replace these
    // instead of adding to them.
    TPlxObject::Create<TPlxFilterMask>(mFilters);
    mEffects = TPlxObject::Create<TPlxEffectCollection>(this);
    TPlxObject::Create<TPlxEffectConture>(mEffects);
    TPlxObject::Create<TPlxEffectFrame>(mEffects);
    TPlxObject::Create<TPlxEffectGlow>(mEffects);
    TPlxObject::Create<TPlxEffectShadow>(mEffects);
    TPlxObject::Create<TPlxEffectReflect>(mEffects);
    mTransparent = 0;
    HitAlpha = true;
    HitAlphaSize = 5;
    Drag = false;
    DragMode = ldm_None;
    DragMouse = {0, 0};
    DragCorner = 0;
}

// The pointers are cleared right after each Free because DoUpdate of the derived layers takes a
// null Effects() as the sign that the layer is being freed and returns at once. Derived classes
// free their own parts before they call this.
void TPlxLayer::Destruct()
{
    if (mEffects) {
        mEffects->Free();
        mEffects = nullptr;
    }
    if (mFilters) {
        mFilters->Free();
        mFilters = nullptr;
    }
    mBuffer.SetSize(0, 0);
    mTempBuffer.SetSize(0, 0);
    mShown.Drop();
    TPlxGraphic3::Destruct();
}

void TPlxLayer::LeaveOwner()
{
    // Out of the page first: the view's repaint must not reach a layer
    // whose parts are gone.
    TPlxGraphic3::LeaveOwner();
    if (mView)
        mView->DeSelectLayer(this, true);
}

void TPlxLayer::ChangeVisible(bool NewValue, bool OldValue)
{
    Bracket(0, [&] {
        TPlxGraphic3::ChangeVisible(NewValue, OldValue);
        // A hidden layer may not stay selected. The deselection sits in the same bracket as the
        // change of visibility, so both belong to one update.
        if (!NewValue && mView)
            mView->DeSelectLayer(this, true);
    });
}

void TPlxLayer::SetTransparent(float Value)
{
    // The value is limited before it is compared, so setting 1.7 on a layer that already stands at
    // 1 is no change and reaches neither ChangeTransparent nor the history.
    const float limited = PlxUtils::ClampNumber(0, Value, 1);
    if (limited != mTransparent)
        ChangeTransparent(limited, mTransparent);
}

void TPlxLayer::ChangeTransparent(float New, float Old)
{
    // The level is 0, where the flips of an image pass 2: transparency is applied in Paint as
    // master alpha, so the rendered picture itself stays as it is.
    ChangeValue(TransparentName, mTransparent, New, Old, 0);
}

// Adds the page border, scaled, to the shift; SetViewport takes the same amount off again. With a
// left border of 10 and a scale of 2, this adds 20 to Shift.X and SetViewport subtracts 20. Change
// one and the other must follow, or a viewport read and set back would drift.
void TPlxLayer::GetViewport(TFloatPoint& Shift, TFloatPoint& Scale) const
{
    TPlxGraphic3::GetViewport(Shift, Scale);
    if (mPage && mPage->BorderEnable()) {
        const TFloatRect b = mPage->Border();
        Shift.X += b.Left * Scale.X;
        Shift.Y += b.Top * Scale.Y;
    }
}

void TPlxLayer::SetViewport(const TFloatPoint& Shift, const TFloatPoint& Scale)
{
    TFloatPoint shift = Shift;
    if (mPage && mPage->BorderEnable()) {
        const TFloatRect b = mPage->Border();
        shift.X -= b.Left * Scale.X;
        shift.Y -= b.Top * Scale.Y;
    }
    TPlxGraphic3::SetViewport(shift, Scale);
}

// W and H are fractions of the page's location size, and the layer is centred. On a page of 800 x
// 600, W = H = 0.5 gives a size of 400 x 300 and the position 200, 150, 600, 450. Without a page
// the position stays as it was.
void TPlxLayer::DefaultLocation(float W, float H)
{
    if (!mPage)
        return;
    const TFloatPoint size = mPage->LocationSize();
    const float w = size.X * W, h = size.Y * H;
    SetPosition({size.X / 2 - w / 2, size.Y / 2 - h / 2, size.X / 2 + w / 2, size.Y / 2 + h / 2});
}

// Looks for a pixel with alpha above 32 in a window of HitAlphaSize to each side of the point, so
// thin shapes can be hit without aiming exactly. Point is in view coordinates; subtracting the top
// left of BoundPosition gives buffer pixels. The finite test comes first because a NaN would fall
// through max and min as 0 and the full size, and the whole buffer would be searched.
bool TPlxLayer::BufferHitTest(const TFloatPoint& Point) const
{
    if (mBuffer.Empty() || !std::isfinite(Point.X) || !std::isfinite(Point.Y))
        return false;
    const TFloatRect b = BoundPosition();
    // Wide arithmetic: no window size or point overflows it.
    const double c = std::nearbyint(double(Point.X) - b.Left), r = std::nearbyint(double(Point.Y) - b.Top);
    const double s = double(HitAlphaSize);
    // The window is cut to the buffer and needs two pixels each way. With HitAlphaSize 5, a local
    // x of 3 searches columns 0 to 7; x = -3 leaves columns 0 and 1 and can still hit, while x =
    // -4 leaves one column and misses. HitAlphaSize 0 gives an empty window and misses everywhere.
    const double x1 = std::max(0.0, c - s), x2 = std::min(double(mBuffer.Width()), c + s);
    const double y1 = std::max(0.0, r - s), y2 = std::min(double(mBuffer.Height()), r + s);
    if (x2 - x1 < 2 || y2 - y1 < 2)
        return false;
    for (int y = int(y1); y < int(y2); ++y) {
        const TColor32* line = mBuffer.ScanLine(y);
        for (int x = int(x1); x < int(x2); ++x)
            if (AlphaComponent(line[x]) > 32)
                return true;
    }
    return false;
}

// The same alpha test over a whole rectangle, without the extra HitAlphaSize around it.
// Coordinates that are not finite become 0 and the rest are limited to the buffer, so the int
// casts below stay in range. A rectangle given with its sides reversed has a negative width or
// height and counts as a miss.
bool TPlxLayer::BufferHitTest(const TFloatRect& Rect) const
{
    if (mBuffer.Empty())
        return false;
    const TFloatRect b = BoundPosition();
    auto clampTo = [](double v, int hi) { return std::isfinite(v) ? std::clamp(v, 0.0, double(hi)) : 0.0; };
    const double x1 = clampTo(std::nearbyint(double(Rect.Left) - b.Left), mBuffer.Width());
    const double x2 = clampTo(std::nearbyint(double(Rect.Right) - b.Left), mBuffer.Width());
    const double y1 = clampTo(std::nearbyint(double(Rect.Top) - b.Top), mBuffer.Height());
    const double y2 = clampTo(std::nearbyint(double(Rect.Bottom) - b.Top), mBuffer.Height());
    if (x2 - x1 < 2 || y2 - y1 < 2)
        return false;
    for (int y = int(y1); y < int(y2); ++y) {
        const TColor32* line = mBuffer.ScanLine(y);
        for (int x = int(x1); x < int(x2); ++x)
            if (AlphaComponent(line[x]) > 32)
                return true;
    }
    return false;
}

// Style numbers used here are 1 to 9 for the places of a three by three grid, row by row, with 5
// as the body, 10 for turning, 11 for a curve point and 0 for a hit outside the drag modes.
// Without a view or such a corner the answer is crNone, which callers read as no hit.
TCursor TPlxLayer::CornerCursor(int Style) const
{
    TPlxViewCorner* corner = mView ? mView->GetCorner(Style) : nullptr;
    return corner ? corner->Cursor : crNone;
}

// The plain test uses the upright position rectangle, whatever the angle, and ignores Flag. Left
// and top edges count as inside, right and bottom do not. Bitmap and curve layers answer with
// their own tests.
TCursor TPlxLayer::HitTest(const TFloatPoint& Point, TPlxHitTestFlag Flag)
{
    if (!mView)
        return crNone;
    const TFloatPoint p = ScreenToView(Point);
    const TFloatRect r = Position();
    const bool inside = p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom;
    return inside ? CornerCursor(0) : crNone;
}

void TPlxLayer::MouseClick(TMouseButton Button, TShiftState Shift, const TFloatPoint& Point)
{
    if (mView && HitTest(Point, htf_Bitmap | htf_Corner) != crNone)
        mView->SelectLayer(this, (Shift & ssShift) != 0);
}

// A press on one layer of a multiple selection starts the drag for all active layers at once, from
// the same view point. Corner 5 marks a plain move, and mTempPosition starts at the layer's
// present position. The list is copied first, so the loop does not depend on the active list
// staying unchanged.
void TPlxLayer::MouseDown(TMouseButton Button, TShiftState Shift, const TFloatPoint& Point)
{
    if (DragMode != ldm_MultyTransform || !mView)
        return;
    const TFloatPoint p = ScreenToView(Point);
    TPlxView* view = mView;
    view->Bracket(0, [&] {
        const QList<TPlxObject*> items = view->ActiveLayers()->Items();
        for (TPlxObject* item : items) {
            auto* layer = dynamic_cast<TPlxLayer*>(item);
            if (!layer)
                continue;
            layer->SetForce(true);
            layer->Drag = true;
            layer->DragMouse = p;
            layer->DragCorner = 5;
            layer->mTempPosition = layer->Position();
        }
    });
}

void TPlxLayer::MouseMove(TShiftState Shift, const TFloatPoint& Point)
{
    if (DragMode != ldm_MultyTransform || !Drag || !mView)
        return;
    const TFloatPoint p = ScreenToView(Point);
    // The difference is the old mouse place minus the new one, the reverse of the movement, which
    // is why it is negated when the rectangle is moved. A mouse going from 100 to 110 gives d.X =
    // -10, and the layer moves by +10.
    const TFloatPoint d = Sub(DragMouse, p);
    if (d.X == 0 && d.Y == 0)
        return;
    TPlxView* view = mView;
    view->Bracket(0, [&] {
        const QList<TPlxObject*> items = view->ActiveLayers()->Items();
        for (TPlxObject* item : items) {
            auto* layer = dynamic_cast<TPlxLayer*>(item);
            if (!layer || layer->DragCorner != 5)
                continue;
            layer->mTempPosition = Moved(layer->mTempPosition, -d.X, -d.Y);
            layer->SetPosition(layer->mTempPosition);
            // The new mouse place is stored in each moved layer, not just in this one. If the same
            // move is then handed to another layer of the group, its difference is zero and it
            // returns early, so the group is not moved twice.
            layer->DragMouse = p;
        }
    });
}

void TPlxLayer::MouseUp(TMouseButton Button, TShiftState Shift, const TFloatPoint& Point)
{
    if (DragMode != ldm_MultyTransform || !mView)
        return;
    TPlxView* view = mView;
    view->Bracket(0, [&] {
        const QList<TPlxObject*> items = view->ActiveLayers()->Items();
        for (TPlxObject* item : items) {
            auto* layer = dynamic_cast<TPlxLayer*>(item);
            // Layers whose drag has already ended are passed over, so when a second layer of the
            // group gets the same release it finds nothing left to close.
            if (!layer || !layer->Drag)
                continue;
            layer->Bracket(0, [&] {
                layer->Drag = false;
                layer->SetForce(false);
            });
        }
    });
}

// Both tests are needed: a release without a press finds Drag false, and a release in another drag
// mode belongs to other code, for instance the group handling in TPlxLayer::MouseUp.
void TPlxLayer::EndDrag(TPlxLayerDragMode Mode)
{
    // The drag's one history change closes, and the content is rendered
    // fully again.
    if (Drag && DragMode == Mode)
        Bracket(2, [&] {
            SetForce(false);
            Drag = false;
        });
}

// Printing renders into mBuffer itself, so the screen's picture is set aside here and put back by
// RestoreAfterPrint. The two must be called as a pair. mShown is drawn from mBuffer and has to be
// dropped whenever mBuffer is replaced.
void TPlxLayer::SaveForPrint()
{
    mTempBuffer = mBuffer;
    mShown.Drop();
}

void TPlxLayer::RestoreAfterPrint()
{
    mBuffer = std::move(mTempBuffer);
    // A fresh bitmap takes the place of the moved-from one, so mTempBuffer is in a known state and
    // holds no picture between prints.
    mTempBuffer = TBitmap32();
    mShown.Drop();
}

void TPlxLayer::PaintOutline(TBitmap32* Buffer) const
{
    // Positions 0 to 8 run row by row from the top left, 4 being the centre and 9 the turning
    // handle; the style of position i is i + 1. Each side takes the stroke colour of its middle
    // handle: the top line from 0 to 2 uses style 2, which belongs to position 1. Callers make
    // sure that mView is set.
    const TPlxGraphicCorner& c = CornerPosition();
    auto line = [&](int a, int b, int style) {
        TPlxViewCorner* corner = mView->GetCorner(style);
        const TFloatPoint p = ViewToScreen(c[size_t(a)]), q = ViewToScreen(c[size_t(b)]);
        Buffer->LineFS(p.X, p.Y, q.X, q.Y, corner->StrokeColor);
    };
    line(0, 2, 2);
    line(2, 8, 6);
    line(8, 6, 8);
    line(6, 0, 4);
}

// The order is: set the screen picture aside when printing, render for the print, blend the
// picture, put the screen picture back, and last draw the handles. Each step that can throw is
// guarded, so a failed one does not keep the later ones from running.
void TPlxLayer::Paint(TBitmap32* Buffer, TPlxPaintFlag Flag)
{
    if (!Buffer)
        return;
    // As the page does: what is kept for the screen keeps the screen's settings.
    if (Flag & pf_Print)
        SaveForPrint();
    mBuffer.SetResampler(Buffer->Resampler());
    if (Flag & pf_Print) {
        // DoUpdate renders content only at a level above 1, so 2 makes it draw anew with the
        // resampler just taken from the print target instead of reusing the screen's picture.
        SetUpdateLevel(2);
        Guarded([&] { DoUpdate(); });
    }
    if ((Flag & (pf_Bitmap | pf_Print)) && !mBuffer.Empty()) {
        Guarded([&] {
            const TRect r = PlxRoundRect(ViewToScreen(BoundPosition()));
            mBuffer.SetDrawMode(dmBlend);
            // Transparency runs the other way from alpha: 0 gives 255, 1 gives 0, and 0.25 gives
            // 255 - 64 = 191, since 63.75 rounds to 64.
            mBuffer.SetMasterAlpha(255 - PlxRound(double(mTransparent) * 255));
            if (Flag & pf_Print)
                Buffer->Draw(r, mBuffer.BoundsRect(), mBuffer);
            else
                mShown.Draw(*Buffer, r, mBuffer);
        });
    }
    if (Flag & pf_Print)
        RestoreAfterPrint();
    if ((Flag & pf_Corner) && DragMode == ldm_MultyTransform && mView) {
        Guarded([&] {
            PaintOutline(Buffer);
            const TPlxGraphicCorner& c = CornerPosition();
            // In group mode just the four outer handles are drawn; TPlxLayerBitmap::Paint shows
            // all ten when a layer is transformed alone. The two arrays go in pairs, each style
            // being its position plus 1, as in 8 and 9.
            const int points[4] = {0, 2, 8, 6}, styles[4] = {1, 3, 9, 7};
            for (int i = 0; i < 4; ++i)
                mView->GetCorner(styles[i])->Paint(Buffer, ViewToScreen(c[size_t(points[i])]), Angle());
        });
    }
}

// Target narrows the copy. A null Target or one that is a layer copies the layer's own values;
// with another kind of object they stay, and only the base and the two collections are handed it.
// The fields are written directly, so none of the Change methods run here.
void TPlxLayer::AssignProps(TPlxObject* From, TPlxObject* Target)
{
    TPlxGraphic3::AssignProps(From, Target);
    auto* from = dynamic_cast<TPlxLayer*>(From);
    if (!from)
        return;
    mFilters->Assign(from->mFilters, Target);
    mEffects->Assign(from->mEffects, Target);
    if (!Target || dynamic_cast<TPlxLayer*>(Target)) {
        mTransparent = from->mTransparent;
        HitAlpha = from->HitAlpha;
        HitAlphaSize = from->HitAlphaSize;
    }
}

void TPlxLayer::HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note)
{
    // The value is read under the same name that ChangeTransparent used and goes straight into the
    // field. Derived layers do the same with their own names and then pass the note on to their
    // base.
    if (PlxUndoing(Action, Note))
        ReadHistory(Note, Action, TransparentName, mTransparent);
    TPlxGraphic3::HistoryApply(Action, Note);
}

void TPlxLayer::LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxGraphic3::LoadNoteProp(Note, Pack);
    mFilters->Clear(true);
    mEffects->Clear(true);
    mTransparent = PlxUtils::ClampNumber(0, Note->GetProperty(TransparentName, 0.0f), 1);
    mFilters->LoadNoteChild(Note, Pack);
    mEffects->LoadNoteChild(Note, Pack);
    // The collections are filled from the stored notes, which could name other kinds of objects.
    // What is not a filter or an effect is removed before the rest of the code relies on the type.
    PlxKeepOnly<TPlxFilter>(*mFilters);
    PlxKeepOnly<TPlxEffect>(*mEffects);
}

void TPlxLayer::SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxGraphic3::SaveNoteProp(Note, Pack);
    Note->SetProperty(TransparentName, mTransparent, 0.0f);
    // An empty collection is not written at all. Loading clears the collections before it reads,
    // so a layer stored without effects comes back without them and not with the set made by
    // Construct.
    if (mFilters->Count() > 0)
        mFilters->SaveNoteChild(Note, Pack);
    if (mEffects->Count() > 0)
        mEffects->SaveNoteChild(Note, Pack);
}

// --- TPlxLayerBitmap --------------------------------------------------------

void TPlxLayerBitmap::Construct()
{
    TPlxLayer::Construct();
    // The working bitmap takes over the drawing settings of mBuffer, so that drawing content into
    // it follows the same rules as the buffer it is mapped to.
    mBitmap.SetResampler(mBuffer.Resampler());
    mBitmap.SetDrawMode(mBuffer.DrawMode());
    mBitmap.SetCombineMode(mBuffer.CombineMode());
    mProp = false;
    mProps = {1, 1};
    mPropSwap = false;
    mTempAngle = 0;
}

void TPlxLayerBitmap::SetProp(bool Value)
{
    if (Value != mProp)
        ChangeProp(Value, mProp);
}

void TPlxLayerBitmap::ChangeProp(bool New, bool Old)
{
    ChangeValue(PropName, mProp, New, Old, 0);
}

// Stands in for content with one solid colour. Image, polygon and text layers draw their own
// picture instead; all of them work in the local coordinates of mBitmap.
void TPlxLayerBitmap::DrawContent(const TFloatRect& Location, const TFloatRect& Client)
{
    mBitmap.Clear(0xFFFF0000u);
}

// Works in two stages. The upright picture is rendered into mBitmap only at a level above 1 and
// with Force off; mapping it into mBuffer happens whenever the outline or the picture changed.
// During a drag the last picture is therefore just stretched or turned to the new outline, without
// running content, filters and effects again.
void TPlxLayerBitmap::DoUpdate()
{
    if (!Effects())
        return; // being freed
    UpdateCorners();
    SetBorder(Effects()->CalcBorder(this));
    TFloatRect position = Position(), location = Location(), client = Client();
    const TFloatRect bound = BoundPosition();
    LocalPosition(position, location, client);
    const bool rendered = !Force() && UpdateLevel() > 1;
    if (rendered) {
        // The picture with the room its effects take around the content.
        SizeBitmap(mBitmap, position.Width(), position.Height());
        if (!mBitmap.Empty()) {
            mBitmap.Clear(0);
            Guarded([&] {
                // The order matters: pre filters change the content alone, effects are then built
                // from the filtered content, and post filters run over the whole area with the
                // effects included. If a step throws, the later ones are skipped and the bitmap
                // keeps what it has.
                DrawContent(location, client);
                Filters()->Apply(&mBitmap, client, ft_Pre);
                Effects()->Apply(this, &mBitmap, client);
                Filters()->Apply(&mBitmap, position, ft_Post);
            });
        }
    }
    const TPlxGraphicCorner& c = CornerPosition();
    // Corners are taken relative to the top left of the bounding box, where mBuffer begins: with a
    // bound starting at 100, a corner at 130 becomes 30. A layer that is only moved can thus keep
    // the same local corners and reuse its buffer. They are listed around the outline, as the quad
    // mapping takes them.
    auto local = [&](int i) { return Sub(c[size_t(i)], TFloatPoint{bound.Left, bound.Top}); };
    const std::array<TFloatPoint, 4> corners{local(0), local(2), local(8), local(6)};
    // Every layer of the page updates when one of them moves; a layer whose
    // picture and outline stayed keeps the buffer it has.
    if (!rendered && mMapped.Valid && mMapped.Width == PlxRound(bound.Width()) &&
        mMapped.Height == PlxRound(bound.Height()) && mMapped.Corners == corners)
        return;
    mShown.Drop();
    // The mark stays invalid until the buffer has been filled, so an early return for an empty
    // buffer cannot leave behind a claim that the old mapping still fits.
    mMapped.Valid = false;
    SizeBitmap(mBuffer, bound.Width(), bound.Height());
    if (mBuffer.Empty())
        return;
    mBuffer.Clear(0);
    if (!mBitmap.Empty()) {
        TProjectiveTransformation mapping;
        // The full bitmap is stretched onto the four corners. If no mapping exists for them, the
        // buffer simply stays clear.
        if (mapping.SetQuad({0, 0, float(mBitmap.Width()), float(mBitmap.Height())},
                            {corners[0], corners[1], corners[2], corners[3]}))
            Guarded([&] { mapping.Draw(mBuffer, mBitmap); });
    }
    mMapped = {true, mBuffer.Width(), mBuffer.Height(), corners};
}

// Printing renders mBitmap anew as well, so it is set aside together with the record of what
// mBuffer holds. mMapped must come back along with the buffer, since DoUpdate trusts it when it
// decides to skip the mapping.
void TPlxLayerBitmap::SaveForPrint()
{
    mTempBitmap = mBitmap;
    mTempMapped = mMapped;
    TPlxLayer::SaveForPrint();
}

void TPlxLayerBitmap::RestoreAfterPrint()
{
    TPlxLayer::RestoreAfterPrint();
    mBitmap = std::move(mTempBitmap);
    mTempBitmap = TBitmap32();
    mMapped = mTempMapped;
}

float TPlxLayerBitmap::SweptAngle(const TFloatPoint& C, const TFloatPoint& A, const TFloatPoint& B)
{
    return PlxUtils::AngleBetween(A, C, B);
}

namespace {

// The handle cursors as they turn with a layer: top, top-left, left,
// bottom-left, bottom, bottom-right, right, top-right.
constexpr int CursorRing[8] = {2, 1, 4, 7, 8, 9, 6, 3};

} // namespace

// The body is tested first and a handle found afterwards replaces its cursor, so handles win where
// both lie under the mouse. With HitAlpha the visible pixels decide, otherwise the turned outline,
// which also covers transparent areas.
TCursor TPlxLayerBitmap::HitTest(const TFloatPoint& Point, TPlxHitTestFlag Flag)
{
    if (!View())
        return crNone;
    const TFloatPoint p = ScreenToView(Point);
    TCursor result = crNone;
    const TPlxGraphicCorner& c = CornerPosition();
    if (Flag & htf_Bitmap) {
        const bool hit = HitAlpha ? BufferHitTest(p) : InOutline(c[0], c[2], c[8], c[6], p);
        if (hit)
            result = CornerCursor(DragMode == ldm_Transform || DragMode == ldm_MultyTransform ? 5 : 0);
    }
    int handle = 0;
    if ((Flag & htf_Corner) && DragMode == ldm_Transform) {
        // Position i is tested with style i + 1, and the first handle that answers wins, so where
        // handles overlap on a small layer the lower number is taken.
        for (int i = 0; i < 10; ++i) {
            const TCursor cursor = View()->GetCorner(i + 1)->HitTest(p, c[size_t(i)]);
            if (cursor != crNone) {
                result = cursor;
                handle = i + 1;
                break;
            }
        }
    }
    // Arrow cursors turn with the layer in steps of 45 degrees; move and turn cursors look the
    // same at any angle and are left out. At 90 degrees k is 2, so the top handle at place 0 gets
    // ring entry 2, style 4, the cursor of the left side.
    if (handle != 0 && result != CornerCursor(5) && result != CornerCursor(10)) {
        const long k = std::lround(std::nearbyint(double(Angle()) / 45));
        int place = -1;
        for (int i = 0; i < 8 && place < 0; ++i)
            if (CornerCursor(CursorRing[i]) == result)
                place = i;
        // The remainder of a negative number is negative in C++, hence the added 8. At -45 degrees
        // k is -1, and place 0 gives (-1 + 8) % 8 = 7, the top right cursor. A cursor not found in
        // the ring counts as place 0.
        const int at = int((((place < 0 ? 0 : place) + k) % 8 + 8) % 8);
        result = CornerCursor(CursorRing[at]);
    }
    return result;
}

// The base deals with group drags, this part with a layer transformed alone. Corner 5, a plain
// move, is assumed until a handle is found under the mouse. The proportions are read once here and
// stay fixed for the whole drag, so rounding on the way cannot change them.
void TPlxLayerBitmap::MouseDown(TMouseButton Button, TShiftState Shift, const TFloatPoint& Point)
{
    TPlxLayer::MouseDown(Button, Shift, Point);
    if (DragMode != ldm_Transform || !View())
        return;
    const TFloatPoint p = ScreenToView(Point);
    Drag = true;
    DragMouse = p;
    DragCorner = 5;
    SetForce(true);
    mTempAngle = Angle();
    mTempPosition = Position();
    mProps = PositionProp();
    const TPlxGraphicCorner& c = CornerPosition();
    for (int i = 0; i < 10; ++i)
        if (View()->GetCorner(i + 1)->HitTest(p, c[size_t(i)]) != crNone) {
            DragCorner = i + 1;
            break;
        }
}

void TPlxLayerBitmap::MouseMove(TShiftState Shift, const TFloatPoint& Point)
{
    TPlxLayer::MouseMove(Shift, Point);
    if (Drag && DragMode == ldm_Transform)
        DragTo(Shift, ScreenToView(Point));
}

// Applies one mouse step to mTempPosition or mTempAngle and then shows the result, snapped to the
// grid where that applies. The temporary values collect the steps of the whole drag, so they must
// not be overwritten with the snapped ones.
void TPlxLayerBitmap::DragTo(TShiftState Shift, const TFloatPoint& P)
{
    const bool ctrl = (Shift & ssCtrl) != 0;
    // Holding Ctrl reverses the keep-proportion setting. mPropSwap remembers that it was reversed,
    // so it flips once when the key goes down and once when it is let go, not on each mouse move
    // between.
    if (ctrl && !mPropSwap) {
        SetProp(!mProp);
        mPropSwap = true;
    } else if (!ctrl && mPropSwap) {
        SetProp(!mProp);
        mPropSwap = false;
    }
    const TFloatPoint d = Sub(DragMouse, P);
    if (d.X == 0 && d.Y == 0) {
        DragMouse = P;
        return;
    }
    // Turns the mouse step into the layer's own axes, so a handle follows the mouse on a turned
    // layer. At 90 degrees, a mouse moved 10 to the left gives d = (10, 0), lx = 0 and ly = 10:
    // the top handle, which then points left, makes the layer 10 higher.
    const double a = double(Angle()) * M_PI / 180;
    const float lx = float(d.X * std::cos(a) - d.Y * std::sin(a));
    const float ly = float(d.X * std::sin(a) + d.Y * std::cos(a));
    // The side that must follow in a proportional drag. mProps.X turns a change of height into one
    // of width, and mProps.Y does the reverse: with X = 2 and Y = 0.5, ly = 10 gives sw = 20 and
    // lx = 10 gives sh = 5.
    const float sw = ly * mProps.X, sh = lx * mProps.Y;
    TFloatRect& t = mTempPosition;
    // In a proportional corner drag the longer side leads and the shorter one follows. The mouse
    // movement along the short side is then ignored, so the corner does not follow the mouse
    // exactly.
    const bool wide = std::fabs(t.Right - t.Left) >= std::fabs(t.Bottom - t.Top);
    // The position that must stay in place while a handle is dragged. It is the one opposite,
    // always 9 - DragCorner in the cases below: handle 1 at the top left holds position 8 at the
    // bottom right. Moving and turning keep NoCorner.
    int anchor = TPlxGraphic3::NoCorner;
    switch (DragCorner) {
    case 1:
        if (mProp) {
            if (wide) {
                t.Left -= lx;
                t.Top -= sh;
            } else {
                t.Left -= sw;
                t.Top -= ly;
            }
        } else {
            t.Top -= ly;
            t.Left -= lx;
        }
        anchor = 8;
        break;
    case 2:
        if (mProp) {
            // An edge handle in proportion spreads the other side's growth evenly, so the layer
            // stays centred on that edge. With ly = 10 and sw = 20, the top rises by 10 and left
            // and right each move out by 10.
            t.Left -= sw / 2;
            t.Top -= ly;
            t.Right += sw / 2;
        } else {
            t.Top -= ly;
        }
        anchor = 7;
        break;
    case 3:
        if (mProp) {
            if (wide) {
                // The sign differs from handle 1 because a mouse moving right makes lx negative.
                // With lx = -10 and mProps.Y = 0.5, Right grows by 10 and Top falls by 5, so both
                // sides grow. Handle 7 mirrors this.
                t.Top += sh;
                t.Right -= lx;
            } else {
                t.Top -= ly;
                t.Right += sw;
            }
        } else {
            t.Top -= ly;
            t.Right -= lx;
        }
        anchor = 6;
        break;
    case 4:
        if (mProp) {
            t.Left -= lx;
            t.Top -= sh / 2;
            t.Bottom += sh / 2;
        } else {
            t.Left -= lx;
        }
        anchor = 5;
        break;
    case 5:
        // A move uses the unturned step d, since the position is shifted along the page's axes and
        // not along those of the layer.
        t = Moved(t, -d.X, -d.Y);
        break;
    case 6:
        if (mProp) {
            t.Top += sh / 2;
            t.Right -= lx;
            t.Bottom -= sh / 2;
        } else {
            t.Right -= lx;
        }
        anchor = 3;
        break;
    case 7:
        if (mProp) {
            if (wide) {
                t.Left -= lx;
                t.Bottom += sh;
            } else {
                t.Left += sw;
                t.Bottom -= ly;
            }
        } else {
            t.Bottom -= ly;
            t.Left -= lx;
        }
        anchor = 2;
        break;
    case 8:
        if (mProp) {
            t.Left += sw / 2;
            t.Right -= sw / 2;
            t.Bottom -= ly;
        } else {
            t.Bottom -= ly;
        }
        anchor = 1;
        break;
    case 9:
        if (mProp) {
            if (wide) {
                t.Right -= lx;
                t.Bottom -= sh;
            } else {
                t.Right -= sw;
                t.Bottom -= ly;
            }
        } else {
            t.Bottom -= ly;
            t.Right -= lx;
        }
        anchor = 0;
        break;
    case 10:
        // Adds the angle the mouse swept around the centre, position 4, since the last step. The
        // sum is kept unsnapped, so small steps add up until the angle grid gives way.
        mTempAngle = PlxUtils::NormalizeAngle(mTempAngle + SweptAngle(CornerPosition()[4], DragMouse, P));
        break;
    default:
        break;
    }
    // Keeps at least 10 units of content between margins and borders, with the height scaled by
    // mProps.Y. With margins of 2, no border and mProps.Y = 0.5, the limits are 14 wide and 5 + 4
    // = 9 high. A side dragged past its opposite one gives a negative size and is caught here too.
    // In proportion both sides are reset together.
    if (DragCorner >= 1 && DragCorner <= 9 && DragCorner != 5) {
        const TFloatRect m = Margin(), b = Border();
        const float minW = 10 + m.Left + m.Right + b.Left + b.Right;
        const float minH = 10 * mProps.Y + m.Top + m.Bottom + b.Top + b.Bottom;
        if (t.Right - t.Left < minW) {
            t.Right = t.Left + minW;
            if (mProp)
                t.Bottom = t.Top + minH;
        }
        if (t.Bottom - t.Top < minH) {
            t.Bottom = t.Top + minH;
            if (mProp)
                t.Right = t.Left + minW;
        }
    }
    TPlxPage* page = Page();
    Bracket(0, [&] {
        if (DragCorner == 10) {
            SetAngle(page ? page->GridAngle()->Align(mTempAngle) : mTempAngle);
            // Leaves the lambda only; DragMouse is still brought up to date after the bracket, as
            // the next step needs.
            return;
        }
        // The snapped rectangle is shown; the dragged one goes on from where
        // the mouse put it, so a grid line never holds the mouse back.
        TFloatRect shown = t;
        // Snapping to grid lines makes sense only while the sides run along them, so a turned
        // layer follows the mouse freely.
        if (Angle() == 0 && page)
            shown = page->GridRect()->Align(t, DragCorner, mProp);
        // The anchor holds for this one SetPosition. It is reset on the error path too, because
        // later position changes from other code would otherwise be aligned to a handle no longer
        // dragged.
        SetCornerAlign(anchor);
        try {
            SetPosition(shown);
        } catch (...) {
            SetCornerAlign(TPlxGraphic3::NoCorner);
            throw;
        }
        SetCornerAlign(TPlxGraphic3::NoCorner);
    });
    DragMouse = P;
}

void TPlxLayerBitmap::MouseUp(TMouseButton Button, TShiftState Shift, const TFloatPoint& Point)
{
    TPlxLayer::MouseUp(Button, Shift, Point);
    EndDrag(ldm_Transform);
}

void TPlxLayerBitmap::Paint(TBitmap32* Buffer, TPlxPaintFlag Flag)
{
    TPlxLayer::Paint(Buffer, Flag);
    if (!Buffer || !(Flag & pf_Corner) || DragMode != ldm_Transform || !View())
        return;
    Guarded([&] {
        // The connecting line and the outline are drawn before the handles, so the handles lie on
        // top and stay visible.
        const TPlxGraphicCorner& c = CornerPosition();
        const TFloatPoint top = ViewToScreen(c[1]), turn = ViewToScreen(c[9]);
        Buffer->LineFS(top.X, top.Y, turn.X, turn.Y, View()->GetCorner(2)->StrokeColor);
        PaintOutline(Buffer);
        for (int i = 0; i < 10; ++i)
            View()->GetCorner(i + 1)->Paint(Buffer, ViewToScreen(c[size_t(i)]), Angle());
    });
}

void TPlxLayerBitmap::AssignProps(TPlxObject* From, TPlxObject* Target)
{
    TPlxLayer::AssignProps(From, Target);
    if (auto* from = dynamic_cast<TPlxLayerBitmap*>(From); from && (!Target || dynamic_cast<TPlxLayerBitmap*>(Target)))
        mProp = from->mProp;
}

void TPlxLayerBitmap::HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note)
{
    if (PlxUndoing(Action, Note))
        ReadHistory(Note, Action, PropName, mProp);
    TPlxLayer::HistoryApply(Action, Note);
}

void TPlxLayerBitmap::LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxLayer::LoadNoteProp(Note, Pack);
    // HitAlpha and HitAlphaSize belong to TPlxLayer but are read and written from this class on.
    // The defaults here and in SaveNoteProp must stay the same pair.
    HitAlpha = Note->GetProperty(QStringLiteral("HitAlpha"), true);
    HitAlphaSize = Note->GetProperty(QStringLiteral("HitAlphaSize"), qint32(5));
    // A note without this property reads as true, whatever Construct had set.
    mProp = Note->GetProperty(PropName, true);
}

void TPlxLayerBitmap::SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxLayer::SaveNoteProp(Note, Pack);
    Note->SetProperty(QStringLiteral("HitAlpha"), HitAlpha, true);
    Note->SetProperty(QStringLiteral("HitAlphaSize"), qint32(HitAlphaSize), qint32(5));
    Note->SetProperty(PropName, mProp, true);
}

// --- TPlxLayerImage ---------------------------------------------------------

void TPlxLayerImage::Construct()
{
    TPlxLayerBitmap::Construct();
    // The base has already made mBitmap, whose settings the picture takes over. mProp is set last,
    // since the base's Construct switches it off.
    mImage = TPlxObject::Create<TPlxImage>(this);
    mImage->Bitmap()->SetResampler(mBitmap.Resampler());
    mImage->Bitmap()->SetDrawMode(mBitmap.DrawMode());
    mImage->Bitmap()->SetCombineMode(mBitmap.CombineMode());
    mFlipX = false;
    mFlipY = false;
    mProp = true;
}

void TPlxLayerImage::Destruct()
{
    if (mImage) {
        mImage->Free();
        mImage = nullptr;
    }
    TPlxLayerBitmap::Destruct();
}

void TPlxLayerImage::DoUpdate()
{
    if (!mImage)
        return; // being freed
    // The image is applied from level 1, while the content is redrawn only from level 2. It runs
    // before the base update, so what it changes in the layer is seen in the same pass, and it is
    // left out during a drag.
    if (!Force() && UpdateLevel() > 0)
        Guarded([&] { mImage->ApplyTo(this); });
    TPlxLayerBitmap::DoUpdate();
}

void TPlxLayerImage::DrawContent(const TFloatRect& Location, const TFloatRect& Client)
{
    // BeginCache and EndCache must stay paired, so a failure closes the cache before the exception
    // goes on to the guard in DoUpdate.
    mImage->BeginCache(&mBitmap, mBitmap.BoundsRect());
    try {
        const TBitmap32* picture = mImage->Bitmap();
        if (picture && !picture->Empty()) {
            // Flipping and the drawing modes are applied to a copy, since the stored picture must
            // stay unflipped: flipping it in place would turn it back on every second rendering.
            // Without a picture the bitmap is left clear.
            TBitmap32 prepared = *picture;
            FlatFlip(&prepared, mFlipX, mFlipY);
            prepared.SetResampler(mBitmap.Resampler());
            prepared.SetDrawMode(dmBlend);
            prepared.SetCombineMode(cmMerge);
            mBitmap.Draw(PlxRoundRect(Client), prepared.BoundsRect(), prepared);
        }
    } catch (...) {
        mImage->EndCache();
        throw;
    }
    mImage->EndCache();
}

void TPlxLayerImage::SetFlipX(bool Value)
{
    if (Value != mFlipX)
        ChangeFlipX(Value, mFlipX);
}

void TPlxLayerImage::SetFlipY(bool Value)
{
    if (Value != mFlipY)
        ChangeFlipY(Value, mFlipY);
}

void TPlxLayerImage::ChangeFlipX(bool New, bool Old)
{
    // Level 2, because a flip is drawn into the content and the picture must be rendered again.
    ChangeValue(FlipXName, mFlipX, New, Old, 2);
}

void TPlxLayerImage::ChangeFlipY(bool New, bool Old)
{
    ChangeValue(FlipYName, mFlipY, New, Old, 2);
}

void TPlxLayerImage::ChangeProp(bool New, bool Old)
{
    // A picture kept in proportion by hand no longer follows the file's.
    if (New && !Old)
        mImage->SetAutoProp(false);
    TPlxLayerBitmap::ChangeProp(New, Old);
}

void TPlxLayerImage::AssignProps(TPlxObject* From, TPlxObject* Target)
{
    TPlxLayerBitmap::AssignProps(From, Target);
    auto* from = dynamic_cast<TPlxLayerImage*>(From);
    if (!from)
        return;
    mImage->Assign(from->mImage, Target);
    if (!Target || dynamic_cast<TPlxLayerImage*>(Target)) {
        mFlipX = from->mFlipX;
        mFlipY = from->mFlipY;
    }
}

void TPlxLayerImage::HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note)
{
    if (PlxUndoing(Action, Note)) {
        ReadHistory(Note, Action, FlipXName, mFlipX);
        ReadHistory(Note, Action, FlipYName, mFlipY);
    }
    TPlxLayerBitmap::HistoryApply(Action, Note);
}

void TPlxLayerImage::LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxLayerBitmap::LoadNoteProp(Note, Pack);
    mImage->LoadNoteChild(Note, Pack);
    mFlipX = Note->GetProperty(FlipXName, false);
    mFlipY = Note->GetProperty(FlipYName, false);
}

void TPlxLayerImage::SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxLayerBitmap::SaveNoteProp(Note, Pack);
    mImage->SaveNoteChild(Note, Pack);
    Note->SetProperty(FlipXName, mFlipX, false);
    Note->SetProperty(FlipYName, mFlipY, false);
}

// --- TPlxLayerPolygon -------------------------------------------------------

void TPlxLayerPolygon::Construct()
{
    TPlxLayerBitmap::Construct();
    mPolygon = TPolygon32();
    mPolygon.Antialiased = true;
    mPolygon.AntialiasMode = am32times;
    mPolygon.FillMode = pfWinding;
    mPolygon.Closed = true;
    mAdaptivePolygon = TPolygon32();
    mAdaptiveTransform.Clear();
    Adaptive = true;
    mFill = TPlxObject::Create<TPlxFillPolygon>(this);
    // Default colours are set inside a bracket of the new part, as the line width is for text
    // layers.
    mFill->Bracket(0, [&] { mFill->SetSolid(0xFF000000u); });
    mStroke = TPlxObject::Create<TPlxStrokePolygon>(this);
    mStroke->Bracket(0, [&] { mStroke->SetSolid(0xFF7F0000u); });
    mProp = false;
}

void TPlxLayerPolygon::Destruct()
{
    if (mStroke) {
        mStroke->Free();
        mStroke = nullptr;
    }
    if (mFill) {
        mFill->Free();
        mFill = nullptr;
    }
    TPlxLayerBitmap::Destruct();
}

void TPlxLayerPolygon::DoUpdate()
{
    if (!mFill || !mStroke)
        return; // being freed
    // The margin leaves room for what is drawn beyond the shape. Parts that are switched off count
    // as 0, so the smallest margin is 1. A stroke of width 6 without growth gives 6 / 1.2 + 1 = 6.
    // It is set before the base update, which lays out and renders the layer.
    const float m = (mFill->GrowEnable() ? mFill->GrowWidth() : 0) + (mStroke->Enable() ? mStroke->Width() : 0);
    const float side = m / 1.2f + 1;
    SetMargin({side, side, side, side});
    TPlxLayerBitmap::DoUpdate();
}

// Fits a copy of the shape to the client rectangle. mPolygon itself is not touched, so repeated
// resizing does not pile up rounding in the points.
void TPlxLayerPolygon::FitPolygon(const TFloatRect& Client)
{
    mAdaptivePolygon.Assign(mPolygon);
    if (!Adaptive)
        return;
    const TFloatRect b = FloatRect(mPolygon.GetBoundingRect());
    const float bw = b.Right - b.Left, bh = b.Bottom - b.Top;
    // A shape without width or height cannot be scaled, as the division would be by zero; it is
    // drawn with its points as they are.
    if (!(bw > 0) || !(bh > 0))
        return;
    // The order matters: to the origin, scale, then out to the client. With bounds from 10 to 30
    // and a client from 5 to 45, the factor is 2 and x = 20 becomes 10, then 20, then 25.
    mAdaptiveTransform.Clear();
    mAdaptiveTransform.Translate(-b.Left, -b.Top);
    mAdaptiveTransform.Scale((Client.Right - Client.Left) / bw, (Client.Bottom - Client.Top) / bh);
    mAdaptiveTransform.Translate(Client.Left, Client.Top);
    for (TArrayOfFixedPoint& contour : mAdaptivePolygon.Points())
        for (TFixedPoint& point : contour)
            point = mAdaptiveTransform.Transform(point);
}

void TPlxLayerPolygon::MakeDrawPolygon(TPolygon32& Target, const TFloatRect& Location, const TFloatRect& Client)
{
    // Takes the fitted points over unchanged and uses neither rectangle.
    Target.SetPoints(mAdaptivePolygon.Points());
}

void TPlxLayerPolygon::DrawContent(const TFloatRect& Location, const TFloatRect& Client)
{
    // Failures are caught here and do not reach the guard in DoUpdate, so filters and effects
    // still run over whatever was drawn.
    try {
        FitPolygon(Client);
        TPolygon32 draw;
        MakeDrawPolygon(draw, Location, Client);
        // MakeDrawPolygon fills in points only, so the drawing settings are copied afterwards from
        // the layer's own polygon.
        draw.Antialiased = mPolygon.Antialiased;
        draw.AntialiasMode = mPolygon.AntialiasMode;
        draw.Closed = mPolygon.Closed;
        draw.FillMode = mPolygon.FillMode;
        const TRect bounds = mBitmap.BoundsRect();
        {
            // The fill may turn its copy into a grown band; the stroke
            // outlines the shape itself.
            TPolygon32 filled = draw;
            mFill->BeginCache(&mBitmap, bounds);
            try {
                mFill->PrepareSurface(&mBitmap, bounds);
                mFill->DrawPolygon(&mBitmap, filled);
            } catch (...) {
                mFill->EndCache();
                throw;
            }
            mFill->EndCache();
        }
        if (mStroke->Width() > 0 && mStroke->Enable()) {
            // The stroke is prepared and drawn on a bitmap of its own, so preparing its surface
            // cannot touch the fill already drawn. Both bitmaps have the same size, which is why
            // it is laid over at 0, 0.
            TBitmap32 stroke(mBitmap.Width(), mBitmap.Height());
            stroke.SetResampler(mBitmap.Resampler());
            stroke.SetDrawMode(dmBlend);
            stroke.SetCombineMode(mBitmap.CombineMode());
            mStroke->BeginCache(&mBitmap, bounds);
            try {
                mStroke->PrepareSurface(&stroke, stroke.BoundsRect());
                mStroke->DrawPolygon(&stroke, draw);
            } catch (...) {
                mStroke->EndCache();
                throw;
            }
            mStroke->EndCache();
            mBitmap.Draw(0, 0, stroke);
        }
    } catch (...) {
        // What was drawn stays.
        LogSwallowed("TPlxLayerPolygon.DrawContent");
    }
}

void TPlxLayerPolygon::DefaultLocation(float W, float H)
{
    if (!Page() || !mProp) {
        TPlxLayerBitmap::DefaultLocation(W, H);
        return;
    }
    // In proportion the layer starts as a centred square with the smaller of the two wanted sides.
    // For a client size of 800 x 600 and W = H = 0.5, half is min(200, 150) = 150, giving 250,
    // 150, 550, 450.
    const TFloatPoint size = Page()->ClientSize();
    const float half = std::min(W * size.X / 2, H * size.Y / 2);
    const float cx = size.X / 2, cy = size.Y / 2;
    SetPosition({cx - half, cy - half, cx + half, cy + half});
}

void TPlxLayerPolygon::AssignProps(TPlxObject* From, TPlxObject* Target)
{
    TPlxLayerBitmap::AssignProps(From, Target);
    auto* from = dynamic_cast<TPlxLayerPolygon*>(From);
    if (!from)
        return;
    mFill->Assign(from->mFill, Target);
    mStroke->Assign(from->mStroke, Target);
    if (!Target || dynamic_cast<TPlxLayerPolygon*>(Target)) {
        // Only the points are copied; antialiasing, fill mode and closing stay as this layer has
        // them.
        mPolygon.SetPoints(from->mPolygon.Points());
        Adaptive = from->Adaptive;
    }
}

void TPlxLayerPolygon::LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxLayerBitmap::LoadNoteProp(Note, Pack);
    // Fill and stroke are all that is stored at this level. The points are not, so a derived layer
    // has to build or store its shape itself, as the text layer does from its text.
    mFill->LoadNoteChild(Note, Pack);
    mStroke->LoadNoteChild(Note, Pack);
}

void TPlxLayerPolygon::SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxLayerBitmap::SaveNoteProp(Note, Pack);
    mFill->SaveNoteChild(Note, Pack);
    mStroke->SaveNoteChild(Note, Pack);
}

// --- TPlxLayerText ----------------------------------------------------------

void TPlxLayerText::Construct()
{
    TPlxLayerPolygon::Construct();
    mText = TPlxObject::Create<TPlxText>(this);
    mDatabaseTag.clear();
    Stroke()->Bracket(0, [&] { Stroke()->SetWidth(0.3f); });
    mProp = true;
    // Letters have gaps, so a hit anywhere in the outline counts, not just on drawn pixels.
    // Adaptive is off because the text is already laid out inside the client rectangle, and
    // fitting its outlines again would stretch the letters.
    HitAlpha = false;
    Adaptive = false;
}

void TPlxLayerText::Destruct()
{
    if (mText) {
        mText->Free();
        mText = nullptr;
    }
    TPlxLayerPolygon::Destruct();
}

void TPlxLayerText::DrawContent(const TFloatRect& Location, const TFloatRect& Client)
{
    try {
        // The outlines are built anew for each rendering, so the old ones must go first or the
        // text would be added to them. If the layout fails, nothing is drawn, so no half-built
        // text appears.
        Polygon().Clear();
        mText->AdaptiveRect(Client, false);
        mText->DrawPolygon(Polygon(), Client);
    } catch (...) {
        LogSwallowed("TPlxLayerText.DrawContent");
        return;
    }
    TPlxLayerPolygon::DrawContent(Location, Client);
}

void TPlxLayerText::DefaultLocation(float W, float H)
{
    TPlxLayerPolygon::DefaultLocation(W, H);
    // The base has just placed a square in the middle of the page; the client rectangle is then
    // replaced by the one the text asks for.
    SetClient(mText->AdaptiveRect(Client(), true));
}

void TPlxLayerText::SetDatabaseTag(const QString& Value)
{
    if (Value != mDatabaseTag)
        ChangeDatabaseTag(Value, mDatabaseTag);
}

void TPlxLayerText::ChangeDatabaseTag(const QString& New, const QString& Old)
{
    // The tag and the text it brings are one step.
    Bracket(2, [&] {
        PlxInOneChange(*this, [&](bool) {
            RecordChange(DatabaseTagName, New, Old);
            // The tag must be set before the refresh, which reads it from the field.
            mDatabaseTag = New;
            RefreshFromDatabase();
        });
    });
}

// With an empty tag or no view the text stays as it is, so taking the tag away keeps the last text
// shown.
void TPlxLayerText::RefreshFromDatabase()
{
    if (mDatabaseTag.isEmpty() || !View())
        return;
    mText->SetText(View()->Database().Value(mDatabaseTag));
}

void TPlxLayerText::AssignProps(TPlxObject* From, TPlxObject* Target)
{
    TPlxLayerPolygon::AssignProps(From, Target);
    if (auto* from = dynamic_cast<TPlxLayerText*>(From))
        mText->Assign(from->mText, Target);
}

void TPlxLayerText::HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note)
{
    if (PlxUndoing(Action, Note))
        ReadHistory(Note, Action, DatabaseTagName, mDatabaseTag);
    TPlxLayerPolygon::HistoryApply(Action, Note);
}

void TPlxLayerText::LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxLayerPolygon::LoadNoteProp(Note, Pack);
    mText->LoadNoteChild(Note, Pack);
    // The tag goes straight into the field without a lookup, so the stored text stands until
    // RefreshFromDatabase is called.
    mDatabaseTag = Note->GetProperty(DatabaseTagName, QString());
}

void TPlxLayerText::SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxLayerPolygon::SaveNoteProp(Note, Pack);
    mText->SaveNoteChild(Note, Pack);
    Note->SetProperty(DatabaseTagName, mDatabaseTag, QString());
}

// --- TPlxLayerCurve ---------------------------------------------------------

void TPlxLayerCurve::Construct()
{
    // The points of mPolygon are kept in view coordinates and not relative to the layer: hit tests
    // compare them with the mouse directly and Paint sends them through ViewToScreen. The line is
    // open, and mFill is a stroke object despite its name. A drag cluster of -1 means that no
    // single point is held.
    TPlxLayer::Construct();
    mPolygon = TPolygon32();
    mPolygon.Antialiased = true;
    mPolygon.AntialiasMode = am32times;
    mPolygon.FillMode = pfWinding;
    mPolygon.Closed = false;
    mMode = lcm_Flat;
    mFill = TPlxObject::Create<TPlxStrokePolygon>(this);
    mFill->Bracket(0, [&] {
        mFill->SetEnable(true);
        mFill->SetSolid(0xFF7F7F00u);
    });
    mDragCluster = -1;
    mDragVertex = -1;
}

void TPlxLayerCurve::Destruct()
{
    if (mFill) {
        mFill->Free();
        mFill = nullptr;
    }
    TPlxLayer::Destruct();
}

TFloatRect TPlxLayerCurve::PointBounds() const
{
    return FloatRect(mPolygon.GetBoundingRect());
}

// Makes the client rectangle follow the points, the reverse of ChangeLocation. mMappingPoints
// tells ChangeLocation that the points already have their new places; without it they would be
// scaled a second time. It is cleared on both ways out, or later moves of the layer would leave
// the points behind.
void TPlxLayerCurve::FitClientToPoints()
{
    if (mPolygon.Empty())
        return; // a curve without points keeps its place
    mMappingPoints = true;
    try {
        SetClient(OrigToDesign(PointBounds()));
    } catch (...) {
        mMappingPoints = false;
        throw;
    }
    mMappingPoints = false;
}

// Makes the points follow the client rectangle by mapping their bounds onto it. With bounds from
// 10 to 30 and a client from 5 to 45, x = 20 becomes (20 - 10) x 2 + 5 = 25. A straight vertical
// line has no width, so 1 is used to avoid dividing by zero, and its points land on the left edge.
void TPlxLayerCurve::ChangeLocation(const TFloatRect& New, const TFloatRect& Old)
{
    Bracket(0, [&] {
        TPlxLayer::ChangeLocation(New, Old);
        if (mMappingPoints || mPolygon.Empty())
            return;
        const TFloatRect b = PointBounds(), c = StoredClient();
        float bw = b.Right - b.Left, bh = b.Bottom - b.Top;
        if (bw == 0)
            bw = 1;
        if (bh == 0)
            bh = 1;
        const float sx = (c.Right - c.Left) / bw, sy = (c.Bottom - c.Top) / bh;
        for (TArrayOfFixedPoint& contour : mPolygon.Points())
            for (TFixedPoint& point : contour) {
                const TFloatPoint p = FloatPoint(point);
                point = ToFixed(ClampPointCoord({(p.X - b.Left) * sx + c.Left, (p.Y - b.Top) * sy + c.Top}));
            }
    });
}

void TPlxLayerCurve::SetMode(TPlxLayerCurveMode Value)
{
    // A value outside the known modes is ignored, so MakeCurvePolygon can treat what is left after
    // its tests as a quadratic spline.
    if (Value != mMode && Value >= lcm_Flat && Value <= lcm_QuadraticSpline)
        ChangeMode(Value, mMode);
}

void TPlxLayerCurve::ChangeMode(TPlxLayerCurveMode New, TPlxLayerCurveMode Old)
{
    Bracket(2, [&] {
        RecordChange(ModeName, qint32(New), qint32(Old));
        mMode = New;
    });
}

void TPlxLayerCurve::MovePoint(int Cluster, int Vertex, const TFloatPoint& Point)
{
    auto& clusters = mPolygon.Points();
    if (Cluster < 0 || Vertex < 0 || Cluster >= int(clusters.size()) || Vertex >= int(clusters[size_t(Cluster)].size()))
        return;
    // The comparison is made after clamping and rounding to fixed point, so dragging a point
    // further beyond the limit, or by less than the format can hold, records no change.
    const TFixedPoint target = ToFixed(ClampPointCoord(Point));
    const TFixedPoint old = clusters[size_t(Cluster)][size_t(Vertex)];
    if (target == old)
        return;
    Bracket(2, [&] {
        TPlxHistory* history = History();
        const bool recording = history && history->BeginChange(this);
        if (recording) {
            try {
                TPlxHistoryNote* note = history->ActiveNote();
                // The entry under MovePointName is just a marker that HistoryApply looks for.
                // Cluster and vertex are the same in both directions; only the coordinate differs
                // between new and old.
                note->SetValue(this, MovePointName, 0, 0, false);
                note->SetValue(this, MovePointClusterName, Cluster, Cluster, false);
                note->SetValue(this, MovePointVertexName, Vertex, Vertex, false);
                note->SetValue(this, MovePointCoordName, FloatPoint(target), FloatPoint(old), false);
            } catch (...) {
                history->EndChange();
                throw;
            }
            // Recording is off while the points move, so the change of client made by
            // FitClientToPoints is not noted separately; replaying MovePoint makes it again. It
            // must be switched back on before EndChange on each way out.
            history->SetEnable(false);
        }
        auto finish = [&] {
            if (recording) {
                history->SetEnable(true);
                history->EndChange();
            }
        };
        try {
            TArrayOfFixedPoint& contour = clusters[size_t(Cluster)];
            // Two clamped coordinates differ by at most 20000, and 20000 x 65536 = 1,310,720,000
            // still fits, so the subtraction cannot overflow.
            const TFixed dx = target.X - old.X, dy = target.Y - old.Y;
            contour[size_t(Vertex)] = target;
            // A cubic Bezier anchor takes its handles along.
            if (mMode == lcm_CubicBezier && Vertex % 3 == 0) {
                auto shift = [&](size_t i) {
                    const TFloatPoint p = FloatPoint(contour[i]);
                    contour[i] = ToFixed(ClampPointCoord({p.X + FixedToFloat(dx), p.Y + FixedToFloat(dy)}));
                };
                // Anchors are vertices 0, 3, 6 and so on, with a handle on either side: moving
                // vertex 3 takes 2 and 4 along, while vertex 0 has just 1. Both move by the
                // anchor's own step, so undoing the anchor's move brings them back.
                if (Vertex > 0)
                    shift(size_t(Vertex - 1));
                if (size_t(Vertex) + 1 < contour.size())
                    shift(size_t(Vertex + 1));
            }
            // During a drag the client rectangle is left alone; ForceOff fits it once at the end.
            if (!Drag)
                FitClientToPoints();
        } catch (...) {
            finish();
            throw;
        }
        finish();
    });
}

// Shifts one cluster, or all of them when Cluster is -1. The history holds the offset and its
// negative: a shift by (5, 0) is undone by a shift by (-5, 0). Recording is paused as in
// MovePoint.
void TPlxLayerCurve::MovePoints(int Cluster, const TFloatPoint& Offset)
{
    if (Offset.X == 0 && Offset.Y == 0)
        return;
    auto& clusters = mPolygon.Points();
    if (Cluster < -1 || Cluster >= int(clusters.size()))
        return;
    Bracket(2, [&] {
        TPlxHistory* history = History();
        const bool recording = history && history->BeginChange(this);
        if (recording) {
            TPlxHistoryNote* note = history->ActiveNote();
            note->SetValue(this, MovePointsName, 0, 0, false);
            note->SetValue(this, MovePointsClusterName, Cluster, Cluster, false);
            note->SetValue(this, MovePointsOffsetName, Offset, TFloatPoint{-Offset.X, -Offset.Y}, false);
            history->SetEnable(false);
        }
        auto finish = [&] {
            if (recording) {
                history->SetEnable(true);
                history->EndChange();
            }
        };
        try {
            for (size_t c = 0; c < clusters.size(); ++c) {
                if (Cluster != -1 && int(c) != Cluster)
                    continue;
                for (TFixedPoint& point : clusters[c]) {
                    const TFloatPoint p = FloatPoint(point);
                    point = ToFixed(ClampPointCoord({p.X + Offset.X, p.Y + Offset.Y}));
                }
            }
            if (!Drag)
                FitClientToPoints();
        } catch (...) {
            finish();
            throw;
        }
        finish();
    });
}

void TPlxLayerCurve::ForceOff()
{
    // The place follows the points before the drag's change is closed.
    Guarded([&] { FitClientToPoints(); });
    TPlxLayer::ForceOff();
}

// Replaces the control points by the flattened curve; in flat mode they are drawn as they stand.
// Each contour is flattened on its own, and the results go one after another into a single
// contour.
void TPlxLayerCurve::MakeCurvePolygon(TPolygon32& Target, const TFloatRect& Location, const TFloatRect& Client)
{
    if (mMode == lcm_Flat)
        return;
    const TCurveKind kind = mMode == lcm_CubicBezier       ? ckCubicBezier
                            : mMode == lcm_CubicSpline     ? ckCubicSpline
                            : mMode == lcm_QuadraticBezier ? ckQuadraticBezier
                                                           : ckQuadraticSpline;
    TArrayOfFixedPoint line;
    for (const TArrayOfFixedPoint& contour : Target.Points()) {
        TArrayOfFloatPoint control;
        control.reserve(contour.size());
        for (const TFixedPoint& p : contour)
            control.push_back(FloatPoint(p));
        for (const TFloatPoint& p : FlattenCurve(kind, control))
            line.push_back(ToFixed(p));
    }
    TArrayOfArrayOfFixedPoint points;
    if (!line.empty())
        points.push_back(std::move(line));
    Target.SetPoints(std::move(points));
}

void TPlxLayerCurve::DrawCurve(const TFloatRect& Location, const TFloatRect& Client)
{
    try {
        TPolygon32 line = mPolygon;
        const TFloatRect b = PointBounds();
        // Moves a copy of the points from view coordinates into the buffer. With bounds starting
        // at 120 and a local client starting at 8, the shift is -112. It comes before flattening,
        // so the curve is worked out where it is drawn.
        line.Offset(Fixed(double(Client.Left) - b.Left), Fixed(double(Client.Top) - b.Top));
        MakeCurvePolygon(line, Location, Client);
        const TRect bounds = mBuffer.BoundsRect();
        mFill->BeginCache(&mBuffer, bounds);
        try {
            mFill->PrepareSurface(&mBuffer, bounds);
            mFill->DrawPolygon(&mBuffer, line);
        } catch (...) {
            mFill->EndCache();
            throw;
        }
        mFill->EndCache();
    } catch (...) {
        LogSwallowed("TPlxLayerCurve.DrawCurve");
    }
}

// A curve has no separate content bitmap and no quad mapping: line, filters and effects all go
// straight into mBuffer. While Force is on, the old picture stays, and the lines and handles from
// Paint show where the points are.
void TPlxLayerCurve::DoUpdate()
{
    if (!mFill || !Effects())
        return; // being freed
    const float w = mFill->Enable() ? mFill->Width() : 0;
    const float side = w / 1.2f + 1;
    SetMargin({side, side, side, side});
    if (!Force() && UpdateLevel() > 1) {
        mShown.Drop();
        TFloatRect location = Location(), client = Client();
        LocalLocation(location, client);
        SizeBitmap(mBuffer, location.Width(), location.Height());
        if (!mBuffer.Empty()) {
            mBuffer.Clear(0);
            Guarded([&] {
                DrawCurve(location, client);
                Filters()->Apply(&mBuffer, client, ft_Pre);
                Effects()->Apply(this, &mBuffer, client);
                Filters()->Apply(&mBuffer, location, ft_Post);
            });
        }
    }
    TPlxLayer::DoUpdate();
}

// Returns the first point whose handle lies under P, in stored order. On a miss Cluster and Vertex
// are not written, so callers set them to -1 beforehand.
bool TPlxLayerCurve::FindPoint(const TFloatPoint& P, int& Cluster, int& Vertex) const
{
    TPlxViewCorner* corner = View() ? View()->GetCorner(11) : nullptr;
    if (!corner)
        return false;
    const auto& clusters = mPolygon.Points();
    for (size_t c = 0; c < clusters.size(); ++c)
        for (size_t v = 0; v < clusters[c].size(); ++v)
            if (corner->HitTest(P, FloatPoint(clusters[c][v])) != crNone) {
                Cluster = int(c);
                Vertex = int(v);
                return true;
            }
    return false;
}

TCursor TPlxLayerCurve::HitTest(const TFloatPoint& Point, TPlxHitTestFlag Flag)
{
    if (!View())
        return crNone;
    const TFloatPoint p = ScreenToView(Point);
    TCursor result = crNone;
    if (Flag & htf_Bitmap) {
        const TFloatRect b = BoundPosition();
        const bool hit =
            HitAlpha ? BufferHitTest(p) : (p.X >= b.Left && p.X < b.Right && p.Y >= b.Top && p.Y < b.Bottom);
        if (hit)
            result = CornerCursor(DragMode == ldm_Polygon || DragMode == ldm_MultyTransform ? 5 : 0);
    }
    if ((Flag & htf_Corner) && DragMode == ldm_Polygon) {
        int cluster = -1, vertex = -1;
        // A point handle wins over the body, since points lie on or near the curve and could not
        // be picked otherwise.
        if (FindPoint(p, cluster, vertex))
            return CornerCursor(11);
        if (result != CornerCursor(11) && HitAlpha && BufferHitTest(p))
            result = CornerCursor(5);
    }
    return result;
}

void TPlxLayerCurve::MouseDown(TMouseButton Button, TShiftState Shift, const TFloatPoint& Point)
{
    TPlxLayer::MouseDown(Button, Shift, Point);
    // Only a curve selected alone is edited: a press on any other starts
    // nothing that its release would have to end.
    if (!View() || DragMode != ldm_Polygon)
        return;
    const TFloatPoint p = ScreenToView(Point);
    Drag = true;
    DragMouse = p;
    DragCorner = 11;
    mDragCluster = -1;
    mDragVertex = -1;
    mTempBound = PointBounds();
    SetForce(true);
    // A press beside the points leaves the cluster at -1, which makes MouseMove shift the whole
    // curve. Otherwise mTempPoint starts at the point's place and collects the movement unsnapped.
    if (FindPoint(p, mDragCluster, mDragVertex))
        mTempPoint = FloatPoint(mPolygon.Points()[size_t(mDragCluster)][size_t(mDragVertex)]);
}

void TPlxLayerCurve::MouseMove(TShiftState Shift, const TFloatPoint& Point)
{
    TPlxLayer::MouseMove(Shift, Point);
    if (!Drag || DragMode != ldm_Polygon || DragCorner != 11)
        return;
    const TFloatPoint p = ScreenToView(Point);
    const TFloatPoint d = Sub(DragMouse, p);
    TPlxPage* page = Page();
    if (mDragCluster < 0) {
        // The whole curve moves by way of its client rectangle: SetClient leads to ChangeLocation,
        // which takes the points along. mTempBound keeps the unsnapped bounds, so the grid does
        // not swallow small steps.
        mTempBound = Moved(mTempBound, -d.X, -d.Y);
        const TFloatRect shown = page ? page->GridRect()->Align(mTempBound, 5, false) : mTempBound;
        SetClient(OrigToDesign(shown));
    } else {
        mTempPoint = {mTempPoint.X - d.X, mTempPoint.Y - d.Y};
        const TFloatPoint shown = page ? page->GridRect()->Align(mTempPoint) : mTempPoint;
        MovePoint(mDragCluster, mDragVertex, shown);
    }
    DragMouse = p;
}

void TPlxLayerCurve::MouseUp(TMouseButton Button, TShiftState Shift, const TFloatPoint& Point)
{
    TPlxLayer::MouseUp(Button, Shift, Point);
    EndDrag(ldm_Polygon);
}

void TPlxLayerCurve::Paint(TBitmap32* Buffer, TPlxPaintFlag Flag)
{
    TPlxLayer::Paint(Buffer, Flag);
    if (!Buffer || !(Flag & pf_Corner) || DragMode != ldm_Polygon || !View())
        return;
    Guarded([&] {
        TPlxViewCorner* corner = View()->GetCorner(11);
        // For a cubic Bezier with points 0 to 6, the lines from 1 to 2 and from 4 to 5 are left
        // out. What remains joins each anchor to its handles.
        for (const TArrayOfFixedPoint& contour : mPolygon.Points())
            for (size_t j = 1; j < contour.size(); ++j) {
                // The line between the two handles of a Bezier segment would
                // only cross the curve.
                if (mMode == lcm_CubicBezier && (j + 1) % 3 == 0)
                    continue;
                const TFloatPoint a = ViewToScreen(FloatPoint(contour[j - 1]));
                const TFloatPoint b = ViewToScreen(FloatPoint(contour[j]));
                Buffer->LineFS(a.X, a.Y, b.X, b.Y, corner->StrokeColor);
            }
        for (const TArrayOfFixedPoint& contour : mPolygon.Points())
            for (const TFixedPoint& point : contour)
                corner->Paint(Buffer, ViewToScreen(FloatPoint(point)), Angle());
    });
}

void TPlxLayerCurve::AssignProps(TPlxObject* From, TPlxObject* Target)
{
    TPlxLayer::AssignProps(From, Target);
    auto* from = dynamic_cast<TPlxLayerCurve*>(From);
    if (!from)
        return;
    mFill->Assign(from->mFill, Target);
    if (!Target || dynamic_cast<TPlxLayerCurve*>(Target)) {
        mPolygon.SetPoints(from->mPolygon.Points());
        mMode = from->mMode;
    }
}

void TPlxLayerCurve::HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note)
{
    if (PlxUndoing(Action, Note)) {
        // Point moves are replayed through MovePoint and MovePoints, which also carry the Bezier
        // handles and refit the client. The marker is asked for first, then the values for the
        // direction of Action, old or new.
        if (Note->GetValue(this, MovePointName)) {
            QVariant cluster, vertex;
            TFloatPoint point;
            if (Note->GetValue(this, MovePointClusterName, Action, cluster) &&
                Note->GetValue(this, MovePointVertexName, Action, vertex) &&
                Note->GetValue(this, MovePointCoordName, Action, point))
                MovePoint(cluster.toInt(), vertex.toInt(), point);
        }
        if (Note->GetValue(this, MovePointsName)) {
            QVariant cluster;
            TFloatPoint offset;
            if (Note->GetValue(this, MovePointsClusterName, Action, cluster) &&
                Note->GetValue(this, MovePointsOffsetName, Action, offset))
                MovePoints(cluster.toInt(), offset);
        }
        PlxReadOrdinal(*this, Note, Action, ModeName, mMode, lcm_QuadraticSpline);
    }
    // A location put back takes the points along.
    const TFloatRect before = mLocation;
    // While the base puts the location back, the points must not be scaled, because the old and
    // new places are not compared until afterwards.
    mMappingPoints = true;
    try {
        TPlxLayer::HistoryApply(Action, Note);
    } catch (...) {
        mMappingPoints = false;
        throw;
    }
    mMappingPoints = false;
    if (!(before == mLocation) && !mPolygon.Empty()) {
        const TFloatRect after = mLocation;
        // The earlier location is set again first, so that ChangeLocation sees a real step from
        // before to after and maps the points onto the restored rectangle.
        mLocation = before;
        Bracket(2, [&] { ChangeLocation(after, before); });
    }
}

void TPlxLayerCurve::LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxLayer::LoadNoteProp(Note, Pack);
    TArrayOfArrayOfFixedPoint clusters;
    for (int i = 0; i < Note->NoteCount(); ++i) {
        TPlxXmlNote* child = Note->Note(i);
        if (child->Name() != ClusterName)
            continue;
        clusters.emplace_back();
        // A cluster is stored as x;y;x;y; with a closing semicolon. "1;2;3;4;" splits into five
        // parts, the empty last one is dropped, and two points remain. An odd count cannot be
        // paired, so that cluster stays empty but keeps its place, and the numbers of the later
        // ones do not shift.
        QStringList items = child->Value().split(u';');
        if (!items.isEmpty() && items.last().trimmed().isEmpty())
            items.removeLast();
        if (items.size() % 2 != 0)
            continue;
        for (qsizetype k = 0; k + 1 < items.size(); k += 2) {
            const float x = PlxUtils::StrToFloatAnySep(items.at(k).trimmed(), 0);
            const float y = PlxUtils::StrToFloatAnySep(items.at(k + 1).trimmed(), 0);
            clusters.back().push_back(ToFixed(ClampPointCoord({x, y})));
        }
    }
    mPolygon.SetPoints(std::move(clusters));
    // A stored number outside the known modes falls back to flat.
    mMode = PlxOrdinal(Note->GetProperty(ModeName, qint32(0)), lcm_QuadraticSpline, lcm_Flat);
    mFill->LoadNoteChild(Note, Pack);
}

void TPlxLayerCurve::SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxLayer::SaveNoteProp(Note, Pack);
    // Numbers are written with the system's decimal point, and loading accepts either separator.
    // The semicolon between them keeps a decimal comma from being taken for the end of a number,
    // as in "1,5;2;".
    const QChar point = QLocale::system().decimalPoint().at(0);
    for (const TArrayOfFixedPoint& contour : mPolygon.Points()) {
        QString text;
        for (const TFixedPoint& p : contour) {
            const TFloatPoint f = FloatPoint(p);
            for (float v : {f.X, f.Y}) {
                QString number = QString::number(double(v), 'g', 15);
                number.replace(u'.', point);
                text += number + u';';
            }
        }
        Note->CreateNote(ClusterName)->SetValue(text);
    }
    Note->SetProperty(ModeName, qint32(mMode), qint32(0));
    mFill->SaveNoteChild(Note, Pack);
}
