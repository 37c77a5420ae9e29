#pragma once

#include <QList>
#include <QString>

// Tells the desktop that a program opens some file types, for the current user
// only: a shared-mime-info package naming the types, a desktop entry naming
// the program, and the program as the types' default application, under the
// user's XDG data and config folders. The desktop's caches are refreshed by
// its own tools, started with argument lists, when they are installed.

struct TFileTypeInfo {
    QString MimeType; // "application/x-velmora-project"
    QString Glob;     // "*.vlp"; matched without regard to case
    QString Comment;  // the type's name as file managers show it
    QString IconFile; // a picture for the type's icon; skipped when empty or unreadable
};

struct TDesktopApplication {
    QString DesktopId;  // "velmora.desktop"
    QString Name;       // shown in menus and "Open with"
    QString Executable; // absolute path of the program
    QList<TFileTypeInfo> Types;
};

// Writes or refreshes every file; the user's own choice of default application
// for a type is left in place. True when every file was written.
bool RegisterDesktopApplication(const TDesktopApplication& app);

// argument quoted for an Exec line of a desktop entry, as it stands in the
// file (quoting, "%%" for "%", and the string escapes of entry values).
QString DesktopExecArgument(const QString& argument);
