/*
 * Runs the whole life of a page: building its parts, rendering its background, painting, printing,
 * passing the mouse on, and copying, loading and saving. DoUpdate renders fill, filters and
 * effects into mBitmap, and Paint lays that bitmap, stretched if needed, under the layers and
 * grids. mShown holds the stretched copy and has to be dropped whenever the pixels of mBitmap
 * change. Size changes reach the layers through ScaleLayers with history off, so HistoryApply has
 * to scale them again on undo and redo. The view finds out about shown and hidden pages through
 * ChangeVisible, which mConstructing silences while the page is being built.
 */
#include "graphics/PlxPage.h"

#include "foundation/AppRegistry.h"
#include "graphics/PlxEffect.h"
#include "graphics/PlxLayer.h"
#include "graphics/PlxPaintCommon.h"
#include "graphics/PlxView.h"
#include "graphics/PlxXml.h"

#include <algorithm>
#include <cmath>

namespace {

const QString LocationName = QStringLiteral("Location");

TRect RoundedRect(const TFloatRect& R)
{
    return PlxRoundRect(R);
}

// Rectangles that only touch count as disjoint: 0..10 and 10..20 on one axis give Left 10 and
// Right 10, so the all-zero rectangle comes back instead of one with no or negative width.
TRect Intersect(const TRect& A, const TRect& B)
{
    TRect r{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right), std::min(A.Bottom, B.Bottom)};
    if (r.Right <= r.Left || r.Bottom <= r.Top)
        return {};
    return r;
}

// Each edge of a rectangle scaled from one size to another; an axis whose
// old or new size is 0 (or not finite) keeps its coordinates.
TFloatRect Rescaled(const TFloatRect& R, const TFloatPoint& From, const TFloatPoint& To)
{
    // Scaling is about coordinate 0, not about the rectangle's own corner, so position and size
    // change together. With the width going from 800 to 400, edges 100 and 300 become 50 and 150.
    TFloatRect out = R;
    auto usable = [](float a, float b) { return a != 0 && b != 0 && std::isfinite(a) && std::isfinite(b); };
    if (usable(From.X, To.X)) {
        out.Left = R.Left / From.X * To.X;
        out.Right = R.Right / From.X * To.X;
    }
    if (usable(From.Y, To.Y)) {
        out.Top = R.Top / From.Y * To.Y;
        out.Bottom = R.Bottom / From.Y * To.Y;
    }
    return out;
}

// The stipple of a page's border frame: dark and light grey, half opaque.
const std::vector<TColor32> BorderStipple{0x7F3F3F3Fu, 0x7F3F3F3Fu, 0x7F3F3F3Fu, 0x7FBFBFBFu, 0x7FBFBFBFu, 0x7FBFBFBFu};

} // namespace

// Construct looks for the view as the owner of the list the page hangs on, and moving the page
// into the view's collection provides exactly that link.
void TPlxPage::JoinOwner()
{
    // Made under a view, a page joins the view's page collection.
    if (auto* view = dynamic_cast<TPlxView*>(Owner()))
        SetOwner(view->Pages());
    OnSetPrintMode = [this](TPlxGraphic*, bool Mode) { mPrintMode = Mode; };
    OnGetPrintMode = [this](TPlxGraphic*, bool& Mode) { Mode = mPrintMode; };
    TPlxGraphic2::JoinOwner();
}

void TPlxPage::Construct()
{
    // Stays set until the end of AfterConstruct, so that the initial SetVisible(false) does not
    // ask the view to deselect a page still being built.
    mConstructing = true;
    TPlxGraphic2::Construct();
    mView = nullptr;
    if (auto* list = dynamic_cast<TPlxObjectList*>(Owner()))
        mView = dynamic_cast<TPlxView*>(list->Owner());
    // The background is blended onto the target, so translucent parts of the fill or effects let
    // what lies beneath show through.
    mBitmap.SetDrawMode(dmBlend);
    mBitmap.SetCombineMode(cmMerge);
    if (mView)
        mBitmap.SetResampler(mView->Buffer()->Resampler());
    mTempBitmap.SetSize(0, 0);
    mFill = TPlxObject::Create<TPlxFill>(this);
    mFill->BackColor = 0xFFFFFFFFu;
    mFilters = TPlxObject::Create<TPlxFilterCollection>(this);
    mEffects = TPlxObject::Create<TPlxEffectCollection>(this);
    mLayers = TPlxObject::Create<TPlxLayerCollection>(this);
    mGridRect = TPlxObject::Create<TPlxGridRect>(this);
    mGridAngle = TPlxObject::Create<TPlxGridAngle>(this);
    // These two belong to the collection and are reached only through it. They are the starting
    // set of a new page; LoadNoteProp clears them before it reads a document's own effects.
    TPlxObject::Create<TPlxEffectConture>(mEffects);
    TPlxObject::Create<TPlxEffectBleed>(mEffects);
}

void TPlxPage::AfterConstruct()
{
    // The starting state, recorded nowhere (the history is still off here).
    SetVisible(false);
    SetLocationSize(mView ? mView->Format()->Size() : TFloatPoint{800, 600});
    SetBorderEnable(true);
    SetBorder({1, 1, 1, 1});
    SetMarginEnable(true);
    // From here on a change of visibility reaches the view.
    mConstructing = false;
    TPlxGraphic2::AfterConstruct();
}

void TPlxPage::Destruct()
{
    // Takes the pointer by reference so the member itself becomes null after Free. DoUpdate relies
    // on this: once mEffects is null it returns at once and no longer touches the filters and
    // fill, which are freed after it.
    auto release = [](auto*& object) {
        if (object) {
            object->Free();
            object = nullptr;
        }
    };
    release(mGridAngle);
    release(mGridRect);
    release(mLayers);
    release(mEffects);
    release(mFilters);
    release(mFill);
    mBitmap.SetSize(0, 0);
    mTempBitmap.SetSize(0, 0);
    mShown.Drop();
    TPlxGraphic2::Destruct();
}

void TPlxPage::LeaveOwner()
{
    TPlxGraphic2::LeaveOwner();
    if (mView)
        mView->DeSelectPage(this, true);
}

void TPlxPage::BeginUpdateLayers()
{
    for (TPlxObject* item : mLayers->Items())
        if (auto* layer = dynamic_cast<TPlxObject2*>(item))
            layer->BeginUpdate();
}

void TPlxPage::EndUpdateLayers(int Level)
{
    // Loops over a copy of the list, so an update run by EndUpdate may change the collection
    // without disturbing the iteration. Layers with no open update, such as one added since
    // BeginUpdateLayers, are skipped to keep the calls paired.
    const QList<TPlxObject*> items = mLayers->Items();
    for (TPlxObject* item : items)
        if (auto* layer = dynamic_cast<TPlxObject2*>(item); layer && layer->UpdateCount() > 0)
            layer->EndUpdate(Level);
}

void TPlxPage::RenderBackground()
{
    // Dropped before anything can return or raise: the cache compares rectangles, sizes and
    // resampler but not pixels, so it would go on showing the old picture.
    mShown.Drop();
    TFloatRect position = Position(), client = Client();
    LocalPosition(position, client);
    try {
        // Halves round to even, so a width of 800.5 gives 800 pixels and 801.5 gives 802. A
        // negative size becomes 0 and ends in the empty-bitmap return below.
        const int w = PlxRound(position.Width()), h = PlxRound(position.Height());
        mBitmap.SetSize(std::max(0, w), std::max(0, h));
    } catch (const EOutOfResources&) {
        // An empty bitmap is the answer for a size no memory can hold: the page shows no background.
        mBitmap.SetSize(0, 0);
    }
    if (mBitmap.Empty())
        return;
    // The order shapes the result: pre filters see only the fill, effects work on the filtered
    // fill, and post filters also change what the effects drew. Pre filters and effects get the
    // client rectangle, post filters the whole position.
    mFill->Draw(&mBitmap);
    mFilters->Apply(&mBitmap, client, ft_Pre);
    mEffects->Apply(this, &mBitmap, client);
    mFilters->Apply(&mBitmap, position, ft_Post);
}

void TPlxPage::DoUpdate()
{
    if (!mEffects)
        return; // being freed
    SetMargin(mEffects->CalcBorder(this));
    // At level 0 the existing background is kept and only the margin is refreshed. A failed render
    // is logged and the base update still runs.
    if (UpdateLevel() >= 1) {
        try {
            RenderBackground();
        } catch (...) {
            LogSwallowed("TPlxPage.DoUpdate");
        }
    }
    TPlxGraphic2::DoUpdate();
}

void TPlxPage::Paint(TBitmap32* Buffer, TPlxPaintFlag Flag)
{
    if (!Buffer)
        return;
    try {
        // The screen's picture is kept with the screen's settings: a print
        // renders with the print buffer's and must not leave them behind.
        if (Flag & pf_Print)
            mTempBitmap = mBitmap;
        // Has to come after the copy above, or the print buffer's resampler would be saved as the
        // screen's and put back at the end.
        mBitmap.SetResampler(Buffer->Resampler());
        if (Flag & pf_Print) {
            SetUpdateLevel(2);
            RenderBackground();
        }
        const TRect clip = Buffer->ClipRect();
        TFloatRect position = Position(), location = Location(), client = Client();
        LocalPosition(position, location, client);
        const TFloatRect screenPosition = ViewToScreen(position);
        const TFloatRect screenLocation = ViewToScreen(location);
        const TRect roundPosition = RoundedRect(screenPosition);
        // A print draws its background directly, even without pf_Bitmap, because this rendering is
        // thrown away afterwards and is not worth caching. With neither flag the layers are
        // painted without a background.
        if ((Flag & pf_Print) && !mBitmap.Empty())
            Buffer->Draw(roundPosition, mBitmap.BoundsRect(), mBitmap);
        else if ((Flag & pf_Bitmap) && !mBitmap.Empty())
            mShown.Draw(*Buffer, roundPosition, mBitmap);
        // Keeps the layers, and the frames and grids drawn after them, inside the page and inside
        // the caller's own clip.
        if (Flag & pf_Bitmap)
            Buffer->SetClipRect(Intersect(roundPosition, clip));
        mLayers->Paint(Buffer, Flag);
        if (Flag & pf_Corner) {
            if (BorderEnable()) {
                // Whole pixels of border on each side, rounded down. With the position's left edge
                // at 10 and the location's at 12.6, left is 2, l.Left is 13 and the strip covers
                // 11 to 13.
                const int left = int(std::floor(std::fabs(screenLocation.Left - screenPosition.Left)));
                const int top = int(std::floor(std::fabs(screenLocation.Top - screenPosition.Top)));
                const int right = int(std::floor(std::fabs(screenPosition.Right - screenLocation.Right)));
                const int bottom = int(std::floor(std::fabs(screenPosition.Bottom - screenLocation.Bottom)));
                if (left > 0 || top > 0 || right > 0 || bottom > 0) {
                    const TRect l = RoundedRect(screenLocation);
                    const TRect outer{l.Left - left, l.Top - top, l.Right + right, l.Bottom + bottom};
                    // The top and bottom strips take the corners and the side strips only the
                    // height between them, so no pixel gets the half-opaque grey twice and turns
                    // out darker.
                    Buffer->FillRectTS(TRect{outer.Left, outer.Top, outer.Right, l.Top}, 0x807F7F7Fu);
                    Buffer->FillRectTS(TRect{outer.Left, l.Bottom, outer.Right, outer.Bottom}, 0x807F7F7Fu);
                    Buffer->FillRectTS(TRect{outer.Left, l.Top, l.Left, l.Bottom}, 0x807F7F7Fu);
                    Buffer->FillRectTS(TRect{l.Right, l.Top, outer.Right, l.Bottom}, 0x807F7F7Fu);
                    Buffer->SetStipple(BorderStipple);
                    Buffer->FrameRectTSP(l.Left, l.Top, l.Right, l.Bottom);
                }
            }
            Buffer->FrameRectTS(roundPosition, 0x7F000000u);
        }
        mGridRect->Paint(Buffer, Flag);
        mGridAngle->Paint(Buffer, Flag);
        if (Flag & pf_Print) {
            // Puts back the screen's bitmap with its settings. The cache is dropped to match, and
            // the temporary is replaced by a fresh bitmap so no page-sized picture is held between
            // prints.
            mBitmap = std::move(mTempBitmap);
            mShown.Drop();
            mTempBitmap = TBitmap32();
        }
        Buffer->SetClipRect(clip);
    } catch (...) {
        LogSwallowed("TPlxPage.Paint");
    }
}

// Switches the border on for the print alone, with updates of the page and its layers held
// meanwhile. The old setting is restored in a try of its own, so the updates are closed even if
// printing or restoring raises.
void TPlxPage::Print(TBitmap32* Buffer)
{
    BeginUpdate();
    BeginUpdateLayers();
    const bool border = BorderEnable();
    try {
        SetBorderEnable(true);
        TPlxGraphic2::Print(Buffer);
    } catch (...) {
        LogSwallowed("TPlxPage.Print");
    }
    try {
        SetBorderEnable(border);
    } catch (...) {
        LogSwallowed("TPlxPage.Print");
    }
    EndUpdateLayers(0);
    EndUpdate(0);
}

TCursor TPlxPage::HitTest(const TFloatPoint& Point, TPlxHitTestFlag Flag)
{
    if (!Enable())
        return crNone;
    const TCursor cursor = mLayers->HitTest(Point);
    // The layers' crNone is turned into crDefault, which leaves crNone to mean a disabled page.
    return cursor == crNone ? crDefault : cursor;
}

void TPlxPage::MouseDown(TMouseButton Button, TShiftState Shift, const TFloatPoint& Point)
{
    mLayers->MouseDown(Button, Shift, Point);
    // Asked only after the layers have handled the press, since that decides which one is active.
    // A press that leaves none active clears the view's layer selection.
    if (!mLayers->Active() && mView)
        mView->UnSelectLayer(true);
}

void TPlxPage::MouseUp(TMouseButton Button, TShiftState Shift, const TFloatPoint& Point)
{
    mLayers->MouseUp(Button, Shift, Point);
}

void TPlxPage::MouseMove(TShiftState Shift, const TFloatPoint& Point)
{
    mLayers->MouseMove(Shift, Point);
}

void TPlxPage::ChangeVisible(bool NewValue, bool OldValue)
{
    Bracket(0, [&] {
        TPlxGraphic2::ChangeVisible(NewValue, OldValue);
        if (mView && !mConstructing) {
            if (NewValue)
                mView->SelectPage(this, false);
            else
                mView->DeSelectPage(this, true);
        }
    });
}

void TPlxPage::ScaleLayers(const TFloatRect& From, const TFloatRect& To)
{
    // Only sizes are compared, so a page that moves without resizing leaves its layers alone.
    const TFloatPoint from = SizeOf(From), to = SizeOf(To);
    if (from == to)
        return;
    PlxHistoryOff(History(), [&] {
        const QList<TPlxObject*> items = mLayers->Items();
        for (TPlxObject* item : items)
            if (auto* layer = dynamic_cast<TPlxGraphic1*>(item))
                layer->SetLocation(Rescaled(layer->Location(), from, to));
    });
}

void TPlxPage::ChangeLocation(const TFloatRect& New, const TFloatRect& Old)
{
    Bracket(2, [&] {
        TPlxGraphic2::ChangeLocation(New, Old);
        ScaleLayers(Old, New);
    });
}

void TPlxPage::HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note)
{
    // The layers' own moves were never recorded, so undo repeats the scaling in reverse: a layer
    // edge taken from 100 to 50 when the page went from 800 to 400 returns as 50 / 400 * 800 =
    // 100. The old location must be read before the base call replaces it.
    const TFloatRect before = mLocation;
    TPlxGraphic2::HistoryApply(Action, Note);
    if (PlxUndoing(Action, Note) && !(before == mLocation))
        Bracket(2, [&] { ScaleLayers(before, mLocation); });
}

void TPlxPage::AssignProps(TPlxObject* From, TPlxObject* Target)
{
    TPlxGraphic2::AssignProps(From, Target);
    // A source that is not a page gives only the base properties. The view link is not copied.
    auto* from = dynamic_cast<TPlxPage*>(From);
    if (!from)
        return;
    mFill->Assign(from->mFill, Target);
    mLayers->Assign(from->mLayers, Target);
    mFilters->Assign(from->mFilters, Target);
    mEffects->Assign(from->mEffects, Target);
    mGridRect->Assign(from->mGridRect, Target);
    mGridAngle->Assign(from->mGridAngle, Target);
}

void TPlxPage::LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxGraphic2::LoadNoteProp(Note, Pack);
    // Cleared first so that loaded items replace the present ones, including the effects made in
    // Construct, instead of adding to them.
    mFilters->Clear(true);
    mEffects->Clear(true);
    mLayers->Clear(true);
    mFill->LoadNoteChild(Note, Pack);
    mFilters->LoadNoteChild(Note, Pack);
    mEffects->LoadNoteChild(Note, Pack);
    mLayers->LoadNoteChild(Note, Pack);
    // A document naming something else among the layers (a page, a view)
    // would put it where nothing expects it.
    PlxKeepOnly<TPlxLayer>(*mLayers);
}

void TPlxPage::SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxGraphic2::SaveNoteProp(Note, Pack);
    mFill->SaveNoteChild(Note, Pack);
    // Collections without valid items are left out of the note; LoadNoteProp starts from cleared
    // collections, which suits a missing entry. The fill is always written, the grids are not.
    if (mFilters->ValidCount() > 0)
        mFilters->SaveNoteChild(Note, Pack);
    if (mEffects->ValidCount() > 0)
        mEffects->SaveNoteChild(Note, Pack);
    if (mLayers->ValidCount() > 0)
        mLayers->SaveNoteChild(Note, Pack);
}
