// The shared file list: rows, order, history, typed paths, keys, hint and
// column widths.

#include "compilation/tests/ControllerTestSupport.h"
#include "foundation/OtherBuns.h"
#include "platform/testing/TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using ctltest::Page;
using testing_support::ManualClock;
using testing_support::ScriptedPrompt;
using testing_support::TempFolder;

namespace {

// A real folder is added and then opened by double click, so sizes, source paths and order are
// checked on rows built from files on disk.
TEST(FileList, AFolderShowsItsBackEntryFoldersThenFilesByName)
{
    TempFolder tmp;
    tmp.Write(QStringLiteral("A/b file.txt"), QByteArray(2048, 'x'));
    tmp.Write(QStringLiteral("A/Z sub/inner.bin"), "1");
    tmp.Write(QStringLiteral("A/a sub/inner.bin"), "22");
    tmp.Write(QStringLiteral("A/A file.mp3"), "333");
    Page p(0);
    ASSERT_TRUE(p.c.AddPathToCompilation(tmp.File(QStringLiteral("A")), true));
    EXPECT_EQ(p.Rows(), QStringList{QStringLiteral("A")});

    p.list.SetItemIndex(0);
    p.c.ElementDblClick();
    EXPECT_EQ(p.view.PathText(), QStringLiteral("\\A"));
    // Folders first, each kind by name with Latin case ignored; ".." on top.
    EXPECT_EQ(p.Rows(), (QStringList{QStringLiteral(".."), QStringLiteral("a sub"), QStringLiteral("Z sub"),
                                     QStringLiteral("A file.mp3"), QStringLiteral("b file.txt")}));
    const TF_Element* a = p.c.ShownFolder();
    const TListItem& back = p.list.Item(0);
    EXPECT_EQ(back.SubItems[0], FormatSizeText(a->Size));
    // Files in subfolders count too: 2048 and 3 bytes in A itself, 1 and 2 in its subfolders, 2054
    // together.
    EXPECT_EQ(back.SubItems[0], FormatSizeText(2048 + 1 + 2 + 3));
    // The back entry has no image, a folder has image 0, and files use the images from 1 up.
    EXPECT_EQ(back.ImageIndex, -1);
    EXPECT_EQ(p.list.Item(1).ImageIndex, 0);
    EXPECT_GE(p.list.Item(3).ImageIndex, 1);
    EXPECT_EQ(p.list.Item(4).SubItems[2], tmp.File(QStringLiteral("A/b file.txt")));
    EXPECT_EQ(p.list.Item(4).SubItems[3], QStringLiteral("A"));
    EXPECT_EQ(p.list.Item(4).SubItems[4], QStringLiteral("1"));
    // The plain byte count as digits, next to the formatted size text in SubItems[0].
    EXPECT_EQ(p.list.Item(4).SubItems[5], QStringLiteral("2048"));
    EXPECT_EQ(p.list.data(p.list.index(4, TFileListModel::colName)).toString(), QStringLiteral("b file.txt"));
}

TEST(FileList, HistoryBackEntryAndTypedPaths)
{
    Page p(0);
    TF_Element* a = p.Tree().AddElement(QStringLiteral("/src/A"), p.Root(), true, false);
    TF_Element* b = p.Tree().AddElement(QStringLiteral("/src/B"), a, true, false);
    p.Tree().AddElement(QStringLiteral("/src/f"), b, false, false);
    // Elements put straight into the tree reach the list through this step. A step of 0 shows the
    // current point again, 255 goes back and 1 goes forward.
    p.c.NavigatorStep(0);

    ScriptedPrompt prompt;
    ASSERT_TRUE(p.c.GoToTypedPath(QStringLiteral("\\A\\B")));
    EXPECT_EQ(p.view.PathText(), QStringLiteral("\\A\\B"));
    EXPECT_EQ(p.Rows(), (QStringList{QStringLiteral(".."), QStringLiteral("f")}));
    EXPECT_TRUE(p.view.BackEnabled());
    EXPECT_FALSE(p.view.ForwardEnabled());

    // ".." in \A\B shows \A; Back returns to \A\B; Forward to \A again.
    p.list.SetItemIndex(0);
    // Opening ".." adds a point to the history instead of removing one, which is why Back then
    // leads down to \A\B again.
    p.c.ElementDblClick();
    EXPECT_EQ(p.view.PathText(), QStringLiteral("\\A"));
    p.c.NavigatorStep(255);
    EXPECT_EQ(p.view.PathText(), QStringLiteral("\\A\\B"));
    EXPECT_TRUE(p.view.ForwardEnabled());
    p.c.NavigatorStep(1);
    EXPECT_EQ(p.view.PathText(), QStringLiteral("\\A"));

    // A path that does not exist: the warning, the list as it was.
    const QStringList before = p.Rows();
    EXPECT_FALSE(p.c.GoToTypedPath(QStringLiteral("\\A\\nowhere")));
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0].text, sPathDoesNotExist);
    EXPECT_EQ(p.Rows(), before);
    // The time of the entry is noted even though the path was refused.
    EXPECT_NE(p.c.PathEnterTick, 0);

    // Back at the first point keeps showing the root rather than emptying the list.
    while (p.view.BackEnabled())
        p.c.NavigatorStep(255);
    // One step more than the history holds.
    p.c.NavigatorStep(255);
    EXPECT_EQ(p.view.PathText(), QStringLiteral("\\"));
    EXPECT_EQ(p.Rows(), QStringList{QStringLiteral("A")});
}

TEST(FileList, EnterOpensOnlyLongAfterAnEditOrADelete)
{
    // Time moves by Advance alone, so the waits cost nothing and fall exactly on either side of
    // the limit.
    ManualClock clock;
    Page p(0);
    p.Tree().AddElement(QStringLiteral("/src/A"), p.Root(), true, false);
    p.c.NavigatorStep(0);
    struct Case {
        const char* what;
        bool edited;   // an edit ended just now
        qint64 waitMs; // then this much time passes
        bool opens;
    };
    // The order matters: the page is shared, so the case without an edit has to run before the
    // others leave the time of an edit behind.
    const Case cases[] = {
        {"no edit yet: nothing recent to ignore", false, 0, true},
        {"within 2.5 s of an edit", true, 2400, false},
        {"past 2.5 s of an edit", true, 2600, true},
    };
    for (const Case& c : cases) {
        // Brings the list back to the root by opening row 0, the back entry, for as long as an
        // earlier case left a folder open.
        p.c.NavigatorStep(0);
        while (p.view.PathText() != QStringLiteral("\\")) {
            p.list.SetItemIndex(0);
            p.c.ElementDblClick();
        }
        if (c.edited) {
            // Switching edit mode on and off is enough to count as an edit that has just ended.
            p.c.SetListEditMode(true);
            p.c.SetListEditMode(false);
        }
        clock.Advance(c.waitMs);
        p.list.SetItemIndex(0);
        int key = ListKeys::Enter;
        p.c.FileListKeyUp(key);
        EXPECT_EQ(p.view.PathText() == QStringLiteral("\\A"), c.opens) << c.what;
    }
}

TEST(FileList, TheWaitingPanelShowsFromEightyOneRows)
{
    for (const int count : {80, 81}) {
        Page p(0);
        for (int i = 0; i < count; ++i)
            p.Tree().AddElement(QStringLiteral("/src/f%1").arg(i), p.Root(), false, false);
        // Connected after the elements are added, so it sees just the signals of the step that
        // fills the list.
        QSignalSpy shown(&p.view, &TCompilationView::WaitPanelChanged);
        p.c.NavigatorStep(0);
        EXPECT_EQ(shown.count() > 0, count > 80) << count;
        // The panel is hidden again by the time the step returns, so the signal is the trace that
        // it was shown.
        EXPECT_FALSE(p.view.WaitPanelVisible());
        EXPECT_EQ(p.list.Count(), count);
    }
}

TEST(FileList, AudioPagesShowDurationsAndTheHintFollowsTheList)
{
    Page audio(5);
    EXPECT_EQ(audio.list.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Длительность"));
    audio.Tree().ElementAddMode = eamMusic;
    audio.Tree().AddElement(QStringLiteral("/none/a.mp3"), audio.Root(), false, false);
    audio.c.NavigatorStep(0);
    // The file does not exist, so there is no duration to read and the column says so instead of
    // staying blank.
    EXPECT_EQ(audio.list.Item(0).SubItems[1], QStringLiteral("N/A"));

    struct Case {
        int mode;
        int rows; // 0 empty, 1 only the back entry, 2 more
        QString first, second;
    };
    // Page 14 has its own pair of hints for an empty list. A folder with nothing but its back
    // entry gets the empty mark, and a list with an element in it gets no hint.
    const Case cases[] = {
        {0, 0, sHintToAddFiles, sHintDoubleClick},
        {14, 0, sHintChooseFiles, sHintForBackup},
        {0, 1, sEmptyMark, QString()},
        {0, 2, QString(), QString()},
    };
    for (const Case& c : cases) {
        Page p(c.mode);
        if (c.rows > 0) {
            TF_Element* a = p.Tree().AddElement(QStringLiteral("/src/A"), p.Root(), true, false);
            // With the back point, A is shown and holds just its back entry; without it, the root
            // is shown with A as its row.
            if (c.rows == 1)
                p.Tree().NavigationManager->AddBackPoint(a);
            p.c.NavigatorStep(0);
        }
        p.c.UpdateListHint(QString());
        EXPECT_EQ(p.view.HintText(), c.first) << c.mode << " " << c.rows;
        EXPECT_EQ(p.view.HintSecondLine(), c.second) << c.mode << " " << c.rows;
    }
}

TEST(FileList, ColumnWidthsLeaveRoomForTheScrollBar)
{
    using W = std::array<int, 6>;
    struct Case {
        W current;
        int width, height, items, dateWidth;
        W expected;
    };
    // The path column takes what is left: 800 - 200 - 80 - 130 - 1 - 1 - 4 spare = 384. Once the
    // rows fill the height, 20 more go to the scroll bar, giving 364. The first two columns are
    // raised to 50 at least, the date column to 130, and the path column stops at 20 even when the
    // sum exceeds the width.
    const Case cases[] = {
        {{200, 80, 10, 10, 50, 50}, 800, 400, 5, 0, {200, 80, 130, 384, 1, 1}},
        {{200, 80, 10, 10, 50, 50}, 800, 400, 18, 0, {200, 80, 130, 364, 1, 1}}, // 17 * 24 >= 400
        {{10, 20, 0, 0, 0, 0}, 500, 400, 1, 0, {50, 50, 130, 264, 1, 1}},
        {{300, 300, 0, 0, 0, 0}, 400, 400, 1, 0, {300, 300, 130, 20, 1, 1}},
        // A wide font: the date column grows and the path column gives way.
        {{200, 80, 10, 10, 50, 50}, 800, 400, 5, 170, {200, 80, 170, 344, 1, 1}},
        {{200, 80, 10, 10, 50, 50}, 800, 400, 5, 100, {200, 80, 130, 384, 1, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TCompilationController::FileListColumnWidths(c.current, c.width, c.height, c.items, c.dateWidth),
                  c.expected);
}

} // namespace
