#pragma once

// The undo history of a graphics document. A note holds the old and new value
// of every property one user action changed, keyed "UniqueName.Property", and
// the objects involved; undo and redo hand the note back to those objects,
// which put the values back themselves (TPlxObject3::HistoryApply).
//
// Creation and deletion are undone by marking objects deleted; an object is
// freed only when the note that could bring it back is dropped. Notes refer
// to their objects through handles, so a note whose object is gone skips it.

#include "graphics/PlxObject.h"
#include "graphics/PlxTypes.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

enum TPlxHistoryAction : int { fha_Undo, fha_Redo, fha_Apply, fha_Abort };

using TPlxHistoryActionEvent = std::function<void(void* Sender, TPlxHistoryAction Action)>;
using TPlxVariantArray = QList<QVariant>;

class TPlxHistory;

class TPlxHistoryNote {
public:
    explicit TPlxHistoryNote(TPlxHistory* Owner);
    virtual ~TPlxHistoryNote();
    TPlxHistoryNote(const TPlxHistoryNote&) = delete;
    TPlxHistoryNote& operator=(const TPlxHistoryNote&) = delete;

    TPlxHistory* History() const { return mHistory; }
    // The objects touched by this note that still exist, in the order added.
    QList<TPlxObject*> TargetList() const;
    const QStringList& NameValue() const { return mNameValue; }
    const TPlxVariantArray& RedoValue() const { return mRedoValue; }
    const TPlxVariantArray& UndoValue() const { return mUndoValue; }

    // Records one key. A key already present keeps its undo value (the value
    // from before the first change in this note) unless Replace is set.
    void SetValue(const QString& Name, const QVariant& NewValue, const QVariant& OldValue, bool Replace);
    void SetValue(const TPlxObject* Obj, const QString& Name, const QVariant& NewValue, const QVariant& OldValue,
                  bool Replace);
    // A point is the marker Name and Name.X, Name.Y; a rectangle the marker and
    // Name.X1, Name.Y1, Name.X2, Name.Y2 (left, top, right, bottom).
    void SetValue(const TPlxObject* Obj, const QString& Name, const TPoint& NewValue, const TPoint& OldValue,
                  bool Replace);
    void SetValue(const TPlxObject* Obj, const QString& Name, const TFloatPoint& NewValue, const TFloatPoint& OldValue,
                  bool Replace);
    void SetValue(const TPlxObject* Obj, const QString& Name, const TRect& NewValue, const TRect& OldValue,
                  bool Replace);
    void SetValue(const TPlxObject* Obj, const QString& Name, const TFloatRect& NewValue, const TFloatRect& OldValue,
                  bool Replace);

    bool GetValue(const QString& Name) const;
    bool GetValue(const QString& Name, QVariant& UndoValue, QVariant& RedoValue) const;
    // The undo value for fha_Undo, the redo value for fha_Redo; raises for any
    // other action on an existing key.
    bool GetValue(const QString& Name, TPlxHistoryAction Action, QVariant& Value) const;
    bool GetValue(const TPlxObject* Obj, const QString& Name) const;
    bool GetValue(const TPlxObject* Obj, const QString& Name, QVariant& UndoValue, QVariant& RedoValue) const;
    bool GetValue(const TPlxObject* Obj, const QString& Name, TPlxHistoryAction Action, QVariant& Value) const;
    // False (Value untouched) without the marker; otherwise each component
    // present in the note is replaced.
    bool GetValue(const TPlxObject* Obj, const QString& Name, TPlxHistoryAction Action, TPoint& Value) const;
    bool GetValue(const TPlxObject* Obj, const QString& Name, TPlxHistoryAction Action, TFloatPoint& Value) const;
    bool GetValue(const TPlxObject* Obj, const QString& Name, TPlxHistoryAction Action, TRect& Value) const;
    bool GetValue(const TPlxObject* Obj, const QString& Name, TPlxHistoryAction Action, TFloatRect& Value) const;

    void AddTarget(TPlxObject* Item);
    virtual void Apply(TPlxHistoryAction Action);

private:
    int Find(const QString& Name) const;

    TPlxHistory* mHistory;
    std::vector<TPlxObjectHandle> mTargetList;
    QStringList mNameValue;
    QHash<QString, int> mKeyIndex; // lower-case key -> index: lookups ignore letter case
    TPlxVariantArray mRedoValue;
    TPlxVariantArray mUndoValue;
};

class TPlxHistory {
public:
    TPlxHistory();
    ~TPlxHistory();
    TPlxHistory(const TPlxHistory&) = delete;
    TPlxHistory& operator=(const TPlxHistory&) = delete;

    bool Enable() const { return mEnable; }
    void SetEnable(bool Value) { mEnable = Value; }
    int Current() const { return mCurrent; }
    void SetCurrent(int Value);
    int Depth() const { return mDepth; }
    void SetDepth(int Value);
    TPlxHistoryNote* ActiveNote() const { return mActiveNote.get(); }
    int ActiveRef() const { return mActiveRef; }
    const std::vector<std::unique_ptr<TPlxHistoryNote>>& Notes() const { return mNotes; }

    TPlxHistoryActionEvent OnAction;

    // False while recording is off; otherwise opens (or joins) the change
    // being recorded and adds Target to its note.
    bool BeginChange(TPlxObject* Target);
    void EndChange();
    // Puts back what the change recorded so far and drops its note.
    void AbortChange();

    void Undo();
    void Redo();
    bool UndoEnable() const { return mCurrent != 0; }
    bool RedoEnable() const { return mCurrent != int(mNotes.size()); }

    void Add(std::unique_ptr<TPlxHistoryNote> Item);
    void Remove(TPlxHistoryNote* Item);
    // Frees every note without applying it.
    void Clear();

private:
    void DropRedo();
    void TrimDepth();

    bool mEnable = false;
    int mCurrent = 0;
    int mDepth = 100;
    std::vector<std::unique_ptr<TPlxHistoryNote>> mNotes;
    int mActiveRef = 0;
    std::unique_ptr<TPlxHistoryNote> mActiveNote;
};
