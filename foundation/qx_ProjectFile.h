#pragma once

#include "foundation/FloatText.h"
#include "foundation/VaravaRER.h"

#include <QFileDevice>
#include <QString>

#include <memory>

// Days since 30 December 1899, the time of day as the fraction; the form in
// which the program's files have always counted dates.
using TDateTime = double;

// The project container, older generation: embedded files from offset 0, then
// the XML record (int32 length in UTF-16 code units and the UTF-16LE text),
// then the int64 offset of that record as the file's last 8 bytes. Values are
// child elements whose text is the value in a fixed form. Projects, the backup
// project and effect settings of every earlier build must open, so the frame
// and the text forms stay exactly as they are.
namespace qx_ProjectFile {

enum TProjectFileState { pfsClosed, pfsOpen };

// The message of the error raised when a file is not a container.
inline constexpr const char16_t* kInvalidFileHeader = u"Invalid file header";

// The file under an open container. Reading holds a QFile; writing goes
// through a QSaveFile, which replaces the file on disc only when the container
// has been completed (FlushXML), so a failed or abandoned save never destroys
// the project saved before. Shared by both container generations.
class TContainerStream {
public:
    ~TContainerStream();

    // Opens an existing file for reading; EFOpenError when it cannot be opened.
    void OpenRead(const QString& FileName);
    // Starts a new file that replaces FileName when done; EFCreateError on failure.
    void OpenWrite(const QString& FileName);
    bool IsOpen() const { return bool(FDevice); }
    bool IsWriting() const { return FWriting; }
    QFileDevice* Device() const { return FDevice.get(); }

    // The text of the XML record named by the trailer that ends OffsetFromEnd
    // bytes before the end of the file. Every offset and length is checked
    // against the file first; a damaged frame raises EReadError.
    QString ReadXMLText(qint64 OffsetFromEnd);
    // Writes the XML record at the position and its offset behind it, which
    // completes the file.
    void WriteXMLRecord(const QString& Text);

    // Closes the file. A written file replaces the one on disc when it was
    // completed (EWriteError when that fails) and is discarded otherwise.
    void Close();
    // Close for destructors: a completed file is still saved, errors are dropped.
    void CloseQuietly() noexcept;

    // The device for a read (EReadError) or a write (EWriteError) of an
    // embedded record; raises when the container is not open that way.
    QIODevice& ForReading();
    QIODevice& ForWriting();

private:
    std::unique_ptr<QFileDevice> FDevice;
    bool FWriting = false;
    bool FCompleted = false;
};

// Helpers of the value text forms, shared by both generations.

// The first child of Parent whose name equals TagName, ASCII letters compared
// ignoring case; nullptr when Parent is nullptr or none matches.
TElementDocXML* FindTag(const TElementDocXML* Parent, const QString& TagName);
bool SameTextAscii(QStringView A, QStringView B);

// The float forms: the user's decimal separator, the general form of 15
// significant digits, and the reader taking both "." and ",".
using FloatText::DecimalSeparator;
using FloatText::FloatToText;
using FloatText::TextToFloat;
// A number (0 False, any other True) or the words True/False in any case.
bool TextToBoolean(const QString& Text, bool& Value);

bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Value);
bool TryEncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second, int MilliSecond,
                       TDateTime& Value);
void DecodeDateTime(TDateTime Value, int& Year, int& Month, int& Day, int& Hour, int& Minute, int& Second,
                    int& MilliSecond);
// "d.m.yyyy h:m:s", every number without leading zeros.
QString DateTimeToText(TDateTime Value);
// The date part of such a text at 00:00:00; missing fields come from Default's
// date, an invalid date gives Default.
TDateTime TextToDate(const QString& Text, TDateTime Default);

// The stored text of a file in or below the program folder (beginning with "\"),
// or an empty text for any other file.
QString ProgramRelativeText(const QString& FileName);
// The path a program-relative text stands for: the program folder followed by the text.
QString ProgramRelativePath(const QString& Text);

class TProjectFile {
public:
    TProjectFile();
    ~TProjectFile();

    TProjectFile(const TProjectFile&) = delete;
    TProjectFile& operator=(const TProjectFile&) = delete;

    const QString& FileName() const { return FFileName; }
    // Another name closes an open file first; the same name does nothing.
    void SetFileName(const QString& Value);
    TProjectFileState FileState() const { return FFileState; }

    // ReadOnly True: opens the file and loads its document; raises EFOpenError
    // when it cannot be opened and Exception("Invalid file header") when it is
    // not a container. ReadOnly False: starts the file anew for writing.
    void OpenFile(bool ReadOnly);
    // Writes the XML record and the trailer; completes a file being written.
    void FlushXML();
    // Closes the file; a file being written replaces the old one only when
    // FlushXML completed it (EWriteError when that fails). The document stays.
    void CloseFile();

    // Root nullptr: a new document with that root. Otherwise a new child of Root.
    TElementDocXML* AddElementXML(const QString& ElementName, TElementDocXML* Root);
    // The first child of Root (nullptr: of the document's root) named exactly ElementName.
    TElementDocXML* GetElementXML(const QString& ElementName, const TElementDocXML* Root) const;
    TElementDocXML* GetRoot() const;
    // Whether the element (nullptr: the root) has a child of that name, ASCII case ignored.
    bool TagExists(const TElementDocXML* ElementDocXML, const QString& TagName) const;

    // Writers append a child TagName to ElementDocXML with the value's text.
    void WriteString(TElementDocXML* ElementDocXML, const QString& TagName, const QString& TagValue);
    void WriteInteger(TElementDocXML* ElementDocXML, const QString& TagName, qint32 TagValue);
    void WriteDouble(TElementDocXML* ElementDocXML, const QString& TagName, double TagValue);
    void WriteBoolean(TElementDocXML* ElementDocXML, const QString& TagName, bool TagValue);
    void WriteDateTime(TElementDocXML* ElementDocXML, const QString& TagName, TDateTime TagValue);
    // Stores a file: its path alone (NoWriteFile), a program-relative text for a
    // file of the program folder, or the file itself embedded at the position.
    void WriteFile(TElementDocXML* ElementDocXML, const QString& TagName, const QString& FileName, bool NoWriteFile);

    // Readers look for the first child of ElementDocXML (nullptr: of the root)
    // named TagName, ASCII case ignored, and give the default when it is
    // absent or its text does not convert.
    QString ReadString(const TElementDocXML* ElementDocXML, const QString& TagName, const QString& DefaultValue) const;
    qint32 ReadInteger(const TElementDocXML* ElementDocXML, const QString& TagName, qint32 DefaultValue) const;
    quint32 ReadColor32(const TElementDocXML* ElementDocXML, const QString& TagName, quint32 DefaultValue) const;
    bool ReadBoolean(const TElementDocXML* ElementDocXML, const QString& TagName, bool DefaultValue) const;
    double ReadDouble(const TElementDocXML* ElementDocXML, const QString& TagName, double DefaultValue) const;
    TDateTime ReadDateTime(const TElementDocXML* ElementDocXML, const QString& TagName, TDateTime DefaultValue) const;
    // The file stored by WriteFile: the stored text (NoReadFile), a path below
    // the program folder, or a temporary file extracted from the container.
    QString ReadFile(const TElementDocXML* ElementDocXML, const QString& TagName, const QString& DefaultValue,
                     bool NoReadFile);

    // The document, the same object as XML.
    TVaravaRER* VaravaRER() const { return XML.get(); }

    // Holds the document while the file is open and after it is closed.
    const std::unique_ptr<TVaravaRER> XML;

private:
    const TElementDocXML* Parent(const TElementDocXML* ElementDocXML) const;

    QString FFileName;
    TProjectFileState FFileState = pfsClosed;
    TContainerStream FileStream;
};

} // namespace qx_ProjectFile
