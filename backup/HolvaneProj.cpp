/*
 * Moves the backup schedule between the project file, the settings key shared with the agent, and
 * the text form that the schedule controls edit. THolvaneLoader carries the project fields:
 * loading opens the container, checks the type and copies the fields out, while saving first reads
 * an existing file so that its other elements survive the rewrite. The registry functions open the
 * key anew on each call and keep no state. Standard exceptions in file and registry work are
 * caught and logged, so callers see only a false result or a fallback value.
 */
#include "backup/HolvaneProj.h"

#include "foundation/AppRegistry.h"
#include "foundation/UserFolders.h"
#include "foundation/ZelLocalization.h"
#include "foundation/qx_ProjectFile.h"
#include "platform/Prompt.h"

#include <QFileInfo>

using qx_ProjectFile::TProjectFile;

namespace {

const QString sNotBackupProject =
    QStringLiteral("Указанный файл не является проектом резервного копирования данных. Выберите другой файл.");

const QString RootTag = QStringLiteral("VLPROJECT");
const QString InfoTag = QStringLiteral("PROJ_INFO");
const QString ProjTypeTag = QStringLiteral("ProjType");
const QString DVal1Tag = QStringLiteral("DVal1");
const QString DVal2Tag = QStringLiteral("DVal2");
const QString DiskTypeTag = QStringLiteral("DiskType");
const QString OnceTag = QStringLiteral("Once");

const QString BackDateValue = QStringLiteral("BackDate");
const QString LastBackDateValue = QStringLiteral("LastBackDate");
const QString LastBackDateRequestValue = QStringLiteral("LastBackDateRequest");

// A key that does not open skips the write silently; only an exception is logged. The caller is
// not told either way, so a failed write shows up later as the old date.
void writeDate(const QString& name, const QDateTime& value)
{
    try {
        TRegistry registry;
        if (OpenAppRegistryKey(&registry))
            registry.WriteDateTime(name, value);
    } catch (const std::exception&) {
        LogSwallowed("HolvaneProj.writeDate");
    }
}

// Three cases end in LongAgo(): the key does not open, the value is absent, or reading it throws.
// Only the last is logged.
QDateTime readDate(const QString& name)
{
    try {
        TRegistry registry;
        if (OpenAppRegistryKey(&registry) && registry.ValueExists(name))
            return registry.ReadDateTime(name);
    } catch (const std::exception&) {
        // An unreadable date counts as long ago, so the backup is due.
        LogSwallowed("HolvaneProj.readDate");
    }
    return LongAgo();
}

} // namespace

QString HolvaneProjectPath()
{
    return GetAppDataSubFolder(QStringLiteral("Holvane/BackUpData.vlp"));
}

// ---- Schedule values --------------------------------------------------------------

namespace HolvaneSchedule {

// The ok flag separates a real number from junk: " 7 " gives 7, while "7 days", "" and
// "99999999999" give 0.
int Number(const QString& Text)
{
    bool ok = false;
    const int value = Text.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

// Only the first ";" splits, so in "15;3;9" the second part is "3;9", which is no number: the
// result is 15 and 0.
void SplitPair(const QString& Text, int& First, int& Second)
{
    const qsizetype at = Text.indexOf(u';');
    if (at < 0) {
        First = Number(Text);
        Second = 0;
        return;
    }
    First = Number(Text.left(at));
    Second = Number(Text.mid(at + 1));
}

QString JoinPair(int First, int Second)
{
    return QString::number(First) + u';' + QString::number(Second);
}

QString WeekdaysToText(const TWeekdays& Days)
{
    QString text;
    for (int day = 0; day < 7; ++day)
        if (Days[day])
            text += QChar(u'1' + day);
    return text;
}

// Order, repeats and other characters do not matter, so "5319" ticks Monday, Wednesday and Friday,
// and WeekdaysToText would write it back as "135".
TWeekdays TextToWeekdays(const QString& Text)
{
    TWeekdays days{};
    for (int day = 0; day < 7; ++day)
        days[day] = Text.contains(QChar(u'1' + day));
    return days;
}

} // namespace HolvaneSchedule

// ---- The loader ---------------------------------------------------------------------

bool THolvaneLoader::LoadSettingFromProject(TProjectFile& ProjectFile)
{
    try {
        ProjectFile.SetFileName(FPrjName);
        ProjectFile.OpenFile(true);
    } catch (const std::exception&) {
        // The loader keeps its previous values.
        LogSwallowed("THolvaneLoader.LoadSettingFromProject");
        return false;
    }
    try {
        const auto* info = ProjectFile.GetElementXML(InfoTag, nullptr);
        // Only the type's low byte names it, as the compilation reads it too.
        const qint32 type = info ? ProjectFile.ReadInteger(info, ProjTypeTag, 0) : 0;
        // A stored 270 (0x10E) has the low byte 14 and passes. A document without PROJ_INFO counts
        // as type 0 and is refused, so info is never null past this check.
        if ((type & 0xFF) != HolvaneProjectType) {
            // Closed before the message box, so that the file is not held open while the user
            // reads it.
            ProjectFile.CloseFile();
            Prompt().MessageBox(sNotBackupProject, sAttention, MessageBoxFlags::MB_OK | MessageBoxFlags::MB_ICONERROR);
            return false;
        }
        FDVal1 = ProjectFile.ReadInteger(info, DVal1Tag, 0);
        FDVal2 = ProjectFile.ReadString(info, DVal2Tag, QString());
        FDiskType = ProjectFile.ReadInteger(info, DiskTypeTag, 0);
        FOnce = ProjectFile.ReadBoolean(info, OnceTag, true);
        ProjectFile.CloseFile();
        return true;
    } catch (const std::exception&) {
        LogSwallowed("THolvaneLoader.LoadSettingFromProject");
        return false;
    }
}

bool THolvaneLoader::SaveSettingToProject(TProjectFile& ProjectFile)
{
    try {
        TElementDocXML* root = ProjectFile.GetRoot();
        TElementDocXML* info = nullptr;
        // A root means an existing document was read: only PROJ_INFO is emptied and refilled, and
        // its siblings stay. Without a root this is a new project, and both elements are made.
        if (root) {
            info = ProjectFile.GetElementXML(InfoTag, root);
            if (info)
                info->Clear();
            else
                info = root->AddElement(InfoTag);
        } else {
            root = ProjectFile.AddElementXML(RootTag, nullptr);
            info = ProjectFile.AddElementXML(InfoTag, root);
        }
        ProjectFile.WriteInteger(info, ProjTypeTag, HolvaneProjectType);
        ProjectFile.WriteInteger(info, DVal1Tag, FDVal1);
        ProjectFile.WriteString(info, DVal2Tag, FDVal2);
        ProjectFile.WriteInteger(info, DiskTypeTag, FDiskType);
        ProjectFile.WriteBoolean(info, OnceTag, FOnce);
        ProjectFile.FlushXML();
        ProjectFile.CloseFile();
        return true;
    } catch (const std::exception&) {
        // The caller learns it from the result.
        LogSwallowed("THolvaneLoader.SaveSettingToProject");
        return false;
    }
}

// FPrjName takes the new name before the load, so it stays changed even when the result is false.
bool THolvaneLoader::LoadSettingFromFile(const QString& FileName)
{
    FPrjName = FileName;
    TProjectFile project;
    return LoadSettingFromProject(project);
}

bool THolvaneLoader::SaveSettingToFile(const QString& FileName)
{
    TProjectFile project;
    try {
        project.SetFileName(FileName);
        // The document read stays in the container when it is reopened for
        // writing, so the file list goes back into the file with the fields.
        if (QFileInfo::exists(FileName))
            project.OpenFile(true);
        // Reached only when the file is new or was read without an exception: a failed read leaves
        // the block above, before the file is opened for writing.
        project.OpenFile(false);
    } catch (const std::exception&) {
        // The caller learns it from the result.
        LogSwallowed("THolvaneLoader.SaveSettingToFile");
        return false;
    }
    return SaveSettingToProject(project);
}

// ---- Values shared with the agent -----------------------------------------------------

void WriteBackDate(bool On)
{
    try {
        TRegistry registry;
        if (OpenAppRegistryKey(&registry))
            registry.WriteBool(BackDateValue, On);
    } catch (const std::exception&) {
        LogSwallowed("HolvaneProj.WriteBackDate");
    }
}

// A key that does not open and a missing value also answer off, so nothing counts as scheduled
// until a switch was stored.
bool ReadBackDate()
{
    try {
        TRegistry registry;
        if (OpenAppRegistryKey(&registry) && registry.ValueExists(BackDateValue))
            return registry.ReadBool(BackDateValue);
    } catch (const std::exception&) {
        // An unreadable switch counts as off.
        LogSwallowed("HolvaneProj.ReadBackDate");
    }
    return false;
}

void WriteLastBackDate(const QDateTime& Value)
{
    writeDate(LastBackDateValue, Value);
}

QDateTime ReadLastBackDate()
{
    return readDate(LastBackDateValue);
}

void WriteLastBackDateRequest(const QDateTime& Value)
{
    writeDate(LastBackDateRequestValue, Value);
}

QDateTime ReadLastBackDateRequest()
{
    return readDate(LastBackDateRequestValue);
}

QDateTime LongAgo()
{
    return QDateTime(QDate(1900, 1, 1), QTime(0, 0));
}
