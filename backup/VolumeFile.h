#pragma once

// The byte level of a ".Holvane" archive volume: the 13-byte header, the
// little-endian numbers and the length-prefixed UTF-16LE texts that records and
// the index are made of. The writer and the reader of TArchiver build on it.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>

namespace HolvaneFormat {

constexpr char Magic[3] = {'H', 'V', 'K'};
constexpr quint8 FormatVersion = 1;
constexpr qint64 HeaderSize = 13;

// Record tags.
constexpr qint32 TagFolder = 0;
constexpr qint32 TagFile = 1;
constexpr qint32 TagPiece = -1;
constexpr qint32 TagVolumeChange = -2;
constexpr qint32 TagEndOfItems = -3;
constexpr qint32 TagTrailer = -4;

// A piece carries at most this many bytes of a file.
constexpr qint64 PieceSize = 65535;
// Index offset (8), entry count (8), trailer tag (4).
constexpr qint64 TrailerSize = 20;
// The smallest index entry: two empty texts and the fixed fields.
constexpr qint64 MinIndexEntrySize = 8 + 4 + 4 + 1 + 8 + 8 + 8 + 8 + 8;
// No path of either system comes near this many UTF-16 bytes (32,767
// characters); a longer text length in a volume is damage.
constexpr qint64 MaxTextBytes = 2 * 32767;
// A compressed piece: its 8-byte raw length and one zlib stream of at most
// PieceSize bytes, which deflate never grows by more than a few dozen bytes.
// The bound is kept far above that so that no volume zlib wrote is refused.
constexpr qint64 MaxStoredPiece = 8 + 2 * PieceSize;

struct THeader {
    quint8 FormatByte = FormatVersion;
    bool Compressed = true;
    qint32 ArchiveId = 0;
    qint32 Volume = 1;
};

// The 13 header bytes.
QByteArray EncodeHeader(const THeader& header);

// Writes one volume file from its first byte; keeps count of its size, so that
// the volume-change check needs no seek. Every failure raises (EFCreateError,
// EWriteError).
class TVolumeWriter {
public:
    TVolumeWriter() = default;
    ~TVolumeWriter();
    TVolumeWriter(const TVolumeWriter&) = delete;
    TVolumeWriter& operator=(const TVolumeWriter&) = delete;

    // Creates path; an existing file is never overwritten (an earlier backup's
    // volume may still lie there).
    void Create(const QString& path);
    bool IsOpen() const { return FFile.isOpen(); }
    QString FileName() const { return FFile.fileName(); }
    qint64 Size() const { return FSize; }

    void WriteHeader(const THeader& header);
    void WriteInt32(qint32 value);
    void WriteInt64(qint64 value);
    void WriteByte(quint8 value);
    void WriteDouble(double value);
    // Byte length as a signed 64-bit number, then the UTF-16LE characters.
    void WriteText(const QString& text);
    void WriteBytes(const char* data, qint64 size);
    void WriteBytes(const QByteArray& bytes) { WriteBytes(bytes.constData(), bytes.size()); }

    // Flushes and closes; raises when the last bytes could not be written.
    void Close();
    // Closes without raising (cleanup after another error).
    void Abandon();

private:
    QFile FFile;
    qint64 FSize = 0;
};

// Reads a volume that may be damaged or hand-made: every read is checked
// against the bytes that are there and returns false when they are not.
class TVolumeReader {
public:
    bool Open(const QString& path);
    void Close();
    bool IsOpen() const { return FFile.isOpen(); }
    QString FileName() const { return FFile.fileName(); }
    qint64 Size() const { return FSize; }
    qint64 Pos() const { return FFile.pos(); }
    qint64 Remaining() const { return FSize - FFile.pos(); }
    bool Seek(qint64 pos);

    // False when the first three bytes are not "HVK" or the header is short.
    bool ReadHeader(THeader& header);
    bool ReadInt32(qint32& value);
    bool ReadInt64(qint64& value);
    bool ReadByte(quint8& value);
    bool ReadDouble(double& value);
    // A byte length, then that many bytes of UTF-16LE; refused when the length
    // is negative, odd, above maxBytes or beyond the end of the volume.
    bool ReadText(QString& text, qint64 maxBytes = MaxTextBytes);
    // Exactly size bytes; refused when they are not all there.
    bool ReadBytes(QByteArray& bytes, qint64 size);

private:
    bool ReadRaw(void* data, qint64 size);

    QFile FFile;
    qint64 FSize = 0;
};

} // namespace HolvaneFormat
