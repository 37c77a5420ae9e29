/*
 * Lists the entries of a folder that pass a mask and attribute tests, and can descend into
 * sub-folders. SearchForFiles empties the list and starts Search at the stored path; Search
 * appends path plus name and calls itself for each folder that is not a link. Folder strings must
 * end in a slash, because names are simply appended to them.
 */
#include "graphics/PlxFindFile.h"

#include <QDir>
#include <QFileInfo>

TPlxFindFile::TPlxFindFile(QObject* AOwner) : QObject(AOwner)
{
    SetPath(QDir::currentPath());
}

void TPlxFindFile::SetPath(const QString& Value)
{
    if (Value == mPath)
        return;
    mPath = Value.endsWith(u'/') ? Value : Value + u'/';
}

const QStringList& TPlxFindFile::SearchForFiles()
{
    mFiles.clear();
    Search(mPath);
    return mFiles;
}

void TPlxFindFile::Search(const QString& Folder)
{
    QDir dir(Folder);
    // "*.*" is every name on the system the templates come from, with or
    // without a dot.
    const QString mask = mFileMask == QStringLiteral("*.*") ? QStringLiteral("*") : mFileMask;
    // ffaAnyFile switches off the attribute tests below as a whole.
    const bool any = mFileAttr & FileAttrOf(ffaAnyFile);
    const QFileInfoList entries = dir.entryInfoList(
        {mask}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& entry : entries) {
        if (!any) {
            if (entry.isHidden() && !(mFileAttr & FileAttrOf(ffaHidden)))
                continue;
            if (entry.isDir() && !(mFileAttr & FileAttrOf(ffaDirectory)))
                continue;
            const bool special = !entry.isDir() && !entry.isFile() && !entry.isSymLink();
            if (special && !(mFileAttr & FileAttrOf(ffaSysFile)))
                continue;
        }
        mFiles.append(Folder + entry.fileName());
    }
    if (!mInSubFolders)
        return;
    // Listed again without the mask, so a search for "*.txt" still enters a folder named docs.
    const QFileInfoList folders = dir.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                    QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& folder : folders)
        if (!folder.isSymLink())
            Search(Folder + folder.fileName() + u'/');
}
