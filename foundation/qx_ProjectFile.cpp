/*
 * Opens the older container and turns integers, colours and embedded files into child elements and
 * back. Opening for reading loads the XML document at once, while ReadFile fetches an embedded
 * file later from the container. A save runs from OpenFile(false) through the writes to FlushXML
 * and CloseFile.
 */
#include "foundation/qx_ProjectFile.h"

#include "foundation/qx_StreamUtils.h"
#include "platform/Exceptions.h"

namespace qx_ProjectFile {

void TProjectFile::OpenFile(bool ReadOnly)
{
    if (!ReadOnly) {
        StartWriting();
        return;
    }
    QString text;
    if (!StartReading(0, text))
        throw Exception(QString::fromUtf16(kInvalidFileHeader));
    XML->LoadFromString(text);
    SetFileOpen();
}

void TProjectFile::WriteInteger(TElementDocXML* ElementDocXML, const QString& TagName, qint32 TagValue)
{
    WriteString(ElementDocXML, TagName, QString::number(TagValue));
}

void TProjectFile::WriteFile(TElementDocXML* ElementDocXML, const QString& TagName, const QString& FileName,
                             bool NoWriteFile)
{
    if (NoWriteFile) {
        WriteString(ElementDocXML, TagName, FileName);
        return;
    }
    // No element is written for these names, so a later ReadFile returns its default.
    if (FileName.isEmpty() || FileName.startsWith(u'.'))
        return;
    StoreFile(ElementDocXML, TagName, FileName);
}

qint32 TProjectFile::ReadInteger(const TElementDocXML* ElementDocXML, const QString& TagName, qint32 DefaultValue) const
{
    bool ok = false;
    // An absent tag reads as an empty string, which toInt rejects just as it rejects malformed or
    // oversized text.
    const qint32 value = ReadString(ElementDocXML, TagName, QString()).toInt(&ok);
    return ok ? value : DefaultValue;
}

quint32 TProjectFile::ReadColor32(const TElementDocXML* ElementDocXML, const QString& TagName,
                                  quint32 DefaultValue) const
{
    // Signed (as WriteInteger wrote it) or unsigned, the low 32 bits are the colour.
    bool ok = false;
    const qint64 value = ReadString(ElementDocXML, TagName, QString()).toLongLong(&ok);
    // Both -16711936 and 4278255360 give 0xFF00FF00.
    return ok ? quint32(quint64(value)) : DefaultValue;
}

QString TProjectFile::ReadFile(const TElementDocXML* ElementDocXML, const QString& TagName, const QString& DefaultValue,
                               bool NoReadFile)
{
    const TElementDocXML* child = FindTag(Parent(ElementDocXML), TagName);
    if (!child)
        return DefaultValue;
    if (NoReadFile)
        return child->Text();
    return RestoreFile(child, &qx_StreamUtils::ReadStreamFile);
}

} // namespace qx_ProjectFile
