#pragma once

// The backup agent HLV: a program without a window that starts with the
// user's session, checks the backup schedule every five minutes and, when a
// backup is due, asks the user once a day whether to run it; "Запустить"
// opens the backup project in Velmora.
//
// It meets the main program only through the backup project, the values of
// the settings key and the program files: no message and no lock crosses.

#include "backup/HolvaneProj.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QIcon;
class QLockFile;
class QTimer;

namespace DlgRequest {
class TFormHolvaneRequest;
}

namespace Main {

// "Велмора - Резервное копирование данных"
extern const QString AgentCaption;

// ---- The schedule ------------------------------------------------------------------

// Monday 1 to Sunday 7.
int DayOfWeekNormal(const QDate& Date);

// The DayNum-th DayofWeek (1 Monday to 7 Sunday) of Today's month; Found
// tells whether the month has one (an invalid date otherwise).
QDate GetDate_NumDayOfWeek(const QDate& Today, int DayofWeek, int DayNum, bool& Found);

// Whole days from Last to Now, truncated toward zero. Both are taken as the
// local date and time of day they show, so a change of summer time in
// between moves nothing: 10:00 three days later is three whole days.
qint64 WholeDaysBetween(const QDateTime& Last, const QDateTime& Now);

// Whether the schedule (DVal1, DVal2) calls for a backup at Now when the last
// one ended at Last:
//   1 whole days since Last >= N;  2 whole weeks >= N;  3 today's weekday
//   digit is in the text;  4 "D;M": months since Last, years counted, >= M and
//   today >= day D (a D past the month's end is its last day);  5 "K;W": this
//   month's (K+1)-th weekday W+1 has begun and Last lies before it.
// A value that is no number counts as 0; any other kind is never due.
bool BackupIsDue(int DVal1, const QString& DVal2, const QDateTime& Last, const QDateTime& Now);

// ---- Where things are ----------------------------------------------------------------

// The agent's picture (its request and settings windows): a disc with a clock face.
QIcon AgentIcon();

// Velmora, one folder above the agent ("<program>/velmora" beside "<program>/Data/HLV").
QString MainProgramPath();

// The lock that keeps one agent per user, in the runtime folder.
QString SingleInstanceLockPath();

// The agent's autostart entry (a desktop entry that starts Path).
QString AutoRunEntryText(const QString& Path);
// Writes it into the XDG autostart folder through a temporary file; true when written.
bool WriteAutoRunEntry(const QString& Path);

// The schedule settings dialog as the agent shows it: switching scheduling on
// puts the agent's own autostart entry back instead of starting an agent.
void ShowAgentSettings(QWidget* Owner);

// ---- The main form ----------------------------------------------------------------------

class TMainForm : public QWidget {
    Q_OBJECT
public:
    // FormCreate: the autostart entry and the five-minute timer. The form
    // itself is never shown, and nothing else of the agent is in sight until
    // it asks.
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // Puts the agent into the user's autostart at every start, so the entry
    // returns after the main program removed it.
    bool SetAutoRun(const QString& Path);

    // The five-minute check: stops the timer, asks when scheduling is on, no
    // request was made today and the schedule is due; starts the timer again.
    void TimerStartBackTimer();
    // Loads the schedule from the backup project and the time of the last
    // backup, then RequestBackupIfDue.
    void CheckSchedule();
    // When due: notes the request time, asks, and on "Запустить" opens the
    // backup project in Velmora.
    void RequestBackupIfDue(int DVal1, const QString& DVal2);

    // Shows the request modally and gives its modal result (mrYes for
    // "Запустить"); tests answer here.
    std::function<int(DlgRequest::TFormHolvaneRequest& Request)> ShowRequest;

    QTimer* TimerStartBack = nullptr;

    int DVal1 = 0;
    QString DVal2;
    int dVal = 0;
    // Only while a check runs.
    std::unique_ptr<THolvaneLoader> HVL;
    QDateTime LastBackDate;

private:
    void OpenBackupProject(const QString& Project);
};

// The program: one agent per user (a second one, or one that cannot take the
// lock, ends at once with 0), then the hidden main form until the session
// ends. Needs the application object.
int RunAgent();

} // namespace Main
