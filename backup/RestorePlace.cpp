#include "backup/RestorePlace.h"

#include "backup/Compressor.h"

#include <QFile>
#include <QRandomGenerator>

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
    for (const QString& name : folders) {
        if (!IsSafeName(name)) {
            error = QStringLiteral("unsafe name: \"%1\"").arg(name);
            return nullptr;
        }
    }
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
        folder.reset(new TRestoreFolder(next));
    }
    return folder;
}

TRestoreFolder::TKind TRestoreFolder::KindOf(const QString& name) const
{
    struct stat st;
    if (::fstatat(FFd, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? TKind::None : TKind::Other;
    if (S_ISREG(st.st_mode))
        return TKind::File;
    if (S_ISDIR(st.st_mode))
        return TKind::Folder;
    return TKind::Other;
}

TRestoredFile::TRestoredFile(const TRestoreFolder& folder) : FFolderFd(folder.Fd()) {}

TRestoredFile::~TRestoredFile()
{
    if (FFd >= 0)
        ::close(FFd);
    if (!FCommitted && !FTempName.isEmpty())
        ::unlinkat(FFolderFd, FTempName.constData(), 0);
}

bool TRestoredFile::Create(QString& error)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name =
            ".velmora-restore-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
        FFd = ::openat(FFolderFd, name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (FFd >= 0) {
            FTempName = name;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    error = errnoText();
    return false;
}

bool TRestoredFile::Write(const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(FFd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
        FWritten += n;
    }
    return true;
}

bool TRestoredFile::Crc32(quint32& crc) const
{
    crc = 0xFFFFFFFFu;
    QByteArray block(1 << 20, Qt::Uninitialized);
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(FFd, block.data(), size_t(block.size()), at);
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
    const qint64 secs = msecsSinceEpoch >= 0 ? msecsSinceEpoch / 1000 : -((-msecsSinceEpoch + 999) / 1000);
    times[0].tv_sec = time_t(secs);
    times[0].tv_nsec = long((msecsSinceEpoch - secs * 1000) * 1000000);
    times[1] = times[0];
    return ::futimens(FFd, times) == 0;
}

bool TRestoredFile::CommitAs(const QString& name)
{
    if (::close(FFd) != 0) {
        FFd = -1;
        return false;
    }
    FFd = -1;
    if (::renameat(FFolderFd, FTempName.constData(), FFolderFd, QFile::encodeName(name).constData()) != 0)
        return false;
    FCommitted = true;
    return true;
}
