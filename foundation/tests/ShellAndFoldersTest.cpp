// Shell routines, the message box, the folder picker, folder deletes and sizes.
#include "foundation/OtherBuns.h"
#include "foundation/VLTypes.h"
#include "foundation/ZelAppUtils.h"
#include "foundation/ZelLocalization.h"
#include "platform/DesktopShell.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using testing_support::RecordingLauncher;

namespace {

// A tree with files beside and below subfolders, a hidden file, a link to a
// folder outside it and a link to a file outside it.
struct Tree {
    // Declared first because the initialiser of root calls temp.File, and members are set up in
    // the order they are declared.
    testing_support::TempFolder temp;
    QString root = temp.File(QStringLiteral("tree"));
    QString outsideFile;
    Tree()
    {
        temp.Write(QStringLiteral("tree/a.bin"), QByteArray(100, 'a'));
        temp.Write(QStringLiteral("tree/.hidden"), QByteArray(10, 'h'));
        temp.Write(QStringLiteral("tree/my.folder/b.bin"), QByteArray(1000, 'b'));
        temp.Write(QStringLiteral("tree/sub/deeper/c.bin"), QByteArray(5, 'c'));
        // An empty folder adds nothing to FolderSize, but a delete still has to remove it.
        QDir().mkpath(temp.File(QStringLiteral("tree/empty")));
        // At 100000 bytes this outweighs the 1115 bytes of plain files in the tree, so following
        // either link would show at once in a size check.
        outsideFile = temp.Write(QStringLiteral("outside/big.bin"), QByteArray(100000, 'o'));
        QFile::link(temp.File(QStringLiteral("outside")), temp.File(QStringLiteral("tree/sub/outside-link")));
        QFile::link(outsideFile, temp.File(QStringLiteral("tree/file-link")));
    }
    // The size of a link itself is the length of the path it points at, so the expected sum
    // depends on where the temporary folder lies. The length is taken in UTF-8 bytes, not in
    // QChars, which differ for a path with non-ASCII letters.
    qint64 LinkSizes() const
    {
        return temp.File(QStringLiteral("outside")).toUtf8().size() + outsideFile.toUtf8().size();
    }
};

} // namespace

TEST(Shell, OpenFileAsksNothingForAnEmptyPath)
{
    RecordingLauncher rec;
    // Results follow the ShellExecute convention, where a value above 32 means success. An empty
    // path gives 0 and must leave no entry in rec.opened.
    EXPECT_EQ(ShellOpenFile(QString()), 0);
    EXPECT_TRUE(rec.opened.isEmpty());
    EXPECT_GT(ShellOpenFile(sUrlSupport), 32);
    EXPECT_GT(ShellOpenQuoted(sUrlTutorial), 32);
    EXPECT_EQ(rec.opened, (QList<QUrl>{QUrl(sUrlSupport), QUrl(sUrlTutorial)}));
    EXPECT_TRUE(sUrlSupport.startsWith(QStringLiteral("https://")));
}

TEST(Shell, ExecuteWithParamPassesOneArgumentInTheProgramsFolder)
{
    testing_support::TempFolder temp;
    const QString agent = temp.Write(QStringLiteral("Data/HLV"), "#!/bin/sh\n");
    QFile::setPermissions(agent, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    RecordingLauncher rec;
    EXPECT_GT(ShellExecuteWithParam(agent, QString()), 32);
    // An empty parameter still arrives as one empty argument: the expected list has one item and
    // is not an empty list.
    EXPECT_EQ(rec.started.args, QStringList{QString()});
    EXPECT_EQ(rec.started.folder, temp.File(QStringLiteral("Data")));
    // The space and the quotes must reach the program unchanged inside a single argument. Joining
    // the call into one command line and splitting it again would break this path apart.
    EXPECT_GT(ShellExecuteWithParam(agent, QStringLiteral("/home/u/my \"project\".vlp")), 32);
    EXPECT_EQ(rec.started.args, QStringList{QStringLiteral("/home/u/my \"project\".vlp")});
}

TEST(Shell, ShowFileInExplorerFallsBackToTheFolder)
{
    testing_support::TempFolder temp;
    const QString iso = temp.Write(QStringLiteral("image.iso"), "x");
    RecordingLauncher rec;
    // With no answer from the file manager, the routine opens the folder that holds the file, not
    // the file itself, and the call still counts as a success.
    rec.fileManagerAnswers = false;
    EXPECT_GT(ShowFileInExplorer(iso), 32);
    EXPECT_EQ(rec.opened, QList<QUrl>{QUrl::fromLocalFile(temp.Path())});
}

TEST(Shell, MessageBoxAndFolderPickerGoThroughThePrompt)
{
    testing_support::ScriptedPrompt prompt;
    prompt.Answer(ModalResult::mrYes);
    EXPECT_EQ(AppMessageBox(sAbortOperationQuestion, MessageBoxFlags::MB_YESNO | MessageBoxFlags::MB_ICONQUESTION),
              ModalResult::mrYes);
    // An ASSERT and not an EXPECT, because asked[0] is read next and must exist.
    ASSERT_EQ(prompt.asked.size(), 1u);
    // AppMessageBox is given no caption, so the product name has to come from the routine.
    EXPECT_EQ(prompt.asked[0].caption, sProductName);
    EXPECT_EQ(prompt.asked[0].text, sAbortOperationQuestion);
    EXPECT_EQ(prompt.asked[0].flags, MessageBoxFlags::MB_YESNO | MessageBoxFlags::MB_ICONQUESTION);

    testing_support::TempFolder temp;
    prompt.AnswerFolder(temp.Path());
    // Two folder answers serve three calls below. The first is an existing folder, the second
    // names one that was never made, and the third call finds no answer left, which counts as a
    // cancel.
    prompt.AnswerFolder(temp.File(QStringLiteral("gone")));
    EXPECT_EQ(BrowseForFolder(QStringLiteral("Выберите папку")), temp.Path() + u'/');
    EXPECT_EQ(BrowseForFolder(QStringLiteral("Выберите папку")), QString()); // no such folder
    EXPECT_EQ(BrowseForFolder(QStringLiteral("Выберите папку")), QString()); // cancelled
    // The calls that returned an empty string also reached the prompt, so three captions are
    // noted.
    EXPECT_EQ(prompt.folderCaptions.size(), 3u);
}

TEST(Folders, FolderSizeCountsEverythingBelowAndLinksAsThemselves)
{
    Tree tree;
    // The plain files add up to 1115 bytes, the hidden one included. Each of the two links adds
    // only its own length, and nothing from the folder or file it points at.
    EXPECT_EQ(FolderSize(tree.root), 100 + 10 + 1000 + 5 + tree.LinkSizes());
    EXPECT_EQ(FolderSize(tree.root + u'/'), FolderSize(tree.root));
    EXPECT_EQ(FolderSize(tree.temp.File(QStringLiteral("missing"))), 0);
}

TEST(Folders, FolderSizeCountsFilesBeyond4GiB)
{
    testing_support::TempFolder temp;
    QFile big(temp.File(QStringLiteral("big.img")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // 5LL << 30 is 5368709120 bytes. A 32-bit sum would wrap to 1073741824, so this value shows
    // that the total is kept in 64 bits. The LL is needed because 5 << 30 does not fit an int.
    ASSERT_TRUE(big.resize(5LL << 30)); // sparse: no disc space taken
    big.close();
    temp.Write(QStringLiteral("sub/small"), "1234");
    EXPECT_EQ(FolderSize(temp.Path()), (5LL << 30) + 4);
}

TEST(Folders, DeleteFolderContentsKeepsWhatItWasNotAskedToDelete)
{
    {
        Tree tree;
        // The three flags are, in order, clearAttributes, stopIsFailed and deleteRoot, as in the
        // table of the read-only test below.
        EXPECT_TRUE(DeleteFolderContents(tree.root, false, false, false));
        EXPECT_TRUE(QFileInfo(tree.root).isDir());
        // QDir leaves out hidden entries and broken links unless Hidden and System are given.
        // Without these flags a leftover .hidden would go unseen and the folder would pass as
        // empty.
        EXPECT_TRUE(QDir(tree.root).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        // Links were deleted as links: what they pointed at is still there.
        EXPECT_EQ(testing_support::ReadAll(tree.outsideFile).size(), 100000);
    }
    {
        Tree tree;
        // With deleteRoot set the root goes as well, and the slash at the end of its path must
        // make no difference.
        EXPECT_TRUE(DeleteFolderContents(tree.root + u'/', false, true, true));
        EXPECT_FALSE(QFileInfo::exists(tree.root));
        EXPECT_TRUE(QFileInfo::exists(tree.outsideFile));
    }
    testing_support::TempFolder temp;
    // A folder that does not exist counts as success, even when its removal is asked for.
    EXPECT_TRUE(DeleteFolderContents(temp.File(QStringLiteral("missing")), false, false, true));
}

TEST(Folders, ReadOnlyFilesFailUnlessAttributesAreCleared)
{
    // The first three fields are the arguments in call order, the last three what must hold
    // afterwards. In the third row deleteRoot is set, yet the root stays, because the locked file
    // keeps its folder and so the root from being empty.
    struct Case {
        bool clearAttributes, stopIsFailed, deleteRoot;
        bool result, rootLeft, lockedLeft;
    } cases[] = {
        {false, false, false, false, true, true}, // one failure is the answer, even if later files went
        {false, true, false, false, true, true},  {false, false, true, false, true, true},
        {true, false, true, true, false, false},  {true, true, false, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.clearAttributes << c.stopIsFailed << c.deleteRoot);
        testing_support::TempFolder temp;
        const QString root = temp.File(QStringLiteral("root"));
        // The names put the locked file ahead of its neighbour, so a walk in name order fails
        // while files are still to come. Whether 1-free and z-free survive is not checked, as that
        // may differ between the cases.
        const QString locked = temp.Write(QStringLiteral("root/sub/0-locked"), "x");
        temp.Write(QStringLiteral("root/sub/1-free"), "y");
        temp.Write(QStringLiteral("root/z-free"), "z");
        // On Linux the mode of a file does not stop its removal, only the mode of its folder does.
        // The refusal expected here therefore has to come from DeleteFolderContents itself.
        QFile::setPermissions(locked, QFile::ReadOwner);
        EXPECT_EQ(DeleteFolderContents(root, c.clearAttributes, c.stopIsFailed, c.deleteRoot), c.result);
        EXPECT_EQ(QFileInfo::exists(root), c.rootLeft);
        EXPECT_EQ(QFileInfo::exists(locked), c.lockedLeft);
        // Gives back write permission before temp goes out of scope. Where the file was deleted
        // the call fails, and its result is not looked at.
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner);
    }
}

TEST(Folders, SmallPathRoutines)
{
    testing_support::TempFolder temp;
    const QString file = temp.Write(QStringLiteral("x.txt"), "x");
    EXPECT_TRUE(FileExistsWithPath(file));
    EXPECT_FALSE(FileExistsWithPath(temp.Path()));
    EXPECT_FALSE(FileExistsWithPath(QStringLiteral("x.txt"))); // no folder part
    // Callers can append a file name directly, since the slash is part of the result.
    const QString tempFolder = GetTempFolder();
    EXPECT_TRUE(tempFolder.endsWith(u'/'));
    EXPECT_TRUE(QFileInfo(tempFolder).isDir());
    // Not a CD drive, or nothing at all: never an audio CD.
    EXPECT_FALSE(IsAudioCDInDrive(file));
    // This one exists and is a device, but not a CD drive. The next path is only named like a
    // Linux optical drive and does not exist, and the last is empty. Each must give false.
    EXPECT_FALSE(IsAudioCDInDrive(QStringLiteral("/dev/null")));
    EXPECT_FALSE(IsAudioCDInDrive(temp.File(QStringLiteral("sr9"))));
    EXPECT_FALSE(IsAudioCDInDrive(QString()));
}
