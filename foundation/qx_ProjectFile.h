#pragma once

#include "foundation/ProjectContainer.h"

#include <QString>

// The project container, older generation: embedded files from offset 0, then
// the XML record (int32 length in UTF-16 code units and the UTF-16LE text),
// then the int64 offset of that record as the file's last 8 bytes. Values are
// child elements whose text is the value in a fixed form. Projects, the backup
// project and effect settings of every earlier build must open, so the frame
// and the text forms stay exactly as they are.
namespace qx_ProjectFile {

enum TProjectFileState { pfsClosed, pfsOpen };

// The frame, the value text forms and their helpers are shared with the newer
// generation (see ProjectContainer); they keep their names here.
using ProjectContainer::kInvalidFileHeader;
using ProjectContainer::TContainerStream;

using FloatText::DecimalSeparator;
using FloatText::FloatToText;
using FloatText::TextToFloat;
using ProjectContainer::DateTimeToText;
using ProjectContainer::DecodeDateTime;
using ProjectContainer::FindTag;
using ProjectContainer::ProgramRelativePath;
using ProjectContainer::ProgramRelativeText;
using ProjectContainer::SameTextAscii;
using ProjectContainer::TextToBoolean;
using ProjectContainer::TextToDate;
using ProjectContainer::TryEncodeDate;
using ProjectContainer::TryEncodeDateTime;

// The document handling, the string, boolean, double and date values,
// FlushXML and CloseFile are those of ProjectContainer::TProjectFileBase.
class TProjectFile : public ProjectContainer::TProjectFileBase {
public:
    TProjectFile() = default;

    TProjectFileState FileState() const { return IsFileOpen() ? pfsOpen : pfsClosed; }

    // ReadOnly True: opens the file and loads its document; raises EFOpenError
    // when it cannot be opened and Exception("Invalid file header") when it is
    // not a container. ReadOnly False: starts the file anew for writing.
    void OpenFile(bool ReadOnly);

    // 32-bit integers, written in decimal.
    void WriteInteger(TElementDocXML* ElementDocXML, const QString& TagName, qint32 TagValue);
    // Stores a file: its path alone (NoWriteFile), a program-relative text for a
    // file of the program folder, or the file itself embedded at the position.
    void WriteFile(TElementDocXML* ElementDocXML, const QString& TagName, const QString& FileName, bool NoWriteFile);

    qint32 ReadInteger(const TElementDocXML* ElementDocXML, const QString& TagName, qint32 DefaultValue) const;
    quint32 ReadColor32(const TElementDocXML* ElementDocXML, const QString& TagName, quint32 DefaultValue) const;
    // The file stored by WriteFile: the stored text (NoReadFile), a path below
    // the program folder, or a temporary file of the older manager extracted
    // from the container.
    QString ReadFile(const TElementDocXML* ElementDocXML, const QString& TagName, const QString& DefaultValue,
                     bool NoReadFile);

    // Holds the document while the file is open and after it is closed; the
    // same object as VaravaRER().
    using TProjectFileBase::XML;
};

} // namespace qx_ProjectFile
