// The add-files dialog: what "Добавить в список" does, its history and new
// folders, and the form itself offscreen; the list view's name editor.

#include "compilation/tests/ControllerTestSupport.h"
#include "compilation/widgets/DlgAddFolderFiles.h"
#include "compilation/widgets/FileListView.h"
#include "foundation/AppRegistry.h"
#include "platform/testing/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

using ctltest::Page;
using testing_support::ScriptedPrompt;
using testing_support::TempFolder;

namespace {

// An empty selection falls back to the folder on show: the tree gets one entry "Shown" at its
// root, not the a.txt inside it, and no message appears.
TEST(AddDialog, NothingSelectedAddsTheShownFolder)
{
    TempFolder tmp;
    tmp.Write(QStringLiteral("Shown/a.txt"), "1");
    Page p(0);
    ScriptedPrompt prompt;
    AddSelectionToCompilation(p.c, tmp.File(QStringLiteral("Shown")), {});
    EXPECT_EQ(p.Names(), QStringList{QStringLiteral("Shown")});
    EXPECT_TRUE(prompt.asked.empty());
    EXPECT_EQ(p.Rows(), QStringList{QStringLiteral("Shown")});
}

// Adds the same six files twice, so the second round is refused as a whole, and checks that one
// message covers all six. It runs in two modes because each has its own reason for refusing and
// its own header.
TEST(AddDialog, RefusedNamesAreReportedTogether)
{
    TempFolder tmp;
    std::vector<TAddSelection> six;
    // The flag of a selection tells a folder (true) from a file (false).
    for (int i = 0; i < 6; ++i)
        six.push_back({tmp.Write(QStringLiteral("f%1.txt").arg(i), "x"), false});
    struct Case {
        int mode;
        QString header;
    };
    for (const Case& c : {Case{14, sItemsAddedBefore}, Case{0, sSomeItemsNotAdded}}) {
        Page p(c.mode);
        // Backup refuses what it holds already; the other tasks refuse a
        // clash skipped by the user.
        AddSelectionToCompilation(p.c, tmp.Path(), six);
        // One skip (7) for each of the six clashes. The false keeps an answer from being
        // remembered, so a task that asks needs all six.
        for (int i = 0; i < 6; ++i)
            p.dialogs.Replies.push_back({7, false});
        // Created after the first round, so it records only what the second one reports.
        ScriptedPrompt prompt;
        AddSelectionToCompilation(p.c, tmp.Path(), six);
        ASSERT_EQ(prompt.asked.size(), 1u);
        // The message spells out the first four paths and sums up the rest: 6 - 4 = 2 in its last
        // line.
        QStringList four;
        for (int i = 0; i < 4; ++i)
            four << six[size_t(i)].Path;
        EXPECT_EQ(prompt.asked[0].text, c.header + QStringLiteral("\r\n") + four.join(QStringLiteral("\r\n")) +
                                            QStringLiteral("\r\nИ еще: 2 элементов"));
        EXPECT_EQ(prompt.asked[0].caption, sProductName);
    }
}

// The ending .lnk must not decide by itself: the selection says folder, and the element has to
// become one.
TEST(AddDialog, AFolderNamedLikeAShortcutIsAFolder)
{
    TempFolder tmp;
    tmp.Write(QStringLiteral("links.lnk/inside.txt"), "1");
    Page p(0);
    AddSelectionToCompilation(p.c, tmp.Path(), {{tmp.File(QStringLiteral("links.lnk")), true}});
    const TF_Element* folder = p.Tree().FindChildByUsersName(p.Root(), QStringLiteral("links.lnk"));
    ASSERT_NE(folder, nullptr);
    EXPECT_TRUE(folder->IsFolder);
}

// A video page holding its videos in a list.
struct VideoPage final : IVideoPage {
    QStringList videos;
    // Counts the refreshes, so a test can tell one refresh for a whole choice from one for each
    // video.
    int updates = 0;
    QStringList BrowserVideos() const override { return videos; }
    void ClearBrowserVideos() override { videos.clear(); }
    void ClearEncodeTasks() override {}
    QString AddVideos(const QString& VideoFN, bool) override
    {
        videos << VideoFN;
        return {};
    }
    void SetDVDCreatorProjEdited(bool) override {}
    void UpdateComponents() override { ++updates; }
    void RefreshDiscBar() override {}
};

TEST(AddDialog, TheVideoTaskTakesVideosUpToNinetyNine)
{
    TempFolder tmp;
    tmp.Write(QStringLiteral("one/a.mkv"), "v");
    tmp.Write(QStringLiteral("one/.hidden.mkv"), "v");
    tmp.Write(QStringLiteral("one/notes.txt"), "t");
    tmp.Write(QStringLiteral("two/deeper/b.M2TS"), "v");
    Page p(6);
    VideoPage page;
    p.c.VideoPage = &page;
    ScriptedPrompt prompt;
    AddSelectionToCompilation(p.c, tmp.Path(),
                              {{tmp.File(QStringLiteral("one")), true}, {tmp.File(QStringLiteral("two")), true}});
    EXPECT_EQ(page.videos,
              (QStringList{tmp.File(QStringLiteral("one/a.mkv")), tmp.File(QStringLiteral("two/deeper/b.M2TS"))}));
    // Two folders were chosen in one call, yet the page is refreshed once, after the adding.
    EXPECT_EQ(page.updates, 1);

    // Starts at the current size, 2, and so puts in 97 made-up paths to reach 99. They go straight
    // into the list, past any check that the files exist.
    for (int i = page.videos.size(); i < 99; ++i)
        page.videos << QStringLiteral("/v%1.mkv").arg(i);
    // Full: the adding stops, told once for the whole choice.
    AddSelectionToCompilation(
        p.c, tmp.Path(), {{tmp.File(QStringLiteral("one/a.mkv")), false}, {tmp.File(QStringLiteral("two")), true}});
    // The choice offers two more videos, one directly and one inside a folder. Neither gets in,
    // and the limit is reported once, not twice.
    EXPECT_EQ(page.videos.size(), 99);
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0].text, sDvdChapterLimit);
}

// Covers the parts of the dialog that need no window: the folder history, the naming of new
// folders and the file masks of each mode.
TEST(AddDialog, HistoryAndNewFolders)
{
    TAddDialogHistory h(QStringLiteral("/a"));
    h.Visit(QStringLiteral("/b"));
    h.Visit(QStringLiteral("/c"));
    EXPECT_EQ(h.Back(), QStringLiteral("/b"));
    EXPECT_TRUE(h.CanGoForward());
    // Visiting from the middle cuts off what lay ahead: in a, b, c with the position on b, /d
    // replaces /c, and there is nothing to go forward to.
    h.Visit(QStringLiteral("/d"));
    EXPECT_FALSE(h.CanGoForward());
    EXPECT_EQ(h.HistoryPath, (QStringList{QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/d")}));
    EXPECT_EQ(h.Back(), QStringLiteral("/b"));
    EXPECT_EQ(h.Back(), QStringLiteral("/a"));
    // At the first entry Back gives an empty string and leaves the position alone, which is why
    // the next Forward yields /b.
    EXPECT_EQ(h.Back(), QString());
    EXPECT_EQ(h.Forward(), QStringLiteral("/b"));

    TempFolder tmp;
    EXPECT_EQ(MakeNewFolderIn(tmp.Path()), tmp.File(sNewFolder));
    // The first call has taken the plain name, so the second appends a number, starting from 2.
    EXPECT_EQ(MakeNewFolderIn(tmp.Path()), tmp.File(sNewFolder + QStringLiteral(" 2")));
    EXPECT_TRUE(QFileInfo(tmp.File(sNewFolder + QStringLiteral(" 2"))).isDir());
    EXPECT_EQ(AddDialogNameFilters(0), QStringList());
    // The sizes pin the mask lists, so a format added to or removed from a mode must be counted
    // here too.
    EXPECT_EQ(AddDialogNameFilters(5).size(), 10);
    EXPECT_TRUE(AddDialogNameFilters(5).contains(QStringLiteral("*.aac")));
    EXPECT_EQ(AddDialogNameFilters(6).size(), 23);
}

// Puts the pictures beside the test program. mkpath also succeeds when the folder exists, so
// repeated runs reuse it and overwrite the pictures of the same name.
QString ScreenshotFolder()
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder;
}

// Walks one form through opening, navigation, adding and closing. The steps build on each other:
// each expects the folder that the previous one left on show.
TEST(AddDialog, TheFormAddsOpensFoldersAndRemembersWhereItWas)
{
    TempFolder tmp;
    tmp.Write(QStringLiteral("start/Папка/a.txt"), "1");
    tmp.Write(QStringLiteral("start/файл.txt"), "12");
    {
        // The braces end this registry object before the form is created and reads its starting
        // folder from the same value.
        TRegistry registry;
        ASSERT_TRUE(OpenAppRegistryKey(&registry));
        registry.WriteString(QStringLiteral("DlgAdd_Path"), tmp.File(QStringLiteral("start")));
    }
    Page p(0);
    TFormAddFolderFiles form(p.c);
    EXPECT_EQ(form.CurrentFolder(), tmp.File(QStringLiteral("start")));
    form.show();
    QAbstractItemModel* model = form.ShellListView->model();
    const QModelIndex root = form.ShellListView->rootIndex();
    // The model lists a folder asynchronously, so the rows arrive after show(). Searching before
    // both entries are there could miss the subfolder.
    ASSERT_TRUE(testing_support::WaitFor([&] { return model->rowCount(root) == 2; }));
    form.grab().save(ScreenshotFolder() + QStringLiteral("/add-folder-files.png"));

    // A double click on a folder opens it and adds nothing.
    const QModelIndexList folder =
        model->match(model->index(0, 0, root), Qt::DisplayRole, QStringLiteral("Папка"), 1, Qt::MatchExactly);
    // Must stop the test on failure, since first() on an empty list is invalid.
    ASSERT_EQ(folder.size(), 1);
    form.ShellListViewDblClick(folder.first());
    EXPECT_EQ(form.CurrentFolder(), tmp.File(QStringLiteral("start/Папка")));
    EXPECT_TRUE(form.PrevBtn->isEnabled());
    EXPECT_EQ(p.Tree().GetRealCountElements(), 0);

    form.PrevBtnClick();
    EXPECT_EQ(form.CurrentFolder(), tmp.File(QStringLiteral("start")));
    EXPECT_TRUE(form.NextBtn->isEnabled());
    // Nothing selected: the shown folder itself goes in.
    form.BtnAddClick();
    EXPECT_EQ(p.Names(), QStringList{QStringLiteral("start")});

    form.EditTopFolder->setText(tmp.File(QStringLiteral("start/Папка")));
    // Called directly, as when the editing of the path ends. A real folder is opened; for a
    // missing one the field goes back to the folder still on show.
    form.EditTopFolderDone();
    EXPECT_EQ(form.CurrentFolder(), tmp.File(QStringLiteral("start/Папка")));
    form.EditTopFolder->setText(QStringLiteral("/no/such/folder"));
    form.EditTopFolderDone();
    EXPECT_EQ(form.EditTopFolder->text(), tmp.File(QStringLiteral("start/Папка")));
    form.reject();

    TRegistry registry;
    ASSERT_TRUE(OpenAppRegistryKey(&registry));
    // Closing stored the last folder that was really opened, neither the rejected path nor the one
    // the form started with.
    EXPECT_EQ(registry.ReadString(QStringLiteral("DlgAdd_Path")), tmp.File(QStringLiteral("start/Папка")));
}

// In a Qt dialog, Return inside a line edit can also press the default button, which would add the
// folder on show. The key must be used up by the path field, whether the path is new, missing or
// already open.
TEST(AddDialog, ReturnInThePathFieldGoesToTheFolderAndAddsNothing)
{
    TempFolder tmp;
    tmp.Write(QStringLiteral("start/Папка/a.txt"), "1");
    const struct {
        const char* name;
        QString typed;
        // Qt reports the main Return key and the keypad's Enter as different keys, so both are
        // tried.
        Qt::Key key;
        QString wantFolder;
    } cases[] = {
        {"an existing folder, Return", tmp.File(QStringLiteral("start/Папка")), Qt::Key_Return,
         tmp.File(QStringLiteral("start/Папка"))},
        {"an existing folder, Enter of the keypad", tmp.File(QStringLiteral("start/Папка")), Qt::Key_Enter,
         tmp.File(QStringLiteral("start/Папка"))},
        {"no such folder", QStringLiteral("/no/such/folder"), Qt::Key_Return, tmp.File(QStringLiteral("start"))},
        {"the folder shown", tmp.File(QStringLiteral("start")), Qt::Key_Return, tmp.File(QStringLiteral("start"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Each dialog opens where the last one was closed: here, always on "start".
            TRegistry registry;
            ASSERT_TRUE(OpenAppRegistryKey(&registry));
            registry.WriteString(QStringLiteral("DlgAdd_Path"), tmp.File(QStringLiteral("start")));
        }
        Page p(0);
        ScriptedPrompt prompt;
        TFormAddFolderFiles form(p.c);
        form.show();
        // Confirms the starting point; otherwise the cases that expect to stay on "start" would
        // prove nothing.
        ASSERT_EQ(form.CurrentFolder(), tmp.File(QStringLiteral("start")));
        form.EditTopFolder->setFocus();
        form.EditTopFolder->setText(c.typed);
        QTest::keyClick(form.EditTopFolder, c.key);
        EXPECT_EQ(form.CurrentFolder(), c.wantFolder);
        // The field is checked besides the folder, because after a missing path it must show
        // "start" again and not the typed text.
        EXPECT_EQ(form.EditTopFolder->text(), c.wantFolder);
        EXPECT_EQ(p.Tree().GetRealCountElements(), 0) << "Return adds nothing to the compilation";
        EXPECT_TRUE(prompt.asked.empty());
        EXPECT_TRUE(form.isVisible()) << "the dialog stays open";
        form.reject();
    }
}

// Checks the name filter first by itself and then through the list's editor, where typed and
// cancelled names must reach the element correctly.
TEST(FileListView, TheNameEditorDropsWhatADiscNameCannotHold)
{
    TDiscNameValidator validator;
    QString input = QStringLiteral("a\\b/c:d*e?f\"g<h>i|j");
    int pos = input.size();
    // The validator rewrites the text in place and accepts it, rather than refusing it, so a
    // pasted name keeps its usable part. Nine of the 19 characters go, and the cursor moves from
    // 19 to 10 with them.
    EXPECT_EQ(validator.validate(input, pos), QValidator::Acceptable);
    EXPECT_EQ(input, QStringLiteral("abcdefghij"));
    EXPECT_EQ(pos, 10);

    Page p(0);
    TF_Element* song = p.Tree().AddElement(QStringLiteral("/m/song.mp3"), p.Root(), false, false);
    p.c.NavigatorStep(0);
    TFileListView view(p.c, p.list, p.view);
    view.resize(600, 300);
    view.show();
    // Renaming works on the selected row, so the selection has to come first.
    p.list.SetItemIndex(0);
    p.c.RenameSelectedElement();
    auto* editor = view.findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("new*name"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the delegate commits on a queued call
    // The star was dropped while typing, and .mp3 survived although the editor's whole text was
    // replaced.
    EXPECT_EQ(song->UsersName(), QStringLiteral("newname.mp3"));
    EXPECT_FALSE(p.c.IsListEditMode());
    view.grab().save(ScreenshotFolder() + QStringLiteral("/file-list.png"));
    // Every column fits: no sideways scrolling, and the date keeps its seconds.
    EXPECT_FALSE(view.horizontalScrollBar()->isVisible());
    // Column 0 is the name and the sub-items begin at column 1, so sub-item 1 is the date in
    // column 2.
    const QString date = p.list.Item(0).SubItems.value(1);
    EXPECT_GE(view.columnWidth(2), view.fontMetrics().horizontalAdvance(date));

    // Esc brings the old name back.
    p.list.SetItemIndex(0);
    p.c.RenameSelectedElement();
    // Looked up afresh, because an item view disposes of its editor when editing ends and the
    // earlier pointer may no longer be valid.
    editor = view.findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("other"));
    QTest::keyClick(editor, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(song->UsersName(), QStringLiteral("newname.mp3"));
    EXPECT_FALSE(p.c.IsListEditMode());
}

} // namespace
