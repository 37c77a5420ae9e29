#pragma once

// The engine's XML document and element. Elements keep their attributes in
// document order and their child elements; comments, processing instructions
// and blank text between elements are not kept. Files are UTF-8.
//
// Typed attribute forms (a value equal to its default is not written; a
// missing or malformed attribute reads as the default):
//   string       the text itself
//   Boolean      "-1" / "0"; reads any number of the user's locale (not 0 is
//                True) and "True"/"False" in any letter case
//   Integer      decimal; "$" or "0x" reads hexadecimal
//   TColor32     "$AARRGGBB", eight upper-case digits
//   Single       up to 15 significant digits with the locale's decimal
//                separator; both "." and "," read back
//   points       Name.X, Name.Y;  rectangles Name.X1, .Y1, .X2, .Y2 (left,
//                top, right, bottom), each part compared with its default

#include "graphics/PlxTypes.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <concepts>
#include <memory>
#include <vector>

class TPlxXmlNote {
public:
    TPlxXmlNote() = default;
    explicit TPlxXmlNote(const QString& Name) : mName(Name) {}
    TPlxXmlNote(const TPlxXmlNote&) = delete;
    TPlxXmlNote& operator=(const TPlxXmlNote&) = delete;

    const QString& Name() const { return mName; }
    void SetName(const QString& Value) { mName = Value; }
    // The element's text content.
    const QString& Value() const { return mValue; }
    void SetValue(const QString& Value) { mValue = Value; }

    // Attributes as they stand, in order.
    const QList<QPair<QString, QString>>& Properties() const { return mProperties; }
    bool HasProperty(const QString& Name) const { return FindProperty(Name) != nullptr; }
    // The attribute's text, or nullptr when it is missing.
    const QString* FindProperty(const QString& Name) const;
    // Adds the attribute, or replaces the text of one already there.
    void SetPropertyText(const QString& Name, const QString& Text);

    int NoteCount() const { return int(mNotes.size()); }
    TPlxXmlNote* Note(int Index) const { return mNotes.at(size_t(Index)).get(); }
    // The first child element named Name, or nullptr.
    TPlxXmlNote* FindNote(const QString& Name) const;
    // Appends a new child element.
    TPlxXmlNote* CreateNote(const QString& Name);
    // Drops attributes, children and text.
    void Clear();

    QString GetProperty(const QString& Name, const QString& Def) const;
    QString GetProperty(const QString& Name, const char* Def) const
    {
        return GetProperty(Name, QString::fromUtf8(Def));
    }
    template <std::same_as<bool> B> bool GetProperty(const QString& Name, B Def) const { return GetBool(Name, Def); }
    qint32 GetProperty(const QString& Name, qint32 Def) const;
    TColor32 GetProperty(const QString& Name, TColor32 Def) const;
    float GetProperty(const QString& Name, float Def) const;
    TPoint GetProperty(const QString& Name, const TPoint& Def) const;
    TFloatPoint GetProperty(const QString& Name, const TFloatPoint& Def) const;
    TRect GetProperty(const QString& Name, const TRect& Def) const;
    TFloatRect GetProperty(const QString& Name, const TFloatRect& Def) const;

    void SetProperty(const QString& Name, const QString& Value, const QString& Def);
    void SetProperty(const QString& Name, const QString& Value, const char* Def)
    {
        SetProperty(Name, Value, QString::fromUtf8(Def));
    }
    template <std::same_as<bool> B> void SetProperty(const QString& Name, B Value, B Def) { SetBool(Name, Value, Def); }
    void SetProperty(const QString& Name, qint32 Value, qint32 Def);
    void SetProperty(const QString& Name, TColor32 Value, TColor32 Def);
    void SetProperty(const QString& Name, float Value, float Def);
    void SetProperty(const QString& Name, const TPoint& Value, const TPoint& Def);
    void SetProperty(const QString& Name, const TFloatPoint& Value, const TFloatPoint& Def);
    void SetProperty(const QString& Name, const TRect& Value, const TRect& Def);
    void SetProperty(const QString& Name, const TFloatRect& Value, const TFloatRect& Def);

private:
    friend class TPlxXml;

    bool GetBool(const QString& Name, bool Def) const;
    void SetBool(const QString& Name, bool Value, bool Def);

    QString mName;
    QString mValue;
    QList<QPair<QString, QString>> mProperties;
    std::vector<std::unique_ptr<TPlxXmlNote>> mNotes;
};

class TPlxXml {
public:
    // Elements nested deeper than this make a document unreadable.
    static constexpr int MaxDepth = 256;

    TPlxXml();
    TPlxXml(const TPlxXml&) = delete;
    TPlxXml& operator=(const TPlxXml&) = delete;

    TPlxXmlNote* Root() const { return mRoot.get(); }
    // The declared encoding of the prolog; documents are written in UTF-8.
    const QString& Encoding() const { return mEncoding; }
    void SetEncoding(const QString& Value) { mEncoding = Value; }

    // Reads a document (encoding detected from its declaration and byte
    // order mark). Documents with a document type declaration are refused,
    // so no entity is ever expanded. On failure the document is unchanged.
    bool LoadFromBytes(const QByteArray& Bytes);
    bool LoadFromFile(const QString& FileName);
    QByteArray SaveToBytes() const;
    // Writes through a temporary file, so a failed write keeps the old file.
    bool SaveToFile(const QString& FileName) const;
    QString ErrorString() const { return mError; }

private:
    std::unique_ptr<TPlxXmlNote> mRoot;
    QString mEncoding = QStringLiteral("utf-8");
    QString mError;
};

namespace PlxXml {

// Text forms of the typed attributes, shared with anything else that writes
// numbers the way the engine's documents do.
QString FloatToStr(double Value);
QString ColorToStr(TColor32 Value);
// Integers as the engine's documents write them: optional sign, decimal or
// "$"/"0x" hexadecimal (which wraps into the signed value).
bool TryStrToInt(const QString& Text, qint32& Value);
bool TryStrToInt64(const QString& Text, qint64& Value);
bool TryStrToBool(const QString& Text, bool& Value);

} // namespace PlxXml
