#include "foundation/qx_TempManager.h"

#include "foundation/ZelLocalization.h"
#include "platform/Exceptions.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace qx_TempManager {

namespace {

// Tries this many random names before giving up; with 65535 names an
// accidental run of clashes that long does not happen.
constexpr int kFolderAttempts = 256;

[[noreturn]] void CannotMake(const QString& path)
{
    throw EFCreateError(sTempFolderCreateError + QStringLiteral(" (") + path + u')');
}

// A folder of ours: a real folder (no link), owned by us, closed to others.
bool IsPrivateFolder(const QByteArray& path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

} // namespace

TTempManager::TTempManager(const QString& BaseFolder)
{
    const QString base = BaseFolderPath(BaseFolder);
    // A folder that already exists may belong to someone else, so only a
    // folder made here, atomically and closed to others, is taken.
    for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
        const QString folder =
            base + QStringLiteral("Calendar") + QString::number(QRandomGenerator::global()->bounded(65535));
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) == 0) {
            FTempPath = folder + u'/';
            return;
        }
        if (errno != EEXIST)
            break;
    }
    CannotMake(base + QStringLiteral("Calendar"));
}

TTempManager::~TTempManager()
{
    ClearFiles();
    // Succeeds only when nothing else was put into the folder.
    ::rmdir(QFile::encodeName(FTempPath).constData());
}

void TTempManager::EnsureFolder() const
{
    const QByteArray path = QFile::encodeName(FTempPath.chopped(1));
    if (IsPrivateFolder(path))
        return;
    // Gone (a cleaner may remove it): make it again, but never write into a
    // folder of that name that someone else has made meanwhile.
    if (::mkdir(path.constData(), 0700) != 0 || !IsPrivateFolder(path))
        CannotMake(FTempPath);
}

QString TTempManager::AddFile(const QString& Ext)
{
    EnsureFolder();
    return HandOut(NextName(Ext));
}

TTempManager& TempManager()
{
    static TTempManager instance;
    return instance;
}

} // namespace qx_TempManager
