#pragma once

// The packed template container (".plxt"): one file carrying a graphics
// document together with the picture files it uses.
//
// Layout, all integers unsigned 32-bit little-endian:
//   0  Version   0x00010000 when written; not interpreted when read
//   4  FileSize  total length of the file
//   8  Crc       CRC-32 of every byte from offset 12 to the end
//   12 blocks    Type, Offset (absolute offset of the Size field + 4), Size
//                (4 + payload length), payload
// A file block (type 0x80000001) carries NameLength (UTF-16 code units),
// the stored name in UTF-16LE, DataSize and the file's bytes.
//
// A container is outside input: unpacking checks the CRC and the file size
// first, checks every length against the bytes left, writes nothing outside
// the target folder and follows no links there.

#include "graphics/PlxObject.h"

#include <QIODevice>
#include <QString>

class TPlxPackedBlock : public TPlxObject {
    PLX_OBJECT(TPlxPackedBlock)

public:
    static constexpr quint32 TypePlain = 0;
    static constexpr quint32 TypeFile = 0x80000001u;

    quint32 BlockType() const { return mBlockType; }
    void SetBlockType(quint32 Value) { mBlockType = Value; }
    quint32 BlockOffset() const { return mBlockOffset; }
    void SetBlockOffset(quint32 Value) { mBlockOffset = Value; }
    quint32 BlockSize() const { return mBlockSize; }
    void SetBlockSize(quint32 Value) { mBlockSize = Value; }
    quint32 BlockSizeOf() const { return mBlockSizeOf; }

    // Writes the block header, the payload (BlockPack), then the final Size.
    virtual bool Pack(QIODevice& Stream);
    virtual bool BlockPack(QIODevice& Stream) { return true; }
    // Reads Offset and Size (the type has been read), then the payload.
    virtual bool UnPack(QIODevice& Stream, const QString& OutPath);
    virtual bool BlockUnPack(QIODevice& Stream, const QString& OutPath) { return true; }

protected:
    void Construct() override;

private:
    quint32 mBlockType = TypePlain;
    quint32 mBlockOffset = 0;
    quint32 mBlockSize = 0;
    quint32 mBlockSizeOf = 12;
};

class TPlxPackedBlockFile : public TPlxPackedBlock {
    PLX_OBJECT(TPlxPackedBlockFile)

public:
    // The file to embed (a path on disk).
    const QString& SrcName() const { return mSrcName; }
    void SetSrcName(const QString& Value) { mSrcName = Value; }
    // The name it travels under ("\" separates folder parts).
    const QString& DstName() const { return mDstName; }
    void SetDstName(const QString& Value) { mDstName = Value; }

    bool BlockPack(QIODevice& Stream) override;
    bool BlockUnPack(QIODevice& Stream, const QString& OutPath) override;

protected:
    void Construct() override;

private:
    QString mSrcName;
    QString mDstName;
};

class TPlxPacked : public TPlxObjectList {
    PLX_OBJECT(TPlxPacked)

public:
    quint32 Version() const { return mVersion; }
    void SetVersion(quint32 Value) { mVersion = Value; }
    quint32 FileSize() const { return mFileSize; }
    void SetFileSize(quint32 Value) { mFileSize = Value; }
    quint32 Crc() const { return mCrc; }
    void SetCrc(quint32 Value) { mCrc = Value; }

    // Writes every queued block into FileName. The container is built in a
    // temporary file beside it and renamed over it only when complete, so a
    // failed pack leaves the previous file as it was. Never raises.
    bool Pack(const QString& FileName);
    // Checks FileName and extracts its file blocks into OutPath; the blocks
    // read become items of the pack. Never raises.
    bool UnPack(const QString& FileName, const QString& OutPath);

    bool FindBlockFile(const QString& SrcName) const;
    bool FindBlockFile(const QString& SrcName, const QString& DstName) const;
    // Queues a file.
    TPlxPackedBlockFile* AddBlockFile(const QString& SrcName, const QString& DstName);

    // The name under which a picture file is stored in a document saved
    // with this pack, queueing the file when it travels in the pack:
    // relative to the base or advance folders (not queued), relative to the
    // temp folders (queued), else the CRC-32 of its folder and name without
    // extension in eight upper-case hexadecimal digits, plus the extension
    // (queued).
    QString StoredFileName(const QString& FileName);

protected:
    void Construct() override;

private:
    quint32 mVersion = 0x00010000u;
    quint32 mFileSize = 0;
    quint32 mCrc = 0;
};
