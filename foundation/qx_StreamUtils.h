#pragma once

#include <QIODevice>
#include <QString>

#include <functional>

// Stream routines of the project containers: little-endian integers,
// length-prefixed UTF-16LE strings and embedded-file records.
//
// Everything read is checked against what the stream still holds before it is
// used, so a damaged file raises EReadError instead of leading a read astray;
// a write that does not go through raises EWriteError.
namespace qx_StreamUtils {

// Bytes between the position and the end (what is available on a sequential device).
qint64 BytesLeft(QIODevice& Stream);

void WriteInt32(QIODevice& Stream, qint32 Value);
void WriteInt64(QIODevice& Stream, qint64 Value);
qint32 ReadInt32(QIODevice& Stream);
qint64 ReadInt64(QIODevice& Stream);
void WriteBytes(QIODevice& Stream, const char* Data, qint64 Size);
// Copies Count bytes from Source's position to Dest's position, in pieces.
void CopyBytes(QIODevice& Source, QIODevice& Dest, qint64 Count);

// The int32 length of S in UTF-16 code units, then the code units (UTF-16LE).
void WriteStreamString(QIODevice& Stream, const QString& S);
// Reads what WriteStreamString wrote. With fewer than 2 bytes left S stays as
// it was; a length that is negative or beyond the end raises EReadError.
void ReadStreamString(QIODevice& Stream, QString& S);

// One embedded-file record: the file's name without folder, its int64 size and
// its bytes. A missing or unreadable source is stored with size 0.
void WriteStreamFile(QIODevice& Stream, const QString& FileName);
// Reads a record; FileName becomes the stored name (any folder part dropped),
// or, when the record holds bytes, the path of a temporary file of the older
// manager holding them, with the stored name's extension. A size beyond the
// end raises EReadError; a temporary file that cannot be written raises
// EFCreateError or EWriteError.
void ReadStreamFile(QIODevice& Stream, QString& FileName);

// ReadStreamFile with the temporary name taken from AddTempFile(extension).
void ExtractStreamFile(QIODevice& Stream, QString& FileName,
                       const std::function<QString(const QString& Ext)>& AddTempFile);

// The extension of a file name with its dot ("a.b.ico" gives ".ico"), empty
// when the name part holds no dot. "/" and "\" both end a folder part.
QString ExtractFileExt(const QString& FileName);

} // namespace qx_StreamUtils
