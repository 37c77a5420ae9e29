/*
 * Claims numbered temporary files in one shared folder. AddFile walks through the candidate names
 * of NextName until an exclusive create succeeds, then passes that name to HandOut; TempManager
 * gives the whole program one instance.
 */
#include "foundation/ZelTempManager.h"

#include "platform/Exceptions.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace ZelTempManager {

TTempManager::TTempManager(const QString& BaseFolder)
{
    FTempPath = BaseFolderPath(BaseFolder);
}

QString TTempManager::AddFile(const QString& Ext)
{
    QDir().mkpath(FTempPath);
    // The bound ends the search before Counter could run past the range of an int.
    while (Counter < INT_MAX) {
        const QString name = NextName(Ext);
        // O_EXCL with O_NOFOLLOW: an existing file or a link planted under the
        // name is never opened, only passed over.
        const int fd =
            ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return HandOut(name);
        }
        // errno is copied first, because building the message below may overwrite it.
        const int error = errno;
        if (error != EEXIST)
            throw EFCreateError(
                QStringLiteral("Cannot create file \"%1\". %2").arg(name, QString::fromLocal8Bit(::strerror(error))));
    }
    throw EFCreateError(QStringLiteral("Cannot create a temporary file in \"%1\"").arg(FTempPath));
}

TTempManager& TempManager()
{
    // Constructed on the first call, so the user's temporary folder is looked up only then.
    static TTempManager instance;
    return instance;
}

} // namespace ZelTempManager
