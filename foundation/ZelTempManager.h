#pragma once

#include "foundation/TempManagerBase.h"

#include <QString>

// The newer temporary-file manager: names files directly in the user's
// temporary folder and deletes them again. The newer project container
// extracts embedded files through it.
//
// That folder is shared with every other program, so a name is only handed
// out after its file has been made here, empty and exclusively (mode 0600):
// a number whose file exists already (another program's, or a planted link)
// is passed over, and ClearFiles never deletes a file that was not ours.
namespace ZelTempManager {

// TempPath, FilesList and ClearFiles are those of TTempManagerBase; at the end
// the files handed out are deleted and the folder itself is left alone.
class TTempManager : public TTempManagerBase {
public:
    // Names are made in BaseFolder, the user's temporary folder when empty.
    explicit TTempManager(const QString& BaseFolder = {});

    // A new name: TempPath, the next free number and Ext (".jpg" or empty).
    // The file exists, empty, when the name is returned; the caller writes it.
    // Throws EFCreateError when no file can be made in the folder.
    QString AddFile(const QString& Ext);
};

// The one manager of the program, made on first use and freed at program end.
TTempManager& TempManager();

} // namespace ZelTempManager
