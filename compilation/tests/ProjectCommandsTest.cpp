// The project commands of the controller: open with its checks and the
// change of task, save, close, the backup project and the disc count.

#include "compilation/tests/ControllerTestSupport.h"
#include "compilation/tests/ProjectTestSupport.h"
#include "platform/testing/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using ctltest::Page;
using testing_support::ScriptedPrompt;
using testing_support::TempFolder;

namespace {

// A saved project of that type holding one file "/p/<name>".
QString SavedProject(const TempFolder& tmp, int type, const QString& name, const TAudioSettings& audio = {})
{
    TTreeFSCDManager t(type);
    // Only a pointer is stored. The settings, even those of the default argument, live until the
    // call ends, and t is gone by then.
    t.AudioSettings = &audio;
    t.AddElement(QStringLiteral("/p/") + name, t.Root(), false, false);
    const QString path = tmp.File(name + QStringLiteral(".vlp"));
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
    // stand in a function that returns a QString.
    EXPECT_TRUE(t.SaveProject(path, std::uint8_t(type)));
    return path;
}

// Three refusals with one outcome: the type stays 0, the page keeps kept.txt, the wizard records
// no mode, and exactly one text is shown.
TEST(ProjectCommands, ABadFileOrANoKeepsTheCompilation)
{
    TempFolder tmp;
    const QString notProject = tmp.Write(QStringLiteral("not.vlp"), "plain text");
    const QString badHeader = tmp.File(QStringLiteral("header.vlp"));
    // ProjType 0 matches the page, so no question about the type can come first; the Header text
    // is what has to be refused. The message is the same as for a file that is no project at all.
    projecttest::WriteContainer(badHeader,
                                projecttest::ProjectXml(QStringLiteral("<VLPROJECT><PROJ_INFO><ProjType>0</ProjType>"
                                                                       "</PROJ_INFO><BurnerStructure><Header>x</Header>"
                                                                       "</BurnerStructure></VLPROJECT>")));
    const QString music = SavedProject(tmp, 5, QStringLiteral("song.mp3"));
    struct Case {
        const char* what;
        QString path;
        // 0 means that no answer is queued for the prompt.
        int answer;
        QString message; // the first thing said
    };
    const Case cases[] = {
        {"not a project", notProject, 0, sNotAProjectFile + notProject},
        {"a wrong header", badHeader, 0, sNotAProjectFile + badHeader},
        {"another type, No", music, ModalResult::mrNo, sProjectTypeChangeQuestion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPrompt prompt;
        if (c.answer)
            prompt.Answer(c.answer);
        // A fresh page for each case, so that a case which wrongly changed the tree or the mode
        // cannot affect the next one.
        Page p(0);
        p.Tree().AddElement(QStringLiteral("/kept.txt"), p.Root(), false, false);
        int type = 0;
        EXPECT_FALSE(p.c.LoadProjectIntoPage(c.path, type, true));
        EXPECT_EQ(type, 0);
        EXPECT_EQ(p.Names(), QStringList{QStringLiteral("kept.txt")});
        EXPECT_TRUE(p.wizard.Modes.empty());
        // ASSERT, because the next line indexes the first entry and would read out of range on an
        // empty list.
        ASSERT_EQ(prompt.asked.size(), 1u);
        EXPECT_EQ(prompt.asked[0].text, c.message);
    }
}

TEST(ProjectCommands, AnotherTypeSwitchesTheTaskAndLoadsThere)
{
    TempFolder tmp;
    const QString music = SavedProject(tmp, 5, QStringLiteral("song.mp3"));
    ScriptedPrompt prompt;
    // The answer has to be queued before the load, which asks about the other type while it runs.
    prompt.Answer(ModalResult::mrYes);
    Page p(0);
    p.Tree().AddElement(QStringLiteral("/gone.txt"), p.Root(), false, false);
    // Passed in as the page's type and handed back as the type of the project loaded, here from 0
    // to 5.
    int type = 0;
    p.c.LoadProjectIntoPage(music, type, true);
    EXPECT_EQ(type, 5);
    EXPECT_EQ(p.wizard.Modes, std::vector<int>{5});
    EXPECT_EQ(p.c.ProjectType, 5);
    EXPECT_EQ(p.Names(), QStringList{QStringLiteral("song.mp3")});
    // The count is back at 0, so no lock on the wizard outlasts the load.
    EXPECT_EQ(p.wizard.Locks, 0);
    EXPECT_FALSE(p.Tree().PrjChanged);

    // Opened on a page of the same type: the compilation is replaced, no question.
    prompt.asked.clear();
    // type is 5 since the first load, the same as this file's. The recorded questions were cleared
    // above, so an empty list now speaks for this load alone.
    const QString other = SavedProject(tmp, 5, QStringLiteral("other.mp3"));
    p.c.LoadProjectIntoPage(other, type, true);
    EXPECT_TRUE(prompt.asked.empty());
    EXPECT_EQ(p.Names(), QStringList{QStringLiteral("other.mp3")});
}

TEST(ProjectCommands, AConvertedMusicProjectBringsItsOfferedSettings)
{
    TempFolder tmp;
    struct Case {
        TAudioSettings stored;
        TAudioSettings applied; // on a page that had {0, 128, 44100}
    };
    // In the last case format 0 is also what the page had, so only the bit rate and the sample
    // rate show there that the stored values were applied.
    const Case cases[] = {
        {{1, 192, 48000}, {1, 192, 48000}},
        {{7, 100, 12345}, {0, 128, 44100}}, // none of these is offered: none is applied
        {{0, 320, 11025}, {0, 320, 11025}},
    };
    for (const Case& c : cases) {
        // The name is the same in each round, so each save overwrites a.mp3.vlp from the round
        // before.
        const QString path = SavedProject(tmp, 4, QStringLiteral("a.mp3"), c.stored);
        Page p(0);
        p.c.AudioSettings = {0, 128, 44100};
        int type = 0;
        p.c.LoadProjectIntoPage(path, type, false);
        EXPECT_EQ(p.wizard.NextClicks, 1);
        EXPECT_EQ(p.c.AudioSettings.AudioOutputFormat, c.applied.AudioOutputFormat);
        EXPECT_EQ(p.c.AudioSettings.AudioBitRate, c.applied.AudioBitRate);
        EXPECT_EQ(p.c.AudioSettings.AudioSampleRate, c.applied.AudioSampleRate);
    }
}

// One page goes through the whole sequence, and each block relies on the state the block before it
// left behind.
TEST(ProjectCommands, OpenSaveAndClose)
{
    TempFolder tmp;
    ScriptedPrompt prompt;
    Page p(0);
    p.Tree().AddElement(QStringLiteral("/a.txt"), p.Root(), false, false);
    p.Tree().AddElement(QStringLiteral("/b.txt"), p.Root(), false, false);
    p.c.NavigatorStep(0);

    // Changed and not empty: asked first; Cancel stops before the chooser.
    prompt.Answer(ModalResult::mrCancel);
    int type = 0;
    p.c.OpenProjectWithDialog(type);
    EXPECT_EQ(prompt.asked.size(), 1u);
    EXPECT_TRUE(prompt.fileAsked.empty());

    // Yes saves through the save chooser, then the open chooser comes.
    const QString saved = tmp.File(QStringLiteral("saved"));
    // Type 0 like the page, so the question about saving is the only one that needs an answer.
    const QString other = SavedProject(tmp, 0, QStringLiteral("c.txt"));
    prompt.Answer(ModalResult::mrYes);
    // File answers are used in the order queued: the first goes to the save chooser, the second to
    // the open chooser. Swapped, the save would be given the path of the project to be opened.
    prompt.AnswerFile(saved);
    prompt.AnswerFile(other);
    p.c.OpenProjectWithDialog(type);
    // The chosen name had no extension, so the save has to add .vlp itself.
    EXPECT_TRUE(QFile::exists(saved + QStringLiteral(".vlp")));
    ASSERT_EQ(prompt.fileAsked.size(), 2u);
    EXPECT_EQ(prompt.fileAsked[1].filter, sProjectFilesFilter);
    EXPECT_EQ(p.Names(), QStringList{QStringLiteral("c.txt")});

    // Closing asks every time; Yes with the save chooser cancelled keeps the page.
    prompt.asked.clear();
    // No file answer is queued, which is what makes the save chooser count as cancelled.
    prompt.Answer(ModalResult::mrYes);
    EXPECT_FALSE(p.c.CloseProjectQuery(true));
    EXPECT_NE(p.c.CompilationTree, nullptr);
    prompt.Answer(ModalResult::mrNo);
    EXPECT_TRUE(p.c.CloseProjectQuery(true));
    EXPECT_EQ(p.c.CompilationTree, nullptr);
    EXPECT_EQ(prompt.asked.size(), 2u);
    // The close left CompilationTree null; the page gets a tree again before it goes out of scope.
    p.c.CreateTreeManager();
}

// Despite its name GetDiscFillPercent returns a number of discs, rounded up: with type 0,
// 737280000 bytes need 1 disc and 737280001 need 2. An empty compilation needs 0, and so does type
// 4 with its 100 bytes.
TEST(ProjectCommands, DiscCountsAtTheCapacities)
{
    Page p(0);
    TF_Element* f = p.Tree().AddElement(QStringLiteral("/big"), p.Root(), false, false);
    struct Case {
        // 64 bits are needed: 4700307456 is already more than an unsigned 32-bit number can hold.
        qint64 size;
        int type;
        int discs;
    };
    const Case cases[] = {
        {0, 0, 0},          {737280000, 0, 1},  {737280001, 0, 2},   {4700307456, 1, 1},
        {4700307457, 1, 2}, {8543666176, 2, 1}, {25025314817, 3, 2}, {100, 4, 0},
    };
    for (const Case& c : cases) {
        // The size is replaced, not added to. If it were added, the third case would hold
        // 1474560001 bytes and need 3 discs instead of 2.
        p.Tree().SetElementSize(f, c.size);
        EXPECT_EQ(p.c.GetDiscFillPercent(c.type), c.discs) << c.size;
    }
}

TEST(ProjectCommands, TheBackupProjectGoesThroughTheController)
{
    TempFolder tmp;
    tmp.Write(QStringLiteral("Docs/a.txt"), "1");
    Page p(14);
    ASSERT_TRUE(p.c.AddPathToCompilation(tmp.File(QStringLiteral("Docs")), true));
    const QString path = tmp.File(QStringLiteral("backup.vlp"));
    ASSERT_TRUE(p.c.SaveBackupProject(path, 2, QStringLiteral("10:00"), 1, false));

    Page back(14);
    // The starting values all differ from the saved ones, once included, so a field that is not
    // read back shows up.
    int d1 = 0, disk = 0;
    QString d2;
    bool once = true;
    ASSERT_TRUE(back.c.LoadBackupProject(path, d1, d2, disk, once));
    EXPECT_EQ(std::tie(d1, d2, disk, once), std::make_tuple(2, QStringLiteral("10:00"), 1, false));
    EXPECT_EQ(back.Rows(), QStringList{QStringLiteral("Docs")});

    // Rebuilt from the sources: what is new on disk comes in.
    tmp.Write(QStringLiteral("Docs/b.txt"), "2");
    // b.txt was written after the project was saved, so it can reach the list only if the folder
    // is read again.
    back.c.LoadBackupList();
    QStringList lines;
    back.c.ExportBackupList(&lines);
    EXPECT_EQ(lines.size(), 3);
}

} // namespace
