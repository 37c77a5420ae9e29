/*
 * Decides when a backup is due and brings the user to it. A repeating timer reads the on/off
 * switch and the time of the last request, then loads the schedule from the project file, and
 * BackupIsDue compares it with the last backup and the current time. When due, the request time is
 * stored, the question shown, and a yes opens the project in the main program or with the
 * desktop's default. RunAgent ties this together and must fix the program path and take the lock
 * before it builds the form.
 */
#include "agent/Main.h"

#include "agent/DlgRequest.h"
#include "backup/Compressor.h"
#include "backup/DlgHolvaneSettings.h"
#include "foundation/AppRegistry.h"
#include "foundation/ProgramFolder.h"
#include "platform/Clock.h"
#include "platform/DesktopShell.h"
#include "platform/FileReplace.h"
#include "platform/FileTypeRegistration.h"
#include "platform/Prompt.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLockFile>
#include <QPainter>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>

using namespace HolvaneSchedule;

namespace Main {

const QString AgentCaption = QStringLiteral("Велмора - Резервное копирование данных");

namespace {

constexpr int CheckIntervalMs = 300000;
constexpr qint64 MsecsPerDay = 86400000;

// The lock's name: the product's word and a fixed tail, so no other program
// takes it by chance.
const QString LockName = QStringLiteral("velmorak3v9qz7m2xw8hp4tj6rb1n");

// A local date-time as a count of milliseconds of the wall clock, the way the
// schedule has always compared times: days and time of day as shown.
qint64 wallMs(const QDateTime& value)
{
    const QDateTime local = value.toLocalTime();
    // The epoch is arbitrary, since results are only compared or subtracted; 1900-01-01 00:00 is 2
    // * 86400000. A day counts 24 hours here even when the clock change makes it 23 or 25.
    return QDate(1899, 12, 30).daysTo(local.date()) * MsecsPerDay + local.time().msecsSinceStartOfDay();
}

} // namespace

// ---- The schedule ------------------------------------------------------------------

int DayOfWeekNormal(const QDate& Date)
{
    return Date.dayOfWeek();
}

QDate GetDate_NumDayOfWeek(const QDate& Today, int DayofWeek, int DayNum, bool& Found)
{
    Found = false;
    int seen = 0;
    // The counter moves only on a matching weekday, because && skips it otherwise. For March 2026,
    // weekday 7 and DayNum 4 it passes the 1st, 8th and 15th and returns the 22nd. DayNum 0
    // matches nothing, as the first comparison is already with 1.
    for (int day = 1; day <= Today.daysInMonth(); ++day) {
        const QDate date(Today.year(), Today.month(), day);
        if (DayOfWeekNormal(date) == DayofWeek && ++seen == DayNum) {
            Found = true;
            return date;
        }
    }
    return {};
}

qint64 WholeDaysBetween(const QDateTime& Last, const QDateTime& Now)
{
    return (wallMs(Now) - wallMs(Last)) / MsecsPerDay;
}

bool BackupIsDue(int DVal1, const QString& DVal2, const QDateTime& Last, const QDateTime& Now)
{
    const QDate today = Now.toLocalTime().date();
    int first = 0;
    int second = 0;
    switch (DVal1) {
    case hskDays:
        return WholeDaysBetween(Last, Now) >= Number(DVal2);
    case hskWeeks: {
        // A negative count must not round toward zero: -1 day gives -((1 + 6) / 7) = -1 week,
        // where plain division would give 0 and satisfy N = 0.
        const qint64 days = WholeDaysBetween(Last, Now);
        // Whole weeks, rounded down also before the last backup.
        const qint64 weeks = days >= 0 ? days / 7 : -((-days + 6) / 7);
        return weeks >= Number(DVal2);
    }
    case hskWeekdays:
        // Last plays no part in this kind, so it stays due all day even after a backup; the
        // once-a-day limit in TimerStartBackTimer is what stops repeated questions.
        return DVal2.contains(QChar(u'0' + DayOfWeekNormal(today)));
    case hskMonths: {
        SplitPair(DVal2, first, second);
        const QDate last = Last.toLocalTime().date();
        // Calendar months, not elapsed time: December 2025 to January 2026 is 12 + (1 - 12) = 1,
        // however few days lie between.
        const qint64 months = (qint64(today.year()) - last.year()) * 12 + (qint64(today.month()) - last.month());
        // Day 31 in a month of 30 days is its 30th.
        const int day = std::min(first, today.daysInMonth());
        return months >= second && today.day() >= day;
    }
    case hskWeekdayOfMonth: {
        SplitPair(DVal2, first, second);
        // Both numbers count from zero, so "3;6" is the fourth Sunday. The check comes before the
        // + 1 below, which would overflow for the largest int.
        if (first < 0 || first > 5 || second < 0 || second > 6)
            return false;
        bool found = false;
        const QDate date = GetDate_NumDayOfWeek(today, second + 1, first + 1, found);
        if (!found)
            return false;
        const qint64 midnight = wallMs(QDateTime(date, QTime(0, 0)));
        // Once the date has come, this stays true until a backup is made on or after it, or the
        // month ends; next month looks at its own date only.
        return wallMs(Last) < midnight && wallMs(Now) >= midnight;
    }
    default:
        return false;
    }
}

// ---- Where things are ----------------------------------------------------------------

// The agent's picture: a disc with a clock face on it.
QIcon AgentIcon()
{
    QPixmap picture(64, 64);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient shine(QPointF(26, 24), 36);
    shine.setColorAt(0, QColor(0xE8, 0xF1, 0xFA));
    shine.setColorAt(1, QColor(0x5B, 0x8D, 0xC9));
    p.setPen(QPen(QColor(0x2C, 0x4E, 0x7A), 2));
    p.setBrush(shine);
    p.drawEllipse(QPointF(32, 32), 29, 29);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(32, 32), 12, 12);
    p.setPen(QPen(QColor(0x2C, 0x4E, 0x7A), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(32, 32), QPointF(32, 24));
    p.drawLine(QPointF(32, 32), QPointF(38, 35));
    return QIcon(picture);
}

QString MainProgramPath()
{
    // ProgramPath ends with a slash, so "program/Data/" becomes "program/Data/../velmora" and
    // cleans to "program/velmora".
    return QDir::cleanPath(ProgramPath + QStringLiteral("../velmora"));
}

QString SingleInstanceLockPath()
{
    // Agents of one user must arrive at the same path here, or the lock would keep none of them
    // out.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + u'/' + LockName + QStringLiteral(".lock");
}

QString AutoRunEntryText(const QString& Path)
{
    // Both values go in with a single arg() call, so a "%1" or "%2" inside the path is not taken
    // for a placeholder.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=%1\n"
                          "Exec=%2\n"
                          "Terminal=false\n"
                          "NoDisplay=true\n")
        .arg(AgentCaption, DesktopExecArgument(Path));
}

bool WriteAutoRunEntry(const QString& Path)
{
    const QString entry = AgentAutoRunPath();
    if (!QDir().mkpath(QFileInfo(entry).absolutePath()))
        return false;
    return ReplaceFileContents(entry, AutoRunEntryText(Path).toUtf8());
}

void ShowAgentSettings(QWidget* Owner)
{
    TFormHolvaneSettings form(Owner);
    form.OnScheduleOn = [] { WriteAutoRunEntry(QCoreApplication::applicationFilePath()); };
    form.exec();
}

// ---- The main form ----------------------------------------------------------------------

TMainForm::TMainForm(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(AgentCaption);
    // Rewritten at each start, so the entry follows the program if it was moved. A failed write is
    // ignored, and the agent still serves this session.
    SetAutoRun(QCoreApplication::applicationFilePath());

    TimerStartBack = new QTimer(this);
    TimerStartBack->setObjectName(QStringLiteral("TimerStartBack"));
    TimerStartBack->setInterval(CheckIntervalMs);
    connect(TimerStartBack, &QTimer::timeout, this, &TMainForm::TimerStartBackTimer);
    // The first check comes one full interval after the start, not at once.
    TimerStartBack->start();
}

TMainForm::~TMainForm() = default;

bool TMainForm::SetAutoRun(const QString& Path)
{
    return WriteAutoRunEntry(Path);
}

void TMainForm::TimerStartBackTimer()
{
    // The question runs its own event loop, in which this timer would go on ticking and open a
    // second question above the first.
    TimerStartBack->stop();
    try {
        if (ReadBackDate()) {
            // A request made today, whatever its answer, is the last one of the day.
            const QDateTime today(Clock::Now().date(), QTime(0, 0));
            // Strictly later, so a request at exactly 00:00 also counts for that day. After one on
            // 10 March at 12:00, the midnight of the 10th is earlier and nothing is asked; from 11
            // March 00:00 it is later and the check goes on.
            if (wallMs(today) > wallMs(ReadLastBackDateRequest()))
                CheckSchedule();
        }
    } catch (const std::exception&) {
        // The next tick of the timer asks again.
        LogSwallowed("TMainForm.TimerStartBackTimer");
    }
    // Needed when loading throws, since CheckSchedule then does not reach its own reset.
    HVL.reset();
    TimerStartBack->start();
}

void TMainForm::CheckSchedule()
{
    QString project;
    try {
        project = HolvaneProjectPath();
    } catch (const std::exception&) {
        // Without the data folder there is no schedule to check.
        LogSwallowed("TMainForm.CheckSchedule");
        return;
    }
    if (!QFileInfo::exists(project))
        return;
    HVL = std::make_unique<THolvaneLoader>();
    HVL->FPrjName = project;
    const bool loaded = HVL->LoadSettingFromFile(project);
    // A failed load becomes hskNone, which BackupIsDue answers with false.
    DVal1 = loaded ? HVL->FDVal1 : hskNone;
    DVal2 = loaded ? HVL->FDVal2 : QString();
    dVal = HVL->FDiskType;
    HVL.reset();
    // Must be set before the next call, which reads this field instead of taking a parameter.
    LastBackDate = ReadLastBackDate();
    RequestBackupIfDue(DVal1, DVal2);
}

void TMainForm::RequestBackupIfDue(int DVal1, const QString& DVal2)
{
    const QDateTime now = Clock::Now();
    if (!BackupIsDue(DVal1, DVal2, LastBackDate, now))
        return;
    DlgRequest::TFormHolvaneRequest request;
    // Stored before the question opens, so that closing it, or the agent ending while it waits,
    // still uses up today's request.
    WriteLastBackDateRequest(now);
    const int answer = ShowRequest ? ShowRequest(request) : request.exec();
    if (answer != ModalResult::mrYes)
        return;
    try {
        // Looked up again, because the question may have stood open for hours and the project may
        // be gone by now.
        const QString project = HolvaneProjectPath();
        if (QFileInfo::exists(project))
            OpenBackupProject(project);
    } catch (const std::exception&) {
        LogSwallowed("TMainForm.RequestBackupIfDue");
    }
}

void TMainForm::OpenBackupProject(const QString& Project)
{
    // Velmora itself when it lies beside the agent's folder; otherwise whatever
    // the desktop opens backup projects with.
    const QString program = MainProgramPath();
    // A result above 32 means the program was started, the convention of ShellExecute.
    if (DesktopShell::StartProgram(program, {Project}, QFileInfo(program).absolutePath()) > 32)
        return;
    DesktopShell::OpenWithDefault(Project);
}

// ---- The program -------------------------------------------------------------------------

int RunAgent()
{
    InitProgramPath();
    // Otherwise closing the question, often the only visible window, would end the agent.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(AgentIcon());
    QLockFile lock(SingleInstanceLockPath());
    // Held for the whole session; a lock left by an agent that died is taken over.
    lock.setStaleLockTime(0);
    // Tried once without waiting, and before the form exists, so a second agent neither rewrites
    // the autostart entry nor starts a timer.
    if (!lock.tryLock(0))
        return 0;
    TMainForm form;
    return QApplication::exec();
}

} // namespace Main
