// The resource folder sets: stored names and back, enumeration, search,
// synchronisation and cleaning; and the file search under it.

#include "graphics/PlxManagerFolder.h"
#include "foundation/ProgramFolder.h"
#include "graphics/PlxFindFile.h"
#include "graphics/PlxUtils.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using testing_support::ReadAll;
using testing_support::TempFolder;

namespace {

// Only the three set bits; the tests add fmffOverride and the folder bits of EnumPath where they
// want them.
constexpr TPlxManagerFolderFlag AllSets = fmffBase | fmffAdvance | fmffTemp;

// base = <root>/P/Data/, advance = <root>/U/Tpl (written without "/"),
// temp = <root>/T/.
struct Sets {
    // The folders hang on one temporary root, which the constructor needs for its paths. The
    // manager's own default lists are replaced, so the program's real folders are not touched.
    TempFolder root;
    TPlxManagerFolder folders;
    QString base, advance, temp;
    Sets()
    {
        base = root.File(QStringLiteral("P/Data/"));
        advance = root.File(QStringLiteral("U/Tpl"));
        temp = root.File(QStringLiteral("T/"));
        folders.FolderBase() = {base};
        folders.FolderAdvance() = {advance};
        folders.FolderTemp() = {temp};
        // The set folders exist from the start, so a failed lookup in a test means a missing file
        // and not a missing set.
        for (const QString& folder : {base, advance, temp})
            QDir().mkpath(folder);
    }
    // A file's content is its own path below the root, so a copy tells which file it was made
    // from.
    QString Put(const QString& path) { return root.Write(path, path.toUtf8()); }
};

} // namespace

TEST(PlxManagerFolder, TheBaseSetStartsAtTheProgramsDataFolder)
{
    TPlxManagerFolder folders;
    EXPECT_EQ(folders.FolderBase(), QStringList({ProgramPath + QStringLiteral("Data/")}));
    EXPECT_TRUE(folders.FolderAdvance().isEmpty());
    EXPECT_TRUE(folders.FolderTemp().isEmpty());
}

// A path inside an allowed set loses the set's folder and gets backslashes; one outside keeps its
// full length and only changes its slashes. The same btn.png is therefore short with all sets and
// long with fmffTemp alone. In T/x/T/y.png only the leading folder goes, the inner T stays.
TEST(PlxManagerFolder, FullPathsBecomeStoredNamesOfTheFirstMatchingSet)
{
    Sets sets;
    struct Case {
        QString path;
        TPlxManagerFolderFlag flag;
        QString stored;
    };
    const Case cases[] = {
        {sets.root.File(QStringLiteral("U/Tpl/img/a.png")), AllSets, QStringLiteral("img\\a.png")},
        {sets.root.File(QStringLiteral("P/Data/btn.png")), AllSets, QStringLiteral("btn.png")},
        {sets.root.File(QStringLiteral("P/Data/btn.png")), fmffTemp, PlxUtils::BackslashPath(sets.base) + "btn.png"},
        {sets.root.File(QStringLiteral("T/x/T/y.png")), AllSets, QStringLiteral("x\\T\\y.png")},
        // A folder whose name merely begins like a set folder is elsewhere.
        {sets.root.File(QStringLiteral("P/Database/a.png")), AllSets,
         PlxUtils::BackslashPath(sets.root.File(QStringLiteral("P/Database/a.png")))},
        {QStringLiteral("/elsewhere/pic.png"), AllSets, QStringLiteral("\\elsewhere\\pic.png")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(sets.folders.PathExpand(c.path, c.flag), c.stored);
        // CheckPath has to say yes exactly where PathExpand shortened the path.
        EXPECT_EQ(sets.folders.CheckPath(c.path, c.flag), c.stored != PlxUtils::BackslashPath(c.path));
    }
    // Letter case counts when comparing with the sets.
    EXPECT_FALSE(sets.folders.CheckPath(sets.root.File(QStringLiteral("p/data/x.png")), AllSets));
}

// The same stored name is asked for again as files appear in sets of higher rank, so each new file
// must take over from the one before. Found nowhere, the name comes back relative, with its
// slashes turned.
TEST(PlxManagerFolder, StoredNamesResolveInTheOrderTempAdvanceBase)
{
    Sets sets;
    const QString stored = QStringLiteral("img\\a.png");
    EXPECT_EQ(sets.folders.PathCollapse(stored, AllSets), QStringLiteral("img/a.png")); // found nowhere
    const QString inBase = sets.Put(QStringLiteral("P/Data/img/a.png"));
    EXPECT_EQ(sets.folders.PathCollapse(stored, AllSets), inBase);
    const QString inAdvance = sets.Put(QStringLiteral("U/Tpl/img/a.png"));
    EXPECT_EQ(sets.folders.PathCollapse(stored, AllSets), inAdvance);
    // The flag limits the search: the copy in the advance set is still there but not asked for.
    EXPECT_EQ(sets.folders.PathCollapse(stored, fmffBase), inBase);
    EXPECT_EQ(sets.folders.PathCollapse(QString(), AllSets), QString());
    // Override takes the first candidate without looking.
    EXPECT_EQ(sets.folders.PathCollapse(QStringLiteral("new\\b.png"), AllSets | fmffOverride),
              sets.temp + QStringLiteral("new/b.png"));
    // A stored name spelled in another letter case is found all the same.
    EXPECT_EQ(sets.folders.PathCollapse(QStringLiteral("IMG\\A.PNG"), fmffBase), inBase);
    EXPECT_EQ(sets.folders.FindFile(QStringLiteral("A.PNG"), fmffBase), inBase);
}

// The secret lies beside the sets, in the root. "..\secret.txt" leads to it from T, and
// "..\..\secret.txt" from P/Data and U/Tpl, so these names do point at an existing file and the
// empty answer comes from the boundary, not from a failed search. For missing.png the answer is
// empty too, where PathCollapse would return the relative name.
TEST(PlxManagerFolder, NamesFromAPackNeverLeaveTheSets)
{
    Sets sets;
    const QString secret = sets.Put(QStringLiteral("secret.txt"));
    const QString inTemp = sets.Put(QStringLiteral("T/ok.png"));
    EXPECT_EQ(sets.folders.PathCollapseInside(QStringLiteral("ok.png"), AllSets), inTemp);
    const QString outside[] = {QStringLiteral("..\\secret.txt"),
                               QStringLiteral("..\\..\\secret.txt"),
                               QStringLiteral("\\") + PlxUtils::BackslashPath(secret).mid(1),
                               secret,
                               QStringLiteral("C:\\secret.txt"),
                               QStringLiteral("missing.png")};
    for (const QString& name : outside) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(sets.folders.PathCollapseInside(name, AllSets), QString());
    }
    // Without a pack an absolute stored name is followed.
    EXPECT_EQ(sets.folders.PathCollapse(PlxUtils::BackslashPath(secret), AllSets), secret);
}

// The order is temp, advance, base. Without fmffOverride only folders that exist are listed, so
// U/Tpl/Images is absent; with it each set gives its candidate unseen, and the missing slash after
// advance is put in. What the list held before is dropped.
TEST(PlxManagerFolder, EnumPathListsSetFoldersAndTheirSubFolders)
{
    Sets sets;
    QDir().mkpath(sets.temp + QStringLiteral("Images/a/deep"));
    QDir().mkpath(sets.temp + QStringLiteral("Images/b"));
    sets.Put(QStringLiteral("T/Images/file.png"));
    QDir().mkpath(sets.base + QStringLiteral("Images"));
    QStringList list = {QStringLiteral("stale")};

    sets.folders.EnumPath(list, QStringLiteral("Images"), AllSets | fmffRootFolder);
    EXPECT_EQ(list, QStringList({sets.temp + "Images/", sets.base + "Images/"}));

    sets.folders.EnumPath(list, QStringLiteral("Images"), AllSets | fmffRootFolder | fmffOverride);
    EXPECT_EQ(list, QStringList({sets.temp + "Images/", sets.advance + "/Images/", sets.base + "Images/"}));

    // Neither root folders nor sub folders are asked for, so nothing is listed.
    sets.folders.EnumPath(list, QStringLiteral("Images"), AllSets);
    EXPECT_TRUE(list.isEmpty());

    sets.folders.EnumPath(list, QStringLiteral("Images"), fmffTemp | fmffSubFolder);
    EXPECT_EQ(list, QStringList({sets.temp + "Images/a/", sets.temp + "Images/b/"}));

    // The levels come one after the other: a and b first, then a/deep. file.png is no folder and
    // is left out.
    sets.folders.EnumPath(list, QStringLiteral("Images"), fmffTemp | fmffSubFolder | fmffRecursive);
    EXPECT_EQ(list, QStringList({sets.temp + "Images/a/", sets.temp + "Images/b/", sets.temp + "Images/a/deep/"}));

    // Turns the full paths into stored names in place and sorts them, which brings a\deep before
    // b. The closing backslash stays.
    sets.folders.EnumExpand(list, fmffTemp);
    EXPECT_EQ(list, QStringList({"Images\\a\\", "Images\\a\\deep\\", "Images\\b\\"}));
}

// Only the last part of the name counts; the folder x exists nowhere. The temp set comes first but
// holds just Logo.PNG, so the exact logo.png deep in the base set wins. A spelling in other
// letters is taken only when no exact one is found.
TEST(PlxManagerFolder, FindFileTakesTheExactNameFirst)
{
    Sets sets;
    sets.Put(QStringLiteral("T/sub/Logo.PNG"));
    const QString exact = sets.Put(QStringLiteral("P/Data/deep/er/logo.png"));
    sets.Put(QStringLiteral("P/Data/logo.jpg"));
    EXPECT_EQ(sets.folders.FindFile(QStringLiteral("x\\logo.png"), AllSets), exact);
    EXPECT_EQ(sets.folders.FindFile(QStringLiteral("LOGO.png"), fmffTemp), sets.temp + QStringLiteral("sub/Logo.PNG"));
    EXPECT_EQ(sets.folders.FindFile(QStringLiteral("none.png"), AllSets), QString());
}

// The target that already has the file keeps its own content. Every folder of the advance set is
// served, not only the first, and U/Other/img is made on the way, as it does not exist before.
TEST(PlxManagerFolder, SynchronisationCopiesIntoFoldersThatLackTheFile)
{
    Sets sets;
    sets.Put(QStringLiteral("P/Data/img/a.png"));
    const QString present = sets.root.Write(QStringLiteral("T/img/a.png"), "already");
    sets.folders.FolderAdvance().append(sets.root.File(QStringLiteral("U/Other/")));
    sets.folders.Synchronization(QStringLiteral("img\\a.png"), fmffBase, fmffTemp | fmffAdvance);
    EXPECT_EQ(ReadAll(present), QByteArray("already"));
    EXPECT_EQ(ReadAll(sets.advance + QStringLiteral("/img/a.png")), QByteArray("P/Data/img/a.png"));
    EXPECT_EQ(ReadAll(sets.root.File(QStringLiteral("U/Other/img/a.png"))), QByteArray("P/Data/img/a.png"));

    // The source P/Data/../escape.png does exist, so a copy would land in T/../escape.png, the
    // root itself; that is the file looked for below.
    sets.Put(QStringLiteral("P/escape.png"));
    sets.folders.Synchronization(QStringLiteral("..\\escape.png"), fmffBase, fmffTemp);
    EXPECT_FALSE(QFileInfo::exists(sets.root.File(QStringLiteral("escape.png"))));
}

// The result holds the bits of the sets that were cleaned without a refusal.
TEST(PlxManagerFolder, TheCleanerEmptiesOnlyFoldersTheProgramMade)
{
    TempFolder root;
    TPlxManagerFolder folders;
    const QString made = root.File(QStringLiteral("Velmora/DVDTemplates"));
    ASSERT_TRUE(PlxUtils::ForceFolders(made));
    root.Write(QStringLiteral("Velmora/DVDTemplates/Images/a.png"), "a");
    // This folder is never created: a missing folder counts as cleaned and does not cost the set
    // its bit.
    const QString gone = root.File(QStringLiteral("Velmora/Never"));
    folders.FolderTemp() = {made + u'/', gone};
    EXPECT_EQ(folders.Cleaner(fmffTemp), TPlxManagerFolderFlag(fmffTemp));
    EXPECT_FALSE(QFileInfo::exists(made));

    // Folders from elsewhere, and the ones nothing may empty, are refused;
    // the folders after a refused one are not touched.
    const QString users = root.File(QStringLiteral("UserTemplates"));
    root.Write(QStringLiteral("UserTemplates/mine.plxt"), "mine");
    const QString later = root.File(QStringLiteral("Velmora/Later"));
    ASSERT_TRUE(PlxUtils::ForceFolders(later));
    for (const QString& refused : {users, QDir::homePath(), QStringLiteral("/"), QString()}) {
        SCOPED_TRACE(refused.toStdString());
        folders.FolderTemp() = {refused, later};
        // An empty set has nothing that could be refused, so its bit comes back while the temp bit
        // is missing.
        folders.FolderBase() = {};
        EXPECT_EQ(folders.Cleaner(fmffTemp | fmffBase), TPlxManagerFolderFlag(fmffBase));
        EXPECT_TRUE(QFileInfo(later).isDir());
    }
    EXPECT_EQ(ReadAll(users + QStringLiteral("/mine.plxt")), QByteArray("mine"));
}

TEST(PlxFindFile, FilesOfAFolderComeBeforeThoseOfItsSubFolders)
{
    TempFolder root;
    for (const char* name : {"b.png", "A.PNG", "c.jpg", "sub/z.png", "sub/deeper/y.png", "other/x.png", ".hidden.png"})
        root.Write(QString::fromLatin1(name), "x");
    // The link leads from sub back to the root. A search that followed it would meet the same
    // files again and again, so the list below also shows that links are not entered.
    ASSERT_TRUE(QFile::link(root.Path(), root.File(QStringLiteral("sub/loop"))));

    TPlxFindFile find;
    EXPECT_EQ(find.Path(), QDir::currentPath() + u'/');
    find.SetPath(root.Path());
    EXPECT_EQ(find.Path(), root.Path() + u'/');
    find.SetFileMask(QStringLiteral("*.png"));
    find.SetInSubFolders(true);
    const QString p = root.Path() + u'/';
    EXPECT_EQ(find.SearchForFiles(), QStringList({p + ".hidden.png", p + "A.PNG", p + "b.png", p + "other/x.png",
                                                  p + "sub/z.png", p + "sub/deeper/y.png"}));

    // With other attributes than the default the hidden file drops out, while ordinary files stay
    // although they are not read-only: attributes add kinds of entries and do not filter plain
    // files.
    find.SetFileAttr(FileAttrOf(ffaReadOnly));
    find.SetInSubFolders(false);
    find.SetFileMask(QStringLiteral("*.*"));
    EXPECT_EQ(find.SearchForFiles(), QStringList({p + "A.PNG", p + "b.png", p + "c.jpg"}));
    // Folders now join the list after the files. The mask *.* accepts them although their names
    // have no dot.
    find.SetFileAttr(FileAttrOf(ffaDirectory));
    EXPECT_EQ(find.SearchForFiles(), QStringList({p + "A.PNG", p + "b.png", p + "c.jpg", p + "other", p + "sub"}));
}
