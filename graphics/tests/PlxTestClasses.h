#pragma once

// Small engine classes for the tests: a document item with one recorded
// property of each kind, a list that can hold a history, and helpers.

#include "graphics/PlxObjectEx.h"
#include "graphics/PlxXml.h"

#include <QLocale>

#include <functional>
#include <stdexcept>

// A document item: Value (Integer), Box (TFloatRect) and Title (string),
// each with the undoable setter, XML and history of every engine property.
class TTestItem : public TPlxObject6 {
    PLX_OBJECT(TTestItem)

public:
    int Value() const { return mValue; }
    void SetValue(int Value)
    {
        if (Value != mValue)
            ChangeValue(QStringLiteral("Value"), mValue, Value, mValue);
    }
    TFloatRect Box() const { return mBox; }
    void SetBox(const TFloatRect& Value)
    {
        if (!(Value == mBox))
            ChangeValue(QStringLiteral("Box"), mBox, Value, mBox);
    }
    QString Title() const { return mTitle; }
    void SetTitle(const QString& Value)
    {
        if (Value != mTitle)
            ChangeValue(QStringLiteral("Title"), mTitle, Value, mTitle);
    }

    int updates = 0;    // DoUpdate runs
    int lastLevel = -1; // UpdateLevel seen by the last DoUpdate
    std::function<void(TTestItem&)> onUpdate;
    bool throwInLoad = false;

    void AssignProps(TPlxObject* From, TPlxObject* Target) override
    {
        TPlxObject6::AssignProps(From, Target);
        if (auto* from = dynamic_cast<TTestItem*>(From)) {
            mValue = from->mValue;
            mBox = from->mBox;
            mTitle = from->mTitle;
        }
    }
    void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override
    {
        TPlxObject6::LoadNoteProp(Note, Pack);
        mValue = Note->GetProperty(QStringLiteral("Value"), 0);
        mBox = Note->GetProperty(QStringLiteral("Box"), TFloatRect{});
        mTitle = Note->GetProperty(QStringLiteral("Title"), QString());
        if (throwInLoad || Note->HasProperty(QStringLiteral("Explode")))
            throw std::runtime_error("load failed halfway");
    }
    void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override
    {
        TPlxObject6::SaveNoteProp(Note, Pack);
        Note->SetProperty(QStringLiteral("Value"), mValue, 0);
        Note->SetProperty(QStringLiteral("Box"), mBox, TFloatRect{});
        Note->SetProperty(QStringLiteral("Title"), mTitle, QString());
    }
    void HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note) override
    {
        if (Action == fha_Undo || Action == fha_Redo) {
            ReadHistory(Note, Action, QStringLiteral("Value"), mValue);
            ReadHistory(Note, Action, QStringLiteral("Box"), mBox);
            ReadHistory(Note, Action, QStringLiteral("Title"), mTitle);
        }
        TPlxObject6::HistoryApply(Action, Note);
    }

protected:
    void DoUpdate() override
    {
        ++updates;
        lastLevel = UpdateLevel();
        if (onUpdate)
            onUpdate(*this);
    }

private:
    int mValue = 0;
    TFloatRect mBox;
    QString mTitle;
};

// Another item class, for lists of mixed classes.
class TTestOther : public TTestItem {
    PLX_OBJECT(TTestOther)
};

// An item whose visibility is never copied by Assign, like a page's.
class TTestPageLike : public TTestItem {
    PLX_OBJECT(TTestPageLike)

public:
    bool VisibleIsCopied() const override { return false; }
};

// A document root: an item holding a list of items as an owned part, saved
// as its child element.
class TTestDocument : public TPlxObject5 {
    PLX_OBJECT(TTestDocument)

public:
    TPlxObjectList2* Items() const { return mItems.get(); }

    void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override
    {
        TPlxObject5::LoadNoteProp(Note, Pack);
        mItems->Clear(true);
        mItems->LoadNoteChild(Note, Pack);
    }
    void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override
    {
        TPlxObject5::SaveNoteProp(Note, Pack);
        mItems->SaveNoteChild(Note, Pack);
    }

protected:
    void Construct() override
    {
        TPlxObject5::Construct();
        mItems = PlxCreate<TPlxObjectList2>(this);
    }
    void Destruct() override
    {
        mItems.reset();
        TPlxObject5::Destruct();
    }

private:
    TPlxOwned<TPlxObjectList2> mItems;
};

// Registers the test classes (again after an engine restart).
inline void RegisterTestClasses()
{
    if (PlxObject::FindClass(TTestItem::StaticClassName()))
        return;
    PlxObject::RegisterClass<TTestItem>();
    PlxObject::RegisterClass<TTestOther>();
    PlxObject::RegisterClass<TTestDocument>();
}

// Sets the default locale for the lifetime of the object.
class LocaleScope {
public:
    explicit LocaleScope(const QLocale& locale) : FPrevious(QLocale()) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(FPrevious); }

private:
    QLocale FPrevious;
};

inline QLocale RussianLocale()
{
    return QLocale(QLocale::Russian, QLocale::Russia);
}
