#pragma once

#include "foundation/FloatText.h"
#include "foundation/VaravaRER.h"

#include "platform/FileReplace.h"

#include <QFileDevice>
#include <QHash>
#include <QString>

#include <memory>

// Days since 30 December 1899, the time of day as the fraction; the form in
// which the program's files have always counted dates.
using TDateTime = double;

// What both generations of the project container share: the file frame
// (embedded files, the XML record, the int64 offset of that record as the
// trailer), the document and the text forms of the values. Each generation
// (qx_ProjectFile, ZelProjectFile) adds its own integer width, its way of
// opening a file and its rules for embedded files and streams.
namespace ProjectContainer {

// The message of the error raised when a file is not a container.
inline constexpr const char16_t* kInvalidFileHeader = u"Invalid file header";

// The file under an open container. Reading holds a QFile; writing goes
// through a file replacement, which takes the place of the file on disc only
// when the container has been completed (FlushXML), so a failed or abandoned
// save never destroys the project saved before, and a full disc shows at the
// write that hits it.
class TContainerStream {
public:
    ~TContainerStream();

    // Opens an existing file for reading; EFOpenError when it cannot be opened.
    void OpenRead(const QString& FileName);
    // Starts a new file that replaces FileName when done; EFCreateError on failure.
    void OpenWrite(const QString& FileName);
    bool IsOpen() const { return FDevice || FOutput; }
    bool IsWriting() const { return bool(FOutput); }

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
    std::unique_ptr<QFileDevice> FDevice;      // the file read
    std::unique_ptr<TFileReplacement> FOutput; // the file written
    QString FOutputName;
    bool FCompleted = false;
};

// Helpers of the value text forms.

// The first child of Parent whose name equals TagName, ASCII letters compared
// ignoring case; nullptr when Parent is nullptr or none matches.
TElementDocXML* FindTag(const TElementDocXML* Parent, const QString& TagName);
bool SameTextAscii(QStringView A, QStringView B);

// The first child of each name of one element, looked up in constant time.
// Readers of lists stored as numbered children (Group<k>, Device<i>, Task<i>)
// use it: finding each number by a walk through the children would take time
// growing with the square of the list. The answers are those of the walk:
// exact names as GetElementXML compares them, or ASCII case ignored as FindTag
// and the value readers do; of two children of the same name, the first.
class TChildIndex {
public:
    enum TMatch { mExact, mAsciiCase };
    TChildIndex(const TElementDocXML* Element, TMatch Match);
    // nullptr when no child has that name.
    TElementDocXML* Find(const QString& Name) const;

private:
    QString Key(const QString& Name) const;
    TMatch FMatch;
    QHash<QString, TElementDocXML*> FByName;
};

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

// The part of TProjectFile that both generations have in common. Not used on
// its own: each generation's TProjectFile derives from it.
class TProjectFileBase {
public:
    TProjectFileBase(const TProjectFileBase&) = delete;
    TProjectFileBase& operator=(const TProjectFileBase&) = delete;

    const QString& FileName() const { return FFileName; }
    // Another name closes an open file first; the same name does nothing.
    void SetFileName(const QString& Value);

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
    void WriteDouble(TElementDocXML* ElementDocXML, const QString& TagName, double TagValue);
    void WriteBoolean(TElementDocXML* ElementDocXML, const QString& TagName, bool TagValue);
    void WriteDateTime(TElementDocXML* ElementDocXML, const QString& TagName, TDateTime TagValue);

    // Readers look for the first child of ElementDocXML (nullptr: of the root)
    // named TagName, ASCII case ignored, and give the default when it is
    // absent or its text does not convert.
    QString ReadString(const TElementDocXML* ElementDocXML, const QString& TagName, const QString& DefaultValue) const;
    bool ReadBoolean(const TElementDocXML* ElementDocXML, const QString& TagName, bool DefaultValue) const;
    double ReadDouble(const TElementDocXML* ElementDocXML, const QString& TagName, double DefaultValue) const;
    TDateTime ReadDateTime(const TElementDocXML* ElementDocXML, const QString& TagName, TDateTime DefaultValue) const;

    // The document.
    TVaravaRER* VaravaRER() const { return XML.get(); }

protected:
    TProjectFileBase();
    ~TProjectFileBase();

    // Whether OpenFile succeeded and the file has not been closed since.
    bool IsFileOpen() const { return FFileOpen; }
    void SetFileOpen() { FFileOpen = true; }

    // OpenFile for writing: the file is started anew and the container is open.
    void StartWriting();
    // OpenFile for reading, up to the document's text: opens the file and reads
    // the XML record through the trailer ending OffsetFromEnd bytes before the
    // end. False, with the file closed again, when Text (what was read; empty
    // for a damaged frame) is no XML document.
    bool StartReading(qint64 OffsetFromEnd, QString& Text);

    const TElementDocXML* Parent(const TElementDocXML* ElementDocXML) const;

    // Stores a file under a new child TagName: a program-relative text with
    // BeginPos -1 for a file of the program folder, else the full path with the
    // file itself embedded at the position, which is BeginPos (in full: a
    // container past 2 GiB keeps finding its records).
    void StoreFile(TElementDocXML* ElementDocXML, const QString& TagName, const QString& FileName);
    // The file a child written by StoreFile stands for: a path below the
    // program folder, or what Extract gives for the embedded record.
    QString RestoreFile(const TElementDocXML* Child, void (*Extract)(QIODevice& Stream, QString& FileName));

    TContainerStream FileStream;
    // Holds the document while the file is open and after it is closed.
    const std::unique_ptr<TVaravaRER> XML;

private:
    QString FFileName;
    bool FFileOpen = false;
};

} // namespace ProjectContainer
