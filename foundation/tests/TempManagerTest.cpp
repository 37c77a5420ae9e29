/*
 * Checks two managers that hand out numbered names for temporary files. The one in qx_TempManager
 * makes a private folder for each object and returns names without making files, while the one in
 * ZelTempManager works directly in a folder it is given and reserves each name with an empty file.
 * Both remember what they handed out, delete just that in ClearFiles and in the destructor, and
 * then number from 1 again. Most tests place the manager in a TempFolder of their own, which has
 * to outlive it; the two tests of the global objects use the user's temporary folder.
 */
#include "foundation/ZelTempManager.h"
#include "foundation/qx_TempManager.h"
#include "platform/Exceptions.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using testing_support::ReadAll;
using testing_support::TempFolder;

namespace {

// Uses lstat so that a link reports its own mode and not that of its target. The mask drops the
// file type and keeps the permission, set-id and sticky bits. If lstat fails, the expectation
// fails and the zeroed struct yields 0.
mode_t ModeOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

// With a slash at the end, lstat and similar calls resolve a link instead of looking at the link
// itself. Checks on the folder entry therefore need the path without it.
QString WithoutSlash(const QString& folder)
{
    return folder.endsWith(u'/') ? folder.chopped(1) : folder;
}

} // namespace

TEST(QxTempManager, MakesAPrivateFolderAndNumbersNames)
{
    TempFolder base;
    qx_TempManager::TTempManager m(base.Path());
    // The base path is escaped because characters such as a dot or a plus would otherwise act as
    // pattern signs.
    const QRegularExpression form(QRegularExpression::escape(base.Path()) + QStringLiteral("/Calendar(\\d+)/"));
    const auto match = form.match(m.TempPath());
    // Without a match captured(1) would be empty, toInt() would give 0, and the check of the upper
    // limit would pass without having tested anything.
    ASSERT_TRUE(match.hasMatch()) << m.TempPath().toStdString();
    EXPECT_LT(match.captured(1).toInt(), 65535);
    EXPECT_TRUE(QFileInfo(m.TempPath()).isDir());
    EXPECT_EQ(ModeOf(WithoutSlash(m.TempPath())), mode_t(0700));

    // One counter serves all extensions: .ico, no extension and .ico again give 1, 2 and 3, not 1,
    // 1 and 2.
    EXPECT_EQ(m.AddFile(QStringLiteral(".ico")), m.TempPath() + QStringLiteral("1.ico"));
    EXPECT_EQ(m.AddFile(QString()), m.TempPath() + QStringLiteral("2"));
    EXPECT_EQ(m.AddFile(QStringLiteral(".ico")), m.TempPath() + QStringLiteral("3.ico"));
    EXPECT_FALSE(QFile::exists(m.TempPath() + QStringLiteral("1.ico"))); // the caller makes the file
    EXPECT_EQ(m.FilesList(), QStringList({m.TempPath() + "1.ico", m.TempPath() + "2", m.TempPath() + "3.ico"}));
}

TEST(QxTempManager, ClearingDeletesOnlyWhatWasHandedOutAndRestartsNumbers)
{
    TempFolder base;
    QString folder;
    {
        qx_TempManager::TTempManager m(base.Path());
        folder = m.TempPath();
        const QString a = m.AddFile(QStringLiteral(".a"));
        // A name may be handed out and never used, so ClearFiles must cope with a listed file that
        // does not exist.
        m.AddFile(QStringLiteral(".never-written"));
        // The unnamed QFile is closed and destroyed at the end of the statement, which leaves an
        // empty file on disk.
        QFile(a).open(QIODevice::WriteOnly);
        // This name did not come from AddFile, so clearing must work from the list and not by
        // emptying the folder.
        const QString foreign = folder + QStringLiteral("SDL_1.dll");
        QFile(foreign).open(QIODevice::WriteOnly);

        m.ClearFiles();
        EXPECT_FALSE(QFile::exists(a));
        EXPECT_TRUE(QFile::exists(foreign));
        EXPECT_TRUE(m.FilesList().isEmpty());
        EXPECT_EQ(m.AddFile(QStringLiteral(".b")), folder + QStringLiteral("1.b"));
        // Left in place on purpose: the end of this block is where the destructor has to delete
        // it.
        QFile(folder + QStringLiteral("1.b")).open(QIODevice::WriteOnly);
    }
    // The foreign file keeps the folder; the manager's own file is gone.
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("1.b")));

    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("SDL_1.dll")));
    {
        qx_TempManager::TTempManager m(base.Path());
        // From here on folder names the second manager's folder, so the last check is about that
        // one.
        folder = m.TempPath();
        QFile(m.AddFile(QStringLiteral(".c"))).open(QIODevice::WriteOnly);
    }
    EXPECT_FALSE(QFileInfo::exists(folder)); // empty at the end: removed
}

TEST(QxTempManager, FolderIsMadeAgainOnlyAsOurOwn)
{
    TempFolder base;
    qx_TempManager::TTempManager m(base.Path());
    const QString folder = WithoutSlash(m.TempPath());

    // Removed meanwhile (a cleaner): made again, private.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // The folder is made again inside AddFile, not just in the constructor. The number is 1
    // because no name was asked for before.
    EXPECT_EQ(m.AddFile(QStringLiteral(".x")), m.TempPath() + QStringLiteral("1.x"));
    EXPECT_EQ(ModeOf(folder), mode_t(0700));

    // Replaced by a link, or by a folder others may write: never used.
    const QString elsewhere = base.File(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // A link at the expected path would send new files into elsewhere, so AddFile has to look at
    // the entry itself and throw.
    ASSERT_TRUE(QFile::link(elsewhere, folder));
    EXPECT_THROW(m.AddFile(QStringLiteral(".x")), EFCreateError);
    // Removes just the link; elsewhere stays and is examined at the end.
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().mkdir(folder));
    // Qt writes permissions as hex digits for owner, user, group and other, so 0x7777 gives
    // everyone full access, mode 0777. Setting it explicitly is needed because mkdir is subject to
    // the umask.
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)));
    EXPECT_THROW(m.AddFile(QStringLiteral(".x")), EFCreateError);
    // Still empty, so the refused call did not create its file through the link before throwing.
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

TEST(QxTempManager, FolderThatCannotBeMadeIsAnError)
{
    TempFolder base;
    // A folder can't be made below a plain file whatever rights the user has, so the failure does
    // not depend on who runs the test.
    const QString notAFolder = base.Write(QStringLiteral("file"), "x");
    try {
        qx_TempManager::TTempManager m(notAFolder);
        FAIL() << "made a folder below a file";
    } catch (const EFCreateError& e) {
        // The text says that the folder for temporary files could not be created. Only its
        // beginning is compared, which leaves room for details after it.
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Не удалось создать папку для временных файлов")));
    }
}

TEST(QxTempManager, GlobalLivesBelowTheUserTemporaryFolder)
{
    qx_TempManager::TTempManager& m = qx_TempManager::TempManager();
    // Both calls must return the same object, or two parts of the program would get separate
    // folders and separate numbering.
    EXPECT_EQ(&m, &qx_TempManager::TempManager());
    EXPECT_TRUE(m.TempPath().startsWith(QDir::tempPath() + QStringLiteral("/Calendar")));
    EXPECT_TRUE(QFileInfo(m.TempPath()).isDir());
}

TEST(ZelTempManager, ReservesNamesInTheSharedFolder)
{
    TempFolder base;
    ZelTempManager::TTempManager m(base.Path());
    // No subfolder is made here: names go straight into the given folder, next to files of other
    // programs.
    EXPECT_EQ(m.TempPath(), base.Path() + u'/');

    const QString first = m.AddFile(QStringLiteral(".ico"));
    EXPECT_EQ(first, m.TempPath() + QStringLiteral("1.ico"));
    EXPECT_EQ(m.AddFile(QString()), m.TempPath() + QStringLiteral("2"));
    // The name is taken by an empty file of ours, closed to others.
    EXPECT_TRUE(QFileInfo(first).isFile());
    EXPECT_EQ(QFileInfo(first).size(), 0);
    // Readable and writable by the owner alone, which matters in a folder that other users can
    // reach.
    EXPECT_EQ(ModeOf(first), mode_t(0600));
}

TEST(ZelTempManager, PassesOverOtherProgramsFilesAndLinks)
{
    TempFolder base;
    const QString theirs = base.Write(QStringLiteral("1.ico"), "theirs");
    const QString target = base.Write(QStringLiteral("target"), "keep");
    // The link occupies 2.ico. Opening that name for writing would overwrite target, so it has to
    // be passed over like the real file 1.ico, which leaves 3.ico.
    ASSERT_TRUE(QFile::link(target, base.File(QStringLiteral("2.ico"))));
    {
        ZelTempManager::TTempManager m(base.Path());
        const QString name = m.AddFile(QStringLiteral(".ico"));
        EXPECT_EQ(name, m.TempPath() + QStringLiteral("3.ico"));
        QFile out(name);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("ours");
        out.close();

        m.ClearFiles();
        EXPECT_FALSE(QFile::exists(name));
        EXPECT_EQ(ReadAll(theirs), QByteArray("theirs"));
        EXPECT_EQ(ReadAll(target), QByteArray("keep"));
        // Numbering starts again, and again passes over what is not ours.
        EXPECT_EQ(m.AddFile(QStringLiteral(".ico")), m.TempPath() + QStringLiteral("3.ico"));
        // The counter runs on from 3 even though 1.png would be free, since numbers are not
        // counted per extension.
        EXPECT_EQ(m.AddFile(QStringLiteral(".png")), m.TempPath() + QStringLiteral("4.png"));
    }
    // The destructor deletes the manager's files and leaves the folder and the rest.
    EXPECT_FALSE(QFile::exists(base.File(QStringLiteral("3.ico"))));
    EXPECT_FALSE(QFile::exists(base.File(QStringLiteral("4.png"))));
    EXPECT_TRUE(QFile::exists(theirs));
    EXPECT_TRUE(QFileInfo(base.Path()).isDir());
}

TEST(ZelTempManager, FolderWithoutRoomIsAnError)
{
    TempFolder base;
    const QString notAFolder = base.Write(QStringLiteral("file"), "x");
    // The constructor accepts a path that is no folder. The error comes with the first AddFile,
    // unlike the qx_TempManager class, whose constructor throws.
    ZelTempManager::TTempManager m(notAFolder);
    EXPECT_THROW(m.AddFile(QStringLiteral(".x")), EFCreateError);
    // A name that could not be reserved must not be listed, or a later clearing would try to
    // delete a file the manager never made.
    EXPECT_TRUE(m.FilesList().isEmpty());
}

TEST(ZelTempManager, GlobalWorksInTheUserTemporaryFolder)
{
    EXPECT_EQ(ZelTempManager::TempManager().TempPath(), QDir::tempPath() + u'/');
}
