#pragma once

// The backup schedule: its fields in the backup project, their loader, the
// text form of the schedule values, and the settings values that the program
// and the agent HLV share.
//
// The backup project "Holvane/BackUpData.vlp" (per-user data folder) is an
// older-generation project container whose "PROJ_INFO" element holds
// "ProjType" (14), "DVal1" (the schedule kind), "DVal2" (its values as text),
// "DiskType" and "Once" (scheduling on). The rest of the document (the
// backup's file list, written by the compilation) is left as it stands.

#include <QDateTime>
#include <QString>

#include <array>

namespace qx_ProjectFile {
class TProjectFile;
}

// The backup project's type number.
constexpr int HolvaneProjectType = 14;

// "<data>/Holvane/BackUpData.vlp", its folder made when missing.
QString HolvaneProjectPath();

// ---- Schedule values ------------------------------------------------------

// DVal1, the schedule kind, and the DVal2 text of each:
//   1 every N days ("3"), 2 every N weeks ("2"),
//   3 on the ticked weekdays, Monday "1" to Sunday "7" in order ("135"),
//   4 on day D of every M-th month ("15;3"),
//   5 on the K-th (0 first to 3 fourth) weekday W (0 Monday to 6 Sunday) of the month ("2;5").
// 0 or any other number is no schedule.
enum THolvaneScheduleKind : int {
    hskNone = 0,
    hskDays = 1,
    hskWeeks = 2,
    hskWeekdays = 3,
    hskMonths = 4,
    hskWeekdayOfMonth = 5
};

namespace HolvaneSchedule {

// A decimal number (spaces around it and a sign allowed); 0 for any other
// text, one out of range included.
int Number(const QString& Text);

// The numbers before and after the first ";" ("15;3" gives 15 and 3). A text
// without ";" is all first part; a part that is no number gives 0.
void SplitPair(const QString& Text, int& First, int& Second);
QString JoinPair(int First, int Second);

// Monday first.
using TWeekdays = std::array<bool, 7>;
// "135" for Monday, Wednesday and Friday.
QString WeekdaysToText(const TWeekdays& Days);
// A day is ticked when its digit occurs anywhere in the text.
TWeekdays TextToWeekdays(const QString& Text);

} // namespace HolvaneSchedule

// ---- The loader -------------------------------------------------------------

// Reads and writes the schedule fields of a backup project. Failures are
// caught: a file that cannot be read changes nothing, one that cannot be
// written is left as it was.
class THolvaneLoader {
public:
    THolvaneLoader() { Clear(); }

    // Kept for the callers that reset a loader; the fields keep their values.
    void Clear() {}

    // Opens FPrjName through ProjectFile and reads the fields; a project of
    // another type shows "Указанный файл не является проектом резервного
    // копирования данных. Выберите другой файл." and keeps the fields.
    // True when the fields were read.
    bool LoadSettingFromProject(qx_ProjectFile::TProjectFile& ProjectFile);
    // Replaces the children of "PROJ_INFO" (made with the root "VLPROJECT"
    // when the document has no root) by the fields and writes the file
    // ProjectFile is open on. True when written.
    bool SaveSettingToProject(qx_ProjectFile::TProjectFile& ProjectFile);

    // LoadSettingFromProject on FileName (which becomes FPrjName).
    bool LoadSettingFromFile(const QString& FileName);
    // Writes the fields into FileName, keeping every other element of an
    // existing project. A file that exists but cannot be read as a project is
    // not touched (false): rewriting it would lose what it holds.
    bool SaveSettingToFile(const QString& FileName);

    QString FPrjName;
    qint32 FDVal1 = 0;
    QString FDVal2;
    qint32 FDiskType = 0;
    bool FOnce = false;
};

// ---- Values shared with the agent ---------------------------------------------

// The values live under the settings key. Writes that fail are dropped; a
// value that is missing or cannot be read gives the fallback.

// BackDate: scheduling on (1) or off (0).
void WriteBackDate(bool On);
bool ReadBackDate();

// The time of the end of the last completed backup, and of the agent's last
// request; local date-times. Missing or unreadable: 1900-01-01.
void WriteLastBackDate(const QDateTime& Value);
QDateTime ReadLastBackDate();
void WriteLastBackDateRequest(const QDateTime& Value);
QDateTime ReadLastBackDateRequest();
// 1900-01-01 00:00, the "long ago" of a value never written.
QDateTime LongAgo();
