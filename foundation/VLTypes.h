#pragma once

// Types shared by the workflows and windows, and the small shell, size-text,
// number and folder routines that go with them.

#include "platform/Geometry.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QFileInfo;

// What the wizard's final step does with the engine: burn the compilation to a
// disc, build an ISO image file from it, burn an ISO image file, or nothing
// (rip tasks).
enum TBurnMode : std::uint8_t { bumBurnDisc = 0, bumCreateISO = 1, bumBurnISO = 2, bumRip = 3 };

// --- Shell --- (results above 32 mean done; see platform/DesktopShell.h)

// 0 for an empty path, without asking the desktop; otherwise opens an http(s)
// address, a folder or a document with the desktop's default.
int ShellOpenFile(const QString& path);

// Shows the file selected in the file manager (the folder opened when no file
// manager answers).
int ShowFileInExplorer(const QString& path);

// Starts the program with param as its one argument (an empty param is an
// empty argument), in the program's own folder.
int ShellExecuteWithParam(const QString& program, const QString& param);

// --- Sizes and numbers ---

// "1920x1080", "1920X1080", "1920*1080" and "1920х1080" (Cyrillic) give
// (1920, 1080); "720" gives (720, 0); a side that is no number is 0.
TPoint ParseSizeStr(const QString& text);
// "1920x1080".
QString SizeToStr(const TPoint& size);

// "." and "," are both taken as the decimal separator; defaultValue when the
// text is no number.
double StrToFloatAnySep(const QString& text, double defaultValue);

// --- Texts ---

// The lines of text, split at CR LF, LF or CR; a line break at the very end
// starts no further line ("a\r\nb\n" gives "a", "b"; "" gives none).
QStringList SplitTextLines(const QString& text);

// --- Dates ---

// Whole days between two stored local times: the absolute difference of their
// wall-clock readings, truncated (a day that a clock change shortens still
// counts as a day).
int DaysBetween(const QDateTime& a, const QDateTime& b);

// --- Paths and folders --- (folders end with "/")

// The folder picker under caption: the chosen existing folder with a trailing
// "/", empty when cancelled. Goes through the program's prompt.
QString BrowseForFolder(const QString& caption);

// Deletes the contents of path and, with deleteRoot, path itself. With
// clearAttributes a file or folder that its owner may not write is first made
// writable so it can go; without, such a file stays and counts as a failure.
// With stopIsFailed the first failure ends the walk. Symbolic links are
// deleted as links, never followed. True when path does not exist or
// everything asked for was done.
bool DeleteFolderContents(const QString& path, bool clearAttributes, bool stopIsFailed, bool deleteRoot);

// The walk of the folder deletes: step is given every entry of folder (a path
// with a trailing "/"; hidden entries and links included) and answers whether
// it did its part. One failure makes the answer False; with stopIsFailed the
// first failure ends the walk. With deleteRoot the folder itself is removed
// at the end when everything was done.
bool DeleteFolderEntries(const QString& folder, bool stopIsFailed, bool deleteRoot,
                         const std::function<bool(const QFileInfo& entry)>& step);

// The system's temporary folder, fully resolved, with a trailing "/".
QString GetTempFolder();

// "/a/b/clip.part.mp4" gives "clip.part".
QString ExtractFileNameNoExt(const QString& path);

// True when fileName names an existing file and holds a folder part.
bool FileExistsWithPath(const QString& fileName);
