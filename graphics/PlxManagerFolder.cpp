/*
 * Translates between the names documents store, relative to a resource folder, and real paths on
 * disk. Folders() flattens the chosen sets into one ordered list, and the lookups walk that list,
 * so an earlier set hides a later one. Towards the disk, EnumPath turns a sub-path into candidate
 * folders, Collapse picks one and ResolvePath corrects letter case; PathExpand goes the other way
 * by cutting off a folder prefix. Synchronization and Cleaner change the disk, copying into sets
 * and emptying them. One shared manager holds the sets and is made on first request.
 */
#include "graphics/PlxManagerFolder.h"

#include "foundation/ProgramFolder.h"
#include "graphics/PlxFindFile.h"
#include "graphics/PlxUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

std::unique_ptr<TPlxManagerFolder>& Global()
{
    static std::unique_ptr<TPlxManagerFolder> manager;
    return manager;
}

QString DiskForm(const QString& Stored)
{
    QString path = Stored;
    path.replace(u'\\', u'/');
    return path;
}

QString WithSlash(const QString& Folder)
{
    return Folder.endsWith(u'/') ? Folder : Folder + u'/';
}

// QFileInfo::exists() follows links and is false for a dangling one. Testing isSymLink() as well
// makes such a link count as an entry, so Synchronization treats its name as taken and Cleaner
// does not pass over it as missing.
bool EntryExists(const QString& Path)
{
    const QFileInfo info(Path);
    return info.exists() || info.isSymLink();
}

} // namespace

TPlxManagerFolder::TPlxManagerFolder()
{
    mFolderBase.append(ProgramPath + QStringLiteral("Data/"));
}

QStringList TPlxManagerFolder::Folders(TPlxManagerFolderFlag Flag) const
{
    // An empty entry names no folder; taken as one, it would be a prefix of
    // every absolute path.
    QStringList folders;
    auto add = [&folders](const QStringList& set) {
        for (const QString& folder : set)
            if (!folder.isEmpty())
                folders.append(folder);
    };
    // The order of these tests sets the search order, whatever the bit values: Flag 5 (base and
    // temp) lists the temp folders first.
    if (Flag & fmffTemp)
        add(mFolderTemp);
    if (Flag & fmffAdvance)
        add(mFolderAdvance);
    if (Flag & fmffBase)
        add(mFolderBase);
    return folders;
}

bool TPlxManagerFolder::IsContainedName(const QString& Name)
{
    if (Name.isEmpty() || Name.startsWith(u'\\') || Name.startsWith(u'/') || Name.contains(u':'))
        return false;
    for (QChar c : Name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    // Whole parts are compared after both separators are unified, so "a..b" passes while "a\..\b"
    // is refused.
    const QStringList parts = DiskForm(Name).split(u'/');
    for (const QString& part : parts)
        if (part == QStringLiteral(".."))
            return false;
    return true;
}

QString TPlxManagerFolder::ResolvePath(const QString& Path)
{
    if (Path.isEmpty())
        return QString();
    const QString clean = QDir::cleanPath(Path);
    if (EntryExists(clean))
        return clean;
    const bool absolute = clean.startsWith(u'/');
    const QStringList parts = clean.split(u'/', Qt::SkipEmptyParts);
    QString current = absolute ? QStringLiteral("/") : QString();
    // Walks down one part at a time, keeping a part that exists as spelled and otherwise taking
    // its match from the folder listing. With "/d/pics/a.png" on disk, "/d/Pics/A.png" keeps "/d",
    // turns "Pics" into "pics", then "A.png" into "a.png".
    for (const QString& part : parts) {
        const QString folder = current.isEmpty() ? QStringLiteral(".") : current;
        QString next = current.isEmpty() || current.endsWith(u'/') ? current + part : current + u'/' + part;
        if (!EntryExists(next)) {
            if (part == QStringLiteral(".."))
                return QString();
            // QDir::System makes the listing include dangling links, which EntryExists also
            // counts. Sorting by name keeps the choice repeatable when several entries differ only
            // in letter case.
            const QStringList entries = QDir(folder).entryList(
                QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
            QString match;
            for (const QString& entry : entries)
                if (entry.compare(part, Qt::CaseInsensitive) == 0) {
                    match = entry;
                    break;
                }
            if (match.isEmpty())
                return QString();
            next = current.isEmpty() || current.endsWith(u'/') ? current + match : current + u'/' + match;
        }
        current = next;
    }
    return current;
}

bool TPlxManagerFolder::CheckPath(const QString& Path, TPlxManagerFolderFlag Flag) const
{
    const QString path = PlxUtils::BackslashPath(Path);
    for (const QString& folder : Folders(Flag))
        if (path.startsWith(PlxUtils::IncludeBackslash(folder)))
            return true;
    return false;
}

QString TPlxManagerFolder::PathExpand(const QString& Path, TPlxManagerFolderFlag Flag) const
{
    // Only the leading folder is taken off, and only at a folder boundary: a
    // folder's text met again further on, or a longer folder name that merely
    // begins like it, is part of the name.
    const QString path = PlxUtils::BackslashPath(Path);
    for (const QString& folder : Folders(Flag)) {
        const QString prefix = PlxUtils::IncludeBackslash(folder);
        if (path.startsWith(prefix))
            return path.mid(prefix.size());
    }
    return path;
}

void TPlxManagerFolder::EnumPath(QStringList& List, const QString& Path, TPlxManagerFolderFlag Flag) const
{
    List.clear();
    const QString sub = DiskForm(Path);
    for (const QString& folder : Folders(Flag)) {
        // cleanPath drops the final "/", so it is put back for callers that append a file name
        // directly. An empty sub-path yields the set folder itself.
        const QString candidate = WithSlash(QDir::cleanPath(WithSlash(folder) + sub));
        QString existing;
        const QString resolved = ResolvePath(candidate);
        if (!resolved.isEmpty() && QFileInfo(resolved).isDir())
            existing = WithSlash(resolved);
        // fmffOverride lists a folder even when it is missing on disk, fmffRootFolder alone lists
        // it only when it exists, and with neither flag just the sub-folders below can be added.
        if (Flag & fmffRootFolder) {
            if (Flag & fmffOverride)
                List.append(existing.isEmpty() ? candidate : existing);
            else if (!existing.isEmpty())
                List.append(existing);
        } else if (Flag & fmffOverride) {
            List.append(existing.isEmpty() ? candidate : existing);
        }
        if ((Flag & fmffSubFolder) && !existing.isEmpty()) {
            TPlxFindFile find;
            find.SetPath(existing);
            find.SetFileMask(QStringLiteral("*"));
            find.SetFileAttr(FileAttrOf(ffaAnyFile));
            find.SetInSubFolders(Flag & fmffRecursive);
            for (const QString& entry : find.SearchForFiles())
                if (QFileInfo(entry).isDir())
                    List.append(WithSlash(entry));
        }
    }
}

// Files of the same name in several sets merge into one entry: "a.png" from a temp folder and from
// a base folder is listed once. The result is sorted, so the search order of the sets is lost.
void TPlxManagerFolder::EnumExpand(QStringList& List, TPlxManagerFolderFlag Flag) const
{
    QStringList expanded;
    for (const QString& entry : List) {
        const QString name = PathExpand(entry, Flag);
        if (!expanded.contains(name))
            expanded.append(name);
    }
    expanded.sort();
    List = expanded;
}

QString TPlxManagerFolder::Collapse(const QString& Path, TPlxManagerFolderFlag Flag, bool& Found) const
{
    Found = false;
    if (Path.isEmpty())
        return QString();
    const QString path = PlxUtils::BackslashPath(Path);
    // For "Pics\a.png" the last separator is at 4, so the name is "a.png". Without a separator
    // lastIndexOf gives -1 and the whole path is the name.
    const QString name = path.mid(path.lastIndexOf(u'\\') + 1);
    QStringList candidates;
    EnumPath(candidates, PlxUtils::ExtractRelativeFolder(path), Flag | fmffRootFolder);
    for (const QString& candidate : candidates) {
        // A path ending in a separator names a folder, so the first candidate is the answer.
        if (name.isEmpty()) {
            Found = true;
            return candidate;
        }
        // With fmffOverride the first candidate wins without a look at the disk, so Found does not
        // mean that the file exists.
        if (Flag & fmffOverride) {
            Found = true;
            return candidate + name;
        }
        const QString resolved = ResolvePath(candidate + name);
        if (!resolved.isEmpty()) {
            Found = true;
            return resolved;
        }
    }
    return DiskForm(path);
}

QString TPlxManagerFolder::PathCollapse(const QString& Path, TPlxManagerFolderFlag Flag) const
{
    bool found;
    return Collapse(Path, Flag, found);
}

QString TPlxManagerFolder::PathCollapseInside(const QString& Path, TPlxManagerFolderFlag Flag) const
{
    // A pack's document naming any local file would otherwise pack that file
    // into the template when it is saved again.
    if (!IsContainedName(Path))
        return QString();
    bool found;
    // fmffOverride is masked out because Collapse would then report a missing file as found.
    const QString result = Collapse(Path, Flag & ~TPlxManagerFolderFlag(fmffOverride), found);
    return found ? result : QString();
}

QString TPlxManagerFolder::FindFile(const QString& FileName, TPlxManagerFolderFlag Flag) const
{
    const qsizetype separator = std::max(FileName.lastIndexOf(u'\\'), FileName.lastIndexOf(u'/'));
    const QString name = FileName.mid(separator + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // The mask narrows the search to the extension, "*.gz" for "x.tar.gz", or "*" without a dot;
    // the full name is compared afterwards.
    const QString mask = u'*' + (dot >= 0 ? name.mid(dot) : QString());
    QStringList found;
    for (const QString& folder : Folders(Flag)) {
        TPlxFindFile find;
        find.SetPath(folder);
        find.SetFileMask(mask);
        find.SetFileAttr(FileAttrOf(ffaAnyFile));
        find.SetInSubFolders(true);
        found += find.SearchForFiles();
    }
    // Exact spelling is tried over the results of every folder first, so an exact match in base
    // beats a temp file differing in letter case.
    for (const QString& file : found)
        if (QFileInfo(file).fileName() == name)
            return file;
    for (const QString& file : found)
        if (QFileInfo(file).fileName().compare(name, Qt::CaseInsensitive) == 0)
            return file;
    return QString();
}

void TPlxManagerFolder::Synchronization(const QString& FileName, TPlxManagerFolderFlag FlagSrc,
                                        TPlxManagerFolderFlag FlagDst)
{
    // The name is joined to each destination folder: one that climbs out of
    // it would write elsewhere.
    if (!IsContainedName(FileName))
        return;
    const QString source = PathCollapse(FileName, FlagSrc);
    for (const QString& folder : Folders(FlagDst)) {
        const QString target = WithSlash(folder) + DiskForm(FileName);
        if (EntryExists(target))
            continue;
        const QString parent = QFileInfo(target).absolutePath();
        // QFile::copy does not create folders, so the parent has to exist beforehand.
        if (!QFileInfo(parent).isDir())
            PlxUtils::ForceFolders(parent);
        QFile::copy(source, target);
    }
}

TPlxManagerFolderFlag TPlxManagerFolder::Cleaner(TPlxManagerFolderFlag Flag)
{
    TPlxManagerFolderFlag result = 0;
    const std::pair<TPlxManagerFolderFlagKind, const QStringList*> sets[] = {
        {fmffTemp, &mFolderTemp}, {fmffAdvance, &mFolderAdvance}, {fmffBase, &mFolderBase}};
    for (const auto& [flag, set] : sets) {
        if (!(Flag & flag))
            continue;
        bool cleaned = true;
        for (const QString& folder : *set) {
            // A folder already missing counts as cleaned. An empty path is kept from this shortcut
            // so that it reaches the checks below.
            if (!folder.isEmpty() && !EntryExists(folder))
                continue;
            // A set may name any folder; only the ones this program made are
            // ever emptied.
            if (PlxUtils::IsProtectedFolder(folder) || !PlxUtils::IsProgramMadeFolder(folder) ||
                !PlxUtils::DeleteFolder(folder, true, true, true)) {
                cleaned = false;
                // Ends this set only: folders deleted before stay deleted and the next set is
                // still tried. With Flag 6, a failure in advance after temp succeeded returns 4.
                break;
            }
        }
        if (cleaned)
            result |= flag;
    }
    return result;
}

TPlxManagerFolder& ManagerFolder()
{
    if (!Global())
        CreateManagerFolder();
    return *Global();
}

void CreateManagerFolder()
{
    // Replaces and destroys an existing manager, so references from ManagerFolder() become invalid
    // and the sets return to their initial state.
    Global() = std::make_unique<TPlxManagerFolder>();
}

void FreeManagerFolder()
{
    Global().reset();
}
