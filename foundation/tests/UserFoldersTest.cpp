/*
 * Checks how paths below the user's data folder are built, made and filled, and how a folder tree
 * is deleted. Expected paths come from XDG_DATA_HOME, which the tests read but do not set, so it
 * has to name a writable place before they run. GetAppDataSubFolder does most of the work: it
 * tidies the path, makes the folders it needs and copies in a default file from below ProgramPath.
 * What the tests make below the data folder is not removed by them, so they share that state and
 * use different names; the deletion tests work in a TempFolder.
 */
#include "foundation/UserFolders.h"
#include "foundation/ProgramFolder.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// If the variable is not set this is empty, and the paths built from it would start at the root of
// the file system.
QString DataHome()
{
    return QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
}

// Has no slash at the end, so the expected parts in the tables start with one.
QString UserFolder()
{
    return DataHome() + QStringLiteral("/Zel Software/Velmora");
}

// Puts ProgramPath somewhere else for the lifetime of the object.
class ProgramFolderAt {
public:
    // ProgramPath is a shared global that ends in a slash. The old value is copied before the body
    // overwrites it, and the destructor puts it back.
    explicit ProgramFolderAt(const QString& folder) : FOld(ProgramPath) { ProgramPath = folder + u'/'; }
    ~ProgramFolderAt() { ProgramPath = FOld; }

private:
    QString FOld;
};

} // namespace

TEST(UserFolders, DataFolderIsTheXdgDataHome)
{
    EXPECT_EQ(GetAppDataFolder(), DataHome() + u'/');
    for (const QString& folder : {GetMyVideoFolder(), GetMyMusicFolder()}) {
        EXPECT_TRUE(folder.endsWith(u'/')) << folder.toStdString();
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
    }
}

TEST(UserFolders, SubFolderPathsAreBuiltAndMade)
{
    // Backslashes become slashes, repeated ones shrink to one and leading ones are dropped. A
    // slash at the end marks a folder, which is made; without it the last part is taken as a file
    // name and only the folders above it are made. So TempAudio/ is created, but
    // template_ISO_clone is not.
    struct Case {
        const char* relPath;
        const char* expected; // below the user folder
        const char* madeFolder;
    } cases[] = {
        {"TempAudio\\", "/TempAudio/", "/TempAudio"},
        {"TempAudio/", "/TempAudio/", "/TempAudio"},
        {"\\TempAutorun\\", "/TempAutorun/", "/TempAutorun"},
        {"//TempAutorun", "/TempAutorun", nullptr},
        {"BURNER_LOG\\voduz.log", "/BURNER_LOG/voduz.log", "/BURNER_LOG"},
        {"Holvane/BackUpData.vlp", "/Holvane/BackUpData.vlp", "/Holvane"},
        {"a\\\\b\\", "/a/b/", "/a/b"},
        {"template_ISO_clone", "/template_ISO_clone", nullptr},
        {"", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relPath);
        const QString path = GetAppDataSubFolder(QString::fromUtf8(c.relPath));
        EXPECT_EQ(path, UserFolder() + QString::fromUtf8(c.expected));
        // A null entry means that the path asks for no folder below the user folder, so there is
        // nothing to look for.
        if (c.madeFolder) {
            EXPECT_TRUE(QFileInfo(UserFolder() + QString::fromUtf8(c.madeFolder)).isDir());
        }
        // Asked again, the same path.
        EXPECT_EQ(GetAppDataSubFolder(QString::fromUtf8(c.relPath)), path);
    }
    // The last part of a file path is never made as a folder.
    EXPECT_FALSE(QFileInfo::exists(UserFolder() + QStringLiteral("/BURNER_LOG/voduz.log")));
}

TEST(UserFolders, DefaultFileIsSeededOnlyWhileTheUserHasNone)
{
    testing_support::TempFolder program;
    program.Write(QStringLiteral("Presets/default.xml"), "shipped");
    // Declared after program, so it is destroyed first and ProgramPath is restored before the
    // temporary folder disappears.
    ProgramFolderAt at(program.Path());

    // Merely asking for the path copies the shipped file from the same relative place below
    // ProgramPath. The check holds only while the data folder has no Presets/default.xml yet.
    const QString path = GetAppDataSubFolder(QStringLiteral("Presets\\default.xml"));
    EXPECT_EQ(testing_support::ReadAll(path), QByteArray("shipped"));

    QFile user(path);
    ASSERT_TRUE(user.open(QIODevice::WriteOnly | QIODevice::Truncate));
    user.write("changed by the user");
    user.close();
    // Called just for its side effect. The other slash form must lead to the same file, and the
    // existing copy must not be overwritten.
    GetAppDataSubFolder(QStringLiteral("Presets/default.xml"));
    EXPECT_EQ(testing_support::ReadAll(path), QByteArray("changed by the user"));
}

// A folder that cannot be made is an error, never a shorter path that a caller
// would fill or delete instead (closing a task deletes "TempAudio" by this path).
TEST(UserFolders, FolderThatCannotBeMadeRaisesInsteadOfAShorterPath)
{
    // Makes the user folder, since opening a QFile for writing does not create missing folders.
    GetAppDataSubFolder(QString());
    // A plain file now stands where the folder Blocked would have to be, so making it fails
    // whatever rights the user has.
    QFile blocker(UserFolder() + QStringLiteral("/Blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        const QString path = GetAppDataSubFolder(QStringLiteral("Blocked\\TempAudio\\"));
        FAIL() << "returned " << path.toStdString();
    } catch (const EAppDataFolderError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Blocked"))) << e.Message().toStdString();
    }
}

TEST(UserFolders, DeleteFolderTreeRemovesEverythingButReadOnlyFilesAndNeverFollowsLinks)
{
    testing_support::TempFolder temp;
    temp.Write(QStringLiteral("tree/a.txt"), "a");
    temp.Write(QStringLiteral("tree/.hidden"), "h");
    temp.Write(QStringLiteral("tree/my.folder/b.txt"), "b");
    temp.Write(QStringLiteral("tree/sub/deeper/c.txt"), "c");
    const QString outside = temp.Write(QStringLiteral("outside/keep.txt"), "keep");
    // Following this link would delete outside/keep.txt, whose content is read back after the
    // deletion.
    ASSERT_TRUE(
        QFile::link(temp.File(QStringLiteral("outside")), temp.File(QStringLiteral("tree/sub/link-to-outside"))));
    ASSERT_TRUE(QFile::link(outside, temp.File(QStringLiteral("tree/file-link"))));

    DeleteFolderTree(temp.File(QStringLiteral("tree")));
    EXPECT_FALSE(QFileInfo::exists(temp.File(QStringLiteral("tree"))));
    EXPECT_EQ(testing_support::ReadAll(outside), QByteArray("keep"));

    // A read-only file stays, and so does its folder.
    const QString locked = temp.Write(QStringLiteral("tree2/sub/locked.txt"), "x");
    // Lies beside the folder with the locked file and has to go, which shows that one file left
    // behind does not end the deletion.
    temp.Write(QStringLiteral("tree2/other.txt"), "y");
    // Linux would let the owner remove a read-only file from a writable folder, so it is
    // DeleteFolderTree that has to spare it.
    QFile::setPermissions(locked, QFile::ReadOwner);
    DeleteFolderTree(temp.File(QStringLiteral("tree2")));
    EXPECT_TRUE(QFileInfo::exists(locked));
    EXPECT_FALSE(QFileInfo::exists(temp.File(QStringLiteral("tree2/other.txt"))));
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner);

    DeleteFolderTree(temp.File(QStringLiteral("missing"))); // nothing to do, nothing raised
}
