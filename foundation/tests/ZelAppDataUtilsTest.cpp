/*
 * Checks the per-product data folder below XDG_DATA_HOME: how it is named and made, how shipped
 * presets are copied into it, and how deletions are remembered so that a checked copy skips them.
 * The remembered list is kept on disk and outlives the manager, so each test works under its own
 * product name. The tests also need a fresh XDG_DATA_HOME, since DeleteTest expects an empty list
 * before its first real deletion. The last test covers the helpers for picture names, folder
 * listing and folder creation.
 */
#include "foundation/ZelAppDataUtils.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

namespace {

QString CompanyFolder()
{
    return QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/Zel Software/");
}

// The program folder's presets as shipped: files beside and below a subfolder,
// and a link that must be copied as a link.
struct Shipped {
    // Must stay before root, whose initial value is taken from temp; members are initialized in
    // the order they are declared.
    testing_support::TempFolder temp;
    QString root = temp.File(QStringLiteral("Presets")) + u'/';
    Shipped()
    {
        temp.Write(QStringLiteral("Presets/a.xml"), "a");
        temp.Write(QStringLiteral("Presets/b.png"), "b");
        temp.Write(QStringLiteral("Presets/DVD/c.xml"), "c");
        temp.Write(QStringLiteral("Presets/DVD/Menu/d.jpg"), "d");
        // The link's target is relative, so a copy made as a link points to the a.xml beside it,
        // not to the shipped one.
        QFile::link(QStringLiteral("a.xml"), root + QStringLiteral("link.xml"));
    }
};

} // namespace

TEST(AppDataManager, FolderIsNamedAfterTheProduct)
{
    TAppDataManager velmora(QStringLiteral("VelmoraTest"));
    EXPECT_EQ(velmora.ApplicationDataPath(), CompanyFolder() + QStringLiteral("VelmoraTest/"));
    EXPECT_TRUE(QFileInfo(velmora.ApplicationDataPath()).isDir());
    // A name of blanks counts as no name, and the fixed name Unkown, in this very spelling,
    // becomes part of the path on disk.
    TAppDataManager blank(QStringLiteral("  "));
    EXPECT_EQ(blank.AppName(), QStringLiteral("Unkown"));
    EXPECT_EQ(blank.ApplicationDataPath(), CompanyFolder() + QStringLiteral("Unkown/"));
    EXPECT_EQ(AppDataManager().ApplicationDataPath(), CompanyFolder() + QStringLiteral("Velmora/"));
}

TEST(AppDataManager, AddPathMakesTheFolderOrFallsBackToTheRoot)
{
    TAppDataManager m(QStringLiteral("AddPathTest"));
    const QString presets = m.AddPath(QStringLiteral("Presets/DVD/"));
    EXPECT_EQ(presets, m.ApplicationDataPath() + QStringLiteral("Presets/DVD/"));
    EXPECT_TRUE(QFileInfo(presets).isDir());

    // A plain file in the place of a folder makes it impossible to create anything below it.
    // AddPath then answers with the root, while AddFile answers with an empty string.
    QFile blocker(m.ApplicationDataPath() + QStringLiteral("Blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(m.AddPath(QStringLiteral("Blocked/Sub/")), m.ApplicationDataPath());
    EXPECT_EQ(m.AddFile(QStringLiteral("Blocked/"), QStringLiteral("x"), false), QString());
    EXPECT_EQ(m.GetCountElements(QStringLiteral("Blocked/"), QStringLiteral("/nowhere"), false), 1);
}

TEST(AppDataManager, CopiesTheTreeOnceAndNeverBringsBackWhatWasDeleted)
{
    Shipped shipped;
    QString deleted;
    {
        TAppDataManager m(QStringLiteral("CopyTest"));
        int steps = 0;
        // Presets gives 1 and its a.xml, b.png and link.xml 3; DVD and c.xml give 1 each, as do
        // Menu and d.jpg: 8 steps, foreseen by GetCountElements before anything is copied.
        const int expected = m.GetCountElements(QStringLiteral("Presets/"), shipped.root, true);
        m.AddPath(QStringLiteral("Presets/"), shipped.root, true, [&] { ++steps; });
        EXPECT_EQ(steps, expected);
        EXPECT_EQ(expected, 1 + 3 + 1 + 1 + 1 + 1); // three folders, five entries

        const QString dir = m.ApplicationDataPath() + QStringLiteral("Presets/");
        EXPECT_EQ(testing_support::ReadAll(dir + QStringLiteral("DVD/Menu/d.jpg")), QByteArray("d"));
        EXPECT_EQ(QFileInfo(dir + QStringLiteral("link.xml")).symLinkTarget(), dir + QStringLiteral("a.xml"));

        // A user's change survives the next copy.
        QFile changed(dir + QStringLiteral("a.xml"));
        ASSERT_TRUE(changed.open(QIODevice::WriteOnly | QIODevice::Truncate));
        changed.write("mine");
        changed.close();
        deleted = dir + QStringLiteral("DVD/c.xml");
        // The first call removes the file and notes its path; the second finds no file, returns
        // False and adds no duplicate.
        EXPECT_TRUE(m.DeleteAppFile(deleted));
        EXPECT_FALSE(m.DeleteAppFile(deleted));
        EXPECT_FALSE(m.DeleteAppFile(QStringLiteral("c.xml"))); // no folder part
        EXPECT_EQ(m.DeletingFiles(), QStringList{deleted});
    }
    // Next run: the list came back from DelList.txt.
    TAppDataManager m(QStringLiteral("CopyTest"));
    EXPECT_EQ(m.DeletingFiles(), QStringList{deleted});
    m.AddPath(QStringLiteral("Presets/"), shipped.root, true);
    EXPECT_FALSE(QFileInfo::exists(deleted));
    EXPECT_EQ(testing_support::ReadAll(m.ApplicationDataPath() + QStringLiteral("Presets/a.xml")), QByteArray("mine"));
    EXPECT_EQ(m.AddFile(QStringLiteral("Presets/DVD/"), QStringLiteral("c.xml"), true), QString());
    // Without the check the file does come back.
    m.AddPath(QStringLiteral("Presets/"), shipped.root, false);
    EXPECT_EQ(testing_support::ReadAll(deleted), QByteArray("c"));
}

TEST(AppDataManager, DeleteAppPathRemembersWhatItDeleted)
{
    TAppDataManager m(QStringLiteral("DeleteTest"));
    const QString root = m.AddPath(QStringLiteral("Tree/"));
    QDir().mkpath(root + QStringLiteral("sub.dir/deeper"));
    for (const char* name : {"x.txt", "sub.dir/y.txt", "sub.dir/deeper/z.txt"}) {
        QFile f(root + QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    testing_support::TempFolder outside;
    const QString keep = outside.Write(QStringLiteral("keep.txt"), "keep");
    // The deletion has to remove the link itself; following it would take keep.txt in the outside
    // folder along.
    QFile::link(outside.Path(), root + QStringLiteral("sub.dir/outside"));

    // Without deleteAll files stay, so their folders cannot go.
    EXPECT_FALSE(m.DeleteAppPath(root, false, false, true));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("sub.dir/deeper/z.txt")));
    EXPECT_TRUE(m.DeletingFiles().isEmpty());

    EXPECT_TRUE(m.DeleteAppPath(root, true, true, true));
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_TRUE(QFileInfo::exists(keep));
    EXPECT_TRUE(m.DeletingFiles().contains(root + QStringLiteral("sub.dir/deeper/z.txt")));
    // Three files and the link make four; the three folders are gone as well but not counted.
    EXPECT_EQ(m.DeletingFiles().size(), 4);
    EXPECT_TRUE(m.DeleteAppPath(root, true, true, true)); // gone already
}

TEST(AppDataUtils, ImageFilesAndFolderListing)
{
    struct Case {
        const char* name;
        // The last extension decides, in upper or lower case, and a dot in the folder part does
        // not count. A name that is nothing but .png still passes.
        bool image;
    } cases[] = {
        {"a.JPG", true},  {"b.tiff", true}, {"c.ani", true},     {"d.wmf", true},   {"e.jpg.txt", false},
        {"noext", false}, {".png", true},   {"/x.png/y", false}, {"f.webp", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsImageFile(QString::fromLatin1(c.name)), c.image) << c.name;

    testing_support::TempFolder temp;
    temp.Write(QStringLiteral("pic.png"), "p");
    temp.Write(QStringLiteral("notes.txt"), "n");
    QDir().mkpath(temp.File(QStringLiteral("sub")));
    QFile::link(temp.File(QStringLiteral("sub")), temp.File(QStringLiteral("sub-link")));

    // The stale entry shows that ListFolder replaces what the lists held; a failed listing empties
    // them too.
    QStringList folders{QStringLiteral("stale")};
    QStringList files;
    ASSERT_TRUE(ListFolder(temp.Path(), &folders, &files, false));
    folders.sort();
    files.sort();
    // The link to sub is listed with the files, so a caller that descends into the listed folders
    // does not follow it.
    EXPECT_EQ(folders, QStringList{QStringLiteral("sub")});
    EXPECT_EQ(files, (QStringList{QStringLiteral("notes.txt"), QStringLiteral("pic.png"), QStringLiteral("sub-link")}));
    ASSERT_TRUE(ListFolder(temp.Path() + u'/', nullptr, &files, true));
    EXPECT_EQ(files, QStringList{QStringLiteral("pic.png")});
    EXPECT_FALSE(ListFolder(temp.File(QStringLiteral("missing")), &folders, &files, false));
    EXPECT_TRUE(folders.isEmpty());
    EXPECT_TRUE(files.isEmpty());

    EXPECT_FALSE(ForceAppPath(QString()));
    EXPECT_TRUE(ForceAppPath(temp.File(QStringLiteral("one//two/three/"))));
    EXPECT_TRUE(QFileInfo(temp.File(QStringLiteral("one/two/three"))).isDir());
}
