#pragma once

// Small rules shared by the paint of pages and layers (effects, filters,
// collections, gradients, fills and strokes).

#include "graphics/PlxObjectEx.h"
#include "platform/Bitmap32.h"
#include "platform/Geometry.h"

#include <algorithm>
#include <cmath>

// Rounding as the engine rounds, for values that may come from a document:
// to the nearest integer, halves to even, held within +-1e9; NaN gives 0.
inline int PlxRound(double Value)
{
    return std::isfinite(Value) ? int(std::clamp(std::nearbyint(Value), -1e9, 1e9)) : 0;
}

// Each edge rounded so.
inline TRect PlxRoundRect(const TFloatRect& Rect)
{
    return {PlxRound(Rect.Left), PlxRound(Rect.Top), PlxRound(Rect.Right), PlxRound(Rect.Bottom)};
}

// An ordinal read from a document or a history note: outside 0..Last it takes
// Default, so no table indexed by it is ever read past its end.
template <class E> E PlxOrdinal(qint32 Value, E Last, E Default)
{
    return Value >= 0 && Value <= qint32(Last) ? E(Value) : Default;
}

// The same when undoing: the note's value of Name, kept only when valid.
template <class E>
bool PlxReadOrdinal(TPlxObject3& Obj, TPlxHistoryNote* Note, TPlxHistoryAction Action, const QString& Name, E& Field,
                    E Last)
{
    qint32 value = qint32(Field);
    if (!Obj.ReadHistory(Note, Action, Name, value))
        return false;
    Field = PlxOrdinal(value, Last, Field);
    return true;
}

// Called from AfterUpdate of a part of a page or layer: a changed part draws
// its whole object afresh, whether it hangs on the object or on a list of it.
inline void PlxRepaintOwner(int UpdateLevel, TPlxObject* Owner)
{
    if (UpdateLevel <= 0)
        return;
    if (auto* owner = dynamic_cast<TPlxObject2*>(Owner))
        owner->SetUpdateLevel(std::max(owner->UpdateLevel(), 2));
    else if (auto* list = dynamic_cast<TPlxObjectList2*>(Owner))
        list->SetUpdateLevel(std::max(list->UpdateLevel(), 2));
}

// Whether HistoryApply is putting values back (undo or redo).
inline bool PlxUndoing(TPlxHistoryAction Action, TPlxHistoryNote* Note)
{
    return Note && (Action == fha_Undo || Action == fha_Redo);
}

// Runs Body as one change of Obj's history (when it records), closed also
// when Body raises.
template <class F> void PlxInOneChange(TPlxObject3& Obj, F&& Body)
{
    TPlxHistory* history = Obj.History();
    const bool recording = history && history->BeginChange(&Obj);
    try {
        Body(recording);
    } catch (...) {
        if (recording)
            history->EndChange();
        throw;
    }
    if (recording)
        history->EndChange();
}

// Frees every item of List that is not a T (lists loaded from documents
// take only the kind of item they are for).
template <class T> void PlxKeepOnly(TPlxObjectList& List)
{
    const QList<TPlxObject*> items = List.Items();
    for (TPlxObject* item : items)
        if (item && !dynamic_cast<T*>(item))
            item->Free();
}

// Runs Body with History's recording off (when there is one), switched back
// as it was also when Body raises: what Body changes follows from a change
// already recorded, or is no change of the document.
template <class F> void PlxHistoryOff(TPlxHistory* History, F&& Body)
{
    const bool wasOn = History && History->Enable();
    if (wasOn)
        History->SetEnable(false);
    try {
        Body();
    } catch (...) {
        if (wasOn)
            History->SetEnable(true);
        throw;
    }
    if (wasOn)
        History->SetEnable(true);
}

// A picture stretched to the rectangle it is shown in, kept while neither the
// picture nor the rectangle changes. The view repaints the whole page at each
// mouse move of a drag; through this each unchanged picture is filtered once
// instead of at every frame, and the pixels are those a direct stretched draw
// gives (the copy holds the filtered colours; the draw settings of the source
// are applied when it is laid on). Only the part of the rectangle inside the
// target is kept, so a deep zoom costs no more than the screen.
class TPlxStretchCache {
public:
    // The owner calls this whenever the picture's pixels change.
    void Drop() { mCopy = TBitmap32(); }

    void Draw(TBitmap32& Target, const TRect& Rect, const TBitmap32& Source)
    {
        if (Source.Empty() || (Rect.Width() == Source.Width() && Rect.Height() == Source.Height())) {
            Target.Draw(Rect, Source.BoundsRect(), Source);
            return;
        }
        const TRect bounds = Target.BoundsRect();
        const TRect kept{std::max(Rect.Left, bounds.Left), std::max(Rect.Top, bounds.Top),
                         std::min(Rect.Right, bounds.Right), std::min(Rect.Bottom, bounds.Bottom)};
        if (kept.Width() <= 0 || kept.Height() <= 0)
            return;
        if (mCopy.Empty() || !(mRect == Rect) || !(mKept == kept) || mSourceWidth != Source.Width() ||
            mSourceHeight != Source.Height() || !(mResampler == Source.Resampler())) {
            mCopy.SetSize(kept.Width(), kept.Height());
            TBitmap32& source = const_cast<TBitmap32&>(Source);
            const TDrawMode mode = source.DrawMode();
            source.SetDrawMode(dmOpaque);
            mCopy.Draw(
                TRect{Rect.Left - kept.Left, Rect.Top - kept.Top, Rect.Right - kept.Left, Rect.Bottom - kept.Top},
                Source.BoundsRect(), Source);
            source.SetDrawMode(mode);
            mRect = Rect;
            mKept = kept;
            mSourceWidth = Source.Width();
            mSourceHeight = Source.Height();
            mResampler = Source.Resampler();
        }
        mCopy.SetDrawMode(Source.DrawMode());
        mCopy.SetCombineMode(Source.CombineMode());
        mCopy.SetMasterAlpha(Source.MasterAlpha());
        Target.Draw(kept, mCopy.BoundsRect(), mCopy);
    }

private:
    TBitmap32 mCopy;
    TRect mRect{};
    TRect mKept{};
    int mSourceWidth = 0;
    int mSourceHeight = 0;
    TResampler mResampler;
};
