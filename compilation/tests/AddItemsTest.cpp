// Adding to the compilation: name clashes, folder scans, links and special
// files, the backup rules, the music pages' empty folders and the backup list.

#include "compilation/tests/ControllerTestSupport.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <sys/stat.h>

using ctltest::Page;
using testing_support::ScriptedPrompt;
using testing_support::TempFolder;

namespace {

// Adds an a.txt, then a second item of that name, and checks what each answer leaves at the root.
// In the table 6 replaces, 7 skips, 10 keeps both and 2 stops the add; files and folders are mixed
// because either may replace the other.
TEST(AddItems, NameClashesFollowTheAnswer)
{
    struct Case {
        const char* what;
        bool existingFolder;
        bool newFolder;
        int answer;
        // Marks the first element as already on the disc; the question must pass this on to the
        // dialog.
        bool onDisc;
        QStringList names;  // the root's names afterwards
        bool existingStays; // the element added first is still there
        QString newInside;  // a name inside the new folder when it was added
    };
    const QString a = QStringLiteral("a.txt");
    const QString a2 = QStringLiteral("a (2).txt");
    const Case cases[] = {
        {"file over file, replace", false, false, 6, false, {a}, false, {}},
        {"folder over file, replace", false, true, 6, false, {a}, false, QStringLiteral("new.bin")},
        {"file over folder, replace: the folder goes with its content", true, false, 6, false, {a}, false, {}},
        {"folder over folder, replace", true, true, 6, false, {a}, false, QStringLiteral("new.bin")},
        {"skip", false, false, 7, false, {a}, true, {}},
        {"\"Отмена\" skips the item like \"Не копировать\"", true, false, 7, false, {a}, true, {}},
        {"keep both", false, false, 10, false, {a, a2}, true, {}},
        {"keep both, folders", true, true, 10, false, {a, a2}, true, QStringLiteral("new.bin")},
        {"window closed: the add stops", false, true, 2, false, {a}, true, {}},
        {"disc element: keep both still works", false, false, 10, true, {a, a2}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder tmp;
        // The comma operator writes a file inside the folder and then yields the folder's path. In
        // the other branch Write itself returns the path of the file.
        const QString oldPath = c.existingFolder            ? tmp.Write(QStringLiteral("old/a.txt/old.bin"), "old"),
                      tmp.File(QStringLiteral("old/a.txt")) : tmp.Write(QStringLiteral("old/a.txt"), "old");
        const QString newPath = c.newFolder                 ? tmp.Write(QStringLiteral("new/a.txt/new.bin"), "new!"),
                      tmp.File(QStringLiteral("new/a.txt")) : tmp.Write(QStringLiteral("new/a.txt"), "new!");
        Page p(0);
        ASSERT_TRUE(p.c.AddItemToCompilation(oldPath, p.Root(), c.onDisc, false, false));
        // The id is kept instead of the pointer, because a replace removes the element and a
        // pointer to it could not be used for the check afterwards.
        const int firstId = p.Tree().FindChildByUsersName(p.Root(), QStringLiteral("a.txt"))->id();
        p.dialogs.Replies.push_back({c.answer, false});
        // Zero means that no answer is remembered, so the clash below has to ask.
        p.c.ClashDecision = 0;
        p.c.AddPathToCompilation(newPath, c.newFolder);
        ASSERT_EQ(p.dialogs.ReplaceAsked.size(), 1u);
        EXPECT_EQ(p.dialogs.ReplaceAsked[0].ExistingOnDisc, c.onDisc);
        EXPECT_EQ(p.Names(), c.names);
        EXPECT_EQ(p.Tree().GetElementByID(firstId) != nullptr, c.existingStays);
        if (!c.newInside.isEmpty()) {
            // Found by its source path, since with "keep both" its name on the disc is "a (2).txt"
            // and not the name it was added under.
            const TF_Element* added = p.Tree().FindElementByOriginalFullName(newPath);
            ASSERT_NE(added, nullptr);
            EXPECT_EQ(p.Names(added), QStringList{c.newInside});
        }
        // Of these answers only the closed window stays in force, as 2. The others were given
        // without the remember flag and leave 0 behind.
        EXPECT_EQ(p.c.ClashDecision, c.answer == 2 ? 2 : 0);
        EXPECT_EQ(p.Root()->Size, p.Tree().SetReverseTrueSize(p.Root()));
    }
}

// Covers two things that span several adds: the number in a kept name, and how long a remembered
// answer holds.
TEST(AddItems, KeepBothCountsOnAndRememberedAnswersLastOneCommand)
{
    TempFolder tmp;
    Page p(0);
    ASSERT_TRUE(p.c.AddPathToCompilation(tmp.Write(QStringLiteral("1/a.txt"), "1"), false));
    for (const char* dir : {"2", "3"}) {
        // Reset on each pass, so every add counts as a command of its own and asks for itself.
        p.c.ClashDecision = 0;
        p.dialogs.Replies.push_back({10, false});
        ASSERT_TRUE(
            p.c.AddPathToCompilation(tmp.Write(QString::fromLatin1(dir) + QStringLiteral("/a.txt"), "x"), false));
    }
    // The third file gets (3), counted from the plain name, not a second suffix behind "a (2)".
    EXPECT_EQ(p.Names(),
              (QStringList{QStringLiteral("a.txt"), QStringLiteral("a (2).txt"), QStringLiteral("a (3).txt")}));
    // Three adds but two questions, as the first found the root empty.
    EXPECT_EQ(p.dialogs.ReplaceAsked.size(), 2u);

    // "Сделать это для следующих действий": one command, one question.
    tmp.Write(QStringLiteral("4/b.txt"), "1");
    tmp.Write(QStringLiteral("4/c.txt"), "1");
    p.c.AddPathToCompilation(tmp.File(QStringLiteral("4/b.txt")), false);
    p.c.AddPathToCompilation(tmp.File(QStringLiteral("4/c.txt")), false);
    // Forgets the two earlier questions, so the counts below start from zero.
    p.dialogs.ReplaceAsked.clear();
    p.c.ClashDecision = 0;
    // True makes the answer hold for the rest of the command, so a single reply serves both
    // clashes.
    p.dialogs.Replies.push_back({6, true});
    p.c.AddPathToCompilation(tmp.Write(QStringLiteral("5/b.txt"), "22"), false);
    p.c.AddPathToCompilation(tmp.Write(QStringLiteral("5/c.txt"), "22"), false);
    EXPECT_EQ(p.dialogs.ReplaceAsked.size(), 1u);
    // The source now lies in folder 5, which shows that c.txt was replaced as well, though nobody
    // was asked about it.
    EXPECT_EQ(p.Tree().FindChildByUsersName(p.Root(), QStringLiteral("c.txt"))->OriginalFullName(),
              tmp.File(QStringLiteral("5/c.txt")));
    // The next command asks again.
    p.c.ClashDecision = 0;
    p.c.AddPathToCompilation(tmp.Write(QStringLiteral("6/b.txt"), "333"), false);
    EXPECT_EQ(p.dialogs.ReplaceAsked.size(), 2u);
}

// While the dialog waits for an answer, the program can still receive a drop in the middle of an
// unfinished add. That drop must be turned away without disturbing the add.
TEST(AddItems, ADropWhileTheClashDialogIsOpenIsRefused)
{
    TempFolder tmp;
    Page p(0);
    ASSERT_TRUE(p.c.AddPathToCompilation(tmp.Write(QStringLiteral("1/a.txt"), "1"), false));
    int dropped = 0;
    // Runs while the question is open. The result starts at 0, so a -1 afterwards also proves that
    // this was called.
    p.dialogs.WhileAsked = [&] { dropped = p.c.AddDroppedFiles(tmp.Write(QStringLiteral("b.txt"), "2")); };
    p.dialogs.Replies.push_back({6, false});
    // The outer add still completes with its replace, and b.txt never reaches the tree.
    EXPECT_TRUE(p.c.AddPathToCompilation(tmp.Write(QStringLiteral("2/a.txt"), "22"), false));
    EXPECT_EQ(dropped, -1);
    EXPECT_EQ(p.Names(), QStringList{QStringLiteral("a.txt")});
}

// A remembered "replace" does not extend to an element already on the disc: the new file is
// skipped, the call returns false and no question appears.
TEST(AddItems, ARememberedReplaceSkipsWhatIsOnTheDisc)
{
    TempFolder tmp;
    Page p(2);
    ASSERT_TRUE(
        p.c.AddItemToCompilation(tmp.Write(QStringLiteral("disc/a.txt"), "disc"), p.Root(), true, false, false));
    // Set directly, as if an earlier question of the same command had been answered with "replace"
    // for all.
    p.c.ClashDecision = 6;
    EXPECT_FALSE(
        p.c.AddItemToCompilation(tmp.Write(QStringLiteral("new/a.txt"), "new"), p.Root(), false, false, false));
    EXPECT_TRUE(p.dialogs.ReplaceAsked.empty());
    EXPECT_EQ(p.Names(), QStringList{QStringLiteral("a.txt")});
    // The name alone would not tell the two files apart; the flag shows that the element from the
    // disc is the one that stayed.
    EXPECT_TRUE(p.Tree().FindChildByUsersName(p.Root(), QStringLiteral("a.txt"))->OldElement);
}

// Closing the question ends the whole command, not just the one file: after the clash on the
// second name, b.txt and c.txt are not added either.
TEST(AddItems, ClosingTheDialogStopsTheRestOfTheScan)
{
    // "a*.txt" comes first and is named "a.txt" on the disc, so "a.txt"
    // clashes inside the scan.
    TempFolder tmp;
    for (const char* name : {"a*.txt", "a.txt", "b.txt", "c.txt"})
        tmp.Write(QStringLiteral("dir/") + QString::fromLatin1(name), "x");
    Page p(0);
    p.dialogs.Replies.push_back({2, false});
    // Still true, because the folder itself and the first file went in before the stop.
    EXPECT_TRUE(p.c.AddPathToCompilation(tmp.File(QStringLiteral("dir")), true));
    const TF_Element* dir = p.Tree().FindChildByUsersName(p.Root(), QStringLiteral("dir"));
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(p.Names(dir), QStringList{QStringLiteral("a.txt")});
    // The 2 stays set after the scan and makes the next add fail at once. A new command has to set
    // it back to 0.
    EXPECT_EQ(p.c.ClashDecision, 2);
    EXPECT_EQ(p.dialogs.ReplaceAsked.size(), 1u);
    // The same command adds nothing more.
    EXPECT_FALSE(p.c.AddPathToCompilation(tmp.File(QStringLiteral("dir/b.txt")), false));
}

// The size kept at the root must equal the sum of all files below it, over 6 x 7 = 42 files three
// folders deep.
TEST(AddItems, RootSizeIsTheSumOfTheFiles)
{
    TempFolder tmp;
    // A fixed seed gives the same sizes on every run, so a failure can be repeated. Sizes run from
    // 0 to 4999 bytes, which makes empty files possible too.
    QRandomGenerator random(7);
    qint64 expected = 0;
    for (int d = 0; d < 6; ++d)
        for (int f = 0; f < 7; ++f)
            tmp.Write(QStringLiteral("tree/d%1/s%2/f%3.bin").arg(d).arg(d % 3).arg(f),
                      QByteArray(int(random.bounded(5000)), 'x'));
    // The expected sum is measured on the disk, independently of the tree's own counting.
    QDirIterator it(tmp.File(QStringLiteral("tree")), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        expected += it.fileInfo().size();
    }
    Page p(0);
    ASSERT_TRUE(p.c.AddPathToCompilation(tmp.File(QStringLiteral("tree")), true));
    EXPECT_EQ(p.Root()->Size, expected);
    // At most 42 x 4999 = 209,958 bytes were added, and this small amount is still shown as 1
    // percent rather than 0.
    EXPECT_EQ(p.c.GetDiscFillPercent(0), 1);
}

// Of the eight entries in the folder five go in and three stay out: the pipe, the link back to its
// own parent and the second link to a folder already taken.
TEST(AddItems, LinksSpecialFilesAndNamesTheDiscCannotHold)
{
    TempFolder tmp;
    tmp.Write(QStringLiteral("dir/real.txt"), "12345");
    // Linux allows these names, but a disc name cannot hold the marks. They are dropped, giving
    // ab.txt and backslash.txt.
    tmp.Write(QStringLiteral("dir/a*b?.txt"), "1");
    tmp.Write(QStringLiteral("dir/back\\slash.txt"), "1");
    tmp.Write(QStringLiteral("elsewhere/inner.txt"), "1");
    ASSERT_TRUE(QFile::link(tmp.File(QStringLiteral("dir/real.txt")), tmp.File(QStringLiteral("dir/link.txt"))));
    // Points at the folder that contains it, so following it would never come to an end.
    ASSERT_TRUE(QFile::link(tmp.File(QStringLiteral("dir")), tmp.File(QStringLiteral("dir/loop"))));
    ASSERT_TRUE(QFile::link(tmp.File(QStringLiteral("elsewhere")), tmp.File(QStringLiteral("dir/away"))));
    ASSERT_TRUE(QFile::link(tmp.File(QStringLiteral("elsewhere")), tmp.File(QStringLiteral("dir/away again"))));
    const QString fifo = tmp.File(QStringLiteral("dir/pipe"));
    // Opening a pipe for reading waits until someone writes to it, so it has to be recognised by
    // its type and not by trying to read it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    ScriptedPrompt prompt;
    Page p(0);
    // The drop counts as one item taken, even though part of the folder's content is refused.
    EXPECT_EQ(p.c.AddDroppedFiles(tmp.File(QStringLiteral("dir"))), 1);
    const TF_Element* dir = p.Tree().FindChildByUsersName(p.Root(), QStringLiteral("dir"));
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(p.Names(dir),
              (QStringList{QStringLiteral("ab.txt"), QStringLiteral("away"), QStringLiteral("backslash.txt"),
                           QStringLiteral("link.txt"), QStringLiteral("real.txt")}));
    const TF_Element* link = p.Tree().FindChildByUsersName(dir, QStringLiteral("link.txt"));
    // The 5 bytes are those of the target's "12345". The element nevertheless keeps the link's own
    // path as its source.
    EXPECT_EQ(link->Size, 5);
    EXPECT_EQ(link->OriginalFullName(), tmp.File(QStringLiteral("dir/link.txt")));
    EXPECT_EQ(p.Names(p.Tree().FindChildByUsersName(dir, QStringLiteral("away"))),
              QStringList{QStringLiteral("inner.txt")});
    // One report of what stayed out, each with its reason.
    ASSERT_EQ(prompt.asked.size(), 1u);
    const QString report = prompt.asked[0].text;
    EXPECT_TRUE(report.startsWith(sSomeItemsNotAdded));
    EXPECT_TRUE(report.contains(fifo + sSpecialFileSuffix));
    EXPECT_TRUE(report.contains(tmp.File(QStringLiteral("dir/loop")) + sLinkLoopSuffix));
    EXPECT_TRUE(report.contains(tmp.File(QStringLiteral("dir/away again")) + sLinkRepeatSuffix));

    // A pipe on its own is refused and said.
    prompt.asked.clear();
    // With nothing else in the drop the result is -1, unlike the folder above, which went in
    // without its pipe.
    EXPECT_EQ(p.c.AddDroppedFiles(fifo), -1);
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_TRUE(prompt.asked[0].text.contains(fifo + sSpecialFileSuffix));
}

// In mode 14 a source can be added again to pick up what has appeared since. Nothing already held
// is taken twice.
TEST(AddItems, BackupTakesSourcesOnceAndOnlyWhatIsNew)
{
    TempFolder tmp;
    tmp.Write(QStringLiteral("Docs/a.txt"), "1");
    Page p(14);
    const QString docs = tmp.File(QStringLiteral("Docs"));
    ASSERT_TRUE(p.c.AddPathToCompilation(docs, true));
    const int count = p.Tree().GetRealCountElements();
    // Adding the folder again succeeds although the tree stays the same, while a single known
    // file, at the end of this test, returns false.
    EXPECT_TRUE(p.c.AddPathToCompilation(docs, true));
    EXPECT_EQ(p.Tree().GetRealCountElements(), count);
    EXPECT_EQ(p.Rows(), QStringList{QStringLiteral("Docs")});

    tmp.Write(QStringLiteral("Docs/b.txt"), "2");
    EXPECT_TRUE(p.c.AddPathToCompilation(docs, true));
    // The second scan of Docs finds a.txt known and b.txt new, so the count grows by exactly one.
    EXPECT_EQ(p.Tree().GetRealCountElements(), count + 1);
    // A file added before is refused.
    EXPECT_FALSE(p.c.AddItemToCompilation(tmp.File(QStringLiteral("Docs/a.txt")),
                                          p.Tree().FindElementByOriginalFullName(docs), false, false, false));
}

// A folder stays on a music page only if an accepted file lies somewhere in it, and this is judged
// by the files and not by the size, which may be 0.
TEST(AddItems, MusicPagesDropOnlyFoldersWithoutAcceptedFiles)
{
    TempFolder tmp;
    tmp.Write(QStringLiteral("texts/a.txt"), "1");
    // Accepted by its ending; the 16 bytes of text give no playing length.
    tmp.Write(QStringLiteral("music/unknown length.mp3"), "not really audio");
    tmp.Write(QStringLiteral("music/notes/readme.txt"), "1");
    for (const int mode : {4, 5}) {
        SCOPED_TRACE(mode);
        ScriptedPrompt prompt;
        Page p(mode);
        p.Tree().ElementAddMode = eamMusic;
        // The folder would end up empty, so the add fails and says why.
        EXPECT_FALSE(p.c.AddPathToCompilation(tmp.File(QStringLiteral("texts")), true));
        ASSERT_EQ(prompt.asked.size(), 1u);
        EXPECT_EQ(prompt.asked[0].text, sNoAudioInFolder);
        // Dropped, the same folder is refused without a word.
        EXPECT_EQ(p.c.AddDroppedFiles(tmp.File(QStringLiteral("texts"))), -1);
        EXPECT_EQ(prompt.asked.size(), 1u);

        // A file of unknown length counts 0 bytes in mode 4, yet its folder stays.
        ASSERT_TRUE(p.c.AddPathToCompilation(tmp.File(QStringLiteral("music")), true));
        const TF_Element* music = p.Tree().FindChildByUsersName(p.Root(), QStringLiteral("music"));
        ASSERT_NE(music, nullptr);
        // The subfolder "notes" held just a text file and is gone, while its parent stays for the
        // sake of the mp3.
        EXPECT_EQ(p.Names(music), QStringList{QStringLiteral("unknown length.mp3")});
        // Mode 4 counts 0 for the unknown length; mode 5 counts the 16 bytes of the file.
        EXPECT_EQ(music->Size, mode == 4 ? 0 : 16);
    }
}

// Each line holds the kind, the source path and the folder on the disc, joined by a separator. A
// folder comes before its content; entries at the root have NONE as their folder, deeper ones a
// path ending in a backslash.
TEST(AddItems, TheBackupListNamesExistingSourcesWithTheirFolders)
{
    TempFolder tmp;
    tmp.Write(QStringLiteral("Docs/a.txt"), "1");
    tmp.Write(QStringLiteral("Docs/sub/b.txt"), "1");
    tmp.Write(QStringLiteral("top.txt"), "1");
    Page p(14);
    QStringList lines;
    p.c.ExportBackupList(&lines);
    EXPECT_TRUE(lines.isEmpty());
    // A null list must be accepted; the test is that the call returns.
    p.c.ExportBackupList(nullptr);

    ASSERT_TRUE(p.c.AddPathToCompilation(tmp.File(QStringLiteral("Docs")), true));
    ASSERT_TRUE(p.c.AddPathToCompilation(tmp.File(QStringLiteral("top.txt")), false));
    p.c.ExportBackupList(&lines);
    const QString s = QStringLiteral(":::S:::");
    EXPECT_EQ(
        lines,
        (QStringList{
            QStringLiteral("FOLDER") + s + tmp.File(QStringLiteral("Docs")) + s + QStringLiteral("NONE"),
            QStringLiteral("FILE") + s + tmp.File(QStringLiteral("Docs/a.txt")) + s + QStringLiteral("Docs\\"),
            QStringLiteral("FOLDER") + s + tmp.File(QStringLiteral("Docs/sub")) + s + QStringLiteral("Docs\\"),
            QStringLiteral("FILE") + s + tmp.File(QStringLiteral("Docs/sub/b.txt")) + s + QStringLiteral("Docs\\sub\\"),
            QStringLiteral("FILE") + s + tmp.File(QStringLiteral("top.txt")) + s + QStringLiteral("NONE"),
        }));

    // A folder removed from the disk is left out with its files.
    ASSERT_TRUE(QDir(tmp.File(QStringLiteral("Docs"))).removeRecursively());
    // Emptied so that the comparison sees the second export alone.
    lines.clear();
    p.c.ExportBackupList(&lines);
    // The tree still holds Docs, so the sources are looked for at export time, not just when they
    // are added.
    EXPECT_EQ(lines, QStringList{QStringLiteral("FILE") + s + tmp.File(QStringLiteral("top.txt")) + s +
                                 QStringLiteral("NONE")});
}

} // namespace
