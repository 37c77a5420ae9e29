#include "graphics/PlxObject.h"
#include "foundation/AppRegistry.h"

#include "graphics/PlxStartup.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace {

// Counts every object made in this run of the program; the first one is _1.
// Kept unsigned so that it wraps like the 32-bit counter it stands for.
quint32 creationCounter = 0;

std::vector<TPlxClass>& ClassList()
{
    static std::vector<TPlxClass> list;
    return list;
}

} // namespace

// --- TPlxObject -------------------------------------------------------------

TPlxObject::~TPlxObject() = default;

void TPlxObject::Init(TPlxObject* Owner)
{
    mSelf = std::make_shared<TPlxObject*>(this);
    ++creationCounter;
    mUniqueName = ClassName() + u'_' + QString::number(qint32(creationCounter));
    mOwner = Owner;
    try {
        JoinOwner();
        try {
            Construct();
        } catch (...) {
            AfterConstruct();
            throw;
        }
        AfterConstruct();
    } catch (...) {
        // Nothing of a half-made object stays behind: it leaves the owner's
        // list and is freed, and the caller sees the exception.
        try {
            Free();
        } catch (...) {
            // The exception that made the object fail is the one the caller sees.
            LogSwallowed("TPlxObject.Init");
        }
        throw;
    }
}

void TPlxObject::Free()
{
    // An object whose Destruct frees something that frees the object again
    // is freed once.
    if (mFreeing)
        return;
    mFreeing = true;
    std::exception_ptr error;
    try {
        BeforeDestruct();
    } catch (...) {
        error = std::current_exception();
    }
    try {
        Destruct();
    } catch (...) {
        if (!error)
            error = std::current_exception();
    }
    try {
        LeaveOwner();
    } catch (...) {
        if (!error)
            error = std::current_exception();
    }
    if (mSelf)
        *mSelf = nullptr;
    delete this;
    if (error)
        std::rethrow_exception(error);
}

qint32 TPlxObject::CreationCounter()
{
    return qint32(creationCounter);
}

void TPlxObject::JoinOwner()
{
    if (auto* list = dynamic_cast<TPlxObjectList*>(mOwner))
        list->Add(this);
}

void TPlxObject::LeaveOwner()
{
    if (auto* list = dynamic_cast<TPlxObjectList*>(mOwner))
        list->Remove(this);
}

void TPlxObject::Assign(TPlxObject* From, TPlxObject* Target)
{
    BeforeAssign(From, Target);
    try {
        AssignProps(From, Target);
    } catch (...) {
        AfterAssign(From, Target);
        throw;
    }
    AfterAssign(From, Target);
}

void TPlxObject::ChangeIndex(int NewIndex, int OldIndex)
{
    if (auto* list = dynamic_cast<TPlxObjectList*>(mOwner))
        list->Move(this, NewIndex);
}

void TPlxObject::SetIndex(int Value)
{
    const int old = GetIndex();
    if (Value != old)
        ChangeIndex(Value, old);
}

int TPlxObject::GetIndex() const
{
    if (auto* list = dynamic_cast<TPlxObjectList*>(mOwner))
        return list->IndexOf(this);
    return -1;
}

void TPlxObject::SetDelete(bool Value)
{
    const bool old = GetDelete();
    if (Value != old)
        ChangeDelete(Value, old);
}

bool TPlxObject::GetDelete() const
{
    return false;
}

bool TPlxObject::IsFront() const
{
    auto* list = dynamic_cast<TPlxObjectList*>(mOwner);
    if (!list)
        return false;
    const int index = list->IndexOf(this);
    if (index < 0)
        return false;
    for (int i = index + 1; i < list->Count(); ++i) {
        TPlxObject* item = list->Item(i);
        if (item && !item->Delete())
            return true;
    }
    return false;
}

bool TPlxObject::IsBack() const
{
    auto* list = dynamic_cast<TPlxObjectList*>(mOwner);
    if (!list)
        return false;
    const int index = list->IndexOf(this);
    for (int i = 0; i < index; ++i) {
        TPlxObject* item = list->Item(i);
        if (item && !item->Delete())
            return true;
    }
    return false;
}

void TPlxObject::ToFront()
{
    auto* list = dynamic_cast<TPlxObjectList*>(mOwner);
    if (list && list->IndexOf(this) >= 0)
        SetIndex(list->Count() - 1);
}

void TPlxObject::ToBack()
{
    auto* list = dynamic_cast<TPlxObjectList*>(mOwner);
    if (list && list->IndexOf(this) >= 0)
        SetIndex(0);
}

void TPlxObject::ToUp()
{
    auto* list = dynamic_cast<TPlxObjectList*>(mOwner);
    if (!list)
        return;
    const int index = list->IndexOf(this);
    if (index < 0)
        return;
    for (int i = index + 1; i < list->Count(); ++i) {
        TPlxObject* item = list->Item(i);
        if (item && !item->Delete()) {
            SetIndex(i);
            return;
        }
    }
}

void TPlxObject::ToDown()
{
    auto* list = dynamic_cast<TPlxObjectList*>(mOwner);
    if (!list)
        return;
    const int index = list->IndexOf(this);
    for (int i = 0; i < index; ++i) {
        TPlxObject* item = list->Item(i);
        if (item && !item->Delete()) {
            SetIndex(i);
            return;
        }
    }
}

void TPlxFree::operator()(TPlxObject* Object) const noexcept
{
    if (!Object)
        return;
    try {
        Object->Free();
    } catch (...) {
        // The object is gone all the same; a holder going out of scope has
        // nobody to report to.
        LogSwallowed("TPlxFree");
    }
}

// --- TPlxObjectList ---------------------------------------------------------

int TPlxObjectList::ValidCount() const
{
    int count = 0;
    for (TPlxObject* item : mItems)
        if (item && !item->GetDelete())
            ++count;
    return count;
}

void TPlxObjectList::Remove(TPlxObject* Item)
{
    const qsizetype index = mClearing > 0 ? mItems.lastIndexOf(Item) : mItems.indexOf(Item);
    if (index >= 0)
        mItems.removeAt(index);
}

int TPlxObjectList::IndexOf(const TPlxObject* Item) const
{
    return int(mItems.indexOf(const_cast<TPlxObject*>(Item)));
}

void TPlxObjectList::Move(TPlxObject* Item, int Index)
{
    // The item's place is looked up in this list: for a list that does not
    // own the item, its place in its owner's list would move another item.
    const int from = IndexOf(Item);
    if (from < 0 || Index < 0 || Index >= Count())
        throw Exception(QStringLiteral("List index out of bounds (%1)").arg(from < 0 ? from : Index),
                        QStringLiteral("EListError"));
    if (from != Index)
        mItems.move(from, Index);
}

void TPlxObjectList::Clear(bool Free)
{
    if (!Free) {
        mItems.clear();
        return;
    }
    // Items are watched through handles, so that an item listed twice, or
    // one freed by the freeing of another, is freed exactly once.
    while (!mItems.isEmpty()) {
        const QList<TPlxObject*> pass = mItems;
        std::vector<TPlxObjectHandle> handles;
        handles.reserve(pass.size());
        for (TPlxObject* item : pass)
            handles.push_back(item ? item->Handle() : TPlxObjectHandle());
        std::exception_ptr error;
        ++mClearing;
        for (qsizetype i = pass.size() - 1; i >= 0; --i) {
            if (TPlxObject* item = handles[size_t(i)].Get()) {
                try {
                    item->Free();
                } catch (...) {
                    if (!error)
                        error = std::current_exception();
                }
            }
        }
        --mClearing;
        // Items that stayed listed (owned elsewhere, or nil) leave as well.
        for (TPlxObject* item : pass)
            mItems.removeOne(item);
        if (error)
            std::rethrow_exception(error);
    }
}

void TPlxObjectList::Sort()
{
    // Nil entries take -1, the place of an object that is in no list, so
    // that the order stays a proper ordering.
    std::stable_sort(mItems.begin(), mItems.end(), [](const TPlxObject* a, const TPlxObject* b) {
        const int ia = a ? a->Index() : -1;
        const int ib = b ? b->Index() : -1;
        return ia > ib;
    });
}

void TPlxObjectList::AssignProps(TPlxObject* From, TPlxObject* Target)
{
    TPlxObject::AssignProps(From, Target);
    auto* from = dynamic_cast<TPlxObjectList*>(From);
    if (!from || (Target && !dynamic_cast<TPlxObjectList*>(Target)))
        return;
    if (from == this)
        return;
    Clear(true);
    std::vector<TPlxObjectHandle> sources;
    for (TPlxObject* item : from->Items())
        if (item)
            sources.push_back(item->Handle());
    for (const TPlxObjectHandle& source : sources) {
        TPlxObject* item = source.Get();
        if (!item)
            continue;
        TPlxObject* copy = item->NewInstance(this);
        copy->Assign(item, Target);
    }
}

void TPlxObjectList::Destruct()
{
    Clear(true);
    TPlxObject::Destruct();
}

// --- the class registry -----------------------------------------------------

void PlxObject::RegisterClass(const QString& Name, TPlxObjectFactory Create)
{
    ClassList().push_back(TPlxClass{Name, Create});
}

const TPlxClass* PlxObject::FindClass(const QString& Name)
{
    PlxEngineStartup();
    for (const TPlxClass& entry : ClassList())
        if (entry.Name == Name)
            return &entry;
    return nullptr;
}

void PlxObject::FreeClassList()
{
    ClassList().clear();
}
