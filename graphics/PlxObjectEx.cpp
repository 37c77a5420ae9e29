/*
 * Runs the shared life of document objects and lists: grouped updates, undo recording, XML load
 * and save, and visibility with undoable deletion. A property change opens a bracket, records
 * itself in the history and sets its field; the outermost EndUpdate then runs the update and
 * passes it up to the owner. Creation goes through JoinOwner, Construct and AfterConstruct, and
 * what the first opens or switches off the last closes or switches back. Loading by file name goes
 * through LoadFile, Load, LoadDocument and LoadNote down to LoadNoteProp, and saving mirrors that
 * path.
 */
#include "graphics/PlxObjectEx.h"

#include "foundation/AppRegistry.h"
#include "graphics/PlxPacked.h"
#include "graphics/PlxUtils.h"
#include "graphics/PlxXml.h"

#include <QFileInfo>

#include <optional>

namespace {

// The file side of Save, shared by objects and lists: build the document,
// queue the file in the pack, write it.
template <class Saver> bool SaveFile(const QString& FileName, TPlxPacked* Pack, Saver save)
{
    try {
        TPlxXml xml;
        // The document is built in memory first, so a build that returns False or raises leaves
        // the file on disk as it was.
        if (!save(&xml))
            return false;
        // A path is queued once. Only its name is kept now; the contents are read when
        // TPlxPacked::Pack runs, so the file has to be on disk by then.
        if (Pack && !Pack->FindBlockFile(FileName))
            Pack->AddBlockFile(FileName, QFileInfo(FileName).fileName());
        const QString folder = QFileInfo(FileName).absolutePath();
        if (!QFileInfo(folder).isDir())
            PlxUtils::ForceFolders(folder);
        return xml.SaveToFile(FileName);
    } catch (...) {
        // The caller learns it from the result.
        LogSwallowed("PlxObjectEx.SaveFile");
        return false;
    }
}

template <class Loader> bool LoadFile(const QString& FileName, Loader load)
{
    try {
        if (!QFileInfo(FileName).isFile())
            return false;
        TPlxXml xml;
        if (!xml.LoadFromFile(FileName))
            return false;
        return load(&xml);
    } catch (...) {
        // The caller learns it from the result.
        LogSwallowed("PlxObjectEx.LoadFile");
        return false;
    }
}

// Loads a whole document into Target; when the load raises halfway, what
// Target held before is loaded back, so a failed load changes nothing that
// the document stores.
// Writes Target as the root note of Xml; False on any failure.
template <class T> bool SaveDocument(T& Target, TPlxXml* Xml, TPlxPacked* Pack)
{
    try {
        Xml->SetEncoding(QStringLiteral("utf-8"));
        if (!Xml->Root())
            return false;
        return Target.SaveNote(Xml->Root(), Pack);
    } catch (...) {
        LogSwallowed("SaveDocument");
        return false;
    }
}

template <class T> bool LoadDocument(T& Target, TPlxXml* Xml, TPlxPacked* Pack)
{
    try {
        TPlxXmlNote* root = Xml ? Xml->Root() : nullptr;
        // An element of another class is refused here, before Target is touched.
        if (!root || root->Name() != Target.ClassName())
            return false;
        // The copy is made with a null pack, so that taking it queues no files. It holds just what
        // SaveNoteProp writes, and nothing beyond that can be brought back.
        std::optional<TPlxXmlNote> before;
        try {
            before.emplace();
            if (!Target.SaveNote(&*before, nullptr))
                before.reset();
        } catch (...) {
            // Without the copy a failed load cannot be undone, but the load still runs.
            LogSwallowed("LoadDocument");
            before.reset();
        }
        try {
            // Only a raise brings the copy back; a False from LoadNote is passed on as it is.
            // LoadNote must therefore let its errors out.
            return Target.LoadNote(root, Pack);
        } catch (...) {
            LogSwallowed("LoadDocument");
            if (before) {
                try {
                    Target.LoadNote(&*before, nullptr);
                } catch (...) {
                    LogSwallowed("LoadDocument");
                }
            }
            return false;
        }
    } catch (...) {
        LogSwallowed("LoadDocument");
        return false;
    }
}

} // namespace

// --- TPlxObject2 ------------------------------------------------------------

void TPlxObject2::EndUpdate(int Level)
{
    if (mUpdateCount <= 0)
        throw Exception(QStringLiteral("ERROR: TPlxObject2.EndUpdate"));
    // The highest level among nested brackets wins: an inner EndUpdate(1) followed by an outer
    // EndUpdate(2) runs one update at level 2, and the reverse order gives 2 as well.
    mUpdateLevel = std::max(mUpdateLevel, Level);
    if (--mUpdateCount == 0)
        RunUpdate();
}

void TPlxObject2::RunUpdate()
{
    // A bracket that closes during the update, or an owner that reaches back to this object,
    // returns here at once. Without this a DoUpdate that changes the object's own properties could
    // recurse without end.
    if (mUpdating)
        return;
    mUpdating = true;
    try {
        BeforeUpdate();
        try {
            DoUpdate();
        } catch (...) {
            // A failed DoUpdate still gets its AfterUpdate, so the owner is told and the level
            // goes back to 0. When BeforeUpdate raises, both are skipped.
            AfterUpdate();
            throw;
        }
        AfterUpdate();
    } catch (...) {
        mUpdating = false;
        throw;
    }
    mUpdating = false;
}

// Passes the update up one owner at a time. An owner inside its own bracket is left alone, because
// its last EndUpdate runs the update anyway. An owner that is neither a TPlxObject2 nor a
// TPlxObjectList2 ends the chain.
void TPlxObject2::AfterUpdate()
{
    if (auto* owner = dynamic_cast<TPlxObject2*>(Owner())) {
        if (owner->UpdateCount() == 0)
            owner->RunUpdate();
    } else if (auto* list = dynamic_cast<TPlxObjectList2*>(Owner())) {
        if (list->UpdateCount() == 0)
            list->RunUpdate();
    }
    // Cleared last, so the owner's update can still read this object's level; the level itself is
    // not handed up.
    mUpdateLevel = 0;
}

void TPlxObject2::SetForce(bool Value)
{
    // Setting the same value again does nothing, so ForceOn and ForceOff alternate.
    if (Value != mForce)
        ChangeForce(Value, mForce);
}

void TPlxObject2::ChangeForce(bool NewValue, bool OldValue)
{
    mForce = NewValue;
    if (NewValue)
        ForceOn();
    else
        ForceOff();
}

void TPlxObject2::BeforeAssign(TPlxObject* From, TPlxObject* Target)
{
    TPlxObject::BeforeAssign(From, Target);
    // Closed by AfterAssign, so the fields copied in between cost one update. An override of
    // either method has to call its base, or the count stays wrong.
    BeginUpdate();
}

void TPlxObject2::AfterAssign(TPlxObject* From, TPlxObject* Target)
{
    TPlxObject::AfterAssign(From, Target);
    EndUpdate(2);
}

// --- TPlxObject3 ------------------------------------------------------------

void TPlxObject3::JoinOwner()
{
    mHistory = nullptr;
    mHistoryDisable = false;
    mCreateChange = false;
    if (auto* owner = dynamic_cast<TPlxObject3*>(Owner()))
        mHistory = owner->History();
    else if (auto* list = dynamic_cast<TPlxObjectList2*>(Owner()))
        mHistory = list->History();
    if (mHistory && mHistory->BeginChange(this)) {
        mCreateChange = true;
        // Only the presence of Create counts; HistoryApply does not look at the two zeros.
        mHistory->ActiveNote()->SetValue(this, QStringLiteral("Create"), 0, 0, false);
    }
    // What Construct sets is the object's starting state, not a change.
    if (mHistory && mHistory->Enable()) {
        // The flag remembers that this object switched recording off. An object created while it
        // is already off, such as a part built in its owner's Construct, leaves the flag false and
        // so does not switch recording on too early.
        mHistory->SetEnable(false);
        mHistoryDisable = true;
    }
    TPlxObject2::JoinOwner();
}

void TPlxObject3::AfterConstruct()
{
    TPlxObject2::AfterConstruct();
    // This reverses the order of JoinOwner: recording comes back on first, then the change is
    // closed.
    if (mHistoryDisable) {
        mHistory->SetEnable(true);
        mHistoryDisable = false;
    }
    // Only the change this object opened is closed here.
    if (mHistory && mCreateChange) {
        mCreateChange = false;
        mHistory->EndChange();
    }
}

void TPlxObject3::ForceOn()
{
    TPlxObject2::ForceOn();
    if (mHistory)
        mHistory->BeginChange(this);
}

void TPlxObject3::ForceOff()
{
    TPlxObject2::ForceOff();
    if (mHistory)
        mHistory->EndChange();
}

void TPlxObject3::HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note)
{
    if (!Note)
        return;
    const bool created = Note->GetValue(this, QStringLiteral("Create"));
    QVariant undoDelete, redoDelete;
    const bool deleted = Note->GetValue(this, QStringLiteral("Delete"), undoDelete, redoDelete);
    // A note can hold both entries; then undo follows Create and redo follows Delete. An object
    // made and deleted within one note ends up deleted after an undo, and after a redo too,
    // because redoDelete is true.
    switch (Action) {
    case fha_Undo:
        // Before the note the object did not exist; else it had the
        // deletion state the note started from.
        if (created)
            SetDelete(true);
        else if (deleted)
            SetDelete(undoDelete.toBool());
        break;
    case fha_Redo:
        if (deleted)
            SetDelete(redoDelete.toBool());
        else if (created)
            SetDelete(false);
        break;
    case fha_Apply:
        // The note can no longer be undone: an object it left deleted is
        // gone for good. One that is alive is never freed.
        if (deleted && GetDelete())
            Free();
        break;
    case fha_Abort:
        // The note can no longer be redone: an object it created (now
        // undone, so deleted) is gone for good.
        if (created && GetDelete())
            Free();
        break;
    }
}

// --- TPlxObject4 ------------------------------------------------------------

bool TPlxObject4::Load(const QString& FileName)
{
    return Load(FileName, nullptr);
}

bool TPlxObject4::Save(const QString& FileName)
{
    return Save(FileName, nullptr);
}

bool TPlxObject4::Load(const QString& FileName, TPlxPacked* Pack)
{
    // The XML overload is virtual, so the lambda reaches the version of a derived class.
    return LoadFile(FileName, [&](TPlxXml* xml) { return Load(xml, Pack); });
}

bool TPlxObject4::Save(const QString& FileName, TPlxPacked* Pack)
{
    return SaveFile(FileName, Pack, [&](TPlxXml* xml) { return Save(xml, Pack); });
}

bool TPlxObject4::Load(TPlxXml* Xml, TPlxPacked* Pack)
{
    return LoadDocument(*this, Xml, Pack);
}

bool TPlxObject4::Save(TPlxXml* Xml, TPlxPacked* Pack)
{
    return SaveDocument(*this, Xml, Pack);
}

bool TPlxObject4::LoadNote(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    if (!Note || Note->Name() != ClassName())
        return false;
    // The bracket makes one update of however many fields are read, including those set directly
    // without a setter. A raise goes on to the caller, and LoadDocument depends on it to restore
    // the old state.
    Bracket(2, [&] { LoadNoteProp(Note, Pack); });
    return true;
}

bool TPlxObject4::SaveNote(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    // Unlike LoadNote, this turns a raise into False; the note may then be half written.
    try {
        Note->SetName(ClassName());
        SaveNoteProp(Note, Pack);
        return true;
    } catch (...) {
        LogSwallowed("TPlxObject4.SaveNote");
        return false;
    }
}

bool TPlxObject4::LoadNoteChild(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    // Without a note, or without a child of this class, the object keeps its values and the result
    // is False.
    TPlxXmlNote* child = Note ? Note->FindNote(ClassName()) : nullptr;
    return child ? LoadNote(child, Pack) : false;
}

bool TPlxObject4::SaveNoteChild(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    return SaveNote(Note->CreateNote(ClassName()), Pack);
}

// --- TPlxObject5 ------------------------------------------------------------

void TPlxObject5::JoinOwner()
{
    // This bracket stays open until EndUpdate(2) in AfterConstruct, so the setters called during
    // construction end in a single update.
    BeginUpdate();
    TPlxObject4::JoinOwner();
}

void TPlxObject5::Construct()
{
    TPlxObject4::Construct();
    mDeleted = false;
    mVisible = true;
    mEnable = true;
}

void TPlxObject5::AfterConstruct()
{
    TPlxObject4::AfterConstruct();
    EndUpdate(2);
}

void TPlxObject5::SetVisible(bool Value)
{
    // An equal value leaves neither a history entry nor an update.
    if (Value != mVisible)
        ChangeVisible(Value, mVisible);
}

void TPlxObject5::SetEnable(bool Value)
{
    if (Value != mEnable)
        ChangeEnable(Value, mEnable);
}

void TPlxObject5::ChangeVisible(bool NewValue, bool OldValue)
{
    ChangeValue(QStringLiteral("Visible"), mVisible, NewValue, OldValue);
}

void TPlxObject5::ChangeEnable(bool NewValue, bool OldValue)
{
    ChangeValue(QStringLiteral("Enable"), mEnable, NewValue, OldValue);
}

void TPlxObject5::ChangeDelete(bool NewValue, bool OldValue)
{
    Bracket(2, [&] {
        // Has to come before recording is switched off below, or the deletion itself would be
        // missing from the history.
        RecordChange(QStringLiteral("Delete"), NewValue, OldValue);
        // Hiding is part of deleting, not a change of its own.
        TPlxHistory* history = History();
        // Recording is switched back on only if it was on, also when SetVisible raises. A deletion
        // that runs while it is off must leave it off.
        const bool wasOn = history && history->Enable();
        if (wasOn)
            history->SetEnable(false);
        try {
            mDeleted = NewValue;
            SetVisible(!NewValue);
        } catch (...) {
            if (wasOn)
                history->SetEnable(true);
            throw;
        }
        if (wasOn)
            history->SetEnable(true);
    });
}

void TPlxObject5::HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note)
{
    // ReadHistory writes straight into the fields, so putting values back records nothing and runs
    // no update of its own. For fha_Apply and fha_Abort there is nothing to restore, only the
    // base's decision whether to free the object.
    if (Note && (Action == fha_Undo || Action == fha_Redo)) {
        ReadHistory(Note, Action, QStringLiteral("Visible"), mVisible);
        ReadHistory(Note, Action, QStringLiteral("Enable"), mEnable);
    }
    // Last: it may free the object.
    TPlxObject4::HistoryApply(Action, Note);
}

void TPlxObject5::AssignProps(TPlxObject* From, TPlxObject* Target)
{
    TPlxObject4::AssignProps(From, Target);
    auto* from = dynamic_cast<TPlxObject5*>(From);
    // A null Target is accepted. When From is no TPlxObject5, only the base's part has been copied
    // and these fields stay as they are.
    if (!from || (Target && !dynamic_cast<TPlxObject5*>(Target)))
        return;
    // The setters are bypassed, so the copy is not recorded property by property; the update comes
    // from the bracket that AfterAssign closes.
    mDeleted = from->mDeleted;
    if (from->VisibleIsCopied())
        mVisible = from->mVisible;
    mEnable = from->mEnable;
}

void TPlxObject5::LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxObject4::LoadNoteProp(Note, Pack);
    // The deletion state is neither written nor read, so a load leaves mDeleted alone.
    mVisible = Note->GetProperty(QStringLiteral("Visible"), true);
    mEnable = Note->GetProperty(QStringLiteral("Enable"), true);
}

void TPlxObject5::SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxObject4::SaveNoteProp(Note, Pack);
    Note->SetProperty(QStringLiteral("Visible"), mVisible, true);
    Note->SetProperty(QStringLiteral("Enable"), mEnable, true);
}

// --- TPlxObjectList2 --------------------------------------------------------

void TPlxObjectList2::Construct()
{
    TPlxObjectList::Construct();
    // Items take their history from the list in JoinOwner, so it has to be set before the first
    // item is created.
    if (auto* owner = dynamic_cast<TPlxObject3*>(Owner()))
        mHistory = owner->History();
    else if (auto* list = dynamic_cast<TPlxObjectList2*>(Owner()))
        mHistory = list->History();
}

void TPlxObjectList2::EndUpdate(int Level)
{
    if (mUpdateCount <= 0)
        throw Exception(QStringLiteral("ERROR: TPlxObjectList2.EndUpdate"));
    mUpdateLevel = std::max(mUpdateLevel, Level);
    if (--mUpdateCount == 0)
        RunUpdate();
}

void TPlxObjectList2::RunUpdate()
{
    // Items come here through their own AfterUpdate whenever the list is outside a bracket. A call
    // that arrives during the list's update is dropped.
    if (mUpdating)
        return;
    mUpdating = true;
    try {
        BeforeUpdate();
        try {
            DoUpdate();
        } catch (...) {
            AfterUpdate();
            throw;
        }
        AfterUpdate();
    } catch (...) {
        mUpdating = false;
        throw;
    }
    mUpdating = false;
}

void TPlxObjectList2::AfterUpdate()
{
    // The same climb as in TPlxObject2::AfterUpdate; a change to one belongs in the other too.
    if (auto* owner = dynamic_cast<TPlxObject2*>(Owner())) {
        if (owner->UpdateCount() == 0)
            owner->RunUpdate();
    } else if (auto* list = dynamic_cast<TPlxObjectList2*>(Owner())) {
        if (list->UpdateCount() == 0)
            list->RunUpdate();
    }
    mUpdateLevel = 0;
}

bool TPlxObjectList2::Load(const QString& FileName)
{
    return Load(FileName, nullptr);
}

bool TPlxObjectList2::Save(const QString& FileName)
{
    return Save(FileName, nullptr);
}

bool TPlxObjectList2::Load(const QString& FileName, TPlxPacked* Pack)
{
    return LoadFile(FileName, [&](TPlxXml* xml) { return Load(xml, Pack); });
}

bool TPlxObjectList2::Save(const QString& FileName, TPlxPacked* Pack)
{
    return SaveFile(FileName, Pack, [&](TPlxXml* xml) { return Save(xml, Pack); });
}

bool TPlxObjectList2::Load(TPlxXml* Xml, TPlxPacked* Pack)
{
    // LoadDocument asks its target only for ClassName, SaveNote and LoadNote, which is how objects
    // and lists share it.
    return LoadDocument(*this, Xml, Pack);
}

bool TPlxObjectList2::Save(TPlxXml* Xml, TPlxPacked* Pack)
{
    return SaveDocument(*this, Xml, Pack);
}

bool TPlxObjectList2::LoadNote(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    if (!Note || Note->Name() != ClassName())
        return false;
    // No bracket is opened here, so items update the list as they are built unless the caller
    // holds BeginUpdate on it.
    LoadNoteProp(Note, Pack);
    return true;
}

bool TPlxObjectList2::SaveNote(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    try {
        Note->SetName(ClassName());
        SaveNoteProp(Note, Pack);
        return true;
    } catch (...) {
        LogSwallowed("TPlxObjectList2.SaveNote");
        return false;
    }
}

bool TPlxObjectList2::LoadNoteChild(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxXmlNote* child = Note ? Note->FindNote(ClassName()) : nullptr;
    if (!child)
        return false;
    // FindNote has already matched the class name, so the test in LoadNote is not needed again.
    LoadNoteProp(child, Pack);
    return true;
}

bool TPlxObjectList2::SaveNoteChild(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    // A raise passes through to the caller; the result is never False.
    SaveNoteProp(Note->CreateNote(ClassName()), Pack);
    return true;
}

void TPlxObjectList2::LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    // The old items go first, even when the note has no children, so a load replaces the list and
    // never merges into it.
    Clear(true);
    for (int i = 0; i < Note->NoteCount(); ++i) {
        TPlxXmlNote* child = Note->Note(i);
        try {
            const TPlxClass* cls = PlxObject::FindClass(child->Name());
            // An element whose class is unknown or cannot be created is passed over without an
            // error.
            if (!cls || !cls->Create)
                continue;
            TPlxObject* item = cls->Create(this);
            // A raise in here stops at the catch below, so LoadDocument does not restore the whole
            // list for one element. An item that is no TPlxObject4 keeps its constructed state.
            if (auto* persistent = dynamic_cast<TPlxObject4*>(item))
                persistent->LoadNote(child, Pack);
        } catch (...) {
            // One bad element costs only itself.
            LogSwallowed("TPlxObjectList2.LoadNoteProp");
        }
    }
}

// By default an item goes into a child element named after its class, the same name LoadNoteProp
// looks up with FindClass. Renaming a class therefore cuts it off from documents already saved.
void TPlxObjectList2::SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    // Items cut from the document stay in the list only for undo; they are
    // not part of what is saved.
    for (TPlxObject* item : Items())
        if (auto* persistent = dynamic_cast<TPlxObject4*>(item))
            if (!persistent->Delete())
                persistent->SaveNoteChild(Note, Pack);
}
