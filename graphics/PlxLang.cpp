/*
 * Looks up and changes texts in an INI tree by section and key, and holds the single global table.
 * Lang gives null until CreateLang has run and again after FreeLang.
 */
#include "graphics/PlxLang.h"

namespace {

TPlxOwned<TPlxLang>& Global()
{
    static TPlxOwned<TPlxLang> lang;
    return lang;
}

} // namespace

void TPlxLang::Construct()
{
    TPlxObject::Construct();
    mIni = PlxCreate<TPlxIni>(this);
    mStringList = {QStringLiteral("Caption"), QStringLiteral("Hint")};
    mIntegerList = {QStringLiteral("ItemIndex")};
}

void TPlxLang::Destruct()
{
    mIni.reset();
    TPlxObject::Destruct();
}

bool TPlxLang::Load(const QString& FileName)
{
    // An empty argument falls back to the stored name; a name passed in is not remembered.
    return mIni->Load(FileName.isEmpty() ? mFileName : FileName);
}

bool TPlxLang::Save(const QString& FileName)
{
    return mIni->Save(FileName.isEmpty() ? mFileName : FileName);
}

bool TPlxLang::SetValue(const QString& Section, const QString& Key, const QString& Value)
{
    TPlxIniSection* section = mIni->Find(Section);
    TPlxIniKey* key = section ? section->Find(Key) : nullptr;
    if (!key)
        return false;
    key->SetValue(Value);
    return true;
}

bool TPlxLang::GetValue(const QString& Section, const QString& Key, QString& Value) const
{
    TPlxIniSection* section = mIni->Find(Section);
    TPlxIniKey* key = section ? section->Find(Key) : nullptr;
    if (!key)
        return false;
    const QString trimmed = key->Value().trimmed();
    // A blank entry counts as missing, and Value keeps what the caller put there.
    if (trimmed.isEmpty())
        return false;
    Value = trimmed;
    return true;
}

TPlxLang* Lang()
{
    return Global().get();
}

void CreateLang()
{
    // A second call replaces the table, so a pointer taken from Lang earlier must not be used
    // afterwards.
    Global() = PlxCreate<TPlxLang>();
}

void FreeLang()
{
    Global().reset();
}
