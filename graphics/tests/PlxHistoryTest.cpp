// The undo history: recording, undo and redo, trimming and dropping, and
// whole editing sessions checked through the saved document.

#include "graphics/PlxHistory.h"
#include "graphics/PlxObjectEx.h"
#include "graphics/PlxXml.h"
#include "graphics/tests/PlxTestClasses.h"

#include <gtest/gtest.h>

namespace {

// Remembers the order in which objects are freed.
class TFreeLogged : public TTestItem {
    PLX_OBJECT(TFreeLogged)

public:
    // One list for every instance, and null turns the logging off. The list belongs to the test
    // that sets the pointer.
    static inline QStringList* freed = nullptr;

protected:
    void Destruct() override
    {
        // The name is taken before the base class tears the object down.
        if (freed)
            freed->append(UniqueName());
        TTestItem::Destruct();
    }
};

struct Recording {
    TPlxHistory history;
    // Declared after the history, so it is destroyed first. The document and its items keep a
    // pointer to the history, which therefore has to outlive them.
    TPlxOwned<TTestDocument> document = PlxCreate<TTestDocument>();
    Recording()
    {
        document->SetHistory(&history);
        document->Items()->SetHistory(&history);
        // Switched on last, so that the set-up leaves no note and a test can count its own steps
        // from zero.
        history.SetEnable(true);
    }
    // The item is created inside the document's item list, so the returned pointer is only
    // borrowed. While the history is on, the creation itself is one undoable note.
    template <class T = TTestItem> T* NewItem() { return TPlxObject::Create<T>(document->Items()); }
    // The bytes serve as a snapshot of the whole document: two states are equal when their
    // snapshots are, so a test need not compare property by property.
    QByteArray Saved() const
    {
        TPlxXml xml;
        EXPECT_TRUE(document->Save(&xml, nullptr));
        return xml.SaveToBytes();
    }
};

} // namespace

TEST(PlxHistory, AnEditingSessionUndoesAndRedoesToEverySavedState)
{
    Recording doc;
    // states[0] is the empty document and states[i] the document after i notes. Each action below
    // must therefore add exactly one note and one state, or the indexes drift apart.
    QList<QByteArray> states{doc.Saved()};
    TTestItem* a = doc.NewItem();
    states << doc.Saved();
    a->SetValue(5);
    states << doc.Saved();
    a->SetBox(TFloatRect{1, 2, 3, 4.5f});
    states << doc.Saved();
    TTestOther* b = doc.NewItem<TTestOther>();
    states << doc.Saved();
    b->SetTitle(QStringLiteral("Главное меню"));
    states << doc.Saved();
    // This only marks the item as deleted. The object stays alive in memory, which is what lets
    // Undo bring it back.
    a->SetDelete(true);
    states << doc.Saved();
    b->SetVisible(false);
    states << doc.Saved();
    // Values in one change: one step.
    ASSERT_TRUE(doc.history.BeginChange(nullptr));
    b->SetValue(1);
    b->SetValue(2);
    b->SetEnable(false);
    doc.history.EndChange();
    states << doc.Saved();

    // Nine states give eight steps, because the first state was saved before anything was
    // recorded.
    const int steps = int(states.size()) - 1;
    ASSERT_EQ(int(doc.history.Notes().size()), steps);
    EXPECT_NE(states[5], states[6]); // the deleted item is not saved
    // The first Undo takes back step 8 and must give states[7]; the last one must give the empty
    // document, states[0].
    for (int i = steps - 1; i >= 0; --i) {
        doc.history.Undo();
        EXPECT_EQ(doc.Saved(), states[i]) << "after undoing to step " << i;
    }
    EXPECT_FALSE(doc.history.UndoEnable());
    for (int i = 1; i <= steps; ++i) {
        doc.history.Redo();
        EXPECT_EQ(doc.Saved(), states[i]) << "after redoing to step " << i;
    }
    EXPECT_FALSE(doc.history.RedoEnable());
}

TEST(PlxHistory, TwoChangesOfOnePropertyKeepTheFirstOldAndTheLastNewValue)
{
    TPlxHistory history;
    history.SetEnable(true);
    auto item = PlxCreate<TTestItem>();
    item->SetHistory(&history);
    // The open change makes both setters write into one note. The value goes 0, 3, 8; the note
    // keeps 0 for undo and 8 for redo, and the 3 in between is lost.
    ASSERT_TRUE(history.BeginChange(item.get()));
    item->SetValue(3);
    item->SetValue(8);
    history.EndChange();
    ASSERT_EQ(history.Notes().size(), 1u);
    QVariant undo, redo;
    ASSERT_TRUE(history.Notes()[0]->GetValue(item.get(), QStringLiteral("Value"), undo, redo));
    EXPECT_EQ(undo.toInt(), 0);
    EXPECT_EQ(redo.toInt(), 8);
    // Keys are found regardless of letter case.
    EXPECT_TRUE(history.Notes()[0]->GetValue(item->UniqueName().toUpper() + QStringLiteral(".VALUE")));
}

TEST(PlxHistory, AChangeThatRecordedNothingAddsNoNote)
{
    TPlxHistory history;
    history.SetEnable(true);
    auto item = PlxCreate<TTestItem>();
    // The change is opened and closed with no setter between, so EndChange throws its empty note
    // away, and the list and the position stay as they were.
    ASSERT_TRUE(history.BeginChange(item.get()));
    history.EndChange();
    EXPECT_TRUE(history.Notes().empty());
    EXPECT_EQ(history.Current(), 0);
    EXPECT_EQ(history.ActiveNote(), nullptr);
}

TEST(PlxHistory, TheHundredAndFirstNoteAppliesAndDropsTheOldest)
{
    Recording doc;
    // Both items are created unrecorded, so that the deletion below becomes the very first note.
    doc.history.SetEnable(false);
    TTestItem* doomed = doc.NewItem();
    TTestItem* worked = doc.NewItem();
    doc.history.SetEnable(true);
    // The handle turns false once its object is freed, which the raw pointer could not tell.
    const TPlxObjectHandle handle = doomed->Handle();
    doomed->SetDelete(true);
    // The deletion is note 1 and the values are notes 2 to 101. The last value pushes the deletion
    // out, and with it the object that was kept only for its undo.
    for (int i = 1; i <= 100; ++i)
        worked->SetValue(i);
    EXPECT_EQ(doc.history.Notes().size(), 100u);
    EXPECT_EQ(doc.history.Current(), 100);
    EXPECT_FALSE(handle); // its deletion can no longer be undone
    // The hundred notes left are all value changes. Undoing them walks from 100 back to 0, the old
    // value held by the oldest of them.
    for (int i = 0; i < 100; ++i)
        doc.history.Undo();
    EXPECT_EQ(worked->Value(), 0);
}

TEST(PlxHistory, ANewChangeAfterUndoDropsTheRedoNotesNewestFirst)
{
    Recording doc;
    QStringList freed;
    TFreeLogged::freed = &freed;
    TFreeLogged* first = doc.NewItem<TFreeLogged>();
    TFreeLogged* second = doc.NewItem<TFreeLogged>();
    // Copied now, because both objects are gone by the time the names are compared.
    const QString firstName = first->UniqueName(), secondName = second->UniqueName();
    // Undoing the two creations leaves both objects marked as deleted but still alive, held by the
    // notes that could redo them.
    doc.history.Undo();
    doc.history.Undo();
    EXPECT_TRUE(first->Delete());
    EXPECT_TRUE(second->Delete());
    EXPECT_TRUE(doc.history.RedoEnable());

    // The new item is created unrecorded, so that the redo notes are dropped by the value change
    // and not by a creation.
    doc.history.SetEnable(false);
    TTestItem* other = doc.NewItem();
    doc.history.SetEnable(true);
    other->SetValue(1);

    // The creation of second is the later note, so it goes first. Each dropped note frees the
    // object it alone kept.
    EXPECT_EQ(freed, QStringList({secondName, firstName}));
    EXPECT_EQ(doc.document->Items()->Count(), 1);
    EXPECT_FALSE(doc.history.RedoEnable());
    EXPECT_EQ(doc.history.Notes().size(), 1u);
    // Needed before the test ends: doc is declared before the list and so outlives it, and an item
    // freed with doc would write to a dead list.
    TFreeLogged::freed = nullptr;
}

TEST(PlxHistory, UndoingACreationDeletesRedoRestoresAndDroppingFrees)
{
    Recording doc;
    TTestItem* item = doc.NewItem();
    const TPlxObjectHandle handle = item->Handle();
    doc.history.Undo();
    EXPECT_TRUE(item->Delete());
    EXPECT_FALSE(item->Visible());
    doc.history.Redo();
    EXPECT_FALSE(item->Delete());
    EXPECT_TRUE(item->Visible());
    // The creation has to be on the redo side again, since only there does a new note drop it and
    // free the object.
    doc.history.Undo();
    doc.NewItem(); // a new note drops the redo end
    EXPECT_FALSE(handle);
    EXPECT_EQ(doc.history.Notes().size(), 1u);
    EXPECT_EQ(doc.document->Items()->Count(), 1);
}

TEST(PlxHistory, ClearLeavesNothingToUndoOrRedo)
{
    Recording doc;
    TTestItem* item = doc.NewItem();
    item->SetValue(1);
    // One of the two notes is undone, so Clear meets one note to undo and one to redo.
    doc.history.Undo();
    doc.history.Clear();
    EXPECT_FALSE(doc.history.UndoEnable());
    EXPECT_FALSE(doc.history.RedoEnable());
    EXPECT_EQ(doc.document->Items()->Count(), 1); // notes go, objects stay
}

TEST(PlxHistory, RectanglesComeBackWholeOrPartByPart)
{
    Recording doc;
    TTestItem* item = doc.NewItem();
    item->SetBox(TFloatRect{1, 2, 3, 4});
    item->SetBox(TFloatRect{10, 20, 30, 40});
    doc.history.Undo();
    EXPECT_EQ(item->Box(), (TFloatRect{1, 2, 3, 4}));

    // A note holding only the marker and the left edge puts back the left
    // edge alone.
    TPlxHistoryNote note(&doc.history);
    // The redo value comes first and the undo value second. The entry under the plain name is the
    // marker that a rectangle was recorded; its zeros are not used as coordinates.
    note.SetValue(item, QStringLiteral("Box"), 0, 0, false);
    note.SetValue(item, QStringLiteral("Box.X1"), 10.0f, -5.0f, false);
    note.AddTarget(item);
    note.Apply(fha_Undo);
    EXPECT_EQ(item->Box(), (TFloatRect{-5, 2, 3, 4}));

    // Without the marker nothing is read.
    TPlxHistoryNote bare(&doc.history);
    bare.SetValue(item, QStringLiteral("Box.X1"), 0.0f, 99.0f, false);
    // Starts as the item's own rectangle, so that the 99 in the note would show if it were read.
    TFloatRect box = item->Box();
    EXPECT_FALSE(bare.GetValue(item, QStringLiteral("Box"), fha_Undo, box));
    EXPECT_EQ(box, item->Box());
}

TEST(PlxHistory, WhileOffNothingIsRecorded)
{
    Recording doc;
    TTestItem* item = doc.NewItem();
    doc.history.SetEnable(false);
    const size_t notes = doc.history.Notes().size();
    EXPECT_FALSE(doc.history.BeginChange(item));
    item->SetValue(12);
    EXPECT_EQ(item->Value(), 12);
    EXPECT_EQ(doc.history.Notes().size(), notes);
}

TEST(PlxHistory, ValuesAreReadOnlyForUndoAndRedo)
{
    TPlxHistory history;
    TPlxHistoryNote note(&history);
    note.SetValue(QStringLiteral("X.Value"), 2, 1, false);
    QVariant value;
    EXPECT_TRUE(note.GetValue(QStringLiteral("X.Value"), fha_Undo, value));
    EXPECT_EQ(value.toInt(), 1);
    EXPECT_TRUE(note.GetValue(QStringLiteral("X.Value"), fha_Redo, value));
    EXPECT_EQ(value.toInt(), 2);
    // For a key that exists, actions other than undo and redo throw. For a missing key, as below,
    // the same action only returns false.
    for (TPlxHistoryAction action : {fha_Apply, fha_Abort}) {
        try {
            note.GetValue(QStringLiteral("X.Value"), action, value);
            FAIL() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("ERROR: HistoryNote.GetValue"));
        }
    }
    // Set to something else first, to show that a failed lookup also clears the result.
    value = 5;
    EXPECT_FALSE(note.GetValue(QStringLiteral("Y.Value"), fha_Apply, value));
    EXPECT_EQ(value.toInt(), 0);
    // Replace also overwrites the undo value.
    note.SetValue(QStringLiteral("X.Value"), 3, 7, true);
    EXPECT_TRUE(note.GetValue(QStringLiteral("X.Value"), fha_Undo, value));
    EXPECT_EQ(value.toInt(), 7);
}

TEST(PlxHistory, AbortPutsBackWhatTheChangeRecorded)
{
    Recording doc;
    TTestItem* item = doc.NewItem();
    const size_t notes = doc.history.Notes().size();
    ASSERT_TRUE(doc.history.BeginChange(item));
    // Changes nest by counting, and each successful BeginChange needs its own EndChange.
    ASSERT_TRUE(doc.history.BeginChange(item));
    item->SetValue(9);
    item->SetTitle(QStringLiteral("x"));
    doc.history.AbortChange();
    EXPECT_EQ(item->Value(), 0);
    EXPECT_EQ(item->Title(), QString());
    EXPECT_EQ(doc.history.Notes().size(), notes);
    // The abort has put the values back, but the two open calls still have to be closed. After
    // that the counter is negative, which means no change is open.
    doc.history.EndChange();
    doc.history.EndChange();
    EXPECT_LT(doc.history.ActiveRef(), 0);
    // The count starts again at 1, so nothing of the aborted change carries over into this one.
    ASSERT_TRUE(doc.history.BeginChange(item));
    EXPECT_EQ(doc.history.ActiveRef(), 1);
    item->SetValue(1);
    doc.history.EndChange();
    EXPECT_EQ(doc.history.Notes().size(), notes + 1);
}

TEST(PlxHistory, NotesSkipObjectsThatAreGone)
{
    Recording doc;
    TTestItem* item = doc.NewItem();
    item->SetValue(4);
    // Unlike SetDelete, this destroys the object at once, although two notes still refer to it.
    // They must lose it as a target, or the undo steps below would touch freed memory.
    item->Free();
    EXPECT_TRUE(doc.history.Notes().back()->TargetList().isEmpty());
    doc.history.Undo();
    doc.history.Undo();
    doc.history.Redo();
    doc.history.SetDepth(0);
    EXPECT_TRUE(doc.history.Notes().empty());
}

TEST(PlxHistory, RemovingADoneNoteKeepsTheOthers)
{
    Recording doc;
    TTestItem* a = doc.NewItem();
    TTestItem* b = doc.NewItem();
    const TPlxObjectHandle ha = a->Handle(), hb = b->Handle();
    b->SetValue(3);
    ASSERT_EQ(doc.history.Notes().size(), 3u);
    // This note holds the creation of a, which is already done. Removing it moves the position
    // from 3 to 2 and frees nothing; the next Undo still finds the value change of b.
    doc.history.Remove(doc.history.Notes()[0].get());
    EXPECT_EQ(doc.history.Notes().size(), 2u);
    EXPECT_EQ(doc.history.Current(), 2);
    EXPECT_TRUE(ha);
    EXPECT_TRUE(hb);
    doc.history.Undo();
    EXPECT_EQ(b->Value(), 0);
}

TEST(PlxHistory, CurrentAndDepthStayWithinTheNotes)
{
    Recording doc;
    TTestItem* item = doc.NewItem();
    item->SetValue(1);
    // There are two notes, so 50 is limited to 2.
    doc.history.SetCurrent(50);
    EXPECT_EQ(doc.history.Current(), 2);
    EXPECT_EQ(doc.history.Notes().size(), 2u);
    // A negative depth works like zero and drops all the notes.
    doc.history.SetDepth(-3);
    EXPECT_TRUE(doc.history.Notes().empty());
    EXPECT_EQ(doc.history.Current(), 0);
}

TEST(PlxHistory, UndoAndRedoReportTheirAction)
{
    Recording doc;
    QList<TPlxHistoryAction> actions;
    void* sender = nullptr;
    doc.history.OnAction = [&](void* s, TPlxHistoryAction action) {
        sender = s;
        actions.append(action);
    };
    // Creation and value make two notes. One Undo and one Redo bring the position back to the end,
    // so the second Redo has no note to apply.
    doc.NewItem()->SetValue(1);
    doc.history.Undo();
    doc.history.Redo();
    doc.history.Redo(); // nothing to redo: no report
    EXPECT_EQ(actions, QList<TPlxHistoryAction>({fha_Undo, fha_Redo}));
    EXPECT_EQ(sender, &doc.history);
}
