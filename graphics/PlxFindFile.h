#pragma once

// A small recursive file search: the entries of Path matching FileMask whose
// hidden and folder attributes FileAttr allows, then (with InSubFolders) the
// same in every sub-folder, depth first, after the folder's own entries.
// Masks match regardless of letter case ("*.*" matches every name); linked
// folders are listed but never entered, so a link loop cannot trap the search.

#include <QObject>
#include <QString>
#include <QStringList>

enum TFileAttrKind : unsigned { ffaReadOnly, ffaHidden, ffaSysFile, ffaDirectory, ffaArchive, ffaAnyFile };
using TFileAttr = unsigned; // a set of TFileAttrKind: bit 1 << kind

constexpr TFileAttr FileAttrOf(TFileAttrKind Kind)
{
    return 1u << Kind;
}

class TPlxFindFile : public QObject {
    Q_OBJECT

public:
    explicit TPlxFindFile(QObject* AOwner = nullptr);

    TFileAttr FileAttr() const { return mFileAttr; }
    void SetFileAttr(TFileAttr Value) { mFileAttr = Value; }
    bool InSubFolders() const { return mInSubFolders; }
    void SetInSubFolders(bool Value) { mInSubFolders = Value; }
    // Always ends with "/" after a write.
    const QString& Path() const { return mPath; }
    void SetPath(const QString& Value);
    const QString& FileMask() const { return mFileMask; }
    void SetFileMask(const QString& Value) { mFileMask = Value; }

    // Clears and refills the result list.
    const QStringList& SearchForFiles();
    const QStringList& Files() const { return mFiles; }

private:
    void Search(const QString& Folder);

    QStringList mFiles;
    bool mInSubFolders = false;
    TFileAttr mFileAttr = FileAttrOf(ffaAnyFile);
    QString mPath;
    QString mFileMask = QStringLiteral("*.*");
};
