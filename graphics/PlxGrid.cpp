/*
 * Snaps points, rectangles and angles to a grid, and paints the rectangular grid over its page.
 * GridX and GridY propose a grid value for a coordinate, and the Align methods of TPlxGridRect
 * accept it when it lies within the magnet distance. The grid's shift is cached in mOffset, which
 * UpdateOffset derives from the client of the owning TPlxGraphic2; snapping and painting read that
 * cache and do not refresh it. TPlxGridAngle needs no page and works from a step and a tolerance
 * alone. In both classes a setter calls its Change method only when the value differs, and loading
 * writes the fields directly.
 */
#include "graphics/PlxGrid.h"
#include "foundation/AppRegistry.h"

#include "graphics/PlxXml.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr TFloatPoint DefaultSize{100, 100};

// The lower limit of 1 also protects GridX and GridY, which divide by the cell size.
TFloatPoint LimitSize(const TFloatPoint& Size)
{
    return PlxUtils::ClampNumberPoint(Size, 1, 10000);
}

float LimitTransparent(float Value)
{
    // ClampNumber takes the value between its two limits, unlike ClampNumberPoint above, which
    // takes it first.
    return PlxUtils::ClampNumber(0.2f, Value, 0.8f);
}

} // namespace

// --- TPlxGridRect -----------------------------------------------------------

void TPlxGridRect::Construct()
{
    TPlxGraphic::Construct();
    // These fields are set before SetVisible and SetEnable below, because the change hooks for
    // both call UpdateOffset, which reads mCenter and mSize.
    mCenter = true;
    mSize = DefaultSize;
    mOffset = {0, 0};
    mMagnet = 10;
    mTransparent = 0.6f;
    // Neither drawn nor snapping until the designer switches it on.
    SetVisible(false);
    SetEnable(false);
}

void TPlxGridRect::SetCenter(bool Value)
{
    if (Value != mCenter)
        ChangeCenter(Value, mCenter);
}

void TPlxGridRect::SetSize(const TFloatPoint& Value)
{
    const TFloatPoint limited = LimitSize(DesignToOrig(Value)), old = mSize;
    if (!(limited == old))
        ChangeSize(limited, old);
}

void TPlxGridRect::SetMagnet(float Value)
{
    const float limited = PlxUtils::ClampNumber(1, DesignToOrig(Value), 10000), old = mMagnet;
    if (limited != old)
        ChangeMagnet(limited, old);
}

void TPlxGridRect::SetTransparent(float Value)
{
    const float limited = LimitTransparent(Value), old = mTransparent;
    if (limited != old)
        ChangeTransparent(limited, old);
}

// The grid's settings are the designer's, not the document's: they change
// without history.
void TPlxGridRect::ChangeCenter(bool New, bool Old)
{
    Bracket(0, [&] {
        mCenter = New;
        // Has to follow the assignment, as it reads mCenter. The cell size is handled the same way
        // in ChangeSize; magnet and transparency do not affect the offset.
        UpdateOffset();
    });
}

void TPlxGridRect::ChangeSize(const TFloatPoint& New, const TFloatPoint& Old)
{
    Bracket(0, [&] {
        mSize = New;
        UpdateOffset();
    });
}

void TPlxGridRect::ChangeMagnet(float New, float Old)
{
    Bracket(0, [&] { mMagnet = New; });
}

void TPlxGridRect::ChangeTransparent(float New, float Old)
{
    Bracket(0, [&] { mTransparent = New; });
}

void TPlxGridRect::ChangeVisible(bool NewValue, bool OldValue)
{
    TPlxGraphic::ChangeVisible(NewValue, OldValue);
    UpdateOffset();
}

void TPlxGridRect::ChangeEnable(bool NewValue, bool OldValue)
{
    TPlxGraphic::ChangeEnable(NewValue, OldValue);
    UpdateOffset();
}

void TPlxGridRect::UpdateOffset()
{
    // Cleared first, so that a grid that is not centred, or has no page as owner, is left without
    // a stale shift. The result is a snapshot: if the page's client changes later, it stays as it
    // is until this runs again.
    mOffset = {0, 0};
    auto* page = dynamic_cast<TPlxGraphic2*>(Owner());
    if (!mCenter || !page)
        return;
    // The cells that fit the client are centred, the leftover split equally.
    const TFloatRect client = page->StoredClient();
    auto centred = [](float Extent, float Cell) {
        const double whole = std::trunc(double(Extent));
        const double cell = std::max(1.0, std::trunc(double(Cell)));
        // A client 250 wide with cells of 100 holds n = 2 whole cells. The 50 left over is halved,
        // which gives an offset of 25.
        const double n = std::floor(whole / cell);
        return float((whole - std::trunc(double(Cell) * n)) / 2);
    };
    mOffset = {centred(client.Right - client.Left, mSize.X), centred(client.Bottom - client.Top, mSize.Y)};
}

float TPlxGridRect::GridX(float V) const
{
    // Rounds to a multiple of the cell size and then adds the offset: with cells of 100 and an
    // offset of 25, 130 gives 100 + 25 = 125. In the default rounding mode a tie goes to the even
    // multiple, so without an offset 250 gives 200, not 300.
    return float(double(mSize.X) * std::nearbyint(double(V) / mSize.X) + mOffset.X);
}

float TPlxGridRect::GridY(float V) const
{
    return float(double(mSize.Y) * std::nearbyint(double(V) / mSize.Y) + mOffset.Y);
}

TFloatPoint TPlxGridRect::Align(const TFloatPoint& Point) const
{
    if (!Enable())
        return Point;
    TFloatPoint p = Point;
    const float gx = GridX(p.X), gy = GridY(p.Y);
    // Each axis snaps by itself, so a point can land on a vertical line and keep its Y. A distance
    // equal to the magnet still snaps.
    if (std::fabs(p.X - gx) <= mMagnet)
        p.X = gx;
    if (std::fabs(p.Y - gy) <= mMagnet)
        p.Y = gy;
    return p;
}

TFloatRect TPlxGridRect::Align(const TFloatRect& Rect, int Corner, bool Prop) const
{
    if (!Enable())
        return Rect;
    TFloatRect r = Rect;
    const float w = Rect.Right - Rect.Left, h = Rect.Bottom - Rect.Top;
    // Both ratios come from the incoming rectangle, before any edge has moved, so these are the
    // proportions that Prop preserves. A side of 0 gives 1 instead of a division by zero.
    const float wh = h != 0 ? std::fabs(w / h) : 1.0f, hw = w != 0 ? std::fabs(h / w) : 1.0f;
    const float gL = GridX(Rect.Left), gR = GridX(Rect.Right), gT = GridY(Rect.Top), gB = GridY(Rect.Bottom);
    const float magnet = mMagnet;

    // Edge to grid value, unless that leaves a side of 10 units or less.
    auto snap = [&](float& Edge, float Grid, float Opposite) {
        if (std::fabs(Edge - Grid) <= magnet && std::fabs(Grid - Opposite) > 10) {
            Edge = Grid;
            return true;
        }
        return false;
    };
    // Edge placed from its anchor by the changed side times the ratio, on
    // the side of the anchor where it was.
    auto from = [](float& Edge, float Anchor, float Side, float Ratio) {
        // Rect {0, 0, 208, 104} with Corner 9, Prop, cells of 100, no offset and a magnet of 10:
        // Bottom snaps to 100, and Right becomes 0 + 100 * 2 = 200.
        Edge = Anchor + (Edge >= Anchor ? 1.0f : -1.0f) * std::fabs(Side) * Ratio;
    };
    // Both edges placed symmetrically about their centre.
    auto recentre = [](float& A, float& B, float Side, float Ratio) {
        // With the same rectangle and Corner 8, Bottom snaps to 100 and the width becomes 200
        // about the centre at 104, so Left is 4 and Right is 204. The sign keeps a flipped
        // rectangle flipped.
        const float c = (A + B) / 2, half = std::fabs(Side) * Ratio / 2;
        const float sign = A <= B ? 1.0f : -1.0f;
        A = c - sign * half;
        B = c + sign * half;
    };

    if (Corner == 5) {
        // A move keeps the size; a later snap on an axis overrides an earlier.
        float dx = 0, dy = 0;
        if (std::fabs(Rect.Right - gR) <= magnet)
            dx = gR - Rect.Right;
        if (std::fabs(Rect.Left - gL) <= magnet)
            dx = gL - Rect.Left;
        if (std::fabs(Rect.Bottom - gB) <= magnet)
            dy = gB - Rect.Bottom;
        if (std::fabs(Rect.Top - gT) <= magnet)
            dy = gT - Rect.Top;
        return {Rect.Left + dx, Rect.Top + dy, Rect.Right + dx, Rect.Bottom + dy};
    }
    if (Corner < 1 || Corner > 9)
        return r;
    // Handles 1..9 in rows of three: the row names the horizontal edge a
    // handle drags (top, none, bottom), the column the vertical one (left,
    // none, right). The horizontal edge snaps first.
    const int row = (Corner - 1) / 3, column = (Corner - 1) % 3;
    float* across = row == 0 ? &r.Top : (row == 2 ? &r.Bottom : nullptr);
    float* acrossAnchor = row == 0 ? &r.Bottom : &r.Top;
    float* along = column == 0 ? &r.Left : (column == 2 ? &r.Right : nullptr);
    float* alongAnchor = column == 0 ? &r.Right : &r.Left;
    // The order of the tests matters. The null check protects the dereference, and snap moves the
    // edge as a side effect, so testing Prop before it would stop plain snapping when Prop is
    // false.
    if (across && snap(*across, row == 0 ? gT : gB, *acrossAnchor) && Prop) {
        if (along)
            from(*along, *alongAnchor, r.Bottom - r.Top, wh);
        else
            recentre(r.Left, r.Right, r.Bottom - r.Top, wh);
    }
    // Tests the edge as it now stands, possibly already moved by the proportions, against the grid
    // value of the incoming edge. If it snaps too, the horizontal edge is derived again from the
    // new width, so with Prop the vertical edge has the last word.
    if (along && snap(*along, column == 0 ? gL : gR, *alongAnchor) && Prop) {
        if (across)
            from(*across, *acrossAnchor, r.Right - r.Left, hw);
        else
            recentre(r.Top, r.Bottom, r.Right - r.Left, hw);
    }
    return r;
}

void TPlxGridRect::Paint(TBitmap32* Buffer, TPlxPaintFlag Flag)
{
    auto* page = dynamic_cast<TPlxGraphic2*>(Owner());
    if (!Buffer || !(Flag & pf_Corner) || !Visible() || !page)
        return;
    try {
        TFloatRect position = page->Position(), client = page->Client();
        // Makes the client relative to the position's top-left corner, since ViewToScreen is to
        // receive coordinates of the graphic's own bitmap and not of the page.
        TPlxGraphic2::LocalPosition(position, client);
        const TFloatRect screen = ViewToScreen(client);
        // Sizes scale with the zoom; the viewport's shift moves places, not sizes.
        TFloatPoint shift, scale;
        GetViewport(shift, scale);
        const float s = std::min(scale.X, scale.Y);
        const TFloatPoint cell{OrigToDesign(mSize.X) * s, OrigToDesign(mSize.Y) * s};
        const TFloatPoint offset = mCenter ? TFloatPoint{mOffset.X * s, mOffset.Y * s} : TFloatPoint{0, 0};

        // Turns transparency into opacity: 0.6 gives 255 - 153 = 102.
        const int alpha = std::clamp(int(255 - std::nearbyint(double(mTransparent) * 255)), 0, 255);
        const TColor32 dark = SetAlpha(0x3F3F3F, alpha), light = SetAlpha(0xBFBFBF, alpha);
        // Three dark and three light pixels alternate, so part of each line stands out on a light
        // page and part on a dark one.
        Buffer->SetStipple({dark, dark, dark, light, light, light});

        // A page far off any screen has no grid worth drawing.
        for (float v : {screen.Left, screen.Top, screen.Right, screen.Bottom, offset.X, offset.Y})
            if (!std::isfinite(v) || std::fabs(v) > 1e7f)
                return;
        const float width = screen.Right - screen.Left, height = screen.Bottom - screen.Top;
        auto lines = [](float Extent, float Cell) {
            // Lines closer than a pixel draw nothing more than a filled area.
            if (!(Cell >= 1) || !(Extent >= 0) || Extent > 1e6f)
                return 0;
            // The extra one is the line at the start: a width of 250 with cells of 100 gives 3
            // lines, at 0, 100 and 200 before the offset is added.
            return int(std::floor(Extent / Cell)) + 1;
        };
        // The range check above must come first, because converting a float that does not fit into
        // an int is undefined.
        const int top = int(std::floor(screen.Top)), bottom = int(std::floor(screen.Bottom));
        const int left = int(std::floor(screen.Left)), right = int(std::floor(screen.Right));
        for (int k = 0, n = lines(width, cell.X); k < n; ++k)
            Buffer->VertLineTSP(int(std::floor(screen.Left + offset.X + k * cell.X)), top, bottom);
        for (int k = 0, n = lines(height, cell.Y); k < n; ++k)
            Buffer->HorzLineTSP(left, int(std::floor(screen.Top + offset.Y + k * cell.Y)), right);
    } catch (...) {
        // Painting shows nothing rather than fail.
        LogSwallowed("TPlxGridRect.Paint");
    }
}

void TPlxGridRect::AssignProps(TPlxObject* From, TPlxObject* Target)
{
    TPlxGraphic::AssignProps(From, Target);
    auto* from = dynamic_cast<TPlxGridRect*>(From);
    // A null Target is accepted; a Target of another type leaves the grid's own fields untouched,
    // though the base has already copied its part.
    if (!from || (Target && !dynamic_cast<TPlxGridRect*>(Target)))
        return;
    mCenter = from->mCenter;
    mSize = from->mSize;
    mOffset = from->mOffset;
    mMagnet = from->mMagnet;
    mTransparent = from->mTransparent;
}

void TPlxGridRect::LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxGraphic::LoadNoteProp(Note, Pack);
    mCenter = Note->GetProperty(QStringLiteral("Center"), true);
    mSize = LimitSize(Note->GetProperty(QStringLiteral("Size"), DefaultSize));
    // The offset is read back as saved and not computed, so this line does not need the owning
    // page. It is limited because GridX and GridY add it to their result.
    mOffset = PlxUtils::ClampNumberPoint(Note->GetProperty(QStringLiteral("Offset"), TFloatPoint{}), -10000, 10000);
    mMagnet = PlxUtils::ClampNumber(1, Note->GetProperty(QStringLiteral("Magnet"), 10.0f), 10000);
    mTransparent = LimitTransparent(Note->GetProperty(QStringLiteral("Transparent"), 0.6f));
}

void TPlxGridRect::SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxGraphic::SaveNoteProp(Note, Pack);
    Note->SetProperty(QStringLiteral("Center"), mCenter, true);
    Note->SetProperty(QStringLiteral("Size"), mSize, DefaultSize);
    Note->SetProperty(QStringLiteral("Offset"), mOffset, TFloatPoint{});
    Note->SetProperty(QStringLiteral("Magnet"), mMagnet, 10.0f);
    Note->SetProperty(QStringLiteral("Transparent"), mTransparent, 0.6f);
}

// --- TPlxGridAngle ----------------------------------------------------------

void TPlxGridAngle::Construct()
{
    TPlxGraphic::Construct();
    mStep = 90;
    mNoise = 5;
}

void TPlxGridAngle::SetStep(float Value)
{
    // No limits here or in LoadNoteProp: a step of zero or below is stored as given, and Align has
    // to cope with it.
    const float old = mStep;
    if (Value != old)
        ChangeStep(Value, old);
}

void TPlxGridAngle::SetNoise(float Value)
{
    const float old = mNoise;
    if (Value != old)
        ChangeNoise(Value, old);
}

void TPlxGridAngle::ChangeStep(float New, float Old)
{
    Bracket(0, [&] { mStep = New; });
}

void TPlxGridAngle::ChangeNoise(float New, float Old)
{
    Bracket(0, [&] { mNoise = New; });
}

float TPlxGridAngle::Align(float Value) const
{
    const double step = mStep, noise = mNoise, value = Value;
    // A zero, negative or non-finite step has no usable multiples, so the angle comes back
    // unchanged.
    if (step == 0 || !std::isfinite(step) || 360.0 / step < 0 || !std::isfinite(value) || !std::isfinite(noise))
        return Value;
    // The first multiple above Value - Noise is the only one that can match:
    // found directly, so that a tiny step costs no more than a large one.
    const double last = std::floor(360.0 / step);
    // With a step of 90 and a noise of 5, 93 gives floor(88 / 90) + 1 = 1, the multiple 90. The
    // count stays a double because a tiny step can push it beyond the range of an int.
    double a = std::max(0.0, std::floor((value - noise) / step) + 1);
    // Rounding in the division can leave the count slightly off. These two loops move it to the
    // first multiple that is really above value - noise, in at most four steps each way.
    for (int i = 0; i < 4 && a > 0 && (a - 1) * step > value - noise; ++i)
        a -= 1;
    for (int i = 0; i < 4 && a * step <= value - noise; ++i)
        a += 1;
    // Multiples stop at 360. With a step of 90, 358 snaps to 360, not to 0; with a step of 100 the
    // last multiple is 300 and 358 stays as it is.
    if (a > last)
        return Value;
    const double m = a * step;
    // Both bounds are exclusive, so with a noise of 5 an angle of 95 is not pulled to 90, and a
    // noise of 0 or less snaps nothing. When the ranges of two multiples overlap, the lower one
    // wins: step 10 and noise 8 turn 17 into 10.
    return m - noise < value && value < m + noise ? float(m) : Value;
}

void TPlxGridAngle::AssignProps(TPlxObject* From, TPlxObject* Target)
{
    TPlxGraphic::AssignProps(From, Target);
    auto* from = dynamic_cast<TPlxGridAngle*>(From);
    if (!from || (Target && !dynamic_cast<TPlxGridAngle*>(Target)))
        return;
    mStep = from->mStep;
    mNoise = from->mNoise;
}

void TPlxGridAngle::LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxGraphic::LoadNoteProp(Note, Pack);
    // The fallbacks of 90 and 5 repeat the values in Construct and SaveNoteProp. All three places
    // have to change together.
    mStep = Note->GetProperty(QStringLiteral("Step"), 90.0f);
    mNoise = Note->GetProperty(QStringLiteral("Noise"), 5.0f);
}

void TPlxGridAngle::SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxGraphic::SaveNoteProp(Note, Pack);
    Note->SetProperty(QStringLiteral("Step"), mStep, 90.0f);
    Note->SetProperty(QStringLiteral("Noise"), mNoise, 5.0f);
}
