/*
 * Implements the paint effects as graphic parts that can be copied, saved and restored from
 * history. Lengths are kept in original units or, when the Persent flag is set, as fractions from
 * 0 to 1, and Shown and Written translate between the stored and the caller's scale. A setter
 * converts and limits its value, compares it with the stored one and only then calls a Change
 * method. Drawing enters through Apply, which paints on the bitmap and, for effects with absolute
 * sizes that need room, enlarges the caller's rectangle through CalcBorder so the next effect sees
 * the new extent.
 */
#include "graphics/PlxEffect.h"

#include "foundation/AppRegistry.h"
#include "graphics/PlxEffectPrimitives.h"
#include "graphics/PlxPaintCommon.h"
#include "graphics/PlxXml.h"

#include <algorithm>
#include <cmath>

namespace {

// These are XML property names, several of them also history keys, so changing a spelling, even an
// odd one, would lose values from documents already saved.
const QString PersentName = QStringLiteral("Persent");
const QString ColorName = QStringLiteral("Color");
const QString SizeName = QStringLiteral("Size");
const QString ModeName = QStringLiteral("Mode");
const QString ArtRectName = QStringLiteral("ArtRect");
const QString SegmentWidthName = QStringLiteral("SegmentWidth");
const QString TransparentName = QStringLiteral("Transparent");
const QString SmoothName = QStringLiteral("Smooth");
const QString OffsetName = QStringLiteral("Offset");
const QString DepthName = QStringLiteral("Depth");

// The frame's art rectangle is held between 0 and this, and a shadow offset between minus and plus
// this.
constexpr float MaxLength = 10000;

float LimitUnit(float Value)
{
    return PlxUtils::ClampNumber(0, Value, 1);
}

// The room a blur of Smooth needs on each side.
float BlurRoom(float Smooth)
{
    // Rounding comes before the factor, so a Smooth of 2 and one of 2.3 both ask for 3.
    return float(PlxRound(Smooth) * 1.5);
}

// Positive amounts push every edge outward, which means Left and Top get smaller: a zero rectangle
// grown by 2 on each side becomes -2, -2, 2, 2.
TFloatRect Grown(const TFloatRect& R, float Left, float Top, float Right, float Bottom)
{
    return {R.Left - Left, R.Top - Top, R.Right + Right, R.Bottom + Bottom};
}

} // namespace

// --- TPlxEffect -------------------------------------------------------------

void TPlxEffect::Construct()
{
    TPlxGraphic::Construct();
    mPersent = false;
    // A new effect stays off until it is switched on; TPlxEffectBleed reverses this in its own
    // Construct.
    SetEnable(false);
}

void TPlxEffect::SetPersent(bool Value)
{
    if (Value != mPersent)
        ChangePersent(Value, mPersent);
}

void TPlxEffect::ChangePersent(bool NewValue, bool OldValue)
{
    // Only the flag changes. Stored lengths keep their numbers and are read on the other scale
    // from here on.
    Bracket(2, [&] { mPersent = NewValue; });
}

float TPlxEffect::Shown(float Value) const
{
    // A fraction does not depend on the design scale, so it passes through unchanged; only
    // absolute lengths are converted.
    return mPersent ? Value : OrigToDesign(Value);
}

TFloatPoint TPlxEffect::Shown(const TFloatPoint& Value) const
{
    return mPersent ? Value : OrigToDesign(Value);
}

TFloatRect TPlxEffect::Shown(const TFloatRect& Value) const
{
    return mPersent ? Value : OrigToDesign(Value);
}

float TPlxEffect::Written(float Value, float Min, float Max) const
{
    // Min and Max are in the caller's design units, so the limit comes before the conversion. They
    // count only for absolute lengths: a fraction is held to 0 to 1 whatever they say, so -0.5 is
    // stored as 0.
    return mPersent ? LimitUnit(Value) : DesignToOrig(PlxUtils::ClampNumber(Min, Value, Max));
}

TFloatPoint TPlxEffect::Written(const TFloatPoint& Value, float Min, float Max) const
{
    return {Written(Value.X, Min, Max), Written(Value.Y, Min, Max)};
}

TFloatRect TPlxEffect::Written(const TFloatRect& Value) const
{
    return {Written(Value.Left), Written(Value.Top), Written(Value.Right), Written(Value.Bottom)};
}

float TPlxEffect::Loaded(float Value, float Min, float Max) const
{
    // A file already holds original units, so this limits without converting. The result depends
    // on mPersent, which must have been read before the first length.
    return mPersent ? LimitUnit(Value) : PlxUtils::ClampNumber(Min, Value, Max);
}

TFloatPoint TPlxEffect::Loaded(const TFloatPoint& Value, float Min, float Max) const
{
    return {Loaded(Value.X, Min, Max), Loaded(Value.Y, Min, Max)};
}

TFloatRect TPlxEffect::Loaded(const TFloatRect& Value) const
{
    return {Loaded(Value.Left), Loaded(Value.Top), Loaded(Value.Right), Loaded(Value.Bottom)};
}

TFloatRect TPlxEffect::CalcBorder(TPlxObject* Target, const TFloatRect& Border)
{
    // The base effect needs no room of its own; subclasses that paint outside the picture override
    // this.
    return Border;
}

void TPlxEffect::Apply(TPlxObject* Target, TBitmap32* Buffer, TFloatRect& Rect)
{
    try {
        // The base paints nothing and only does the bookkeeping, through the virtual CalcBorder.
        // If that throws, the assignment never happens and Rect keeps its value.
        Rect = CalcBorder(Target, Rect);
    } catch (...) {
        // An effect that cannot be applied leaves the picture as it was.
        LogSwallowed("TPlxEffect.Apply");
    }
}

void TPlxEffect::AfterUpdate()
{
    PlxRepaintOwner(UpdateLevel(), Owner());
    TPlxGraphic::AfterUpdate();
}

void TPlxEffect::AssignProps(TPlxObject* From, TPlxObject* Target)
{
    TPlxGraphic::AssignProps(From, Target);
    // Fields are copied directly instead of through the setters, which would rescale lengths that
    // are already in stored form. A source of another kind leaves the flag as it is.
    if (auto* from = dynamic_cast<TPlxEffect*>(From))
        mPersent = from->mPersent;
}

void TPlxEffect::LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxGraphic::LoadNoteProp(Note, Pack);
    // Subclasses call this before reading their own lengths, because Loaded chooses its limits by
    // this flag.
    mPersent = Note->GetProperty(PersentName, false);
}

void TPlxEffect::SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxGraphic::SaveNoteProp(Note, Pack);
    Note->SetProperty(PersentName, mPersent, false);
}

// --- TPlxEffectConture ------------------------------------------------------

namespace {
// Loading takes 10 on each side when Size is absent, although a new contour starts at 2. Loading
// and saving must share this default, or a size equal to it could change on a round trip.
constexpr TFloatRect ContureSizeDefault{10, 10, 10, 10};
}

void TPlxEffectConture::Construct()
{
    TPlxEffect::Construct();
    mColor = 0xFFFFFFFFu;
    mSize = {2, 2, 2, 2};
}

void TPlxEffectConture::SetColor(TColor32 Value)
{
    if (Value != mColor)
        ChangeColor(Value, mColor);
}

void TPlxEffectConture::SetSize(const TFloatRect& Value)
{
    // The comparison uses the converted and limited value, so input that ends up at the stored
    // number changes nothing: with fractions, 1.5 on a side already at 1 is no change.
    const TFloatRect stored = Written(Value);
    if (!(stored == mSize))
        ChangeSize(stored, mSize);
}

void TPlxEffectConture::ChangeColor(TColor32 NewValue, TColor32 OldValue)
{
    ChangeValue(ColorName, mColor, NewValue, OldValue);
}

void TPlxEffectConture::ChangeSize(const TFloatRect& NewValue, const TFloatRect& OldValue)
{
    ChangeValue(SizeName, mSize, NewValue, OldValue);
}

TFloatRect TPlxEffectConture::CalcBorder(TPlxObject* Target, const TFloatRect& Border)
{
    const TFloatRect s = Size();
    // Each side grows by its own width, so an uneven contour gives an uneven border.
    return Grown(Border, s.Left, s.Top, s.Right, s.Bottom);
}

void TPlxEffectConture::Apply(TPlxObject* Target, TBitmap32* Buffer, TFloatRect& Rect)
{
    try {
        if (Persent()) {
            // With fractions the contour is drawn inside the picture. Rect therefore stays as it
            // is, in step with the collection, which reserves no border for such effects.
            EffectInset(Buffer, Size(), mColor, 0);
            return;
        }
        // The band starts at the first whole pixel outside the picture.
        const TRect inner{int(std::clamp(std::ceil(double(Rect.Left)), -1e9, 1e9)),
                          int(std::clamp(std::ceil(double(Rect.Top)), -1e9, 1e9)),
                          int(std::clamp(std::floor(double(Rect.Right)), -1e9, 1e9)),
                          int(std::clamp(std::floor(double(Rect.Bottom)), -1e9, 1e9))};
        // The left and top edges round up and the right and bottom down, so a picture from 10.4 to
        // 20.6 gives 11 to 20 and its partly covered edge pixels fall under the band. The clamp
        // keeps huge coordinates within int before the cast.
        EffectFrameFill(Buffer, inner, PlxRoundRect(Size()), 0, mColor);
        // Grown only after drawing, because the band is placed around the picture as it stood
        // before.
        Rect = CalcBorder(Target, Rect);
    } catch (...) {
        LogSwallowed("TPlxEffectConture.Apply");
    }
}

void TPlxEffectConture::AssignProps(TPlxObject* From, TPlxObject* Target)
{
    TPlxEffect::AssignProps(From, Target);
    if (auto* from = dynamic_cast<TPlxEffectConture*>(From)) {
        mColor = from->mColor;
        mSize = from->mSize;
    }
}

void TPlxEffectConture::HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note)
{
    // Own fields are read back only when PlxUndoing accepts the entry; the base class receives the
    // action in either case.
    if (PlxUndoing(Action, Note)) {
        ReadHistory(Note, Action, ColorName, mColor);
        ReadHistory(Note, Action, SizeName, mSize);
    }
    TPlxEffect::HistoryApply(Action, Note);
}

void TPlxEffectConture::LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxEffect::LoadNoteProp(Note, Pack);
    mColor = Note->GetProperty(ColorName, TColor32(0xFFFFFFFFu));
    mSize = Loaded(Note->GetProperty(SizeName, ContureSizeDefault));
}

void TPlxEffectConture::SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxEffect::SaveNoteProp(Note, Pack);
    Note->SetProperty(ColorName, mColor, TColor32(0xFFFFFFFFu));
    Note->SetProperty(SizeName, mSize, ContureSizeDefault);
}

// --- TPlxEffectFrame --------------------------------------------------------

void TPlxEffectFrame::Construct()
{
    TPlxEffect::Construct();
    mMode = efm_Art;
    mArtRect = {};
    mSegmentWidth = 0;
    mTransparent = 0;
    // The three parts are created with the frame as their argument and live until Destruct.
    // Copying, loading and saving use them without a null check, so they have to exist from here
    // on.
    mMaskInter = PlxCreate<TPlxEffectFrameMaskInter>(this);
    mMaskOuter = PlxCreate<TPlxEffectFrameMaskOuter>(this);
    mImage = PlxCreate<TPlxEffectFrameImage>(this);
}

void TPlxEffectFrame::Destruct()
{
    // The parts go before the base teardown, while the frame they were created for is still whole.
    mMaskInter.reset();
    mMaskOuter.reset();
    mImage.reset();
    TPlxEffect::Destruct();
}

void TPlxEffectFrame::SetMode(TPlxEffectFrameMode Value)
{
    // A value outside the enumeration is ignored, not limited. The test relies on efm_Art being
    // the first mode and efm_Segment the last.
    if (Value != mMode && Value >= efm_Art && Value <= efm_Segment)
        Bracket(2, [&] { mMode = Value; });
}

void TPlxEffectFrame::SetArtRect(const TFloatRect& Value)
{
    // Unlike the other lengths, this rectangle is neither scaled to original units nor read as a
    // fraction; the same limits hold whatever the Persent flag says.
    const TFloatRect stored = PlxUtils::ClampNumberRect(Value, 0, MaxLength);
    if (!(stored == mArtRect))
        ChangeArtRect(stored, mArtRect);
}

void TPlxEffectFrame::SetSegmentWidth(float Value)
{
    const float stored = Written(Value);
    if (stored != mSegmentWidth)
        ChangeSegmentWidth(stored, mSegmentWidth);
}

void TPlxEffectFrame::SetTransparent(float Value)
{
    // Transparency is a fraction in both modes, so it is limited directly and skips Written.
    const float stored = LimitUnit(Value);
    if (stored != mTransparent)
        ChangeTransparent(stored, mTransparent);
}

void TPlxEffectFrame::ChangeArtRect(const TFloatRect& NewValue, const TFloatRect& OldValue)
{
    ChangeValue(ArtRectName, mArtRect, NewValue, OldValue);
}

void TPlxEffectFrame::ChangeSegmentWidth(float NewValue, float OldValue)
{
    ChangeValue(SegmentWidthName, mSegmentWidth, NewValue, OldValue);
}

void TPlxEffectFrame::ChangeTransparent(float NewValue, float OldValue)
{
    ChangeValue(TransparentName, mTransparent, NewValue, OldValue);
}

TFloatRect TPlxEffectFrame::CalcBorder(TPlxObject* Target, const TFloatRect& Border)
{
    // Only segment mode asks for room, the same width on all four sides; the other modes hand the
    // border through.
    if (mMode != efm_Segment)
        return Border;
    const float w = SegmentWidth();
    return Grown(Border, w, w, w, w);
}

void TPlxEffectFrame::Apply(TPlxObject* Target, TBitmap32* Buffer, TFloatRect& Rect)
{
    TPlxEffect::Apply(Target, Buffer, Rect);
}

void TPlxEffectFrame::AssignProps(TPlxObject* From, TPlxObject* Target)
{
    TPlxEffect::AssignProps(From, Target);
    if (auto* from = dynamic_cast<TPlxEffectFrame*>(From)) {
        // Each part copies the content of its counterpart, so the two frames keep separate
        // objects.
        mMaskInter->Assign(from->mMaskInter.get());
        mMaskOuter->Assign(from->mMaskOuter.get());
        mImage->Assign(from->mImage.get());
        mMode = from->mMode;
        mArtRect = from->mArtRect;
        mTransparent = from->mTransparent;
    }
}

void TPlxEffectFrame::HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note)
{
    if (PlxUndoing(Action, Note)) {
        ReadHistory(Note, Action, ArtRectName, mArtRect);
        ReadHistory(Note, Action, SegmentWidthName, mSegmentWidth);
        ReadHistory(Note, Action, TransparentName, mTransparent);
    }
    TPlxEffect::HistoryApply(Action, Note);
}

void TPlxEffectFrame::LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxEffect::LoadNoteProp(Note, Pack);
    // The number from the file goes through PlxOrdinal, with the last mode and the default, and is
    // not cast straight to the enumeration.
    mMode = PlxOrdinal(Note->GetProperty(ModeName, qint32(efm_Art)), efm_Segment, efm_Art);
    mArtRect = PlxUtils::ClampNumberRect(Note->GetProperty(ArtRectName, TFloatRect{}), 0, MaxLength);
    mMaskInter->LoadNoteChild(Note, Pack);
    mMaskOuter->LoadNoteChild(Note, Pack);
    mImage->LoadNoteChild(Note, Pack);
}

void TPlxEffectFrame::SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxEffect::SaveNoteProp(Note, Pack);
    Note->SetProperty(ModeName, qint32(mMode), qint32(efm_Art));
    Note->SetProperty(ArtRectName, mArtRect, TFloatRect{});
    mMaskInter->SaveNoteChild(Note, Pack);
    mMaskOuter->SaveNoteChild(Note, Pack);
    mImage->SaveNoteChild(Note, Pack);
}

// --- TPlxEffectShadow -------------------------------------------------------

namespace {
// Shared by Construct, loading and saving, so a new shadow and a file without an Offset agree.
constexpr TFloatPoint ShadowOffsetDefault{2, 2};
}

void TPlxEffectShadow::Construct()
{
    TPlxEffect::Construct();
    mMode = esm_Soft;
    mColor = 0xFF000000u;
    mSmooth = 0.5f;
    mOffset = ShadowOffsetDefault;
    mTransparent = 0;
}

void TPlxEffectShadow::SetMode(TPlxEffectShadowMode Value)
{
    if (Value != mMode && Value >= esm_Soft && Value <= esm_Inner)
        ChangeMode(Value, mMode);
}

void TPlxEffectShadow::SetColor(TColor32 Value)
{
    if (Value != mColor)
        ChangeColor(Value, mColor);
}

void TPlxEffectShadow::SetSmooth(float Value)
{
    const float stored = Written(Value);
    if (stored != mSmooth)
        ChangeSmooth(stored, mSmooth);
}

void TPlxEffectShadow::SetOffset(const TFloatPoint& Value)
{
    // The limits are signed so that an absolute offset can throw the shadow to the left or upward.
    const TFloatPoint stored = Written(Value, -MaxLength, MaxLength);
    if (!(stored == mOffset))
        ChangeOffset(stored, mOffset);
}

void TPlxEffectShadow::SetTransparent(float Value)
{
    const float stored = LimitUnit(Value);
    if (stored != mTransparent)
        ChangeTransparent(stored, mTransparent);
}

void TPlxEffectShadow::ChangeMode(TPlxEffectShadowMode NewValue, TPlxEffectShadowMode OldValue)
{
    Bracket(2, [&] {
        // The mode is recorded as a plain number, which HistoryApply reads back with
        // PlxReadOrdinal. Both steps sit inside one Bracket, so the entry and the new value belong
        // to the same update.
        RecordChange(ModeName, qint32(NewValue), qint32(OldValue));
        mMode = NewValue;
    });
}

void TPlxEffectShadow::ChangeColor(TColor32 NewValue, TColor32 OldValue)
{
    ChangeValue(ColorName, mColor, NewValue, OldValue);
}

void TPlxEffectShadow::ChangeSmooth(float NewValue, float OldValue)
{
    ChangeValue(SmoothName, mSmooth, NewValue, OldValue);
}

void TPlxEffectShadow::ChangeOffset(const TFloatPoint& NewValue, const TFloatPoint& OldValue)
{
    ChangeValue(OffsetName, mOffset, NewValue, OldValue);
}

void TPlxEffectShadow::ChangeTransparent(float NewValue, float OldValue)
{
    ChangeValue(TransparentName, mTransparent, NewValue, OldValue);
}

TFloatRect TPlxEffectShadow::CalcBorder(TPlxObject* Target, const TFloatRect& Border)
{
    // Only the soft shadow falls outside the picture, so the other modes need no border.
    if (mMode != esm_Soft)
        return Border;
    const float c = BlurRoom(Smooth());
    const TFloatPoint o = Offset();
    TFloatRect r = Grown(Border, c, c, c, c);
    // The offset widens just the side it points to, and the opposite side keeps its full blur
    // room. With a shown Smooth of 2 and an offset of 5, -4, a zero border becomes Left -3, Top
    // -7, Right 8, Bottom 3.
    if (o.X >= 0)
        r.Right += o.X;
    else
        r.Left += o.X;
    if (o.Y >= 0)
        r.Bottom += o.Y;
    else
        r.Top += o.Y;
    return r;
}

void TPlxEffectShadow::Apply(TPlxObject* Target, TBitmap32* Buffer, TFloatRect& Rect)
{
    try {
        if (mMode == esm_Soft)
            EffectSoftShadow(Buffer, mColor, Offset(), Smooth(), mTransparent, Persent());
        else
            EffectInnerShadow(Buffer, mColor, Offset(), Smooth(), Persent());
        // A shadow measured in fractions leaves the rectangle alone, matching the collection's
        // border, which skips it.
        if (!Persent())
            Rect = CalcBorder(Target, Rect);
    } catch (...) {
        LogSwallowed("TPlxEffectShadow.Apply");
    }
}

void TPlxEffectShadow::AssignProps(TPlxObject* From, TPlxObject* Target)
{
    TPlxEffect::AssignProps(From, Target);
    if (auto* from = dynamic_cast<TPlxEffectShadow*>(From)) {
        mMode = from->mMode;
        mColor = from->mColor;
        mSmooth = from->mSmooth;
        mOffset = from->mOffset;
        mTransparent = from->mTransparent;
    }
}

void TPlxEffectShadow::HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note)
{
    if (PlxUndoing(Action, Note)) {
        PlxReadOrdinal(*this, Note, Action, ModeName, mMode, esm_Inner);
        ReadHistory(Note, Action, ColorName, mColor);
        ReadHistory(Note, Action, SmoothName, mSmooth);
        ReadHistory(Note, Action, OffsetName, mOffset);
        ReadHistory(Note, Action, TransparentName, mTransparent);
    }
    TPlxEffect::HistoryApply(Action, Note);
}

void TPlxEffectShadow::LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxEffect::LoadNoteProp(Note, Pack);
    // Files store the mode as its number, so reordering the enumerators would change the meaning
    // of saved documents.
    mMode = PlxOrdinal(Note->GetProperty(ModeName, qint32(esm_Soft)), esm_Inner, esm_Soft);
    mColor = Note->GetProperty(ColorName, TColor32(0xFF000000u));
    mSmooth = Loaded(Note->GetProperty(SmoothName, 0.5f));
    // The same signed limits as in SetOffset, but applied to original units, since nothing is
    // converted on loading.
    mOffset = Loaded(Note->GetProperty(OffsetName, ShadowOffsetDefault), -MaxLength, MaxLength);
    mTransparent = LimitUnit(Note->GetProperty(TransparentName, 0.0f));
}

void TPlxEffectShadow::SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxEffect::SaveNoteProp(Note, Pack);
    Note->SetProperty(ModeName, qint32(mMode), qint32(esm_Soft));
    Note->SetProperty(ColorName, mColor, TColor32(0xFF000000u));
    Note->SetProperty(SmoothName, mSmooth, 0.5f);
    Note->SetProperty(OffsetName, mOffset, ShadowOffsetDefault);
    Note->SetProperty(TransparentName, mTransparent, 0.0f);
}

// --- TPlxEffectGlow ---------------------------------------------------------

void TPlxEffectGlow::Construct()
{
    TPlxEffect::Construct();
    // Opaque yellow for a new glow, which is not the colour assumed when a file names none.
    mColor = 0xFFFFFF00u;
    mSmooth = 2;
    mTransparent = 0;
}

void TPlxEffectGlow::SetColor(TColor32 Value)
{
    if (Value != mColor)
        ChangeColor(Value, mColor);
}

void TPlxEffectGlow::SetSmooth(float Value)
{
    const float stored = Written(Value);
    if (stored != mSmooth)
        ChangeSmooth(stored, mSmooth);
}

void TPlxEffectGlow::SetTransparent(float Value)
{
    const float stored = LimitUnit(Value);
    if (stored != mTransparent)
        ChangeTransparent(stored, mTransparent);
}

void TPlxEffectGlow::ChangeColor(TColor32 NewValue, TColor32 OldValue)
{
    ChangeValue(ColorName, mColor, NewValue, OldValue);
}

void TPlxEffectGlow::ChangeSmooth(float NewValue, float OldValue)
{
    ChangeValue(SmoothName, mSmooth, NewValue, OldValue);
}

void TPlxEffectGlow::ChangeTransparent(float NewValue, float OldValue)
{
    ChangeValue(TransparentName, mTransparent, NewValue, OldValue);
}

TFloatRect TPlxEffectGlow::CalcBorder(TPlxObject* Target, const TFloatRect& Border)
{
    // The room is that of a soft shadow without offset: a shown Smooth of 4 adds 6 on every side.
    const float c = BlurRoom(Smooth());
    return Grown(Border, c, c, c, c);
}

void TPlxEffectGlow::Apply(TPlxObject* Target, TBitmap32* Buffer, TFloatRect& Rect)
{
    try {
        // A glow is a soft shadow that is not displaced, so it shares the shadow's drawing routine
        // with a zero offset.
        EffectSoftShadow(Buffer, mColor, {0, 0}, Smooth(), mTransparent, Persent());
        if (!Persent())
            Rect = CalcBorder(Target, Rect);
    } catch (...) {
        LogSwallowed("TPlxEffectGlow.Apply");
    }
}

void TPlxEffectGlow::AssignProps(TPlxObject* From, TPlxObject* Target)
{
    TPlxEffect::AssignProps(From, Target);
    if (auto* from = dynamic_cast<TPlxEffectGlow*>(From)) {
        // The stored numbers are taken as they are; they keep their meaning because the base class
        // has just copied the Persent flag they depend on.
        mColor = from->mColor;
        mSmooth = from->mSmooth;
        mTransparent = from->mTransparent;
    }
}

void TPlxEffectGlow::HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note)
{
    if (PlxUndoing(Action, Note)) {
        ReadHistory(Note, Action, ColorName, mColor);
        ReadHistory(Note, Action, SmoothName, mSmooth);
        ReadHistory(Note, Action, TransparentName, mTransparent);
    }
    TPlxEffect::HistoryApply(Action, Note);
}

void TPlxEffectGlow::LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxEffect::LoadNoteProp(Note, Pack);
    // A glow element without a colour is black, though a new glow is yellow.
    mColor = Note->GetProperty(ColorName, TColor32(0xFF000000u));
    mSmooth = Loaded(Note->GetProperty(SmoothName, 2.0f));
    mTransparent = LimitUnit(Note->GetProperty(TransparentName, 0.0f));
}

void TPlxEffectGlow::SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxEffect::SaveNoteProp(Note, Pack);
    // The default has to be the black that loading assumes, not the yellow of Construct. Otherwise
    // a yellow glow treated as the default would come back black.
    Note->SetProperty(ColorName, mColor, TColor32(0xFF000000u));
    Note->SetProperty(SmoothName, mSmooth, 2.0f);
    Note->SetProperty(TransparentName, mTransparent, 0.0f);
}

// --- TPlxEffectReflect ------------------------------------------------------

void TPlxEffectReflect::Construct()
{
    TPlxEffect::Construct();
    // A gap of 1 and a depth of 2, the same values loading falls back to when the properties are
    // absent.
    mOffset = 1;
    mDepth = 2;
    mSmooth = 0;
    mTransparent = 0;
}

void TPlxEffectReflect::SetOffset(float Value)
{
    // Negative fractions end up at 0, so in that mode the mirror cannot move up into the picture.
    const float stored = Written(Value);
    if (stored != mOffset)
        ChangeOffset(stored, mOffset);
}

void TPlxEffectReflect::SetDepth(float Value)
{
    const float stored = Written(Value);
    if (stored != mDepth)
        ChangeDepth(stored, mDepth);
}

void TPlxEffectReflect::SetSmooth(float Value)
{
    const float stored = Written(Value);
    if (stored != mSmooth)
        ChangeSmooth(stored, mSmooth);
}

void TPlxEffectReflect::SetTransparent(float Value)
{
    const float stored = LimitUnit(Value);
    if (stored != mTransparent)
        ChangeTransparent(stored, mTransparent);
}

void TPlxEffectReflect::ChangeOffset(float NewValue, float OldValue)
{
    ChangeValue(OffsetName, mOffset, NewValue, OldValue);
}

void TPlxEffectReflect::ChangeDepth(float NewValue, float OldValue)
{
    ChangeValue(DepthName, mDepth, NewValue, OldValue);
}

void TPlxEffectReflect::ChangeSmooth(float NewValue, float OldValue)
{
    ChangeValue(SmoothName, mSmooth, NewValue, OldValue);
}

void TPlxEffectReflect::ChangeTransparent(float NewValue, float OldValue)
{
    ChangeValue(TransparentName, mTransparent, NewValue, OldValue);
}

TFloatRect TPlxEffectReflect::CalcBorder(TPlxObject* Target, const TFloatRect& Border)
{
    // The mirror hangs below the picture, so only the bottom grows, by the gap plus the depth:
    // shown values of 1 and 2 add 3.
    return Grown(Border, 0, 0, 0, Offset() + Depth());
}

void TPlxEffectReflect::Apply(TPlxObject* Target, TBitmap32* Buffer, TFloatRect& Rect)
{
    try {
        // The mirror fades out at two thirds of its depth.
        constexpr float Fade = 1.5f;
        if (Persent()) {
            // With fractions the mirror is made within the bitmap as it is, and the early return
            // leaves Rect unchanged.
            EffectReflect(Buffer, Offset(), Depth(), Fade, 0);
            return;
        }
        // The rows to mirror come from the picture's extent before growth, rounded to whole
        // pixels, so this has to run before Rect takes in the mirror.
        EffectReflectRows(Buffer, PlxRoundRect(Rect), Offset(), Depth(), Fade, 0);
        Rect = CalcBorder(Target, Rect);
    } catch (...) {
        LogSwallowed("TPlxEffectReflect.Apply");
    }
}

void TPlxEffectReflect::AssignProps(TPlxObject* From, TPlxObject* Target)
{
    TPlxEffect::AssignProps(From, Target);
    if (auto* from = dynamic_cast<TPlxEffectReflect*>(From)) {
        mOffset = from->mOffset;
        mDepth = from->mDepth;
    }
}

void TPlxEffectReflect::HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note)
{
    if (PlxUndoing(Action, Note)) {
        ReadHistory(Note, Action, OffsetName, mOffset);
        ReadHistory(Note, Action, DepthName, mDepth);
        ReadHistory(Note, Action, SmoothName, mSmooth);
        ReadHistory(Note, Action, TransparentName, mTransparent);
    }
    TPlxEffect::HistoryApply(Action, Note);
}

void TPlxEffectReflect::LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxEffect::LoadNoteProp(Note, Pack);
    // The base class has already read the Persent flag, so with fractions the fallback of 1 stays
    // 1, while the fallback depth of 2 is limited to 1.
    mOffset = Loaded(Note->GetProperty(OffsetName, 1.0f));
    mDepth = Loaded(Note->GetProperty(DepthName, 2.0f));
}

void TPlxEffectReflect::SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxEffect::SaveNoteProp(Note, Pack);
    Note->SetProperty(OffsetName, mOffset, 1.0f);
    Note->SetProperty(DepthName, mDepth, 2.0f);
}

// --- TPlxEffectBleed --------------------------------------------------------

void TPlxEffectBleed::Construct()
{
    TPlxEffect::Construct();
    // Undoes the base class's switched-off start. An enabled bleed still has no effect alone, as
    // the collection holds it back until another enabled effect has come before it.
    SetEnable(true);
}

void TPlxEffectBleed::Apply(TPlxObject* Target, TBitmap32* Buffer, TFloatRect& Rect)
{
    try {
        if (!Buffer)
            return;
        // Rect arrives already enlarged by the earlier effects, so the edges to be spread are
        // those of everything drawn so far. It is not changed here, and the Persent flag plays no
        // part.
        const TRect picture = PlxRoundRect(Rect);
        // A picture that fills the bitmap exactly leaves no margin to bleed into, so the work is
        // skipped.
        if (!(picture == Buffer->BoundsRect()))
            EffectBleedEdges(Buffer, Buffer->BoundsRect(), picture);
    } catch (...) {
        LogSwallowed("TPlxEffectBleed.Apply");
    }
}
