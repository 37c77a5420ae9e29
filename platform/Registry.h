#pragma once

#include "platform/Exceptions.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>

class QSettings;

// Raised when a typed read finds no value of that name or one that is not of
// the type asked for, and when a value is read or written with no key open.
class ERegistryException : public Exception {
public:
    explicit ERegistryException(const QString& message) : Exception(message, QStringLiteral("ERegistryException")) {}
};

// The user's own key/value store, shared by every program of the product that
// runs for this user (Velmora and HLV read and write the same values).
//
// Keys are paths such as "\Software\Zel Software\Velmora" (either separator);
// values live under a key by name. All keys of the user are kept in one INI
// file, "<XDG config>/Zel Software/Velmora.ini", written through at every
// write, so a value written by one program is seen by the other at its next
// open. Booleans and integers are stored as integers, dates and times as
// ISO 8601 texts, strings as they are.
//
// Use: make one, OpenKey, read and write, let it go (or CloseKey).
class TRegistry {
public:
    TRegistry();
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    // The file holding every key of the user.
    static QString StoreFileName();

    // Opens key; with canCreate a missing key is made (it appears in the file
    // with its first value). False when the key is missing and may not be made,
    // or when the store cannot be read.
    bool OpenKey(const QString& key, bool canCreate);
    void CloseKey();
    bool KeyExists(const QString& key) const;
    // The key now open, without leading separator ("Software/Zel Software/Velmora"),
    // empty when none is.
    QString CurrentPath() const { return FCurrentPath; }

    bool ValueExists(const QString& name) const;
    bool DeleteValue(const QString& name);
    QStringList GetValueNames() const;

    // A missing value reads as an empty text; any stored value reads as its text.
    QString ReadString(const QString& name) const;
    void WriteString(const QString& name, const QString& value);

    // Raise ERegistryException when the value is missing or holds no integer.
    int ReadInteger(const QString& name) const;
    void WriteInteger(const QString& name, int value);
    qint64 ReadInt64(const QString& name) const;
    void WriteInt64(const QString& name, qint64 value);
    // Any integer other than 0 reads as true.
    bool ReadBool(const QString& name) const;
    void WriteBool(const QString& name, bool value);

    // Raise ERegistryException when the value is missing or holds no date.
    // Dates are local times written to the second ("2015-03-05T09:07:00").
    QDateTime ReadDateTime(const QString& name) const;
    void WriteDateTime(const QString& name, const QDateTime& value);
    QDate ReadDate(const QString& name) const;
    void WriteDate(const QString& name, const QDate& value);

private:
    QString FullName(const QString& name) const;
    QSettings& Store() const;
    void Flush();

    std::unique_ptr<QSettings> FSettings;
    QString FCurrentPath;
};
