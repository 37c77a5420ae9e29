#pragma once

// The root of every engine object, the plain object list, and the class
// registry through which documents recreate objects from their class names.
//
// Life cycle: an object is made by TPlxObject::Create<T>(Owner), which names
// it, joins the owner's list and runs the Construct hook with the object's
// full class in force; it is ended by Free(), which runs the Destruct hook and
// leaves the owner's list. Lists never own by membership: whoever is the
// Owner frees the object (a list frees its items when it is freed or
// cleared). A TPlxOwned<T> holds an object that has no list owner.

#include "platform/Exceptions.h"

#include <QList>
#include <QString>

#include <memory>

class TPlxObject;

// Makes a new object of one class with the given owner.
using TPlxObjectFactory = TPlxObject* (*)(TPlxObject* Owner);

// A reference to an engine object that knows when the object is gone: Get()
// answers nullptr once the object has been freed.
class TPlxObjectHandle {
public:
    TPlxObjectHandle() = default;

    TPlxObject* Get() const { return mCell ? *mCell : nullptr; }
    template <class T> T* As() const { return dynamic_cast<T*>(Get()); }
    explicit operator bool() const { return Get() != nullptr; }

private:
    friend class TPlxObject;
    explicit TPlxObjectHandle(std::shared_ptr<TPlxObject*> cell) : mCell(std::move(cell)) {}

    std::shared_ptr<TPlxObject*> mCell;
};

// Every engine class starts its body with PLX_OBJECT(itself): it gives the
// class its name, its factory and the virtual constructor, and keeps plain
// construction and destruction private to the life cycle above.
// clang-format off
#define PLX_OBJECT(Cls)                                                                                    \
    friend class ::TPlxObject;                                                                             \
                                                                                                           \
public:                                                                                                    \
    static QString StaticClassName() { return QStringLiteral(#Cls); }                                      \
    QString ClassName() const override { return StaticClassName(); }                                       \
    static ::TPlxObject* Factory(::TPlxObject* Owner) { return ::TPlxObject::Create<Cls>(Owner); }         \
    ::TPlxObject* NewInstance(::TPlxObject* Owner) const override { return Factory(Owner); }               \
                                                                                                           \
protected:                                                                                                 \
    Cls() = default;                                                                                       \
    ~Cls() override = default;                                                                             \
                                                                                                           \
private:
// clang-format on

class TPlxObject {
public:
    TPlxObject(const TPlxObject&) = delete;
    TPlxObject& operator=(const TPlxObject&) = delete;

    static QString StaticClassName() { return QStringLiteral("TPlxObject"); }
    virtual QString ClassName() const { return StaticClassName(); }
    static TPlxObject* Factory(TPlxObject* Owner) { return Create<TPlxObject>(Owner); }
    // The virtual constructor: a new object of this object's own class.
    virtual TPlxObject* NewInstance(TPlxObject* Owner) const { return Factory(Owner); }

    // Creates an object of class T with the given owner. When a hook raises,
    // the half-made object is freed again and the exception reaches the caller.
    template <class T> static T* Create(TPlxObject* Owner = nullptr)
    {
        T* object = new T();
        object->Init(Owner);
        return object;
    }

    // Ends the object: BeforeDestruct, Destruct, LeaveOwner, then the memory.
    // The object is gone even when a hook raised; the first exception is
    // passed on afterwards.
    void Free();

    TPlxObjectHandle Handle() const { return TPlxObjectHandle(mSelf); }

    const QString& UniqueName() const { return mUniqueName; }
    void SetUniqueName(const QString& Value) { mUniqueName = Value; }
    TPlxObject* Owner() const { return mOwner; }
    // Does not move the object between lists.
    void SetOwner(TPlxObject* Value) { mOwner = Value; }

    int Index() const { return GetIndex(); }
    virtual void SetIndex(int Value);
    virtual int GetIndex() const;
    bool Delete() const { return GetDelete(); }
    virtual void SetDelete(bool Value);
    virtual bool GetDelete() const;

    // Copies the properties of From into this object: BeforeAssign,
    // AssignProps, AfterAssign (the last also when AssignProps raised).
    void Assign(TPlxObject* From, TPlxObject* Target = nullptr);

    bool IsFront() const;
    bool IsBack() const;
    void ToFront();
    void ToBack();
    void ToUp();
    void ToDown();

    // The engine-wide creation counter (the number in the last unique name).
    static qint32 CreationCounter();

    virtual void BeforeAssign(TPlxObject* From, TPlxObject* Target) {}
    virtual void AssignProps(TPlxObject* From, TPlxObject* Target) {}
    virtual void AfterAssign(TPlxObject* From, TPlxObject* Target) {}

protected:
    TPlxObject() = default;
    virtual ~TPlxObject();

    virtual void JoinOwner();
    virtual void Construct() {}
    virtual void AfterConstruct() {}
    virtual void BeforeDestruct() {}
    virtual void Destruct() {}
    virtual void LeaveOwner();
    virtual void ChangeIndex(int NewIndex, int OldIndex);
    virtual void ChangeDelete(bool NewValue, bool OldValue) {}

private:
    void Init(TPlxObject* Owner);

    QString mUniqueName;
    TPlxObject* mOwner = nullptr;
    std::shared_ptr<TPlxObject*> mSelf;
    bool mFreeing = false;
};

// Frees an engine object held by a std::unique_ptr (see TPlxOwned).
struct TPlxFree {
    void operator()(TPlxObject* Object) const noexcept;
};

template <class T> using TPlxOwned = std::unique_ptr<T, TPlxFree>;

// Creates an object that nobody else owns and hands it to the caller.
template <class T> TPlxOwned<T> PlxCreate(TPlxObject* Owner = nullptr)
{
    return TPlxOwned<T>(TPlxObject::Create<T>(Owner));
}

// Holds references to objects without owning them.
class TPlxObjectList : public TPlxObject {
    PLX_OBJECT(TPlxObjectList)

public:
    const QList<TPlxObject*>& Items() const { return mItems; }
    TPlxObject* Item(int Index) const { return mItems.at(Index); }
    int Count() const { return int(mItems.size()); }
    // The number of items whose Delete is False.
    int ValidCount() const;

    void Add(TPlxObject* Item) { mItems.append(Item); }
    // Removes the first occurrence (while the list frees its items, the last
    // one); never frees.
    void Remove(TPlxObject* Item);
    int IndexOf(const TPlxObject* Item) const;
    // Raises EListError when Index or the item's place is outside the list.
    void Move(TPlxObject* Item, int Index);
    // With Free, frees every item once (last first) and empties the list;
    // without, only empties it.
    void Clear(bool Free);
    // The first item of class T or of a class derived from it.
    template <class T> T* FindIs() const
    {
        for (TPlxObject* item : mItems)
            if (T* found = dynamic_cast<T*>(item))
                return found;
        return nullptr;
    }
    // Orders the items by their place in their own owners' lists, highest first.
    void Sort();

    void AssignProps(TPlxObject* From, TPlxObject* Target) override;

protected:
    void Destruct() override;

private:
    QList<TPlxObject*> mItems;
    // Clear(true) frees from the back, and each item leaves the list as it
    // goes: looking for it from the back keeps freeing a long list linear.
    int mClearing = 0;
};

// One entry of the class registry. Create is empty for registered classes
// that are no engine objects: documents naming them recreate nothing.
struct TPlxClass {
    QString Name;
    TPlxObjectFactory Create = nullptr;
};

namespace PlxObject {

// Appends a class to the registry (no duplicate check: the first wins).
void RegisterClass(const QString& Name, TPlxObjectFactory Create);
template <class T> void RegisterClass()
{
    RegisterClass(T::StaticClassName(), &T::Factory);
}
// The first registered class whose name equals Name exactly (letter case
// counts), or nullptr. Starts the engine first when it has not been started.
const TPlxClass* FindClass(const QString& Name);
// Empties the registry (the engine's shut-down).
void FreeClassList();

} // namespace PlxObject
