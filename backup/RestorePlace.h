#pragma once

// Where a restore writes. A volume is outside input, so a restored item may
// only land below the place the user chose (or on the archived path itself):
// the folders on the way are opened one by one without following links, and a
// file is written beside its target under a temporary name, checked, and only
// then renamed over the target.

#include "platform/FileReplace.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

// One folder of the restore target, open for the *at() calls.
class TRestoreFolder {
public:
    ~TRestoreFolder();
    TRestoreFolder(const TRestoreFolder&) = delete;
    TRestoreFolder& operator=(const TRestoreFolder&) = delete;

    // Opens root (an absolute folder, taken as the user gave it) and then each
    // of folders below it. A folder on the way that is a link or no folder
    // refuses the walk; a missing one is created when create is set. A name
    // that is empty, "." or "..", or holds "/" or a NUL is refused. Null and
    // error set on refusal.
    static std::unique_ptr<TRestoreFolder> Open(const QString& root, const QStringList& folders, bool create,
                                                QString& error);

    enum class TKind { None, File, Folder, Other };
    // What name is inside this folder, links not followed.
    TKind KindOf(const QString& name) const;
    int Fd() const { return FFd; }

private:
    explicit TRestoreFolder(int fd) : FFd(fd) {}
    int FFd = -1;
};

// A name is one safe component of a path below a folder.
bool IsSafeName(const QString& name);

// The restored copy of one file, written beside its target name in the folder.
// It is removed unless it is committed.
class TRestoredFile {
public:
    TRestoredFile(const TRestoreFolder& folder, const QString& name);

    bool Create(QString& error);
    bool Write(const QByteArray& bytes);
    qint64 Written() const { return FWritten; }
    // Reads the copy back from disk and returns its CRC-32; false on a read error.
    bool Crc32(quint32& crc) const;
    // Access and modification time, seconds since the epoch with nanoseconds.
    bool SetTimes(qint64 msecsSinceEpoch);
    // Puts the copy on the disk under its name (replacing a file there).
    bool Commit();

private:
    int FFolderFd;
    QByteArray FName;
    TFileReplacement FFile;
    qint64 FWritten = 0;
};
