/*
 * Measures text of several lines, turns it into polygon outlines and keeps its settings with their
 * history and document form. A setter leads to a Change method, which records the value, stores it
 * and, where the size depends on it, lets FitOwner resize the owner to the measured text.
 * AdaptiveRect works the other way round and fits the font to a given rectangle. mStrings is
 * derived from mText and feeds all measuring and drawing, so it has to be renewed or copied
 * whenever mText changes.
 */
#include "graphics/PlxText.h"

#include "graphics/PlxXml.h"
#include "platform/Text32.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

const QString FontName = QStringLiteral("Font");
const QString HeightName = QStringLiteral("Height");
const QString StyleName = QStringLiteral("Style");
// Used in the history alone; in a document the two flags are called Bold and Italic.
const QString BoldName = QStringLiteral("Style.Bold");
const QString ItalicName = QStringLiteral("Style.Italic");
const QString ScaleName = QStringLiteral("Scale");
const QString SkewName = QStringLiteral("Skew");
const QString AngleName = QStringLiteral("Angle");
const QString LineOffsetName = QStringLiteral("LineOffset");
const QString HAlignName = QStringLiteral("HAlign");
const QString VAlignName = QStringLiteral("VAlign");
const QString TextName = QStringLiteral("Text");

float LimitHeight(float V)
{
    return PlxUtils::ClampNumber(0, V, 10000);
}
TFloatPoint LimitScale(const TFloatPoint& V)
{
    // A negative scale is not possible: mirrored text comes from a rectangle with swapped edges,
    // see DrawPolygon.
    return PlxUtils::ClampNumberPoint(V, 0, 100);
}
TFloatPoint LimitSkew(const TFloatPoint& V)
{
    return PlxUtils::ClampNumberPoint(V, 0, 1);
}
float LimitLineOffset(float V)
{
    return PlxUtils::ClampNumber(-1, V, 1);
}

TPlxTextHAlign HAlignOf(qint32 V, TPlxTextHAlign Def)
{
    // The caller chooses the fallback: undo keeps the current alignment, loading takes the centre.
    return V >= tah_Left && V <= tah_Right ? TPlxTextHAlign(V) : Def;
}
TPlxTextVAlign VAlignOf(qint32 V, TPlxTextVAlign Def)
{
    return V >= tav_Top && V <= tav_Bottom ? TPlxTextVAlign(V) : Def;
}

// The font and outline settings of one measuring or drawing call.
struct Typesetter {
    TTrueTypeFont Font;
    TText32 Text;

    // The font gets a whole height, so 10.4 has the outlines of 10, while the line spacing is
    // computed from the exact height. Without Scaled the owner's scale is left out, which gives
    // the plain size AdaptiveRect divides by.
    Typesetter(const TPlxText& Owner, bool Scaled)
        : Font(Owner.Font(), int(std::clamp(std::nearbyint(double(Owner.Height())), 0.0, 1e6)), Owner.Style() & fsBold,
               Owner.Style() & fsItalic)
    {
        Text.Skew(Owner.Skew().X, Owner.Skew().Y);
        if (Scaled)
            Text.Scale(Owner.Scale().X, Owner.Scale().Y);
    }
    TFloatRect Measure(const QString& Line) const { return FloatRect(Text.GetTextFixedRect(Line, Font)); }
};

} // namespace

void TPlxText::Construct()
{
    TPlxGraphic::Construct();
    mFont = QStringLiteral("Arial");
    mHeight = 10;
    mStyle = 0;
    mScale = {1, 1};
    mSkew = {0, 0};
    mAngle = 0;
    mLineOffset = 0.3f;
    mHAlign = tah_Left;
    mVAlign = tav_Top;
    mText = QStringLiteral("Text");
    // The text was stored without its setter, so the lines must be derived here.
    RenewStrings();
}

void TPlxText::RenewStrings()
{
    // The pair comes first in the pattern; otherwise a \r\n would split twice and leave an empty
    // line in between.
    mStrings = mText.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    // Drops one empty line at the end: "a\n" gives one line, "a\n\n" gives two. An empty text
    // splits into a single empty line and so ends with no lines, which the measuring and drawing
    // methods test for.
    if (!mStrings.isEmpty() && mStrings.last().isEmpty())
        mStrings.removeLast();
}

// --- writers ----------------------------------------------------------------

template <class F> void TPlxText::OneChange(F&& Body)
{
    // The owner's new size belongs to the same user action: one undo step.
    TPlxHistory* history = History();
    // open is true just when this call has opened the step, and EndChange is called for that step
    // alone. Without a history the change is still made.
    const bool open = history && history->BeginChange(this);
    try {
        Bracket(2, Body);
    } catch (...) {
        // The step is closed on an error too, so that the history is not left with an open one.
        if (open)
            history->EndChange();
        throw;
    }
    if (open)
        history->EndChange();
}

template <class T> void TPlxText::Change(const QString& Name, T& Field, const T& New, const T& Old, bool Fit)
{
    OneChange([&] {
        // The order matters: the record comes before the store, and FitOwner last, because it
        // measures with the new field.
        RecordChange(Name, New, Old);
        Field = New;
        if (Fit)
            FitOwner();
    });
}

void TPlxText::SetFont(const QString& Value)
{
    // A copy, because Change receives the old value by reference and a reference to mFont would
    // show the new font once it is stored.
    const QString old = mFont;
    if (Value != old)
        ChangeFont(Value, old);
}

void TPlxText::SetHeight(float Value)
{
    // The limited value is compared, so 20000 is no change when 10000 is already stored.
    const float limited = LimitHeight(Value), old = mHeight;
    if (limited != old)
        ChangeHeight(limited, old);
}

void TPlxText::SetStyle(TFontStyles Value)
{
    // Flags other than bold and italic are dropped, so a value that differs in those alone changes
    // nothing.
    Value &= fsBold | fsItalic;
    const TFontStyles old = mStyle;
    if (Value != old)
        ChangeStyle(Value, old);
}

void TPlxText::SetScale(const TFloatPoint& Value)
{
    const TFloatPoint limited = LimitScale(Value), old = mScale;
    if (!(limited == old))
        ChangeScale(limited, old);
}

void TPlxText::SetSkew(const TFloatPoint& Value)
{
    const TFloatPoint limited = LimitSkew(Value), old = mSkew;
    if (!(limited == old))
        ChangeSkew(limited, old);
}

void TPlxText::SetAngle(float Value)
{
    // Normalized before the comparison, so that the field and the history hold the angle in the
    // same form.
    const float angle = PlxUtils::NormalizeAngle(Value), old = mAngle;
    if (angle != old)
        ChangeAngle(angle, old);
}

void TPlxText::SetLineOffset(float Value)
{
    const float limited = LimitLineOffset(Value), old = mLineOffset;
    if (limited != old)
        ChangeLineOffset(limited, old);
}

void TPlxText::SetHAlign(TPlxTextHAlign Value)
{
    const TPlxTextHAlign old = mHAlign;
    if (Value != old)
        ChangeHAlign(Value, old);
}

void TPlxText::SetVAlign(TPlxTextVAlign Value)
{
    const TPlxTextVAlign old = mVAlign;
    if (Value != old)
        ChangeVAlign(Value, old);
}

void TPlxText::SetText(const QString& Value)
{
    const QString old = mText;
    if (Value != old)
        ChangeText(Value, old);
}

void TPlxText::ChangeFont(const QString& New, const QString& Old)
{
    Change(FontName, mFont, New, Old, true);
}

void TPlxText::ChangeHeight(float New, float Old)
{
    Change(HeightName, mHeight, New, Old, true);
}

void TPlxText::ChangeStyle(TFontStyles New, TFontStyles Old)
{
    OneChange([&] {
        // A marker without a value of its own: HistoryApply looks for it before it reads the two
        // flags.
        RecordChange(StyleName, 0, 0);
        RecordChange(BoldName, bool(New & fsBold), bool(Old & fsBold));
        RecordChange(ItalicName, bool(New & fsItalic), bool(Old & fsItalic));
        mStyle = New;
        FitOwner();
    });
}

void TPlxText::ChangeScale(const TFloatPoint& New, const TFloatPoint& Old)
{
    Change(ScaleName, mScale, New, Old, true);
}

void TPlxText::ChangeSkew(const TFloatPoint& New, const TFloatPoint& Old)
{
    Change(SkewName, mSkew, New, Old, true);
}

void TPlxText::ChangeAngle(float New, float Old)
{
    // CallSize does not read the angle, so turning the text leaves the owner's size alone.
    Change(AngleName, mAngle, New, Old, false);
}

void TPlxText::ChangeLineOffset(float New, float Old)
{
    Change(LineOffsetName, mLineOffset, New, Old, true);
}

void TPlxText::ChangeHAlign(TPlxTextHAlign New, TPlxTextHAlign Old)
{
    // The measured size does not depend on the alignment. There is no resize to join with this
    // change, so a plain bracket is enough.
    Bracket(2, [&] {
        RecordChange(HAlignName, qint32(New), qint32(Old));
        mHAlign = New;
    });
}

void TPlxText::ChangeVAlign(TPlxTextVAlign New, TPlxTextVAlign Old)
{
    Bracket(2, [&] {
        RecordChange(VAlignName, qint32(New), qint32(Old));
        mVAlign = New;
    });
}

void TPlxText::ChangeText(const QString& New, const QString& Old)
{
    OneChange([&] {
        RecordChange(TextName, New, Old);
        mText = New;
        // Must come before FitOwner, which measures the lines and not mText.
        RenewStrings();
        FitOwner();
    });
}

// --- measuring and layout ---------------------------------------------------

void TPlxText::CallSize(float& W, float& H, bool Scaled) const
{
    // Set first, so a text without lines measures 0 by 0.
    W = 0;
    H = 0;
    if (mStrings.isEmpty())
        return;
    const Typesetter set(*this, Scaled);
    const float l = Scaled ? mHeight * mScale.Y : mHeight;
    // An offset of 0.3 adds nothing to the line height: at height 10 an offset of 0.5 gives g = 2,
    // an offset of 0 gives -3.
    const float g = (mLineOffset - 0.3f) * l;
    for (qsizetype i = 0; i < mStrings.size(); ++i) {
        const TFloatRect r = set.Measure(mStrings[i]);
        W = std::max(W, r.Right - r.Left);
        // The first line adds the height of its outlines. Each later one starts from the bottom of
        // the line above, goes down g + l to its baseline and then r.Bottom below it. Two lines
        // with Top -7 and Bottom 2 at height 10 and offset 0.3 make 9 + 12 = 21.
        H += i == 0 ? r.Bottom - r.Top : g + l + r.Bottom;
    }
}

void TPlxText::DrawPolygon(TPolygon32& Polygon, const TFloatRect& Rect) const
{
    if (mStrings.isEmpty())
        return;
    Typesetter set(*this, true);
    // Swapped edges ask for flipped text. Both flags are set before any line is measured, so the
    // extents below belong to the flipped outlines.
    set.Text.Mirrored = Rect.Right < Rect.Left;
    set.Text.Inverted = Rect.Bottom < Rect.Top;
    const float l = mHeight * mScale.Y;
    const float g = (mLineOffset - 0.3f) * l;
    float unusedW = 0, p = 0;
    // p is the height of the whole block, needed to place it at the centre or the bottom.
    CallSize(unusedW, p, true);
    const TFloatPoint c{(Rect.Left + Rect.Right) / 2, (Rect.Top + Rect.Bottom) / 2};

    TAffineTransformation turn;
    turn.Rotate(c.X, c.Y, mAngle);
    const qsizetype n = mStrings.size();
    float b = 0;
    for (qsizetype k = 0; k < n; ++k) {
        // Inverted text takes the lines from last to first, so their order is flipped together
        // with the outlines.
        const QString& line = mStrings[set.Text.Inverted ? n - 1 - k : k];
        const TFloatRect r = set.Measure(line);
        const float w = r.Right - r.Left;
        // b is the baseline measured from the top of the block. With the addition of l below, the
        // first one becomes -r.Top: outlines that reach 7 above the baseline put it at 7, and
        // their top edge falls on 0.
        if (k == 0)
            b -= l + r.Top;
        b += l;
        float x = 0, y = 0;
        // x is the edge to be placed: the left edge of the outlines, or the right one for mirrored
        // text. Both cover the same span: with c.X 50 and w 20 the centred line has its left edge
        // at 40 or its right edge at 60.
        switch (mHAlign) {
        case tah_Left:
            x = set.Text.Mirrored ? Rect.Left + w : Rect.Left;
            break;
        case tah_Center:
            x = set.Text.Mirrored ? c.X + w / 2 : c.X - w / 2;
            break;
        case tah_Right:
            x = set.Text.Mirrored ? Rect.Right : Rect.Right - w;
            break;
        }
        // The top of the block goes to Rect.Top, to half its height above the centre, or to its
        // full height above Rect.Bottom; b then leads down to the baseline.
        switch (mVAlign) {
        case tav_Top:
            y = Rect.Top + b;
            break;
        case tav_Center:
            y = c.Y - p / 2 + b;
            break;
        case tav_Bottom:
            y = Rect.Bottom - p + b;
            break;
        }
        // The alignment places the line's outlines, not its pen position:
        // a glyph's side bearing would push the last letter past the edge.
        x -= set.Text.Mirrored ? r.Right : r.Left;
        // The starting point is turned about the centre of Rect, and Text.Angle turns the outlines
        // by the same angle. Both are needed to keep the lines together as one turned block.
        const TFloatPoint at = turn.Transform(TFloatPoint{x, y});
        set.Text.Angle = mAngle;
        for (TArrayOfFixedPoint& contour : set.Text.Get(line, set.Font, at.X, at.Y))
            Polygon.Points().push_back(std::move(contour));
        // The next round measures with the same Text and needs the extents of the unturned line.
        set.Text.Angle = 0;
        // Moves b to the bottom of this line plus the extra gap; the next round adds l to reach
        // the next baseline, in step with CallSize.
        b += g + r.Bottom;
    }
}

void TPlxText::AdaptiveFontWidth(float Width, float Height)
{
    if (mStrings.isEmpty())
        return;
    // The search steps down by 1 from Height; the measured width grows with
    // the height, so the first step that fits is found by halving instead.
    const float start = Height;
    auto widthAt = [&](double k) {
        // CallSize reads the height from the field, so each trial overwrites mHeight.
        mHeight = float(start - k);
        float w, h;
        CallSize(w, h, false);
        return w;
    };
    // The steps run until the height is below 1.
    const double last = std::isfinite(start) ? std::max(1.0, std::floor(double(start) - 1) + 1) : 1.0;
    auto done = [&](double k) { return k >= last || !(widthAt(k) > Width); };
    double lo = 0, hi = last;
    // Finds the smallest step that fits. With Height 20 and a text that fits from 14 down, it
    // tries the steps 10, 5, 8, 7 and 6 and ends with 6.
    while (lo < hi) {
        const double mid = std::floor((lo + hi) / 2);
        if (done(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    // The last height tried need not be the one found, so it is set once more.
    mHeight = float(start - lo);
}

void TPlxText::AdaptiveFontHeight(float Width, float Height)
{
    if (mStrings.isEmpty())
        return;
    float w, h;
    CallSize(w, h, false);
    // The height is divided by h below, so a text without any measured height keeps its font.
    if (!(h > 0))
        return;
    const float n = float(mStrings.size());
    mHeight = h * (Height / h / n) / n;
}

void TPlxText::AdaptiveFont(float Width, float Height, bool Prop)
{
    // Prop looks for a height at which the width fits; otherwise the height alone decides and
    // AdaptiveRect stretches the result.
    if (Prop)
        AdaptiveFontWidth(Width, Height);
    else
        AdaptiveFontHeight(Width, Height);
}

// Fits the font height and scale to Rect and returns the rectangle the text then takes. Both
// fields are stored directly, without a history record and without FitOwner.
TFloatRect TPlxText::AdaptiveRect(const TFloatRect& Rect, bool Prop)
{
    float w, h;
    CallSize(w, h, true);
    if (!(h > 0))
        return Rect;
    // The absolute value lets a rectangle with swapped edges give a positive size.
    const float rw = std::nearbyint(std::fabs(Rect.Right - Rect.Left));
    const float rh = std::nearbyint(std::fabs(Rect.Bottom - Rect.Top));
    // Rounds both sizes and takes a difference of 1 as equal, writing the result back: for a
    // target of 100, a width of 100.6 becomes 101 and then 100.
    auto snapped = [&](float& W, float& H) {
        W = std::nearbyint(W);
        H = std::nearbyint(H);
        if (std::fabs(W - rw) <= 1)
            W = rw;
        if (std::fabs(H - rh) <= 1)
            H = rh;
        return W == rw && H == rh;
    };
    // A text that already fits keeps its font and scale, so a repeated call with the same
    // rectangle does not alter them.
    if (snapped(w, h))
        return Rect;
    if (!mStrings.isEmpty())
        AdaptiveFont(rw, rh, Prop);
    if (mHeight >= 1) {
        // Measured without the scale, so the ratios below are the complete new scale and not a
        // factor on the old one: 80 wide for a target of 100 gives 1.25.
        CallSize(w, h, false);
        if (!(h > 0))
            return Rect;
        if (Prop)
            mScale = {1, 1};
        else
            // A line with height but no width keeps its horizontal scale.
            mScale = {w > 0 ? rw / w : mScale.X, rh / h};
        CallSize(w, h, true);
        if (snapped(w, h))
            return Rect;
    } else {
        // No height of at least 1 was found. The font is held at 1, and the text may be larger
        // than Rect.
        mHeight = 1;
        CallSize(w, h, false);
    }
    const float cx = (Rect.Left + Rect.Right) / 2, cy = (Rect.Top + Rect.Bottom) / 2;
    // The measured size centred on Rect: a width of 60 in 0..100 gives 20..80. The edges come out
    // in normal order even if those of Rect are swapped.
    return {cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
}

void TPlxText::FitOwner()
{
    if (!Owner() || mStrings.isEmpty())
        return;
    auto* layer = dynamic_cast<TPlxGraphic3*>(Owner());
    // A layer without a corner alignment gets one for the time of the resize; a layer that has its
    // own keeps it.
    const bool aligning = layer && layer->CornerAlign() == TPlxGraphic3::NoCorner;
    if (aligning) {
        // Corners are numbered row by row, three to a row: centred vertically and right-aligned is
        // 3 + 2 = 5.
        const int row = mVAlign == tav_Top ? 0 : (mVAlign == tav_Center ? 3 : 6);
        const int column = mHAlign == tah_Left ? 0 : (mHAlign == tah_Center ? 1 : 2);
        layer->SetCornerAlign(row + column);
    }
    try {
        if (auto* owner = dynamic_cast<TPlxGraphic2*>(Owner())) {
            float w, h;
            CallSize(w, h, true);
            owner->Bracket(2, [&] {
                const TFloatRect client = owner->Client();
                // Left and top are passed on unchanged; just the size is replaced by the measured
                // one.
                owner->SetClient({client.Left, client.Top, client.Left + w, client.Top + h});
            });
        }
    } catch (...) {
        // Taken back on an error as well, or the borrowed corner would stay behind as the layer's
        // own setting.
        if (aligning)
            layer->SetCornerAlign(TPlxGraphic3::NoCorner);
        throw;
    }
    if (aligning)
        layer->SetCornerAlign(TPlxGraphic3::NoCorner);
}

void TPlxText::AfterUpdate()
{
    // A changed text draws its layer afresh.
    if (UpdateLevel() > 0)
        if (auto* owner = dynamic_cast<TPlxObject2*>(Owner()))
            owner->SetUpdateLevel(std::max(owner->UpdateLevel(), 2));
    // Runs after the owner's level has been raised to at least 2; a higher level is kept.
    TPlxGraphic::AfterUpdate();
}

// --- copying, history, documents --------------------------------------------

void TPlxText::AssignProps(TPlxObject* From, TPlxObject* Target)
{
    TPlxGraphic::AssignProps(From, Target);
    auto* from = dynamic_cast<TPlxText*>(From);
    // If a Target is given and is not a text, the copy ends with what the base class shares.
    if (!from || (Target && !dynamic_cast<TPlxText*>(Target)))
        return;
    mFont = from->mFont;
    mHeight = from->mHeight;
    mStyle = from->mStyle;
    mScale = from->mScale;
    mSkew = from->mSkew;
    mAngle = from->mAngle;
    mLineOffset = from->mLineOffset;
    mHAlign = from->mHAlign;
    mVAlign = from->mVAlign;
    mText = from->mText;
    // Copied along with mText, so the lines match it without being split again.
    mStrings = from->mStrings;
}

void TPlxText::HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note)
{
    // FitOwner is not called here, since the owner's new size belongs to the same undo step as the
    // text change.
    if (Note && (Action == fha_Undo || Action == fha_Redo)) {
        ReadHistory(Note, Action, FontName, mFont);
        ReadHistory(Note, Action, HeightName, mHeight);
        if (Note->GetValue(this, StyleName)) {
            // Starts from the current flags, so a flag that is not read from the note stays as it
            // is.
            bool bold = mStyle & fsBold, italic = mStyle & fsItalic;
            ReadHistory(Note, Action, BoldName, bold);
            ReadHistory(Note, Action, ItalicName, italic);
            mStyle = (bold ? TFontStyles(fsBold) : 0) | (italic ? TFontStyles(fsItalic) : 0);
        }
        ReadHistory(Note, Action, ScaleName, mScale);
        ReadHistory(Note, Action, SkewName, mSkew);
        ReadHistory(Note, Action, AngleName, mAngle);
        ReadHistory(Note, Action, LineOffsetName, mLineOffset);
        // Read as a number first: a value outside the enum then leaves the current alignment in
        // place.
        qint32 align = mHAlign;
        if (ReadHistory(Note, Action, HAlignName, align))
            mHAlign = HAlignOf(align, mHAlign);
        align = mVAlign;
        if (ReadHistory(Note, Action, VAlignName, align))
            mVAlign = VAlignOf(align, mVAlign);
        // The lines are split again just when the note held a text.
        if (ReadHistory(Note, Action, TextName, mText))
            RenewStrings();
    }
    TPlxGraphic::HistoryApply(Action, Note);
}

void TPlxText::LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxGraphic::LoadNoteProp(Note, Pack);
    mFont = Note->GetProperty(FontName, QStringLiteral("Arial"));
    // Fields are set without their setters here, so the same limits are applied by hand.
    mHeight = LimitHeight(Note->GetProperty(HeightName, 10.0f));
    mStyle = 0;
    if (Note->GetProperty(QStringLiteral("Bold"), false))
        mStyle |= fsBold;
    if (Note->GetProperty(QStringLiteral("Italic"), false))
        mStyle |= fsItalic;
    mScale = LimitScale(Note->GetProperty(ScaleName, TFloatPoint{1, 1}));
    mSkew = LimitSkew(Note->GetProperty(SkewName, TFloatPoint{0, 0}));
    mAngle = PlxUtils::NormalizeAngle(Note->GetProperty(AngleName, 0.0f));
    // A missing property means 0 here and centre for the two alignments, unlike the 0.3 and
    // left/top of a newly constructed text. SaveNoteProp names the same defaults, and the two must
    // agree.
    mLineOffset = LimitLineOffset(Note->GetProperty(LineOffsetName, 0.0f));
    mHAlign = HAlignOf(Note->GetProperty(HAlignName, qint32(tah_Center)), tah_Center);
    mVAlign = VAlignOf(Note->GetProperty(VAlignName, qint32(tav_Center)), tav_Center);
    mText = Note->Value();
    RenewStrings();
}

void TPlxText::SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxGraphic::SaveNoteProp(Note, Pack);
    Note->SetProperty(FontName, mFont, QStringLiteral("Arial"));
    Note->SetProperty(HeightName, mHeight, 10.0f);
    Note->SetProperty(QStringLiteral("Bold"), bool(mStyle & fsBold), false);
    Note->SetProperty(QStringLiteral("Italic"), bool(mStyle & fsItalic), false);
    Note->SetProperty(ScaleName, mScale, TFloatPoint{1, 1});
    Note->SetProperty(SkewName, mSkew, TFloatPoint{0, 0});
    Note->SetProperty(AngleName, mAngle, 0.0f);
    Note->SetProperty(LineOffsetName, mLineOffset, 0.0f);
    Note->SetProperty(HAlignName, qint32(mHAlign), qint32(tah_Center));
    Note->SetProperty(VAlignName, qint32(mVAlign), qint32(tav_Center));
    // Written from mText and not from the lines, so a final line break that RenewStrings drops is
    // still handed to the document.
    Note->SetValue(mText);
}
