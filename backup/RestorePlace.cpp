/*
 * Walks from a chosen root down to a target folder and writes a restored file there. Each folder
 * below the root is opened relative to its parent's descriptor, not by a full path.
 * TRestoreFolder::Open yields the folder, KindOf tells what stands under a name, and TRestoredFile
 * is created, written, read back and committed through that descriptor.
 */
#include "backup/RestorePlace.h"

#include "backup/Compressor.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int openFolderAt(int at, const QByteArray& name)
{
    return ::openat(at, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

bool IsSafeName(const QString& name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(QChar(0));
}

TRestoreFolder::~TRestoreFolder()
{
    if (FFd >= 0)
        ::close(FFd);
}

std::unique_ptr<TRestoreFolder> TRestoreFolder::Open(const QString& root, const QStringList& folders, bool create,
                                                     QString& error)
{
    if (!root.startsWith(u'/')) {
        error = QStringLiteral("no absolute folder: %1").arg(root);
        return nullptr;
    }
    // All names are checked before the first open, so a bad one late in the list leaves no folders
    // created for those before it.
    for (const QString& name : folders) {
        if (!IsSafeName(name)) {
            error = QStringLiteral("unsafe name: \"%1\"").arg(name);
            return nullptr;
        }
    }
    // The root itself may be a link, so O_NOFOLLOW is left out here.
    int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = QStringLiteral("%1: %2").arg(root, errnoText());
        return nullptr;
    }
    std::unique_ptr<TRestoreFolder> folder(new TRestoreFolder(fd));
    for (const QString& name : folders) {
        const QByteArray encoded = QFile::encodeName(name);
        int next = openFolderAt(folder->FFd, encoded);
        if (next < 0 && errno == ENOENT && create) {
            // EEXIST is no failure: something made the name after the first open, and the second
            // open decides whether it is a folder.
            if (::mkdirat(folder->FFd, encoded.constData(), 0777) != 0 && errno != EEXIST) {
                error = QStringLiteral("%1: %2").arg(name, errnoText());
                return nullptr;
            }
            next = openFolderAt(folder->FFd, encoded);
        }
        if (next < 0) {
            // ELOOP and ENOTDIR: a link or a file where a folder must be.
            error = QStringLiteral("%1: %2").arg(name, errnoText());
            return nullptr;
        }
        // reset() closes the parent's descriptor, which is no longer needed once next is open.
        folder.reset(new TRestoreFolder(next));
    }
    return folder;
}

TRestoreFolder::TKind TRestoreFolder::KindOf(const QString& name) const
{
    struct stat st;
    // Only ENOENT counts as None; an error such as EACCES gives Other, so a name that cannot be
    // examined is not taken for a free one.
    if (::fstatat(FFd, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? TKind::None : TKind::Other;
    if (S_ISREG(st.st_mode))
        return TKind::File;
    if (S_ISDIR(st.st_mode))
        return TKind::Folder;
    return TKind::Other;
}

// Keeps the folder's descriptor without owning it, so the TRestoreFolder must outlive this object.
TRestoredFile::TRestoredFile(const TRestoreFolder& folder, const QString& name)
    : FFolderFd(folder.Fd()), FName(QFile::encodeName(name))
{
}

bool TRestoredFile::Create(QString& error)
{
    if (FFile.OpenAt(FFolderFd, FName))
        return true;
    error = errnoText();
    return false;
}

bool TRestoredFile::Write(const QByteArray& bytes)
{
    if (!FFile.Write(bytes))
        return false;
    FWritten += bytes.size();
    return true;
}

bool TRestoredFile::Crc32(quint32& crc) const
{
    crc = 0xFFFFFFFFu;
    QByteArray block(1 << 20, Qt::Uninitialized);
    off_t at = 0;
    for (;;) {
        // pread carries its own offset, so reading back leaves the position used for writing where
        // it was.
        const ssize_t n = ::pread(FFile.Fd(), block.data(), size_t(block.size()), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        UpdateCrc32(block.constData(), n, crc);
        at += n;
    }
    crc = ~crc;
    return true;
}

bool TRestoredFile::SetTimes(qint64 msecsSinceEpoch)
{
    timespec times[2];
    // Rounds down before 1970 too, as tv_nsec may not be negative: -1 ms gives secs = -(1000 /
    // 1000) = -1 and 999,000,000 ns.
    const qint64 secs = msecsSinceEpoch >= 0 ? msecsSinceEpoch / 1000 : -((-msecsSinceEpoch + 999) / 1000);
    times[0].tv_sec = time_t(secs);
    times[0].tv_nsec = long((msecsSinceEpoch - secs * 1000) * 1000000);
    times[1] = times[0];
    return ::futimens(FFile.Fd(), times) == 0;
}

bool TRestoredFile::Commit()
{
    return FFile.Commit();
}
