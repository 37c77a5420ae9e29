#pragma once

#include "foundation/TempManagerBase.h"

#include <QString>

// The older temporary-file manager: names files in a private folder of its own
// below the user's temporary folder ("Calendar" and a random number) and
// deletes them again. The older project container extracts embedded files
// here, and the preview player keeps its private library copy here.
namespace qx_TempManager {

// TempPath, FilesList and ClearFiles are those of TTempManagerBase.
class TTempManager : public TTempManagerBase {
public:
    // Makes the private folder (mode 0700) below BaseFolder, the user's
    // temporary folder when empty. Throws EFCreateError when no folder of
    // ours can be made there.
    explicit TTempManager(const QString& BaseFolder = {});
    // Deletes the files handed out, then the folder when nothing else is in it.
    ~TTempManager();

    // A new name: TempPath, a running number and Ext (".jpg" or empty). The
    // file itself is not made. Throws EFCreateError when the folder is gone and
    // cannot be made again as ours.
    QString AddFile(const QString& Ext);

private:
    void EnsureFolder() const;
};

// The one manager of the program, made on first use and freed at program end.
TTempManager& TempManager();

} // namespace qx_TempManager
