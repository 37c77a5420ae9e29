/*
 * Turns a request to open, show or start something into a launcher call and a shell-style result
 * code. Targets are checked first against the URL parser, the file system and, for files to be
 * opened, the MIME database; what passes goes to the launcher that Launcher() picks at that
 * moment. The two launcher pointers are shared by all calls and only borrowed, so an installed
 * launcher must outlive its use.
 */
#include "platform/DesktopShell.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>

namespace DesktopShell {

namespace {

// Without the desktop's own launcher (a program without QtGui): programs are
// started, nothing is opened or shown.
class PlainLauncher final : public ILauncher {
public:
    bool OpenUrl(const QUrl&) override { return false; }
    bool ShowItems(const QList<QUrl>&) override { return false; }
    bool StartDetached(const QString& program, const QStringList& args, const QString& workingFolder) override
    {
        return QProcess::startDetached(program, args, workingFolder);
    }
};

// The override from SetLauncher(); while set it wins over desktop.
ILauncher* current = nullptr;
ILauncher* desktop = nullptr;

// Kinds of files that the default handler would run rather than show.
bool IsProgram(const QString& path)
{
    static const char* const kRunnable[] = {
        "application/x-executable",
        "application/x-pie-executable",
        "application/x-sharedlib",
        "application/x-shellscript",
        "application/x-desktop",
        "application/x-ms-dos-executable",
        "application/x-msdownload",
        "application/x-msi",
        "application/vnd.microsoft.portable-executable",
        "application/x-java-archive",
        "application/x-executable-script",
        "application/x-perl",
        "text/x-python",
        "text/x-python3",
    };
    // inherits() is true for the type itself and for types derived from it, so descendants of the
    // listed types count as programs too.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    for (const char* name : kRunnable)
        if (type.inherits(QString::fromLatin1(name)))
            return true;
    return false;
}

bool IsWebAddress(const QString& target, QUrl& url)
{
    if (!target.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive) &&
        !target.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive))
        return false;
    url = QUrl(target, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty();
}

} // namespace

ILauncher& Launcher()
{
    static PlainLauncher plain;
    if (current)
        return *current;
    return desktop ? *desktop : plain;
}

void SetDesktopLauncher(ILauncher* launcher)
{
    desktop = launcher;
}

void SetLauncher(ILauncher* launcher)
{
    current = launcher;
}

int OpenWithDefault(const QString& target)
{
    QUrl url;
    if (IsWebAddress(target, url))
        return Launcher().OpenUrl(url) ? ShellDone : ShellNoAssociation;
    if (target.isEmpty())
        return ShellFileNotFound;
    const QFileInfo info(target);
    if (!info.exists()) {
        // Another scheme ("file:", "mailto:", "javascript:") is not a path of ours either.
        return ShellFileNotFound;
    }
    // A folder passes without a MIME lookup. What is neither folder nor regular file, such as a
    // pipe, is denied before IsProgram() is asked.
    if (!info.isDir() && (!info.isFile() || IsProgram(info.absoluteFilePath())))
        return ShellAccessDenied;
    return Launcher().OpenUrl(QUrl::fromLocalFile(info.absoluteFilePath())) ? ShellDone : ShellNoAssociation;
}

int ShowInFileManager(const QString& path)
{
    if (path.isEmpty())
        return ShellFileNotFound;
    const QFileInfo info(path);
    if (info.exists() && Launcher().ShowItems({QUrl::fromLocalFile(info.absoluteFilePath())}))
        return ShellDone;
    // Reached when ShowItems() fails and also when path itself is gone: for a deleted /a/b.txt the
    // folder /a is opened.
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir())
        return ShellFileNotFound;
    return Launcher().OpenUrl(QUrl::fromLocalFile(folder.absoluteFilePath())) ? ShellDone : ShellNoAssociation;
}

int StartProgram(const QString& program, const QStringList& args, const QString& workingFolder)
{
    const QFileInfo info(program);
    // isExecutable() alone would not do, as folders usually carry the execute bit too.
    if (!info.isFile() || !info.isExecutable())
        return ShellFileNotFound;
    // The absolute path pins the file just checked; a bare name would be searched for in PATH.
    return Launcher().StartDetached(info.absoluteFilePath(), args, workingFolder) ? ShellDone : ShellFileNotFound;
}

} // namespace DesktopShell
