// The backup schedule: its text forms, the loader of the backup project's
// schedule fields, the shared schedule controls and the settings dialog.

#include "backup/Compressor.h"
#include "backup/DlgHolvaneSettings.h"
#include "backup/HolvaneProj.h"
#include "backup/HolvaneScheduleControls.h"
#include "backup/tests/ArchiveTestSupport.h"
#include "foundation/AppRegistry.h"
#include "foundation/qx_ProjectFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <functional>

using namespace HolvaneSchedule;
using qx_ProjectFile::TProjectFile;
using testing_support::ReadAll;
using testing_support::ScriptedPrompt;
using testing_support::TempFolder;

namespace {

// Follows the backup schedule from its text forms through the project file to the dialog. The
// schedule is a kind from 1 to 5 and a text whose form depends on the kind; THolvaneLoader keeps
// them as FDVal1 and FDVal2, and THolvaneScheduleControls shows and reads them. Project files are
// written and read here with TProjectFile directly, so the loader is checked against the file and
// not against itself. The dialog tests use the project path, registry value and autostart file the
// program itself uses, and so clear them before each test.
const QString NotBackupProject =
    QStringLiteral("Указанный файл не является проектом резервного копирования данных. Выберите другой файл.");

// A backup project as the compilation writes it: the schedule fields and a
// file list of one folder.
void writeBackupProject(const QString& path, int projType, int dval1, const QString& dval2, int diskType, bool once)
{
    TProjectFile prj;
    prj.SetFileName(path);
    // False opens the project for writing; readProject passes true to read it.
    prj.OpenFile(false);
    auto* root = prj.AddElementXML("VLPROJECT", nullptr);
    auto* info = prj.AddElementXML("PROJ_INFO", root);
    prj.WriteInteger(info, "ProjType", projType);
    prj.WriteInteger(info, "DVal1", dval1);
    prj.WriteString(info, "DVal2", dval2);
    prj.WriteInteger(info, "DiskType", diskType);
    prj.WriteBoolean(info, "Once", once);
    auto* structure = prj.AddElementXML("BurnerStructure", root);
    prj.WriteString(structure, "Header", "BurnerStructure");
    auto* files = prj.AddElementXML("BurnerFiles", structure);
    auto* element = prj.AddElementXML("BurnerElement0", files);
    prj.WriteInteger(element, "id", 1);
    prj.WriteString(element, "OriginalFullName", "/home/u/Мои документы");
    prj.WriteBoolean(element, "IsFolder", true);
    prj.WriteInteger(structure, "ElementsCount", 1);
    // The elements exist in memory until they are flushed, so this has to come before closing.
    prj.FlushXML();
    prj.CloseFile();
}

// The schedule fields and the file list as a reader of the file sees them.
struct ProjectView {
    // -1 marks what was not found, so a missing number cannot pass for a stored 0.
    int projType = -1, dval1 = -1, diskType = -1;
    QString dval2, firstElement;
    bool once = false;
    int elements = -1;
};

ProjectView readProject(const QString& path)
{
    TProjectFile prj;
    prj.SetFileName(path);
    prj.OpenFile(true);
    ProjectView v;
    const auto* info = prj.GetElementXML("PROJ_INFO", nullptr);
    v.projType = prj.ReadInteger(info, "ProjType", -1);
    v.dval1 = prj.ReadInteger(info, "DVal1", -1);
    v.dval2 = prj.ReadString(info, "DVal2", "<none>");
    v.diskType = prj.ReadInteger(info, "DiskType", -1);
    v.once = prj.ReadBoolean(info, "Once", false);
    // A project without a file list is valid; elements then stays -1 and firstElement empty.
    if (const auto* structure = prj.GetElementXML("BurnerStructure", nullptr)) {
        v.elements = prj.ReadInteger(structure, "ElementsCount", -1);
        const auto* files = prj.GetElementXML("BurnerFiles", structure);
        v.firstElement = prj.ReadString(prj.GetElementXML("BurnerElement0", files), "OriginalFullName", {});
    }
    return v;
}

// The values must match loaderWithOldValues. Together the two show that a refused load leaves
// every schedule field as it was.
void expectLoaderUnchanged(const THolvaneLoader& l)
{
    EXPECT_EQ(l.FDVal1, 7);
    EXPECT_EQ(l.FDVal2, "old");
    EXPECT_EQ(l.FDiskType, 3);
    EXPECT_TRUE(l.FOnce);
}

// The values differ from those in the projects the tests offer, so even a partly applied load
// would be noticed.
THolvaneLoader loaderWithOldValues()
{
    THolvaneLoader l;
    l.FDVal1 = 7;
    l.FDVal2 = "old";
    l.FDiskType = 3;
    l.FOnce = true;
    return l;
}

} // namespace

// ---- Text forms -------------------------------------------------------------------

TEST(HolvaneScheduleText, NumbersPairsAndWeekdaysReadFromAnyText)
{
    // Whatever is not a number reads as 0, and each half is judged separately: "99999999999;4"
    // overflows an int in the first half but still gives 4 in the second. A third part spoils the
    // second, so "1;2;3" gives 1 and 0. Values are not limited to a sensible day or hour here.
    struct Case {
        QString text;
        int first, second;
    } cases[] = {
        {"15;3", 15, 3},
        {" 7 ; 2 ", 7, 2},
        {"abc", 0, 0},
        {"99;99", 99, 99},
        {"15", 15, 0},
        {";", 0, 0},
        {"1;2;3", 1, 0},
        {"99999999999;4", 0, 4},
        {"-5;x", -5, 0},
        {"", 0, 0},
        {QString(10000, u'9'), 0, 0},
    };
    for (const Case& c : cases) {
        // Starting from -1 shows that SplitPair sets both outputs even for an empty text.
        int first = -1, second = -1;
        SplitPair(c.text, first, second);
        EXPECT_EQ(first, c.first) << c.text.left(20).toStdString();
        EXPECT_EQ(second, c.second) << c.text.left(20).toStdString();
    }
    EXPECT_EQ(JoinPair(15, 3), "15;3");

    // Index 0 is Monday and is written as digit 1, so indexes 0, 2 and 4 become "135".
    const TWeekdays monWedFri{true, false, true, false, true, false, false};
    EXPECT_EQ(WeekdaysToText(monWedFri), "135");
    EXPECT_EQ(TextToWeekdays("135"), monWedFri);
    // Order, repeats and foreign characters do not matter: 7 sets the last day, x is skipped, the
    // second 7 changes nothing and 1 sets the first day.
    EXPECT_EQ(TextToWeekdays("7x71"), (TWeekdays{true, false, false, false, false, false, true}));
    // The digits 0, 8 and 9 lie outside 1 to 7 and are skipped like letters.
    EXPECT_EQ(TextToWeekdays("089abc"), TWeekdays{});
    EXPECT_EQ(WeekdaysToText(TWeekdays{}), "");
}

// ---- The loader ---------------------------------------------------------------------

class HolvaneLoader : public ::testing::Test {
protected:
    TempFolder tmp;
    // Records message boxes in asked, so a test can check their text or that none appeared.
    ScriptedPrompt prompt;
    // Must be declared after tmp, which its initializer uses: members are initialized in order of
    // declaration.
    QString project = tmp.File("BackUpData.vlp");
};

TEST_F(HolvaneLoader, SavingRewritesTheScheduleAndKeepsTheFileList)
{
    writeBackupProject(project, 14, 3, "135", 2, false);
    THolvaneLoader l;
    ASSERT_TRUE(l.LoadSettingFromFile(project));
    EXPECT_EQ(l.FPrjName, project);
    EXPECT_EQ(l.FDVal1, 3);
    EXPECT_EQ(l.FDVal2, "135");
    EXPECT_EQ(l.FDiskType, 2);
    EXPECT_FALSE(l.FOnce);

    l.FDVal1 = 4;
    l.FDVal2 = "15;3";
    l.FDiskType = 1;
    l.FOnce = true;
    // Saving over an existing project changes the schedule fields inside it. A newly built file
    // would lose the list of what to back up, which is checked below.
    ASSERT_TRUE(l.SaveSettingToFile(project));
    const ProjectView v = readProject(project);
    EXPECT_EQ(v.projType, 14);
    EXPECT_EQ(v.dval1, 4);
    EXPECT_EQ(v.dval2, "15;3");
    EXPECT_EQ(v.diskType, 1);
    EXPECT_TRUE(v.once);
    EXPECT_EQ(v.elements, 1);
    EXPECT_EQ(v.firstElement, "/home/u/Мои документы");
    EXPECT_TRUE(prompt.asked.empty());
}

TEST_F(HolvaneLoader, SavingWithoutAProjectMakesOne)
{
    THolvaneLoader l;
    l.FDVal1 = 5;
    l.FDVal2 = "2;5";
    ASSERT_TRUE(l.SaveSettingToFile(project));
    const ProjectView v = readProject(project);
    EXPECT_EQ(v.projType, 14);
    EXPECT_EQ(v.dval1, 5);
    EXPECT_EQ(v.dval2, "2;5");
    // The new project has no file list, so readProject leaves its marker.
    EXPECT_EQ(v.elements, -1);

    // A second loader shows that the values come from the file and not from the first one's
    // fields.
    THolvaneLoader back;
    ASSERT_TRUE(back.LoadSettingFromFile(project));
    EXPECT_EQ(back.FDVal2, "2;5");
}

TEST_F(HolvaneLoader, MissingValuesReadAsTheirDefaults)
{
    TProjectFile prj;
    prj.SetFileName(project);
    prj.OpenFile(false);
    auto* info = prj.AddElementXML("PROJ_INFO", prj.AddElementXML("VLPROJECT", nullptr));
    prj.WriteInteger(info, "ProjType", 14);
    // A number field holding text reads as 0, just like a missing one. DVal2, DiskType and Once
    // are left out altogether.
    prj.WriteString(info, "DVal1", "abc");
    prj.FlushXML();
    prj.CloseFile();

    THolvaneLoader l = loaderWithOldValues();
    ASSERT_TRUE(l.LoadSettingFromFile(project));
    EXPECT_EQ(l.FDVal1, 0);
    EXPECT_EQ(l.FDVal2, "");
    EXPECT_EQ(l.FDiskType, 0);
    // Unlike the other fields, which come back as zero or empty, Once is true when it is missing.
    EXPECT_TRUE(l.FOnce);
}

TEST_F(HolvaneLoader, AnotherKindOfProjectIsRefusedWithTheMessage)
{
    // ProjType 0 in place of 14 makes an otherwise well-formed project one of another kind.
    writeBackupProject(project, 0, 1, "9", 1, false);
    const QByteArray before = ReadAll(project);
    THolvaneLoader l = loaderWithOldValues();
    EXPECT_FALSE(l.LoadSettingFromFile(project));
    expectLoaderUnchanged(l);
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0].text, NotBackupProject);
    EXPECT_EQ(prompt.asked[0].caption, "Внимание!");
    EXPECT_EQ(prompt.asked[0].flags, MessageBoxFlags::MB_ICONERROR);
    EXPECT_EQ(ReadAll(project), before);
}

TEST_F(HolvaneLoader, HostileFilesChangeNothingAndAreNotOverwritten)
{
    // 200,000 opening and closing tags make 1,400,000 characters, enough to exhaust the stack of a
    // parser that recurses for each level.
    const QString deep = QString("<a>").repeated(200000) + QString("</a>").repeated(200000);
    // The bytes come from functions, so each file is built only when its turn comes, and the last
    // one can capture deep. The trailer case is 28 bytes long, but its last eight, read as a
    // little-endian number, give the offset 0x7FFFFFFF.
    struct Case {
        const char* what;
        std::function<QByteArray()> bytes;
    } cases[] = {
        {"empty", [] { return QByteArray(); }},
        {"random bytes", [] { return testing_support::PatternBytes(5000, 7); }},
        {"trailer pointing past the end",
         [] { return QByteArray(20, '\0') + QByteArray::fromHex("ffffff7f00000000"); }},
        {"deep nesting",
         [&] {
             // A well-framed container whose document nests 200,000 levels deep.
             QByteArray text(reinterpret_cast<const char*>(deep.utf16()), deep.size() * 2);
             QByteArray bytes;
             // The length counts UTF-16 units, not bytes: 1,400,000 units are followed by
             // 2,800,000 bytes of text.
             const qint32 len = qint32(deep.size());
             bytes.append(reinterpret_cast<const char*>(&len), 4).append(text);
             // The container ends with the position of its document, here 0, where the length
             // field stands.
             const qint64 offset = 0;
             bytes.append(reinterpret_cast<const char*>(&offset), 8);
             return bytes;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = tmp.Write(QString("hostile %1.vlp").arg(c.what), c.bytes());
        const QByteArray before = ReadAll(path);
        THolvaneLoader l = loaderWithOldValues();
        EXPECT_FALSE(l.LoadSettingFromFile(path));
        expectLoaderUnchanged(l);
        // An existing file that cannot be read as a project is refused, where a missing one would
        // be created. Otherwise saving a schedule would wipe a file the user may still need.
        EXPECT_FALSE(l.SaveSettingToFile(path));
        EXPECT_EQ(ReadAll(path), before);
    }
    THolvaneLoader l = loaderWithOldValues();
    EXPECT_FALSE(l.LoadSettingFromFile(tmp.File("missing.vlp")));
    expectLoaderUnchanged(l);
}

TEST_F(HolvaneLoader, HugeAndGarbageValuesAreReadAsText)
{
    // The loader passes on a disc type of 99 and 10,000 digits unchanged. Limits are applied
    // later, when the schedule controls show the values.
    writeBackupProject(project, 14, 5, QString(10000, u'9'), 99, true);
    THolvaneLoader l;
    ASSERT_TRUE(l.LoadSettingFromFile(project));
    EXPECT_EQ(l.FDVal2.size(), 10000);
    EXPECT_EQ(l.FDiskType, 99);
}

// ---- The schedule controls ------------------------------------------------------------

class ScheduleControls : public ::testing::Test {
protected:
    // Declared before controls, which receive its address and follow its state.
    QCheckBox once;
    THolvaneScheduleControls controls{&once};
};

TEST_F(ScheduleControls, ShowingAScheduleAndReadingItBack)
{
    // Reading back gives the value after the control has limited it: 999 days become 366, "0" and
    // "abc" become 1, day 99 of the month becomes 31. For kind 5 an index outside the list falls
    // back to the first entry, 0.
    struct Case {
        int kind;
        QString shown, read;
    } cases[] = {
        {1, "3", "3"},         {2, "5", "5"},   {3, "135", "135"},   {4, "15;3", "15;3"}, {5, "2;5", "2;5"},
        {5, "3;6", "3;6"},     {1, "abc", "1"}, {1, "999", "366"},   {2, "0", "1"},       {3, "abc", ""},
        {4, "99;99", "31;99"}, {4, "", "1;1"},  {5, "99;99", "0;0"}, {5, "x;-1", "0;0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 %2").arg(c.kind).arg(c.shown).toStdString());
        // Needs new controls for every case, because showing a schedule does not untick weekdays:
        // after "135", the case with "abc" would still read "135" instead of an empty text.
        THolvaneScheduleControls fresh(&once);
        fresh.SetControlEnables(c.kind, c.shown);
        EXPECT_EQ(fresh.CheckedKind(), c.kind);
        EXPECT_EQ(fresh.ScheduleText(c.kind), c.read);
    }
}

TEST_F(ScheduleControls, StartsAtTheFirstChoicesAndIgnoresUnknownKinds)
{
    EXPECT_TRUE(controls.RB1->isChecked());
    EXPECT_EQ(controls.ScheduleText(1), "1");
    EXPECT_EQ(controls.ScheduleText(4), "1;1");
    EXPECT_EQ(controls.ScheduleText(5), "0;0");
    EXPECT_EQ(controls.ScheduleText(0), "");
    controls.SetControlEnables(2, "7");
    // The known kinds are 1 to 5. For any of these three the call has no effect at all: the
    // earlier kind and value stay, and the "135" ticks no weekday.
    for (int kind : {0, 6, -1}) {
        controls.SetControlEnables(kind, "135");
        EXPECT_EQ(controls.CheckedKind(), 2);
        EXPECT_EQ(controls.ScheduleText(2), "7");
        EXPECT_EQ(controls.ScheduleText(3), "");
    }
}

TEST_F(ScheduleControls, WeekdaysAreOnlyEverTicked)
{
    controls.SetControlEnables(3, "15");
    // The second call adds Sunday to Monday and Friday, so callers that want a clean week need new
    // controls.
    controls.SetControlEnables(3, "7");
    EXPECT_EQ(controls.ScheduleText(3), "157");
    EXPECT_EQ(controls.Chbx_1_voskresenie->text(), "Вс");
}

TEST_F(ScheduleControls, ValueControlsFollowTheirButtonAndTheScheduleBox)
{
    // Gives one digit per control in the order listed: five radio buttons, then the value controls
    // of kinds 1 and 2, one weekday box for kind 3, two fields each for kinds 4 and 5.
    const auto enabled = [&] {
        QString s;
        for (QWidget* w : std::initializer_list<QWidget*>{
                 controls.RB1, controls.RB2, controls.RB3, controls.RB4, controls.RB5, controls.SpinEdit1,
                 controls.SpinEdit2, controls.Chbx_1_sreda, controls.SpinEdit4_1, controls.SpinEdit4_2,
                 controls.ComboBoxDayN, controls.ComboBoxDay})
            s += w->isEnabled() ? '1' : '0';
        return s;
    };
    EXPECT_EQ(enabled(), "000000000000");
    once.setChecked(true);
    // Ticking the box enables the five buttons and the value control of the checked one, here RB1,
    // in sixth place.
    EXPECT_EQ(enabled(), "111111000000");
    controls.RB4->setChecked(true);
    EXPECT_EQ(enabled(), "111110001100");
    controls.RB5->click();
    EXPECT_EQ(enabled(), "111110000011");
    // Clearing the box disables even the value controls of the checked button.
    once.setChecked(false);
    EXPECT_EQ(enabled(), "000000000000");
}

// ---- The settings dialog ----------------------------------------------------------------

class HolvaneSettings : public ::testing::Test {
protected:
    // These places lie outside the temporary folder, so whatever an earlier test or run left there
    // would be loaded by the next dialog. Without the registry value, backDate starts at -1.
    void SetUp() override
    {
        QFile::remove(project);
        QFile::remove(AgentAutoRunPath());
        TRegistry registry;
        if (OpenAppRegistryKey(&registry))
            registry.DeleteValue("BackDate");
    }
    void TearDown() override { QFile::remove(project); }

    // -1 means that the value was not written at all, as opposed to a stored 0 for off or 1 for
    // on.
    static int backDate()
    {
        TRegistry registry;
        if (!OpenAppRegistryKey(&registry) || !registry.ValueExists("BackDate"))
            return -1;
        return registry.ReadInteger("BackDate");
    }

    TempFolder tmp;
    ScriptedPrompt prompt;
    // Records agent starts in started, so a test can check the program and its arguments. It needs
    // tmp, which is therefore declared first.
    archive_test::AgentLauncher agent{tmp.File("program")};
    const QString project = HolvaneProjectPath();
};

TEST_F(HolvaneSettings, SchedulesRoundTripThroughTheProject)
{
    struct Case {
        int kind;
        std::function<void(THolvaneScheduleControls&)> set;
        QString text;
    } cases[] = {
        {3,
         [](THolvaneScheduleControls& s) {
             s.RB3->setChecked(true);
             s.Chbx_1_ponedelnik->setChecked(true);
             s.Chbx_1_sreda->setChecked(true);
             s.Chbx_1_pyatnica->setChecked(true);
         },
         "135"},
        {4,
         [](THolvaneScheduleControls& s) {
             s.RB4->setChecked(true);
             s.SpinEdit4_1->setValue(15);
             s.SpinEdit4_2->setValue(3);
         },
         "15;3"},
        {5,
         [](THolvaneScheduleControls& s) {
             s.RB5->setChecked(true);
             s.ComboBoxDayN->setCurrentText("третий");
             // Both lists count from 0: "третий" is entry 2 and "Суббота", with Monday as 0, is
             // entry 5, giving "2;5".
             s.ComboBoxDay->setCurrentText("Суббота");
         },
         "2;5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        {
            // The first dialog is gone before the second is made, so the settings can travel only
            // through the project file.
            TFormHolvaneSettings form;
            form.CheckBoxOnceHolvane->setChecked(true);
            c.set(*form.Schedule);
            ASSERT_TRUE(form.BtnSaveClick());
            EXPECT_EQ(form.result(), QDialog::Accepted);
        }
        const ProjectView v = readProject(project);
        EXPECT_EQ(v.dval1, c.kind);
        EXPECT_EQ(v.dval2, c.text);
        EXPECT_TRUE(v.once);

        // The dialog loads the project while it is constructed, so its controls can be read
        // without showing it.
        TFormHolvaneSettings again;
        EXPECT_TRUE(again.CheckBoxOnceHolvane->isChecked());
        EXPECT_EQ(again.Schedule->CheckedKind(), c.kind);
        EXPECT_EQ(again.Schedule->ScheduleText(c.kind), c.text);
    }
    EXPECT_TRUE(prompt.asked.empty());
}

TEST_F(HolvaneSettings, SaveKeepsTheFileListAndTheDiscType)
{
    writeBackupProject(project, 14, 1, "3", 2, true);
    TFormHolvaneSettings form;
    EXPECT_EQ(form.Schedule->CheckedKind(), 1);
    EXPECT_EQ(form.Schedule->SpinEdit1->value(), 3);
    // Just the schedule is changed. The disc type 2 and the file list must come through the save
    // as they were.
    form.Schedule->RB2->setChecked(true);
    form.Schedule->SpinEdit2->setValue(4);
    ASSERT_TRUE(form.BtnSaveClick());
    const ProjectView v = readProject(project);
    EXPECT_EQ(v.dval1, 2);
    EXPECT_EQ(v.dval2, "4");
    EXPECT_EQ(v.diskType, 2);
    EXPECT_EQ(v.elements, 1);
    EXPECT_EQ(v.firstElement, "/home/u/Мои документы");
}

TEST_F(HolvaneSettings, AnotherKindOfProjectGivesTheMessageAndChangesNothing)
{
    writeBackupProject(project, 0, 4, "10;1", 1, true);
    const QByteArray before = ReadAll(project);
    TFormHolvaneSettings form;
    // The message already appears while the dialog is constructed, before anything is clicked.
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0].text, NotBackupProject);
    EXPECT_FALSE(form.CheckBoxOnceHolvane->isChecked());
    // The refused project holds kind 4 and a ticked schedule, so kind 1 and the cleared box show
    // that none of it reached the controls.
    EXPECT_EQ(form.Schedule->CheckedKind(), 1);
    EXPECT_FALSE(form.Schedule->RB1->isEnabled());
    EXPECT_EQ(ReadAll(project), before);
    EXPECT_EQ(backDate(), -1);
}

TEST_F(HolvaneSettings, TheScheduleBoxStartsTheAgentOrTakesItOutOfAutostart)
{
    // Opening a file for writing does not create its folder, so the folder is made first.
    QDir().mkpath(QFileInfo(AgentAutoRunPath()).absolutePath());
    // An empty file is enough, since the test asks only whether it exists afterwards. The
    // temporary QFile closes it at the end of the statement.
    QFile(AgentAutoRunPath()).open(QIODevice::WriteOnly);
    {
        TFormHolvaneSettings form;
        form.CheckBoxOnceHolvane->setChecked(false);
        // Clicking the button also tests its connection to the save, which a direct call of
        // BtnSaveClick would bypass.
        form.BtnSave->click();
        EXPECT_EQ(form.result(), QDialog::Accepted);
    }
    // Saving with the box cleared removes the autostart file, stores 0 and starts nothing.
    EXPECT_FALSE(QFile::exists(AgentAutoRunPath()));
    EXPECT_EQ(backDate(), 0);
    EXPECT_TRUE(agent.started.empty());
    EXPECT_FALSE(readProject(project).once);

    TFormHolvaneSettings form;
    form.CheckBoxOnceHolvane->setChecked(true);
    form.BtnSave->click();
    EXPECT_EQ(backDate(), 1);
    ASSERT_EQ(agent.started.size(), 1u);
    EXPECT_EQ(std::get<0>(agent.started[0]), tmp.File("program/Data/HLV"));
    // The agent gets exactly one argument, an empty string, which is not the same as an empty
    // list.
    EXPECT_EQ(std::get<1>(agent.started[0]), QStringList{QString()});
}

TEST_F(HolvaneSettings, AProjectThatCannotBeWrittenIsReportedAndKept)
{
    // These 300 bytes are no readable project, and the save must not replace them.
    const QByteArray damaged = testing_support::PatternBytes(300, 3);
    QFile file(project);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(damaged);
    file.close();

    TFormHolvaneSettings form;
    form.CheckBoxOnceHolvane->setChecked(true);
    EXPECT_FALSE(form.BtnSaveClick());
    EXPECT_NE(form.result(), QDialog::Accepted);
    // Loading and the failed save together raise one message, and it ends with the path of the
    // project.
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_TRUE(prompt.asked[0].text.endsWith(project));
    EXPECT_EQ(ReadAll(project), damaged);
}

TEST_F(HolvaneSettings, Screenshot)
{
    // Kind 4 with a ticked box, so the picture shows the controls enabled and filled. The test has
    // no expectations and is there for the picture.
    writeBackupProject(project, 14, 4, "15;3", 0, true);
    TFormHolvaneSettings form;
    form.show();
    form.grab().save(QCoreApplication::applicationDirPath() + "/TFormHolvaneSettings.png");
}
