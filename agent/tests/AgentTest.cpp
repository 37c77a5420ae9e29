// The backup agent: when a schedule is due, how often it asks, what
// "Запустить" starts, and the agent as a program of its own.

#include "agent/DlgRequest.h"
#include "agent/Main.h"
#include "backup/Compressor.h"
#include "backup/DlgHolvaneSettings.h"
#include "backup/HolvaneProj.h"
#include "foundation/AppRegistry.h"
#include "foundation/ProgramFolder.h"
#include "foundation/qx_ProjectFile.h"
#include "platform/Clock.h"
#include "platform/testing/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>

using Main::BackupIsDue;
using testing_support::ReadAll;
using testing_support::RecordingLauncher;
using testing_support::ScriptedPrompt;
using testing_support::TempFolder;

namespace {

// The text carries no zone, so Qt reads it as local time, under whatever TZ is set at the moment
// of the call. The test tables can therefore be read as times on a wall clock.
QDateTime at(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), "yyyy-MM-dd HH:mm");
}

// Local time with summer time for the life of the object (the last Sunday of
// March and of October), so that day counts across the change are tested
// whatever zone the machine has.
class SummerTimeZone {
public:
    // Keeps whether TZ was set apart from its value, because an empty variable and a missing one
    // give the same bytes but mean different things to the C library.
    SummerTimeZone() : FPrevious(qgetenv("TZ")), FHad(qEnvironmentVariableIsSet("TZ"))
    {
        // In POSIX notation the sign is reversed, so CET-1 is one hour ahead of UTC. M3.5.0 is the
        // last Sunday of March, at 02:00 when no hour is given, and M10.5.0/3 the last Sunday of
        // October at 03:00.
        qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        // Makes the C library read TZ again; changing the variable alone need not affect
        // conversions already set up.
        tzset();
    }
    ~SummerTimeZone()
    {
        if (FHad)
            qputenv("TZ", FPrevious);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray FPrevious;
    bool FHad;
};

} // namespace

// ---- When a backup is due -------------------------------------------------------------

TEST(BackupSchedule, DueByKindLastBackupAndNow)
{
    // Has to stand before the loop, where at() turns the texts into local times.
    SummerTimeZone zone;
    // March 2026 begins on a Sunday; summer time begins on Sunday the 29th.
    struct Case {
        // The numbers are the schedule kinds as the project stores them: 1 days, 2 weeks, 3
        // weekdays, 4 day of the month, 5 weekday of the month. Kinds 0, 6 and -1 lie outside and
        // must not be due even with a last backup in 1900.
        int kind;
        // Most schedules come as pairs around the moment they fall due: "3" days after 7 March
        // 10:00 is refused at 09:59 on the 10th and accepted at 10:00.
        const char* text;
        // From 26 March 10:00 to 29 March 10:00 only 71 hours pass, and from 22 to 25 October 73,
        // yet both must count as three days. A last backup later than now, 12 March against 10
        // March, gives -2 days and is not due.
        const char* last;
        // For "31;1" February's limit becomes min(31, 28) = 28, so the 27th is refused and the
        // 28th accepted. For "10;3" December to February is 12 + (2 - 12) = 2 months, one too few,
        // and March makes it 3.
        const char* now;
        bool due;
    } cases[] = {
        {1, "3", "2026-03-07 10:00", "2026-03-10 09:59", false},
        {1, "3", "2026-03-07 10:00", "2026-03-10 10:00", true},
        {1, "3", "2026-03-26 10:00", "2026-03-29 09:59", false},
        {1, "3", "2026-03-26 10:00", "2026-03-29 10:00", true},
        {1, "3", "2026-10-22 10:00", "2026-10-25 10:00", true},
        {1, "1", "2026-03-12 10:00", "2026-03-10 10:00", false},
        {2, "1", "2026-03-03 12:00", "2026-03-09 12:00", false},
        {2, "1", "2026-03-03 12:00", "2026-03-10 12:00", true},
        {2, "2", "2026-03-03 12:00", "2026-03-16 12:00", false},
        {3, "67", "1900-01-01 00:00", "2026-03-13 12:00", false},
        {3, "67", "1900-01-01 00:00", "2026-03-14 12:00", true},
        {3, "67", "1900-01-01 00:00", "2026-03-15 00:00", true},
        {3, "67", "1900-01-01 00:00", "2026-03-16 12:00", false},
        // Day D of every M-th month, years counted.
        {4, "10;1", "2026-02-20 10:00", "2026-03-09 23:59", false},
        {4, "10;1", "2026-02-20 10:00", "2026-03-10 00:00", true},
        {4, "10;1", "2025-03-05 10:00", "2026-03-10 10:00", true},
        {4, "10;1", "2025-12-15 10:00", "2026-01-10 10:00", true},
        {4, "10;2", "2025-12-15 10:00", "2026-01-20 10:00", false},
        {4, "10;1", "2026-03-02 10:00", "2026-03-20 10:00", false},
        {4, "10;3", "2025-12-01 10:00", "2026-02-10 10:00", false},
        {4, "10;3", "2025-12-01 10:00", "2026-03-10 10:00", true},
        {4, "31;1", "2026-01-31 10:00", "2026-02-27 10:00", false},
        {4, "31;1", "2026-01-31 10:00", "2026-02-28 10:00", true},
        {4, "10;1", "1900-01-01 00:00", "2026-03-10 10:00", true},
        // The K-th weekday W: first Monday 2 March, fourth Sunday 22 March.
        {5, "0;0", "2026-02-25 10:00", "2026-03-01 23:59", false},
        {5, "0;0", "2026-02-25 10:00", "2026-03-02 00:00", true},
        {5, "0;0", "2026-02-25 10:00", "2026-03-20 10:00", true},
        {5, "0;0", "2026-03-02 08:00", "2026-03-20 10:00", false},
        {5, "3;6", "2026-02-28 10:00", "2026-03-21 23:59", false},
        {5, "3;6", "2026-02-28 10:00", "2026-03-22 00:00", true},
        {5, "3;6", "2026-01-30 10:00", "2026-02-22 00:00", true},
        {0, "1", "1900-01-01 00:00", "2026-03-10 10:00", false},
        {6, "1", "1900-01-01 00:00", "2026-03-10 10:00", false},
        {-1, "1", "1900-01-01 00:00", "2026-03-10 10:00", false},
    };
    for (const Case& c : cases) {
        // The whole row goes into the message, since all rows share this one check and the line
        // number would not tell which failed.
        EXPECT_EQ(BackupIsDue(c.kind, c.text, at(c.last), at(c.now)), c.due)
            << c.kind << " " << c.text << " last " << c.last << " now " << c.now;
    }
}

// Schedule texts come from a file that may hold anything, so the first part asks only that the
// calls return, and the second checks the answers that can be foretold.
TEST(BackupSchedule, GarbageValuesCrashNothing)
{
    const QDateTime last = at("2026-02-01 10:00");
    const QDateTime now = at("2026-03-10 10:00");
    const QString garbage[] = {
        "abc",     "99;99", QString(10000, u'9'), ";;;", "-5;-5", "2147483647;2147483647", QString(10000, u';'),
        "\x01\xff"};
    // Seven kinds, the five real ones and a neighbour on each side, with eight texts make 56
    // calls. The results are dropped on purpose.
    for (int kind = 0; kind <= 6; ++kind)
        for (const QString& text : garbage)
            (void)BackupIsDue(kind, text, last, now);
    // What can be told: no such weekday, no weekday digit; a text that is no
    // number counts as 0, which every day since the last backup reaches.
    EXPECT_FALSE(BackupIsDue(5, "99;99", last, now));
    // The range check has to refuse the pair before 1 is added to either number.
    EXPECT_FALSE(BackupIsDue(5, "2147483647;2147483647", last, now));
    // 10 March 2026 is a Tuesday, so the text would need the digit 2.
    EXPECT_FALSE(BackupIsDue(3, "abc", last, now));
    // 37 whole days lie between 1 February and 10 March, and 37 >= 0.
    EXPECT_TRUE(BackupIsDue(1, "abc", last, now));
    // Only one calendar month has passed, against the 99 asked for.
    EXPECT_FALSE(BackupIsDue(4, "99;99", last, now));
}

TEST(BackupSchedule, NthWeekdayOfTheMonth)
{
    // The day within the month argument must not matter: asked from 17 March, the first Monday is
    // still the 2nd. March 2026 has a fifth Tuesday, the 31st, but only four Wednesdays. Weekday 8
    // and number 0 match no day and must come back as not found.
    struct Case {
        const char* month;
        int weekday, n;
        const char* date; // nullptr: not in that month
    } cases[] = {
        {"2026-03-17", 1, 1, "2026-03-02"}, {"2026-03-01", 7, 4, "2026-03-22"}, {"2026-03-31", 1, 5, "2026-03-30"},
        {"2026-03-10", 2, 5, "2026-03-31"}, {"2026-03-10", 3, 5, nullptr},      {"2026-02-10", 7, 4, "2026-02-22"},
        {"2026-02-10", 7, 5, nullptr},      {"2026-02-10", 8, 1, nullptr},      {"2026-02-10", 1, 0, nullptr},
    };
    for (const Case& c : cases) {
        // Starts as true, so a function that forgot to clear it would fail the rows without a
        // date.
        bool found = true;
        const QDate date = Main::GetDate_NumDayOfWeek(QDate::fromString(c.month, Qt::ISODate), c.weekday, c.n, found);
        EXPECT_EQ(found, c.date != nullptr) << c.month << " " << c.weekday << " " << c.n;
        if (c.date) {
            EXPECT_EQ(date, QDate::fromString(c.date, Qt::ISODate));
        }
    }
}

// ---- The five-minute check ------------------------------------------------------------

class AgentCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Moves the agent's idea of its own folder into the temporary one, with the closing slash
        // MainProgramPath relies on. The main program is then looked for at program/velmora, which
        // is absent until installVelmora writes it.
        ProgramPath = tmp.File("program/Data/");
        QDir().mkpath(ProgramPath);
        QFile::remove(project);
        // Values left by an earlier test would change the outcome; a LastBackDateRequest from the
        // same test day, for one, would silence the question.
        TRegistry registry;
        if (OpenAppRegistryKey(&registry))
            for (const char* name : {"BackDate", "LastBackDate", "LastBackDateRequest"})
                registry.DeleteValue(name);
        // Answers in place of exec(), so no test waits for a click. The count tells how often the
        // agent asked, and answer can be changed between ticks.
        form.ShowRequest = [this](DlgRequest::TFormHolvaneRequest& request) {
            EXPECT_EQ(request.windowTitle(), "Велмора");
            ++requests;
            return answer;
        };
    }
    void TearDown() override
    {
        // The clock, the project file and ProgramPath outlive the fixture, so each is put back for
        // the tests that follow.
        Clock::ResetNow();
        QFile::remove(project);
        InitProgramPath();
    }

    // Sets both halves of a schedule: kind and text in the project file, and the switch that the
    // timer reads first. An ASSERT here leaves only this helper, so after a failed save the test
    // goes on with the switch unwritten.
    void schedule(int kind, const QString& text, bool on = true)
    {
        THolvaneLoader loader;
        loader.FDVal1 = kind;
        loader.FDVal2 = text;
        loader.FOnce = on;
        ASSERT_TRUE(loader.SaveSettingToFile(project));
        WriteBackDate(on);
    }

    // A program Velmora beside the agent's folder.
    QString installVelmora()
    {
        const QString path = tmp.Write("program/velmora", "#!/bin/sh\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    void tick(const char* now)
    {
        // Calls the timer's slot directly at a chosen time, so no five minutes have to pass.
        Clock::SetNow(at(now));
        form.TimerStartBackTimer();
        // Checked after every tick, because a path that left the slot without restarting the timer
        // would end all further checks.
        EXPECT_TRUE(form.TimerStartBack->isActive());
    }

    // Members are built in this order and destroyed in reverse, so the clock, folder, prompt and
    // launcher exist before the form and outlast it.
    testing_support::ManualClock clock;
    TempFolder tmp;
    ScriptedPrompt prompt;
    RecordingLauncher launcher;
    const QString project = HolvaneProjectPath();
    Main::TMainForm form;
    int requests = 0;
    int answer = ModalResult::mrCancel;
};

TEST_F(AgentCheck, NothingOfTheAgentIsInSightUntilItAsks)
{
    // No window, tray icon or menu of its own, also after a check that finds
    // nothing due.
    schedule(1, "100");
    // Nine days before the tick, far from the 100 the schedule wants, so the check runs to its end
    // and finds nothing due.
    WriteLastBackDate(at("2026-03-01 10:00"));
    tick("2026-03-10 12:00");
    EXPECT_EQ(requests, 0);
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.findChildren<QSystemTrayIcon*>().isEmpty());
    EXPECT_TRUE(form.findChildren<QMenu*>().isEmpty());
    // Looks at all windows of the process, which also catches one created without the form as its
    // parent.
    for (const QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible()) << w->metaObject()->className();
}

TEST_F(AgentCheck, AsksAtMostOnceADay)
{
    // With daily backups and the last one two days old, the schedule is due at every tick below,
    // so only the stored request can hold the question back.
    schedule(1, "1");
    WriteLastBackDate(at("2026-03-08 10:00"));
    tick("2026-03-10 12:00");
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(ReadLastBackDateRequest(), at("2026-03-10 12:00"));
    tick("2026-03-10 12:05");
    tick("2026-03-10 23:59");
    EXPECT_EQ(requests, 1);
    // The first minute of the next day is enough: midnight of the 11th is later than the request
    // of the 10th.
    tick("2026-03-11 00:00");
    EXPECT_EQ(requests, 2);
    // The answer was mrCancel, so the request is noted but nothing may be started or opened.
    EXPECT_TRUE(launcher.started.program.isEmpty());
    EXPECT_TRUE(launcher.opened.isEmpty());
}

TEST_F(AgentCheck, NeverAsksWithSchedulingOffOrNothingToCheck)
{
    struct Case {
        // Each row spoils one thing in a schedule that would otherwise be due, so a question
        // points at the check that failed to stop it.
        const char* what;
        std::function<void()> setUp;
    } cases[] = {
        {"BackDate missing",
         [this] {
             schedule(1, "1");
             TRegistry registry;
             OpenAppRegistryKey(&registry);
             registry.DeleteValue("BackDate");
         }},
        {"BackDate 0", [this] { schedule(1, "1", false); }},
        {"BackDate garbage",
         [this] {
             schedule(1, "1");
             TRegistry registry;
             OpenAppRegistryKey(&registry);
             registry.WriteString("BackDate", "abc");
         }},
        {"no project",
         [this] {
             // The switch stays on and only the file goes, so the check gets past ReadBackDate and
             // must stop where it looks for the project.
             schedule(1, "1");
             QFile::remove(project);
         }},
        {"not due", [this] { schedule(1, "100"); }},
        {"no schedule kind", [this] { schedule(0, ""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Run again for each row, so the registry values and the project of the previous one do
        // not carry over. The request count is not reset, as it has to stay 0 throughout.
        SetUp();
        WriteLastBackDate(at("2026-03-01 10:00"));
        c.setUp();
        tick("2026-03-10 12:00");
        EXPECT_EQ(requests, 0);
        TRegistry registry;
        OpenAppRegistryKey(&registry);
        // A request noted without a question would keep the agent silent for the rest of the day,
        // even if the schedule fell due.
        EXPECT_FALSE(registry.ValueExists("LastBackDateRequest"));
    }
    EXPECT_TRUE(prompt.asked.empty());
}

TEST_F(AgentCheck, NoBackupYetCountsAsLongAgo)
{
    // SetUp removed LastBackDate and nothing writes it here. Being due with "4" weeks shows that a
    // missing value is read as a date at least 28 days back.
    schedule(2, "4");
    tick("2026-03-10 12:00");
    EXPECT_EQ(requests, 1);
}

TEST_F(AgentCheck, StartOpensTheProjectInVelmoraOrWithTheDesktop)
{
    schedule(1, "1");
    answer = ModalResult::mrYes;
    // No main program lies in the folder yet, so the start fails and the project goes to the
    // desktop's default program as a file URL.
    tick("2026-03-10 12:00");
    ASSERT_EQ(requests, 1);
    EXPECT_EQ(launcher.opened, QList<QUrl>{QUrl::fromLocalFile(project)});
    EXPECT_TRUE(launcher.started.program.isEmpty());

    const QString velmora = installVelmora();
    // A new day is needed, since the first request has used up the 10th. With the program in place
    // the list of opened files must stay at one entry.
    tick("2026-03-11 12:00");
    ASSERT_EQ(requests, 2);
    EXPECT_EQ(launcher.started.program, velmora);
    EXPECT_EQ(launcher.started.args, QStringList{project});
    EXPECT_EQ(launcher.opened.size(), 1);
}

TEST_F(AgentCheck, AnotherKindOfProjectGivesTheMessageAtEachCheckAndNoRequest)
{
    // Writes the switch and a good project first; the block below then changes the project's type
    // and keeps a daily schedule, so the type is the only reason left to refuse it.
    schedule(1, "1");
    {
        qx_ProjectFile::TProjectFile prj;
        prj.SetFileName(project);
        prj.OpenFile(false);
        auto* info = prj.AddElementXML("PROJ_INFO", prj.AddElementXML("VLPROJECT", nullptr));
        prj.WriteInteger(info, "ProjType", 0);
        prj.WriteInteger(info, "DVal1", 1);
        prj.WriteString(info, "DVal2", "1");
        prj.FlushXML();
        prj.CloseFile();
    }
    tick("2026-03-10 12:00");
    // No request was noted at the first tick, so the once-a-day limit does not apply and the file
    // is read, and complained about, a second time.
    tick("2026-03-10 12:05");
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(prompt.asked.size(), 2u);
}

TEST_F(AgentCheck, HostileProjectsCrashNothing)
{
    // Without the switch the timer would turn back before it opened any of these files.
    WriteBackDate(true);
    // An empty file, 4096 patterned bytes and twelve 0xFF bytes. The only demand is that each tick
    // returns with the timer running, which tick() checks.
    const QByteArray hostile[] = {
        QByteArray(),
        testing_support::PatternBytes(4096, 11),
        QByteArray(12, '\xff'),
    };
    for (const QByteArray& bytes : hostile) {
        QFile file(project);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        tick("2026-03-10 12:00");
    }
    for (const QString& text : {QString("abc"), QString("99;99"), QString(10000, u'7')})
        for (int kind = 1; kind <= 5; ++kind) {
            // Starts each of the 15 combinations from a fresh project rather than from what the
            // last save left.
            QFile::remove(project);
            schedule(kind, text);
            tick("2026-03-10 12:00");
            TRegistry registry;
            OpenAppRegistryKey(&registry);
            // All ticks fall on the same day, so a request noted by one combination would keep the
            // next from reaching BackupIsDue.
            registry.DeleteValue("LastBackDateRequest");
        }
}

// ---- The settings and the request inside the agent -----------------------------------

TEST_F(AgentCheck, SettingsOpenedFromTheRequestStartNothing)
{
    // Scheduling starts switched off, so that ticking the box below really turns it on and calls
    // OnScheduleOn.
    schedule(1, "1", false);
    // An agent program that could be started lies where one is expected, so an empty launcher
    // record means none was tried, not that none was found.
    const QString agentProgram = tmp.Write("program/Data/HLV", "#!/bin/sh\n");
    QFile::setPermissions(agentProgram, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The form's constructor has already written this entry; without removing it the last check
    // would pass on the old file.
    QFile::remove(AgentAutoRunPath());

    DlgRequest::TFormHolvaneRequest request;
    bool answered = false;
    // Queued beforehand, because BtnSettingClick blocks in the dialog's own event loop, and it is
    // that loop which runs this code.
    QTimer::singleShot(0, [&] {
        auto* settings = qobject_cast<TFormHolvaneSettings*>(QApplication::activeModalWidget());
        ASSERT_NE(settings, nullptr);
        settings->grab().save(QCoreApplication::applicationDirPath() + "/HLV-settings.png");
        settings->CheckBoxOnceHolvane->setChecked(true);
        settings->BtnSave->click();
        answered = true;
    });
    request.BtnSettingClick();
    // Shows that the code above ran to its end, so the checks below speak of a saved dialog and
    // not of one that was never reached.
    ASSERT_TRUE(answered);
    EXPECT_TRUE(launcher.started.program.isEmpty());
    EXPECT_TRUE(ReadBackDate());
    // The running agent puts its own autostart entry back instead.
    EXPECT_TRUE(ReadAll(AgentAutoRunPath()).contains(QFile::encodeName(QCoreApplication::applicationFilePath())));
}

TEST(AgentRequest, ButtonsAndTexts)
{
    DlgRequest::TFormHolvaneRequest request;
    EXPECT_EQ(request.BtnOk->text(), "Запустить");
    EXPECT_TRUE(request.BtnOk->isDefault());
    EXPECT_EQ(request.BtnCancel->text(), "Отмена");
    EXPECT_EQ(request.BtnSetting->text(), "Параметры");
    // The click has to be queued before exec(), which does not return until a button ends it. The
    // dialog can be run a second time because done() only hides it.
    QTimer::singleShot(0, [&] { request.BtnOk->click(); });
    EXPECT_EQ(request.exec(), ModalResult::mrYes);
    QTimer::singleShot(0, [&] { request.BtnCancel->click(); });
    EXPECT_EQ(request.exec(), ModalResult::mrCancel);
    // The pictures are for looking at; no check depends on them.
    request.show();
    request.grab().save(QCoreApplication::applicationDirPath() + "/TFormHolvaneRequest.png");
    Main::AgentIcon().pixmap(64, 64).save(QCoreApplication::applicationDirPath() + "/HLV-icon.png");
}

// ---- The autostart entry ------------------------------------------------------------------

TEST(AgentAutoRunEntry, NamesTheAgentAndPassesTheValidator)
{
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is missing (desktop-file-utils; scripts/deps installs it)";
    TempFolder tmp;
    // A plain path, one with a space and Cyrillic letters, and one with the characters that the
    // Exec key treats specially: quotes, dollar, backquote, backslash and percent.
    const QString paths[] = {"/opt/velmora/Data/HLV", "/home/u/Мои программы/Data/HLV",
                             R"(/tmp/a "b" $c `d` \e %f/Data/HLV)"};
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(Main::WriteAutoRunEntry(path));
        const QString entry = ReadAll(AgentAutoRunPath());
        EXPECT_TRUE(entry.contains("Type=Application\n"));
        // Hidden=true in an autostart entry makes the desktop skip it, so the key must not be left
        // in the file.
        EXPECT_FALSE(entry.contains("Hidden"));
        QProcess validate;
        validate.start(validator, {AgentAutoRunPath()});
        ASSERT_TRUE(validate.waitForFinished(60000));
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
    }
    // Quoted for the Exec key, then escaped as every value is.
    const QString exec = R"(Exec="/tmp/a \\"b\\" \\$c \\`d\\` \\\\e %%f/Data/HLV")";
    // The file still holds the last path of the loop. A quote becomes \" by quoting and \\" by
    // escaping, one backslash grows to two and then four, and a percent sign is doubled so that %f
    // is not read as a field code.
    EXPECT_TRUE(ReadAll(AgentAutoRunPath()).contains(exec.toUtf8())) << ReadAll(AgentAutoRunPath()).toStdString();
}

// ---- The agent as a program -----------------------------------------------------------------

class AgentProgram : public ::testing::Test {
protected:
    QProcess* start()
    {
        auto* p = new QProcess;
        // The vector owns the process; the returned pointer is good until the fixture is
        // destroyed.
        processes.emplace_back(p);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Home, settings and runtime folders all point into the temporary folder, so the agent
        // leaves the user's own autostart entry alone and does not meet the lock of an agent
        // already running. Agents started by the same test share them and so compete for one lock.
        env.insert("HOME", home.Path());
        env.insert("XDG_CONFIG_HOME", home.File(".config"));
        env.insert("XDG_DATA_HOME", home.File(".local/share"));
        env.insert("XDG_CACHE_HOME", home.File(".cache"));
        env.insert("XDG_RUNTIME_DIR", runtime());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p->setProcessEnvironment(env);
        p->start(VELMORA_HLV_PROGRAM, {""});
        EXPECT_TRUE(p->waitForStarted(60000));
        return p;
    }
    QString runtime()
    {
        const QString folder = home.File("run");
        QDir().mkpath(folder);
        // Qt expects the runtime folder to be open to its owner only, mode 0700.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return folder;
    }
    QString entry() const { return home.File(".config/autostart/VelmoraAgent.desktop"); }
    // Waits for the first agent's autostart entry: written once it holds the lock.
    bool waitForEntry(QProcess* agent)
    {
        // Also stops waiting when the agent has ended, so a failed start does not cost the full
        // minute; the second look at the file then decides.
        return QTest::qWaitFor([&] { return QFile::exists(entry()) || agent->state() == QProcess::NotRunning; },
                               60000) &&
               QFile::exists(entry());
    }
    // An agent that holds the lock does not end by itself. It is killed and waited for here,
    // before the temporary home is removed.
    void TearDown() override
    {
        for (auto& p : processes)
            if (p->state() != QProcess::NotRunning) {
                ::kill(pid_t(p->processId()), SIGKILL);
                p->waitForFinished(60000);
            }
    }

    TempFolder home;
    std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(AgentProgram, OneAgentPerUserAndADeadOnesLockIsTakenOver)
{
    QProcess* first = start();
    ASSERT_TRUE(waitForEntry(first));
    const QString text = ReadAll(entry());
    EXPECT_TRUE(text.contains(QString("Exec=\"%1\"").arg(QFileInfo(VELMORA_HLV_PROGRAM).absoluteFilePath())))
        << text.toStdString();
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    if (!validator.isEmpty()) {
        QProcess validate;
        validate.start(validator, {entry()});
        ASSERT_TRUE(validate.waitForFinished(60000));
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
    }

    // The lock is held by now, because the entry is written only after it was taken. The second
    // agent must end by itself with 0 and leave the first one running.
    QProcess* second = start();
    ASSERT_TRUE(second->waitForFinished(60000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);

    // An agent that died without a word leaves its lock behind.
    ::kill(pid_t(first->processId()), SIGKILL);
    // Waiting also clears the dead process from the system's table; until then its id would still
    // look alive to the lock's check.
    ASSERT_TRUE(first->waitForFinished(60000));
    // The first agent's file would satisfy waitForEntry at once, so only a fresh one can prove
    // that the third agent got the lock.
    QFile::remove(entry());
    QProcess* third = start();
    ASSERT_TRUE(waitForEntry(third));
    EXPECT_EQ(third->state(), QProcess::Running);
}
