/*
 * Numbers file names under FTempPath, keeps a list of the names handed out, and deletes those
 * files on ClearFiles or destruction.
 */
#include "foundation/TempManagerBase.h"

#include <QDir>
#include <QFile>

TTempManagerBase::~TTempManagerBase()
{
    ClearFiles();
}

QString TTempManagerBase::BaseFolderPath(const QString& BaseFolder)
{
    QString folder = BaseFolder.isEmpty() ? QDir::tempPath() : BaseFolder;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

QString TTempManagerBase::NextName(const QString& Ext)
{
    ++Counter;
    return FTempPath + QString::number(Counter) + Ext;
}

QString TTempManagerBase::HandOut(const QString& Name)
{
    FFilesList.append(Name);
    return Name;
}

void TTempManagerBase::ClearFiles()
{
    for (const QString& name : std::as_const(FFilesList))
        QFile::remove(name);
    FFilesList.clear();
    // NextName increments before use, so the next name carries 1 again.
    Counter = 0;
}
