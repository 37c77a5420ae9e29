/*
 * Holds a graphic's rectangle, its border and margin and its rotation, and turns them into control
 * points. Only mLocation is stored as a place on the page; Position and Client are derived from it
 * and the widths, and a write to either is converted back into a location. The rectangle setters
 * convert design units to document units, limit the value, compare it with the field and call a
 * virtual Change method, which stores it inside Bracket. TPlxGraphic3 overrides those Change
 * methods to recompute its points once the new value is in place. Loading, assigning and undo
 * write the fields directly, so there it calls UpdateCorners itself.
 */
#include "graphics/PlxGraphicEx.h"

#include "graphics/PlxXml.h"
#include "platform/Transform32.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const QString LocationName = QStringLiteral("Location");
const QString AngleName = QStringLiteral("Angle");
// Construct, LoadNoteProp and SaveNoteProp share this value, so a new graphic and one loaded
// without a Location have the same rectangle.
constexpr TFloatRect DefaultLocation{0, 0, 100, 100};

// Equal bit for bit: the writers' test, so that -0 and 0 differ and a NaN
// never equals itself.
bool SameBits(const TFloatRect& A, const TFloatRect& B)
{
    // Comparing raw bytes works only as long as TFloatRect holds plain floats without padding.
    return std::memcmp(&A, &B, sizeof(TFloatRect)) == 0;
}

// Each edge is limited by itself, so a rectangle that crosses the limit shrinks instead of moving:
// {9950, 0, 10050, 100} becomes {9950, 0, 10000, 100}, half as wide.
TFloatRect LimitEdges(const TFloatRect& R)
{
    return PlxUtils::ClampNumberRect(R, -10000, 10000);
}

// Here the rectangle carries four independent widths, not edges, so Left may exceed Right. The
// lower limit of 0 keeps a border from reaching into the location and a margin from reaching out
// of it.
TFloatRect LimitWidths(const TFloatRect& R)
{
    return PlxUtils::ClampNumberRect(R, 0, 10000);
}

TFloatRect Widened(const TFloatRect& R, const TFloatRect& By)
{
    return {R.Left - By.Left, R.Top - By.Top, R.Right + By.Right, R.Bottom + By.Bottom};
}

// Undoes Widened for the same By, up to float rounding. SetPosition and SetClient rely on this to
// invert StoredPosition and StoredClient.
TFloatRect Narrowed(const TFloatRect& R, const TFloatRect& By)
{
    return {R.Left + By.Left, R.Top + By.Top, R.Right - By.Right, R.Bottom - By.Bottom};
}

TFloatRect Moved(const TFloatRect& R, float Dx, float Dy)
{
    return {R.Left + Dx, R.Top + Dy, R.Right + Dx, R.Bottom + Dy};
}

} // namespace

// --- TPlxGraphic1 -----------------------------------------------------------

void TPlxGraphic1::Construct()
{
    TPlxGraphic::Construct();
    mLocation = DefaultLocation;
}

TFloatPoint TPlxGraphic1::PropOf(const TFloatRect& Rect)
{
    const TFloatPoint size = SizeOf(Rect);
    // A rectangle 200 wide and 50 high gives (4, 0.25). With width 0 and height 50 the result is
    // (0, 1), because only the second quotient has a zero divisor.
    return {size.Y != 0 ? size.X / size.Y : 1.0f, size.X != 0 ? size.Y / size.X : 1.0f};
}

TFloatRect TPlxGraphic1::Resized(const TFloatRect& Rect, const TFloatPoint& Size)
{
    return {Rect.Left, Rect.Top, Rect.Left + Size.X, Rect.Top + Size.Y};
}

void TPlxGraphic1::SetLocation(const TFloatRect& Value)
{
    WriteLocation(DesignToOrig(Value));
}

void TPlxGraphic1::WriteLocation(const TFloatRect& Orig)
{
    const TFloatRect limited = LimitEdges(Orig);
    // This has to be a copy: ChangeLocation takes Old by reference, and TPlxGraphic3 overwrites
    // mLocation before the change is recorded. A reference to the field would record the new value
    // as the old one.
    const TFloatRect old = mLocation;
    if (!SameBits(limited, old))
        ChangeLocation(limited, old);
}

TFloatPoint TPlxGraphic1::LocationSize() const
{
    return SizeOf(Location());
}

void TPlxGraphic1::SetLocationSize(const TFloatPoint& Value)
{
    // Left and top stay put at this point, but if a TPlxGraphic3 has an aligned corner, its
    // ChangeLocation may still move the whole rectangle afterwards.
    SetLocation(Resized(Location(), Value));
}

void TPlxGraphic1::SetLocationWidth(float Value)
{
    SetLocationSize({Value, LocationHeight()});
}

void TPlxGraphic1::SetLocationHeight(float Value)
{
    SetLocationSize({LocationWidth(), Value});
}

TFloatPoint TPlxGraphic1::LocationProp() const
{
    return PropOf(mLocation);
}

bool TPlxGraphic1::PrintSize(TFloatPoint& Size) const
{
    Size = LocationSize();
    return true;
}

void TPlxGraphic1::ChangeLocation(const TFloatRect& New, const TFloatRect& Old)
{
    RecordChange(LocationName, New, Old);
    // A pure move asks for no recomputation of the content.
    auto roundedSize = [](const TFloatRect& R) {
        // The edges are rounded before they are subtracted, so the test compares sizes in whole
        // units. Going from {0, 0, 100, 50} to {0.3, 0, 100.3, 50} gives 100 by 50 both times and
        // asks for level 0.
        return std::pair{std::nearbyint(R.Right) - std::nearbyint(R.Left),
                         std::nearbyint(R.Bottom) - std::nearbyint(R.Top)};
    };
    const bool resized = roundedSize(New) != roundedSize(Old);
    Bracket(resized ? 2 : 0, [&] { mLocation = New; });
}

void TPlxGraphic1::AssignProps(TPlxObject* From, TPlxObject* Target)
{
    TPlxGraphic::AssignProps(From, Target);
    if (auto* from = dynamic_cast<TPlxGraphic1*>(From))
        mLocation = from->mLocation;
}

void TPlxGraphic1::HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note)
{
    // The field is handed to ReadHistory directly instead of going through WriteLocation, so an
    // undo or redo does not record a change of its own.
    if (Note && (Action == fha_Undo || Action == fha_Redo))
        ReadHistory(Note, Action, LocationName, mLocation);
    TPlxGraphic::HistoryApply(Action, Note);
}

void TPlxGraphic1::LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxGraphic::LoadNoteProp(Note, Pack);
    mLocation = LimitEdges(Note->GetProperty(LocationName, DefaultLocation));
}

void TPlxGraphic1::SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxGraphic::SaveNoteProp(Note, Pack);
    Note->SetProperty(LocationName, mLocation, DefaultLocation);
}

// --- TPlxGraphic2 -----------------------------------------------------------

void TPlxGraphic2::Construct()
{
    TPlxGraphic1::Construct();
    mBorder = {};
    mBorderEnable = true;
    mMargin = {};
    mMarginEnable = true;
}

TFloatRect TPlxGraphic2::StoredPosition() const
{
    return mBorderEnable ? Widened(mLocation, mBorder) : mLocation;
}

TFloatRect TPlxGraphic2::StoredClient() const
{
    // The margins are not checked against the size. A location from 0 to 100 with margins of 60 on
    // both sides gives Left 60 and Right 40, so callers must be ready for a negative extent.
    return mMarginEnable ? Narrowed(mLocation, mMargin) : mLocation;
}

bool TPlxGraphic2::PrintSize(TFloatPoint& Size) const
{
    Size = PositionSize();
    return true;
}

void TPlxGraphic2::SetPosition(const TFloatRect& Value)
{
    const TFloatRect orig = DesignToOrig(Value);
    // The inverse of StoredPosition: with a border of 5 on each side, a position of {0, 0, 110,
    // 110} stores the location {5, 5, 105, 105}. The limits apply to that location, not to the
    // position.
    WriteLocation(mBorderEnable ? Narrowed(orig, mBorder) : orig);
}

void TPlxGraphic2::SetClient(const TFloatRect& Value)
{
    const TFloatRect orig = DesignToOrig(Value);
    WriteLocation(mMarginEnable ? Widened(orig, mMargin) : orig);
}

void TPlxGraphic2::SetBorder(const TFloatRect& Value)
{
    const TFloatRect limited = LimitWidths(DesignToOrig(Value));
    const TFloatRect old = mBorder;
    if (!SameBits(limited, old))
        ChangeBorder(limited, old);
}

void TPlxGraphic2::SetBorderEnable(bool Value)
{
    // Only the flag changes. mBorder keeps its widths while disabled, so enabling the border again
    // brings the same widths back.
    if (Value != mBorderEnable)
        ChangeBorderEnable(Value, mBorderEnable);
}

void TPlxGraphic2::SetMargin(const TFloatRect& Value)
{
    const TFloatRect limited = LimitWidths(DesignToOrig(Value));
    const TFloatRect old = mMargin;
    if (!SameBits(limited, old))
        ChangeMargin(limited, old);
}

void TPlxGraphic2::SetMarginEnable(bool Value)
{
    if (Value != mMarginEnable)
        ChangeMarginEnable(Value, mMarginEnable);
}

// Border and margin follow the content (effects, outlines); they are not
// user changes of their own and are not recorded.
void TPlxGraphic2::ChangeBorder(const TFloatRect& New, const TFloatRect& Old)
{
    Bracket(2, [&] { mBorder = New; });
}

void TPlxGraphic2::ChangeBorderEnable(bool New, bool Old)
{
    Bracket(2, [&] { mBorderEnable = New; });
}

void TPlxGraphic2::ChangeMargin(const TFloatRect& New, const TFloatRect& Old)
{
    Bracket(2, [&] { mMargin = New; });
}

void TPlxGraphic2::ChangeMarginEnable(bool New, bool Old)
{
    Bracket(2, [&] { mMarginEnable = New; });
}

void TPlxGraphic2::LocalPosition(TFloatRect& Position)
{
    Position = Moved(Position, -Position.Left, -Position.Top);
}

void TPlxGraphic2::LocalPosition(TFloatRect& Position, TFloatRect& Client)
{
    // The other rectangles must move before Position, because afterwards its corner is (0, 0) and
    // the shift is lost. Position {20, 30, 120, 130} with Client {25, 35, 115, 125} gives Client
    // {5, 5, 95, 95} and Position {0, 0, 100, 100}.
    Client = Moved(Client, -Position.Left, -Position.Top);
    LocalPosition(Position);
}

void TPlxGraphic2::LocalPosition(TFloatRect& Position, TFloatRect& Location, TFloatRect& Client)
{
    Client = Moved(Client, -Position.Left, -Position.Top);
    Location = Moved(Location, -Position.Left, -Position.Top);
    LocalPosition(Position);
}

void TPlxGraphic2::LocalLocation(TFloatRect& Location)
{
    // The arithmetic is the same whichever rectangle is the reference, so the location simply
    // takes the place of the position.
    LocalPosition(Location);
}

void TPlxGraphic2::LocalLocation(TFloatRect& Location, TFloatRect& Client)
{
    LocalPosition(Location, Client);
}

void TPlxGraphic2::AssignProps(TPlxObject* From, TPlxObject* Target)
{
    TPlxGraphic1::AssignProps(From, Target);
    if (auto* from = dynamic_cast<TPlxGraphic2*>(From)) {
        mBorder = from->mBorder;
        mBorderEnable = from->mBorderEnable;
        mMargin = from->mMargin;
        mMarginEnable = from->mMarginEnable;
    }
}

void TPlxGraphic2::LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxGraphic1::LoadNoteProp(Note, Pack);
    mBorder = LimitWidths(Note->GetProperty(QStringLiteral("Border"), TFloatRect{}));
    mBorderEnable = Note->GetProperty(QStringLiteral("BorderEnable"), true);
    mMargin = LimitWidths(Note->GetProperty(QStringLiteral("Margin"), TFloatRect{}));
    mMarginEnable = Note->GetProperty(QStringLiteral("MarginEnable"), true);
}

void TPlxGraphic2::SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxGraphic1::SaveNoteProp(Note, Pack);
    Note->SetProperty(QStringLiteral("Border"), mBorder, TFloatRect{});
    Note->SetProperty(QStringLiteral("BorderEnable"), mBorderEnable, true);
    Note->SetProperty(QStringLiteral("Margin"), mMargin, TFloatRect{});
    Note->SetProperty(QStringLiteral("MarginEnable"), mMarginEnable, true);
}

// --- TPlxGraphic3 -----------------------------------------------------------

void TPlxGraphic3::Construct()
{
    TPlxGraphic2::Construct();
    mAngle = 0;
    mCornerAligned = {0, 0};
    mCornerAlign = NoCorner;
    // With no corner aligned this just fills both point sets, which would otherwise stay at zero
    // until the first change.
    RealignCorners();
}

void TPlxGraphic3::SetCornerAlign(int Value)
{
    if (Value < 0 || Value > 9)
        Value = NoCorner;
    mCornerAlign = Value;
    // The point is taken as last computed, so the corners must be up to date when a corner is
    // chosen. Index 9, the rotation handle, is accepted as well. Choosing none leaves
    // mCornerAligned as it was.
    if (Value != NoCorner)
        mCornerAligned = mCornerPosition[size_t(Value)];
}

TFloatRect TPlxGraphic3::Bounds(const TPlxGraphicCorner& Corner)
{
    TFloatRect r{Corner[0].X, Corner[0].Y, Corner[0].X, Corner[0].Y};
    // The loop stops before point 9: the rotation handle's distance depends on the zoom and would
    // stretch the bounds.
    for (size_t i = 1; i < 9; ++i) {
        r.Left = std::min(r.Left, Corner[i].X);
        r.Top = std::min(r.Top, Corner[i].Y);
        r.Right = std::max(r.Right, Corner[i].X);
        r.Bottom = std::max(r.Bottom, Corner[i].Y);
    }
    return r;
}

void TPlxGraphic3::UpdateCorners()
{
    const TFloatRect p = Position(), l = Location();
    const float wp = p.Right - p.Left, hp = p.Bottom - p.Top;
    TAffineTransformation t;
    // The points are laid out from (0, 0), so the turn about the centre of Position has to come
    // before the move to its place on the page. In the other order the centre would be wrong.
    t.Rotate(wp / 2, hp / 2, mAngle);
    t.Translate(p.Left, p.Top);
    // The rotation handle stands 35 screen pixels above the top edge at any zoom.
    TFloatPoint shift, scale;
    GetViewport(shift, scale);
    float s = std::min(scale.X, scale.Y);
    // Guards the division below against a zero or non-finite zoom. At a zoom of 2 the handle lies
    // 35 / 2 = 17.5 units above the edge, which is 35 pixels on screen.
    if (s == 0 || !std::isfinite(s))
        s = 1;
    auto place = [&](TPlxGraphicCorner& corner, float w, float h) {
        const TFloatPoint points[10] = {{0, 0},     {w / 2, 0}, {w, 0},     {0, h / 2}, {w / 2, h / 2},
                                        {w, h / 2}, {0, h},     {w / 2, h}, {w, h},     {w / 2, -35 / s}};
        for (size_t i = 0; i < 10; ++i)
            corner[i] = t.Transform(points[i]);
    };
    place(mCornerLocation, l.Right - l.Left, l.Bottom - l.Top);
    place(mCornerPosition, wp, hp);
}

TFloatRect TPlxGraphic3::Realigned(const TFloatRect& Orig) const
{
    if (mCornerAlign == NoCorner)
        return Orig;
    // The corner set SetCornerAlign reads, so that a border does not make the
    // anchor drift.
    const TFloatPoint now = mCornerPosition[size_t(mCornerAlign)];
    // The points are in design units while Orig is in document units, hence the conversion. One
    // shift is enough, because moving the location moves the rotation centre and with it every
    // point by the same amount.
    const TFloatPoint d = DesignToOrig(TFloatPoint{mCornerAligned.X - now.X, mCornerAligned.Y - now.Y});
    return Moved(Orig, d.X, d.Y);
}

void TPlxGraphic3::RealignCorners()
{
    UpdateCorners();
    if (mCornerAlign == NoCorner)
        return;
    const int align = mCornerAlign;
    mCornerAlign = NoCorner;
    try {
        WriteLocation(Realigned(mLocation));
    } catch (...) {
        mCornerAlign = align;
        throw;
    }
    mCornerAlign = align;
}

void TPlxGraphic3::ChangeLocation(const TFloatRect& New, const TFloatRect& Old)
{
    // The aligned location is worked out first, so that the change is
    // recorded once, from Old to where the location ends.
    Bracket(0, [&] {
        // Resizing a rotated shape shifts its centre and so its corners. Taking equal units and no
        // border, {0, 0, 100, 100} at 180 degrees has corner 0 at (100, 100). Widened to {0, 0,
        // 200, 100}, it has that corner at (200, 100), so the location moves by -100 to {-100, 0,
        // 100, 100} and the corner is back at (100, 100).
        mLocation = New;
        UpdateCorners();
        if (mCornerAlign != NoCorner) {
            // WriteLocation limited New, but the shift can push edges past the limits again. The
            // points then have to be computed a second time for the moved rectangle.
            mLocation = LimitEdges(Realigned(mLocation));
            UpdateCorners();
        }
        // mLocation already holds the final value and is passed as New, so the base's assignment
        // changes nothing. The base still records the change and picks the update level from the
        // sizes.
        TPlxGraphic1::ChangeLocation(mLocation, Old);
    });
}

void TPlxGraphic3::ChangeBorder(const TFloatRect& New, const TFloatRect& Old)
{
    Bracket(0, [&] {
        // The base must store the border first: the points are computed from Position, which the
        // border widens.
        TPlxGraphic2::ChangeBorder(New, Old);
        RealignCorners();
    });
}

void TPlxGraphic3::ChangeBorderEnable(bool New, bool Old)
{
    Bracket(0, [&] {
        TPlxGraphic2::ChangeBorderEnable(New, Old);
        RealignCorners();
    });
}

void TPlxGraphic3::ChangeMargin(const TFloatRect& New, const TFloatRect& Old)
{
    Bracket(0, [&] {
        TPlxGraphic2::ChangeMargin(New, Old);
        RealignCorners();
    });
}

void TPlxGraphic3::ChangeMarginEnable(bool New, bool Old)
{
    Bracket(0, [&] {
        TPlxGraphic2::ChangeMarginEnable(New, Old);
        RealignCorners();
    });
}

void TPlxGraphic3::SetAngle(float Value)
{
    // Normalizing before the comparison means that equivalent angles count as no change: 360
    // becomes 0 and does nothing on an unrotated graphic.
    const float angle = PlxUtils::NormalizeAngle(Value);
    const float old = mAngle;
    if (angle != old)
        ChangeAngle(angle, old);
}

void TPlxGraphic3::ChangeAngle(float New, float Old)
{
    Bracket(1, [&] {
        RecordChange(AngleName, New, Old);
        // Must be set before the corners are recomputed, since UpdateCorners reads mAngle.
        mAngle = New;
        RealignCorners();
    });
}

void TPlxGraphic3::AssignProps(TPlxObject* From, TPlxObject* Target)
{
    TPlxGraphic2::AssignProps(From, Target);
    // The aligned corner and its point are not copied; this object keeps its own. The points are
    // recomputed even when From has no angle, because the base may have copied a new location or
    // border.
    if (auto* from = dynamic_cast<TPlxGraphic3*>(From))
        mAngle = from->mAngle;
    UpdateCorners();
}

void TPlxGraphic3::HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note)
{
    if (Note && (Action == fha_Undo || Action == fha_Redo)) {
        ReadHistory(Note, Action, AngleName, mAngle);
        // ReadHistory writes the field without passing SetAngle, so the range from 0 up to 360 has
        // to be restored here.
        mAngle = PlxUtils::NormalizeAngle(mAngle);
    }
    // The base may free the object (a dropped creation): corners first.
    if (Action == fha_Undo || Action == fha_Redo) {
        TPlxGraphic2::HistoryApply(Action, Note);
        UpdateCorners();
        return;
    }
    TPlxGraphic2::HistoryApply(Action, Note);
}

void TPlxGraphic3::LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxGraphic2::LoadNoteProp(Note, Pack);
    mAngle = PlxUtils::NormalizeAngle(Note->GetProperty(AngleName, 0.0f));
    // Comes last, because the points need the location and border loaded by the base as well as
    // the angle.
    UpdateCorners();
}

void TPlxGraphic3::SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxGraphic2::SaveNoteProp(Note, Pack);
    Note->SetProperty(AngleName, mAngle, 0.0f);
}
