/*
 * Stands between the wizard and the disc burner: it names drives, turns write speeds into text and
 * back, fills the burner's file tree and runs the burn. PrepareBurnCompilation comes first, as it
 * clears the tree and the record of entries handed over; AddDirToBurner and AddFileToBurner then
 * fill the tree, and RunBurner writes it in the wizard's mode. FHandedOver ties these steps
 * together: it tells entries of this run, which keep their names, from those of an old session,
 * which may be replaced. UpdateProgress copies the burner's state into the gauges taken by
 * BindProgress.
 */
#include "compilation/PreBurnerUnit.h"

#include "compilation/WizardBurnState.h"
#include "engine/dbeDiscBurner.h"
#include "foundation/AppRegistry.h"
#include "foundation/ZelLocalization.h"
#include "platform/Exceptions.h"
#include "platform/Prompt.h"
#include "platform/Registry.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStorageInfo>
#include <QTimer>

#include <algorithm>
#include <cmath>

using namespace MessageBoxFlags;

namespace PreBurnerUnit {

QString DisplayNameFromDescription(const QString& Description)
{
    // Without a comma indexOf gives -1, and mid(0) takes the whole description.
    const qsizetype comma = Description.indexOf(QLatin1Char(','));
    return QStringLiteral("Drive ") + Description.mid(comma + 1);
}

// Takes a display name as well as a raw description: the first loses its "Drive " prefix, the
// second everything up to its first comma. "Drive virtual:writer0: Model" gives "virtual:writer0".
QString DevicePathFromDisplayName(const QString& DisplayName)
{
    QString text = DisplayName;
    if (text.startsWith(QStringLiteral("Drive ")))
        text = text.mid(6);
    else if (const qsizetype comma = text.indexOf(QLatin1Char(',')); comma >= 0)
        text = text.mid(comma + 1);
    // Device paths hold colons ("virtual:writer0"); the description puts a
    // colon and a blank after the path.
    const qsizetype end = text.indexOf(QStringLiteral(": "));
    return end < 0 ? text.trimmed() : text.left(end);
}

QString RootOfDevice(const QString& DevicePath)
{
    if (DevicePath.isEmpty())
        return DevicePath;
    // Canonical paths make two links to one device compare equal. The result is empty for a path
    // that does not exist in the file system, and such a path goes back unchanged, as does that of
    // a drive with no mounted volume.
    const QString wanted = QFileInfo(DevicePath).canonicalFilePath();
    if (wanted.isEmpty())
        return DevicePath;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        const QString device = QFileInfo(QString::fromLocal8Bit(volume.device())).canonicalFilePath();
        if (device == wanted)
            return volume.rootPath();
    }
    return DevicePath;
}

QString ShortenNameKeepExt(const QString& Name)
{
    if (Name.size() <= kMaxNameOnDisc)
        return Name;
    const qsizetype dot = Name.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot >= 0 ? Name.mid(dot) : QString();
    // An extension that fills the limit alone leaves no room for a stem, so the name is simply
    // cut.
    if (ext.size() >= kMaxNameOnDisc)
        return Name.left(kMaxNameOnDisc);
    return Name.left(kMaxNameOnDisc - ext.size()) + ext;
}

QString NumberedName(const QString& Name, const std::function<bool(const QString&)>& Taken)
{
    const qsizetype dot = Name.lastIndexOf(QLatin1Char('.'));
    // A dot at the very start opens no extension: ".profile" is all stem and becomes ".profile
    // (2)", while "report.txt" becomes "report (2).txt".
    const QString stem = dot > 0 ? Name.left(dot) : Name;
    const QString ext = dot > 0 ? Name.mid(dot) : QString();
    for (int n = 2;; ++n) {
        const QString suffix = QStringLiteral(" (%1)").arg(n) + ext;
        // The stem gives way to the suffix, and the cut is worked out anew for each number since "
        // (10)" is longer than " (9)". At least one character of the stem stays.
        const QString candidate = stem.left(std::max<qsizetype>(1, kMaxNameOnDisc - suffix.size())) + suffix;
        if (!Taken(candidate))
            return candidate;
    }
}

int SpeedFactorFromText(const QString& Text)
{
    // "16x (22,160 KB/s)" gives 16. "Max" also holds an x, but "Ma" before it is no number, so it
    // gives 0 like any text without a factor.
    const qsizetype x = Text.indexOf(QLatin1Char('x'));
    if (x <= 0)
        return 0;
    bool ok = false;
    const int factor = Text.left(x).trimmed().toInt(&ok);
    return ok ? factor : 0;
}

double SpeedUnitOfMedium(TMedium Medium)
{
    // Both tests rely on the order of the TMedium values: a medium added to the enum must stand
    // inside its family's range, or it gets the last unit below.
    if (Medium >= mtDVDROM && Medium <= mtDVDPLUSRDL)
        return 1385;
    if (Medium >= mtBDROM && Medium <= mtHDDVDRAM)
        return 4495.5;
    return 176.46;
}

quint16 SpeedRequest(double Factor, double Unit)
{
    // A speed command carries 16 bits of KB/s; Blu-ray 15x and above would
    // wrap round to a crawl.
    const double kbs = std::nearbyint(Factor * Unit);
    // 16x at 1385 asks for 22160, while 15x at 4495.5 comes to about 67432 and is held at 65535.
    return quint16(std::clamp(kbs, 0.0, 65535.0));
}

QString SpeedText(quint16 KBPerSecond, double Unit)
{
    const QLocale locale;
    return QStringLiteral("%1x (%2 KB/s)")
        .arg(qint64(std::nearbyint(KBPerSecond / Unit)))
        .arg(locale.toString(qint64(KBPerSecond)));
}

// Finds the speeds by trial: each whole factor from the maximum down to 1 is requested, and the
// speed the burner then reports is listed. Several requests may end at the same speed, which
// Unique folds into one entry.
TMassStrings ProbeWriteSpeeds(TDiscBurner& Burner, bool Unique)
{
    TMassStrings list;
    const double unit = SpeedUnitOfMedium(Burner.DiscIs());
    const int top = int(std::nearbyint(Burner.MaxWriteSpeed() / unit));
    for (int n = top; n >= 1; --n) {
        // This changes the burner's setting, and the last request is for 1x, so the wanted speed
        // has to be set again after probing.
        Burner.SetDeviceSpeed(0, SpeedRequest(n, unit));
        const QString text = SpeedText(Burner.WriteSpeed(), unit);
        if (!Unique || !list.contains(text))
            list.append(text);
    }
    return list;
}

QStringList SpeedBoxItems(const TMassStrings& Speeds)
{
    QStringList items;
    if (Speeds.size() > 1)
        items << QStringLiteral("Max");
    // A speed of 0 gives this same text with every unit, so one comparison drops such entries
    // whatever the medium.
    const QString none = SpeedText(0, 1);
    for (const QString& speed : Speeds)
        if (speed != none && !items.contains(speed))
            items << speed;
    return items;
}

QString ProgressText(quint32 DoneBlocks, quint32 TotalBlocks, double Speed)
{
    // Sizes are shown with group separators, share and speed without them, whatever the locale's
    // own setting is.
    QLocale grouped;
    grouped.setNumberOptions(grouped.numberOptions() & ~QLocale::OmitGroupSeparator);
    QLocale plain;
    plain.setNumberOptions(plain.numberOptions() | QLocale::OmitGroupSeparator);
    // Blocks are 2048 bytes, so 512 of them make 1 MB: 179200 of 358400 blocks read as
    // 350.00/700.00 MB and 50.00%.
    const double doneMB = double(DoneBlocks) * 2048 / 1024 / 1024;
    const double totalMB = double(TotalBlocks) * 2048 / 1024 / 1024;
    QString text =
        grouped.toString(doneMB, 'f', 2) + QLatin1Char('/') + grouped.toString(totalMB, 'f', 2) + QStringLiteral(" MB");
    // Without a total there is no share to tell.
    if (DoneBlocks == 0 || TotalBlocks == 0)
        return text;
    return text + QStringLiteral(" (") + plain.toString(double(DoneBlocks) / TotalBlocks * 100, 'f', 2) +
           QStringLiteral("%) @ ") + plain.toString(Speed, 'f', 2) + QStringLiteral(" KB/s");
}

// Gives -1 for an empty name or a file that cannot be opened for reading, which keeps failure
// apart from an empty file's 0.
qint64 GetFileSize64(const QString& FileName)
{
    QFile f(FileName);
    if (FileName.isEmpty() || !f.open(QIODevice::ReadOnly))
        return -1;
    return f.size();
}

bool FileFitsOnDisc(const QString& FileName, double Capacity)
{
    const qint64 size = GetFileSize64(FileName);
    // Neither a file that cannot be opened (-1) nor an empty one (0) counts as fitting.
    return size > 0 && double(size) <= Capacity;
}

} // namespace PreBurnerUnit

using namespace PreBurnerUnit;

TPreBurner::TPreBurner() = default;
TPreBurner::~TPreBurner() = default;

TDiscBurner* TPreBurner::Burner() const
{
    return Wizard ? Wizard->Burner : nullptr;
}

// The gauges and the timer stay the wizard's own; only their addresses are kept, so the wizard
// must outlive their use here. UpdateProgress skips a gauge that was never bound.
void TPreBurner::BindProgress()
{
    if (!Wizard)
        return;
    FWriteTimer = &Wizard->WriteTimer;
    FPrepareGauge = &Wizard->PrepareProgress;
    FTempFilesGauge = &Wizard->TempFilesProgress;
    FBurnGauge = &Wizard->BurnProgress;
    FVerifyGauge = &Wizard->VerifyProgress;
}

void TPreBurner::SelectDeviceAndRemember(int DeviceIndex)
{
    TDiscBurner* burner = Burner();
    // The index goes on as 8 bits; without the upper bound 256 would wrap to 0 and pick the first
    // slot.
    if (!burner || DeviceIndex < 0 || DeviceIndex > 255)
        return;
    (void)burner->SelectDevice(uint8_t(DeviceIndex)); // an empty slot leaves no drive current
    TRegistry registry;
    if (OpenAppRegistryKey(&registry))
        registry.WriteString(QStringLiteral("LastActiveDevice"), GetDeviceDisplayName(DeviceIndex));
}

QString TPreBurner::GetDeviceDisplayName(int DeviceIndex) const
{
    const TDiscBurner* burner = Burner();
    if (!burner || DeviceIndex < 0 || DeviceIndex > 255)
        return QStringLiteral("Drive ");
    return DisplayNameFromDescription(burner->GetDeviceName(uint8_t(DeviceIndex)));
}

QString TPreBurner::GetDeviceRootPath(int DeviceIndex) const
{
    const TDiscBurner* burner = Burner();
    if (!burner || DeviceIndex < 0 || DeviceIndex > 255)
        return QString();
    return RootOfDevice(DevicePathFromDisplayName(burner->GetDeviceName(uint8_t(DeviceIndex))));
}

TMassStrings TPreBurner::GetWriteSpeedList(bool Unique)
{
    TDiscBurner* burner = Burner();
    return burner ? ProbeWriteSpeeds(*burner, Unique) : TMassStrings();
}

void TPreBurner::ApplyWriteSpeed(const QString& SpeedText)
{
    TDiscBurner* burner = Burner();
    if (!burner)
        return;
    const int factor = SpeedFactorFromText(SpeedText);
    // "Max" and unreadable text have the factor 0 and send a request of 0. Otherwise the speed is
    // worked out again from the factor and the present medium, not taken from the KB/s in the
    // text.
    const quint16 request = factor > 0 ? SpeedRequest(factor, SpeedUnitOfMedium(burner->DiscIs())) : 0;
    WriteDebugLog(QStringLiteral("Write speed: %1 KB/s").arg(request));
    burner->SetDeviceSpeed(0, request);
}

void TPreBurner::PrepareBurnCompilation(bool FinalizeDisc, const QString& VolumeLabel,
                                        const QString& AutorunProgramText)
{
    TDiscBurner* burner = Burner();
    if (!burner)
        return;
    burner->SetFinalizeDisc(FinalizeDisc);
    burner->ClearAll();
    // The set holds pointers to entries of the tree just cleared. A stale one could equal the
    // address of a new entry and make its name look taken by this run.
    FHandedOver.clear();
    burner->SetVolumeIDW(VolumeLabel);
    // The import follows ClearAll, which would otherwise remove what it brought in. Imported
    // entries do not enter FHandedOver, so files of this run may take their names.
    if (ProjectType == 2 && burner->ImportSessionW(0, QStringLiteral("\\")) == 0) {
        // Without the old session the new one would hide every file on the disc.
        const QString reason = burner->ErrorStringW();
        throw Exception(QStringLiteral("Не удалось прочитать файлы, уже записанные на диск: ") + reason,
                        QStringLiteral("EImportSession"));
    }
    // An autorun disc of an earlier run: its program goes in at the root now;
    // the autorun files written for this run replace the entry later. Only a
    // file that exists is handed over: the box may also hold a disc path.
    if (ProjectType == 1 && !AutorunInfPath.isEmpty() && QFileInfo::exists(AutorunInfPath) &&
        QFileInfo(AutorunProgramText).isFile()) {
        // With the mark off the program's entry stays out of FHandedOver, so FreeName lets a later
        // file of that name replace it instead of numbering the later one.
        FMarkHandedOver = false;
        AddFileToBurner(QStringLiteral("\\"), AutorunProgramText, QFileInfo(AutorunProgramText).fileName());
        FMarkHandedOver = true;
    }
    burner->SetFinalizeDisc(FinalizeDisc);
    burner->SetReplaceFile(true);
}

bool TPreBurner::AddDirToBurner(const QString& DestPath, const QString& DirName, QString* NameUsed)
{
    TDiscBurner* burner = Burner();
    if (!burner)
        return false;
    try {
        const QString name = FreeName(DestPath, DirName);
        const std::size_t skipped = burner->SkippedNames().size();
        const pDirEntry dir = burner->CreateDirW(DestPath, name);
        // A refused name shows in one of three ways: no entry, an entry marked as skipped, or a
        // longer list of skipped names. The count taken before the call is what reveals the last.
        if (!dir || IsSkipped(dir) || burner->SkippedNames().size() != skipped)
            return false;
        // The folder's own name entry goes into the same set as file entries, so a file and a
        // folder of this run cannot share a name either.
        if (FMarkHandedOver && dir->NameEntry)
            FHandedOver.insert(dir->NameEntry);
        // The name may have been numbered, so the caller needs it to build the path for the
        // folder's contents. It is left untouched on failure.
        if (NameUsed)
            *NameUsed = name;
        return true;
    } catch (const std::exception&) {
        Prompt().MessageBox(DestPath, sAttention, MB_OK | MB_ICONERROR);
        return false;
    }
}

const TFileEntry* TPreBurner::EntryNamed(const QString& DestPath, const QString& Name) const
{
    const TDiscBurner* burner = Burner();
    const pDirEntry folder = burner ? burner->CDFiles.FindDirByPath(DestPath) : nullptr;
    return folder ? burner->CDFiles.FindName(folder, Name) : nullptr;
}

QString TPreBurner::FreeName(const QString& DestPath, const QString& Name) const
{
    // The component would let a later element of this burn under the same
    // name replace an earlier one; only a name of the old session may be
    // replaced.
    const TFileEntry* e = EntryNamed(DestPath, Name);
    if (!e || !FHandedOver.contains(e))
        return Name;
    // Candidates are tested against every entry in the folder, old session included, so a numbered
    // name never replaces an old file. If "a.txt" is handed over twice and the disc already holds
    // "a (2).txt", the second becomes "a (3).txt".
    return NumberedName(Name, [&](const QString& n) { return EntryNamed(DestPath, n) != nullptr; });
}

bool TPreBurner::AddFileToBurner(const QString& DestPath, const QString& FileName, const QString& NameOnDisc)
{
    TDiscBurner* burner = Burner();
    if (!burner)
        return false;
    // Shortening comes first: two long names may become equal only once cut, and FreeName has to
    // see that.
    const QString name = FreeName(DestPath, ShortenNameKeepExt(NameOnDisc));
    try {
        return InsertFile(DestPath, FileName, name);
    } catch (const std::exception&) {
        Prompt().MessageBox(DestPath + QStringLiteral("___") + FileName + QStringLiteral("___") + name, sAttention,
                            MB_OK | MB_ICONERROR);
        return false;
    }
}

// The burner must exist, which AddFileToBurner checks before calling. Exceptions pass through to
// it as well.
bool TPreBurner::InsertFile(const QString& DestPath, const QString& FileName, const QString& NameOnDisc)
{
    TDiscBurner* burner = Burner();
    const std::size_t skipped = burner->SkippedNames().size();
    // Paths and names go over as they are: a code-page round trip would make
    // "é" or "日" in a path unreadable and in a name a "?".
    const pFileEntry e = QFileInfo(FileName).fileName() == NameOnDisc
                             ? burner->InsertFileW(DestPath, FileName)
                             : burner->InsertFileWithNameW(DestPath, FileName, NameOnDisc, QString());
    if (!e || IsSkipped(e) || burner->SkippedNames().size() != skipped)
        return false;
    if (FMarkHandedOver)
        FHandedOver.insert(e);
    return true;
}

// True only when the chosen mode's last step reports success; a missing burner or wizard and any
// exception caught below give false.
bool TPreBurner::RunBurner()
{
    WriteDebugLog(QStringLiteral("RunBurner - Start"));
    bool result = false;
    TDiscBurner* burner = Burner();
    try {
        if (burner && Wizard) {
            switch (Wizard->BurnMode) {
            case bumBurnDisc:
                WriteDebugLog(QStringLiteral("Burner.Prepare - S"));
                burner->Prepare();
                WriteDebugLog(QStringLiteral("Burner.Prepare - E"));
                WriteDebugLog(QStringLiteral("Burner.Burn - S"));
                result = burner->Burn();
                WriteDebugLog(QStringLiteral("Burner.Burn - E"));
                break;
            case bumCreateISO:
                burner->Prepare();
                result = burner->BuildISOImageW(Wizard->ISOFileName);
                break;
            case bumBurnISO:
                burner->Prepare();
                result = burner->BurnISOImageW(Wizard->ISOFileName);
                break;
            case bumRip:
                // Nothing is written by the burner in this mode, so it counts as done.
                result = true;
                break;
            }
        }
    } catch (const Exception& e) {
        // This handler stands before the general one so that the message can carry the class name
        // and the text of the program's own exceptions.
        WriteDebugLog(QStringLiteral("Except RunBurner"));
        Prompt().MessageBox(e.ClassName() + QLatin1Char(' ') + e.Message(), sProductName, MB_OK);
        result = false;
    } catch (const std::exception& e) {
        WriteDebugLog(QStringLiteral("Except RunBurner"));
        Prompt().MessageBox(QStringLiteral("Exception ") + QString::fromLocal8Bit(e.what()), sProductName, MB_OK);
        result = false;
    }
    WriteDebugLog(QStringLiteral("RunBurner - End"));
    return result;
}

// Text changes only while the burner verifies, writes or closes and the matching gauge is bound;
// otherwise the caller keeps what it passed in.
void TPreBurner::UpdateProgress(QString& Text)
{
    TDiscBurner* burner = Burner();
    if (!burner)
        return;
    try {
        quint32 total = 0;
        quint32 done = 0;
        double speed = 0;
        const quint16 status = burner->ComponentStatus();
        if (status == kStatusVerifying && FVerifyGauge) {
            total = burner->VerifySize();
            done = burner->VerifyProgress();
            // Block counts have 32 unsigned bits and the gauge takes an int, so a count above
            // INT_MAX is held there instead of turning negative.
            FVerifyGauge->SetMax(int(std::min<quint32>(total, INT_MAX)));
            FVerifyGauge->SetPosition(int(std::min<quint32>(done, INT_MAX)));
            speed = burner->BMReadSpeed();
        } else if (const quint16 again = burner->ComponentStatus();
                   (again == kStatusWriting || again == kStatusClosing) && FBurnGauge) {
            total = burner->ImageSize();
            done = burner->BlocksWritten();
            FBurnGauge->SetMax(int(std::min<quint32>(total, INT_MAX)));
            FBurnGauge->SetPosition(int(std::min<quint32>(done, INT_MAX)));
            speed = burner->BMWriteSpeed();
        } else {
            return;
        }
        Text = ProgressText(done, total, speed);
    } catch (const std::exception&) {
        // A failed reading is only logged; the next call tries again.
        WriteDebugLog(QStringLiteral("EXCEPT UpdateProgress"));
    }
}
