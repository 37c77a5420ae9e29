#pragma once

#include <QString>
#include <QStringList>

// The older temporary-file manager: names files in a private folder of its own
// below the user's temporary folder ("Calendar" and a random number) and
// deletes them again. The older project container extracts embedded files
// here, and the preview player keeps its private library copy here.
namespace qx_TempManager {

class TTempManager {
public:
    // Makes the private folder (mode 0700) below BaseFolder, the user's
    // temporary folder when empty. Throws EFCreateError when no folder of
    // ours can be made there.
    explicit TTempManager(const QString& BaseFolder = {});
    // Deletes the files handed out, then the folder when nothing else is in it.
    ~TTempManager();

    TTempManager(const TTempManager&) = delete;
    TTempManager& operator=(const TTempManager&) = delete;

    // The private folder, with a trailing "/".
    const QString& TempPath() const { return FTempPath; }
    // Every name handed out since the last ClearFiles, in order.
    const QStringList& FilesList() const { return FFilesList; }

    // A new name: TempPath, a running number and Ext (".jpg" or empty). The
    // file itself is not made. Throws EFCreateError when the folder is gone and
    // cannot be made again as ours.
    QString AddFile(const QString& Ext);
    // Deletes every file named so far (failures ignored); numbering starts again at 1.
    void ClearFiles();

private:
    void EnsureFolder() const;

    QString FTempPath;
    int Counter = 0;
    QStringList FFilesList;
};

// The one manager of the program, made on first use and freed at program end.
TTempManager& TempManager();

} // namespace qx_TempManager
