/*
 * Reads and writes project files in which the bodies of stored files come first, then one XML
 * record, then 8 bytes with that record's position. Writing goes StartWriting, elements and
 * StoreFile, FlushXML, CloseFile; without the flush the old file stays. Reading goes StartReading,
 * which finds the XML text from the end of the file and leaves the stream open, then RestoreFile,
 * which seeks to a body by its BeginPos. The remaining functions turn dates, booleans and program
 * paths into element text and back.
 */
#include "foundation/ProjectContainer.h"

#include "foundation/ProgramFolder.h"
#include "foundation/qx_StreamUtils.h"
#include "platform/Exceptions.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace ProjectContainer {

using namespace qx_StreamUtils;

namespace {

constexpr qint64 kMSecsPerDay = 86400000;
// Day 0 of TDateTime; whole days are counted from here, so 1.1.1900 is 2.
const qint64 kJulianDay1899_12_30 = QDate(1899, 12, 30).toJulianDay();

[[noreturn]] void Damaged()
{
    throw EReadError(QStringLiteral("Stream read error"));
}

[[noreturn]] void NoElement(const QString& TagName)
{
    throw Exception(QStringLiteral("No element to write \"%1\" into").arg(TagName));
}

} // namespace

// ---------------------------------------------------------------------------
// TContainerStream

TContainerStream::~TContainerStream()
{
    CloseQuietly();
}

void TContainerStream::OpenRead(const QString& FileName)
{
    // Closing what was open before can save a completed file, and so can raise before the new one
    // is touched.
    Close();
    auto file = std::make_unique<QFile>(FileName);
    if (QFileInfo(FileName).isDir() || !file->open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, file->errorString()));
    // Taken over only once it is open, so a failed open leaves the stream closed.
    FDevice = std::move(file);
    FCompleted = false;
}

void TContainerStream::OpenWrite(const QString& FileName)
{
    Close();
    auto output = std::make_unique<TFileReplacement>();
    if (QFileInfo(FileName).isDir() || !output->Open(FileName))
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2")
                                .arg(FileName, QString::fromLocal8Bit(std::strerror(errno))));
    FOutput = std::move(output);
    FOutputName = FileName;
    FCompleted = false;
}

// Works back from the end: the trailer gives the record's position, and every number read is
// checked against the file's size before it is used. A file of 1000 bytes with OffsetFromEnd 0 has
// its trailer at 992.
QString TContainerStream::ReadXMLText(qint64 OffsetFromEnd)
{
    QIODevice& f = ForReading();
    const qint64 trailer = f.size() - OffsetFromEnd - 8;
    if (OffsetFromEnd < 0 || trailer < 0 || !f.seek(trailer))
        Damaged();
    const qint64 x = ReadInt64(f);
    // The record (its length and text) lies wholly before the trailer.
    if (x < 0 || x > trailer - 4 || !f.seek(x))
        Damaged();
    const qint32 length = ReadInt32(f);
    // The length counts UTF-16 units of two bytes. It is widened before doubling, as a damaged
    // length near the 32-bit limit would overflow and pass the check.
    if (length < 0 || x + 4 + qint64(length) * 2 > trailer)
        Damaged();
    // Back to the start of the record, because ReadStreamString reads the length itself.
    if (!f.seek(x))
        Damaged();
    QString text;
    ReadStreamString(f, text);
    return text;
}

void TContainerStream::WriteXMLRecord(const QString& Text)
{
    QIODevice& f = ForWriting();
    // Taken before the text is written: the trailer has to point at the start of the record, not
    // its end.
    const qint64 x = f.pos();
    WriteStreamString(f, Text);
    WriteInt64(f, x);
    // Set last, so that a write that raises leaves the file incomplete and Close() drops it.
    FCompleted = true;
}

void TContainerStream::Close()
{
    FDevice.reset();
    if (!FOutput)
        return;
    // Moved out before the commit, so that the stream counts as closed even when saving fails and
    // a second Close() does not try again.
    std::unique_ptr<TFileReplacement> output = std::move(FOutput);
    const bool save = FCompleted;
    FCompleted = false;
    if (!save)
        return; // the replacement goes with the object, the file on disc stays
    if (!output->Commit())
        throw EWriteError(QStringLiteral("Cannot save file \"%1\". %2")
                              .arg(FOutputName, QString::fromLocal8Bit(std::strerror(errno))));
}

// For destructors, where an exception would end the program. Code that must know whether the file
// was saved has to call Close() itself.
void TContainerStream::CloseQuietly() noexcept
{
    try {
        Close();
    } catch (...) {
        // Nothing can be reported from a destructor; the old file is still there.
    }
}

QIODevice& TContainerStream::ForReading()
{
    if (!FDevice)
        throw EReadError(QStringLiteral("The project file is not open for reading"));
    return *FDevice;
}

QIODevice& TContainerStream::ForWriting()
{
    if (!FOutput)
        throw EWriteError(QStringLiteral("The project file is not open for writing"));
    return FOutput->File();
}

// ---------------------------------------------------------------------------
// Value text forms

bool SameTextAscii(QStringView A, QStringView B)
{
    // Only the letters a to z are folded, without any locale; Cyrillic letters that differ in case
    // stay different.
    if (A.size() != B.size())
        return false;
    for (qsizetype i = 0; i < A.size(); ++i) {
        char16_t a = A[i].unicode();
        char16_t b = B[i].unicode();
        if (a >= u'a' && a <= u'z')
            a = char16_t(a - 32);
        if (b >= u'a' && b <= u'z')
            b = char16_t(b - 32);
        if (a != b)
            return false;
    }
    return true;
}

TElementDocXML* FindTag(const TElementDocXML* Parent, const QString& TagName)
{
    if (!Parent)
        return nullptr;
    for (const auto& e : Parent->Elements())
        if (SameTextAscii(e->Name(), TagName))
            return e.get();
    return nullptr;
}

// A snapshot for repeated lookups: it keeps plain pointers to the children, so it must not outlive
// them, and children added later are not in it.
TChildIndex::TChildIndex(const TElementDocXML* Element, TMatch Match) : FMatch(Match)
{
    if (!Element)
        return;
    FByName.reserve(qsizetype(Element->Elements().size()));
    for (const auto& child : Element->Elements()) {
        QString key = Key(child->Name());
        if (!FByName.contains(key)) // a later namesake leaves the first in place
            FByName.insert(key, child.get());
    }
}

// Used for storing and for looking up alike, so both sides are folded the same way; folding covers
// A to Z only.
QString TChildIndex::Key(const QString& Name) const
{
    if (FMatch == mExact)
        return Name;
    QString key = Name;
    for (QChar& c : key)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    return key;
}

TElementDocXML* TChildIndex::Find(const QString& Name) const
{
    return FByName.value(Key(Name), nullptr);
}

bool TextToBoolean(const QString& Text, bool& Value)
{
    if (SameTextAscii(Text.trimmed(), u"true")) {
        Value = true;
        return true;
    }
    if (SameTextAscii(Text.trimmed(), u"false")) {
        Value = false;
        return true;
    }
    // Any other text has to be a number. This is how the "-1" that WriteBoolean stores comes back
    // as true; an empty text is no number and leaves Value alone.
    double number = 0;
    if (!FloatText::TextToFloat(Text, number))
        return false;
    Value = number != 0;
    return true;
}

bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Value)
{
    if (Year < 1 || Year > 9999 || !QDate::isValid(Year, Month, Day))
        return false;
    Value = double(QDate(Year, Month, Day).toJulianDay() - kJulianDay1899_12_30);
    return true;
}

bool TryEncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second, int MilliSecond,
                       TDateTime& Value)
{
    TDateTime date = 0;
    if (!TryEncodeDate(Year, Month, Day, date))
        return false;
    if (Hour < 0 || Hour > 23 || Minute < 0 || Minute > 59 || Second < 0 || Second > 59 || MilliSecond < 0 ||
        MilliSecond > 999)
        return false;
    // The time as a fraction of a day: 18:00 is 0.75. On 29.12.1899, day -1, it gives -1.75.
    const double time = double(((Hour * 60 + Minute) * 60 + Second) * 1000 + MilliSecond) / kMSecsPerDay;
    // Before 30.12.1899 the time of day still counts away from that day.
    Value = date >= 0 ? date + time : date - time;
    return true;
}

void DecodeDateTime(TDateTime Value, int& Year, int& Month, int& Day, int& Hour, int& Minute, int& Second,
                    int& MilliSecond)
{
    // Far outside the years 1..9999 there is no date to give.
    if (!std::isfinite(Value) || std::fabs(Value) > 1e8) {
        Year = Month = Day = Hour = Minute = Second = MilliSecond = 0;
        return;
    }
    // Rounded to whole milliseconds before the split, so that a tiny error in the fraction cannot
    // show up as a second too few.
    const qint64 msecs = qint64(std::nearbyint(Value * kMSecsPerDay));
    const qint64 days = msecs / kMSecsPerDay;
    // Mirrors TryEncodeDateTime: the division cuts towards zero and the time ignores the sign, so
    // -1.75 gives day -1 and 18:00.
    qint64 time = std::llabs(msecs) % kMSecsPerDay;
    QDate(QDate::fromJulianDay(kJulianDay1899_12_30 + days)).getDate(&Year, &Month, &Day);
    MilliSecond = int(time % 1000);
    time /= 1000;
    Second = int(time % 60);
    time /= 60;
    Minute = int(time % 60);
    Hour = int(time / 60);
}

QString DateTimeToText(TDateTime Value)
{
    int y, m, d, h, n, s, ms;
    DecodeDateTime(Value, y, m, d, h, n, s, ms);
    // No leading zeros, and milliseconds are dropped: "5.3.2015 9:7:0".
    return QStringLiteral("%1.%2.%3 %4:%5:%6").arg(d).arg(m).arg(y).arg(h).arg(n).arg(s);
}

// Reads day, month and year and ignores what follows the first blank, so a value from
// DateTimeToText comes back without its time.
TDateTime TextToDate(const QString& Text, TDateTime Default)
{
    if (Text.size() < 3)
        return Default;
    int fields[3];
    int h, n, s, ms;
    // The default fills the fields first, and a field that is no number keeps its part: "7.x.2020"
    // with a default of 5.3.2015 gives 7.3.2020.
    DecodeDateTime(Default, fields[2], fields[1], fields[0], h, n, s, ms);
    // The date ends at the first blank; a "." stands there so that the last
    // field ends like the others.
    QString text = Text;
    qsizetype end = text.indexOf(u' ');
    if (end < 0) {
        text += u' ';
        end = text.size() - 1;
    }
    text[end] = u'.';
    int field = 0;
    qsizetype start = 0;
    for (qsizetype i = 1; i <= end && field < 3; ++i) {
        if (text[i] != u'.')
            continue;
        bool ok = false;
        const int number = QStringView(text).mid(start, i - start).toInt(&ok);
        if (ok)
            fields[field] = number;
        ++field;
        start = i + 1;
    }
    TDateTime result = 0;
    // Fields that are numbers but form no date, such as 31.2.2015, give the whole default back.
    if (!TryEncodeDate(fields[2], fields[1], fields[0], result))
        return Default;
    return result;
}

QString ProgramRelativeText(const QString& FileName)
{
    // Keeps its last "/", so a neighbour such as "/opt/app2/" does not pass for a part of
    // "/opt/app/".
    const QString folder = FileName.left(FileName.lastIndexOf(u'/') + 1);
    // Exact comparison: on this file system case tells files apart.
    if (ProgramPath.isEmpty() || !folder.startsWith(ProgramPath))
        return {};
    // From the separator that ends the program folder; the stored form uses "\".
    QString text = FileName.mid(ProgramPath.size() - 1);
    // With the program in "/opt/app/", "/opt/app/Data/a.png" is stored as "\Data\a.png".
    text.replace(u'/', u'\\');
    return text;
}

QString ProgramRelativePath(const QString& Text)
{
    QString relative = Text;
    relative.replace(u'\\', u'/');
    // The stored text brings its own leading separator, so two slashes meet here; the system reads
    // them as one.
    return ProgramPath + relative;
}

// ---------------------------------------------------------------------------
// TProjectFileBase

TProjectFileBase::TProjectFileBase() : XML(std::make_unique<TVaravaRER>()) {}

TProjectFileBase::~TProjectFileBase()
{
    FileStream.CloseQuietly();
}

void TProjectFileBase::SetFileName(const QString& Value)
{
    if (Value == FFileName)
        return;
    // Before the name changes: a file still being written belongs to the old one.
    CloseFile();
    FFileName = Value;
}

void TProjectFileBase::StartWriting()
{
    CloseFile();
    FileStream.OpenWrite(FFileName);
    // Set only after the open succeeded; FlushXML writes nothing without it, so a file opened for
    // reading is not written to.
    FFileOpen = true;
}

bool TProjectFileBase::StartReading(qint64 OffsetFromEnd, QString& Text)
{
    CloseFile();
    // Outside the try block: a file that cannot be opened raises, whereas a damaged one just gives
    // false.
    FileStream.OpenRead(FFileName);
    try {
        Text = FileStream.ReadXMLText(OffsetFromEnd);
    } catch (const EStreamError&) {
        Text.clear(); // a damaged frame is no container either
    }
    // On success the stream stays open, because RestoreFile still needs it for the stored bodies.
    if (Text.startsWith(QLatin1String("<?xml")))
        return true;
    FileStream.Close();
    return false;
}

void TProjectFileBase::FlushXML()
{
    if (!FFileOpen)
        return;
    // Belongs after the last StoreFile, since a reader looks for the trailer at the end of the
    // file.
    FileStream.WriteXMLRecord(XML->AsString());
}

void TProjectFileBase::CloseFile()
{
    if (!FileStream.IsOpen())
        return;
    // Cleared first, because Close() raises when the file cannot be saved.
    FFileOpen = false;
    FileStream.Close();
}

TElementDocXML* TProjectFileBase::AddElementXML(const QString& ElementName, TElementDocXML* Root)
{
    // Without a parent the new element becomes the root of the document.
    if (!Root) {
        XML->CreateRoot(ElementName);
        return XML->Root();
    }
    return Root->AddElement(ElementName);
}

TElementDocXML* TProjectFileBase::GetElementXML(const QString& ElementName, const TElementDocXML* Root) const
{
    if (!Root)
        Root = GetRoot();
    if (!Root || ElementName.isEmpty())
        return nullptr;
    // Names must match exactly here, while the Read methods go through FindTag and ignore the case
    // of ASCII letters.
    for (const auto& e : Root->Elements())
        if (e->Name() == ElementName)
            return e.get();
    return nullptr;
}

TElementDocXML* TProjectFileBase::GetRoot() const
{
    return XML->Root();
}

const TElementDocXML* TProjectFileBase::Parent(const TElementDocXML* ElementDocXML) const
{
    return ElementDocXML ? ElementDocXML : GetRoot();
}

bool TProjectFileBase::TagExists(const TElementDocXML* ElementDocXML, const QString& TagName) const
{
    return FindTag(Parent(ElementDocXML), TagName) != nullptr;
}

void TProjectFileBase::WriteString(TElementDocXML* ElementDocXML, const QString& TagName, const QString& TagValue)
{
    // Writing needs an explicit element; the Read methods take null as the root instead.
    if (!ElementDocXML)
        NoElement(TagName);
    ElementDocXML->AddElement(TagName)->SetText(TagValue);
}

void TProjectFileBase::WriteDouble(TElementDocXML* ElementDocXML, const QString& TagName, double TagValue)
{
    WriteString(ElementDocXML, TagName, FloatText::FloatToText(TagValue));
}

void TProjectFileBase::WriteBoolean(TElementDocXML* ElementDocXML, const QString& TagName, bool TagValue)
{
    WriteString(ElementDocXML, TagName, TagValue ? QStringLiteral("-1") : QStringLiteral("0"));
}

void TProjectFileBase::WriteDateTime(TElementDocXML* ElementDocXML, const QString& TagName, TDateTime TagValue)
{
    WriteString(ElementDocXML, TagName, DateTimeToText(TagValue));
}

void TProjectFileBase::StoreFile(TElementDocXML* ElementDocXML, const QString& TagName, const QString& FileName)
{
    const QString relative = ProgramRelativeText(FileName);
    // A file below the program folder is not copied in. Its relative path is stored with BeginPos
    // -1, so the project still finds it when the program is installed elsewhere.
    if (!relative.isEmpty()) {
        TElementDocXML* child = AddElementXML(TagName, ElementDocXML);
        child->SetText(relative);
        WriteString(child, QStringLiteral("BeginPos"), QStringLiteral("-1"));
        return;
    }
    // Fetched before the element is added, so that a stream that is not open raises without
    // leaving a half-made entry in the tree.
    QIODevice& stream = FileStream.ForWriting();
    TElementDocXML* child = AddElementXML(TagName, ElementDocXML);
    child->SetText(FileName);
    // Must be read before the body is written: RestoreFile seeks to this position to find its
    // start.
    WriteString(child, QStringLiteral("BeginPos"), QString::number(stream.pos()));
    WriteStreamFile(stream, FileName);
}

QString TProjectFileBase::ReadString(const TElementDocXML* ElementDocXML, const QString& TagName,
                                     const QString& DefaultValue) const
{
    const TElementDocXML* child = FindTag(Parent(ElementDocXML), TagName);
    return child ? child->Text() : DefaultValue;
}

bool TProjectFileBase::ReadBoolean(const TElementDocXML* ElementDocXML, const QString& TagName, bool DefaultValue) const
{
    bool value = DefaultValue;
    // A missing tag gives an empty text, which is no boolean, and so ends in the default like an
    // unreadable one.
    return TextToBoolean(ReadString(ElementDocXML, TagName, QString()), value) ? value : DefaultValue;
}

double TProjectFileBase::ReadDouble(const TElementDocXML* ElementDocXML, const QString& TagName,
                                    double DefaultValue) const
{
    double value = DefaultValue;
    return FloatText::TextToFloat(ReadString(ElementDocXML, TagName, FloatText::FloatToText(DefaultValue)), value)
               ? value
               : DefaultValue;
}

TDateTime TProjectFileBase::ReadDateTime(const TElementDocXML* ElementDocXML, const QString& TagName,
                                         TDateTime DefaultValue) const
{
    return TextToDate(ReadString(ElementDocXML, TagName, QString()), DefaultValue);
}

// The counterpart of StoreFile. Child must not be null, and the file must still be open from
// StartReading unless the entry is a program-relative one.
QString TProjectFileBase::RestoreFile(const TElementDocXML* Child,
                                      void (*Extract)(QIODevice& Stream, QString& FileName))
{
    // The position in full, not only its low 32 bits: records past 2 GiB stay reachable.
    bool ok = false;
    qint64 beginPos = ReadString(Child, QStringLiteral("BeginPos"), QString()).toLongLong(&ok);
    // A missing or unreadable position is treated like -1, as a path below the program folder.
    if (!ok)
        beginPos = -1;
    if (beginPos == -1)
        return ProgramRelativePath(Child->Text());
    QIODevice& stream = FileStream.ForReading();
    // A position outside the file means damage and raises before Extract sees the stream.
    if (beginPos < 0 || beginPos > stream.size() || !stream.seek(beginPos))
        Damaged();
    QString name;
    // Extract gets the stream placed at the start of the body and reports through name which file
    // it made.
    Extract(stream, name);
    return name;
}

} // namespace ProjectContainer
