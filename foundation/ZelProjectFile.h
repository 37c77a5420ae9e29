#pragma once

#include "foundation/ProjectContainer.h"
#include "foundation/qx_StreamUtils.h"

#include <QIODevice>
#include <QString>

// The project container, newer generation: the frame and text forms of the
// older one, with 64-bit integers, a trailer that may stand a given number of
// bytes before the end of the file, and raw stream records. Presets and
// encoder job lists are kept in it.
namespace ZelProjectFile {

enum TProjectFileState { pfsClosed, pfsOpen };

// The stream routines of this generation. Strings and written records are
// those of the older one; embedded files are extracted through the newer
// temporary-file manager.
using qx_StreamUtils::ReadStreamString;
using qx_StreamUtils::WriteStreamFile;
using qx_StreamUtils::WriteStreamString;
void ReadStreamFile(QIODevice& Stream, QString& FileName);

// The document handling, the string, boolean, double and date values,
// FlushXML and CloseFile are those of ProjectContainer::TProjectFileBase.
class TProjectFile : public ProjectContainer::TProjectFileBase {
public:
    TProjectFile() = default;

    TProjectFileState FileState() const { return IsFileOpen() ? pfsOpen : pfsClosed; }

    // ReadOnly True: reads the trailer ending OffsetFromEnd bytes before the
    // end of the file and loads the document; with AutoClose the file is closed
    // again at once. Raises EFOpenError when the file cannot be opened and
    // Exception("Invalid file header (" + text read + ")") when it is not a
    // container. ReadOnly False: starts the file anew for writing.
    void OpenFile(bool ReadOnly, int OffsetFromEnd, bool AutoClose);

    // 64-bit integers, written in decimal.
    void WriteInteger(TElementDocXML* ElementDocXML, const QString& TagName, qint64 TagValue);
    // Stores a file while the container's own file exists: a program-relative
    // text for a file of the program folder, else the file embedded.
    void WriteFile(TElementDocXML* ElementDocXML, const QString& TagName, const QString& FileName);
    // Stores the whole of Stream (from its start) as a raw record; its size is
    // the child's text and its position the grandchild "BeginPos".
    void WriteStream(TElementDocXML* ElementDocXML, const QString& TagName, QIODevice* Stream);

    qint64 ReadInteger(const TElementDocXML* ElementDocXML, const QString& TagName, qint64 DefaultValue) const;
    QString ReadFile(const TElementDocXML* ElementDocXML, const QString& TagName, const QString& DefaultValue);
    // Copies a raw record into DstStream at its position; the size of DstStream
    // afterwards, 0 when there is no such record.
    qint64 ReadStream(const TElementDocXML* ElementDocXML, const QString& TagName, QIODevice* DstStream);

private:
    // The container's own file exists on disc, or is being written.
    bool ContainerExists() const;
};

} // namespace ZelProjectFile
