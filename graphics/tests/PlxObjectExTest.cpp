// Update nesting, history binding, visibility and deletion, caching.

#include "graphics/PlxObjectEx.h"
#include "graphics/PlxHistory.h"
#include "graphics/PlxXml.h"
#include "graphics/tests/PlxTestClasses.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A document whose history records.
struct Recording {
    // Declared before document because members are destroyed in reverse order: the document and
    // its items go first, while the history they point to still exists.
    TPlxHistory history;
    TPlxOwned<TTestDocument> document = PlxCreate<TTestDocument>();
    // Recording is switched on last, so building and binding the document leaves no note. The
    // tests below count on that: after one NewItem they expect exactly one note.
    Recording()
    {
        document->SetHistory(&history);
        // The list is bound separately because it is the owner of what NewItem creates, and new
        // objects take their history from their owner.
        document->Items()->SetHistory(&history);
        history.SetEnable(true);
    }
    // The item belongs to the document's list, so callers must not free it. The pointer goes stale
    // once a trimmed history drops a deleted item.
    TTestItem* NewItem() { return TPlxObject::Create<TTestItem>(document->Items()); }
};

} // namespace

TEST(PlxObjectEx, NestedBracketsRunOneUpdateWithTheLargestLevel)
{
    auto item = PlxCreate<TTestItem>();
    // Cleared so that the count covers just the brackets below, whatever creation did.
    item->updates = 0;
    item->BeginUpdate();
    item->BeginUpdate();
    item->BeginUpdate();
    // The three closings take the count from 3 to 2, 1 and 0. Each hands in a level, here 0, 2 and
    // 1, and the update waits for the last one.
    item->EndUpdate(0);
    item->EndUpdate(2);
    EXPECT_EQ(item->updates, 0);
    item->EndUpdate(1);
    EXPECT_EQ(item->updates, 1);
    // The 2 came from the middle closing, so the largest level is kept rather than the first (0)
    // or the last (1).
    EXPECT_EQ(item->lastLevel, 2);
    // The level has to fall back with the count, or the next bracket would start with the old 2 as
    // its minimum.
    EXPECT_EQ(item->UpdateLevel(), 0);
    EXPECT_EQ(item->UpdateCount(), 0);
}

TEST(PlxObjectEx, ChildChangesWaitForTheOwnersBracket)
{
    auto owner = PlxCreate<TTestItem>();
    // Declared after owner, so at the end of the test the child goes first and can still reach its
    // owner.
    auto child = PlxCreate<TTestItem>(owner.get());
    owner->updates = 0;
    owner->BeginUpdate();
    // No bracket is open on the child itself; its two changes pass upwards and are held by the
    // owner's open bracket, which merges them into one update.
    child->SetValue(5);
    child->SetValue(6);
    EXPECT_EQ(owner->updates, 0);
    owner->EndUpdate(0);
    EXPECT_EQ(owner->updates, 1);
    // The child's change does not raise the owner's level.
    EXPECT_EQ(owner->lastLevel, 0);
    // With the bracket closed, a child's change reaches the owner at once and takes the count from
    // 1 to 2.
    child->SetValue(7);
    EXPECT_EQ(owner->updates, 2);
}

TEST(PlxObjectEx, ListItemsNotifyThroughTheListToItsHolder)
{
    auto holder = PlxCreate<TTestItem>();
    // The list sits between item and holder: the item's owner is the list and the list's owner is
    // the holder, so a notification has two steps to climb.
    auto list = PlxCreate<TPlxObjectList2>(holder.get());
    auto* item = TPlxObject::Create<TTestItem>(list.get());
    holder->updates = 0;
    item->SetValue(1);
    EXPECT_EQ(holder->updates, 1);
    // A bracket on the middle link is enough to hold notifications back: the two changes stop at
    // the list, and closing it sends one on, so the holder goes from 1 to 2.
    list->BeginUpdate();
    item->SetValue(2);
    item->SetValue(3);
    EXPECT_EQ(holder->updates, 1);
    list->EndUpdate(0);
    EXPECT_EQ(holder->updates, 2);
}

TEST(PlxObjectEx, AnUpdateThatChangesItsObjectDoesNotRunTwice)
{
    auto item = PlxCreate<TTestItem>();
    item->updates = 0;
    // The callback changes the object from inside its own update, and to a new value each time. If
    // that change started another update, the two would call each other without end. Here 10
    // becomes 11 within a single run.
    item->onUpdate = [](TTestItem& self) { self.SetValue(self.Value() + 1); };
    item->SetValue(10);
    EXPECT_EQ(item->updates, 1);
    EXPECT_EQ(item->Value(), 11);
}

TEST(PlxObjectEx, UnmatchedEndUpdateRaisesAndKeepsTheCountAtZero)
{
    auto item = PlxCreate<TTestItem>();
    try {
        item->EndUpdate(2);
        // FAIL returns from the test, so this line is reached just when EndUpdate did not raise.
        // The checks on the count come after the catch and need the exception to have been caught.
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("ERROR: TPlxObject2.EndUpdate"));
    }
    // A count left at -1 would spoil later brackets: the next opening would bring it to 0 and its
    // closing back to -1, so the closing step would not land on zero and no update would run.
    EXPECT_EQ(item->UpdateCount(), 0);
    item->updates = 0;
    item->SetValue(3); // later brackets still reach zero
    EXPECT_EQ(item->updates, 1);

    auto list = PlxCreate<TPlxObjectList2>();
    // The list reports the error under its own class name, which tells the two kinds of unmatched
    // call apart.
    try {
        list->EndUpdate(0);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("ERROR: TPlxObjectList2.EndUpdate"));
    }
    EXPECT_EQ(list->UpdateCount(), 0);
}

TEST(PlxObjectEx, AFailingUpdateStillFinishesAndCanRunAgain)
{
    auto owner = PlxCreate<TTestItem>();
    auto item = PlxCreate<TTestItem>(owner.get());
    owner->updates = 0;
    // The exception starts in the update, which runs inside SetValue, so the caller of the setter
    // receives it.
    item->onUpdate = [](TTestItem&) { throw std::runtime_error("update"); };
    EXPECT_THROW(item->SetValue(1), std::runtime_error);
    EXPECT_EQ(owner->updates, 1); // AfterUpdate ran: the owner was told
    EXPECT_EQ(item->UpdateCount(), 0);
    // The value was stored before the update ran, and a failing update does not roll it back.
    EXPECT_EQ(item->Value(), 1);
    // With the callback gone, the next change has to update normally. A count or a running mark
    // left behind by the failure would suppress it.
    item->onUpdate = nullptr;
    item->updates = 0;
    item->SetValue(2);
    EXPECT_EQ(item->updates, 1);
}

TEST(PlxObjectEx, CreationIsOneNoteOnlyWhileRecording)
{
    Recording doc;
    TTestItem* item = doc.NewItem();
    ASSERT_EQ(doc.history.Notes().size(), 1u);
    // Refers into the history's own note, so it may be used just as long as that note is kept.
    const TPlxHistoryNote& note = *doc.history.Notes()[0];
    // One name entry, built from the object's unique name and the action, shows that creation is
    // recorded as a single step instead of one entry per property.
    EXPECT_EQ(note.NameValue(), QStringList({item->UniqueName() + QStringLiteral(".Create")}));
    EXPECT_EQ(note.TargetList(), QList<TPlxObject*>({item}));
    // Recording must still be on after the creation, or the changes that follow would be lost
    // without a sign.
    EXPECT_TRUE(doc.history.Enable());
    EXPECT_EQ(item->History(), &doc.history);

    doc.history.SetEnable(false);
    doc.NewItem();
    EXPECT_EQ(doc.history.Notes().size(), 1u);
}

TEST(PlxObjectEx, CreatingInsideAnOpenChangeJoinsIt)
{
    Recording doc;
    // Opens an outer change by hand. Whatever is recorded before EndChange goes into its note
    // instead of opening one of its own.
    ASSERT_TRUE(doc.history.BeginChange(nullptr));
    TTestItem* a = doc.NewItem();
    TTestItem* b = doc.NewItem();
    a->SetValue(4);
    doc.history.EndChange();
    ASSERT_EQ(doc.history.Notes().size(), 1u);
    // Three actions, two targets: a was created and then changed, yet it is listed once. The order
    // is that of first use.
    EXPECT_EQ(doc.history.Notes()[0]->TargetList(), QList<TPlxObject*>({a, b}));
    // Back at zero, which shows that the inner changes closed as often as they opened.
    EXPECT_EQ(doc.history.ActiveRef(), 0);
}

TEST(PlxObjectEx, SettingAPropertyToItsValueRecordsNothing)
{
    Recording doc;
    TTestItem* item = doc.NewItem();
    // Creating the item has already left a note, so the comparison is with this number and not
    // with zero.
    const size_t notes = doc.history.Notes().size();
    item->updates = 0;
    // True, true and 0 are the values a new item starts with. Each setter compares first, and an
    // equal value causes neither a note nor an update.
    item->SetVisible(true);
    item->SetEnable(true);
    item->SetValue(0);
    EXPECT_EQ(doc.history.Notes().size(), notes);
    EXPECT_EQ(item->updates, 0);
}

TEST(PlxObjectEx, DeletingHidesUndoShowsAndTrimmingFrees)
{
    Recording doc;
    TTestItem* item = doc.NewItem();
    // Taken while the item lives: the handle turns false when the object is freed, whereas the raw
    // pointer would dangle and could not be tested.
    const TPlxObjectHandle handle = item->Handle();
    item->SetDelete(true);
    EXPECT_TRUE(item->Delete());
    EXPECT_FALSE(item->Visible());
    const TPlxHistoryNote& note = *doc.history.Notes().back();
    EXPECT_EQ(note.NameValue(), QStringList({item->UniqueName() + QStringLiteral(".Delete")}));
    // Deleting marks and hides the item but leaves it at its place in the list, which is what lets
    // undo bring the same object back.
    EXPECT_EQ(doc.document->Items()->IndexOf(item), 0);

    doc.history.Undo();
    EXPECT_FALSE(item->Delete());
    EXPECT_TRUE(item->Visible());
    // Redone so that the item is in the deleted state when its note is trimmed; after the undo
    // alone it would be alive.
    doc.history.Redo();
    EXPECT_TRUE(item->Delete());

    // The delete note falls off the old end: the object goes for good.
    doc.history.SetDepth(0);
    // From here the item pointer is invalid; just the handle and the list may be asked.
    EXPECT_FALSE(handle);
    EXPECT_EQ(doc.document->Items()->Count(), 0);
}

TEST(PlxObjectEx, TrimmingNeverFreesAnObjectThatIsAlive)
{
    // Deleted, then brought back by a later change (not by undo): dropping
    // the deleting note must not take the living object with it.
    Recording doc;
    TTestItem* item = doc.NewItem();
    const TPlxObjectHandle handle = item->Handle();
    item->SetDelete(true);
    // A change of its own, with its own note, so the deleting note stays in the history although
    // the item is alive again. Trimming therefore has to look at the item's present state, not at
    // what the note once did.
    item->SetDelete(false);
    doc.history.SetDepth(0);
    EXPECT_TRUE(handle);
    EXPECT_TRUE(item->Visible());
}

TEST(PlxObjectEx, ForceKeepsAWholeDragInOneNote)
{
    Recording doc;
    TTestItem* item = doc.NewItem();
    const size_t notes = doc.history.Notes().size();
    // While force is on, changes of different properties share one note: five values and one
    // visibility make six changes and a single new entry.
    item->SetForce(true);
    for (int i = 1; i <= 5; ++i)
        item->SetValue(i);
    item->SetVisible(false);
    item->SetForce(false);
    ASSERT_EQ(doc.history.Notes().size(), notes + 1);
    doc.history.Undo();
    // Undo goes back to the state before the drag, 0, and not to the last step, 4.
    EXPECT_EQ(item->Value(), 0);
    EXPECT_TRUE(item->Visible());
}

TEST(PlxObjectEx, AssignCopiesStateButNeverAPagesVisibility)
{
    auto page = PlxCreate<TTestPageLike>();
    page->SetVisible(false);
    page->SetEnable(false);
    page->SetDelete(true);
    auto target = PlxCreate<TTestItem>();
    target->updates = 0;
    target->Assign(page.get());
    // The page was hidden twice over, by SetVisible and by SetDelete, yet the target stays visible
    // even though it takes the deleted mark.
    EXPECT_TRUE(target->Visible());
    EXPECT_FALSE(target->Enable());
    EXPECT_TRUE(target->Delete());
    EXPECT_EQ(target->updates, 1); // one update, at the end of the assignment

    // The same target class with an ordinary source does take the visibility, so it is the class
    // of the source that decides.
    auto plain = PlxCreate<TTestItem>();
    plain->SetVisible(false);
    auto other = PlxCreate<TTestItem>();
    other->Assign(plain.get());
    EXPECT_FALSE(other->Visible());
}

TEST(PlxObjectEx, VisibleAndEnableAreWrittenOnlyWhenFalse)
{
    struct Case {
        bool visible;
        bool enable;
        QList<QPair<QString, QString>> written;
    };
    // True is the default and is left out of the note. When both are false, Visible comes before
    // Enable, and the comparison below depends on that order.
    const Case cases[] = {
        {true, true, {}},
        {false, true, {{"Visible", "0"}}},
        {false, false, {{"Visible", "0"}, {"Enable", "0"}}},
        {true, false, {{"Enable", "0"}}},
    };
    for (const Case& c : cases) {
        auto item = PlxCreate<TPlxObject5>();
        item->SetVisible(c.visible);
        item->SetEnable(c.enable);
        TPlxXmlNote note;
        ASSERT_TRUE(item->SaveNote(&note, nullptr));
        EXPECT_EQ(note.Name(), QStringLiteral("TPlxObject5"));
        EXPECT_EQ(note.Properties(), c.written);

        auto loaded = PlxCreate<TPlxObject5>();
        // Starts from the opposite of what is expected, so loading has to set each property,
        // including one that the note leaves out. For true and true the note is empty and both
        // flags must still turn from false to true.
        loaded->SetVisible(!c.visible);
        loaded->SetEnable(!c.enable);
        ASSERT_TRUE(loaded->LoadNote(&note, nullptr));
        EXPECT_EQ(loaded->Visible(), c.visible);
        EXPECT_EQ(loaded->Enable(), c.enable);
    }
}

TEST(PlxObjectEx, CacheReferencesAreCounted)
{
    auto item = PlxCreate<TPlxObject6>();
    item->BeginCache(nullptr, TRect{0, 0, 10, 10});
    item->BeginCache(nullptr, TRect{0, 0, 10, 10});
    EXPECT_EQ(item->CacheRef(), 2);
    item->EndCache();
    item->EndCache();
    EXPECT_EQ(item->CacheRef(), 0);
}

TEST(PlxObjectEx, ListsTakeTheHistoryOfTheirHolderAndPassItOn)
{
    // Declared first and so destroyed last, after the objects that refer to it.
    TPlxHistory history;
    auto holder = PlxCreate<TTestItem>();
    // Must come before the list is created, since the list picks up its holder's history at
    // creation.
    holder->SetHistory(&history);
    auto list = PlxCreate<TPlxObjectList2>(holder.get());
    EXPECT_EQ(list->History(), &history);
    auto* item = TPlxObject::Create<TTestItem>(list.get());
    EXPECT_EQ(item->History(), &history);
    // Here the owner is a plain item, not a list, and the history is passed on all the same.
    auto* nested = TPlxObject::Create<TTestItem>(item);
    EXPECT_EQ(nested->History(), &history);
    // No smart pointer holds nested, so the test frees it itself, while its owner is still alive.
    nested->Free();
}
