/*
 * Paints a fill (solid colour, gradient, texture or picture) into a bitmap and fades it by its
 * transparency. To paint a rectangle or polygon, the fill is first drawn into a cache of the
 * buffer's size, which is then stretched into the rectangle or used as the polygon's pattern. The
 * cache lives between BeginCache and EndCache, whose calls must pair up because nested ones share
 * it. TPlxFillPolygon can first turn a polygon into a band along its contours. Setters limit and
 * compare a value, then pass it to a Change method that records it for undo; loading a plain fill
 * and assigning write the fields directly.
 */
#include "graphics/PlxFill.h"

#include "foundation/AppRegistry.h"
#include "graphics/PlxFlatFilter.h"
#include "graphics/PlxPaintCommon.h"
#include "graphics/PlxUtils.h"
#include "graphics/PlxXml.h"
#include "platform/Line32.h"

namespace {

// These names are keys both in the history and in the document, so changing a string cuts the link
// to values already saved under it.
const QString ModeName = QStringLiteral("Mode");
const QString SolidName = QStringLiteral("Solid");
const QString TransparentName = QStringLiteral("Transparent");
const QString GrowEnableName = QStringLiteral("GrowEnable");
const QString GrowWidthName = QStringLiteral("GrowWidth");
const QString JoinStyleName = QStringLiteral("JoinStyle");
const QString EndStyleName = QStringLiteral("EndStyle");

// Shared by Construct, LoadNoteProp and SaveNoteProp, so that a missing colour reads back as the
// one the writer treats as default.
constexpr TColor32 SolidDefault = 0xFFFFFFFFu;

float LimitTransparent(float Value)
{
    return PlxUtils::ClampNumber(0, Value, 1);
}

} // namespace

// --- TPlxFill ---------------------------------------------------------------

void TPlxFill::Construct()
{
    TPlxGraphic::Construct();
    mMode = fm_Solid;
    mSolid = SolidDefault;
    BackColor = 0;
    mTransparent = 0;
    // The three painters exist whatever the mode is, so switching modes keeps the settings of the
    // others and Draw can use them without a null test.
    mGradient = PlxCreate<TPlxGradient>(this);
    mTexture = PlxCreate<TPlxTexture>(this);
    mPicture = PlxCreate<TPlxPicture>(this);
}

void TPlxFill::Destruct()
{
    // The fill's own objects go before the base class is taken down, the painters in reverse order
    // of their creation.
    mCache.reset();
    mPicture.reset();
    mTexture.reset();
    mGradient.reset();
    TPlxGraphic::Destruct();
}

void TPlxFill::SetMode(TPlxFillMode Value)
{
    // An unknown mode is ignored rather than moved to the nearest valid one, and an unchanged mode
    // makes no history entry.
    if (Value != mMode && Value >= fm_Solid && Value <= fm_Picture)
        ChangeMode(Value, mMode);
}

void TPlxFill::SetSolid(TColor32 Value)
{
    if (Value != mSolid)
        ChangeSolid(Value, mSolid);
}

void TPlxFill::SetTransparent(float Value)
{
    const float limited = LimitTransparent(Value);
    // The limited value is compared, so writing 1.5 to a fill that is already at 1 counts as no
    // change.
    if (limited != mTransparent)
        ChangeTransparent(limited, mTransparent);
}

void TPlxFill::ChangeMode(TPlxFillMode NewValue, TPlxFillMode OldValue)
{
    Bracket(2, [&] {
        // The enum is recorded as a qint32, which is why this is spelled out instead of calling
        // ChangeValue. HistoryApply reads it back through PlxReadOrdinal.
        RecordChange(ModeName, qint32(NewValue), qint32(OldValue));
        mMode = NewValue;
    });
}

void TPlxFill::ChangeSolid(TColor32 NewValue, TColor32 OldValue)
{
    ChangeValue(SolidName, mSolid, NewValue, OldValue);
}

void TPlxFill::ChangeTransparent(float NewValue, float OldValue)
{
    ChangeValue(TransparentName, mTransparent, NewValue, OldValue);
}

void TPlxFill::BeginCache(TBitmap32* Surface, const TRect& Rect)
{
    // The base class is called first because the count tested below must already include this
    // call. The outermost call builds the cache; nested calls reuse it even if they name another
    // Rect.
    TPlxGraphic::BeginCache(Surface, Rect);
    if (CacheRef() != 1 || !Surface)
        return;
    try {
        // Just the size of Rect matters, as the cache starts at 0,0. It is built in a local
        // pointer and handed to mCache once finished, so an exception here cannot leave a
        // half-made cache behind.
        auto cache = std::make_unique<TBitmap32>(Rect.Width(), Rect.Height());
        PlxUtils::CopyResampler(cache.get(), Surface);
        PlxUtils::CopyDrawMode(cache.get(), Surface);
        Draw(cache.get());
        mCache = std::move(cache);
    } catch (...) {
        // Without a cache the fill is drawn directly.
        LogSwallowed("TPlxFill.BeginCache");
        mCache.reset();
    }
}

void TPlxFill::EndCache()
{
    if (CacheRef() <= 0)
        return;
    // Tested before the base class call, while the count still includes the caller: 1 means the
    // outermost pair is closing. The test above ignores an EndCache without a matching BeginCache.
    if (CacheRef() == 1)
        mCache.reset();
    TPlxGraphic::EndCache();
}

void TPlxFill::PrepareSurface(TBitmap32* Surface, const TRect& Rect)
{
    if (!Surface || !mCache || mCache->Empty())
        return;
    // The cache is switched to a plain pixel copy for this one transfer. Afterwards it gets the
    // surface's settings again, the same source BeginCache took them from.
    PlxUtils::SetResampler(mCache.get(), rkNearest);
    PlxUtils::SetDrawMode(mCache.get(), dmOpaque);
    auto restore = [&] {
        PlxUtils::CopyResampler(mCache.get(), Surface);
        PlxUtils::CopyDrawMode(mCache.get(), Surface);
    };
    try {
        // The cache has the size of the Rect given to BeginCache and may be smaller than the
        // surface, so what it does not cover is left cleared.
        Surface->Clear(0);
        Surface->Draw(0, 0, *mCache);
        Surface->ResetAlpha(0);
    } catch (...) {
        restore();
        // Unlike the drawing methods, this one passes the error on to its caller, after the cache
        // has its settings back.
        throw;
    }
    restore();
}

void TPlxFill::Draw(TBitmap32* Buffer)
{
    if (!Buffer || !Enable())
        return;
    try {
        // BackColor counts as a ground as soon as its alpha is not 0. Without one, the solid
        // colour lies under the gradient, texture or picture and shows wherever they leave gaps.
        const bool ground = AlphaComponent(BackColor) != 0;
        switch (mMode) {
        case fm_Solid:
            Buffer->Clear(mSolid);
            break;
        case fm_Gradient:
            Buffer->Clear(ground ? BackColor : mSolid);
            mGradient->Draw(Buffer);
            break;
        case fm_Texture:
            Buffer->Clear(ground ? BackColor : mSolid);
            mTexture->Draw(Buffer);
            break;
        case fm_Picture:
            Buffer->Clear(ground ? BackColor : mSolid);
            mPicture->Draw(Buffer);
            break;
        }
        // A transparency of 0.25 gives 63.75, rounded to 64, and so an alpha of 191. The fade
        // comes after the painting so that it covers the clear colour and the painter's output
        // alike.
        const int alpha = 255 - PlxRound(double(mTransparent) * 255);
        // Without a ground the buffer fades where it is drawn; with one the
        // paint fades toward the ground itself.
        if (!ground)
            Buffer->SetMasterAlpha(alpha);
        else
            FlatBlendColor(Buffer, BackColor, alpha);
    } catch (...) {
        LogSwallowed("TPlxFill.Draw");
    }
}

void TPlxFill::Draw(TBitmap32* Buffer, const TFloatRect& Rect)
{
    if (!Buffer)
        return;
    try {
        // The cache covers the whole buffer and is then stretched into Rect: with a 400 x 300
        // buffer and a 100 x 75 Rect the pattern appears at a quarter of its size.
        BeginCache(Buffer, Buffer->BoundsRect());
        try {
            // If the cache could not be built, nothing is painted here.
            if (mCache)
                Buffer->Draw(PlxRoundRect(Rect), mCache->BoundsRect(), *mCache);
        } catch (...) {
            LogSwallowed("TPlxFill.Draw");
        }
        // The inner try exists so that this line is reached even when drawing fails; otherwise the
        // count would stay raised and later calls would keep using the old cache.
        EndCache();
    } catch (...) {
        LogSwallowed("TPlxFill.Draw");
    }
}

void TPlxFill::WithFiller(TBitmap32* Buffer, const std::function<void(const TCustomPolygonFiller&)>& Body)
{
    if (!Buffer)
        return;
    try {
        BeginCache(Buffer, Buffer->BoundsRect());
        try {
            if (mCache) {
                TBitmapPolygonFiller filler;
                // The filler borrows the cache, which EndCache may free, so Body must not keep the
                // filler or its pattern. Body is not called at all when there is no cache.
                filler.Pattern = mCache.get();
                Body(filler);
            }
        } catch (...) {
            LogSwallowed("TPlxFill.WithFiller");
        }
        EndCache();
    } catch (...) {
        LogSwallowed("TPlxFill.WithFiller");
    }
}

void TPlxFill::DrawPolygon(TBitmap32* Buffer, TPolygon32& Polygon)
{
    // Tested here because BeginCache keeps a cache even when Draw returns early for a disabled
    // fill, and WithFiller would then use that unpainted bitmap.
    if (!Enable())
        return;
    WithFiller(Buffer, [&](const TCustomPolygonFiller& Filler) { Polygon.DrawFill(*Buffer, Filler); });
}

void TPlxFill::AfterUpdate()
{
    PlxRepaintOwner(UpdateLevel(), Owner());
    TPlxGraphic::AfterUpdate();
}

void TPlxFill::AssignProps(TPlxObject* From, TPlxObject* Target)
{
    TPlxGraphic::AssignProps(From, Target);
    auto* from = dynamic_cast<TPlxFill*>(From);
    if (!from)
        return;
    // Target narrows the copy to one kind of object. If it is something other than a fill, mode,
    // colour and transparency stay as they are, while the painters below are still handed the same
    // Target.
    if (!Target || dynamic_cast<TPlxFill*>(Target)) {
        mMode = from->mMode;
        mSolid = from->mSolid;
        mTransparent = from->mTransparent;
    }
    // BackColor belongs to the owner and the cache to the drawing: neither
    // is copied.
    mGradient->Assign(from->mGradient.get(), Target);
    mTexture->Assign(from->mTexture.get(), Target);
    mPicture->Assign(from->mPicture.get(), Target);
}

void TPlxFill::HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note)
{
    if (PlxUndoing(Action, Note)) {
        PlxReadOrdinal(*this, Note, Action, ModeName, mMode, fm_Picture);
        ReadHistory(Note, Action, SolidName, mSolid);
        ReadHistory(Note, Action, TransparentName, mTransparent);
    }
    TPlxGraphic::HistoryApply(Action, Note);
}

void TPlxFill::LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxGraphic::LoadNoteProp(Note, Pack);
    // The fields are set directly, so loading records no change here; the limits the setters would
    // apply are therefore repeated by PlxOrdinal and LimitTransparent.
    mMode = PlxOrdinal(Note->GetProperty(ModeName, qint32(fm_Solid)), fm_Picture, fm_Solid);
    mSolid = Note->GetProperty(SolidName, SolidDefault);
    mGradient->LoadNoteChild(Note, Pack);
    mTexture->LoadNoteChild(Note, Pack);
    mPicture->LoadNoteChild(Note, Pack);
    mTransparent = LimitTransparent(Note->GetProperty(TransparentName, 0.0f));
}

void TPlxFill::SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxGraphic::SaveNoteProp(Note, Pack);
    Note->SetProperty(ModeName, qint32(mMode), qint32(fm_Solid));
    Note->SetProperty(SolidName, mSolid, SolidDefault);
    mGradient->SaveNoteChild(Note, Pack);
    mTexture->SaveNoteChild(Note, Pack);
    mPicture->SaveNoteChild(Note, Pack);
    Note->SetProperty(TransparentName, mTransparent, 0.0f);
}

// --- TPlxFillPolygon --------------------------------------------------------

void TPlxFillPolygon::Construct()
{
    TPlxFill::Construct();
    mGrowEnable = false;
    mGrowWidth = 1;
    mJoinStyle = fjs_Rounded;
    mEndStyle = fes_Closed;
}

void TPlxFillPolygon::SetGrowEnable(bool Value)
{
    if (Value != mGrowEnable)
        ChangeGrowEnable(Value, mGrowEnable);
}

void TPlxFillPolygon::SetGrowWidth(float Value)
{
    // The limits are in design units and apply before the conversion, so a written 0 is stored as
    // the equivalent of 1. The comparison is then made between stored values.
    const float stored = DesignToOrig(PlxUtils::ClampNumber(1, Value, 10000));
    if (stored != mGrowWidth)
        ChangeGrowWidth(stored, mGrowWidth);
}

void TPlxFillPolygon::SetJoinStyle(TPlxFillJoinStyle Value)
{
    if (Value != mJoinStyle && Value >= fjs_Bevelled && Value <= fjs_Mitered)
        ChangeJoinStyle(Value, mJoinStyle);
}

void TPlxFillPolygon::SetEndStyle(TPlxFillEndStyle Value)
{
    if (Value != mEndStyle && Value >= fes_Butt && Value <= fes_Closed)
        ChangeEndStyle(Value, mEndStyle);
}

void TPlxFillPolygon::ChangeGrowEnable(bool NewValue, bool OldValue)
{
    ChangeValue(GrowEnableName, mGrowEnable, NewValue, OldValue);
}

void TPlxFillPolygon::ChangeGrowWidth(float NewValue, float OldValue)
{
    ChangeValue(GrowWidthName, mGrowWidth, NewValue, OldValue);
}

void TPlxFillPolygon::ChangeJoinStyle(TPlxFillJoinStyle NewValue, TPlxFillJoinStyle OldValue)
{
    Bracket(2, [&] {
        RecordChange(JoinStyleName, qint32(NewValue), qint32(OldValue));
        mJoinStyle = NewValue;
    });
}

void TPlxFillPolygon::ChangeEndStyle(TPlxFillEndStyle NewValue, TPlxFillEndStyle OldValue)
{
    Bracket(2, [&] {
        RecordChange(EndStyleName, qint32(NewValue), qint32(OldValue));
        mEndStyle = NewValue;
    });
}

// Treats every contour as a line mGrowWidth wide and replaces the polygon's points with the edges
// of those lines. The caller's polygon is changed for good: growing it a second time would outline
// the band instead of the shape.
void TPlxFillPolygon::Grow(TPolygon32& Polygon) const
{
    // Set on the caller's polygon itself, because only the points are brought back from band at
    // the end.
    Polygon.FillMode = pfAlternate;
    TPolygon32 band;
    band.Antialiased = Polygon.Antialiased;
    band.AntialiasMode = Polygon.AntialiasMode;
    band.Closed = Polygon.Closed;
    band.FillMode = Polygon.FillMode;
    TLine32 line;
    static constexpr TJoinStyle Joins[] = {jsBevelled, jsRounded, jsMitered};
    static constexpr TEndStyle Ends[] = {esButt, esSquared, esRounded, esClosed};
    // PlxOrdinal keeps the index inside the table, whose order must match that of the enum.
    line.JoinStyle = Joins[PlxOrdinal(qint32(mJoinStyle), fjs_Mitered, fjs_Bevelled)];
    line.EndStyle = Ends[PlxOrdinal(qint32(mEndStyle), fes_Closed, fes_Squared)];
    try {
        for (const TArrayOfFixedPoint& contour : Polygon.Points()) {
            line.SetPoints(contour);
            TArrayOfArrayOfFixedPoint outer, inner;
            line.GetEdges(mGrowWidth, outer, inner);
            // Each edge is a contour of its own; with alternate filling the
            // area between a closed line's outer and inner edge is painted.
            auto append = [&](const TArrayOfArrayOfFixedPoint& Edges) {
                for (const TArrayOfFixedPoint& edge : Edges) {
                    band.NewLine();
                    band.AddPoints(edge);
                }
            };
            append(outer);
            // For the other end styles the band consists of the outer edges alone.
            if (mEndStyle == fes_Closed)
                append(inner);
        }
    } catch (...) {
        LogSwallowed("TPlxFillPolygon.Grow");
    }
    // Also reached after an error, in which case the polygon keeps just the edges collected so
    // far.
    Polygon.SetPoints(band.Points());
}

void TPlxFillPolygon::DrawPolygon(TBitmap32* Buffer, TPolygon32& Polygon)
{
    // Tested before Grow, so a disabled fill leaves the caller's polygon untouched.
    if (!Enable())
        return;
    if (mGrowEnable)
        Grow(Polygon);
    TPlxFill::DrawPolygon(Buffer, Polygon);
}

void TPlxFillPolygon::AssignProps(TPlxObject* From, TPlxObject* Target)
{
    TPlxFill::AssignProps(From, Target);
    if (auto* from = dynamic_cast<TPlxFillPolygon*>(From);
        from && (!Target || dynamic_cast<TPlxFillPolygon*>(Target))) {
        mGrowEnable = from->mGrowEnable;
        mGrowWidth = from->mGrowWidth;
        mJoinStyle = from->mJoinStyle;
        mEndStyle = from->mEndStyle;
    }
}

void TPlxFillPolygon::HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note)
{
    if (PlxUndoing(Action, Note)) {
        ReadHistory(Note, Action, GrowEnableName, mGrowEnable);
        // The history holds the width in stored units, as ChangeGrowWidth recorded it, so it goes
        // back into the field without conversion.
        ReadHistory(Note, Action, GrowWidthName, mGrowWidth);
        PlxReadOrdinal(*this, Note, Action, JoinStyleName, mJoinStyle, fjs_Mitered);
        PlxReadOrdinal(*this, Note, Action, EndStyleName, mEndStyle, fes_Closed);
    }
    TPlxFill::HistoryApply(Action, Note);
}

void TPlxFillPolygon::LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxFill::LoadNoteProp(Note, Pack);
    // Through the writers, so their limits and the unit conversion apply.
    SetGrowEnable(Note->GetProperty(GrowEnableName, false));
    SetGrowWidth(Note->GetProperty(GrowWidthName, 1.0f));
    // The fallbacks here differ from Construct: a document without these properties gives bevelled
    // joins and squared ends, while a new object starts rounded and closed. SaveNoteProp must name
    // the same defaults as this method.
    SetJoinStyle(PlxOrdinal(Note->GetProperty(JoinStyleName, qint32(fjs_Bevelled)), fjs_Mitered, fjs_Bevelled));
    SetEndStyle(PlxOrdinal(Note->GetProperty(EndStyleName, qint32(fes_Squared)), fes_Closed, fes_Squared));
}

void TPlxFillPolygon::SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxFill::SaveNoteProp(Note, Pack);
    Note->SetProperty(GrowEnableName, mGrowEnable, false);
    // Written through the getter rather than from the field, to match LoadNoteProp, which passes
    // the value to SetGrowWidth and has it converted there.
    Note->SetProperty(GrowWidthName, GrowWidth(), 1.0f);
    Note->SetProperty(JoinStyleName, qint32(mJoinStyle), qint32(fjs_Bevelled));
    Note->SetProperty(EndStyleName, qint32(mEndStyle), qint32(fes_Squared));
}
