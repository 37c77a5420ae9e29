/*
 * Writes a set of files into one container and extracts them again. The container is a 12-byte
 * header of version, total size and CRC, followed by blocks that each hold a type, an offset, a
 * size and a payload. Packing writes placeholders for values it does not know yet and goes back to
 * fill them in. Unpacking checks the size and the CRC before it reads the first block, then
 * creates a block object by type, and a file block writes its file below OutPath. Damage met on
 * the way is raised as PackError and turns into False in TPlxPacked.
 */
#include "graphics/PlxPacked.h"

#include "foundation/AppRegistry.h"
#include "graphics/PlxCrc32.h"
#include "graphics/PlxManagerFolder.h"
#include "graphics/PlxUtils.h"
#include "platform/FileReplace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 CopyPiece = 65535;
constexpr qint64 SizeLimit = qint64(0x100000000); // 4 GiB: no 32-bit field reaches it

// A short read or write means a damaged container or a failed disk: it ends
// the whole operation, which then reports False.
struct PackError {};

// Little-endian on every host: the bytes 0C 00 00 00 are read as 12.
quint32 ReadU32(QIODevice& Stream)
{
    char bytes[4];
    if (Stream.read(bytes, 4) != 4)
        throw PackError();
    return qFromLittleEndian<quint32>(bytes);
}

void WriteU32(QIODevice& Stream, quint32 Value)
{
    char bytes[4];
    qToLittleEndian<quint32>(Value, bytes);
    if (Stream.write(bytes, 4) != 4)
        throw PackError();
}

qint64 BytesLeft(const QIODevice& Stream)
{
    return Stream.size() - Stream.pos();
}

void Skip(QIODevice& Stream, qint64 Count)
{
    // The count is compared first because a file can be positioned beyond its end without an
    // error.
    if (Count > BytesLeft(Stream) || !Stream.seek(Stream.pos() + Count))
        throw PackError();
}

// Whether some part of Target below Folder is a link; extraction never writes
// through one.
bool PassesLink(const QString& Folder, const QString& Target)
{
    const QString base = QDir::cleanPath(Folder);
    QString current = QDir::cleanPath(Target);
    // Climbs from Target towards Folder. For /out and /out/a/b.txt it tests /out/a/b.txt and
    // /out/a and stops at /out, so Folder itself may be a link. The added slash keeps /outside
    // from counting as a part of /out.
    while (current.size() > base.size() && current.startsWith(base + u'/')) {
        if (QFileInfo(current).isSymLink())
            return true;
        current.truncate(current.lastIndexOf(u'/'));
    }
    return false;
}

} // namespace

// --- TPlxPackedBlock --------------------------------------------------------

void TPlxPackedBlock::Construct()
{
    TPlxObject::Construct();
    mBlockType = TypePlain;
    mBlockSize = 0;
    // The length of a block's own header: type, offset and size at four bytes each.
    mBlockSizeOf = 12;
}

bool TPlxPackedBlock::Pack(QIODevice& Stream)
{
    // Where the payload will start. The first block begins right after the 12-byte container
    // header, so its offset is 12 + 12 = 24.
    const qint64 offset = Stream.pos() + mBlockSizeOf;
    if (offset >= SizeLimit)
        return false;
    mBlockOffset = quint32(offset);
    WriteU32(Stream, mBlockType);
    WriteU32(Stream, mBlockOffset);
    const qint64 sizeField = Stream.pos();
    WriteU32(Stream, mBlockSize);
    if (!BlockPack(Stream))
        return false;
    const qint64 end = Stream.pos();
    if (end - sizeField >= SizeLimit)
        return false;
    // Counted from the size field, so the field's own four bytes are included: a payload of 20
    // bytes is stored as 24.
    mBlockSize = quint32(end - sizeField);
    if (!Stream.seek(sizeField))
        throw PackError();
    WriteU32(Stream, mBlockSize);
    // Back to the end of the payload, where the next block begins.
    if (!Stream.seek(end))
        throw PackError();
    return true;
}

// The container has already read the type to choose the class, so reading starts at the offset
// field.
bool TPlxPackedBlock::UnPack(QIODevice& Stream, const QString& OutPath)
{
    // Read, not followed: each payload is consumed as it is read.
    mBlockOffset = ReadU32(Stream);
    mBlockSize = ReadU32(Stream);
    return BlockUnPack(Stream, OutPath);
}

// --- TPlxPackedBlockFile ----------------------------------------------------

void TPlxPackedBlockFile::Construct()
{
    TPlxPackedBlock::Construct();
    SetBlockType(TypeFile);
}

bool TPlxPackedBlockFile::BlockPack(QIODevice& Stream)
{
    // The length counts UTF-16 units, not bytes: a.png gives 5, followed by 10 bytes.
    WriteU32(Stream, quint32(mDstName.size()));
    QByteArray name(mDstName.size() * 2, Qt::Uninitialized);
    qToLittleEndian<quint16>(mDstName.utf16(), mDstName.size(), name.data());
    if (Stream.write(name) != name.size())
        throw PackError();
    const QFileInfo info(mSrcName);
    // A missing source still gets a complete entry, with size 0, and unpacks as an empty file.
    if (mSrcName.isEmpty() || !info.exists()) {
        WriteU32(Stream, 0);
        return true;
    }
    QFile source(mSrcName);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = source.size();
    if (size >= SizeLimit)
        return false;
    WriteU32(Stream, quint32(size));
    QByteArray buffer(CopyPiece, Qt::Uninitialized);
    // The size is already written, so exactly that many bytes must follow: 100000 go out as 65535
    // and 34465. A source that shrinks meanwhile gives False; one that grows is cut at the
    // announced size.
    qint64 left = size;
    while (left > 0) {
        const qint64 read = source.read(buffer.data(), std::min(left, CopyPiece));
        if (read <= 0)
            return false;
        if (Stream.write(buffer.constData(), read) != read)
            throw PackError();
        left -= read;
    }
    return true;
}

bool TPlxPackedBlockFile::BlockUnPack(QIODevice& Stream, const QString& OutPath)
{
    const quint32 length = ReadU32(Stream);
    // Compared in 64 bits and before anything is allocated. In 32 bits a length of 0x80000000
    // would double to 0 and pass.
    if (qint64(length) * 2 > BytesLeft(Stream))
        throw PackError();
    const QByteArray bytes = Stream.read(qint64(length) * 2);
    if (bytes.size() != qint64(length) * 2)
        throw PackError();
    QString name(qsizetype(length), Qt::Uninitialized);
    qFromLittleEndian<quint16>(bytes.constData(), length, name.data());
    // The container does not hold the source path, so both names become the stored one.
    mSrcName = name;
    mDstName = name;
    // Read before the name is judged, since a refused entry must still be skipped by this many
    // bytes to reach the next block.
    const quint32 dataSize = ReadU32(Stream);
    if (qint64(dataSize) > BytesLeft(Stream))
        throw PackError();

    if (!TPlxManagerFolder::IsContainedName(name)) {
        Skip(Stream, dataSize);
        return false;
    }
    QString relative = name;
    // A backslash is an ordinary character in file names here; img\a.png has to become img/a.png
    // to land in a subfolder.
    relative.replace(u'\\', u'/');
    const QString folder = QDir::cleanPath(OutPath);
    const QString target = QDir::cleanPath(folder + u'/' + relative);
    // cleanPath has resolved any dot-dot parts by now, so the prefix test sees the real
    // destination: /out with ../x becomes /x and is refused.
    if (!target.startsWith(folder + u'/') || PassesLink(folder, target)) {
        Skip(Stream, dataSize);
        return false;
    }
    const QString parent = QFileInfo(target).absolutePath();
    if (!QFileInfo(parent).isDir())
        PlxUtils::ForceFolders(parent);
    // Tested again now that the parent folders exist, because the first test could only see the
    // parts present at that time.
    if (PassesLink(folder, target)) {
        Skip(Stream, dataSize);
        return false;
    }
    const QByteArray native = QFile::encodeName(target);
    // O_NOFOLLOW covers only the last part of the path; the folders above it rest on PassesLink.
    // There is no O_TRUNC, so old contents stay until they are overwritten and the resize at the
    // end is needed.
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        Skip(Stream, dataSize);
        return false;
    }
    QFile out;
    // Once this succeeds, out closes the descriptor; until then it has to be closed by hand.
    if (!out.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        Skip(Stream, dataSize);
        return false;
    }
    QByteArray buffer(CopyPiece, Qt::Uninitialized);
    qint64 left = dataSize;
    while (left > 0) {
        const qint64 read = Stream.read(buffer.data(), std::min(left, CopyPiece));
        if (read <= 0)
            throw PackError();
        if (out.write(buffer.constData(), read) != read)
            throw PackError();
        left -= read;
    }
    // An existing longer file keeps exactly the packed bytes.
    if (!out.resize(dataSize))
        throw PackError();
    return true;
}

// --- TPlxPacked -------------------------------------------------------------

void TPlxPacked::Construct()
{
    TPlxObjectList::Construct();
    mVersion = 0x00010000u;
}

// Paths are compared as text, so two spellings of one file count as two files.
bool TPlxPacked::FindBlockFile(const QString& SrcName) const
{
    for (TPlxObject* item : Items())
        if (auto* block = dynamic_cast<TPlxPackedBlockFile*>(item))
            if (block->SrcName() == SrcName)
                return true;
    return false;
}

bool TPlxPacked::FindBlockFile(const QString& SrcName, const QString& DstName) const
{
    for (TPlxObject* item : Items())
        if (auto* block = dynamic_cast<TPlxPackedBlockFile*>(item))
            if (block->SrcName() == SrcName && block->DstName() == DstName)
                return true;
    return false;
}

// Does not look for duplicates; callers ask FindBlockFile first. The source is not opened until
// Pack.
TPlxPackedBlockFile* TPlxPacked::AddBlockFile(const QString& SrcName, const QString& DstName)
{
    auto* block = TPlxObject::Create<TPlxPackedBlockFile>(this);
    block->SetSrcName(SrcName);
    block->SetDstName(DstName);
    return block;
}

QString TPlxPacked::StoredFileName(const QString& FileName)
{
    TPlxManagerFolder& folders = ManagerFolder();
    // These paths are returned in their expanded form and nothing is queued; the file stays
    // outside the container.
    if (folders.CheckPath(FileName, fmffBase | fmffAdvance))
        return folders.PathExpand(FileName, fmffBase | fmffAdvance);
    QString stored;
    if (folders.CheckPath(FileName, fmffTemp)) {
        stored = folders.PathExpand(FileName, fmffTemp);
    } else {
        const QString path = PlxUtils::BackslashPath(FileName);
        const qsizetype separator = path.lastIndexOf(u'\\');
        const QString folder = path.left(separator + 1);
        const QString name = path.mid(separator + 1);
        const qsizetype dot = name.lastIndexOf(u'.');
        const QString extension = dot >= 0 ? name.mid(dot) : QString();
        // The folder is part of the text, so files of the same name from different folders
        // normally get different stored names.
        const quint32 crc = PlxCrc32::CrcText(folder + PlxUtils::ExtractNameOnly(path));
        // Padded to eight digits: a CRC of 0x1A2B with .png gives 00001A2B.png. Only the digits
        // are put in upper case, the extension stays as it was.
        stored = QStringLiteral("%1").arg(crc, 8, 16, QLatin1Char('0')).toUpper() + extension;
    }
    if (!FindBlockFile(FileName))
        AddBlockFile(FileName, stored);
    return stored;
}

bool TPlxPacked::Pack(const QString& FileName)
{
    try {
        const QFileInfo info(FileName);
        const QString folder = info.absolutePath();
        if (!QFileInfo(folder).isDir() && !PlxUtils::ForceFolders(folder))
            return false;
        // The finished container takes the place (and the permissions) of the
        // old one in one step.
        TFileReplacement replacement;
        if (!replacement.Open(FileName))
            return false;
        QFile& part = replacement.File();
        mFileSize = 0;
        mCrc = 0;
        // Size and CRC are zero for now; they hold their place so that the first block starts at
        // 12.
        WriteU32(part, mVersion);
        WriteU32(part, mFileSize);
        WriteU32(part, mCrc);
        for (TPlxObject* item : Items())
            if (auto* block = dynamic_cast<TPlxPackedBlock*>(item))
                if (!block->Pack(part))
                    return false;
        const qint64 size = part.pos();
        if (size >= SizeLimit || !part.resize(size))
            return false;
        mFileSize = quint32(size);
        // The CRC covers the bytes from 12 on, so it is taken after the last block has filled in
        // its size. The header lies outside it and can be completed afterwards.
        if (!part.seek(12))
            return false;
        mCrc = PlxCrc32::CrcStream(part);
        // Past the version, to the size at 4 and the CRC at 8.
        if (!part.seek(4))
            return false;
        WriteU32(part, mFileSize);
        WriteU32(part, mCrc);
        return replacement.Commit();
    } catch (...) {
        LogSwallowed("TPlxPacked.Pack");
        return false;
    }
}

bool TPlxPacked::UnPack(const QString& FileName, const QString& OutPath)
{
    try {
        if (!QFileInfo(OutPath).isDir() && !PlxUtils::ForceFolders(OutPath))
            return false;
        QFile file(FileName);
        if (!QFileInfo(FileName).isFile() || !file.open(QIODevice::ReadOnly))
            return false;
        const qint64 size = file.size();
        // Twelve bytes are the bare header, so a container without blocks is still valid.
        if (size >= SizeLimit || size < 12)
            return false;
        mVersion = ReadU32(file);
        mFileSize = ReadU32(file);
        if (qint64(mFileSize) != size)
            return false;
        mCrc = ReadU32(file);
        // Checked over the whole container, so a damaged one is refused before any file is
        // written.
        if (PlxCrc32::CrcStream(file) != mCrc)
            return false;
        // The CRC pass has consumed the stream; go back to the first block.
        if (!file.seek(12))
            return false;
        // Fewer than four bytes cannot hold another type. An unknown type also ends the loop, and
        // what was unpacked before it stays.
        while (BytesLeft(file) >= 4) {
            const quint32 type = ReadU32(file);
            TPlxPackedBlock* block;
            if (type == TPlxPackedBlock::TypePlain)
                block = TPlxObject::Create<TPlxPackedBlock>(this);
            else if (type == TPlxPackedBlock::TypeFile)
                block = TPlxObject::Create<TPlxPackedBlockFile>(this);
            else
                break;
            // The result is not needed: a file block that returns False has already skipped its
            // data, so the stream stands at the next block. Only a raise ends the run.
            block->UnPack(file, OutPath);
        }
        return true;
    } catch (...) {
        LogSwallowed("TPlxPacked.UnPack");
        return false;
    }
}
