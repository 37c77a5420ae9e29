#pragma once

// The three sets of resource folders against which documents store their
// picture names, always tried in the order temp, advance, base:
//   base     the program's own resources ("Data/" under the program folder)
//   advance  resources the user added
//   temp     working folders whose contents travel in packed templates
//
// Stored names are relative to a set folder and use "\"; paths on disk use
// "/". Folder entries are disk paths, with or without a final "/".
// Templates were made on a file system that ignores letter case, so a stored
// name whose exact spelling is missing on disk is looked up ignoring case.

#include <QString>
#include <QStringList>

#include <memory>

enum TPlxManagerFolderFlagKind : unsigned {
    fmffBase = 1,
    fmffAdvance = 2,
    fmffTemp = 4,
    fmffRootFolder = 8,
    fmffSubFolder = 16,
    fmffRecursive = 32,
    fmffOverride = 64,
};
using TPlxManagerFolderFlag = unsigned; // a set of TPlxManagerFolderFlagKind bits

class TPlxManagerFolder {
public:
    TPlxManagerFolder();

    QStringList& FolderBase() { return mFolderBase; }
    QStringList& FolderAdvance() { return mFolderAdvance; }
    QStringList& FolderTemp() { return mFolderTemp; }
    const QStringList& FolderBase() const { return mFolderBase; }
    const QStringList& FolderAdvance() const { return mFolderAdvance; }
    const QStringList& FolderTemp() const { return mFolderTemp; }

    // Deletes every folder of the chosen sets with its contents and returns
    // the flags of the sets emptied completely. Only folders this program
    // made are deleted: an empty path, the root, the home folder or a folder
    // from elsewhere counts as a failure and stops that set.
    TPlxManagerFolderFlag Cleaner(TPlxManagerFolderFlag Flag);
    // Copies the file a stored name resolves to in the FlagSrc sets into every
    // folder of the FlagDst sets that lacks it.
    void Synchronization(const QString& FileName, TPlxManagerFolderFlag FlagSrc, TPlxManagerFolderFlag FlagDst);
    // Whether Path lies under a folder of the chosen sets (letter case counts).
    bool CheckPath(const QString& Path, TPlxManagerFolderFlag Flag) const;
    // Stored name to full path on disk; the path itself when nothing matches.
    QString PathCollapse(const QString& Path, TPlxManagerFolderFlag Flag) const;
    // PathCollapse for documents that came out of a pack: a name that is
    // absolute or climbs out of the sets, or one found in no set, gives an
    // empty result instead of a path to follow.
    QString PathCollapseInside(const QString& Path, TPlxManagerFolderFlag Flag) const;
    // Full path to stored name (relative to the first set folder holding it,
    // with "\"); the path itself, with "\", when no folder matches.
    QString PathExpand(const QString& Path, TPlxManagerFolderFlag Flag) const;
    // Folders of the chosen sets joined with the sub-path Path (and, with
    // fmffSubFolder, the folders inside them), each ending with "/".
    void EnumPath(QStringList& List, const QString& Path, TPlxManagerFolderFlag Flag) const;
    void EnumExpand(QStringList& List, TPlxManagerFolderFlag Flag) const;
    // The first file below the chosen sets named like FileName's name part;
    // empty when there is none.
    QString FindFile(const QString& FileName, TPlxManagerFolderFlag Flag) const;

    // The path on disk that Path names, matching each part that is missing in
    // its exact spelling ignoring letter case; empty when there is none.
    static QString ResolvePath(const QString& Path);
    // Whether a stored name stays inside the folder it is joined to: not
    // empty, relative, no drive, no ".." part, no NUL or control character.
    static bool IsContainedName(const QString& Name);

private:
    QStringList Folders(TPlxManagerFolderFlag Flag) const;
    QString Collapse(const QString& Path, TPlxManagerFolderFlag Flag, bool& Found) const;

    QStringList mFolderBase;
    QStringList mFolderAdvance;
    QStringList mFolderTemp;
};

// The program's one folder manager: made at start with base = the program's
// "Data/" folder, freed at the end.
TPlxManagerFolder& ManagerFolder();
void CreateManagerFolder();
void FreeManagerFolder();
