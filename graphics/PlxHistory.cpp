/*
 * Records property changes as notes and plays them back for undo and redo. BeginChange and
 * EndChange nest around one user action; its values gather in the active note, which the outermost
 * EndChange moves to the list, or aborts when it holds no values. mCurrent splits the list: notes
 * below it are done, those from it on can be redone, and adding a note drops the latter. A note
 * that is trimmed or dropped from the redo part is applied one last time, with fha_Apply or
 * fha_Abort. While a note is applied, recording is off, so putting values back creates no new
 * notes.
 */
#include "graphics/PlxHistory.h"
#include "foundation/AppRegistry.h"

#include "graphics/PlxObjectEx.h"

#include <algorithm>

namespace {

// Joins owner and property with a dot: an object named "Layer1" and "Size" give "Layer1.Size", and
// no object gives ".Size". A recorded value is found again only while UniqueName still returns the
// same text.
QString Key(const TPlxObject* Obj, const QString& Name)
{
    return (Obj ? Obj->UniqueName() : QString()) + u'.' + Name;
}

// Reads one component of a point or rectangle when the note holds it.
template <class T>
void ReadPart(const TPlxHistoryNote& note, const TPlxObject* Obj, const QString& Name, TPlxHistoryAction Action,
              T& part)
{
    QVariant value;
    if (note.GetValue(Obj, Name, Action, value))
        part = value.value<T>();
}

} // namespace

// --- TPlxHistoryNote --------------------------------------------------------

TPlxHistoryNote::TPlxHistoryNote(TPlxHistory* Owner) : mHistory(Owner) {}

TPlxHistoryNote::~TPlxHistoryNote() = default;

QList<TPlxObject*> TPlxHistoryNote::TargetList() const
{
    QList<TPlxObject*> targets;
    for (const TPlxObjectHandle& handle : mTargetList)
        if (TPlxObject* target = handle.Get())
            targets.append(target);
    return targets;
}

// The name is lowered here exactly as SetValue lowers it on insertion; the two must fold case
// alike or keys get lost. The index serves mNameValue, mUndoValue and mRedoValue together, and -1
// means the key is absent.
int TPlxHistoryNote::Find(const QString& Name) const
{
    return mKeyIndex.value(Name.toLower(), -1);
}

// The three lists grow in step, so one index fits them all. For a known key the redo value always
// moves on: recording 10 to 20 and then 20 to 30 without Replace leaves undo 10 and redo 30, one
// step across both changes.
void TPlxHistoryNote::SetValue(const QString& Name, const QVariant& NewValue, const QVariant& OldValue, bool Replace)
{
    const int index = Find(Name);
    if (index < 0) {
        // The size is taken before the appends below, so it is the index the new entry is about to
        // get.
        mKeyIndex.insert(Name.toLower(), int(mNameValue.size()));
        mNameValue.append(Name);
        mUndoValue.append(OldValue);
        mRedoValue.append(NewValue);
        return;
    }
    if (Replace)
        mUndoValue[index] = OldValue;
    mRedoValue[index] = NewValue;
}

void TPlxHistoryNote::SetValue(const TPlxObject* Obj, const QString& Name, const QVariant& NewValue,
                               const QVariant& OldValue, bool Replace)
{
    SetValue(Key(Obj, Name), NewValue, OldValue, Replace);
}

// The bare name goes in first with 0 on both sides as a marker, because the point and rectangle
// forms of GetValue return false without it. The 0 itself is never read as a coordinate.
void TPlxHistoryNote::SetValue(const TPlxObject* Obj, const QString& Name, const TPoint& NewValue,
                               const TPoint& OldValue, bool Replace)
{
    SetValue(Obj, Name, 0, 0, false);
    SetValue(Obj, Name + QStringLiteral(".X"), NewValue.X, OldValue.X, false);
    SetValue(Obj, Name + QStringLiteral(".Y"), NewValue.Y, OldValue.Y, false);
}

void TPlxHistoryNote::SetValue(const TPlxObject* Obj, const QString& Name, const TFloatPoint& NewValue,
                               const TFloatPoint& OldValue, bool Replace)
{
    SetValue(Obj, Name, 0, 0, false);
    SetValue(Obj, Name + QStringLiteral(".X"), NewValue.X, OldValue.X, false);
    SetValue(Obj, Name + QStringLiteral(".Y"), NewValue.Y, OldValue.Y, false);
}

void TPlxHistoryNote::SetValue(const TPlxObject* Obj, const QString& Name, const TRect& NewValue, const TRect& OldValue,
                               bool Replace)
{
    SetValue(Obj, Name, 0, 0, false);
    SetValue(Obj, Name + QStringLiteral(".X1"), NewValue.Left, OldValue.Left, false);
    SetValue(Obj, Name + QStringLiteral(".Y1"), NewValue.Top, OldValue.Top, false);
    SetValue(Obj, Name + QStringLiteral(".X2"), NewValue.Right, OldValue.Right, false);
    SetValue(Obj, Name + QStringLiteral(".Y2"), NewValue.Bottom, OldValue.Bottom, false);
}

// Each edge is a key of its own, so repeated calls merge edge by edge: a drag that moves Left from
// 0 to 5 and then from 5 to 9 undoes to 0 and redoes to 9.
void TPlxHistoryNote::SetValue(const TPlxObject* Obj, const QString& Name, const TFloatRect& NewValue,
                               const TFloatRect& OldValue, bool Replace)
{
    SetValue(Obj, Name, 0, 0, false);
    SetValue(Obj, Name + QStringLiteral(".X1"), NewValue.Left, OldValue.Left, false);
    SetValue(Obj, Name + QStringLiteral(".Y1"), NewValue.Top, OldValue.Top, false);
    SetValue(Obj, Name + QStringLiteral(".X2"), NewValue.Right, OldValue.Right, false);
    SetValue(Obj, Name + QStringLiteral(".Y2"), NewValue.Bottom, OldValue.Bottom, false);
}

bool TPlxHistoryNote::GetValue(const QString& Name) const
{
    return Find(Name) >= 0;
}

// A miss overwrites both outputs with 0, which can also be a recorded value, so callers must go by
// the result and not by the values.
bool TPlxHistoryNote::GetValue(const QString& Name, QVariant& UndoValue, QVariant& RedoValue) const
{
    const int index = Find(Name);
    if (index < 0) {
        UndoValue = 0;
        RedoValue = 0;
        return false;
    }
    UndoValue = mUndoValue.at(index);
    RedoValue = mRedoValue.at(index);
    return true;
}

// Value is 0 after a miss and after the exception alike, since it is reset before the lookup.
bool TPlxHistoryNote::GetValue(const QString& Name, TPlxHistoryAction Action, QVariant& Value) const
{
    Value = 0;
    const int index = Find(Name);
    if (index < 0)
        return false;
    switch (Action) {
    case fha_Undo:
        Value = mUndoValue.at(index);
        return true;
    case fha_Redo:
        Value = mRedoValue.at(index);
        return true;
    default:
        throw Exception(QStringLiteral("ERROR: HistoryNote.GetValue"));
    }
}

bool TPlxHistoryNote::GetValue(const TPlxObject* Obj, const QString& Name) const
{
    return GetValue(Key(Obj, Name));
}

bool TPlxHistoryNote::GetValue(const TPlxObject* Obj, const QString& Name, QVariant& UndoValue,
                               QVariant& RedoValue) const
{
    return GetValue(Key(Obj, Name), UndoValue, RedoValue);
}

bool TPlxHistoryNote::GetValue(const TPlxObject* Obj, const QString& Name, TPlxHistoryAction Action,
                               QVariant& Value) const
{
    return GetValue(Key(Obj, Name), Action, Value);
}

// The marker alone decides the result. Components are read straight into Value, so what the caller
// put there serves as the default for one the note lacks.
bool TPlxHistoryNote::GetValue(const TPlxObject* Obj, const QString& Name, TPlxHistoryAction Action,
                               TPoint& Value) const
{
    if (!GetValue(Obj, Name))
        return false;
    ReadPart(*this, Obj, Name + QStringLiteral(".X"), Action, Value.X);
    ReadPart(*this, Obj, Name + QStringLiteral(".Y"), Action, Value.Y);
    return true;
}

bool TPlxHistoryNote::GetValue(const TPlxObject* Obj, const QString& Name, TPlxHistoryAction Action,
                               TFloatPoint& Value) const
{
    if (!GetValue(Obj, Name))
        return false;
    ReadPart(*this, Obj, Name + QStringLiteral(".X"), Action, Value.X);
    ReadPart(*this, Obj, Name + QStringLiteral(".Y"), Action, Value.Y);
    return true;
}

bool TPlxHistoryNote::GetValue(const TPlxObject* Obj, const QString& Name, TPlxHistoryAction Action, TRect& Value) const
{
    if (!GetValue(Obj, Name))
        return false;
    ReadPart(*this, Obj, Name + QStringLiteral(".X1"), Action, Value.Left);
    ReadPart(*this, Obj, Name + QStringLiteral(".Y1"), Action, Value.Top);
    ReadPart(*this, Obj, Name + QStringLiteral(".X2"), Action, Value.Right);
    ReadPart(*this, Obj, Name + QStringLiteral(".Y2"), Action, Value.Bottom);
    return true;
}

bool TPlxHistoryNote::GetValue(const TPlxObject* Obj, const QString& Name, TPlxHistoryAction Action,
                               TFloatRect& Value) const
{
    if (!GetValue(Obj, Name))
        return false;
    ReadPart(*this, Obj, Name + QStringLiteral(".X1"), Action, Value.Left);
    ReadPart(*this, Obj, Name + QStringLiteral(".Y1"), Action, Value.Top);
    ReadPart(*this, Obj, Name + QStringLiteral(".X2"), Action, Value.Right);
    ReadPart(*this, Obj, Name + QStringLiteral(".Y2"), Action, Value.Bottom);
    return true;
}

// Holds an object once however often it joins the change, at the place of its first call. Null is
// ignored, so a change may be opened without a target.
void TPlxHistoryNote::AddTarget(TPlxObject* Item)
{
    if (!Item)
        return;
    for (const TPlxObjectHandle& handle : mTargetList)
        if (handle.Get() == Item)
            return;
    mTargetList.push_back(Item->Handle());
}

// Hands the note to its targets one by one, each inside its own update bracket, and restores the
// recording state on both the normal and the throwing path. An exception from one target stops the
// walk, leaving the targets added before it untouched.
void TPlxHistoryNote::Apply(TPlxHistoryAction Action)
{
    // Nothing done while the values go back is recorded.
    TPlxHistory* history = mHistory;
    const bool wasOn = history && history->Enable();
    if (wasOn)
        history->SetEnable(false);
    try {
        // A copy: applying may free objects, never the note itself.
        const std::vector<TPlxObjectHandle> targets = mTargetList;
        // Last added, first applied, for redo as well as undo: targets A, B, C are visited as C,
        // B, A.
        for (auto it = targets.rbegin(); it != targets.rend(); ++it) {
            const TPlxObjectHandle& handle = *it;
            TPlxObject* target = handle.Get();
            if (!target)
                continue;
            // The update bracket needs a TPlxObject2 and the replay a TPlxObject3; a target that
            // is neither is passed over without error.
            auto* bracket = dynamic_cast<TPlxObject2*>(target);
            if (bracket)
                bracket->BeginUpdate();
            try {
                if (auto* bound = dynamic_cast<TPlxObject3*>(target))
                    bound->HistoryApply(Action, this);
            } catch (...) {
                // A target that freed itself takes its bracket with it.
                if (bracket && handle.Get())
                    bracket->EndUpdate(2);
                throw;
            }
            if (bracket && handle.Get())
                bracket->EndUpdate(2);
        }
    } catch (...) {
        if (wasOn)
            history->SetEnable(true);
        throw;
    }
    if (wasOn)
        history->SetEnable(true);
}

// --- TPlxHistory ------------------------------------------------------------

TPlxHistory::TPlxHistory() = default;

// Recording goes off before any note is freed, and the notes are freed without being applied.
TPlxHistory::~TPlxHistory()
{
    mEnable = false;
    mActiveNote.reset();
    mNotes.clear();
}

// Calls nest by counting: the first opens the note, later ones join it and only add their target.
// A false result means nothing was opened.
bool TPlxHistory::BeginChange(TPlxObject* Target)
{
    if (!mEnable)
        return false;
    if (mActiveNote) {
        ++mActiveRef;
    } else {
        mActiveNote = std::make_unique<TPlxHistoryNote>(this);
        mActiveRef = 1;
    }
    mActiveNote->AddTarget(Target);
    return true;
}

// Only the call that takes the count from 1 to 0 closes the change; inner calls just lower it.
void TPlxHistory::EndChange()
{
    if (!mEnable)
        return;
    const int was = mActiveRef;
    --mActiveRef;
    if (was != 1)
        return;
    std::unique_ptr<TPlxHistoryNote> note = std::move(mActiveNote);
    if (!note)
        return;
    if (!note->NameValue().isEmpty()) {
        Add(std::move(note));
    } else {
        // The note returns to mActiveNote because AbortChange works on that member. Its targets
        // still get fha_Undo, although there are no values to restore.
        mActiveNote = std::move(note);
        AbortChange();
    }
    mActiveNote.reset();
}

// Ends the whole change at once, however deep the nesting, by setting the count to 0.
void TPlxHistory::AbortChange()
{
    if (!mEnable)
        return;
    mActiveRef = 0;
    if (!mActiveNote)
        return;
    // The note is moved out before it is applied, so ActiveNote is already null while the targets
    // put their values back.
    std::unique_ptr<TPlxHistoryNote> note = std::move(mActiveNote);
    note->Apply(fha_Undo);
}

// The redo part has to go before the append, since DropRedo cuts at mCurrent and would otherwise
// take the new note too. With a depth of 0 the note is trimmed at once and the list stays empty.
void TPlxHistory::Add(std::unique_ptr<TPlxHistoryNote> Item)
{
    DropRedo();
    mNotes.push_back(std::move(Item));
    TrimDepth();
    mCurrent = int(mNotes.size());
}

// The removed note is freed without being applied, and the redo part is dropped even if Item is
// not in the list. With 5 notes and Current 3, removing index 1 makes Current 2; the two undone
// notes then go and 2 remain.
void TPlxHistory::Remove(TPlxHistoryNote* Item)
{
    auto it = std::find_if(mNotes.begin(), mNotes.end(), [Item](const auto& note) { return note.get() == Item; });
    if (it != mNotes.end()) {
        // The notes after a removed done note move down by one; the count of
        // done notes follows, so that dropping the redo part below never
        // reaches notes that are done.
        if (int(it - mNotes.begin()) < mCurrent)
            --mCurrent;
        mNotes.erase(it);
    }
    DropRedo();
    TrimDepth();
    mCurrent = int(mNotes.size());
}

void TPlxHistory::Clear()
{
    mNotes.clear();
    mCurrent = 0;
}

// Moves the mark without undoing anything: notes at or above the new position are dropped with
// fha_Abort. Value is clamped to 0 and the number of notes.
void TPlxHistory::SetCurrent(int Value)
{
    Value = std::clamp(Value, 0, int(mNotes.size()));
    if (Value == mCurrent)
        return;
    mCurrent = Value;
    DropRedo();
}

void TPlxHistory::SetDepth(int Value)
{
    if (Value == mDepth)
        return;
    mDepth = Value;
    TrimDepth();
}

// Drops undone notes from the newest back to mCurrent. Each one leaves the list before it is
// applied, so a failure cannot keep it there.
void TPlxHistory::DropRedo()
{
    while (int(mNotes.size()) > mCurrent) {
        std::unique_ptr<TPlxHistoryNote> note = std::move(mNotes.back());
        mNotes.pop_back();
        try {
            note->Apply(fha_Abort);
        } catch (...) {
            // The note goes all the same.
            LogSwallowed("TPlxHistory.DropRedo");
        }
    }
}

// Drops notes from the oldest end until at most mDepth remain; a negative depth counts as 0. With
// 5 notes, Current 3 and depth 3, two notes go and Current becomes 1, still marking the same
// position.
void TPlxHistory::TrimDepth()
{
    const size_t keep = size_t(std::max(mDepth, 0));
    int trimmed = 0;
    while (mNotes.size() > keep) {
        std::unique_ptr<TPlxHistoryNote> note = std::move(mNotes.front());
        mNotes.erase(mNotes.begin());
        ++trimmed;
        try {
            note->Apply(fha_Apply);
        } catch (...) {
            // The note goes all the same.
            LogSwallowed("TPlxHistory.TrimDepth");
        }
    }
    // Notes below Current are done; dropping the oldest ones moves the rest
    // down, undone ones included.
    mCurrent = std::max(mCurrent - trimmed, 0);
    mCurrent = std::min(mCurrent, int(mNotes.size()));
}

// Current drops before the note is applied: at 3, the note at index 2 is undone and Current is
// already 2 meanwhile. OnAction runs after the values are back.
void TPlxHistory::Undo()
{
    if (mCurrent == 0)
        return;
    --mCurrent;
    mNotes[size_t(mCurrent)]->Apply(fha_Undo);
    if (OnAction)
        OnAction(this, fha_Undo);
}

// The mirror of Undo, but Current rises only after the note is applied, so an exception leaves the
// note marked as undone.
void TPlxHistory::Redo()
{
    if (mCurrent == int(mNotes.size()))
        return;
    mNotes[size_t(mCurrent)]->Apply(fha_Redo);
    ++mCurrent;
    if (OnAction)
        OnAction(this, fha_Redo);
}
