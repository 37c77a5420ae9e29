#pragma once

// Small rules shared by the paint of pages and layers (effects, filters,
// collections, gradients, fills and strokes).

#include "graphics/PlxObjectEx.h"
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
