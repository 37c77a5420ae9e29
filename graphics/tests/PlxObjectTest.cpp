// The object model: life cycle, names, list places and moves, list copies
// and the class registry.

#include "graphics/PlxObject.h"
#include "graphics/PlxObjectEx.h"
#include "graphics/PlxStartup.h"
#include "graphics/tests/PlxTestClasses.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace {

// Logs the life-cycle hooks and raises where told.
class TTestHooks : public TPlxObject {
    PLX_OBJECT(TTestHooks)

public:
    // Static because the first hooks run inside Create, before a test has a pointer to the object.
    // While it is null, nothing is logged.
    static inline QStringList* log = nullptr;
    // The switches are static for the same reason: a failure in Construct has to be arranged
    // before the object exists.
    static inline bool throwConstruct = false;
    static inline bool throwDestruct = false;
    static inline bool throwAssign = false;

    void BeforeAssign(TPlxObject*, TPlxObject*) override { Log("BeforeAssign"); }
    void AssignProps(TPlxObject*, TPlxObject*) override
    {
        // Logged before the throw, so the log shows that the hook was reached even when it fails.
        // Construct and Destruct do the same.
        Log("AssignProps");
        if (throwAssign)
            throw std::runtime_error("assign");
    }
    void AfterAssign(TPlxObject*, TPlxObject*) override { Log("AfterAssign"); }

protected:
    // The two owner hooks are the ones that pass the call on to the base class. Without that the
    // object would not get its place in the list, and the checks on IndexOf and Count would fail.
    void JoinOwner() override
    {
        Log("JoinOwner");
        TPlxObject::JoinOwner();
    }
    void Construct() override
    {
        Log("Construct");
        if (throwConstruct)
            throw std::runtime_error("construct");
    }
    void AfterConstruct() override { Log("AfterConstruct"); }
    void BeforeDestruct() override { Log("BeforeDestruct"); }
    void Destruct() override
    {
        Log("Destruct");
        if (throwDestruct)
            throw std::runtime_error("destruct");
    }
    // Passes the call on for the same reason as JoinOwner: the base class takes the object out of
    // its owner's list.
    void LeaveOwner() override
    {
        Log("LeaveOwner");
        TPlxObject::LeaveOwner();
    }

private:
    static void Log(const char* what)
    {
        if (log)
            log->append(QString::fromLatin1(what));
    }
};

// Connects the shared log to a local list for the length of a block. There is one log pointer, so
// two of these must not be alive together.
struct HookLog {
    QStringList entries;
    HookLog() { TTestHooks::log = &entries; }
    // Resets the switches as well as the pointer, so a block that makes Destruct fail cannot break
    // the objects of the next block. It runs however the block is left.
    ~HookLog()
    {
        TTestHooks::log = nullptr;
        TTestHooks::throwConstruct = TTestHooks::throwDestruct = TTestHooks::throwAssign = false;
    }
};

// A list of five items; the ones named in deleted are marked deleted.
struct FiveItems {
    TPlxOwned<TPlxObjectList> list = PlxCreate<TPlxObjectList>();
    // Plain pointers into the list, which owns the items. They are created in order, so item[i]
    // starts at place i, and the tables below rely on that.
    TTestItem* item[5];
    explicit FiveItems(std::initializer_list<int> deleted = {})
    {
        // Loops by reference so that each new pointer is written into the array and not into a
        // copy.
        for (auto*& i : item)
            i = TPlxObject::Create<TTestItem>(list.get());
        // Marks without removing: a deleted item keeps its place, so the indexes of the others do
        // not shift.
        for (int d : deleted)
            item[d]->SetDelete(true);
    }
};

} // namespace

TEST(PlxObject, FirstObjectOfARunEndsInOne)
{
    // This style starts the test program anew for the child process instead of just forking, so
    // the creation counter begins afresh even when other tests have run before. The child reports
    // through its exit code: 0 when the name matches, 1 when not.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fresh process: nothing has been created before the statement.
    EXPECT_EXIT(
        {
            auto object = PlxCreate<TPlxObject>();
            std::_Exit(object->UniqueName() == QStringLiteral("TPlxObject_1") ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(PlxObject, NamesCarryClassAndOneCounterForAllClasses)
{
    auto a = PlxCreate<TPlxObjectList>();
    auto b = PlxCreate<TTestItem>();
    // Read after both creations, so it is b's number, and a, created just before, has one less.
    // Creating any object in between would break this.
    const qint32 counter = TPlxObject::CreationCounter();
    EXPECT_EQ(b->UniqueName(), QStringLiteral("TTestItem_%1").arg(counter));
    EXPECT_EQ(a->UniqueName(), QStringLiteral("TPlxObjectList_%1").arg(counter - 1));
}

TEST(PlxObject, LifeCycleHooksRunInOrderAndSurviveExceptions)
{
    auto list = PlxCreate<TPlxObjectList>();
    {
        HookLog log;
        // Create returns after all three hooks have run, with the object already in the list.
        TTestHooks* object = TPlxObject::Create<TTestHooks>(list.get());
        EXPECT_EQ(log.entries, QStringList({"JoinOwner", "Construct", "AfterConstruct"}));
        EXPECT_EQ(list->IndexOf(object), 0);
        // Drops the creation entries so that the next comparison sees just the destruction.
        log.entries.clear();
        object->Free();
        // Leaving the owner comes last, so the object still has its place while Destruct runs, in
        // mirror order to joining first.
        EXPECT_EQ(log.entries, QStringList({"BeforeDestruct", "Destruct", "LeaveOwner"}));
        EXPECT_EQ(list->Count(), 0);
    }
    {
        // A Construct that raises still runs AfterConstruct; the half-made
        // object leaves the list and the caller gets the exception.
        HookLog log;
        TTestHooks::throwConstruct = true;
        EXPECT_THROW(TPlxObject::Create<TTestHooks>(list.get()), std::runtime_error);
        // Six entries although Create failed: the object had joined the list before Construct
        // raised, so the full teardown is needed to take it out again.
        EXPECT_EQ(log.entries, QStringList({"JoinOwner", "Construct", "AfterConstruct", "BeforeDestruct", "Destruct",
                                            "LeaveOwner"}));
        EXPECT_EQ(list->Count(), 0);
    }
    {
        HookLog log;
        TTestHooks* object = TPlxObject::Create<TTestHooks>(list.get());
        // Set after the creation, since it is Free that should fail here.
        TTestHooks::throwDestruct = true;
        // Fetched before Free, because the object is gone afterwards even though Free raised.
        const TPlxObjectHandle handle = object->Handle();
        EXPECT_THROW(object->Free(), std::runtime_error);
        EXPECT_TRUE(log.entries.contains(QStringLiteral("LeaveOwner")));
        EXPECT_EQ(list->Count(), 0);
        EXPECT_FALSE(handle);
    }
    {
        HookLog log;
        // Declared after the log, so at the end of the block the object is destroyed first and its
        // last hooks still write to a living list.
        auto object = PlxCreate<TTestHooks>();
        TTestHooks::throwAssign = true;
        log.entries.clear();
        // Assigning the object to itself is enough to run the hooks. AfterAssign follows in spite
        // of the exception, so what BeforeAssign opens can be closed.
        EXPECT_THROW(object->Assign(object.get()), std::runtime_error);
        EXPECT_EQ(log.entries, QStringList({"BeforeAssign", "AssignProps", "AfterAssign"}));
    }
}

TEST(PlxObject, ObjectsOutsideAListHaveNoPlaceAndDoNotMove)
{
    auto plain = PlxCreate<TTestItem>();
    auto owner = PlxCreate<TTestItem>();
    auto owned = PlxCreate<TTestItem>(owner.get());
    // Two ways of being outside a list: plain has no owner at all, and owned has one that is not a
    // list. Both answer -1.
    for (TPlxObject* object : {static_cast<TPlxObject*>(plain.get()), static_cast<TPlxObject*>(owned.get())}) {
        EXPECT_EQ(object->Index(), -1);
        object->ToFront();
        object->ToBack();
        object->ToUp();
        object->ToDown();
        // Quietly ignored, unlike Move on a list, which raises for a place it does not have.
        object->SetIndex(3);
        EXPECT_EQ(object->Index(), -1);
        // Without a place there are no neighbours on either side, so both questions are answered
        // with false.
        EXPECT_FALSE(object->IsFront());
        EXPECT_FALSE(object->IsBack());
    }
}

TEST(PlxObject, ValidCountSkipsDeletedItems)
{
    FiveItems all({0, 1, 2, 3, 4});
    EXPECT_EQ(all.list->Count(), 5);
    // Count still includes the marked items, so the two numbers part: 5 and 0 here, and below 5
    // less the 2 deleted gives 3.
    EXPECT_EQ(all.list->ValidCount(), 0);
    FiveItems some({1, 3});
    EXPECT_EQ(some.list->ValidCount(), 3);
}

TEST(PlxObject, FrontAndBackLookPastDeletedItems)
{
    struct Case {
        std::initializer_list<int> deleted;
        int item;
        bool front;
        bool back;
    };
    // The answers follow from the neighbours that are not deleted: IsFront is true when one exists
    // at a higher index, IsBack when one exists at a lower index. So the middle item of a full
    // list has both, the last has just IsBack and the first just IsFront. With 3 and 4 deleted,
    // item 2 has nothing valid above it, and IsFront is false.
    const Case cases[] = {
        {{}, 4, false, true},     // the last item
        {{0, 1}, 4, false, true}, // last, deleted ones before it
        {{3, 4}, 2, false, true}, // followed only by deleted items
        {{0, 1}, 2, true, false}, // preceded only by deleted items
        {{}, 0, true, false},     {{}, 2, true, true},
    };
    for (const Case& c : cases) {
        // A new list for each row, so the marks of one case do not reach the next.
        FiveItems five(c.deleted);
        SCOPED_TRACE(c.item);
        EXPECT_EQ(five.item[c.item]->IsFront(), c.front);
        EXPECT_EQ(five.item[c.item]->IsBack(), c.back);
    }
}

TEST(PlxObject, MovesSkipDeletedItems)
{
    enum Move { Front, Back, Up, Down };
    struct Case {
        std::initializer_list<int> deleted;
        int item;
        Move move;
        int index;
    };
    // The front is the highest index and the back is 0. Up goes to the next valid place above:
    // with 3 deleted, item 2 lands on 4; with 3 and 4 deleted it stays at 2. Down is not its
    // mirror: it goes straight to the lowest valid place below, so item 3 with 0 deleted lands on
    // 1, not on 2.
    const Case cases[] = {
        {{}, 2, Down, 0},     // the lowest valid index below it
        {{0, 1}, 2, Down, 2}, // nothing valid below: stays
        {{0}, 3, Down, 1},    {{}, 2, Up, 3}, {{3}, 2, Up, 4}, {{3, 4}, 2, Up, 2}, {{}, 1, Front, 4}, {{}, 3, Back, 0},
    };
    for (const Case& c : cases) {
        FiveItems five(c.deleted);
        TTestItem* item = five.item[c.item];
        switch (c.move) {
        case Front:
            item->ToFront();
            break;
        case Back:
            item->ToBack();
            break;
        case Up:
            item->ToUp();
            break;
        case Down:
            item->ToDown();
            break;
        }
        // The move is printed as its number in the enum, 0 for Front to 3 for Down.
        SCOPED_TRACE(::testing::Message() << "item " << c.item << " move " << c.move);
        EXPECT_EQ(item->Index(), c.index);
        // A move takes the item out and puts it back, so a lost or doubled entry would show here.
        EXPECT_EQ(five.list->Count(), 5);
    }
}

TEST(PlxObject, MoveOutsideTheListRaisesListError)
{
    FiveItems five;
    try {
        // Five items have the places 0 to 4, so 5 is the first one outside.
        five.list->Move(five.item[0], 5);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.ClassName(), QStringLiteral("EListError"));
    }
    auto stranger = PlxCreate<TTestItem>();
    // Place 0 exists, so the refusal comes from the item, which is not in this list.
    EXPECT_THROW(five.list->Move(stranger.get(), 0), Exception);
}

TEST(PlxObject, SortOrdersByPlaceInOwnListHighestFirst)
{
    FiveItems five;
    // A second list over the same items. Adding them does not change their own place, and that
    // place is the key for sorting.
    auto view = PlxCreate<TPlxObjectList>();
    for (int i : {1, 4, 0, 3})
        view->Add(five.item[i]);
    // An empty entry is allowed and has no place to compare, so sorting must cope with it; it ends
    // up last. The added order 1, 4, 0, 3 becomes 4, 3, 1, 0, null.
    view->Add(nullptr);
    view->Sort();
    const QList<TPlxObject*> expected = {five.item[4], five.item[3], five.item[1], five.item[0], nullptr};
    EXPECT_EQ(view->Items(), expected);
    // Emptied without freeing, because the items belong to the other list.
    view->Clear(false);
}

TEST(PlxObject, ClearFreesEveryItemExactlyOnce)
{
    // Items owned elsewhere, one listed twice, and one freed by the freeing
    // of another (an owned part listed beside its holder).
    auto list = PlxCreate<TPlxObjectList>();
    // Held by plain pointers, since Clear does the freeing and a smart pointer would free a second
    // time.
    auto document = TPlxObject::Create<TTestDocument>(nullptr);
    auto* part = TPlxObject::Create<TTestItem>(document->Items());
    auto* loose = TPlxObject::Create<TTestItem>(nullptr);
    // The entries are loose, part, document, loose. Freeing the document also frees the part, and
    // the last entry repeats the first, so Clear has to notice which of its entries are already
    // gone, in whatever order it works.
    list->Add(loose);
    list->Add(part);
    list->Add(document);
    list->Add(loose);
    // Collected before Clear, when the pointers may still be used.
    const TPlxObjectHandle handles[] = {loose->Handle(), document->Handle(), part->Handle()};
    list->Clear(true);
    EXPECT_EQ(list->Count(), 0);
    for (const TPlxObjectHandle& handle : handles)
        EXPECT_FALSE(handle);
}

TEST(PlxObject, ClearWithoutFreeOnlyEmpties)
{
    FiveItems five;
    auto view = PlxCreate<TPlxObjectList>();
    view->Add(five.item[0]);
    view->Clear(false);
    EXPECT_EQ(view->Count(), 0);
    // The item is alive and still first in its own list; just the view has forgotten it.
    EXPECT_EQ(five.item[0]->Index(), 0);
}

TEST(PlxObject, AssigningAListMakesADeepCopyOfTheSameClasses)
{
    auto source = PlxCreate<TPlxObjectList>();
    auto* a = TPlxObject::Create<TTestItem>(source.get());
    auto* b = TPlxObject::Create<TTestOther>(source.get());
    auto* c = TPlxObject::Create<TPlxObjectList>(source.get());
    a->SetValue(7);
    b->SetTitle(QStringLiteral("кнопка"));
    // The source now has four entries and the copy is expected to have three.
    source->Add(nullptr); // skipped

    auto target = PlxCreate<TPlxObjectList>();
    // If the old item were kept, the count would be 4 and the classes would be shifted by one.
    TPlxObject::Create<TTestItem>(target.get()); // replaced by the copy
    target->Assign(source.get());

    ASSERT_EQ(target->Count(), 3);
    const QStringList classes = {"TTestItem", "TTestOther", "TPlxObjectList"};
    for (int i = 0; i < 3; ++i) {
        // Each copy is a new object of the exact class of its original and belongs to the target,
        // so the two lists can be changed and freed apart from each other.
        TPlxObject* copy = target->Item(i);
        EXPECT_EQ(copy->ClassName(), classes[i]);
        EXPECT_EQ(copy->Owner(), target.get());
        EXPECT_NE(copy, source->Item(i));
    }
    // The properties come along too, which shows that the copies are assigned after they are
    // created.
    EXPECT_EQ(dynamic_cast<TTestItem*>(target->Item(0))->Value(), 7);
    EXPECT_EQ(dynamic_cast<TTestOther*>(target->Item(1))->Title(), QStringLiteral("кнопка"));
    EXPECT_EQ(source->Item(2), c);
    // Takes the empty entry out again before the source goes away.
    source->Remove(nullptr);

    // Assigning a list to itself keeps its items.
    target->Assign(target.get());
    EXPECT_EQ(target->Count(), 3);
}

TEST(PlxObject, RegistryFindsExactClassNamesOnly)
{
    PlxEngineStartup();
    struct Case {
        const char* name;
        bool found;
        bool creates;
    };
    // The rows with found but not creates are classes that are registered without a Create
    // function, so callers must test the pointer before using it. Names match by case, as the
    // lower-case row shows, and a class may exist without being registered: TPlxObject5 is used in
    // other tests but not found here.
    const Case cases[] = {
        {"TPlxObjectList2", true, true},     {"tplxobjectlist2", false, false}, {"TPlxObject", true, true},
        {"TPlxPackedBlockFile", true, true}, {"TPlxLang", true, true},          {"TPlxIniKey", true, true},
        {"TPlxHistory", true, false},        {"TPlxHistoryNote", true, false},  {"TPlxObject4", false, false},
        {"TPlxObject5", false, false},       {"TPlxXmlNote", false, false},     {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TPlxClass* cls = PlxObject::FindClass(QString::fromLatin1(c.name));
        EXPECT_EQ(cls != nullptr, c.found);
        EXPECT_EQ(cls && cls->Create, c.creates);
        if (cls && cls->Create) {
            // Created without an owner, so the smart pointer is what frees it at the end of the
            // round.
            TPlxOwned<TPlxObject> object(cls->Create(nullptr));
            EXPECT_EQ(object->ClassName(), QString::fromLatin1(c.name));
        }
    }
}
