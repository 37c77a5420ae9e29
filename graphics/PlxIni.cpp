/*
 * Converts between INI text and a tree of sections and keys. Loading picks the encoding from the
 * first bytes, splits the text into lines and adds each key to the current section; saving merges
 * the tree into plain lists first and then writes them as one text. Letter case separates names
 * when loading and searching but not when saving, so two entries in memory can become one in the
 * file. Load and Save turn exceptions into a logged False result.
 */
#include "graphics/PlxIni.h"

#include "foundation/AnsiCodePage.h"
#include "foundation/AppRegistry.h"
#include "platform/FileReplace.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <utility>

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
    // Without a mark the text is taken as ANSI, even when its bytes happen to be UTF-8.
    return AnsiToUnicode(Bytes);
}

QString Unquote(const QString& Value)
{
    // The length test keeps a lone quote, which is both first and last character, as it is. Only
    // one pair is removed, so "'a'" becomes 'a'.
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
    // No check for an equal name is made here; a second key of the same name would stay hidden
    // from Find behind the first, so Load filters duplicates before calling.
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
        // Cleared before the file is opened, so a failed open leaves an empty tree, not the
        // previous one.
        mSections->Clear(true);
        QFile file(FileName);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QString text = DecodeIni(file.readAll());
        // The first of two equal names wins; the names seen so far are looked
        // up in hashes, so that a file of many keys reads in time linear in its size.
        QHash<QString, TPlxIniSection*> sections;
        // The section is part of the entry, so the same key name may occur in different sections.
        QSet<std::pair<const TPlxIniSection*, QString>> keys;
        TPlxIniSection* section = nullptr;
        const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
        for (const QString& raw : lines) {
            const QString line = raw.trimmed();
            if (line.isEmpty() || line.startsWith(u';'))
                continue;
            if (line.startsWith(u'[')) {
                const qsizetype close = line.indexOf(u']');
                // Text after the bracket is ignored, and a missing bracket takes the rest of the
                // line: "[Main] x" (close is 5, four characters taken) and "[Main" both give Main.
                const QString name = (close < 0 ? line.mid(1) : line.mid(1, close - 1)).trimmed();
                // A new name yields a null entry that is filled through the reference; a repeated
                // header finds the earlier section, so its keys continue there.
                TPlxIniSection*& known = sections[name];
                if (!known)
                    known = AddSection(name);
                section = known;
                continue;
            }
            if (!section)
                continue;
            const qsizetype equals = line.indexOf(u'=');
            // The first equals sign splits, so "a=b=c" is key a with value b=c; a line without one
            // is a key with an empty value.
            const QString name = (equals < 0 ? line : line.left(equals)).trimmed();
            if (name.isEmpty())
                continue;
            const qsizetype known = keys.size();
            keys.insert({section, name});
            if (keys.size() == known)
                continue;
            // Blanks go before the quotes do, so blanks inside the quotes survive as part of the
            // value.
            section->AddKey(name, equals < 0 ? QString() : Unquote(line.mid(equals + 1).trimmed()));
        }
        return true;
    } catch (...) {
        LogSwallowed("TPlxIni.Load");
        return false;
    }
}

bool TPlxIni::Save(const QString& FileName)
{
    try {
        // Equal section names write into the first of them, as the system's
        // INI writer does, and equal key names into the first key; names are
        // compared without regard to case, through hashes of their folded forms.
        QList<QPair<QString, QList<QPair<QString, QString>>>> sections;
        QHash<QString, qsizetype> sectionAt;
        QList<QHash<QString, qsizetype>> keyAt;
        for (TPlxObject* item : mSections->Items()) {
            auto* section = dynamic_cast<TPlxIniSection*>(item);
            if (!section)
                continue;
            const QString folded = section->Name().toCaseFolded();
            // Stays -1 until a named key turns up, so a section without one is not written.
            qsizetype at = sectionAt.value(folded, -1);
            for (TPlxObject* keyItem : section->Keys()->Items()) {
                auto* key = dynamic_cast<TPlxIniKey*>(keyItem);
                if (!key || key->Name().isEmpty())
                    continue;
                if (at < 0) {
                    sections.append({section->Name(), {}});
                    keyAt.append(QHash<QString, qsizetype>());
                    at = sections.size() - 1;
                    sectionAt.insert(folded, at);
                }
                // Taken after the append above, which may move the elements of the list.
                auto& keys = sections[at].second;
                const QString keyName = key->Name().toCaseFolded();
                const qsizetype existing = keyAt[at].value(keyName, -1);
                if (existing >= 0) {
                    // Place and spelling come from the first key, the value from the last: A=1
                    // followed by a=2 is saved as A=2.
                    keys[existing].second = key->Value();
                } else {
                    keyAt[at].insert(keyName, keys.size());
                    keys.append({key->Name(), key->Value()});
                }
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
        return ReplaceFileContents(FileName, UnicodeToAnsi(text));
    } catch (...) {
        LogSwallowed("TPlxIni.Save");
        return false;
    }
}
