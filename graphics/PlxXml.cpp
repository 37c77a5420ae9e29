/*
 * Reads and writes the engine's XML as a tree of elements and converts typed values to and from
 * attribute text. LoadFromBytes builds a new tree from a stream reader and swaps it in only when
 * the whole input has parsed; SaveToBytes walks the tree the other way through WriteNote. The
 * elements store text only, so the typed getters parse on each call, and the setters format the
 * value and skip it when it equals the default. Point and rectangle forms split into scalar calls
 * with a suffixed name. A parent owns its children, so the element pointers handed out stay
 * borrowed.
 */
#include "graphics/PlxXml.h"

#include "foundation/FloatText.h"
#include "graphics/PlxUtils.h"

#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>
#include <limits>

namespace {

// Parses the integer syntax of the engine's documents (optional sign, decimal
// or "$"/"x"/"0x" hexadecimal) into an unsigned magnitude. Hexadecimal may use
// the full unsigned width (it wraps into the signed value, as "$FFFFFFFF"
// reads -1); decimal must fit the signed range.
bool ParseInteger(const QString& Text, int Bits, qint64& Value)
{
    // Only leading blanks are skipped. A blank after the number reaches the digit loop and makes
    // the text malformed, so " 12" reads and "12 " does not.
    qsizetype i = 0;
    const qsizetype n = Text.size();
    while (i < n && Text.at(i) == u' ')
        ++i;
    // The sign comes before any hexadecimal prefix: "-$10" reads -16, while "$-10" is refused.
    bool negative = false;
    if (i < n && (Text.at(i) == u'+' || Text.at(i) == u'-')) {
        negative = Text.at(i) == u'-';
        ++i;
    }
    bool hex = false;
    if (i < n && Text.at(i) == u'$') {
        hex = true;
        ++i;
    } else if (i < n && (Text.at(i) == u'x' || Text.at(i) == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && Text.at(i) == u'0' && (Text.at(i + 1) == u'x' || Text.at(i + 1) == u'X')) {
        hex = true;
        i += 2;
    }
    // Refuses empty text as well as a lone sign or prefix such as "-" or "$", which would
    // otherwise read as 0.
    if (i >= n)
        return false;
    const quint64 unsignedMax = Bits == 64 ? std::numeric_limits<quint64>::max() : quint64(0xFFFFFFFFu);
    const quint64 signedMax = Bits == 64 ? quint64(std::numeric_limits<qint64>::max()) : quint64(0x7FFFFFFF);
    quint64 magnitude = 0;
    for (; i < n; ++i) {
        const char16_t c = Text.at(i).unicode();
        unsigned digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (hex && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return false;
        const quint64 base = hex ? 16 : 10;
        // Tests for overflow before multiplying, so magnitude never wraps. With 32 bits in
        // decimal, 429496729 followed by 5 passes because (4294967295 - 5) / 10 is 429496729;
        // followed by 6 the limit drops to 429496728 and the text is refused.
        if (magnitude > (unsignedMax - digit) / base)
            return false;
        magnitude = magnitude * base + digit;
    }
    if (hex) {
        // Hexadecimal wraps into the signed value: documents write colours as
        // "$AARRGGBB", and "$FFFFFFFF" reads back as -1, the same 32 bits.
        quint64 bits = negative ? (~magnitude + 1) : magnitude;
        // The 32-bit case narrows first so that bit 31 becomes the sign. In the 64-bit case
        // "$FFFFFFFF" stays 4294967295, and only sixteen F digits give -1.
        if (Bits == 32)
            Value = qint64(qint32(quint32(bits)));
        else
            Value = qint64(bits);
        return true;
    }
    if (negative) {
        // The negative range reaches one further than the positive: with 32 bits -2147483648 is
        // accepted and 2147483648 is not. That lowest value is assigned as a constant, because for
        // 64 bits its magnitude has no positive qint64 to negate.
        if (magnitude > signedMax + 1)
            return false;
        Value = magnitude == signedMax + 1 ? (Bits == 64 ? std::numeric_limits<qint64>::min() : qint64(INT32_MIN))
                                           : -qint64(magnitude);
    } else {
        if (magnitude > signedMax)
            return false;
        Value = qint64(magnitude);
    }
    return true;
}

// Writes one element and recurses into its children, depth first. Attributes must follow the start
// tag directly, before text or children, since the writer can no longer add them once the tag is
// closed. An element's text is written as one run ahead of all its children.
void WriteNote(QXmlStreamWriter& writer, const TPlxXmlNote& note)
{
    writer.writeStartElement(note.Name());
    for (const auto& property : note.Properties())
        writer.writeAttribute(property.first, property.second);
    if (!note.Value().isEmpty())
        writer.writeCharacters(note.Value());
    for (int i = 0; i < note.NoteCount(); ++i)
        WriteNote(writer, *note.Note(i));
    writer.writeEndElement();
}

} // namespace

// --- text forms -------------------------------------------------------------

QString PlxXml::FloatToStr(double Value)
{
    return FloatText::FloatToText(Value);
}

QString PlxXml::ColorToStr(TColor32 Value)
{
    // Pads with zeros to eight digits, so 0xFF becomes "$000000FF" and the alpha byte is always
    // present.
    return u'$' + QStringLiteral("%1").arg(Value, 8, 16, QLatin1Char('0')).toUpper();
}

// Value is left alone on failure, which lets callers preload it with a default. The cast cannot
// lose anything, because ParseInteger has already held the result to 32 bits.
bool PlxXml::TryStrToInt(const QString& Text, qint32& Value)
{
    qint64 wide = 0;
    if (!ParseInteger(Text, 32, wide))
        return false;
    Value = qint32(wide);
    return true;
}

bool PlxXml::TryStrToInt64(const QString& Text, qint64& Value)
{
    return ParseInteger(Text, 64, Value);
}

// A number is tried first, then the two words. Value changes only on success.
bool PlxXml::TryStrToBool(const QString& Text, bool& Value)
{
    QLocale locale;
    // Group separators are refused, so a text containing one does not count as a number.
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double number = locale.toDouble(Text, &ok);
    // Texts the locale parses as infinity or not-a-number fall through to the word tests and end
    // as malformed instead of reading as True.
    if (ok && std::isfinite(number)) {
        Value = number != 0;
        return true;
    }
    if (Text.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0) {
        Value = true;
        return true;
    }
    if (Text.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0) {
        Value = false;
        return true;
    }
    return false;
}

// --- TPlxXmlNote ------------------------------------------------------------

const QString* TPlxXmlNote::FindProperty(const QString& Name) const
{
    // Names match exactly, including letter case. The result points into the attribute list, so it
    // must not be kept across a change to the attributes.
    for (const auto& property : mProperties)
        if (property.first == Name)
            return &property.second;
    return nullptr;
}

void TPlxXmlNote::SetPropertyText(const QString& Name, const QString& Text)
{
    // One attribute per name: a second write replaces the text, so the
    // element stays well-formed.
    for (auto& property : mProperties)
        if (property.first == Name) {
            property.second = Text;
            return;
        }
    mProperties.append({Name, Text});
}

// Looks at direct children only, not deeper levels. The element keeps ownership of the result.
TPlxXmlNote* TPlxXmlNote::FindNote(const QString& Name) const
{
    for (const auto& note : mNotes)
        if (note->Name() == Name)
            return note.get();
    return nullptr;
}

// Each child is a separate heap object, so the returned pointer survives later additions even when
// the vector reallocates. LoadFromBytes relies on this for its stack of open elements.
TPlxXmlNote* TPlxXmlNote::CreateNote(const QString& Name)
{
    mNotes.push_back(std::make_unique<TPlxXmlNote>(Name));
    return mNotes.back().get();
}

// The element's name stays. The children are destroyed, so pointers obtained earlier from
// CreateNote, FindNote or Note become invalid.
void TPlxXmlNote::Clear()
{
    mValue.clear();
    mProperties.clear();
    mNotes.clear();
}

// An attribute that is present but empty returns the empty text; Def stands in only for a missing
// one.
QString TPlxXmlNote::GetProperty(const QString& Name, const QString& Def) const
{
    const QString* text = FindProperty(Name);
    return text ? *text : Def;
}

bool TPlxXmlNote::GetBool(const QString& Name, bool Def) const
{
    const QString* text = FindProperty(Name);
    bool value = Def;
    if (text && PlxXml::TryStrToBool(*text, value))
        return value;
    return Def;
}

qint32 TPlxXmlNote::GetProperty(const QString& Name, qint32 Def) const
{
    const QString* text = FindProperty(Name);
    qint32 value = Def;
    if (text && PlxXml::TryStrToInt(*text, value))
        return value;
    return Def;
}

// Parses with 64 bits so that decimal colours above the signed 32-bit range also read:
// "4294901760" gives 0xFFFF0000. The mask keeps the low 32 bits, so "-1" gives 0xFFFFFFFF.
TColor32 TPlxXmlNote::GetProperty(const QString& Name, TColor32 Def) const
{
    const QString* text = FindProperty(Name);
    qint64 value = 0;
    if (text && PlxXml::TryStrToInt64(*text, value))
        return TColor32(quint64(value) & 0xFFFFFFFFu);
    return Def;
}

float TPlxXmlNote::GetProperty(const QString& Name, float Def) const
{
    const QString* text = FindProperty(Name);
    return text ? PlxUtils::StrToFloatAnySep(*text, Def) : Def;
}

// Each part falls back on its own: with only Name.Y present, X comes from Def.
TPoint TPlxXmlNote::GetProperty(const QString& Name, const TPoint& Def) const
{
    return TPoint{GetProperty(Name + QStringLiteral(".X"), Def.X), GetProperty(Name + QStringLiteral(".Y"), Def.Y)};
}

TFloatPoint TPlxXmlNote::GetProperty(const QString& Name, const TFloatPoint& Def) const
{
    return TFloatPoint{GetProperty(Name + QStringLiteral(".X"), Def.X),
                       GetProperty(Name + QStringLiteral(".Y"), Def.Y)};
}

TRect TPlxXmlNote::GetProperty(const QString& Name, const TRect& Def) const
{
    return TRect{
        GetProperty(Name + QStringLiteral(".X1"), Def.Left), GetProperty(Name + QStringLiteral(".Y1"), Def.Top),
        GetProperty(Name + QStringLiteral(".X2"), Def.Right), GetProperty(Name + QStringLiteral(".Y2"), Def.Bottom)};
}

TFloatRect TPlxXmlNote::GetProperty(const QString& Name, const TFloatRect& Def) const
{
    return TFloatRect{
        GetProperty(Name + QStringLiteral(".X1"), Def.Left), GetProperty(Name + QStringLiteral(".Y1"), Def.Top),
        GetProperty(Name + QStringLiteral(".X2"), Def.Right), GetProperty(Name + QStringLiteral(".Y2"), Def.Bottom)};
}

// An omitted value can be recovered only through the default, so the matching GetProperty call
// must pass the same Def. Changing a default on one side alone alters what existing documents read
// as.
void TPlxXmlNote::SetProperty(const QString& Name, const QString& Value, const QString& Def)
{
    if (Value != Def)
        SetPropertyText(Name, Value);
}

void TPlxXmlNote::SetBool(const QString& Name, bool Value, bool Def)
{
    if (Value != Def)
        SetPropertyText(Name, Value ? QStringLiteral("-1") : QStringLiteral("0"));
}

void TPlxXmlNote::SetProperty(const QString& Name, qint32 Value, qint32 Def)
{
    if (Value != Def)
        SetPropertyText(Name, QString::number(Value));
}

void TPlxXmlNote::SetProperty(const QString& Name, TColor32 Value, TColor32 Def)
{
    if (Value != Def)
        SetPropertyText(Name, PlxXml::ColorToStr(Value));
}

void TPlxXmlNote::SetProperty(const QString& Name, float Value, float Def)
{
    if (Value != Def)
        SetPropertyText(Name, PlxXml::FloatToStr(Value));
}

// Only the parts that differ are written: {5, 0} against {0, 0} yields Name.X="5" and no Name.Y.
void TPlxXmlNote::SetProperty(const QString& Name, const TPoint& Value, const TPoint& Def)
{
    SetProperty(Name + QStringLiteral(".X"), Value.X, Def.X);
    SetProperty(Name + QStringLiteral(".Y"), Value.Y, Def.Y);
}

void TPlxXmlNote::SetProperty(const QString& Name, const TFloatPoint& Value, const TFloatPoint& Def)
{
    SetProperty(Name + QStringLiteral(".X"), Value.X, Def.X);
    SetProperty(Name + QStringLiteral(".Y"), Value.Y, Def.Y);
}

// With an all-zero default, the rectangle 0, 0, 100, 50 writes just .X2="100" and .Y2="50". The
// suffixes must stay in step with the rectangle getters.
void TPlxXmlNote::SetProperty(const QString& Name, const TRect& Value, const TRect& Def)
{
    SetProperty(Name + QStringLiteral(".X1"), Value.Left, Def.Left);
    SetProperty(Name + QStringLiteral(".Y1"), Value.Top, Def.Top);
    SetProperty(Name + QStringLiteral(".X2"), Value.Right, Def.Right);
    SetProperty(Name + QStringLiteral(".Y2"), Value.Bottom, Def.Bottom);
}

void TPlxXmlNote::SetProperty(const QString& Name, const TFloatRect& Value, const TFloatRect& Def)
{
    SetProperty(Name + QStringLiteral(".X1"), Value.Left, Def.Left);
    SetProperty(Name + QStringLiteral(".Y1"), Value.Top, Def.Top);
    SetProperty(Name + QStringLiteral(".X2"), Value.Right, Def.Right);
    SetProperty(Name + QStringLiteral(".Y2"), Value.Bottom, Def.Bottom);
}

// --- TPlxXml ----------------------------------------------------------------

TPlxXml::TPlxXml() : mRoot(std::make_unique<TPlxXmlNote>()) {}

// Works on local state and touches the members only at the end; a failure changes nothing but the
// error text. Success destroys the previous tree, so pointers into it, including an earlier
// Root(), must not be used afterwards.
bool TPlxXml::LoadFromBytes(const QByteArray& Bytes)
{
    QXmlStreamReader reader(Bytes);
    // Prefixes are kept as part of the name and need no declaration; names are taken as qualified
    // names below.
    reader.setNamespaceProcessing(false);
    std::unique_ptr<TPlxXmlNote> root;
    // The path from the root to the current element, innermost last. The pointers are borrowed;
    // the tree under root owns the elements.
    std::vector<TPlxXmlNote*> open;
    // A document that declares no encoding keeps the value set before.
    QString encoding = mEncoding;
    auto fail = [this](const QString& why) {
        mError = why;
        return false;
    };
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument:
            if (!reader.documentEncoding().isEmpty())
                encoding = reader.documentEncoding().toString();
            break;
        case QXmlStreamReader::DTD:
            // Our documents never carry one; refusing it keeps entity
            // definitions (and their expansion) out of the reader.
            return fail(QStringLiteral("document type declarations are not read"));
        // Reported for entities the reader cannot resolve. Predefined ones such as &amp; arrive as
        // ordinary characters.
        case QXmlStreamReader::EntityReference:
            return fail(QStringLiteral("unknown entity reference"));
        case QXmlStreamReader::StartElement: {
            // With 256 elements open, the next nested one is refused. This also bounds the
            // recursion in WriteNote and in destroying a loaded tree.
            if (int(open.size()) >= MaxDepth)
                return fail(QStringLiteral("elements nested too deeply"));
            TPlxXmlNote* note;
            if (open.empty()) {
                root = std::make_unique<TPlxXmlNote>(reader.qualifiedName().toString());
                note = root.get();
            } else {
                note = open.back()->CreateNote(reader.qualifiedName().toString());
            }
            const QXmlStreamAttributes attributes = reader.attributes();
            for (const QXmlStreamAttribute& attribute : attributes)
                note->mProperties.append({attribute.qualifiedName().toString(), attribute.value().toString()});
            open.push_back(note);
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!open.empty())
                open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            // Blank runs are dropped, which discards the indentation SaveToBytes adds but also
            // text made only of spaces. Text is appended because it can arrive in several pieces,
            // for instance around a child element.
            if (!open.empty() && !reader.isWhitespace())
                open.back()->mValue += reader.text();
            break;
        default:
            break;
        }
    }
    // The loop also ends on a parse error, such as a truncated document, so root may be half built
    // here and must not be adopted before this test.
    if (reader.hasError())
        return fail(reader.errorString());
    if (!root)
        return fail(QStringLiteral("no root element"));
    mRoot = std::move(root);
    mEncoding = encoding;
    mError.clear();
    return true;
}

// The bytes go on undecoded, since the XML reader works out the encoding itself.
bool TPlxXml::LoadFromFile(const QString& FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) {
        mError = file.errorString();
        return false;
    }
    return LoadFromBytes(file.readAll());
}

QByteArray TPlxXml::SaveToBytes() const
{
    QByteArray bytes;
    QXmlStreamWriter writer(&bytes);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(2);
    writer.writeStartDocument(QStringLiteral("1.0"));
    // A newly constructed document has a nameless root, which cannot be written as a tag. Saving
    // it gives the prolog alone, which LoadFromBytes will not accept.
    if (mRoot && !mRoot->Name().isEmpty())
        WriteNote(writer, *mRoot);
    writer.writeEndDocument();
    return bytes;
}

bool TPlxXml::SaveToFile(const QString& FileName) const
{
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = SaveToBytes();
    // Catches both an error result and a short write; cancelling keeps the partial data from
    // replacing the target.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    // The target file is replaced only here, so this result decides whether the save succeeded.
    // ErrorString is not updated by a failed save.
    return file.commit();
}
