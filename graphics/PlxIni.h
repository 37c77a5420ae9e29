#pragma once

// An INI file held as an object tree: sections in file order, each with its
// keys. Files follow the INI rules of the system the program came from:
// "[Section]" lines, "Key=Value" lines (blanks around both trimmed, a value
// in matching quotes unquoted), ";" comments, Windows-1251 text unless the
// file starts with a UTF-8 or UTF-16 byte order mark; the first of two equal
// section or key names wins.

#include "graphics/PlxObject.h"

class TPlxIniKey : public TPlxObject {
    PLX_OBJECT(TPlxIniKey)

public:
    const QString& Name() const { return mName; }
    void SetName(const QString& Value) { mName = Value; }
    const QString& Value() const { return mValue; }
    void SetValue(const QString& Value) { mValue = Value; }

private:
    QString mName;
    QString mValue;
};

class TPlxIniSection : public TPlxObject {
    PLX_OBJECT(TPlxIniSection)

public:
    const QString& Name() const { return mName; }
    void SetName(const QString& Value) { mName = Value; }
    // The keys, owned through their Owner (this list).
    TPlxObjectList* Keys() const { return mKeys.get(); }
    // The first key with exactly this name (letter case counts).
    TPlxIniKey* Find(const QString& Name) const;
    TPlxIniKey* AddKey(const QString& Name, const QString& Value);

protected:
    void Construct() override;
    void Destruct() override;

private:
    QString mName;
    TPlxOwned<TPlxObjectList> mKeys;
};

class TPlxIni : public TPlxObject {
    PLX_OBJECT(TPlxIni)

public:
    TPlxObjectList* Sections() const { return mSections.get(); }
    TPlxIniSection* Find(const QString& Name) const;
    TPlxIniSection* AddSection(const QString& Name);

    // Replaces the sections with those of the file; False when it cannot be
    // read.
    virtual bool Load(const QString& FileName);
    // Writes every key of every section in list order, replacing the file.
    virtual bool Save(const QString& FileName);

protected:
    void Construct() override;
    void Destruct() override;

private:
    TPlxOwned<TPlxObjectList> mSections;
};
