/*
 * Turns the header, numbers and texts into volume bytes and back. TVolumeWriter sends its values
 * through WriteBytes, which raises on a short write and counts the size; TVolumeReader sends its
 * reads through ReadRaw, which checks the size against the bytes left and answers false. Numbers
 * are little-endian on any machine, so a Write method and its Read partner must keep the same
 * width and order. The file position carries over from call to call, so fields are read in the
 * order they were written.
 */
#include "backup/VolumeFile.h"

#include "platform/Exceptions.h"

#include <QtEndian>

#include <cstring>

namespace HolvaneFormat {

namespace {

// The width on disk is sizeof(T), so callers name the type where a conversion could change it.
template <typename T> QByteArray littleEndian(T value)
{
    QByteArray bytes(sizeof(T), Qt::Uninitialized);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

} // namespace

// Lays out magic, format byte, compression flag, archive number and volume number: 3 + 1 + 1 + 4 +
// 4 = 13 bytes, at the offsets ReadHeader reads.
QByteArray EncodeHeader(const THeader& header)
{
    QByteArray bytes(Magic, 3);
    bytes.append(char(header.FormatByte));
    bytes.append(char(header.Compressed ? 1 : 0));
    bytes.append(littleEndian<qint32>(header.ArchiveId));
    bytes.append(littleEndian<qint32>(header.Volume));
    return bytes;
}

TVolumeWriter::~TVolumeWriter()
{
    Abandon();
}

void TVolumeWriter::Create(const QString& path)
{
    Abandon();
    FFile.setFileName(path);
    if (!FFile.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, FFile.errorString()));
    FSize = 0;
}

void TVolumeWriter::WriteHeader(const THeader& header)
{
    WriteBytes(EncodeHeader(header));
}

void TVolumeWriter::WriteInt32(qint32 value)
{
    WriteBytes(littleEndian(value));
}

void TVolumeWriter::WriteInt64(qint64 value)
{
    WriteBytes(littleEndian(value));
}

void TVolumeWriter::WriteByte(quint8 value)
{
    const char c = char(value);
    WriteBytes(&c, 1);
}

void TVolumeWriter::WriteDouble(double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    WriteBytes(littleEndian(bits));
}

void TVolumeWriter::WriteText(const QString& text)
{
    // Two bytes per UTF-16 unit: "AB" writes the length 4 and then 41 00 42 00, 12 bytes in all.
    // An empty text is just its 8-byte length.
    const qint64 bytes = qint64(text.size()) * 2;
    WriteInt64(bytes);
    QByteArray utf16(bytes, Qt::Uninitialized);
    qToLittleEndian<quint16>(text.utf16(), text.size(), utf16.data());
    WriteBytes(utf16);
}

void TVolumeWriter::WriteBytes(const char* data, qint64 size)
{
    if (size <= 0)
        return;
    if (!FFile.isOpen() || FFile.write(data, size) != size)
        throw EWriteError(QStringLiteral("Stream write error (%1). %2").arg(FFile.fileName(), FFile.errorString()));
    // Counted after the write has succeeded, so a failed write does not add to FSize.
    FSize += size;
}

void TVolumeWriter::Close()
{
    if (!FFile.isOpen())
        return;
    const bool flushed = FFile.flush();
    // close() can clear the error text, so it is taken first.
    const QString error = FFile.errorString();
    FFile.close();
    if (!flushed || FFile.error() != QFileDevice::NoError)
        throw EWriteError(QStringLiteral("Stream write error (%1). %2").arg(FFile.fileName(), error));
}

void TVolumeWriter::Abandon()
{
    if (FFile.isOpen())
        FFile.close();
}

bool TVolumeReader::Open(const QString& path)
{
    Close();
    FFile.setFileName(path);
    if (!FFile.open(QIODevice::ReadOnly))
        return false;
    // The size is fixed at opening; Remaining() and Seek() measure against it.
    FSize = FFile.size();
    return true;
}

void TVolumeReader::Close()
{
    if (FFile.isOpen())
        FFile.close();
    FSize = 0;
}

bool TVolumeReader::Seek(qint64 pos)
{
    if (pos < 0 || pos > FSize)
        return false;
    return FFile.seek(pos);
}

bool TVolumeReader::ReadRaw(void* data, qint64 size)
{
    if (size < 0 || size > Remaining())
        return false;
    return FFile.read(static_cast<char*>(data), size) == size;
}

bool TVolumeReader::ReadHeader(THeader& header)
{
    char bytes[HeaderSize];
    if (!ReadRaw(bytes, 3) || std::memcmp(bytes, Magic, 3) != 0)
        return false;
    if (!ReadRaw(bytes + 3, HeaderSize - 3))
        return false;
    // The header is filled only after all 13 bytes were read, so a failed call leaves it as it
    // was.
    header.FormatByte = quint8(bytes[3]);
    header.Compressed = bytes[4] != 0;
    header.ArchiveId = qFromLittleEndian<qint32>(bytes + 5);
    header.Volume = qFromLittleEndian<qint32>(bytes + 9);
    return true;
}

bool TVolumeReader::ReadInt32(qint32& value)
{
    char bytes[4];
    if (!ReadRaw(bytes, 4))
        return false;
    value = qFromLittleEndian<qint32>(bytes);
    return true;
}

bool TVolumeReader::ReadInt64(qint64& value)
{
    char bytes[8];
    if (!ReadRaw(bytes, 8))
        return false;
    value = qFromLittleEndian<qint64>(bytes);
    return true;
}

bool TVolumeReader::ReadByte(quint8& value)
{
    return ReadRaw(&value, 1);
}

bool TVolumeReader::ReadDouble(double& value)
{
    char bytes[8];
    if (!ReadRaw(bytes, 8))
        return false;
    const quint64 bits = qFromLittleEndian<quint64>(bytes);
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

bool TVolumeReader::ReadText(QString& text, qint64 maxBytes)
{
    qint64 bytes;
    if (!ReadInt64(bytes))
        return false;
    // The length is judged before any buffer grows, so a damaged one costs no memory. A length of
    // 6 gives 3 characters; 7 is refused as odd.
    if (bytes < 0 || bytes % 2 != 0 || bytes > maxBytes || bytes > Remaining())
        return false;
    QByteArray utf16;
    if (!ReadBytes(utf16, bytes))
        return false;
    text.resize(bytes / 2);
    qFromLittleEndian<quint16>(utf16.constData(), bytes / 2, text.data());
    return true;
}

bool TVolumeReader::ReadBytes(QByteArray& bytes, qint64 size)
{
    if (size < 0 || size > Remaining())
        return false;
    bytes.resize(size);
    return ReadRaw(bytes.data(), size);
}

} // namespace HolvaneFormat
