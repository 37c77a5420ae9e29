/*
 * Moves integers, strings and whole files between memory and a QIODevice in the container's byte
 * layout. ReadExact and WriteBytes repeat short transfers and turn a stalled one into an
 * exception; the other routines are built on them. WriteStreamFile and ExtractStreamFile mirror
 * each other, so a change to the record in one needs the same change in the other.
 */
#include "foundation/qx_StreamUtils.h"

#include "foundation/qx_TempManager.h"
#include "platform/Exceptions.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <limits>

namespace qx_StreamUtils {

namespace {

// 1 MiB, which bounds the memory a copy takes however large the embedded file is.
constexpr qint64 kCopyPiece = 1 << 20;

[[noreturn]] void ReadFailed()
{
    throw EReadError(QStringLiteral("Stream read error"));
}

[[noreturn]] void WriteFailed()
{
    throw EWriteError(QStringLiteral("Stream write error"));
}

void ReadExact(QIODevice& Stream, char* data, qint64 size)
{
    while (size > 0) {
        const qint64 got = Stream.read(data, size);
        // Zero counts as a failure too: the caller needs the exact count, and going on after 0
        // could loop without end.
        if (got <= 0)
            ReadFailed();
        data += got;
        size -= got;
    }
}

qsizetype LastSeparator(const QString& name)
{
    // Gives -1 when neither separator occurs, so BareName then starts at 0 and keeps the whole
    // name.
    return std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
}

// A stored name comes from outside; only its last part is ever used.
QString BareName(const QString& name)
{
    return name.mid(LastSeparator(name) + 1);
}

} // namespace

qint64 BytesLeft(QIODevice& Stream)
{
    if (Stream.isSequential())
        return Stream.bytesAvailable();
    // A position beyond the end counts as nothing left, not as a negative number.
    return std::max<qint64>(0, Stream.size() - Stream.pos());
}

void WriteBytes(QIODevice& Stream, const char* Data, qint64 Size)
{
    while (Size > 0) {
        const qint64 put = Stream.write(Data, Size);
        if (put <= 0)
            WriteFailed();
        Data += put;
        Size -= put;
    }
}

void WriteInt32(QIODevice& Stream, qint32 Value)
{
    char raw[4];
    qToLittleEndian(Value, raw);
    WriteBytes(Stream, raw, 4);
}

void WriteInt64(QIODevice& Stream, qint64 Value)
{
    char raw[8];
    qToLittleEndian(Value, raw);
    WriteBytes(Stream, raw, 8);
}

qint32 ReadInt32(QIODevice& Stream)
{
    char raw[4];
    ReadExact(Stream, raw, 4);
    return qFromLittleEndian<qint32>(raw);
}

qint64 ReadInt64(QIODevice& Stream)
{
    char raw[8];
    ReadExact(Stream, raw, 8);
    return qFromLittleEndian<qint64>(raw);
}

void CopyBytes(QIODevice& Source, QIODevice& Dest, qint64 Count)
{
    QByteArray piece(std::min(Count, kCopyPiece), Qt::Uninitialized);
    while (Count > 0) {
        const qint64 n = std::min(Count, kCopyPiece);
        ReadExact(Source, piece.data(), n);
        WriteBytes(Dest, piece.constData(), n);
        Count -= n;
    }
}

void WriteStreamString(QIODevice& Stream, const QString& S)
{
    // The prefix is an int32, so a longer string could not be described.
    if (S.size() > std::numeric_limits<qint32>::max())
        WriteFailed();
    WriteInt32(Stream, qint32(S.size()));
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        WriteBytes(Stream, reinterpret_cast<const char*>(S.utf16()), S.size() * 2);
    } else {
        QByteArray raw(S.size() * 2, Qt::Uninitialized);
        qToLittleEndian<char16_t>(S.utf16(), S.size(), raw.data());
        WriteBytes(Stream, raw.constData(), raw.size());
    }
}

void ReadStreamString(QIODevice& Stream, QString& S)
{
    // Two or three bytes pass this test but cannot fill the length, so ReadInt32 raises.
    if (BytesLeft(Stream) < 2)
        return;
    const qint32 length = ReadInt32(Stream);
    // Widened before doubling: 0x40000000 * 2 would overflow 32 bits.
    if (length < 0 || qint64(length) * 2 > BytesLeft(Stream))
        ReadFailed();
    // Read straight into the string: a project's text can be tens of megabytes.
    QString text(length, Qt::Uninitialized);
    ReadExact(Stream, reinterpret_cast<char*>(text.data()), qint64(length) * 2);
    if constexpr (Q_BYTE_ORDER != Q_LITTLE_ENDIAN)
        qFromLittleEndian<char16_t>(text.constData(), length, text.data());
    // Assigned only after a complete read, so a failed one leaves the caller's string alone.
    S = text;
}

void WriteStreamFile(QIODevice& Stream, const QString& FileName)
{
    QByteArray content;
    if (QFileInfo(FileName).isFile()) {
        QFile source(FileName);
        if (source.open(QIODevice::ReadOnly)) {
            content = source.readAll();
            // A source that fails part way is stored as size 0, not as a cut-off file.
            if (source.error() != QFileDevice::NoError)
                content.clear();
        }
    }
    WriteStreamString(Stream, QFileInfo(FileName).fileName());
    WriteInt64(Stream, content.size());
    WriteBytes(Stream, content.constData(), content.size());
}

void ExtractStreamFile(QIODevice& Stream, QString& FileName,
                       const std::function<QString(const QString& Ext)>& AddTempFile)
{
    ReadStreamString(Stream, FileName);
    const qint64 size = ReadInt64(Stream);
    // Checked before AddTempFile, so a damaged size hands out no temporary name.
    if (size < 0 || size > BytesLeft(Stream))
        ReadFailed();
    FileName = BareName(FileName);
    if (size == 0)
        return;
    const QString temp = AddTempFile(ExtractFileExt(FileName));
    QFile target(temp);
    // Unbuffered, so a full disc shows in the write itself.
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(temp, target.errorString()));
    CopyBytes(Stream, target, size);
    target.close();
    if (target.error() != QFileDevice::NoError)
        WriteFailed();
    FileName = temp;
}

void ReadStreamFile(QIODevice& Stream, QString& FileName)
{
    ExtractStreamFile(Stream, FileName, [](const QString& ext) { return qx_TempManager::TempManager().AddFile(ext); });
}

QString ExtractFileExt(const QString& FileName)
{
    const qsizetype dot = FileName.lastIndexOf(u'.');
    // A dot ahead of the last separator belongs to a folder: "a.dir/x" has no extension.
    if (dot < 0 || dot < LastSeparator(FileName))
        return {};
    return FileName.mid(dot);
}

} // namespace qx_StreamUtils
