// The list's editing commands: new folder, renaming in place, deleting and
// clearing.

#include "compilation/tests/ControllerTestSupport.h"
#include "platform/testing/TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using ctltest::Page;
using testing_support::ScriptedPrompt;

namespace {

// Each call opens an edit on its new row, so the edit is cancelled before the next folder is made.
// Cancelling keeps the folder, and its name stays taken: the third call therefore arrives at
// number 3.
TEST(Edit, NewFoldersAreNamedPastTakenNamesAndEditedAtOnce)
{
    Page p(0);
    // The spy is connected before the first folder is made, so the count of 3 below covers the
    // cancelled edits too.
    QSignalSpy edit(&p.view, &TCompilationView::EditRequested);
    p.c.CreateNewFolder();
    p.c.CancelListEdit();
    p.c.CreateNewFolder();
    p.c.CancelListEdit();
    p.c.CreateNewFolder();
    EXPECT_TRUE(p.c.IsListEditMode());
    EXPECT_EQ(p.c.EditedName, QStringLiteral("Новая папка 3"));
    // Still zero while the third edit is open, although two edits were cancelled before it.
    EXPECT_EQ(p.c.LastEditEnd, 0);
    ASSERT_EQ(edit.count(), 3);
    // The signal's first argument is the row to edit. The caption and the selection are both
    // checked against it, so the view edits the row the controller means.
    const int row = edit.last().at(0).toInt();
    EXPECT_EQ(p.c.ShowElementCaption(p.list.Item(row)), QStringLiteral("Новая папка 3"));
    EXPECT_EQ(p.list.ItemIndex(), row);
}

TEST(Edit, RenamingInPlace)
{
    struct Case {
        const char* what;
        QString typed;
        QString usersName; // the disc name afterwards
        QString caption;   // the row's caption afterwards
        bool message;
    };
    // The limit applies to the typed part before the extension: 243 characters pass and give a
    // disc name of 247 with ".mp3", one more is refused and the old name stays.
    const QString long243 = QString(243, u'x');
    const QString long244 = QString(244, u'x');
    // The extension comes from the present name and not from the typed text, so "a*b.txt" loses
    // its star and its ".txt" and ends as "ab.mp3". A refused name brings a message, while a
    // sibling's name is dropped without one.
    const Case cases[] = {
        {"forbidden characters go, the extension stays", QStringLiteral("a*b.txt"), QStringLiteral("ab.mp3"),
         QStringLiteral("ab.mp3"), false},
        {"243 characters", long243, long243 + QStringLiteral(".mp3"), long243 + QStringLiteral(".mp3"), false},
        {"244 characters are refused", long244, QStringLiteral("song.mp3"), QStringLiteral("song.mp3"), true},
        {"blanks: the disc name keeps them, the row shows them trimmed", QStringLiteral(" b "),
         QStringLiteral(" b .mp3"), QStringLiteral("b .mp3"), false},
        {"only an extension", QStringLiteral("  .txt"), QStringLiteral("song.mp3"), QStringLiteral("song.mp3"), true},
        {"dots", QStringLiteral(".."), QStringLiteral("song.mp3"), QStringLiteral("song.mp3"), true},
        {"a sibling file's name: no change, no word", QStringLiteral("other.mp3"), QStringLiteral("song.mp3"),
         QStringLiteral("song.mp3"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPrompt prompt;
        Page p(0);
        TF_Element* song = p.Tree().AddElement(QStringLiteral("/m/song.mp3"), p.Root(), false, false);
        p.Tree().AddElement(QStringLiteral("/m/other.mp3"), p.Root(), false, false);
        p.c.NavigatorStep(0);
        const int row = p.list.RowOfElement(song->id());
        // Starts as false, so the assertion shows that the handler itself gave leave to edit.
        bool allow = false;
        p.c.FileListEditing(row, allow);
        ASSERT_TRUE(allow);
        // The view commits the edit through the model.
        ASSERT_TRUE(p.list.setData(p.list.index(row, 0), c.typed));
        EXPECT_EQ(song->UsersName(), c.usersName);
        // The row is looked up again by the element's id, because a new name may sort elsewhere:
        // "ab.mp3" goes before "other.mp3", "song.mp3" after it.
        EXPECT_EQ(p.list.Item(p.list.RowOfElement(song->id())).Caption, c.caption);
        EXPECT_EQ(prompt.asked.size(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(prompt.asked[0].text, sInvalidNameEntered);
        }
        // Edit mode must be over after a refused name as well as after an accepted one.
        EXPECT_FALSE(p.c.IsListEditMode());
    }
}

TEST(Edit, DiscElementsAndBackEntriesCannotBeRenamed)
{
    Page p(2);
    TF_Element* folder = p.Tree().AddElement(QStringLiteral("/d/F"), p.Root(), true, false);
    // The last two arguments tell whether the element is a folder and whether it is already on the
    // disc.
    TF_Element* old = p.Tree().AddElement(QStringLiteral("/d/old"), p.Root(), false, true);
    p.c.NavigatorStep(0);
    // Starts as true, so a handler that left the flag alone would fail the check.
    bool allow = true;
    p.c.FileListEditing(p.list.RowOfElement(old->id()), allow);
    EXPECT_FALSE(allow);
    // The back point makes the empty folder the shown one, which leaves its back entry as row 0.
    p.Tree().NavigationManager->AddBackPoint(folder);
    p.c.NavigatorStep(0);
    allow = true;
    p.c.FileListEditing(0, allow);
    EXPECT_FALSE(allow);
    QChar star(u'*'), a(u'a');
    p.c.SetListEditMode(true);
    // In edit mode a character that a name cannot hold is swallowed by setting it to zero in
    // place; a letter passes unchanged.
    p.c.FileListKeyPress(star);
    p.c.FileListKeyPress(a);
    EXPECT_EQ(star, QChar(0));
    EXPECT_EQ(a, QChar(u'a'));
}

TEST(Edit, DeletingAsksOnceAndSparesTheDisc)
{
    // Rows go by name, so "d.txt" (on the disc) lies above "n.txt" (new)
    // and "z.txt" (on the disc) below it; the rows are walked from the last.
    struct Case {
        const char* what;
        QString discName;
        QStringList selected;
        int answer;
        bool question;
        bool discMessage;
        QStringList left;
    };
    const QString d = QStringLiteral("d.txt"), n = QStringLiteral("n.txt"), z = QStringLiteral("z.txt");
    // The row met first from the bottom decides. With d and n selected, n.txt raises the question,
    // is deleted on 6 (Yes), and d.txt is then spared without a message. With z and n selected,
    // z.txt comes first, so the message ends the command before n.txt is reached.
    const Case cases[] = {
        {"new file below the disc file: asked, deleted", d, {d, n}, 6, true, false, {d}},
        {"disc file below: the message, nothing deleted", z, {z, n}, 6, false, true, {n, z}},
        {"No keeps everything", d, {n}, 7, true, false, {d, n}},
        {"the back entry alone: nothing asked", d, {QStringLiteral("..")}, 6, false, false, {d, n}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPrompt prompt;
        prompt.Answer(c.answer);
        Page p(2);
        TF_Element* folder = p.Tree().AddElement(QStringLiteral("/d/F"), p.Root(), true, false);
        p.Tree().AddElement(QStringLiteral("/d/") + c.discName, folder, false, true);
        p.Tree().AddElement(QStringLiteral("/d/n.txt"), folder, false, false);
        p.Tree().NavigationManager->AddBackPoint(folder);
        p.c.NavigatorStep(0);
        p.Select(c.selected);
        p.c.DeleteSelectedElements();
        int questions = 0, messages = 0;
        for (const auto& a : prompt.asked) {
            questions += a.text == sDeleteSelectedQuestion;
            messages += a.text == sAppendCannotDelete;
        }
        EXPECT_EQ(questions, c.question ? 1 : 0);
        EXPECT_EQ(messages, c.discMessage ? 1 : 0);
        QStringList left;
        for (const TF_Element* e : p.Tree().NavigationManager->GetFolderContentAsElements(folder))
            if (!e->IsSpecialOriginalFullName())
                left << e->UsersName();
        left.sort();
        EXPECT_EQ(left, c.left);
        // One row more than the files left, for the back entry: it survives even when it is the
        // one thing selected.
        EXPECT_EQ(p.Rows().size(), c.left.size() + 1);
        // The main controls are disabled and enabled again exactly once, also when the answer is
        // No or nothing is asked.
        EXPECT_EQ(p.wizard.MainEnabled, (std::vector<bool>{false, true}));
        EXPECT_NE(p.c.LastDeleteTick, 0);
    }
}

TEST(Edit, ADropDuringTheDeleteQuestionIsRefused)
{
    // The question is modal: events (a drop) are served while it is open.
    struct DroppingPrompt final : IPrompt {
        // Set after the page is built, since the prompt has to be installed before the page
        // exists.
        TCompilationController* c = nullptr;
        int dropResult = 0;
        int MessageBox(const QString&, const QString&, unsigned) override
        {
            dropResult = c->AddDroppedFiles(QStringLiteral("/nonexistent/x.txt"));
            return ModalResult::mrYes;
        }
    } prompt;
    SetPrompt(&prompt);
    Page p(0);
    prompt.c = &p.c;
    p.Tree().AddElement(QStringLiteral("/d/a.txt"), p.Root(), false, false);
    p.c.NavigatorStep(0);
    p.list.SetItemIndex(0);
    p.c.DeleteSelectedElements();
    // The prompt is a local object, so it is taken out before the test ends and its address goes
    // stale.
    SetPrompt(nullptr);
    // The result starts at 0, so -1 shows both that the question was asked and that the drop
    // inside it was turned down.
    EXPECT_EQ(prompt.dropResult, -1);
    EXPECT_EQ(p.Tree().GetRealCountElements(), 0);
}

TEST(Edit, ClearingAsksOnlyWhenThereIsSomethingToClear)
{
    ScriptedPrompt prompt;
    Page p(0);
    p.c.ClearCompilation(true);
    EXPECT_TRUE(prompt.asked.empty());

    p.Tree().AddElement(QStringLiteral("/d/a.txt"), p.Root(), false, false);
    prompt.Answer(ModalResult::mrNo);
    p.c.ClearCompilation(true);
    EXPECT_EQ(p.Tree().GetRealCountElements(), 1);
    prompt.Answer(ModalResult::mrYes);
    p.c.ClearCompilation(true);
    EXPECT_EQ(p.Tree().GetRealCountElements(), 0);
    EXPECT_EQ(p.view.PathText(), QStringLiteral("\\"));
    // Two questions for three calls: the first call, on an empty tree, asked nothing.
    ASSERT_EQ(prompt.asked.size(), 2u);
    EXPECT_EQ(prompt.asked[0].text, sClearListQuestion);

    Page append(2);
    append.Tree().AddElement(QStringLiteral("/d/a.txt"), append.Root(), false, false);
    prompt.Answer(ModalResult::mrNo);
    append.c.ClearCompilation(true);
    EXPECT_EQ(prompt.asked.back().text, sClearListQuestion + QStringLiteral("\n\r") + sClearAppendNote);
}

} // namespace
