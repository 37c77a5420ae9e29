#pragma once

#include "foundation/qx_ProjectFile.h"

#include <QIODevice>
#include <QString>

// The project container, newer generation: the frame and text forms of the
// older one, with 64-bit integers, a trailer that may stand a given number of
// bytes before the end of the file, and raw stream records. Presets and
// encoder job lists are kept in it.
namespace ZelProjectFile {

enum TProjectFileState { pfsClosed, pfsOpen };

// The stream routines of this generation; embedded files are extracted through
// the newer temporary-file manager.
void WriteStreamString(QIODevice& Stream, const QString& S);
void ReadStreamString(QIODevice& Stream, QString& S);
void WriteStreamFile(QIODevice& Stream, const QString& FileName);
void ReadStreamFile(QIODevice& Stream, QString& FileName);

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

    // ReadOnly True: reads the trailer ending OffsetFromEnd bytes before the
    // end of the file and loads the document; with AutoClose the file is closed
    // again at once. Raises EFOpenError when the file cannot be opened and
    // Exception("Invalid file header (" + text read + ")") when it is not a
    // container. ReadOnly False: starts the file anew for writing.
    void OpenFile(bool ReadOnly, int OffsetFromEnd, bool AutoClose);
    void FlushXML();
    // See qx_ProjectFile::TProjectFile::CloseFile.
    void CloseFile();

    TElementDocXML* AddElementXML(const QString& ElementName, TElementDocXML* Root);
    TElementDocXML* GetElementXML(const QString& ElementName, const TElementDocXML* Root) const;
    TElementDocXML* GetRoot() const;
    bool TagExists(const TElementDocXML* ElementDocXML, const QString& TagName) const;

    void WriteString(TElementDocXML* ElementDocXML, const QString& TagName, const QString& TagValue);
    void WriteInteger(TElementDocXML* ElementDocXML, const QString& TagName, qint64 TagValue);
    void WriteDouble(TElementDocXML* ElementDocXML, const QString& TagName, double TagValue);
    void WriteBoolean(TElementDocXML* ElementDocXML, const QString& TagName, bool TagValue);
    void WriteDateTime(TElementDocXML* ElementDocXML, const QString& TagName, TDateTime TagValue);
    // Stores a file while the container's own file exists: a program-relative
    // text for a file of the program folder, else the file embedded.
    void WriteFile(TElementDocXML* ElementDocXML, const QString& TagName, const QString& FileName);
    // Stores the whole of Stream (from its start) as a raw record; its size is
    // the child's text and its position the grandchild "BeginPos".
    void WriteStream(TElementDocXML* ElementDocXML, const QString& TagName, QIODevice* Stream);

    QString ReadString(const TElementDocXML* ElementDocXML, const QString& TagName, const QString& DefaultValue) const;
    qint64 ReadInteger(const TElementDocXML* ElementDocXML, const QString& TagName, qint64 DefaultValue) const;
    bool ReadBoolean(const TElementDocXML* ElementDocXML, const QString& TagName, bool DefaultValue) const;
    double ReadDouble(const TElementDocXML* ElementDocXML, const QString& TagName, double DefaultValue) const;
    TDateTime ReadDateTime(const TElementDocXML* ElementDocXML, const QString& TagName, TDateTime DefaultValue) const;
    QString ReadFile(const TElementDocXML* ElementDocXML, const QString& TagName, const QString& DefaultValue);
    // Copies a raw record into DstStream at its position; the size of DstStream
    // afterwards, 0 when there is no such record.
    qint64 ReadStream(const TElementDocXML* ElementDocXML, const QString& TagName, QIODevice* DstStream);

    // The document.
    TVaravaRER* VaravaRER() const { return XML.get(); }

private:
    const TElementDocXML* Parent(const TElementDocXML* ElementDocXML) const;
    // The container's own file exists on disc, or is being written.
    bool ContainerExists() const;

    QString FFileName;
    TProjectFileState FFileState = pfsClosed;
    qx_ProjectFile::TContainerStream FileStream;
    const std::unique_ptr<TVaravaRER> XML;
};

} // namespace ZelProjectFile
