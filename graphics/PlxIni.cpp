#include "graphics/PlxIni.h"

#include "foundation/AnsiCodePage.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>

namespace {

QString DecodeIni(const QByteArray& Bytes)
{
    if (Bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(Bytes.mid(3));
    if (Bytes.startsWith("\xFF\xFE")) {
        QStringDecoder decoder(QStringDecoder::Utf16LE);
        return decoder(Bytes.mid(2));
    }
    if (Bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(QStringDecoder::Utf16BE);
        return decoder(Bytes.mid(2));
    }
    return AnsiToUnicode(Bytes);
}

QString Unquote(const QString& Value)
{
    if (Value.size() >= 2 &&
        ((Value.startsWith(u'"') && Value.endsWith(u'"')) || (Value.startsWith(u'\'') && Value.endsWith(u'\''))))
        return Value.mid(1, Value.size() - 2);
    return Value;
}

} // namespace

// --- TPlxIniSection ---------------------------------------------------------

void TPlxIniSection::Construct()
{
    TPlxObject::Construct();
    mKeys = PlxCreate<TPlxObjectList>(this);
}

void TPlxIniSection::Destruct()
{
    mKeys.reset();
    TPlxObject::Destruct();
}

TPlxIniKey* TPlxIniSection::Find(const QString& Name) const
{
    for (TPlxObject* item : mKeys->Items())
        if (auto* key = dynamic_cast<TPlxIniKey*>(item))
            if (key->Name() == Name)
                return key;
    return nullptr;
}

TPlxIniKey* TPlxIniSection::AddKey(const QString& Name, const QString& Value)
{
    auto* key = TPlxObject::Create<TPlxIniKey>(mKeys.get());
    key->SetName(Name);
    key->SetValue(Value);
    return key;
}

// --- TPlxIni ----------------------------------------------------------------

void TPlxIni::Construct()
{
    TPlxObject::Construct();
    mSections = PlxCreate<TPlxObjectList>(this);
}

void TPlxIni::Destruct()
{
    mSections.reset();
    TPlxObject::Destruct();
}

TPlxIniSection* TPlxIni::Find(const QString& Name) const
{
    for (TPlxObject* item : mSections->Items())
        if (auto* section = dynamic_cast<TPlxIniSection*>(item))
            if (section->Name() == Name)
                return section;
    return nullptr;
}

TPlxIniSection* TPlxIni::AddSection(const QString& Name)
{
    auto* section = TPlxObject::Create<TPlxIniSection>(mSections.get());
    section->SetName(Name);
    return section;
}

bool TPlxIni::Load(const QString& FileName)
{
    try {
        mSections->Clear(true);
        QFile file(FileName);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QString text = DecodeIni(file.readAll());
        TPlxIniSection* section = nullptr;
        const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
        for (const QString& raw : lines) {
            const QString line = raw.trimmed();
            if (line.isEmpty() || line.startsWith(u';'))
                continue;
            if (line.startsWith(u'[')) {
                const qsizetype close = line.indexOf(u']');
                const QString name = (close < 0 ? line.mid(1) : line.mid(1, close - 1)).trimmed();
                section = Find(name);
                if (!section)
                    section = AddSection(name);
                continue;
            }
            if (!section)
                continue;
            const qsizetype equals = line.indexOf(u'=');
            const QString name = (equals < 0 ? line : line.left(equals)).trimmed();
            const QString value = equals < 0 ? QString() : Unquote(line.mid(equals + 1).trimmed());
            if (name.isEmpty() || section->Find(name))
                continue;
            section->AddKey(name, value);
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool TPlxIni::Save(const QString& FileName)
{
    try {
        // Equal section names write into the first of them, as the system's
        // INI writer does.
        QList<QPair<QString, QList<QPair<QString, QString>>>> sections;
        for (TPlxObject* item : mSections->Items()) {
            auto* section = dynamic_cast<TPlxIniSection*>(item);
            if (!section)
                continue;
            qsizetype at = -1;
            for (qsizetype i = 0; i < sections.size(); ++i)
                if (sections[i].first.compare(section->Name(), Qt::CaseInsensitive) == 0)
                    at = i;
            for (TPlxObject* keyItem : section->Keys()->Items()) {
                auto* key = dynamic_cast<TPlxIniKey*>(keyItem);
                if (!key || key->Name().isEmpty())
                    continue;
                if (at < 0) {
                    sections.append({section->Name(), {}});
                    at = sections.size() - 1;
                }
                auto& keys = sections[at].second;
                bool replaced = false;
                for (auto& existing : keys)
                    if (existing.first.compare(key->Name(), Qt::CaseInsensitive) == 0) {
                        existing.second = key->Value();
                        replaced = true;
                    }
                if (!replaced)
                    keys.append({key->Name(), key->Value()});
            }
        }
        QString text;
        for (qsizetype i = 0; i < sections.size(); ++i) {
            if (i > 0)
                text += QStringLiteral("\r\n");
            text += u'[' + sections[i].first + QStringLiteral("]\r\n");
            for (const auto& key : sections[i].second)
                text += key.first + u'=' + key.second + QStringLiteral("\r\n");
        }
        QSaveFile file(FileName);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        const QByteArray bytes = UnicodeToAnsi(text);
        if (file.write(bytes) != bytes.size()) {
            file.cancelWriting();
            return false;
        }
        return file.commit();
    } catch (...) {
        return false;
    }
}
