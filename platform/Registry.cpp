/*
 * Keeps named values under path-like keys in a single per-user INI file, through QSettings.
 * OpenKey builds a store object and remembers the normalized key path; the typed reads and writes
 * then join that path with the value name and reach the file through Store, which throws while no
 * key is open. Writes end in Flush, which syncs at once and turns a write error into an exception.
 * Integers and booleans share the 64-bit read and write, while dates travel as ISO texts.
 */
#include "platform/Registry.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <limits>

namespace {

// Empty parts are dropped, so "\Software\\A\" and "Software/A" both give "Software/A". A key made
// of separators alone gives the empty path, which stands for the root.
QString NormalizeKey(const QString& key)
{
    QString path = key;
    path.replace(u'\\', u'/');
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    return parts.join(u'/');
}

// Blanks around the number are accepted. Empty text, trailing letters or a number beyond 64 bits
// give false, with value set to 0.
bool ToInteger(const QString& text, qint64& value)
{
    bool ok = false;
    value = text.trimmed().toLongLong(&ok);
    return ok;
}

} // namespace

TRegistry::TRegistry() = default;

TRegistry::~TRegistry()
{
    CloseKey();
}

QString TRegistry::StoreFileName()
{
    QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/Zel Software/Velmora.ini");
}

// Const, yet hands out a changeable store: GetValueNames has to enter and leave a group, which
// alters the QSettings object.
QSettings& TRegistry::Store() const
{
    if (!FSettings)
        throw ERegistryException(QStringLiteral("No settings key is open"));
    return *FSettings;
}

bool TRegistry::OpenKey(const QString& key, bool canCreate)
{
    // The former key goes first, so after a false return no key is open and the reads and writes
    // throw.
    CloseKey();
    // A fresh store object for every open: it reads what the other program
    // wrote since this one last looked.
    auto settings = std::make_unique<QSettings>(StoreFileName(), QSettings::IniFormat);
    if (settings->status() != QSettings::NoError)
        return false;
    const QString path = NormalizeKey(key);
    // A key exists when it holds at least one value or subkey. The root is exempt and opens even
    // when the file is empty.
    if (!canCreate && !path.isEmpty()) {
        settings->beginGroup(path);
        const bool exists = !settings->childKeys().isEmpty() || !settings->childGroups().isEmpty();
        // Back to the root group: FullName gives full paths, and a group left open would be put in
        // front of them again.
        settings->endGroup();
        if (!exists)
            return false;
    }
    if (canCreate) {
        // Make sure the store's folder can take the file before saying yes.
        const QString folder = QFileInfo(StoreFileName()).absolutePath();
        if (!QDir().mkpath(folder))
            return false;
    }
    // The members change only after every check has passed, so the store and the path are set
    // together.
    FSettings = std::move(settings);
    FCurrentPath = path;
    return true;
}

void TRegistry::CloseKey()
{
    if (FSettings)
        FSettings->sync();
    FSettings.reset();
    FCurrentPath.clear();
}

// Uses a store object of its own, so it works with no key open and leaves the open key and its
// path as they are.
bool TRegistry::KeyExists(const QString& key) const
{
    QSettings settings(StoreFileName(), QSettings::IniFormat);
    const QString path = NormalizeKey(key);
    if (path.isEmpty())
        return true;
    settings.beginGroup(path);
    return !settings.childKeys().isEmpty() || !settings.childGroups().isEmpty();
}

// With "Software/A" open, "Speed" becomes "Software/A/Speed"; at the root the name stands alone,
// without a leading slash.
QString TRegistry::FullName(const QString& name) const
{
    return FCurrentPath.isEmpty() ? name : FCurrentPath + u'/' + name;
}

void TRegistry::Flush()
{
    QSettings& s = Store();
    s.sync();
    if (s.status() != QSettings::NoError)
        throw ERegistryException(QStringLiteral("Failed to write the settings file %1").arg(StoreFileName()));
}

bool TRegistry::ValueExists(const QString& name) const
{
    return FSettings && FSettings->contains(FullName(name));
}

bool TRegistry::DeleteValue(const QString& name)
{
    // Also false when no key is open, so this case returns false where the writes would throw.
    if (!ValueExists(name))
        return false;
    Store().remove(FullName(name));
    Flush();
    return true;
}

QStringList TRegistry::GetValueNames() const
{
    QSettings& s = Store();
    s.beginGroup(FCurrentPath);
    const QStringList names = s.childKeys();
    s.endGroup();
    return names;
}

QString TRegistry::ReadString(const QString& name) const
{
    return Store().value(FullName(name)).toString();
}

void TRegistry::WriteString(const QString& name, const QString& value)
{
    Store().setValue(FullName(name), value);
    Flush();
}

qint64 TRegistry::ReadInt64(const QString& name) const
{
    // Parsing goes through the text form, and a missing value raises instead of passing for 0.
    const QVariant v = Store().value(FullName(name));
    qint64 value = 0;
    if (!v.isValid() || !ToInteger(v.toString(), value))
        throw ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(name));
    return value;
}

int TRegistry::ReadInteger(const QString& name) const
{
    const qint64 value = ReadInt64(name);
    // Checked before narrowing: 3000000000 fits 64 bits but not an int, so it raises rather than
    // turning into another number.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(name));
    return static_cast<int>(value);
}

void TRegistry::WriteInt64(const QString& name, qint64 value)
{
    Store().setValue(FullName(name), QString::number(value));
    Flush();
}

void TRegistry::WriteInteger(const QString& name, int value)
{
    WriteInt64(name, value);
}

bool TRegistry::ReadBool(const QString& name) const
{
    return ReadInt64(name) != 0;
}

void TRegistry::WriteBool(const QString& name, bool value)
{
    WriteInt64(name, value ? 1 : 0);
}

QDateTime TRegistry::ReadDateTime(const QString& name) const
{
    const QVariant v = Store().value(FullName(name));
    const QDateTime value = QDateTime::fromString(v.toString().trimmed(), Qt::ISODate);
    if (!v.isValid() || !value.isValid())
        throw ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(name));
    return value;
}

void TRegistry::WriteDateTime(const QString& name, const QDateTime& value)
{
    if (!value.isValid())
        throw ERegistryException(QStringLiteral("Invalid date for '%1'").arg(name));
    // The text carries no zone, so the value is first moved to local time, which is how
    // ReadDateTime takes it back. Fractions of a second are dropped.
    Store().setValue(FullName(name), value.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    Flush();
}

QDate TRegistry::ReadDate(const QString& name) const
{
    const QVariant v = Store().value(FullName(name));
    const QString text = v.toString().trimmed();
    QDate value = QDate::fromString(text, Qt::ISODate);
    // A text with a time is accepted too: "2015-03-05T09:07:00" gives 2015-03-05 and the time is
    // dropped.
    if (!value.isValid())
        value = QDateTime::fromString(text, Qt::ISODate).date();
    if (!v.isValid() || !value.isValid())
        throw ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(name));
    return value;
}

void TRegistry::WriteDate(const QString& name, const QDate& value)
{
    if (!value.isValid())
        throw ERegistryException(QStringLiteral("Invalid date for '%1'").arg(name));
    Store().setValue(FullName(name), value.toString(Qt::ISODate));
    Flush();
}
