#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// Opening things with the user's desktop: web pages in the browser, folders in
// the file manager, documents in their default application, and starting our
// own programs.
//
// What may be opened is narrow on purpose: http(s) addresses, existing
// folders and existing documents. Programs, scripts and launcher entries are
// never opened this way, and no command line is ever built from a path: a
// program is started with its arguments as a list.
//
// Results follow the shell's convention that callers test: above 32 is done.
namespace DesktopShell {

constexpr int ShellDone = 42;
constexpr int ShellFileNotFound = 2;
constexpr int ShellAccessDenied = 5;
constexpr int ShellNoAssociation = 31;

// The desktop's actions; tests put a recording one in place.
class ILauncher {
public:
    virtual ~ILauncher() = default;
    // Opens url with the desktop's default handler.
    virtual bool OpenUrl(const QUrl& url) = 0;
    // Asks the file manager to show these files selected
    // (org.freedesktop.FileManager1.ShowItems on the session bus).
    virtual bool ShowItems(const QList<QUrl>& items) = 0;
    // Starts program with args in workingFolder, not waiting for it.
    virtual bool StartDetached(const QString& program, const QStringList& args, const QString& workingFolder) = 0;
};

// The launcher in use: the one a test put in place, else the desktop's own
// (browser, file manager; there when the program links velmora_platform),
// else a plain one that starts programs and opens nothing.
ILauncher& Launcher();
// nullptr restores the desktop's own; the caller keeps ownership.
void SetLauncher(ILauncher* launcher);
// Called once by the platform's GUI half as the program starts.
void SetDesktopLauncher(ILauncher* launcher);

// Opens an http(s) address, an existing folder or an existing document.
// ShellAccessDenied for anything else that exists or parses (other schemes,
// programs, scripts), ShellFileNotFound for a path that does not exist.
int OpenWithDefault(const QString& target);

// Shows the file at path selected in the file manager; when no file manager
// answers, opens the folder holding it.
int ShowInFileManager(const QString& path);

// Starts an existing executable file with args; ShellFileNotFound when there
// is none at program or it cannot be started.
int StartProgram(const QString& program, const QStringList& args, const QString& workingFolder);

} // namespace DesktopShell
