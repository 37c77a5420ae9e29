/*
 * Checks that a file's contents are replaced as a whole: new data goes to a temporary file beside
 * the target and shows under the target's name only after the commit. ReplaceFileContents does
 * this in one call, TFileReplacement in the steps open, write and commit. The tests judge from
 * outside, by contents, permissions and what is left in the folder.
 */
#include "platform/FileReplace.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::ReadAll;
using testing_support::TempFolder;

namespace {

// Uses lstat, so a link is measured itself and not the file it names. The mask drops the file type
// and keeps the permission, setuid, setgid and sticky bits.
mode_t ModeOf(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

// What the folder holds besides the names given: leftovers of a replacement.
QStringList Others(const TempFolder& dir, const QStringList& expected)
{
    // Without Hidden, a temporary file whose name starts with a dot would go unnoticed.
    QStringList names =
        QDir(dir.Path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // A name that is not in the folder is passed over, so this does not check that the expected
    // files exist.
    for (const QString& e : expected)
        names.removeAll(e);
    return names;
}

} // namespace

TEST(FileReplace, ANewFileGetsItsModeThroughTheUmaskAndAnOldOneKeepsItsPermissions)
{
    TempFolder dir;
    // What the system makes of 0666 here, umask and all.
    const QString plain = dir.File("plain");
    ::close(::open(QFile::encodeName(plain).constData(), O_CREAT | O_WRONLY, 0666));

    const QString fresh = dir.File("fresh");
    ASSERT_TRUE(ReplaceFileContents(fresh, "new"));
    EXPECT_EQ(ReadAll(fresh), "new");
    // Compared with a file made on the spot because the umask differs between machines: 022 turns
    // 0666 into 0644.
    EXPECT_EQ(ModeOf(fresh), ModeOf(plain));

    // The old text has 20 characters and the new one 5, so writing over it without cutting it off
    // would leave a visible tail.
    const QString old = dir.Write("old", "old contents, longer");
    ::chmod(QFile::encodeName(old).constData(), 0640);
    ASSERT_TRUE(ReplaceFileContents(old, "short"));
    EXPECT_EQ(ReadAll(old), "short");
    // Under a umask of 022 a new file would have 0644; 0640 shows that the mode was taken over
    // from the old file.
    EXPECT_EQ(ModeOf(old), 0640u);
    EXPECT_TRUE(Others(dir, {"plain", "fresh", "old"}).isEmpty());
}

TEST(FileReplace, ALinkStaysAndTheFileItNamesIsReplaced)
{
    TempFolder dir;
    const QString real = dir.Write("real", "before");
    const QString link = dir.File("link");
    ASSERT_TRUE(QFile::link(real, link));
    ASSERT_TRUE(ReplaceFileContents(link, "after"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadAll(real), "after");

    // Inside an open folder a link is never followed: the name itself is replaced.
    const int folder = ::open(QFile::encodeName(dir.Path()).constData(), O_RDONLY | O_DIRECTORY);
    TFileReplacement at;
    ASSERT_TRUE(at.OpenAt(folder, "link"));
    ASSERT_TRUE(at.Write(QByteArray("own")));
    ASSERT_TRUE(at.Commit());
    ::close(folder);
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadAll(link), "own");
    // The file behind the former link still has its earlier text, so the second write did not go
    // through the link.
    EXPECT_EQ(ReadAll(real), "after");
}

TEST(FileReplace, NothingChangesUntilCommitAndAGivenUpReplacementLeavesNothing)
{
    TempFolder dir;
    const QString target = dir.Write("target", "kept");
    {
        // The block ends without a Commit, so the destructor has to remove the temporary file.
        TFileReplacement file;
        ASSERT_TRUE(file.Open(target));
        ASSERT_TRUE(file.Write(QByteArray(100000, 'x')));
        EXPECT_EQ(ReadAll(target), "kept");
        EXPECT_EQ(Others(dir, {"target"}).size(), 1) << "the temporary file lies beside the target";
    }
    EXPECT_EQ(ReadAll(target), "kept");
    EXPECT_TRUE(Others(dir, {"target"}).isEmpty());

    // Two replacements of one file at once do not share a temporary file.
    TFileReplacement first, second;
    // Both are open before either commits; with a shared temporary file the contents would mix or
    // the second commit would find it gone. The last commit wins.
    ASSERT_TRUE(first.Open(target));
    ASSERT_TRUE(second.Open(target));
    ASSERT_TRUE(first.Write(QByteArray("first")));
    ASSERT_TRUE(second.Write(QByteArray("second")));
    ASSERT_TRUE(first.Commit());
    ASSERT_TRUE(second.Commit());
    EXPECT_EQ(ReadAll(target), "second");
    EXPECT_TRUE(Others(dir, {"target"}).isEmpty());
}

TEST(FileReplace, AFullDiskShowsAtTheWriteAndAMissingFolderAtTheStart)
{
    // /dev/full is no regular file: it is written in place, and refuses.
    if (!QFileInfo::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    TFileReplacement full;
    ASSERT_TRUE(full.Open("/dev/full"));
    // Cleared first, so that ENOSPC can only come from this Write; it also has to survive whatever
    // Write does after the failure.
    errno = 0;
    EXPECT_FALSE(full.Write(QByteArray(4096, 'x')));
    EXPECT_EQ(errno, ENOSPC);

    TempFolder dir;
    TFileReplacement nowhere;
    EXPECT_FALSE(nowhere.Open(dir.File("missing/target")));
    // A Commit after a failed Open has to report failure too, so a caller that checks only the
    // last step still notices.
    EXPECT_FALSE(nowhere.Commit());
}
