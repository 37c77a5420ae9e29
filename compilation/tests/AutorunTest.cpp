// The autorun disc's files: what "Autorun.inf" says, byte for byte, and which
// files go to the disc root under which names.

#include "compilation/tests/ControllerTestSupport.h"
#include "foundation/AnsiCodePage.h"
#include "foundation/ProgramFolder.h"
#include "foundation/UserFolders.h"
#include "platform/testing/TestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using ctltest::Page;
using testing_support::ReadAll;
using testing_support::ScriptedPrompt;
using testing_support::TempFolder;

namespace {

// Records one file handed to the burner: the folder on the disc, the file on the disk and the name
// it gets there. AutorunPage collects these through the controller's hooks, so the tests can check
// what WriteAutorunFiles sends to the disc, in which order and under which names, without burning
// anything. The text of the generated "Autorun.inf" is read back from the path that a second hook
// reports.
struct HandOver {
    QString dest, file, name;
    bool operator==(const HandOver&) const = default;
};

// An autorun page whose program folder holds the launcher (or not), with the
// hand-overs to the burner recorded.
struct AutorunPage : Page {
    // ProgramPath is shared by the whole program, so the old value is kept for the destructor. The
    // new one needs its closing slash, since "Data/AutoRun.exe" is looked for below it. Leaving
    // the launcher out makes WriteAutorunFiles ask whether to go on.
    explicit AutorunPage(bool launcher) : Page(1)
    {
        FOldProgramPath = ProgramPath;
        ProgramPath = program.Path() + u'/';
        if (launcher)
            program.Write(QStringLiteral("Data/AutoRun.exe"), "MZ");
        c.AddFileToBurnerHook = [this](const QString& d, const QString& f, const QString& n) {
            handed.push_back({d, f, n});
        };
        c.AutorunInfPathHook = [this](const QString& p) { infPath = p; };
    }
    // Restores the path before the members, and with them the temporary program folder, are
    // destroyed.
    ~AutorunPage() { ProgramPath = FOldProgramPath; }

    // Keeps the order of the hand-overs, which the tests compare: the chosen files come first and
    // "Autorun.inf" last.
    QStringList Names() const
    {
        QStringList out;
        for (const HandOver& h : handed)
            out << h.name;
        return out;
    }

    TempFolder program;
    std::vector<HandOver> handed;
    QString infPath;
    QString FOldProgramPath;
};

TEST(Autorun, AProgramFromDiskTakesAFreeNameAtTheRoot)
{
    TempFolder tmp;
    AutorunPage p(true);
    // Takes the name "setup.exe" at the disc root, so the chosen program of the same name has to
    // become "setup2.exe".
    p.Tree().AddElement(tmp.Write(QStringLiteral("c/setup.exe"), "compilation's"), p.Root(), false, false);
    p.c.AutorunProgramPath = tmp.Write(QStringLiteral("d/setup.exe"), "chosen");
    // An id of -1 means that no element of the compilation is chosen, and the path on the disk
    // counts.
    p.c.AutorunProgramId = -1;
    p.c.WriteAutorunFiles();
    ASSERT_EQ(p.Names(), (QStringList{QStringLiteral("setup2.exe"), QStringLiteral("AutoRun.exe"),
                                      QStringLiteral("Autorun.inf")}));
    EXPECT_EQ(ReadAll(p.handed[0].file), QByteArray("chosen"));
    // What is handed over lies in the program's own TempAutorun folder, not at the place where the
    // user picked it.
    EXPECT_EQ(QFileInfo(p.handed[0].file).path() + u'/', GetAppDataSubFolder(QStringLiteral("TempAutorun/")));
    EXPECT_EQ(p.handed[2].dest, QStringLiteral("\\"));
    // The disc starts the launcher, and the launcher's own line names the program under its new
    // name, "setup2.exe".
    EXPECT_EQ(ReadAll(p.infPath), QByteArray("[autorun]\r\nopen=AutoRun.exe\r\nVelmoraParamExecute=setup2.exe\r\n"));

    // setup2.exe taken too (in another letter case, as the disc compares): setup3.exe.
    p.handed.clear();
    p.Tree().AddElement(tmp.Write(QStringLiteral("c/SETUP2.EXE"), "x"), p.Root(), false, false);
    p.c.WriteAutorunFiles();
    EXPECT_EQ(p.Names().value(0), QStringLiteral("setup3.exe"));
}

TEST(Autorun, TheFileSaysWhatWasChosen)
{
    struct Case {
        const char* what;
        bool launcher;
        bool programInCompilation;
        bool programFromDisk;
        bool icon;
        QByteArray inf;
        QStringList handed;
    };
    // When present, the icon line comes before the launcher's two lines. A program already in the
    // compilation is named by its path on the disc, "tools\run.exe", and is not handed over again,
    // while one from the disk is. With just an icon the launcher stays off the disc even though it
    // is available.
    const Case cases[] = {
        {"program from the compilation",
         true,
         true,
         false,
         false,
         "[autorun]\r\nopen=AutoRun.exe\r\nVelmoraParamExecute=tools\\run.exe\r\n",
         {QStringLiteral("AutoRun.exe"), QStringLiteral("Autorun.inf")}},
        {"only an icon",
         true,
         false,
         false,
         true,
         "[autorun]\r\nicon=disc.ico\r\n",
         {QStringLiteral("disc.ico"), QStringLiteral("Autorun.inf")}},
        {"program and icon, the Cyrillic name in Windows-1251",
         true,
         false,
         true,
         true,
         "[autorun]\r\nicon=disc.ico\r\nopen=AutoRun.exe\r\nVelmoraParamExecute=" +
             UnicodeToAnsi(QStringLiteral("установка.exe")) + "\r\n",
         {QStringLiteral("установка.exe"), QStringLiteral("disc.ico"), QStringLiteral("AutoRun.exe"),
          QStringLiteral("Autorun.inf")}},
        {"no launcher, Yes: without its lines",
         false,
         true,
         false,
         false,
         "[autorun]\r\n",
         {QStringLiteral("Autorun.inf")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder tmp;
        ScriptedPrompt prompt;
        // Queued for every case but used only where the launcher is missing; the count of
        // questions at the end of the loop checks that.
        prompt.Answer(ModalResult::mrYes);
        AutorunPage p(c.launcher);
        // Both elements exist in each case, so a case without a chosen program also shows that
        // "run.exe" is not picked up by itself.
        TF_Element* tools = p.Tree().AddElement(tmp.File(QStringLiteral("tools")), p.Root(), true, false);
        TF_Element* run = p.Tree().AddElement(tmp.Write(QStringLiteral("tools/run.exe"), "r"), tools, false, false);
        if (c.programInCompilation)
            p.c.AutorunProgramId = run->id();
        if (c.programFromDisk)
            p.c.AutorunProgramPath = tmp.Write(QStringLiteral("установка.exe"), "s");
        if (c.icon)
            p.c.AutorunIconPath = tmp.Write(QStringLiteral("disc.ico"), "i");
        p.c.WriteAutorunFiles();
        // Compares raw bytes, so the line ends and the Windows-1251 name are checked too.
        EXPECT_EQ(ReadAll(p.infPath), c.inf);
        EXPECT_EQ(p.Names(), c.handed);
        EXPECT_EQ(prompt.asked.size(), c.launcher ? 0u : 1u);
    }
}

TEST(Autorun, TheGeneratedFileReplacesAnyRootEntryOfThatName)
{
    TempFolder tmp;
    AutorunPage p(true);
    // Keeps the id and not the pointer, because the element is expected to be removed; a lookup by
    // id then gives null.
    const int upper =
        p.Tree().AddElement(tmp.Write(QStringLiteral("a/AUTORUN.INF"), "old"), p.Root(), false, false)->id();
    TF_Element* inFolder = p.Tree().AddElement(tmp.File(QStringLiteral("a")), p.Root(), true, false);
    // Bears the same name but lies in a subfolder, where it does not clash with the generated
    // file, so it must survive.
    const int deeper =
        p.Tree().AddElement(tmp.Write(QStringLiteral("b/Autorun.inf"), "keep"), inFolder, false, false)->id();
    // Something has to be chosen for the autorun file to be generated; an icon is enough.
    p.c.AutorunIconPath = tmp.Write(QStringLiteral("i.ico"), "i");
    p.c.WriteAutorunFiles();
    EXPECT_EQ(p.Tree().GetElementByID(upper), nullptr);
    EXPECT_NE(p.Tree().GetElementByID(deeper), nullptr);
}

TEST(Autorun, WithoutTheLauncherNoCancelsTheTask)
{
    TempFolder tmp;
    ScriptedPrompt prompt;
    prompt.Answer(ModalResult::mrNo);
    AutorunPage p(false);
    p.c.AutorunProgramPath = tmp.Write(QStringLiteral("setup.exe"), "s");
    p.c.WriteAutorunFiles();
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0].text, sAutorunLauncherMissingQuestion);
    // "No" cancels through the wizard, once, and no "Autorun.inf" is generated or handed over.
    EXPECT_EQ(p.wizard.CancelClicks, 1);
    EXPECT_TRUE(p.infPath.isEmpty());
    EXPECT_FALSE(p.Names().contains(QStringLiteral("Autorun.inf")));
}

TEST(Autorun, ChoosingFromTheCompilationKeepsTheHistory)
{
    Page p(1);
    TF_Element* a = p.Tree().AddElement(QStringLiteral("/x/A"), p.Root(), true, false);
    TF_Element* run = p.Tree().AddElement(QStringLiteral("/x/run.exe"), a, false, false);
    // Gives the history an entry to lose: browsing in the chooser must not leave its own steps in
    // the page's back list.
    p.Tree().NavigationManager->AddBackPoint(a);
    const auto before = p.Tree().NavigationManager->BackPointMass;
    // The scripted dialog returns this element and path as the user's choice.
    p.dialogs.AutorunPick = run->id();
    p.dialogs.AutorunPickPath = QStringLiteral("\\A\\run.exe");
    p.c.SelectAutorunFile(false, false);
    EXPECT_EQ(p.c.AutorunProgramId, run->id());
    // The id and the disk path exclude each other: choosing an element leaves the path empty, and
    // choosing a file below leaves the icon's id at -1.
    EXPECT_TRUE(p.c.AutorunProgramPath.isEmpty());
    EXPECT_EQ(p.view.AutorunProgramText(), QStringLiteral("\\A\\run.exe"));
    EXPECT_EQ(p.Tree().NavigationManager->BackPointMass, before);
    // After the choice the tree must again accept all kinds of elements, or later additions would
    // be filtered.
    EXPECT_EQ(p.Tree().ElementAddMode, eamAll);

    ScriptedPrompt prompt;
    prompt.AnswerFile(QStringLiteral("/somewhere/icon.ico"));
    // This call takes the icon from the disk, so it goes through the file prompt and not through
    // the chooser.
    p.c.SelectAutorunFile(true, true);
    EXPECT_EQ(p.c.AutorunIconPath, QStringLiteral("/somewhere/icon.ico"));
    EXPECT_EQ(p.c.AutorunIconId, -1);
    EXPECT_EQ(prompt.fileAsked[0].filter, QStringLiteral("Иконки (*.ico)"));
}

} // namespace
