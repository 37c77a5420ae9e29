/*
 * Builds the in-memory folder tree of a disc from source files, source folders, callback-fed files
 * and imported session entries. The byte-string calls convert to Unicode, and files from every
 * origin, like new folders, pass through InsertEntry, which applies the naming rules and fills the
 * entry. A folder consists of two linked records, a name entry in its parent and a directory
 * record holding its contents, and CreateDirEntry pairs them. ClearAll has to run first, because
 * path lookups find nothing until it has made the root. Changes to the tree or the boot image
 * reset Prepared.
 */
#include "engine/CDFiles.h"

#include "engine/IsoLayout.h"
#include "foundation/AnsiCodePage.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Names of 218 characters or more do not fit the one-byte length the tree
// keeps for them.
constexpr int kMaxLongName = 217;

// The fixed buffers the ANSI forms convert into: at most size - 1 characters.
QString FromAnsi(const QByteArray& Text, int BufferChars)
{
    return AnsiToUnicode(Text.left(BufferChars - 1));
}

// Cuts at 15 bytes and fills the rest with NULs, so the result is terminated and callers can take
// its length with strlen. Nothing of a longer earlier name remains when an entry is replaced.
void CopyShortName(char (&Dest)[16], const QByteArray& Bytes)
{
    const int n = std::min<int>(Bytes.size(), 15);
    std::memcpy(Dest, Bytes.constData(), n);
    std::fill(Dest + n, Dest + 16, '\0');
}

// Changes a to z only; bytes of accented or double-byte ANSI characters that lie outside that
// range stay as they are.
void UpperAsciiInPlace(char (&Name)[16])
{
    for (char& c : Name)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
}

// The last component of a "/" path.
QString BaseName(const QString& Path)
{
    const int slash = Path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? Path : Path.mid(slash + 1);
}

// Expects an entry that is neither a folder nor a regular file. Links are recognised because the
// stat was taken without following them.
QString SkipReasonForStat(const struct stat& st)
{
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("symbolic link (links are not followed)");
    return QStringLiteral("not a regular file");
}

struct SourceName {
    QString name;
    struct stat st;
};

// The entries of a source folder, sorted by name so that every machine and
// file system gives the same tree. False when the folder cannot be read.
bool ReadSourceFolder(const QString& DirPath, std::vector<SourceName>& Out)
{
    const QByteArray path = QFile::encodeName(DirPath);
    DIR* dir = ::opendir(path.constData());
    if (!dir)
        return false;
    // The descriptor belongs to dir and is closed by closedir, so it must not be closed
    // separately.
    const int dfd = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        SourceName s;
        if (::fstatat(dfd, e->d_name, &s.st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // vanished between readdir and stat
        s.name = QFile::decodeName(e->d_name);
        Out.push_back(std::move(s));
    }
    ::closedir(dir);
    // Names that differ only in case compare equal at first, so the exact comparison decides
    // between them. "b", "B", "a" becomes "a", "B", "b"; without the second step the order of "b"
    // and "B" could depend on the file system.
    std::sort(Out.begin(), Out.end(), [](const SourceName& a, const SourceName& b) {
        const int c = QString::compare(a.name, b.name, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.name < b.name;
    });
    return true;
}

// The components of a "\" tree path (or a "/" source path), empty ones left out.
QStringList PathComponents(const QString& Path, QChar Separator)
{
    // Leading, trailing and doubled separators vanish: "\A\\B\" gives A and B, and "\" gives an
    // empty list, which FindDirByPath takes as the root.
    return Path.split(Separator, Qt::SkipEmptyParts);
}

} // namespace

namespace cdfiles {

// Folding unit by unit keeps the length, where QString::toUpper could change it by turning "ß"
// into "SS".
QString FoldName(const QString& Name)
{
    QString out = Name;
    QChar* p = out.data();
    for (qsizetype i = 0; i < out.size(); ++i)
        p[i] = p[i].toUpper();
    return out;
}

namespace {
// Compares name from n with mask from m. Plain characters and "?" each use up one character; a "*"
// tries the rest of the mask at each later position by recursion. For "a.txt" and "*.t?t" the rest
// ".t?t" fails at position 0 and fits at position 1.
bool MatchFrom(const QString& name, qsizetype n, const QString& mask, qsizetype m)
{
    while (m < mask.size()) {
        const QChar c = mask[m];
        if (c == QLatin1Char('*')) {
            while (m < mask.size() && mask[m] == QLatin1Char('*'))
                ++m;
            // A "*" at the end of the mask takes whatever is left of the name, including nothing.
            if (m == mask.size())
                return true;
            for (qsizetype k = n; k <= name.size(); ++k)
                if (MatchFrom(name, k, mask, m))
                    return true;
            return false;
        }
        if (n == name.size())
            return false;
        if (c != QLatin1Char('?') && c.toUpper() != name[n].toUpper())
            return false;
        ++n;
        ++m;
    }
    // Both must end together: "*.tx" does not match "a.txt", since the last "t" is left over.
    return n == name.size();
}
} // namespace

bool MatchesMask(const QString& Name, const QString& Mask)
{
    // "*.*" needs its own case because MatchFrom would ask for a real dot and so reject a name
    // such as "README".
    if (Mask.isEmpty() || Mask == QLatin1String("*") || Mask == QLatin1String("*.*"))
        return true;
    return MatchFrom(Name, 0, Mask, 0);
}

} // namespace cdfiles

using namespace cdfiles;
using namespace wintypes;

TCDFiles::TCDFiles() = default;
TCDFiles::~TCDFiles() = default;

// Expresses the offset in quarter hours, rounded down: 19800 seconds are 330 minutes and give 22,
// and -12600 seconds give -14. The exact seconds are kept as well, for converting file times in
// InsertEntry.
void TCDFiles::ReadTimeZone()
{
    const wintypes::TTimeZoneNow zone = wintypes::TimeZoneNow();
    TimeZoneInfo = zone.Information;
    TimeZoneDifference = int(std::floor(double(zone.OffsetSeconds) / 60.0 / 15.0));
    FZoneOffsetSeconds = zone.OffsetSeconds;
}

// Invalidates every entry pointer handed out before. The lists hold plain pointers into the two
// stores, so they are emptied along with them. Settings such as ReplaceFile, the volume labels and
// the add-file handler keep their values.
void TCDFiles::ClearAll()
{
    ReadTimeZone();
    Files.clear();
    Dirs.clear();
    PathTableEntries.clear();
    FFileStore.Clear();
    FDirStore.Clear();
    SkippedNames.clear();
    isom = QByteArray();
    // The root must be the first folder made, so that it gets index 0. Being its own parent is
    // what ends the upward walk in DirPathOf. It has no name entry and therefore does not appear
    // in Files.
    RootDir = NewDirEntry();
    RootDir->Parent = RootDir;
    CopyShortName(RootDir->ShortName, "ROOT_DIR");
    RootDir->DirNameLength = 8;
    BootImage.clear();
    BootImageW.clear();
    BootImageSize = 0;
    IsoHeaderSize = 0;
}

// The entry is listed in Files but belongs to no folder until AppendToFolder links it.
pFileEntry TCDFiles::NewFileEntry()
{
    pFileEntry e = FFileStore.EmplaceBack();
    Files.push_back(e);
    Prepared = false;
    return e;
}

// Index is the position in Dirs, so folders may only be taken off the end; removing one from the
// middle would make later indexes wrong.
pDirEntry TCDFiles::NewDirEntry()
{
    pDirEntry d = FDirStore.EmplaceBack();
    d->Index = int(Dirs.size());
    Dirs.push_back(d);
    PathTableEntries.push_back(d);
    Prepared = false;
    return d;
}

void TCDFiles::DropLastDirEntry()
{
    // Only the folder just made can be taken back: nothing refers to it yet.
    pDirEntry d = Dirs.back();
    Dirs.pop_back();
    // Searched by value, so this does not rely on the folder being last in this list too.
    PathTableEntries.erase(std::find(PathTableEntries.begin(), PathTableEntries.end(), d));
    FDirStore.PopBack();
}

// LastFile makes appending independent of the folder's size, and the list keeps insertion order.
// Entry's LongName must be set beforehand because it becomes the index key.
void TCDFiles::AppendToFolder(pDirEntry Folder, pFileEntry Entry)
{
    if (Folder->LastFile)
        Folder->LastFile->NextFile = Entry;
    else
        Folder->Files = Entry;
    Folder->LastFile = Entry;
    Folder->NameIndex.insert(Entry->LongName, Entry);
}

pFileEntry TCDFiles::FindName(pDirEntry Folder, const QString& Name) const
{
    return Folder->NameIndex.value(Name, nullptr);
}

// The index knows exact spellings only, so the fallback folds and compares the folder's names one
// by one. With "README.TXT" and "Readme.txt" present, "readme.txt" finds whichever was added
// first.
pFileEntry TCDFiles::FindNameIgnoringCase(pDirEntry Folder, const QString& Name) const
{
    if (const pFileEntry exact = FindName(Folder, Name))
        return exact;
    const QString key = FoldName(Name);
    for (pFileEntry e = Folder->Files; e; e = e->NextFile)
        if (FoldName(e->LongName) == key)
            return e;
    return nullptr;
}

pFileEntry TCDFiles::FindOldSessionFile(pDirEntry Folder, const QString& Name) const
{
    const QString form = isolayout::JolietForm(Name);
    // When both forms agree, an exact lookup, which InsertEntry has already done, would have found
    // the entry.
    if (form == Name)
        return nullptr;
    const pFileEntry e = FindName(Folder, form);
    if (!e || e->IsFolder())
        return nullptr;
    // An old session's entry: its data lies on the disc (an empty one has no
    // extent, but no source either).
    const bool old = e->Imported || (e->FileSize == 0 && e->Path.isNull() && !e->mfcbFunction);
    return old ? e : nullptr;
}

pDirEntry TCDFiles::FindDirByPath(const QString& Path) const
{
    if (!RootDir)
        return nullptr;
    pDirEntry dir = RootDir;
    for (const QString& part : PathComponents(Path, QLatin1Char('\\'))) {
        const pFileEntry e = FindNameIgnoringCase(dir, part);
        // A file has no DirRecord, so a path that leads through a file name fails just like one
        // with an unknown name.
        if (!e || !e->DirRecord)
            return nullptr;
        dir = e->DirRecord;
    }
    return dir;
}

// Collects the folders from Dir up to the root, then joins them in reverse. B inside A gives
// "\A\B\", and the root gives "\". FindDirByPath accepts the closing backslash.
QString TCDFiles::DirPathOf(pDirEntry Dir) const
{
    QString path = QStringLiteral("\\");
    std::vector<pDirEntry> chain;
    for (pDirEntry d = Dir; d && d->Parent != d; d = d->Parent)
        chain.push_back(d);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        path += (*it)->LongName + QLatin1Char('\\');
    return path;
}

// Callers must tell the results apart: nullptr is a refusal, the skip marker means left out by the
// handler or for its length, and anything else is an entry of the tree, new or existing.
// InsertDirTree stops on the first and carries on after the second.
pFileEntry TCDFiles::InsertEntry(pDirEntry Folder, WIN32_FIND_DATAW& FindData, bool IsUnicode, quint32 ImportAddress,
                                 const QString& SourcePath)
{
    // The handler runs before the checks because it receives FindData itself and may rename the
    // entry; length, emptiness and duplicates are then judged on the final name.
    if (cbAddFileEvent) {
        bool skip = false;
        cbAddFileEvent(nullptr, SourcePath, FindData, skip);
        if (skip)
            return SkippedFileEntry();
    }
    if (FindData.cFileName.size() > kMaxLongName) {
        SkippedNames.push_back(
            {SourcePath.isEmpty() ? FindData.cFileName : SourcePath,
             QStringLiteral("name of %1 characters; at most %2 fit").arg(FindData.cFileName.size()).arg(kMaxLongName)});
        return SkippedFileEntry();
    }
    if (FindData.cFileName.isEmpty())
        return nullptr;

    const bool isFolder = FindData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    pFileEntry e = FindName(Folder, FindData.cFileName);
    // The old-session lookup is tried only for a new file without an exact match. Folders and
    // imported entries keep to their exact names.
    const bool oldSessionForm =
        !e && !isFolder && ImportAddress == 0 && (e = FindOldSessionFile(Folder, FindData.cFileName));
    if (e) {
        // A file never takes the place of a folder's name or the other way
        // round: either would lose the folder's contents or the file.
        if (e->IsFolder() != isFolder)
            return nullptr;
        // Without ReplaceFile the first entry of a name wins and comes back unchanged.
        if (!ReplaceFile)
            return e;
        // Replacing bypasses NewFileEntry, which would otherwise reset this.
        Prepared = false;
        if (oldSessionForm) {
            // The old file came back under the name its Joliet view shows; it
            // takes the new file's own name again.
            Folder->NameIndex.remove(e->LongName);
            Folder->NameIndex.insert(FindData.cFileName, e);
            e->LongNameWIN32 = FindData.cFileName;
        }
    } else {
        e = NewFileEntry();
        e->LongName = FindData.cFileName;
        AppendToFolder(Folder, e);
    }

    e->FileNameLengthJ = quint8(FindData.cFileName.size());
    // Without an alternate name the first 12 characters serve: "holiday-photos.jpg" gives
    // "holiday-phot", to which the dot is added further down, making 13.
    QString shortSource =
        FindData.cAlternateFileName.isEmpty() ? FindData.cFileName.left(12) : FindData.cAlternateFileName;
    // The record keeps 16 bytes: 13 characters, the dot a file may get and the NUL.
    shortSource.truncate(13);
    e->FileNameLength = quint8(shortSource.size());

    // Local time by the zone's present offset, the offset the directory
    // records carry beside it, so that readers get the file's true UTC time.
    e->Time = FileTimeToLocalSystemTime(FindData.ftLastWriteTime, FZoneOffsetSeconds);
    if (ImportAddress != 0) {
        TimeZoneInfo2 = TimeZoneInfo;
        // With a Bias of -60 and a DaylightBias of -60 minutes this is (60 + 60) / 15 = 8 quarter
        // hours.
        TimeZoneDifference2 = int(std::floor(double(-TimeZoneInfo2.Bias - TimeZoneInfo2.DaylightBias) / 15.0));
        // The entry's time once more through a zone whose both biases are the
        // daylight saving: summer times move back by it twice, others once.
        const int shift = -TimeZoneInfo2.DaylightBias;
        // With a DaylightBias of -60, shift is 60: an imported summer time of 14:00 becomes 12:00,
        // a winter one 13:00.
        if (shift != 0) {
            tm t{};
            t.tm_year = e->Time.wYear - 1900;
            t.tm_mon = e->Time.wMonth - 1;
            t.tm_mday = e->Time.wDay;
            t.tm_hour = e->Time.wHour;
            t.tm_min = e->Time.wMinute;
            t.tm_sec = e->Time.wSecond;
            // mktime may rewrite the fields it is given, so it works on a copy, from which only
            // the daylight-saving answer is used. The -1 asks the library to work that out from
            // the date.
            tm probe = t;
            probe.tm_isdst = -1;
            mktime(&probe);
            const int minutes = shift + (probe.tm_isdst > 0 ? shift : 0);
            // timegm reads the fields as UTC, so the subtraction meets no clock change of its own
            // and carries correctly over midnight, month and year. The weekday is therefore taken
            // anew as well.
            const time_t moved = timegm(&t) - time_t(minutes) * 60;
            tm u{};
            gmtime_r(&moved, &u);
            e->Time.wYear = quint16(u.tm_year + 1900);
            e->Time.wMonth = quint16(u.tm_mon + 1);
            e->Time.wDay = quint16(u.tm_mday);
            e->Time.wHour = quint16(u.tm_hour);
            e->Time.wMinute = quint16(u.tm_min);
            e->Time.wSecond = quint16(u.tm_sec);
            e->Time.wDayOfWeek = quint16(u.tm_wday);
        }
    }

    CopyShortName(e->ShortName, UnicodeToAnsi(shortSource));
    // Replaces the character count set above with the byte count after conversion, which can
    // differ in a multi-byte code page.
    e->FileNameLength = quint8(std::strlen(e->ShortName));
    e->LongName = FindData.cFileName;
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 0 give 4,294,967,296 bytes.
    e->FileSize = qint64(quint64(FindData.nFileSizeHigh) << 32 | FindData.nFileSizeLow);
    if (e->LongNameWIN32.isNull())
        e->LongNameWIN32 = FindData.cFileName;
    // Files without a dot in the short name get one at the end; folder names do not.
    if (!isFolder && !shortSource.contains(QLatin1Char('.'))) {
        e->ShortName[e->FileNameLength] = '.';
        e->ShortName[e->FileNameLength + 1] = '\0';
        ++e->FileNameLength;
    }
    // A null path clears the stored source, an empty but non-null one keeps what the entry had,
    // and other values replace it. FindOldSessionFile relies on null meaning that there is no
    // source file.
    if (SourcePath.isNull())
        e->Path = QString();
    else if (!SourcePath.isEmpty())
        e->Path = SourcePath;
    e->Unicode = IsUnicode;
    e->Address = ImportAddress;
    e->Imported = ImportAddress != 0;
    e->attributes = FindData.dwFileAttributes;
    return e;
}

// Returns the existing folder when the name is taken by one, so repeated calls are harmless to its
// contents. The result can also be the skip marker, which callers must test for before using it as
// a folder.
pDirEntry TCDFiles::CreateDirEntry(pDirEntry Parent, WIN32_FIND_DATAW& FindData)
{
    if (const pFileEntry existing = FindName(Parent, FindData.cFileName)) {
        if (existing->DirRecord)
            return existing->DirRecord;
        return nullptr; // a file of that name is there already
    }
    // The record is made before the name is accepted, so each way out below that does not use it
    // has to take it back.
    pDirEntry d = NewDirEntry();
    const pFileEntry name = InsertEntry(Parent, FindData, true, 0, QString());
    if (!name || IsSkipped(name)) {
        DropLastDirEntry();
        return name ? SkippedDirEntry() : nullptr;
    }
    if (name->DirRecord) {
        // The add-file handler renamed the folder to one that exists.
        DropLastDirEntry();
        return name->DirRecord;
    }
    // Links the two halves: the name entry leads down to the contents, and the record leads back
    // to its name. The names below are read from FindData after InsertEntry, so a rename by the
    // handler reaches both.
    name->DirRecord = d;
    d->NameEntry = name;
    d->DirNameLengthJ = quint8(FindData.cFileName.size());
    const QString shortSource =
        FindData.cAlternateFileName.isEmpty() ? FindData.cFileName.left(12) : FindData.cAlternateFileName;
    const QByteArray ansi = UnicodeToAnsi(shortSource);
    // A short name of more than 13 bytes after conversion is replaced as a whole rather than cut.
    CopyShortName(d->ShortName, ansi.size() <= 13 ? ansi : QByteArray("________.___"));
    UpperAsciiInPlace(d->ShortName);
    d->DirNameLength = quint8(std::strlen(d->ShortName));
    d->LongName = FindData.cFileName;
    d->Parent = Parent;
    return d;
}

pDirEntry TCDFiles::CreateDirW(const QString& DestPath, const QString& DirName)
{
    const pDirEntry parent = FindDirByPath(DestPath);
    if (!parent)
        return nullptr;
    WIN32_FIND_DATAW fd;
    fd.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    fd.ftLastWriteTime = FileTimeNow();
    fd.cFileName = DirName;
    fd.cAlternateFileName = DirName.left(11);
    return CreateDirEntry(parent, fd);
}

pDirEntry TCDFiles::CreateDir(const QByteArray& DestPath, const QByteArray& DirName)
{
    return CreateDirW(FromAnsi(DestPath, 2048), FromAnsi(DirName, 255));
}

// Existing folders are reused. A refused or skipped component ends the walk with nullptr, but
// folders already made for earlier components stay in the tree.
pDirEntry TCDFiles::CreatePath(pDirEntry Folder, const QString& RelativePath)
{
    const QStringList parts = PathComponents(RelativePath, QLatin1Char('/'));
    if (parts.isEmpty())
        return RootDir;
    pDirEntry current = Folder;
    for (const QString& part : parts) {
        WIN32_FIND_DATAW fd;
        fd.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
        fd.ftLastWriteTime = FileTimeNow();
        fd.cFileName = part;
        fd.cAlternateFileName = part.left(11);
        current = CreateDirEntry(current, fd);
        if (!current || IsSkipped(current))
            return nullptr;
    }
    return current;
}

// The two name pointers go together: either both are null and the file's own name is used, or both
// are set. A missing destination folder is not created.
pFileEntry TCDFiles::InsertSourceFile(const QString& DestPath, const QString& FileName, const QString* LongNameOnDisc,
                                      const QString* ShortNameOnDisc, bool IsUnicode)
{
    struct stat st {};
    if (FileName.isEmpty() || ::lstat(QFile::encodeName(FileName).constData(), &st) != 0)
        return nullptr;
    // Folders, links and special files are no files to copy onto a disc.
    if (!S_ISREG(st.st_mode))
        return nullptr;
    const pDirEntry folder = FindDirByPath(DestPath);
    if (!folder)
        return nullptr;
    WIN32_FIND_DATAW fd = FindDataFromStat(BaseName(FileName), st);
    if (LongNameOnDisc) {
        fd.cFileName = *LongNameOnDisc;
        fd.cAlternateFileName = *ShortNameOnDisc;
    }
    return InsertEntry(folder, fd, IsUnicode, 0, FileName);
}

pFileEntry TCDFiles::InsertFileW(const QString& DestPath, const QString& FileName)
{
    return InsertSourceFile(DestPath, FileName, nullptr, nullptr, true);
}

pFileEntry TCDFiles::InsertFile(const QByteArray& DestPath, const QByteArray& FileName)
{
    // Both paths are cut to 511 bytes here, against 2047 in InsertFileWithName.
    return InsertSourceFile(FromAnsi(DestPath, 512), FromAnsi(FileName, 512), nullptr, nullptr, false);
}

pFileEntry TCDFiles::InsertFileWithNameW(const QString& DestPath, const QString& FileName,
                                         const QString& LongNameOnDisc, const QString& ShortNameOnDisc)
{
    return InsertSourceFile(DestPath, FileName, &LongNameOnDisc, &ShortNameOnDisc, true);
}

pFileEntry TCDFiles::InsertFileWithName(const QByteArray& DestPath, const QByteArray& FileName,
                                        const QByteArray& LongNameOnDisc, const QByteArray& ShortNameOnDisc)
{
    // Up to 255 bytes are kept, more than the 217 characters InsertEntry admits, so an overlong
    // name can still reach its check and be recorded as skipped.
    const QString longName = FromAnsi(LongNameOnDisc, 256);
    const QString shortName = FromAnsi(ShortNameOnDisc, 64);
    return InsertSourceFile(FromAnsi(DestPath, 2048), FromAnsi(FileName, 2048), &longName, &shortName, false);
}

// The size and times come from FindFileData, as there is no file to ask. It is taken by value, so
// changes by the add-file handler do not reach the caller's record.
pFileEntry TCDFiles::InsertMemoryFileW(const QString& DestPath, WIN32_FIND_DATAW FindFileData,
                                       const TGetDataEvent& OnGetData)
{
    const pDirEntry folder = FindDirByPath(DestPath);
    if (!folder || !OnGetData)
        return nullptr;
    const pFileEntry e = InsertEntry(folder, FindFileData, true, 0, QString());
    // The skip marker is no entry of the tree and must not be given a callback.
    if (e && !IsSkipped(e))
        e->mfcbFunction = OnGetData;
    return e;
}

pFileEntry TCDFiles::InsertMemoryFile(const QByteArray& DestPath, const WIN32_FIND_DATAA& FindFileData,
                                      const TGetDataEvent& OnGetData)
{
    WIN32_FIND_DATAW fd;
    fd.dwFileAttributes = FindFileData.dwFileAttributes;
    fd.ftCreationTime = FindFileData.ftCreationTime;
    fd.ftLastAccessTime = FindFileData.ftLastAccessTime;
    fd.ftLastWriteTime = FindFileData.ftLastWriteTime;
    fd.nFileSizeHigh = FindFileData.nFileSizeHigh;
    fd.nFileSizeLow = FindFileData.nFileSizeLow;
    fd.cFileName = FromAnsi(FindFileData.cFileName, 260);
    fd.cAlternateFileName = FromAnsi(FindFileData.cAlternateFileName, 14);
    return InsertMemoryFileW(FromAnsi(DestPath, 2048), fd, OnGetData);
}

// Adds subfolders first, then the files of this folder. A nullptr result means the insert stopped
// partway; whatever was added before stays in the tree.
pDirEntry TCDFiles::InsertDirTree(pDirEntry Dest, QString DirPath, bool IsUnicode, bool SavePath, bool Recursive,
                                  const QString& FileSpecs)
{
    // The size test keeps "/" itself from being stripped to nothing.
    while (DirPath.size() > 1 && DirPath.endsWith(QLatin1Char('/')))
        DirPath.chop(1);

    if (SavePath) {
        // The source folder's own path is rebuilt in the tree: the whole of
        // an absolute path (the file system root stands where a drive would),
        // nothing of a relative one.
        const QString rest = DirPath.startsWith(QLatin1Char('/')) ? DirPath : QString();
        // With Dest "\X", the source "/home/music" goes to "\X\home\music". A relative path or "/"
        // goes to the root instead of Dest.
        Dest = rest.isEmpty() || rest == QLatin1String("/") ? RootDir : CreatePath(Dest, rest);
        if (!Dest)
            return nullptr;
    }

    std::vector<SourceName> entries;
    if (DirPath.isEmpty() || !ReadSourceFolder(DirPath, entries))
        return nullptr;
    // Avoids a doubled slash for entries directly below "/".
    const QString prefix = DirPath == QLatin1String("/") ? DirPath : DirPath + QLatin1Char('/');

    if (Recursive) {
        for (SourceName& s : entries) {
            // A link to a folder does not count as a folder here, so the recursion cannot run in
            // circles through links.
            if (!S_ISDIR(s.st.st_mode))
                continue;
            WIN32_FIND_DATAW fd = FindDataFromStat(s.name, s.st);
            const pDirEntry sub = CreateDirEntry(Dest, fd);
            if (!sub)
                return nullptr;
            if (IsSkipped(sub))
                continue;
            // SavePath is false from here down because the path above has been rebuilt already.
            // FileSpecs is passed on but not applied to folder names, so folders without a
            // matching file appear empty.
            if (!InsertDirTree(sub, prefix + s.name, IsUnicode, false, true, FileSpecs))
                return nullptr;
        }
    }

    for (SourceName& s : entries) {
        // The mask is tested first, so a link or special file is reported as skipped only if its
        // name would have been selected.
        if (S_ISDIR(s.st.st_mode) || !MatchesMask(s.name, FileSpecs))
            continue;
        const QString path = prefix + s.name;
        if (!S_ISREG(s.st.st_mode)) {
            SkippedNames.push_back({path, SkipReasonForStat(s.st)});
            continue;
        }
        WIN32_FIND_DATAW fd = FindDataFromStat(s.name, s.st);
        // A null result arises, for example, when a folder already has this name; it ends the
        // whole insert.
        if (!InsertEntry(Dest, fd, IsUnicode, 0, path))
            return nullptr;
    }
    return Dest;
}

pDirEntry TCDFiles::InsertDirW(const QString& DestPath, const QString& DirPath, const QString& FileSpecs,
                               bool Recursive, bool SavePath)
{
    const pDirEntry dest = FindDirByPath(DestPath);
    if (!dest)
        return nullptr;
    return InsertDirTree(dest, DirPath, true, SavePath, Recursive, FileSpecs);
}

pDirEntry TCDFiles::InsertDir(const QByteArray& DestPath, const QByteArray& DirPath, const QByteArray& FileSpecs,
                              bool Recursive, bool SavePath)
{
    const pDirEntry dest = FindDirByPath(FromAnsi(DestPath, 2048));
    if (!dest)
        return nullptr;
    return InsertDirTree(dest, FromAnsi(DirPath, 2048), false, SavePath, Recursive, FromAnsi(FileSpecs, 512));
}

// The position comes from a linear search through Files. Folder names have entries there too, so
// the result can be a folder.
qint64 TCDFiles::FindFileIndex(const QString& Directory, const QString& FileToFind) const
{
    const pDirEntry dir = FindDirByPath(Directory);
    if (!dir)
        return -1;
    const pFileEntry e = FindNameIgnoringCase(dir, FileToFind);
    if (!e)
        return -1;
    const auto it = std::find(Files.begin(), Files.end(), e);
    return it == Files.end() ? -1 : qint64(it - Files.begin());
}

qint64 TCDFiles::FindFile(const QByteArray& Directory, const QByteArray& FileToFind) const
{
    return FindFileIndex(AnsiToUnicode(Directory), AnsiToUnicode(FileToFind));
}

bool TCDFiles::SetBootImageFile(const QByteArray& Name)
{
    return SetBootImageFileW(AnsiToUnicode(Name.left(2047)));
}

bool TCDFiles::SetBootImageFileW(const QString& Name)
{
    // The boot items move the layout.
    Prepared = false;
    // Cleared before any check, so a failed call leaves no earlier image selected. An empty name
    // is the way to remove the image and counts as success.
    BootImage.clear();
    BootImageW.clear();
    if (Name.isEmpty())
        return true;
    QFile f(Name);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    BootImageSize = f.size();
    // The size must match exactly; a file of 2,047 bytes is refused.
    switch (BootImageSize) {
    case 2048:
    case 1228800:
    case 1474560:
    case 2949120:
        BootImageW = Name;
        BootImage = UnicodeToAnsi(Name);
        return true;
    default:
        return false;
    }
}

// Each form is cut after conversion, so the limit is 31 UTF-16 units for one and 31 bytes for the
// other. Either setter overwrites both forms.
void TCDFiles::SetVolumeLabelW(const QString& Label)
{
    VolumeLabelW = Label.left(31);
    VolumeLabel = UnicodeToAnsi(Label).left(31);
}

void TCDFiles::SetVolumeLabel(const QByteArray& Label)
{
    VolumeLabel = Label.left(31);
    VolumeLabelW = AnsiToUnicode(Label).left(31);
}
