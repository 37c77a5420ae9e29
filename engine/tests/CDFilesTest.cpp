// The engine's file tree: folders, names, inserts from disk and memory.

#include "engine/CDFiles.h"
#include "foundation/AnsiCodePage.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::PatternBytes;
using testing_support::TempFolder;

namespace {

// Paths inside the tree use backslashes, and a single one names the root; source paths on disk
// keep their forward slashes.
const QString kRoot = QStringLiteral("\\");

QString ShortName(const pFileEntry e)
{
    return QString::fromLatin1(e->ShortName);
}

// The explicit ClearAll gives each test an empty tree with its root folder in place. The temporary
// folder is declared first, so it outlives the tree whose entries point into it.
class CDFiles : public ::testing::Test {
protected:
    void SetUp() override { files.ClearAll(); }

    TempFolder tmp;
    TCDFiles files;
};

// The tree is first filled with a folder, a file and a header buffer, so the checks show that
// ClearAll really removes them. The root remains and counts as one folder. It is its own parent,
// so code climbing through Parent has to stop at the root and not wait for a null pointer.
TEST_F(CDFiles, ClearAllLeavesAnEmptyRoot)
{
    files.CreateDirW(kRoot, QStringLiteral("A"));
    files.InsertFileW(kRoot, tmp.Write(QStringLiteral("f.txt"), "x"));
    files.isom = QByteArray(4096, 'x');
    files.IsoHeaderSize = 4096;
    files.ClearAll();
    EXPECT_EQ(files.FileCounter(), 0);
    EXPECT_EQ(files.DirCounter(), 1);
    EXPECT_TRUE(files.BootImage.isEmpty());
    EXPECT_EQ(files.IsoHeaderSize, 0);
    EXPECT_TRUE(files.isom.isEmpty());
    ASSERT_TRUE(files.RootDir);
    EXPECT_STREQ(files.RootDir->ShortName, "ROOT_DIR");
    EXPECT_EQ(files.RootDir->Parent, files.RootDir);
    EXPECT_EQ(files.Dirs.at(0), files.RootDir);
    EXPECT_FALSE(files.Prepared);
}

TEST_F(CDFiles, ZoneOffsetAndLocalTimes)
{
    // A file written at 2021-06-15 10:20:30 UTC, seen from several zones.
    const QString path = tmp.Write(QStringLiteral("t.txt"), "t");
    const timespec times[2] = {{1623752430, 0}, {1623752430, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    struct Case {
        const char* tz;
        int difference; // quarter hours east of UTC
        int hour, minute;
    } cases[] = {{"MSK-3", 12, 13, 20}, {"UTC0", 0, 10, 20}, {"<-0330>3:30", -14, 6, 50}, {"<+0545>-5:45", 23, 16, 5}};
    const QByteArray saved = qgetenv("TZ");
    for (const Case& c : cases) {
        qputenv("TZ", c.tz);
        // The C library has to take in the new TZ value before ClearAll sets TimeZoneDifference
        // and the insert converts the file's time. ClearAll also empties the tree, so each round
        // inserts the file afresh.
        tzset();
        files.ClearAll();
        EXPECT_EQ(files.TimeZoneDifference, c.difference) << c.tz;
        const pFileEntry e = files.InsertFileW(kRoot, path);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->Time.wHour, c.hour) << c.tz;
        EXPECT_EQ(e->Time.wMinute, c.minute) << c.tz;
        EXPECT_EQ(e->Time.wSecond, 30) << c.tz;
    }
    // A null value means TZ was not set at all, which differs from set but empty, so the variable
    // is removed and not written back as an empty string.
    if (saved.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved);
    tzset();
}

// Asking for an existing folder returns the same record, while a missing parent gives null and
// creates nothing. A folder takes a place in both tables: after "A" there are two folders,
// counting the root, but already one file entry, which carries the folder's name.
TEST_F(CDFiles, CreateDirFindsOrMakesFolders)
{
    const pDirEntry a = files.CreateDirW(kRoot, QStringLiteral("A"));
    ASSERT_TRUE(a);
    EXPECT_EQ(files.CreateDirW(kRoot, QStringLiteral("A")), a);
    EXPECT_EQ(files.CreateDirW(QStringLiteral("\\X"), QStringLiteral("A")), nullptr);
    EXPECT_EQ(files.DirCounter(), 2);
    EXPECT_EQ(files.FileCounter(), 1) << "the folder's name entry";

    const pDirEntry b = files.CreateDirW(QStringLiteral("\\A\\"), QStringLiteral("B"));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Parent, a);
    EXPECT_EQ(files.DirPathOf(b), QStringLiteral("\\A\\B\\"));
    EXPECT_EQ(files.DirPathOf(files.RootDir), QStringLiteral("\\"));
    // Four spellings of one path: leading, doubled and trailing backslashes make no difference,
    // and neither does letter case while no second folder competes for the name. An empty path
    // means the root.
    for (const char* path : {"\\A\\B", "A\\B", "\\\\A\\B\\", "\\a\\b"})
        EXPECT_EQ(files.FindDirByPath(QString::fromLatin1(path)), b) << path;
    for (const char* path : {"", "\\"})
        EXPECT_EQ(files.FindDirByPath(QString::fromLatin1(path)), files.RootDir) << path;
    EXPECT_EQ(files.FindDirByPath(QStringLiteral("\\A\\C")), nullptr);
}

// "My Documents" has 12 characters and its short name keeps the first 11. The folder record stores
// them in upper case, the name entry as typed. DirNameLength counts the shortened name,
// DirNameLengthJ the full long one, hence 11 and 12.
TEST_F(CDFiles, FolderShortNamesComeFromTheFirstCharacters)
{
    const pDirEntry docs = files.CreateDirW(kRoot, QStringLiteral("My Documents"));
    ASSERT_TRUE(docs);
    EXPECT_STREQ(docs->ShortName, "MY DOCUMENT");
    EXPECT_EQ(docs->DirNameLength, 11);
    EXPECT_EQ(docs->DirNameLengthJ, 12);
    EXPECT_EQ(docs->LongName, QStringLiteral("My Documents"));
    EXPECT_EQ(docs->NameEntry->attributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(ShortName(docs->NameEntry), QStringLiteral("My Document")) << "the name entry keeps the case";

    // The ten letters fit within the 11 that are kept, so this name is not cut, and upper-casing
    // must leave its bytes alone.
    const pDirEntry cyr = files.CreateDir(QByteArray("\\"), UnicodeToAnsi(QStringLiteral("Фотографии")));
    ASSERT_TRUE(cyr);
    EXPECT_EQ(cyr->LongName, QStringLiteral("Фотографии"));
    EXPECT_EQ(QByteArray(cyr->ShortName), UnicodeToAnsi(QStringLiteral("Фотографии"))) << "only ASCII is upper-cased";
}

// Names here are cut to 12 characters, and a dot is added when none is left in them. "Document
// 2019 version A.txt" becomes "Document 201" plus a dot, while "archive.tar.gz" is cut right after
// its second dot and needs no other. A short extension is thus lost when the name before it is too
// long.
TEST_F(CDFiles, FileNamesAndShortNames)
{
    struct Case {
        const char16_t* name;
        const char* shortName;
    } cases[] = {
        {u"readme", "readme."},
        {u"photo.jpeg", "photo.jpeg"},
        {u"Document 2019 version A.txt", "Document 201."},
        {u"archive.tar.gz", "archive.tar."},
        {u"Отчёт.doc", nullptr},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf16(c.name);
        const pFileEntry e = files.InsertFileW(kRoot, tmp.Write(name, "abc"));
        ASSERT_TRUE(e && !::IsSkipped(e)) << name.toStdString();
        // A null shortName in the table means the whole name is expected, converted to the ANSI
        // code page.
        const QByteArray expected = c.shortName ? QByteArray(c.shortName) : UnicodeToAnsi(name);
        EXPECT_EQ(QByteArray(e->ShortName), expected) << name.toStdString();
        // FileNameLength includes an added dot and FileNameLengthJ does not: for "readme" they are
        // 7 and 6.
        EXPECT_EQ(e->FileNameLength, expected.size());
        EXPECT_EQ(e->FileNameLengthJ, name.size());
        EXPECT_EQ(e->LongName, name);
        EXPECT_EQ(e->LongNameWIN32, name);
        EXPECT_EQ(e->FileSize, 3);
        EXPECT_EQ(e->Path, tmp.File(name));
        EXPECT_TRUE(e->Unicode);
        EXPECT_FALSE(e->Imported);
        EXPECT_EQ(e->DirRecord, nullptr);
    }
    // Equal counts show that no two of the names were merged into one entry.
    EXPECT_EQ(files.FileCounter(), int(std::size(cases)));
}

TEST_F(CDFiles, SizesTimesAndAttributesComeFromTheSource)
{
    const QString path = tmp.Write(QStringLiteral("data.bin"), PatternBytes(70000));
    // 2021-06-15 10:20:30 UTC.
    const timespec times[2] = {{1623752430, 0}, {1623752430, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    // Changing the mode leaves the modification time set above untouched, so one file can serve
    // both checks. A source without write permission becomes a read-only entry.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    const pFileEntry e = files.InsertFileW(kRoot, path);
    ASSERT_TRUE(e && !::IsSkipped(e));
    EXPECT_EQ(e->FileSize, 70000);
    EXPECT_EQ(e->attributes, FILE_ATTRIBUTE_READONLY);
    // Local by the zone's present offset, the one the records carry.
    const time_t now = time(nullptr);
    tm current{};
    localtime_r(&now, &current);
    // Adding today's offset and then using gmtime_r keeps the zone's June rules out of it. In a
    // zone that is at UTC+1 now and at UTC+2 in June, the expected time is 11:20, not the 12:20
    // that localtime_r would give.
    const time_t t = 1623752430 + current.tm_gmtoff;
    tm local{};
    gmtime_r(&t, &local);
    EXPECT_EQ(e->Time.wYear, local.tm_year + 1900);
    EXPECT_EQ(e->Time.wMonth, local.tm_mon + 1);
    EXPECT_EQ(e->Time.wDay, local.tm_mday);
    EXPECT_EQ(e->Time.wHour, local.tm_hour);
    EXPECT_EQ(e->Time.wMinute, local.tm_min);
    EXPECT_EQ(e->Time.wSecond, 30);
}

// With ReplaceFile off, the second insert returns the existing entry with its old size of 5 and
// its old path. With it on, the same entry is refilled: pointer, table index and link from the
// root folder stay as they were, so pointers held by callers remain usable, while size and source
// path change.
TEST_F(CDFiles, SameNameTwiceKeepsOrRefillsTheEntry)
{
    const QString first = tmp.Write(QStringLiteral("one/same.txt"), "12345");
    const QString second = tmp.Write(QStringLiteral("two/same.txt"), "1234567");
    const pFileEntry e = files.InsertFileW(kRoot, first);
    ASSERT_TRUE(e);

    files.ReplaceFile = false;
    EXPECT_EQ(files.InsertFileW(kRoot, second), e);
    EXPECT_EQ(files.FileCounter(), 1);
    EXPECT_EQ(e->FileSize, 5);
    EXPECT_EQ(e->Path, first);

    files.ReplaceFile = true;
    // Set by hand so the test can see it fall: a refilled entry may have another size, so an
    // earlier layout no longer holds.
    files.Prepared = true;
    EXPECT_EQ(files.InsertFileW(kRoot, second), e);
    EXPECT_EQ(files.FileCounter(), 1);
    EXPECT_EQ(files.Files.at(0), e);
    EXPECT_EQ(files.RootDir->Files, e);
    EXPECT_EQ(e->FileSize, 7);
    EXPECT_EQ(e->Path, second);
    EXPECT_EQ(e->LongName, QStringLiteral("same.txt"));
    EXPECT_FALSE(files.Prepared);
}

// 217 characters is the longest name accepted; one more yields the skipped mark, which callers
// must test for separately from null. FileCounter is 2 at that point because the name entry of
// folder "d" counts along with the accepted file.
TEST_F(CDFiles, LongNamesUpTo217Characters)
{
    const pDirEntry dir = files.CreateDirW(kRoot, QStringLiteral("d"));
    ASSERT_TRUE(dir);
    WIN32_FIND_DATAW fd;
    fd.cFileName = QString(217, QLatin1Char('n'));
    const pFileEntry ok = files.InsertEntry(dir, fd, true, 0, QString());
    ASSERT_TRUE(ok && !::IsSkipped(ok));
    EXPECT_EQ(ok->FileNameLengthJ, 217);

    fd.cFileName = QString(218, QLatin1Char('m'));
    // The reported name is the source path passed in, not the long name itself, so a user can find
    // the file on disk.
    const pFileEntry skipped = files.InsertEntry(dir, fd, true, 0, QStringLiteral("/src/long"));
    EXPECT_TRUE(::IsSkipped(skipped));
    EXPECT_EQ(files.FileCounter(), 2);
    ASSERT_EQ(files.SkippedNames.size(), 1u) << "a name left out is reported";
    EXPECT_EQ(files.SkippedNames[0].Name, QStringLiteral("/src/long"));

    // Folders obey the same limit and are reported in the same list, which now holds two names.
    EXPECT_TRUE(::IsSkipped(files.CreateDirW(kRoot, QString(218, QLatin1Char('f')))));
    EXPECT_EQ(files.DirCounter(), 2) << "the folder record of a skipped name is taken back";
    EXPECT_EQ(files.SkippedNames.size(), 2u);
}

// These inserts fail with null, not with the skipped mark, and leave the table empty. A missing
// source, a folder, a link and a pipe are refused because of the source; the last case has a good
// file but no destination folder.
TEST_F(CDFiles, RefusedInserts)
{
    const QString file = tmp.Write(QStringLiteral("f.txt"), "x");
    QDir().mkpath(tmp.File(QStringLiteral("folder")));
    ASSERT_EQ(::symlink(QFile::encodeName(file).constData(), QFile::encodeName(tmp.File("link")).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(tmp.File("fifo")).constData(), 0600), 0);

    EXPECT_EQ(files.InsertFileW(kRoot, tmp.File(QStringLiteral("missing"))), nullptr);
    EXPECT_EQ(files.InsertFileW(kRoot, tmp.File(QStringLiteral("folder"))), nullptr);
    EXPECT_EQ(files.InsertFileW(kRoot, tmp.File(QStringLiteral("link"))), nullptr) << "links are not followed";
    EXPECT_EQ(files.InsertFileW(kRoot, tmp.File(QStringLiteral("fifo"))), nullptr);
    EXPECT_EQ(files.InsertFileW(QStringLiteral("\\nowhere"), file), nullptr);
    EXPECT_EQ(files.FileCounter(), 0);
}

TEST_F(CDFiles, AFileAndAFolderNeverShareAName)
{
    const QString file = tmp.Write(QStringLiteral("name"), "x");
    ASSERT_TRUE(files.CreateDirW(kRoot, QStringLiteral("name")));
    // ReplaceFile must not matter here: it permits refilling a file's entry, not turning a folder
    // into a file.
    for (bool replace : {false, true}) {
        files.ReplaceFile = replace;
        EXPECT_EQ(files.InsertFileW(kRoot, file), nullptr) << "the folder would lose its contents";
    }
    ASSERT_TRUE(files.InsertFileW(kRoot, tmp.Write(QStringLiteral("other"), "y")));
    EXPECT_EQ(files.CreateDirW(kRoot, QStringLiteral("other")), nullptr) << "the file would be lost";
    // The two folders are the root and "name"; the two file entries are the name entry of that
    // folder and "other". Neither refused call left anything behind.
    EXPECT_EQ(files.DirCounter(), 2);
    EXPECT_EQ(files.FileCounter(), 2);
}

TEST_F(CDFiles, NamesThatDifferOnlyInCaseAreTwoEntries)
{
    // A Linux folder holds them side by side; each keeps its own entry, and
    // a folder's contents never merge into its case-only twin.
    const QStringList names{QStringLiteral("Case.txt"), QStringLiteral("CASE.txt"), QStringLiteral("case.TXT")};
    std::vector<pFileEntry> entries;
    for (const QString& n : names) {
        // Each file holds its own name as content, 8 bytes, which gives the size check at the end
        // a known value to compare with.
        entries.push_back(files.InsertFileW(kRoot, tmp.Write(n, n.toUtf8())));
        ASSERT_TRUE(entries.back() && !::IsSkipped(entries.back())) << n.toStdString();
    }
    const pDirEntry upper = files.CreateDirW(kRoot, QStringLiteral("DIR"));
    const pDirEntry mixed = files.CreateDirW(kRoot, QStringLiteral("Dir"));
    ASSERT_TRUE(upper && mixed);
    EXPECT_NE(upper, mixed);
    ASSERT_TRUE(files.InsertFileW(QStringLiteral("\\Dir"), tmp.Write(QStringLiteral("in/a.txt"), "1")));
    // "DIR" was created first, yet the file went to "Dir": an exact match wins over an earlier one
    // that differs in case.
    EXPECT_EQ(upper->Files, nullptr);
    EXPECT_TRUE(files.SkippedNames.empty());

    struct Lookup {
        const char* name;
        int entry; // -1: none
    } lookups[] = {
        {"Case.txt", 0}, {"CASE.txt", 1}, {"case.TXT", 2}, {"CASE.TXT", 0} /* as typed: the first */, {"Case.doc", -1}};
    for (const Lookup& l : lookups) {
        // An exact spelling finds its own entry. "CASE.TXT" matches none exactly, so the first
        // entry that is equal apart from case is returned, at index 0. A name with no match at all
        // gives -1.
        const qint64 index = files.FindFileIndex(QStringLiteral("\\"), QString::fromLatin1(l.name));
        EXPECT_EQ(index < 0 ? nullptr : files.Files.at(size_t(index)), l.entry < 0 ? nullptr : entries[size_t(l.entry)])
            << l.name;
    }
    EXPECT_EQ(files.FindDirByPath(QStringLiteral("\\Dir")), mixed);
    EXPECT_EQ(files.FindDirByPath(QStringLiteral("\\DIR")), upper);
    EXPECT_EQ(files.FindDirByPath(QStringLiteral("\\dir")), upper) << "a path as typed finds the first";

    // Replacing refills only the entry of exactly that name.
    files.ReplaceFile = true;
    // The replacement comes from another source folder so that it can carry the same name. Its 14
    // bytes go to the second entry, while the first stays at 8.
    EXPECT_EQ(files.InsertFileW(kRoot, tmp.Write(QStringLiteral("new/CASE.txt"), "longer content")), entries[1]);
    EXPECT_EQ(entries[1]->FileSize, 14);
    EXPECT_EQ(entries[0]->FileSize, 8);
}

// One source file is inserted under several names and each gives a separate entry, since entries
// are told apart by their name on the disc and not by their source path. Without a given short
// name, one is derived from the long name: "Second copy of it" is cut to 12 characters and gets a
// dot.
TEST_F(CDFiles, InsertFileWithNameUsesTheGivenNames)
{
    const QString src = tmp.Write(QStringLiteral("source.bin"), "abcd");
    const pFileEntry named =
        files.InsertFileWithNameW(kRoot, src, QStringLiteral("On the disc.dat"), QStringLiteral("ONDISC.DAT"));
    ASSERT_TRUE(named);
    EXPECT_EQ(named->LongName, QStringLiteral("On the disc.dat"));
    EXPECT_STREQ(named->ShortName, "ONDISC.DAT");
    EXPECT_EQ(named->Path, src);

    const pFileEntry noShort = files.InsertFileWithNameW(kRoot, src, QStringLiteral("Second copy of it"), QString());
    ASSERT_TRUE(noShort);
    EXPECT_STREQ(noShort->ShortName, "Second copy .");

    // A short name longer than the record holds is cut, not written past it.
    const pFileEntry tooLong =
        files.InsertFileWithNameW(kRoot, src, QStringLiteral("third"), QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    ASSERT_TRUE(tooLong);
    // A given short name follows a different limit from a derived one: 13 characters are kept
    // here, and then the dot is added.
    EXPECT_STREQ(tooLong->ShortName, "ABCDEFGHIJKLM.");

    const pFileEntry ansi = files.InsertFileWithName(QByteArray("\\"), QFile::encodeName(src),
                                                     UnicodeToAnsi(QStringLiteral("Файл.txt")), QByteArray());
    ASSERT_TRUE(ansi);
    EXPECT_EQ(ansi->LongName, QStringLiteral("Файл.txt"));
    // The Unicode flag tells which form of the call made the entry; the long name is decoded from
    // the ANSI bytes either way.
    EXPECT_FALSE(ansi->Unicode);
}

// A memory file has a data callback in place of a source path, so Path stays null. Its size is
// joined from two 32-bit halves: high 1 and low 5000 make 4294972296. Inserting must not ask for
// data, which the call counter confirms at the end.
TEST_F(CDFiles, MemoryFiles)
{
    int calls = 0;
    const TGetDataEvent source = [&](QObject*, pFileEntry, qint64, void*, quint32&) { ++calls; };
    WIN32_FIND_DATAW fd;
    fd.cFileName = QStringLiteral("Autorun.inf");
    fd.nFileSizeLow = 5000;
    fd.nFileSizeHigh = 1;
    fd.dwFileAttributes = FILE_ATTRIBUTE_HIDDEN;
    const pFileEntry e = files.InsertMemoryFileW(kRoot, fd, source);
    ASSERT_TRUE(e && !::IsSkipped(e));
    EXPECT_TRUE(e->mfcbFunction);
    EXPECT_TRUE(e->Path.isNull());
    EXPECT_EQ(e->FileSize, (qint64(1) << 32) + 5000);
    EXPECT_EQ(e->attributes, FILE_ATTRIBUTE_HIDDEN);
    EXPECT_TRUE(e->Unicode);

    EXPECT_EQ(files.InsertMemoryFileW(kRoot, fd, TGetDataEvent()), nullptr) << "a source is required";
    EXPECT_EQ(files.InsertMemoryFileW(QStringLiteral("\\none"), fd, source), nullptr);

    WIN32_FIND_DATAA fa;
    fa.cFileName = UnicodeToAnsi(QStringLiteral("Меню.html"));
    fa.nFileSizeLow = 10;
    const pFileEntry ansi = files.InsertMemoryFile(QByteArray("\\"), fa, source);
    ASSERT_TRUE(ansi && !::IsSkipped(ansi));
    EXPECT_EQ(ansi->LongName, QStringLiteral("Меню.html"));

    // The handler's veto gives the skipped mark, not null, and the count stays at the two files
    // inserted before.
    files.cbAddFileEvent = [](QObject*, const QString&, WIN32_FIND_DATAW&, bool& skip) { skip = true; };
    fd.cFileName = QStringLiteral("vetoed.txt");
    const pFileEntry vetoed = files.InsertMemoryFileW(kRoot, fd, source);
    EXPECT_TRUE(::IsSkipped(vetoed));
    EXPECT_EQ(files.FileCounter(), 2);
    EXPECT_EQ(calls, 0);
}

// The handler runs before a name is stored, so what it writes into cFileName is what the tree
// gets: "dir" is stored as "DIR" and the file as "LOWER.TXT". It receives the source path for
// files and a null path for folders, which is how it can tell the two apart.
TEST_F(CDFiles, AddFileHandlerSeesAndChangesEveryName)
{
    QStringList seen;
    files.cbAddFileEvent = [&](QObject* sender, const QString& path, WIN32_FIND_DATAW& fd, bool&) {
        EXPECT_EQ(sender, nullptr);
        seen << (path.isNull() ? QStringLiteral("<folder>") : path) + QLatin1Char('|') + fd.cFileName;
        fd.cFileName = fd.cFileName.toUpper();
    };
    const QString src = tmp.Write(QStringLiteral("lower.txt"), "x");
    ASSERT_TRUE(files.CreateDirW(kRoot, QStringLiteral("dir")));
    const pFileEntry e = files.InsertFileW(QStringLiteral("\\DIR"), src);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->LongName, QStringLiteral("LOWER.TXT"));
    EXPECT_EQ(seen, QStringList({QStringLiteral("<folder>|dir"), src + QStringLiteral("|lower.txt")}));
}

TEST_F(CDFiles, InsertDirWithAndWithoutItsPath)
{
    tmp.Write(QStringLiteral("Data/a.txt"), "a");
    tmp.Write(QStringLiteral("Data/b.doc"), "bb");
    tmp.Write(QStringLiteral("Data/Sub/c.txt"), "ccc");
    QDir().mkpath(tmp.File(QStringLiteral("Data/Empty")));
    const QString data = tmp.File(QStringLiteral("Data"));

    // With SavePath the source folder's whole path is rebuilt under DestPath.
    const pDirEntry got = files.InsertDirW(kRoot, data + QLatin1Char('/'), QStringLiteral("*.*"), true, true);
    ASSERT_TRUE(got);
    QString expectedPath = QStringLiteral("\\");
    for (const QString& part : data.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        expectedPath += part + QLatin1Char('\\');
    EXPECT_EQ(files.DirPathOf(got), expectedPath);
    EXPECT_GE(files.FindFileIndex(expectedPath, QStringLiteral("a.txt")), 0);
    EXPECT_GE(files.FindFileIndex(expectedPath + QStringLiteral("Sub"), QStringLiteral("c.txt")), 0);
    // A folder without files is still created when the insert is recursive.
    EXPECT_TRUE(files.FindDirByPath(expectedPath + QStringLiteral("Empty")));

    // Without it the files land in DestPath itself; the mask picks the files.
    files.ClearAll();
    ASSERT_TRUE(files.CreateDirW(kRoot, QStringLiteral("X")));
    const pDirEntry x = files.InsertDirW(QStringLiteral("\\X"), data, QStringLiteral("*.txt"), true, false);
    ASSERT_TRUE(x);
    EXPECT_EQ(x, files.FindDirByPath(QStringLiteral("\\X")));
    EXPECT_GE(files.FindFileIndex(QStringLiteral("\\X"), QStringLiteral("a.txt")), 0);
    EXPECT_EQ(files.FindFileIndex(QStringLiteral("\\X"), QStringLiteral("b.doc")), -1);
    // The mask applies to files only: "Sub" does not match "*.txt", yet it is entered and its
    // matching file is found.
    EXPECT_GE(files.FindFileIndex(QStringLiteral("\\X\\Sub"), QStringLiteral("c.txt")), 0);

    // Not recursive: only the top files.
    files.ClearAll();
    ASSERT_TRUE(files.InsertDirW(kRoot, data, QStringLiteral("*.*"), false, false));
    // Just a.txt and b.doc are counted. "Sub" and "Empty" leave no name entries, because folders
    // are not added at all without recursion.
    EXPECT_EQ(files.FileCounter(), 2);
    EXPECT_EQ(files.DirCounter(), 1);

    // A source folder that cannot be read, or a missing destination.
    EXPECT_EQ(files.InsertDirW(kRoot, tmp.File(QStringLiteral("none")), QStringLiteral("*.*"), true, false), nullptr);
    EXPECT_EQ(files.InsertDirW(kRoot, QString(), QStringLiteral("*.*"), true, false), nullptr);
    EXPECT_EQ(files.InsertDirW(QStringLiteral("\\none"), data, QStringLiteral("*.*"), true, false), nullptr);
}

TEST_F(CDFiles, InsertDirReportsWhatItLeavesOut)
{
    tmp.Write(QStringLiteral("src/real.txt"), "r");
    // The link's target lies outside the inserted folder, so if the link were followed, inside.txt
    // and one more folder would show up in the counts.
    QDir().mkpath(tmp.File(QStringLiteral("elsewhere")));
    tmp.Write(QStringLiteral("elsewhere/inside.txt"), "i");
    ASSERT_EQ(::symlink(QFile::encodeName(tmp.File("src/real.txt")).constData(),
                        QFile::encodeName(tmp.File("src/link.txt")).constData()),
              0);
    ASSERT_EQ(::symlink(QFile::encodeName(tmp.File("elsewhere")).constData(),
                        QFile::encodeName(tmp.File("src/linkdir")).constData()),
              0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(tmp.File("src/pipe")).constData(), 0600), 0);
    // 220 characters is over the tree's limit of 217 but still a valid file name on common Linux
    // file systems.
    tmp.Write(QStringLiteral("src/") + QString(220, QLatin1Char('L')), "long");

    ASSERT_TRUE(files.InsertDirW(kRoot, tmp.File(QStringLiteral("src")), QStringLiteral("*.*"), true, false));
    EXPECT_EQ(files.FileCounter(), 1) << "only the real file goes in";
    EXPECT_EQ(files.DirCounter(), 1) << "a link to a folder is not followed";
    QStringList left;
    for (const TSkippedName& s : files.SkippedNames)
        left << QFileInfo(s.Name).fileName();
    // Sorted so the check does not depend on the order of the reports. The comparison is by
    // character code, which puts the capital L first and "link.txt" before "linkdir".
    left.sort();
    EXPECT_EQ(left, QStringList({QString(220, QLatin1Char('L')), QStringLiteral("link.txt"), QStringLiteral("linkdir"),
                                 QStringLiteral("pipe")}));
}

// A directory listing comes in whatever order the file system likes, so the insert has to sort.
// The expected order ignores case: "b.txt" precedes "B2.txt" because the dot sorts before the
// digit, whereas plain byte order would put both capitalized names ahead of "a.txt".
TEST_F(CDFiles, InsertDirOrderIsTheSameOnEveryFileSystem)
{
    for (const char* name : {"b.txt", "C.txt", "a.txt", "B2.txt"})
        tmp.Write(QStringLiteral("src/") + QLatin1String(name), "x");
    ASSERT_TRUE(files.InsertDirW(kRoot, tmp.File(QStringLiteral("src")), QStringLiteral("*"), false, false));
    QStringList order;
    for (pFileEntry e : files.Files)
        order << e->LongName;
    EXPECT_EQ(order, QStringList({"a.txt", "b.txt", "B2.txt", "C.txt"}));
}

// A mask has to cover the whole name, so "*.txt" rejects "a.txt.bak", and "?" stands for exactly
// one character. Case is ignored. As on Windows, "*.*" also accepts names without a dot; an empty
// mask accepts everything.
TEST_F(CDFiles, WildcardMasks)
{
    struct Case {
        const char* name;
        const char* mask;
        bool match;
    } cases[] = {
        {"readme", "*.*", true},
        {"a.txt", "*.txt", true},
        {"a.TXT", "*.txt", true},
        {"a.txt.bak", "*.txt", false},
        {"ab.txt", "?.txt", false},
        {"a.txt", "?.txt", true},
        {"photo", "*", true},
        {"x", "", true},
        {"data1.bin", "data*.bin", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cdfiles::MatchesMask(QLatin1String(c.name), QLatin1String(c.mask)), c.match)
            << c.name << " ~ " << c.mask;
}

// Name entries of folders share the table with files, so the folder takes index 0 and the files 1
// and 2. The ANSI lookup ignores case for Cyrillic letters as well as for Latin ones. A missing
// folder and a missing name both give -1.
TEST_F(CDFiles, FindFileGivesTheTableIndex)
{
    ASSERT_TRUE(files.CreateDirW(kRoot, QStringLiteral("Папка")));
    files.InsertFileW(kRoot, tmp.Write(QStringLiteral("one.txt"), "1"));
    files.InsertFileW(QStringLiteral("\\Папка"), tmp.Write(QStringLiteral("Два.txt"), "2"));
    EXPECT_EQ(files.FindFile(QByteArray("\\"), QByteArray("ONE.TXT")), 1);
    EXPECT_EQ(files.FindFile(UnicodeToAnsi(QStringLiteral("\\Папка")), UnicodeToAnsi(QStringLiteral("два.txt"))), 2);
    EXPECT_EQ(files.FindFile(QByteArray("\\none"), QByteArray("one.txt")), -1);
    EXPECT_EQ(files.FindFile(QByteArray("\\"), QByteArray("none.txt")), -1);
}

TEST_F(CDFiles, BootImageSizes)
{
    struct Case {
        qint64 size;
        bool accepted;
    } cases[] = {{2048, true},     {1228800, true},  {1474560, true}, {2949120, true},
                 {1474561, false}, {1000000, false}, {0, false}};
    const QByteArray good = QFile::encodeName(tmp.Write(QStringLiteral("good.img"), QByteArray(2048, 'b')));
    for (const Case& c : cases) {
        // A good image is set before every case, so a refusal is seen to clear the earlier choice
        // and not merely to leave it in place.
        ASSERT_TRUE(files.SetBootImageFile(good));
        const QByteArray path = QFile::encodeName(tmp.Write(QStringLiteral("boot.img"), QByteArray(c.size, 'x')));
        EXPECT_EQ(files.SetBootImageFile(path), c.accepted) << c.size;
        EXPECT_EQ(files.BootImage, c.accepted ? path : QByteArray()) << c.size;
        if (c.accepted) {
            EXPECT_EQ(files.BootImageSize, c.size);
        }
    }
    EXPECT_FALSE(files.SetBootImageFile(QFile::encodeName(tmp.File(QStringLiteral("missing.img")))));
    EXPECT_TRUE(files.BootImage.isEmpty());
    // An empty path is accepted, unlike the path of a missing file: it means that no boot image is
    // wanted.
    EXPECT_TRUE(files.SetBootImageFile(QByteArray()));
}

TEST_F(CDFiles, VolumeLabels)
{
    files.SetVolumeLabelW(QStringLiteral("Диск с фотографиями за лето 2024 года"));
    // The label has 37 characters and is cut to 31, which leaves it ending in "202". The ANSI
    // label is made from the cut text, so both forms stay in step, and setting either one updates
    // the other.
    EXPECT_EQ(files.VolumeLabelW.size(), 31);
    EXPECT_EQ(files.VolumeLabel, UnicodeToAnsi(files.VolumeLabelW));
    files.SetVolumeLabel(QByteArray("My Disc"));
    EXPECT_EQ(files.VolumeLabelW, QStringLiteral("My Disc"));
    files.SetVolumeLabelW(QString());
    EXPECT_TRUE(files.VolumeLabel.isEmpty());
}

TEST_F(CDFiles, TablesGrowWithTheTree)
{
    // More folders and names than the fixed tables once held.
    constexpr int kFolders = 66000;
    constexpr int kNames = 201000;
    const TGetDataEvent source = [](QObject*, pFileEntry, qint64, void*, quint32&) {};
    WIN32_FIND_DATAW fd;
    fd.nFileSizeLow = 1;
    // Each folder adds a name entry to the file table as well, so this loop fills indexes 0 to
    // 65999. The count also passes 65535, the largest value a 16-bit index could hold.
    for (int i = 0; i < kFolders; ++i) {
        WIN32_FIND_DATAW dir;
        dir.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
        dir.cFileName = QString::number(i);
        ASSERT_TRUE(files.CreateDirEntry(files.RootDir, dir));
    }
    // The limit is on the table's size, not on i: with 66000 folder entries already present,
    // 135000 memory files are added.
    for (int i = 0; files.FileCounter() < kNames; ++i) {
        fd.cFileName = QStringLiteral("f%1").arg(i);
        ASSERT_TRUE(files.InsertMemoryFileW(kRoot, fd, source));
    }
    EXPECT_EQ(files.DirCounter(), kFolders + 1);
    EXPECT_EQ(files.FileCounter(), kNames);
    EXPECT_EQ(files.PathTableEntries.size(), size_t(kFolders + 1));
    // The first file follows directly after the folders' name entries, so its index equals the
    // number of folders.
    EXPECT_EQ(files.FindFileIndex(kRoot, QStringLiteral("f0")), kFolders);
}

} // namespace
