#include "foundation/ZelProjectFile.h"

#include "foundation/ZelTempManager.h"
#include "foundation/qx_StreamUtils.h"
#include "platform/Exceptions.h"

#include <QFileInfo>

namespace ZelProjectFile {

using namespace qx_ProjectFile;

namespace {

[[noreturn]] void Damaged()
{
    throw EReadError(QStringLiteral("Stream read error"));
}

// A 64-bit decimal; false when the text is no such number.
bool TextToInt64(const QString& text, qint64& value)
{
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (ok)
        value = v;
    return ok;
}

} // namespace

void WriteStreamString(QIODevice& Stream, const QString& S)
{
    qx_StreamUtils::WriteStreamString(Stream, S);
}

void ReadStreamString(QIODevice& Stream, QString& S)
{
    qx_StreamUtils::ReadStreamString(Stream, S);
}

void WriteStreamFile(QIODevice& Stream, const QString& FileName)
{
    qx_StreamUtils::WriteStreamFile(Stream, FileName);
}

void ReadStreamFile(QIODevice& Stream, QString& FileName)
{
    qx_StreamUtils::ExtractStreamFile(Stream, FileName,
                                      [](const QString& ext) { return ZelTempManager::TempManager().AddFile(ext); });
}

TProjectFile::TProjectFile() : XML(std::make_unique<TVaravaRER>()) {}

TProjectFile::~TProjectFile()
{
    FileStream.CloseQuietly();
}

void TProjectFile::SetFileName(const QString& Value)
{
    if (Value == FFileName)
        return;
    CloseFile();
    FFileName = Value;
}

void TProjectFile::OpenFile(bool ReadOnly, int OffsetFromEnd, bool AutoClose)
{
    CloseFile();
    if (!ReadOnly) {
        FileStream.OpenWrite(FFileName);
        FFileState = pfsOpen;
        return;
    }
    FileStream.OpenRead(FFileName);
    QString text;
    try {
        text = FileStream.ReadXMLText(OffsetFromEnd);
    } catch (const EStreamError&) {
        text.clear(); // a damaged frame is no container either
    }
    if (!text.startsWith(QLatin1String("<?xml"))) {
        FileStream.Close();
        throw Exception(QString::fromUtf16(kInvalidFileHeader) + QStringLiteral(" (") + text + u')');
    }
    FFileState = pfsOpen;
    if (AutoClose)
        CloseFile();
    XML->LoadFromString(text);
}

void TProjectFile::FlushXML()
{
    if (FFileState != pfsOpen)
        return;
    FileStream.WriteXMLRecord(XML->AsString());
}

void TProjectFile::CloseFile()
{
    if (!FileStream.IsOpen())
        return;
    FFileState = pfsClosed;
    FileStream.Close();
}

TElementDocXML* TProjectFile::AddElementXML(const QString& ElementName, TElementDocXML* Root)
{
    if (!Root) {
        XML->CreateRoot(ElementName);
        return XML->Root();
    }
    return Root->AddElement(ElementName);
}

TElementDocXML* TProjectFile::GetElementXML(const QString& ElementName, const TElementDocXML* Root) const
{
    if (!Root)
        Root = GetRoot();
    if (!Root || ElementName.isEmpty())
        return nullptr;
    for (const auto& e : Root->Elements())
        if (e->Name() == ElementName)
            return e.get();
    return nullptr;
}

TElementDocXML* TProjectFile::GetRoot() const
{
    return XML->Root();
}

const TElementDocXML* TProjectFile::Parent(const TElementDocXML* ElementDocXML) const
{
    return ElementDocXML ? ElementDocXML : GetRoot();
}

bool TProjectFile::ContainerExists() const
{
    return (FileStream.IsOpen() && FileStream.IsWriting()) || QFileInfo(FFileName).isFile();
}

bool TProjectFile::TagExists(const TElementDocXML* ElementDocXML, const QString& TagName) const
{
    return FindTag(Parent(ElementDocXML), TagName) != nullptr;
}

void TProjectFile::WriteString(TElementDocXML* ElementDocXML, const QString& TagName, const QString& TagValue)
{
    if (!ElementDocXML)
        throw Exception(QStringLiteral("No element to write \"%1\" into").arg(TagName));
    ElementDocXML->AddElement(TagName)->SetText(TagValue);
}

void TProjectFile::WriteInteger(TElementDocXML* ElementDocXML, const QString& TagName, qint64 TagValue)
{
    WriteString(ElementDocXML, TagName, QString::number(TagValue));
}

void TProjectFile::WriteDouble(TElementDocXML* ElementDocXML, const QString& TagName, double TagValue)
{
    WriteString(ElementDocXML, TagName, FloatToText(TagValue));
}

void TProjectFile::WriteBoolean(TElementDocXML* ElementDocXML, const QString& TagName, bool TagValue)
{
    WriteString(ElementDocXML, TagName, TagValue ? QStringLiteral("-1") : QStringLiteral("0"));
}

void TProjectFile::WriteDateTime(TElementDocXML* ElementDocXML, const QString& TagName, TDateTime TagValue)
{
    WriteString(ElementDocXML, TagName, DateTimeToText(TagValue));
}

void TProjectFile::WriteFile(TElementDocXML* ElementDocXML, const QString& TagName, const QString& FileName)
{
    if (!ContainerExists())
        return;
    const QString relative = ProgramRelativeText(FileName);
    if (!relative.isEmpty()) {
        TElementDocXML* child = AddElementXML(TagName, ElementDocXML);
        child->SetText(relative);
        WriteInteger(child, QStringLiteral("BeginPos"), -1);
        return;
    }
    QIODevice& stream = FileStream.ForWriting();
    TElementDocXML* child = AddElementXML(TagName, ElementDocXML);
    child->SetText(FileName);
    WriteInteger(child, QStringLiteral("BeginPos"), stream.pos());
    WriteStreamFile(stream, FileName);
}

void TProjectFile::WriteStream(TElementDocXML* ElementDocXML, const QString& TagName, QIODevice* Stream)
{
    if (!Stream)
        return;
    QIODevice& target = FileStream.ForWriting();
    if (!Stream->seek(0))
        throw EReadError(QStringLiteral("Stream read error"));
    const qint64 size = Stream->size();
    TElementDocXML* child = AddElementXML(TagName, ElementDocXML);
    child->SetText(QString::number(size));
    WriteInteger(child, QStringLiteral("BeginPos"), target.pos());
    qx_StreamUtils::CopyBytes(*Stream, target, size);
}

QString TProjectFile::ReadString(const TElementDocXML* ElementDocXML, const QString& TagName,
                                 const QString& DefaultValue) const
{
    const TElementDocXML* child = FindTag(Parent(ElementDocXML), TagName);
    return child ? child->Text() : DefaultValue;
}

qint64 TProjectFile::ReadInteger(const TElementDocXML* ElementDocXML, const QString& TagName, qint64 DefaultValue) const
{
    qint64 value = DefaultValue;
    return TextToInt64(ReadString(ElementDocXML, TagName, QString()), value) ? value : DefaultValue;
}

bool TProjectFile::ReadBoolean(const TElementDocXML* ElementDocXML, const QString& TagName, bool DefaultValue) const
{
    bool value = DefaultValue;
    return TextToBoolean(ReadString(ElementDocXML, TagName, QString()), value) ? value : DefaultValue;
}

double TProjectFile::ReadDouble(const TElementDocXML* ElementDocXML, const QString& TagName, double DefaultValue) const
{
    double value = DefaultValue;
    return TextToFloat(ReadString(ElementDocXML, TagName, FloatToText(DefaultValue)), value) ? value : DefaultValue;
}

TDateTime TProjectFile::ReadDateTime(const TElementDocXML* ElementDocXML, const QString& TagName,
                                     TDateTime DefaultValue) const
{
    return TextToDate(ReadString(ElementDocXML, TagName, QString()), DefaultValue);
}

QString TProjectFile::ReadFile(const TElementDocXML* ElementDocXML, const QString& TagName, const QString& DefaultValue)
{
    if (!ContainerExists())
        return DefaultValue;
    const TElementDocXML* child = FindTag(Parent(ElementDocXML), TagName);
    if (!child)
        return DefaultValue;
    // The position in full, not only its low 32 bits: records past 2 GiB stay reachable.
    const qint64 beginPos = ReadInteger(child, QStringLiteral("BeginPos"), -1);
    if (beginPos == -1)
        return ProgramRelativePath(child->Text());
    QIODevice& stream = FileStream.ForReading();
    if (beginPos < 0 || beginPos > stream.size() || !stream.seek(beginPos))
        Damaged();
    QString name;
    ReadStreamFile(stream, name);
    return name;
}

qint64 TProjectFile::ReadStream(const TElementDocXML* ElementDocXML, const QString& TagName, QIODevice* DstStream)
{
    if (!DstStream)
        return 0;
    const TElementDocXML* child = GetElementXML(TagName, ElementDocXML);
    if (!child)
        return 0;
    const qint64 beginPos = ReadInteger(child, QStringLiteral("BeginPos"), -1);
    if (beginPos == -1)
        return 0;
    qint64 size = 0;
    if (!TextToInt64(child->Text(), size))
        size = 0;
    QIODevice& stream = FileStream.ForReading();
    if (beginPos < 0 || size < 0 || beginPos > stream.size() || size > stream.size() - beginPos ||
        !stream.seek(beginPos))
        Damaged();
    qx_StreamUtils::CopyBytes(stream, *DstStream, size);
    return DstStream->size();
}

} // namespace ZelProjectFile
