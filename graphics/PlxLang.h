#pragma once

// A language table on top of an INI tree: section = form, key = control and
// property, value = the translated text. The program makes one at start and
// leaves it unloaded.

#include "graphics/PlxIni.h"

#include <QStringList>

class TPlxLang : public TPlxObject {
    PLX_OBJECT(TPlxLang)

public:
    TPlxIni* Ini() const { return mIni.get(); }
    const QString& FileName() const { return mFileName; }
    void SetFileName(const QString& Value) { mFileName = Value; }
    QStringList& IgnoreList() { return mIgnoreList; }
    // The property names a translation treats as texts, numbers and floats.
    QStringList& StringList() { return mStringList; }
    const QStringList& IntegerList() const { return mIntegerList; }
    const QStringList& ExtendedList() const { return mExtendedList; }

    // From or to FileName, or the FileName property when it is empty.
    bool Load(const QString& FileName = QString());
    bool Save(const QString& FileName = QString());
    // Changes an existing key only.
    bool SetValue(const QString& Section, const QString& Key, const QString& Value);
    // The key's value trimmed of blanks, when it exists and is not blank.
    bool GetValue(const QString& Section, const QString& Key, QString& Value) const;

protected:
    void Construct() override;
    void Destruct() override;

private:
    TPlxOwned<TPlxIni> mIni;
    QString mFileName;
    QStringList mIgnoreList;
    QStringList mStringList;
    QStringList mIntegerList;
    QStringList mExtendedList;
};

// The program's one language table (made at start, freed at the end).
TPlxLang* Lang();
void CreateLang();
void FreeLang();
