/*
 * Stores numbers, files and raw streams in a project container and reads them back. OpenFile
 * chooses the direction: writing starts the file, reading fetches the document text and parses it.
 * A raw stream's bytes go into the file itself, while its size and position go into the XML
 * document, and reading uses those two numbers to find the bytes again. Integers travel as decimal
 * text through the string routines.
 */
#include "foundation/ZelProjectFile.h"

#include "foundation/ZelTempManager.h"
#include "platform/Exceptions.h"

#include <QFileInfo>

namespace ZelProjectFile {

using namespace ProjectContainer;

namespace {

[[noreturn]] void Damaged()
{
    throw EReadError(QStringLiteral("Stream read error"));
}

// A 64-bit decimal; false when the text is no such number.
bool TextToInt64(const QString& text, qint64& value)
{
    // toLongLong returns 0 on failure or overflow, which would pass for a stored zero, so value is
    // left untouched then.
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (ok)
        value = v;
    return ok;
}

} // namespace

void ReadStreamFile(QIODevice& Stream, QString& FileName)
{
    qx_StreamUtils::ExtractStreamFile(Stream, FileName,
                                      [](const QString& ext) { return ZelTempManager::TempManager().AddFile(ext); });
}

void TProjectFile::OpenFile(bool ReadOnly, int OffsetFromEnd, bool AutoClose)
{
    if (!ReadOnly) {
        StartWriting();
        return;
    }
    QString text;
    // On success text is the document; on failure it is what was read instead, and the message
    // shows it.
    if (!StartReading(OffsetFromEnd, text))
        throw Exception(QString::fromUtf16(kInvalidFileHeader) + QStringLiteral(" (") + text + u')');
    SetFileOpen();
    // The document is parsed from text alone, so the file need not stay open for it.
    if (AutoClose)
        CloseFile();
    XML->LoadFromString(text);
}

bool TProjectFile::ContainerExists() const
{
    return (FileStream.IsOpen() && FileStream.IsWriting()) || QFileInfo(FileName()).isFile();
}

void TProjectFile::WriteInteger(TElementDocXML* ElementDocXML, const QString& TagName, qint64 TagValue)
{
    WriteString(ElementDocXML, TagName, QString::number(TagValue));
}

void TProjectFile::WriteFile(TElementDocXML* ElementDocXML, const QString& TagName, const QString& FileName)
{
    if (!ContainerExists())
        return;
    StoreFile(ElementDocXML, TagName, FileName);
}

void TProjectFile::WriteStream(TElementDocXML* ElementDocXML, const QString& TagName, QIODevice* Stream)
{
    if (!Stream)
        return;
    QIODevice& target = FileStream.ForWriting();
    // Rewinding comes before the element is added, so a stream that cannot seek leaves no
    // half-made record in the document.
    if (!Stream->seek(0))
        Damaged();
    const qint64 size = Stream->size();
    TElementDocXML* child = AddElementXML(TagName, ElementDocXML);
    child->SetText(QString::number(size));
    // The position must be noted before the copy moves it. A 500-byte stream stored at 1200 gets
    // the text 500 and BeginPos 1200.
    WriteInteger(child, QStringLiteral("BeginPos"), target.pos());
    qx_StreamUtils::CopyBytes(*Stream, target, size);
}

qint64 TProjectFile::ReadInteger(const TElementDocXML* ElementDocXML, const QString& TagName, qint64 DefaultValue) const
{
    qint64 value = DefaultValue;
    // A missing tag reads as empty text, which is no number, so it gives DefaultValue just as
    // malformed text does.
    return TextToInt64(ReadString(ElementDocXML, TagName, QString()), value) ? value : DefaultValue;
}

QString TProjectFile::ReadFile(const TElementDocXML* ElementDocXML, const QString& TagName, const QString& DefaultValue)
{
    if (!ContainerExists())
        return DefaultValue;
    const TElementDocXML* child = FindTag(Parent(ElementDocXML), TagName);
    if (!child)
        return DefaultValue;
    return RestoreFile(child, &ReadStreamFile);
}

qint64 TProjectFile::ReadStream(const TElementDocXML* ElementDocXML, const QString& TagName, QIODevice* DstStream)
{
    if (!DstStream)
        return 0;
    const TElementDocXML* child = GetElementXML(TagName, ElementDocXML);
    if (!child)
        return 0;
    const qint64 beginPos = ReadInteger(child, QStringLiteral("BeginPos"), -1);
    // 0 is a valid position, so -1 stands for a missing or unreadable one; other negative values
    // raise the error below.
    if (beginPos == -1)
        return 0;
    qint64 size = 0;
    if (!TextToInt64(child->Text(), size))
        size = 0;
    QIODevice& stream = FileStream.ForReading();
    // The size is compared with the bytes left, because beginPos + size could overflow. In a
    // 1000-byte file, position 900 with size 200 is refused, as only 100 bytes remain.
    if (beginPos < 0 || size < 0 || beginPos > stream.size() || size > stream.size() - beginPos ||
        !stream.seek(beginPos))
        Damaged();
    qx_StreamUtils::CopyBytes(stream, *DstStream, size);
    return DstStream->size();
}

} // namespace ZelProjectFile
