// The compilation tree: ids, slots, child order, names, sizes, deletes,
// renames, the folder history and path lookups.

#include "compilation/TreeFileCDManagerUnit.h"
#include "foundation/OtherBuns.h"
#include "platform/testing/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

using testing_support::TempFolder;

namespace {

// A tree whose sources live nowhere: sizes are set by hand where they matter.
struct Tree {
    explicit Tree(int mode = 0) : t(mode) {}
    TTreeFSCDManager t;
    // The slash makes the name an absolute source path, and the last part becomes the name in the
    // tree: "src/A" gives a folder called A. Without a parent the element goes under the root.
    TF_Element* Folder(const QString& name, TF_Element* parent = nullptr)
    {
        return t.AddElement(u'/' + name, parent ? parent : t.Root(), true, false);
    }
    TF_Element* File(const QString& name, TF_Element* parent = nullptr, bool old = false)
    {
        return t.AddElement(u'/' + name, parent ? parent : t.Root(), false, old);
    }
    QStringList Names(const TF_Element* folder)
    {
        QStringList out;
        for (const TF_Element* e : t.NavigationManager->GetFolderContentAsElements(folder))
            out << e->UsersName();
        return out;
    }
};

// The root takes id 0 and has -1 as its parent. It is there from the start but is left out of
// GetRealCountElements, so a fresh tree counts 0 elements.
TEST(CompilationTree, FreshTreeHoldsOnlyTheRoot)
{
    Tree tr;
    const TF_Element* root = tr.t.Root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->id(), 0);
    EXPECT_EQ(root->UsersName(), QStringLiteral("\\"));
    EXPECT_TRUE(root->IsFolder);
    EXPECT_TRUE(root->OldElement);
    EXPECT_EQ(root->ParentElement(), -1);
    EXPECT_EQ(tr.t.GetElementFullPath(root), QStringLiteral("\\"));
    EXPECT_EQ(tr.t.GetRealCountElements(), 0);
    EXPECT_EQ(tr.t.MaxId, 0);
}

TEST(CompilationTree, AFolderGetsItsBackEntryFirst)
{
    Tree tr;
    TF_Element* a = tr.Folder(QStringLiteral("src/A"));
    // Three slots for one added folder: the root, A and A's ".." entry. Only A is counted as a
    // real element, so the slot count and GetRealCountElements differ by two here.
    ASSERT_EQ(tr.t.ElementMass().size(), 3u);
    EXPECT_EQ(tr.t.GetRealCountElements(), 1);
    EXPECT_EQ(a->UsersName(), QStringLiteral("A"));
    ASSERT_EQ(a->ChildElements().size(), 1u);
    const TF_Element* back = tr.t.GetElementByID(a->ChildElements()[0]);
    EXPECT_EQ(back->OriginalFullName(), QStringLiteral(".."));
    EXPECT_EQ(back->UsersName(), QStringLiteral(".."));
    EXPECT_FALSE(back->IsFolder);
    EXPECT_EQ(back->ParentElement(), a->id());
    EXPECT_EQ(tr.t.GetElementFullPath(back), QStringLiteral("\\A\\.."));
}

TEST(CompilationTree, NewFoldersAreNumberedPastTakenNames)
{
    Tree tr;
    TF_Element* parent = tr.Folder(QStringLiteral("P"));
    tr.t.AddElement(QStringLiteral("/x/новая ПАПКА"), parent, true, false); // another case does not block
    tr.t.SetUsersName(tr.t.ElementMass().back().get(), QStringLiteral("новая папка"));
    QStringList names;
    // An empty source path asks the tree to choose the name. The first folder gets the plain name
    // and numbering starts at 2, so three adds in a row give no number, 2 and 3.
    for (int i = 0; i < 3; ++i)
        names << tr.t.AddElement(QString(), parent, true, false)->UsersName();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Новая папка"), QStringLiteral("Новая папка 2"),
                                  QStringLiteral("Новая папка 3")}));
    // A gap is filled: with "Новая папка 2" deleted, the next new one takes it.
    tr.t.DelElement({tr.t.FindChildByUsersName(parent, QStringLiteral("Новая папка 2"))->id()});
    EXPECT_EQ(tr.t.AddElement(QString(), parent, true, false)->UsersName(), QStringLiteral("Новая папка 2"));
}

// The sources here are real files, because the sizes must come from the disk. Each add or delete
// has to change the sizes of all folders above the element, and the checks follow one 1000-byte
// file through A\B up to the root.
TEST(CompilationTree, SizesFollowAddsAndDeletesUpToTheRoot)
{
    TempFolder tmp;
    const QString file = tmp.Write(QStringLiteral("f.bin"), QByteArray(1000, 'x'));
    Tree tr;
    TF_Element* a = tr.Folder(QStringLiteral("A"));
    TF_Element* b = tr.Folder(QStringLiteral("B"), a);
    TF_Element* f = tr.t.AddElement(file, b, false, false);
    EXPECT_EQ(f->Size, 1000);
    EXPECT_EQ(b->Size, 1000);
    EXPECT_EQ(a->Size, 1000);
    EXPECT_EQ(tr.t.Root()->Size, 1000);
    // The same source added again under another folder counts again: the root goes from 1000 to
    // 2000 while B keeps its 1000.
    tr.t.AddElement(file, a, false, false);
    EXPECT_EQ(tr.t.Root()->Size, 2000);

    EXPECT_TRUE(tr.t.DelElement({f->id()}));
    EXPECT_EQ(b->Size, 0);
    EXPECT_EQ(a->Size, 1000);
    EXPECT_EQ(tr.t.Root()->Size, 1000);
    // A folder goes with its content, and its size leaves its folders once.
    tr.t.AddElement(file, b, false, false);
    EXPECT_EQ(tr.t.Root()->Size, 2000);
    // B holds 1000 of the root's 2000 at this point. Taking the size off once for the folder and
    // again for the file inside it would leave the root at 0 instead of 1000.
    EXPECT_TRUE(tr.t.DelElement({b->id()}));
    EXPECT_EQ(a->Size, 1000);
    EXPECT_EQ(tr.t.Root()->Size, 1000);
    // The size returned for the root has to agree with the running total that the adds and deletes
    // above have left.
    EXPECT_EQ(tr.t.SetReverseTrueSize(tr.t.Root()), 1000);
}

TEST(CompilationTree, DeletesLeaveDiscElementsAndTheRootAlone)
{
    Tree tr;
    TF_Element* a = tr.Folder(QStringLiteral("A"));
    TF_Element* inner = tr.Folder(QStringLiteral("inner"), a);
    TF_Element* f = tr.File(QStringLiteral("f"), inner);
    TF_Element* old = tr.File(QStringLiteral("old.txt"), nullptr, true);
    // The ids are copied before the delete, so the lookups after it need not read through pointers
    // to deleted elements.
    const int aId = a->id(), innerId = inner->id(), fId = f->id();

    // Three kinds of refusal, each returning false: an element marked as old, the root (id 0) and
    // an id that no element has.
    EXPECT_FALSE(tr.t.DelElement({old->id()}));
    EXPECT_FALSE(tr.t.DelElement({0}));
    EXPECT_FALSE(tr.t.DelElement({12345}));
    EXPECT_NE(tr.t.GetElementByID(old->id()), nullptr);

    // Listed twice, with its own content listed too: deleted once, no harm.
    EXPECT_TRUE(tr.t.DelElement({aId, fId, aId, old->id()}));
    EXPECT_EQ(tr.t.GetElementByID(aId), nullptr);
    EXPECT_EQ(tr.t.GetElementByID(innerId), nullptr);
    EXPECT_EQ(tr.t.GetElementByID(fId), nullptr);
    EXPECT_NE(tr.t.GetElementByID(old->id()), nullptr);
    EXPECT_EQ(tr.Names(tr.t.Root()), QStringList{QStringLiteral("old.txt")});
    // Slots stay: ids are never reused before ClearAll.
    EXPECT_EQ(tr.File(QStringLiteral("g"))->id(), tr.t.MaxId);
    EXPECT_GT(tr.t.MaxId, fId);
}

// A rename keeps the file's own extension, whatever the new name says, and the check against
// siblings has to use the finished name. Only a sibling of the same kind blocks it, so a file may
// share its name with a folder.
TEST(CompilationTree, RenameKeepsExtensionsAndRefusesSiblingsOfTheSameKind)
{
    struct Case {
        const char* what;
        QString from;
        QString to;
        QString expected; // the disc name afterwards
    };
    const Case cases[] = {
        {"extension kept", QStringLiteral("song.mp3"), QStringLiteral("track"), QStringLiteral("track.mp3")},
        {"extension cannot change", QStringLiteral("song.mp3"), QStringLiteral("b.txt"), QStringLiteral("b.mp3")},
        {"sibling file's name refused", QStringLiteral("song.mp3"), QStringLiteral("other.mp3"),
         QStringLiteral("song.mp3")},
        // "other" would become other.mp3, the sibling's name: refused too.
        {"refused after the extension returns", QStringLiteral("song.mp3"), QStringLiteral("other"),
         QStringLiteral("song.mp3")},
        {"sibling folder's name allowed", QStringLiteral("song.mp3"), QStringLiteral("Dir.mp3"),
         QStringLiteral("Dir.mp3")},
    };
    // Every case gets its own tree, so a rename that was accepted cannot change the siblings the
    // next case meets.
    for (const Case& c : cases) {
        Tree tr;
        TF_Element* e = tr.File(c.from);
        tr.File(QStringLiteral("other.mp3"));
        tr.Folder(QStringLiteral("Dir.mp3"));
        // A refusal is seen only through the name afterwards: it must still be the one the file
        // was added with.
        tr.t.RenameElement(e, c.to);
        EXPECT_EQ(e->UsersName(), c.expected) << c.what;
        // In the Dir.mp3 case a file and a folder now share the name, and the lookup must return
        // the file.
        EXPECT_EQ(tr.t.FindChildByUsersName(tr.t.Root(), c.expected)->IsFolder, false) << c.what;
    }
}

TEST(CompilationTree, FoldersMadeInTheCompilationTakeTheirNewSourceName)
{
    Tree tr;
    // With an empty source path the folder has nothing on the hard disk behind it. Its source name
    // is therefore free to follow a rename, unlike that of the real folder further down.
    TF_Element* made = tr.t.AddElement(QString(), tr.t.Root(), true, false);
    EXPECT_EQ(made->UsersName(), QStringLiteral("Новая папка"));
    tr.t.RenameElement(made, QStringLiteral("Фото"));
    EXPECT_EQ(made->UsersName(), QStringLiteral("Фото"));
    EXPECT_EQ(made->OriginalName, QStringLiteral("Фото"));
    // The escaped literal stands for three backslashes followed by the name. The lookup by source
    // name below must find the folder under this new value, so a rename may not leave the old one
    // in use.
    EXPECT_EQ(made->OriginalFullName(), QStringLiteral("\\\\\\Фото"));
    EXPECT_EQ(tr.t.FindElementByOriginalFullName(made->OriginalFullName()), made);
    // A folder with a real source keeps it.
    TempFolder tmp;
    TF_Element* real = tr.t.AddElement(tmp.Path(), tr.t.Root(), true, false);
    tr.t.RenameElement(real, QStringLiteral("Другое"));
    EXPECT_EQ(real->OriginalFullName(), tmp.Path());
    EXPECT_EQ(real->UsersName(), QStringLiteral("Другое"));
}

TEST(CompilationTree, PathsAreFoundFromTheRoot)
{
    Tree tr;
    TF_Element* x = tr.Folder(QStringLiteral("X"));
    TF_Element* xa = tr.Folder(QStringLiteral("A"), x);
    TF_Element* xab = tr.Folder(QStringLiteral("B"), xa);
    EXPECT_EQ(tr.t.GetElementFullPath(xab), QStringLiteral("\\X\\A\\B"));
    // \A\B names nothing while only \X\A\B exists.
    EXPECT_EQ(tr.t.GetPathCorrectFinal(QStringLiteral("\\A\\B")), -1);
    // From here on the names A\B exist twice, below the root and below X. Each lookup has to start
    // at the root and match every level, or the two chains would be confused.
    TF_Element* a = tr.Folder(QStringLiteral("A"));
    TF_Element* ab = tr.Folder(QStringLiteral("B"), a);
    tr.File(QStringLiteral("file"), a);

    // The lookup gives a folder's id, or -1 when the path names none. A missing first backslash
    // and an extra last one are both accepted, but an empty name in the middle is not. The root's
    // own path and an empty path also give -1.
    const std::pair<QString, int> cases[] = {
        {QStringLiteral("\\A\\B"), ab->id()}, {QStringLiteral("\\A\\B\\"), ab->id()},
        {QStringLiteral("A\\B"), ab->id()},   {QStringLiteral("\\X\\A\\B"), xab->id()},
        {QStringLiteral("\\A"), a->id()},     {QStringLiteral("\\a"), -1}, // case counts
        {QStringLiteral("\\A\\file"), -1},                                 // a file is no folder
        {QStringLiteral("\\A\\\\B"), -1},                                  // an empty name
        {QStringLiteral("\\"), -1},           {QString(), -1},
    };
    for (const auto& [path, id] : cases)
        EXPECT_EQ(tr.t.GetPathCorrectFinal(path), id) << path.toStdString();
}

// The history is a list of folder ids with a current position. Pver steps back and Next steps
// forward; both return the content of the folder they reach, or an empty list when there is no
// point to go to.
TEST(CompilationTree, HistoryDropsForwardPointsOnANewVisit)
{
    Tree tr;
    TF_Element* a = tr.Folder(QStringLiteral("A"));
    TF_Element* b = tr.Folder(QStringLiteral("B"), a);
    TF_Element* c = tr.Folder(QStringLiteral("C"), a);
    TNavigationManager& nav = *tr.t.NavigationManager;
    nav.AddBackPoint(a);
    nav.AddBackPoint(b);
    // Stepping back from B shows A, whose children are its ".." entry, B and C, so the returned
    // list has three elements.
    EXPECT_EQ(nav.Pver().size(), a->ChildElements().size());
    EXPECT_EQ(nav.CurrentFolder(), a);
    // The list was root, A, B with A current. Visiting C cuts off B, which lay ahead, and appends
    // C, leaving root, A, C. The root's 0 is in the list without having been added by the test.
    nav.AddBackPoint(c);
    EXPECT_EQ(nav.BackPointMass, (std::vector<int>{0, a->id(), c->id()}));
    EXPECT_TRUE(nav.Next().empty()); // no forward point left
    EXPECT_EQ(nav.CurrentFolder(), c);

    // Deleting the shown folder drops its point; the current point follows.
    tr.t.DelElement({c->id()});
    EXPECT_EQ(nav.CurrentFolder(), a);
    // This step back reaches the root, which still contains A, so the list is not empty. The next
    // step has nowhere to go, and its empty result means just that.
    EXPECT_FALSE(nav.Pver().empty());
    EXPECT_EQ(nav.CurrentFolder(), tr.t.Root());
    EXPECT_TRUE(nav.Pver().empty()); // at the first point
}

TEST(CompilationTree, AddModesFilterByExtension)
{
    struct Case {
        TElementAddMode mode;
        const char* ext;
        bool shown;
    };
    // Extensions match whatever their case, as .MP3 and .ICO show. A file with no extension is
    // hidden in the images mode, while eamAll lets even an unknown extension through.
    const Case cases[] = {
        {eamAll, ".anything", true}, {eamMusic, ".MP3", true}, {eamMusic, ".mp4", false},
        {eamVideo, ".mp4", true},    {eamIco, ".ICO", true},   {eamIco, ".png", false},
        {eamImages, ".jpeg", true},  {eamImages, "", false},   {eamMusic, ".m4r", true},
    };
    for (const Case& c : cases) {
        Tree tr;
        tr.t.ElementAddMode = c.mode;
        EXPECT_EQ(tr.t.CanShowElementByExt(QString::fromLatin1(c.ext)), c.shown) << int(c.mode) << c.ext;
    }
}

TEST(CompilationTree, NamesAndExtensionsArePartsOfPaths)
{
    TempFolder tmp;
    const QString file = tmp.Write(QStringLiteral("a\\b.txt"), "x"); // a backslash is part of the name here
    // The backslash plays two roles: it stays part of the name in the first path, which starts
    // with a slash, but separates folders in those that start with a backslash or a drive letter.
    // One separator at the end is ignored, so "C:\Docs\" gives Docs, yet a lone backslash is
    // returned as it is.
    const std::pair<QString, QString> names[] = {
        {file, QStringLiteral("a\\b.txt")},
        {QStringLiteral("\\A\\Новая папка"), QStringLiteral("Новая папка")},
        {QStringLiteral("C:\\Docs\\"), QStringLiteral("Docs")},
        {QStringLiteral("/home/u/Missing/"), QStringLiteral("Missing")},
        {QStringLiteral(".."), QStringLiteral("..")},
        {QStringLiteral("\\"), QStringLiteral("\\")},
        {QString(), QString()},
    };
    for (const auto& [path, name] : names)
        EXPECT_EQ(TF_Element::ExtractOriginalNameOnly(path), name) << path.toStdString();
    // Only the last dot starts the extension, and a dot in a folder's name does not count. A dot
    // at the very end is an extension by itself, so "name." gives "." and not an empty string.
    EXPECT_EQ(ExtractFileExt(QStringLiteral("a.b.txt")), QStringLiteral(".txt"));
    EXPECT_EQ(ExtractFileExt(QStringLiteral("dir.d/name")), QString());
    EXPECT_EQ(ExtractFileExt(QStringLiteral("name.")), QStringLiteral("."));
    EXPECT_EQ(ChangeFileExt(QStringLiteral("b.txt"), QStringLiteral(".mp3")), QStringLiteral("b.mp3"));
    EXPECT_EQ(ChangeFileExt(QStringLiteral("b"), QString()), QStringLiteral("b"));
}

TEST(CompilationTree, SourcesAreAskedOnlyByAbsolutePath)
{
    TempFolder tmp;
    // A file named like a made-in-compilation folder in the working folder.
    const QString cwd = QDir::currentPath();
    // The working folder belongs to the whole process. It is put back at the end of the test,
    // before the temporary folder goes away, so later tests do not run inside a deleted folder.
    ASSERT_TRUE(QDir::setCurrent(tmp.Path()));
    tmp.Write(QStringLiteral("Новая папка"), QByteArray(77, 'x'));
    Tree tr;
    TF_Element* made = tr.t.AddElement(QStringLiteral("Новая папка"), tr.t.Root(), true, false);
    // A relative name must not be looked up in the working folder. If it were, the 77-byte file of
    // the same name would give this folder its size. The "." below is refused on the same ground,
    // although it does exist as a folder.
    EXPECT_EQ(made->Size, 0);
    EXPECT_FALSE(TTreeFSCDManager::ThisIsFolder(QStringLiteral(".")));
    QDir::setCurrent(cwd);
}

TEST(CompilationTree, CreationTimesAreKeptToTwoSeconds)
{
    TempFolder tmp;
    const QString file = tmp.Write(QStringLiteral("f"), "x");
    Tree tr;
    const TF_Element* e = tr.t.AddElement(file, tr.t.Root(), false, false);
    const QDateTime t = FromTDateTime(e->DateTime);
    // An odd second such as 12:00:07 must not survive the conversion, and the milliseconds are
    // dropped.
    EXPECT_EQ(t.time().second() % 2, 0);
    EXPECT_EQ(t.time().msec(), 0);
    // The file has only just been written, so two minutes leave room for rounding and a slow
    // machine, while a time wrong by an hour, 3600 seconds, would still fail.
    EXPECT_LE(std::abs(t.secsTo(QDateTime::currentDateTime())), 120);
}

TEST(AudioElement, ExpectedSizesKeepSixtyFourBits)
{
    struct Case {
        quint64 duration;
        int bitRate;
        qint64 expected;
    };
    // Duration is in microseconds and the rate in kilobits per second. For the first case, 180
    // seconds at 128 give 180 * 16000 = 2880000 bytes, and 40 more make 2880040. A zero duration
    // or rate gives plain 0, without the 40.
    const Case cases[] = {
        {180000000ull, 128, 2880040},
        {0, 128, 0},                         // unknown length
        {180000000ull, 0, 0},                // no bitrate chosen
        {5000000000ull, 320, 200000040},     // 83 minutes: no wrap at 2^32 microseconds
        {600000000000ull, 320, 24000000040}, // 10,000 minutes: past 32 bits
    };
    for (const Case& c : cases) {
        TAudioF_Element e(QStringLiteral("/none.mp3"), nullptr, false, false);
        e.Duration = c.duration;
        EXPECT_EQ(e.GetOutpupSize(4, c.bitRate), c.expected) << c.duration;
        // With 5 as the first argument the element's own Size comes back, whatever the duration
        // and bitrate are, even when either is zero.
        e.Size = 1234;
        EXPECT_EQ(e.GetOutpupSize(5, c.bitRate), 1234);
    }
}

} // namespace
