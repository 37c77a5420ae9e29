#pragma once

#include <QString>
#include <QStringList>

// What both temporary-file managers (qx_TempManager, ZelTempManager) share:
// the folder, the numbered names handed out and their deletion. How a name is
// made safe to hand out is each manager's own.
class TTempManagerBase {
public:
    TTempManagerBase(const TTempManagerBase&) = delete;
    TTempManagerBase& operator=(const TTempManagerBase&) = delete;

    // The folder in which names are made, with a trailing "/".
    const QString& TempPath() const { return FTempPath; }
    // Every name handed out since the last ClearFiles, in order.
    const QStringList& FilesList() const { return FFilesList; }

    // Deletes every file named so far (failures ignored); numbering starts again at 1.
    void ClearFiles();

protected:
    TTempManagerBase() = default;
    // Deletes the files handed out.
    ~TTempManagerBase();

    // BaseFolder, the user's temporary folder when empty, with a trailing "/".
    static QString BaseFolderPath(const QString& BaseFolder);

    // The name of the next number: TempPath, the number and Ext. The number is used up.
    QString NextName(const QString& Ext);
    // Hands Name out: it joins FilesList, to be deleted by ClearFiles.
    QString HandOut(const QString& Name);

    QString FTempPath;
    int Counter = 0;

private:
    QStringList FFilesList;
};
