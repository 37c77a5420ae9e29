#pragma once

// The services every document object stacks on TPlxObject:
//   TPlxObject2  batched change notification (BeginUpdate/EndUpdate, Force)
//   TPlxObject3  binding to the document's undo history
//   TPlxObject4  XML load and save
//   TPlxObject5  Visible, Enable and undoable deletion
//   TPlxObject6  the cache reference count
// and TPlxObjectList2, a list with the same update nesting, history and XML.
//
// A change runs between BeginUpdate and EndUpdate(Level); when the outermost
// bracket closes the object runs its update once and then the owner's, unless
// the owner is inside a bracket of its own. So a burst of changes costs one
// recomputation.

#include "graphics/PlxHistory.h"
#include "graphics/PlxObject.h"
#include "graphics/PlxTypes.h"

#include <QString>
#include <QVariant>

class TBitmap32;
class TPlxPacked;
class TPlxXml;
class TPlxXmlNote;

class TPlxObject2 : public TPlxObject {
    PLX_OBJECT(TPlxObject2)

public:
    void BeginUpdate() { ++mUpdateCount; }
    // Raises "ERROR: TPlxObject2.EndUpdate" for a bracket that was never
    // opened; the count never goes below zero.
    void EndUpdate(int Level);
    // Runs BeforeUpdate, DoUpdate and AfterUpdate once; never nests.
    void RunUpdate();

    // Runs Body inside BeginUpdate / EndUpdate(Level); the bracket is closed
    // also when Body raises.
    template <class F> void Bracket(int Level, F&& Body)
    {
        BeginUpdate();
        try {
            Body();
        } catch (...) {
            EndUpdate(Level);
            throw;
        }
        EndUpdate(Level);
    }

    bool Force() const { return mForce; }
    void SetForce(bool Value);
    int UpdateCount() const { return mUpdateCount; }
    int UpdateLevel() const { return mUpdateLevel; }
    void SetUpdateLevel(int Value) { mUpdateLevel = Value; }

    void BeforeAssign(TPlxObject* From, TPlxObject* Target) override;
    void AfterAssign(TPlxObject* From, TPlxObject* Target) override;

protected:
    virtual void BeforeUpdate() {}
    virtual void DoUpdate() {}
    virtual void AfterUpdate();
    virtual void ForceOn() {}
    virtual void ForceOff() {}
    virtual void ChangeForce(bool NewValue, bool OldValue);

private:
    bool mForce = false;
    bool mUpdating = false;
    int mUpdateCount = 0;
    int mUpdateLevel = 0;
};

class TPlxObject3 : public TPlxObject2 {
    PLX_OBJECT(TPlxObject3)

public:
    // The undo history of the document, not owned; taken from the owner when
    // the object is created.
    TPlxHistory* History() const { return mHistory; }
    void SetHistory(TPlxHistory* Value) { mHistory = Value; }

    // Puts back the values the note holds for this object. Every class that
    // records properties overrides it, calls its base first and reads its
    // values for fha_Undo and fha_Redo only.
    virtual void HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note);

    // The undoable setter every property writer ends in (the writer has
    // normalised the value and found it different): records Name with the
    // new and old value in the history when it records, stores the value,
    // and runs the update with Level.
    template <class T>
    void ChangeValue(const QString& Name, T& Field, const T& NewValue, const T& OldValue, int Level = 2)
    {
        Bracket(Level, [&] {
            RecordChange(Name, NewValue, OldValue);
            Field = NewValue;
        });
    }
    // Records one property change in the active note, when recording.
    template <class T> void RecordChange(const QString& Name, const T& NewValue, const T& OldValue)
    {
        if (!mHistory || !mHistory->BeginChange(this))
            return;
        try {
            RecordValue(*mHistory->ActiveNote(), Name, NewValue, OldValue);
        } catch (...) {
            mHistory->EndChange();
            throw;
        }
        mHistory->EndChange();
    }
    // In HistoryApply: stores the note's value of Name for Action into Field
    // when the note holds it.
    template <class T> bool ReadHistory(TPlxHistoryNote* Note, TPlxHistoryAction Action, const QString& Name, T& Field)
    {
        return ReadValue(*Note, Action, Name, Field);
    }

protected:
    void JoinOwner() override;
    void AfterConstruct() override;
    void ForceOn() override;
    void ForceOff() override;

private:
    template <class T>
    void RecordValue(TPlxHistoryNote& Note, const QString& Name, const T& NewValue, const T& OldValue)
    {
        if constexpr (std::is_same_v<T, TPoint> || std::is_same_v<T, TFloatPoint> || std::is_same_v<T, TRect> ||
                      std::is_same_v<T, TFloatRect>)
            Note.SetValue(this, Name, NewValue, OldValue, false);
        else
            Note.SetValue(this, Name, QVariant::fromValue(NewValue), QVariant::fromValue(OldValue), false);
    }
    template <class T> bool ReadValue(TPlxHistoryNote& Note, TPlxHistoryAction Action, const QString& Name, T& Field)
    {
        if constexpr (std::is_same_v<T, TPoint> || std::is_same_v<T, TFloatPoint> || std::is_same_v<T, TRect> ||
                      std::is_same_v<T, TFloatRect>) {
            return Note.GetValue(this, Name, Action, Field);
        } else {
            QVariant value;
            if (!Note.GetValue(this, Name, Action, value))
                return false;
            Field = value.value<T>();
            return true;
        }
    }

    TPlxHistory* mHistory = nullptr;
    bool mHistoryDisable = false;
    bool mCreateChange = false;
};

// XML persistence. Load and Save return True on success and never raise.
// A class overriding one of the overloads brings the others back with
// "using TPlxObject4::Load;" (or Save).
class TPlxObject4 : public TPlxObject3 {
    PLX_OBJECT(TPlxObject4)

public:
    virtual bool Load(const QString& FileName);
    virtual bool Save(const QString& FileName);
    virtual bool Load(const QString& FileName, TPlxPacked* Pack);
    virtual bool Save(const QString& FileName, TPlxPacked* Pack);
    // A load that fails leaves the object as it was.
    virtual bool Load(TPlxXml* Xml, TPlxPacked* Pack);
    virtual bool Save(TPlxXml* Xml, TPlxPacked* Pack);
    // Loads from an element named after this object's class (else False).
    virtual bool LoadNote(TPlxXmlNote* Note, TPlxPacked* Pack);
    virtual bool SaveNote(TPlxXmlNote* Note, TPlxPacked* Pack);
    virtual bool LoadNoteChild(TPlxXmlNote* Note, TPlxPacked* Pack);
    virtual bool SaveNoteChild(TPlxXmlNote* Note, TPlxPacked* Pack);
    // Each class reads and writes its own attributes and owned parts here,
    // after calling its base.
    virtual void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) {}
    virtual void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) {}
};

class TPlxObject5 : public TPlxObject4 {
    PLX_OBJECT(TPlxObject5)

public:
    bool Visible() const { return mVisible; }
    void SetVisible(bool Value);
    bool Enable() const { return mEnable; }
    void SetEnable(bool Value);
    bool GetDelete() const override { return mDeleted; }

    void AssignProps(TPlxObject* From, TPlxObject* Target) override;
    void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;
    void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;
    void HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note) override;

    // Whether assigning from this object copies its Visible (a page's
    // visibility is its selection and is never copied).
    virtual bool VisibleIsCopied() const { return true; }

protected:
    void JoinOwner() override;
    void Construct() override;
    void AfterConstruct() override;
    void ChangeDelete(bool NewValue, bool OldValue) override;
    virtual void ChangeVisible(bool NewValue, bool OldValue);
    virtual void ChangeEnable(bool NewValue, bool OldValue);

private:
    bool mDeleted = false;
    bool mVisible = true;
    bool mEnable = true;
};

class TPlxObject6 : public TPlxObject5 {
    PLX_OBJECT(TPlxObject6)

public:
    int CacheRef() const { return mCacheRef; }
    // Counted; image and fill classes prepare and drop a drawing cache for
    // the surface here. Callers pair them.
    virtual void BeginCache(TBitmap32* Surface, const TRect& Rect) { ++mCacheRef; }
    virtual void EndCache() { --mCacheRef; }

private:
    int mCacheRef = 0;
};

class TPlxObjectList2 : public TPlxObjectList {
    PLX_OBJECT(TPlxObjectList2)

public:
    TPlxHistory* History() const { return mHistory; }
    void SetHistory(TPlxHistory* Value) { mHistory = Value; }

    void BeginUpdate() { ++mUpdateCount; }
    // Raises "ERROR: TPlxObjectList2.EndUpdate" for a bracket never opened.
    void EndUpdate(int Level);
    void RunUpdate();
    template <class F> void Bracket(int Level, F&& Body)
    {
        BeginUpdate();
        try {
            Body();
        } catch (...) {
            EndUpdate(Level);
            throw;
        }
        EndUpdate(Level);
    }
    int UpdateCount() const { return mUpdateCount; }
    int UpdateLevel() const { return mUpdateLevel; }
    void SetUpdateLevel(int Value) { mUpdateLevel = Value; }

    virtual bool Load(const QString& FileName);
    virtual bool Save(const QString& FileName);
    virtual bool Load(const QString& FileName, TPlxPacked* Pack);
    virtual bool Save(const QString& FileName, TPlxPacked* Pack);
    virtual bool Load(TPlxXml* Xml, TPlxPacked* Pack);
    virtual bool Save(TPlxXml* Xml, TPlxPacked* Pack);
    virtual bool LoadNote(TPlxXmlNote* Note, TPlxPacked* Pack);
    virtual bool SaveNote(TPlxXmlNote* Note, TPlxPacked* Pack);
    virtual bool LoadNoteChild(TPlxXmlNote* Note, TPlxPacked* Pack);
    virtual bool SaveNoteChild(TPlxXmlNote* Note, TPlxPacked* Pack);
    // Frees the items and recreates one per child element whose name is a
    // registered class.
    virtual void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack);
    // Writes every item that is a TPlxObject4 and not deleted.
    virtual void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack);

protected:
    void Construct() override;
    virtual void BeforeUpdate() {}
    virtual void DoUpdate() {}
    virtual void AfterUpdate();

private:
    TPlxHistory* mHistory = nullptr;
    bool mUpdating = false;
    int mUpdateCount = 0;
    int mUpdateLevel = 0;
};
