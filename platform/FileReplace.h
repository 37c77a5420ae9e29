#pragma once

// Replacing a file in one step. The new contents go to a temporary file beside
// the target; every write is checked (a full disk shows at the write that hits
// it), the data is flushed, and only a whole file is renamed over the target.
// Until then the target stays as it was, and a replacement that is given up
// leaves nothing behind.

#include <QByteArray>
#include <QString>

#include <memory>

#include <sys/types.h>

class QFile;

class TFileReplacement {
public:
    // ToDisk: the data and the new name reach the disk before Commit returns,
    // so that a crash cannot bring the old file back or leave an empty one.
    // LeaveToSystem: for scratch state that is rewritten all the time.
    enum class TSync { ToDisk, LeaveToSystem };

    TFileReplacement();
    // Gives the replacement up unless it was committed.
    ~TFileReplacement();
    TFileReplacement(const TFileReplacement&) = delete;
    TFileReplacement& operator=(const TFileReplacement&) = delete;

    // Starts replacing Target. A new file gets Mode (the process's umask
    // applied by the system); an existing one keeps its permissions. A link is
    // followed: the file it names is replaced, the link stays. A target that
    // exists and is no regular file (a device, a pipe) is written in place, as
    // there is nothing to rename over. False when it cannot start (errno says
    // why).
    bool Open(const QString& Target, mode_t Mode = 0666);
    // The same for Name inside the open folder FolderFd, links never followed.
    bool OpenAt(int FolderFd, const QByteArray& Name, mode_t Mode = 0666);

    bool IsOpen() const { return FFd >= 0; }
    int Fd() const { return FFd; }
    // The file as a device, for code that streams, seeks and reads back
    // through one; unbuffered, so every write reaches the file and is checked.
    QFile& File();

    // Writes all Size bytes at the current position; false when any part of
    // them could not be written.
    bool Write(const void* Data, qint64 Size);
    bool Write(const QByteArray& Bytes) { return Write(Bytes.constData(), Bytes.size()); }

    // Flushes, closes and renames the file over the target. False when any
    // step fails; the temporary file is gone then and the target as it was.
    bool Commit(TSync Sync = TSync::ToDisk);
    // Closes and removes what this replacement made.
    void Discard();

private:
    bool Begin(int FolderFd, const QByteArray& Name, mode_t Mode, const struct stat* Existing);

    int FFd = -1;
    int FFolderFd = -1; // the target's folder
    bool FOwnsFolder = false;
    QByteArray FName;      // the target inside the folder
    QByteArray FTemporary; // empty when the target is written in place
    std::unique_ptr<QFile> FFile;
};

// Replaces the file at Path with Contents in one step; false when it could not.
bool ReplaceFileContents(const QString& Path, const QByteArray& Contents,
                         TFileReplacement::TSync Sync = TFileReplacement::TSync::ToDisk);
