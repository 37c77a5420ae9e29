/*
 * Stores when a filter runs and, for the mask filter, lowers the alpha of a rendered bitmap by a
 * stretched picture. A setter passes a real change on to its Change method, which takes both the
 * new and the old value for the undo history; HistoryApply reads them back under the property
 * names that the notes use too. The mask filter decodes its picture, draws it into a temporary
 * bitmap of the rectangle's size and hands that to FlatAlphaByMask. The picture object lives from
 * Construct to Destruct, and the methods between rely on it being there.
 */
#include "graphics/PlxFilter.h"

#include "foundation/AppRegistry.h"
#include "graphics/PlxFlatFilter.h"
#include "graphics/PlxPaintCommon.h"
#include "graphics/PlxXml.h"

namespace {

const QString TypesName = QStringLiteral("Types");
const QString InverseName = QStringLiteral("Inverse");

} // namespace

// --- TPlxFilter -------------------------------------------------------------

void TPlxFilter::Construct()
{
    TPlxGraphic::Construct();
    mTypes = ft_Pre;
    SetEnable(false);
}

void TPlxFilter::SetTypes(TPlxFilterType Value)
{
    // An unchanged or out-of-range value is dropped here, before the history or mTypes is touched.
    if (Value != mTypes && Value >= ft_Pre && Value <= ft_Post)
        ChangeTypes(Value, mTypes);
}

void TPlxFilter::ChangeTypes(TPlxFilterType NewValue, TPlxFilterType OldValue)
{
    Bracket(2, [&] {
        RecordChange(TypesName, qint32(NewValue), qint32(OldValue));
        mTypes = NewValue;
    });
}

void TPlxFilter::AfterUpdate()
{
    PlxRepaintOwner(UpdateLevel(), Owner());
    TPlxGraphic::AfterUpdate();
}

void TPlxFilter::AssignProps(TPlxObject* From, TPlxObject* Target)
{
    TPlxGraphic::AssignProps(From, Target);
    // A source that is not a TPlxFilter hands over only what the base class copies.
    if (auto* from = dynamic_cast<TPlxFilter*>(From))
        mTypes = from->mTypes;
}

void TPlxFilter::HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note)
{
    if (PlxUndoing(Action, Note))
        PlxReadOrdinal(*this, Note, Action, TypesName, mTypes, ft_Post);
    TPlxGraphic::HistoryApply(Action, Note);
}

void TPlxFilter::LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxGraphic::LoadNoteProp(Note, Pack);
    // The ft_Pre default must stay the same as in SaveNoteProp, or a note without the property
    // would load as another stage.
    mTypes = PlxOrdinal(Note->GetProperty(TypesName, qint32(ft_Pre)), ft_Post, ft_Pre);
}

void TPlxFilter::SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxGraphic::SaveNoteProp(Note, Pack);
    Note->SetProperty(TypesName, qint32(mTypes), qint32(ft_Pre));
}

// --- TPlxFilterMask ---------------------------------------------------------

void TPlxFilterMask::Construct()
{
    TPlxFilter::Construct();
    mInverse = false;
    mImage = PlxCreate<TPlxImage>(this);
}

void TPlxFilterMask::Destruct()
{
    mImage.reset();
    TPlxFilter::Destruct();
}

void TPlxFilterMask::SetInverse(bool Value)
{
    if (Value != mInverse)
        ChangeInverse(Value, mInverse);
}

void TPlxFilterMask::ChangeInverse(bool NewValue, bool OldValue)
{
    ChangeValue(InverseName, mInverse, NewValue, OldValue);
}

void TPlxFilterMask::Apply(TBitmap32* Buffer, const TFloatRect& Rect)
{
    if (!Buffer)
        return;
    try {
        // An empty picture, or one that does not load, leaves Buffer as it is.
        if (mImage->ReloadImageEn(true) && !mImage->Bitmap()->Empty()) {
            const TRect area = PlxRoundRect(Rect);
            const int w = PlxRound(double(Rect.Right) - Rect.Left), h = PlxRound(double(Rect.Bottom) - Rect.Top);
            if (w > 0 && h > 0) {
                TBitmap32 mask(w, h);
                PlxUtils::CopyResampler(&mask, Buffer);
                PlxUtils::CopyDrawMode(&mask, Buffer);
                // The picture is stretched as the buffer resamples.
                TBitmap32& picture = *mImage->Bitmap();
                PlxUtils::CopyResampler(&picture, Buffer);
                mask.Draw(mask.BoundsRect(), picture.BoundsRect(), picture);
                const TRect clip = Buffer->ClipRect();
                // FlatAlphaByMask lays the mask at the corner of the clip rectangle, so the clip
                // must move to the target area first: with area.Left 40, mask column 0 meets
                // buffer column 40.
                Buffer->SetClipRect(area);
                try {
                    FlatAlphaByMask(Buffer, &mask, true, mInverse);
                } catch (...) {
                    // The caller's clip rectangle is put back on this path as well as on the
                    // normal one.
                    Buffer->SetClipRect(clip);
                    throw;
                }
                Buffer->SetClipRect(clip);
            }
        }
    } catch (...) {
        // A mask that cannot be drawn leaves the bitmap as far as it got.
        LogSwallowed("TPlxFilterMask.Apply");
    }
    // Stands outside the try block so that the decoded pixels are dropped after a failure too.
    mImage->Unload();
}

void TPlxFilterMask::AssignProps(TPlxObject* From, TPlxObject* Target)
{
    TPlxFilter::AssignProps(From, Target);
    if (auto* from = dynamic_cast<TPlxFilterMask*>(From)) {
        mImage->Assign(from->mImage.get());
        mInverse = from->mInverse;
    }
}

void TPlxFilterMask::HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note)
{
    if (PlxUndoing(Action, Note))
        ReadHistory(Note, Action, InverseName, mInverse);
    TPlxFilter::HistoryApply(Action, Note);
}

void TPlxFilterMask::LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxFilter::LoadNoteProp(Note, Pack);
    mInverse = Note->GetProperty(InverseName, false);
    mImage->LoadNoteChild(Note, Pack);
}

void TPlxFilterMask::SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxFilter::SaveNoteProp(Note, Pack);
    Note->SetProperty(InverseName, mInverse, false);
    mImage->SaveNoteChild(Note, Pack);
}
