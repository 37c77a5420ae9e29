#include "platform/FileReplace.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A short hidden name: a target's own name may already be as long as a name can be.
QByteArray TemporaryName()
{
    return ".velmora-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".part";
}

// An error from a later step must not be lost to the clean-up after it.
struct KeepErrno {
    int saved = errno;
    ~KeepErrno() { errno = saved; }
};

} // namespace

TFileReplacement::TFileReplacement() = default;

TFileReplacement::~TFileReplacement()
{
    Discard();
}

bool TFileReplacement::Open(const QString& Target, mode_t Mode)
{
    Discard();
    QByteArray target = QFile::encodeName(Target);
    struct stat st {};
    const bool exists = ::stat(target.constData(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        FFd = ::open(target.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        return FFd >= 0;
    }
    if (exists) {
        // An existing file is replaced where it really lies, not the link that names it.
        char* real = ::realpath(target.constData(), nullptr);
        if (!real)
            return false;
        target = QByteArray(real);
        std::free(real);
    }
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return false;
    FOwnsFolder = true;
    return Begin(folderFd, target.mid(slash + 1), Mode, exists ? &st : nullptr);
}

bool TFileReplacement::OpenAt(int FolderFd, const QByteArray& Name, mode_t Mode)
{
    Discard();
    FOwnsFolder = false;
    return Begin(FolderFd, Name, Mode, nullptr);
}

bool TFileReplacement::Begin(int FolderFd, const QByteArray& Name, mode_t Mode, const struct stat* Existing)
{
    FFolderFd = FolderFd;
    FName = Name;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray temporary = TemporaryName();
        const int fd =
            ::openat(FolderFd, temporary.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, Mode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
        // The new file takes the place of the earlier one with its permissions.
        if (Existing)
            ::fchmod(fd, Existing->st_mode & 07777);
        FFd = fd;
        FTemporary = temporary;
        return true;
    }
    KeepErrno keep;
    Discard();
    return false;
}

QFile& TFileReplacement::File()
{
    if (!FFile) {
        FFile = std::make_unique<QFile>();
        if (FFd >= 0)
            FFile->open(FFd, QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::DontCloseHandle);
    }
    return *FFile;
}

bool TFileReplacement::Write(const void* Data, qint64 Size)
{
    const char* p = static_cast<const char*>(Data);
    while (Size > 0) {
        const ssize_t n = ::write(FFd, p, size_t(Size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        p += n;
        Size -= n;
    }
    return true;
}

bool TFileReplacement::Commit(TSync Sync)
{
    if (FFd < 0)
        return false;
    FFile.reset();
    bool ok = true;
    if (Sync == TSync::ToDisk) {
        // Devices that cannot be synchronised (a pipe, /dev/null) have nothing to flush.
        ok = ::fsync(FFd) == 0 || errno == EINVAL || errno == EROFS;
    }
    ok = ::close(FFd) == 0 && ok;
    FFd = -1;
    if (!FTemporary.isEmpty()) {
        ok = ok && ::renameat(FFolderFd, FTemporary.constData(), FFolderFd, FName.constData()) == 0;
        if (ok) {
            FTemporary.clear();
            // The new name must be on the disk too, or a crash could bring the earlier file back.
            // A folder that cannot be synchronised only leaves that to the system's own flushing.
            if (Sync == TSync::ToDisk)
                ::fsync(FFolderFd);
        }
    }
    KeepErrno keep;
    Discard();
    return ok;
}

void TFileReplacement::Discard()
{
    FFile.reset();
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
    if (!FTemporary.isEmpty())
        ::unlinkat(FFolderFd, FTemporary.constData(), 0);
    FTemporary.clear();
    if (FOwnsFolder && FFolderFd >= 0)
        ::close(FFolderFd);
    FFolderFd = -1;
    FOwnsFolder = false;
    FName.clear();
}

bool ReplaceFileContents(const QString& Path, const QByteArray& Contents, TFileReplacement::TSync Sync)
{
    TFileReplacement file;
    return file.Open(Path) && file.Write(Contents) && file.Commit(Sync);
}
