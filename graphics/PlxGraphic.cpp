/*
 * Gives graphics their shared view state, coordinate conversions, printing and persistence, and
 * gives lists of graphics their painting and mouse routing. A graphic stores no units, resolution,
 * viewport or design scale itself: getters start from a default and let a handler overwrite it,
 * and setters only pass the value on. The conversions build on GetDesign and GetViewport, which
 * both fall back to identity in print mode, so Print switches that mode on around Paint. In a
 * list, HitTest picks the active item and must run before mouse events, since these go only to
 * that item; held buttons then freeze the choice until release.
 */
#include "graphics/PlxGraphic.h"

#include "graphics/PlxXml.h"

#include <algorithm>
#include <cmath>

namespace {

// A scale that divides: 0 or not finite counts as 1.
float Divisor(float Scale)
{
    // The zero test also catches negative zero. Negative scales pass through unchanged, so a
    // mirrored axis still converts.
    return (Scale == 0 || !std::isfinite(Scale)) ? 1.0f : Scale;
}

} // namespace

// --- TPlxGraphic ------------------------------------------------------------

void TPlxGraphic::Construct()
{
    // Handlers are copied by value, so replacing one on an owner later does not reach graphics
    // already constructed below it.
    TPlxObject6::Construct();
    mData.clear();
    // Every graphic of a document answers its questions from the same view:
    // the handlers of the nearest graphic above, lists passed through.
    for (TPlxObject* owner = Owner(); owner; owner = owner->Owner()) {
        auto* above = dynamic_cast<TPlxGraphic*>(owner);
        if (!above)
            continue;
        // A handler that is already set wins; only empty ones are filled from above.
        auto inherit = [](auto& mine, const auto& theirs) {
            if (!mine)
                mine = theirs;
        };
        inherit(OnSetPrintMode, above->OnSetPrintMode);
        inherit(OnGetPrintMode, above->OnGetPrintMode);
        inherit(OnSetUnits, above->OnSetUnits);
        inherit(OnGetUnits, above->OnGetUnits);
        inherit(OnSetDpi, above->OnSetDpi);
        inherit(OnGetDpi, above->OnGetDpi);
        inherit(OnSetDesign, above->OnSetDesign);
        inherit(OnGetDesign, above->OnGetDesign);
        inherit(OnSetViewport, above->OnSetViewport);
        inherit(OnGetViewport, above->OnGetViewport);
        inherit(OnUpdateArea, above->OnUpdateArea);
        // One level is enough, because the graphic above ran this same step when it was
        // constructed and already holds what it took from its own owners.
        break;
    }
}

bool TPlxGraphic::PrintMode() const
{
    // The preset value is the answer when there is no handler, or when the handler leaves its
    // argument alone. The other getters work the same way. The const_cast is needed because the
    // events take a non-const Sender.
    bool mode = false;
    if (OnGetPrintMode)
        OnGetPrintMode(const_cast<TPlxGraphic*>(this), mode);
    return mode;
}

// Without a handler the value is dropped, and PrintMode goes on reporting what its own handler or
// default says. The same holds for the other setters.
void TPlxGraphic::SetPrintMode(bool Value)
{
    if (OnSetPrintMode)
        OnSetPrintMode(this, Value);
}

TPlxUnits TPlxGraphic::Units() const
{
    TPlxUnits units = u_Px;
    if (OnGetUnits)
        OnGetUnits(const_cast<TPlxGraphic*>(this), units);
    return units;
}

void TPlxGraphic::SetUnits(TPlxUnits Value)
{
    if (OnSetUnits)
        OnSetUnits(this, Value);
}

float TPlxGraphic::Dpi() const
{
    float dpi = 96;
    if (OnGetDpi)
        OnGetDpi(const_cast<TPlxGraphic*>(this), dpi);
    return dpi;
}

void TPlxGraphic::SetDpi(float Value)
{
    if (OnSetDpi)
        OnSetDpi(this, Value);
}

void TPlxGraphic::SetViewport(const TFloatPoint& Shift, const TFloatPoint& Scale)
{
    if (OnSetViewport)
        OnSetViewport(this, Shift, Scale);
}

void TPlxGraphic::GetViewport(TFloatPoint& Shift, TFloatPoint& Scale) const
{
    // Both outputs are set before the handler is considered, so callers may pass uninitialised
    // points.
    Shift = {0, 0};
    Scale = {1, 1};
    if (!PrintMode() && OnGetViewport)
        OnGetViewport(const_cast<TPlxGraphic*>(this), Shift, Scale);
}

TCursor TPlxGraphic::HitTest(const TFloatPoint& Point, TPlxHitTestFlag Flag)
{
    return crDefault;
}

void TPlxGraphic::Print(TBitmap32* Buffer)
{
    if (!Buffer)
        return;
    // Only the call that switched the mode on switches it off again, so a Print nested inside
    // another leaves the outer one in print mode.
    const bool switched = !PrintMode();
    if (switched)
        SetPrintMode(true);
    try {
        TFloatPoint size;
        // PrintSize is asked only for an empty buffer; a buffer that already has a size keeps it
        // and is painted as it is.
        if (Buffer->Empty() && PrintSize(size)) {
            // Under the default rounding mode halves go to the even number: 2.5 gives 2 and 3.5
            // gives 4, while 0.5 gives 0 and fails the minimum of 1 below. The range is checked on
            // doubles because converting an out-of-range double to int is undefined.
            const double w = std::nearbyint(double(size.X)), h = std::nearbyint(double(size.Y));
            // A size no bitmap can take leaves the buffer empty: nothing printed.
            if (std::isfinite(w) && std::isfinite(h) && w >= 1 && h >= 1 && w <= TBitmap32::MaxSide &&
                h <= TBitmap32::MaxSide) {
                try {
                    Buffer->SetSize(int(w), int(h));
                } catch (const EOutOfResources&) {
                    // A size no bitmap can take leaves the buffer empty: nothing is printed, as for a zero size.
                    Buffer->SetSize(0, 0);
                }
            }
        }
        if (!Buffer->Empty())
            Paint(Buffer, pf_Print);
    } catch (...) {
        // The mode must be restored before the exception leaves, or later conversions would go on
        // ignoring the viewport and design scale.
        if (switched)
            SetPrintMode(false);
        throw;
    }
    if (switched)
        SetPrintMode(false);
}

void TPlxGraphic::GetDesign(float& Scale) const
{
    Scale = 1;
    if (!PrintMode() && OnGetDesign)
        OnGetDesign(const_cast<TPlxGraphic*>(this), Scale);
}

void TPlxGraphic::SetDesign(float Scale)
{
    if (OnSetDesign)
        OnSetDesign(this, Scale);
}

float TPlxGraphic::OrigToDesign(float Value) const
{
    float s;
    GetDesign(s);
    return Value * s;
}

TFloatPoint TPlxGraphic::OrigToDesign(const TFloatPoint& Value) const
{
    float s;
    GetDesign(s);
    return {Value.X * s, Value.Y * s};
}

TFloatRect TPlxGraphic::OrigToDesign(const TFloatRect& Value) const
{
    float s;
    GetDesign(s);
    return {Value.Left * s, Value.Top * s, Value.Right * s, Value.Bottom * s};
}

float TPlxGraphic::DesignToOrig(float Value) const
{
    float s;
    GetDesign(s);
    // Reverses OrigToDesign for any usable scale: at scale 2, 5 becomes 10 and 10 / 2 gives 5
    // again. At scale 0 the forward result is 0 and the original value cannot be recovered.
    return Value / Divisor(s);
}

TFloatPoint TPlxGraphic::DesignToOrig(const TFloatPoint& Value) const
{
    float s;
    GetDesign(s);
    s = Divisor(s);
    return {Value.X / s, Value.Y / s};
}

TFloatRect TPlxGraphic::DesignToOrig(const TFloatRect& Value) const
{
    float s;
    GetDesign(s);
    s = Divisor(s);
    return {Value.Left / s, Value.Top / s, Value.Right / s, Value.Bottom / s};
}

float TPlxGraphic::ScreenToView(float Value) const
{
    TFloatPoint shift, scale;
    GetViewport(shift, scale);
    // Shift and scale minimums are taken separately and may come from different axes. With shift
    // (10, 20) and scale (3, 2), 20 gives (20 - 10) / 2 = 5, and ViewToScreen(5) returns 5 x 2 +
    // 10 = 20. Both must keep the same choice to stay inverse.
    return (Value - std::min(shift.X, shift.Y)) / Divisor(std::min(scale.X, scale.Y));
}

TFloatPoint TPlxGraphic::ScreenToView(const TFloatPoint& Value) const
{
    TFloatPoint shift, scale;
    GetViewport(shift, scale);
    return {(Value.X - shift.X) / Divisor(scale.X), (Value.Y - shift.Y) / Divisor(scale.Y)};
}

TFloatRect TPlxGraphic::ScreenToView(const TFloatRect& Value) const
{
    // The corners are converted independently and not reordered, so a negative scale yields a
    // rectangle with Left greater than Right or Top greater than Bottom.
    const TFloatPoint a = ScreenToView(TFloatPoint{Value.Left, Value.Top});
    const TFloatPoint b = ScreenToView(TFloatPoint{Value.Right, Value.Bottom});
    return {a.X, a.Y, b.X, b.Y};
}

float TPlxGraphic::ViewToScreen(float Value) const
{
    TFloatPoint shift, scale;
    GetViewport(shift, scale);
    return Value * std::min(scale.X, scale.Y) + std::min(shift.X, shift.Y);
}

TFloatPoint TPlxGraphic::ViewToScreen(const TFloatPoint& Value, bool Mini) const
{
    TFloatPoint shift, scale;
    GetViewport(shift, scale);
    if (Mini) {
        // One scale for both axes keeps proportions. The point form of ScreenToView works per
        // axis, so it undoes this only when both axes share the same shift and scale.
        const float s = std::min(scale.X, scale.Y), d = std::min(shift.X, shift.Y);
        return {Value.X * s + d, Value.Y * s + d};
    }
    return {Value.X * scale.X + shift.X, Value.Y * scale.Y + shift.Y};
}

TFloatRect TPlxGraphic::ViewToScreen(const TFloatRect& Value, bool Mini) const
{
    const TFloatPoint a = ViewToScreen(TFloatPoint{Value.Left, Value.Top}, Mini);
    const TFloatPoint b = ViewToScreen(TFloatPoint{Value.Right, Value.Bottom}, Mini);
    return {a.X, a.Y, b.X, b.Y};
}

void TPlxGraphic::AssignProps(TPlxObject* From, TPlxObject* Target)
{
    TPlxObject6::AssignProps(From, Target);
    // Event handlers are not carried over: the graphic keeps those of its own owner chain. A
    // source that is no graphic leaves mData as it was.
    if (auto* from = dynamic_cast<TPlxGraphic*>(From))
        mData = from->mData;
}

void TPlxGraphic::LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxObject6::LoadNoteProp(Note, Pack);
    mData = Note->GetProperty(QStringLiteral("Data"), QString());
}

void TPlxGraphic::SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxObject6::SaveNoteProp(Note, Pack);
    Note->SetProperty(QStringLiteral("Data"), mData, QString());
}

// --- TPlxGraphicList --------------------------------------------------------

void TPlxGraphicList::Construct()
{
    TPlxObjectList2::Construct();
    mButtons = 0;
}

TPlxGraphic* TPlxGraphicList::TopmostHit(const TFloatPoint& Point, TPlxHitTestFlag Flag, TCursor& Cursor) const
{
    // Runs from the end because Paint draws in list order, so the last item lies on top. Invisible
    // items and entries that are no graphics cannot be hit.
    for (qsizetype i = Items().size() - 1; i >= 0; --i) {
        auto* graphic = dynamic_cast<TPlxGraphic*>(Items().at(i));
        if (!graphic || !graphic->Visible())
            continue;
        const TCursor cursor = graphic->HitTest(Point, Flag);
        if (cursor != crNone) {
            Cursor = cursor;
            return graphic;
        }
    }
    Cursor = crNone;
    return nullptr;
}

TCursor TPlxGraphicList::HitTest(const TFloatPoint& Point)
{
    // This comes before SetActive, so the item pressed keeps receiving the drag even when the
    // pointer leaves it.
    if (mButtons != 0)
        return mCursor;
    // A pointer that has hardly moved keeps the last answer.
    if (mTested && std::fabs(Point.X - mLastMouse.X) <= 2 && std::fabs(Point.Y - mLastMouse.Y) <= 2)
        return mCursor;
    mTested = true;
    // Moves only when a real test runs, so slow drift adds up: after a test at X = 10, 12 keeps
    // the answer but 13 tests again.
    mLastMouse = Point;
    TCursor cursor = crNone;
    // Handles of all items are tried before any body, so a handle of a lower item can be grabbed
    // even where a higher item covers it.
    TPlxGraphic* hit = TopmostHit(Point, htf_Corner, cursor);
    if (!hit)
        hit = TopmostHit(Point, htf_Bitmap, cursor);
    // A miss clears the active item too, so a press on empty space reaches nobody.
    SetActive(hit);
    mCursor = hit ? cursor : crNone;
    return mCursor;
}

void TPlxGraphicList::MouseDown(TMouseButton Button, TShiftState Shift, const TFloatPoint& Point)
{
    // Marked as held before the item is told, so a hit test made from its handler already returns
    // the frozen cursor.
    mButtons |= MouseButtonBit(Button);
    if (TPlxGraphic* active = Active())
        active->MouseDown(Button, Shift, Point);
}

void TPlxGraphicList::MouseUp(TMouseButton Button, TShiftState Shift, const TFloatPoint& Point)
{
    // Active is looked up again for the click, because the MouseUp handler may have freed or
    // changed the item. The button's bit is cleared only after both calls, so hit tests made from
    // them still keep the active item. With left and right held (1 | 2 = 3), releasing left leaves
    // 2 and the freeze stays.
    if (TPlxGraphic* active = Active())
        active->MouseUp(Button, Shift, Point);
    MouseClick(Button, Shift, Point);
    mButtons &= ~MouseButtonBit(Button);
    // What the press changed (a moved or resized item) is tested afresh.
    if (mButtons == 0)
        mTested = false;
}

void TPlxGraphicList::MouseClick(TMouseButton Button, TShiftState Shift, const TFloatPoint& Point)
{
    if (TPlxGraphic* active = Active())
        active->MouseClick(Button, Shift, Point);
}

void TPlxGraphicList::MouseMove(TShiftState Shift, const TFloatPoint& Point)
{
    // Movement without a button is not forwarded; hovering is handled by HitTest alone.
    if (mButtons == 0)
        return;
    if (TPlxGraphic* active = Active())
        active->MouseMove(Shift, Point);
}

void TPlxGraphicList::Paint(TBitmap32* Buffer, TPlxPaintFlag Flag)
{
    // A copy: painting may not change the list, but a list that does must
    // not make this loop read freed slots.
    const QList<TPlxObject*> items = Items();
    for (TPlxObject* item : items)
        if (auto* graphic = dynamic_cast<TPlxGraphic*>(item); graphic && graphic->Visible())
            graphic->Paint(Buffer, Flag);
}
