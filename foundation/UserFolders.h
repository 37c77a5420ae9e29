#pragma once

#include "platform/Exceptions.h"

#include <QString>

// The per-user data folder "<XDG data home>/Zel Software/Velmora/" that keeps
// everything the program writes for its user (engine logs, temporary audio and
// autorun files, the backup project, the debug log, presets), and the user's
// video and music folders. Folder paths end with "/".

// Raised when a folder of the per-user data folder cannot be made; the message
// names the folder and can be shown as it is.
class EAppDataFolderError : public Exception {
public:
    explicit EAppDataFolderError(const QString& message) : Exception(message, QStringLiteral("EAppDataFolderError")) {}
};

// The user's data folder (XDG data home, "~/.local/share/"), made when missing,
// with a trailing "/"; empty when the system names none.
QString GetAppDataFolder();

// The path of relPath inside "<data>/Zel Software/Velmora": "/" and "\" both
// separate, leading separators are dropped, every folder level on the way is
// made; the last part (without trailing separator) is a file or folder name
// that is not made. A file the program folder holds at relPath is copied there
// while the user has no copy of it. "TempAudio/" gives ".../Velmora/TempAudio/",
// "BURNER_LOG/voduz.log" ".../Velmora/BURNER_LOG/voduz.log", "" ".../Velmora".
//
// Raises EAppDataFolderError when a folder cannot be made, rather than handing
// back a shorter path that a caller might fill or delete in its place.
QString GetAppDataSubFolder(const QString& relPath);

// Deletes the files and subfolders of path, then path itself. A file without
// write permission for its owner stays (and so does its folder); symbolic
// links are deleted as links, never followed. Reports nothing.
void DeleteFolderTree(const QString& path);

// The user's videos and music folders (XDG user dirs), made when missing, with
// a trailing "/"; the home folder when the system names none.
QString GetMyVideoFolder();
QString GetMyMusicFolder();
