#pragma once

// The thin layer through which the compilation controller drives the
// wizard's burner component: drive names and the remembered drive, the write
// speeds a drive accepts for the inserted disc, resetting the component for a
// new burn, handing folders and files over, starting the run the task needs,
// the progress text, and whether an image file fits on the disc.

#include "engine/MmcCommands.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class QTimer;
class TDiscBurner;
class TGaugeState;
class TWizardBurnState;
struct TFileEntry;

namespace PreBurnerUnit {

// The speed texts of a drive, fastest first.
using TMassStrings = QStringList;

// Names on the disc are cut to this many characters, the most Joliet holds.
constexpr int kMaxNameOnDisc = 64;

// Engine status values the progress display looks at.
constexpr quint16 kStatusWriting = 1;
constexpr quint16 kStatusClosing = 4;
constexpr quint16 kStatusVerifying = 10;

// "Drive " and the drive description after its first comma:
// "0:0:0,/dev/sr0: ACME WRITER 1.0 " gives "Drive /dev/sr0: ACME WRITER 1.0 ".
QString DisplayNameFromDescription(const QString& Description);
// The device path a display name or description names: the text between
// "Drive " (or the first comma) and the first ": ".
QString DevicePathFromDisplayName(const QString& DisplayName);
// Where the disc in the drive at DevicePath is mounted; the device path
// itself when it is not mounted (the virtual writers never are).
QString RootOfDevice(const QString& DevicePath);

// At most kMaxNameOnDisc characters, the extension kept.
QString ShortenNameKeepExt(const QString& Name);
// Name in the form "stem (N).ext" for N = 2, 3, ..., the first that Taken
// refuses, cut (extension kept) to kMaxNameOnDisc characters.
QString NumberedName(const QString& Name, const std::function<bool(const QString&)>& Taken);

// The integer before the first "x" of a speed text ("16x (22,160 KB/s)" gives
// 16); 0 when there is none, as for "Max".
int SpeedFactorFromText(const QString& Text);
// KB/s of the speed 1x on a medium.
double SpeedUnitOfMedium(TMedium Medium);
// The request for Factor times Unit, within what a speed command can carry.
quint16 SpeedRequest(double Factor, double Unit);
// "8x (1,411 KB/s)" in the user's locale.
QString SpeedText(quint16 KBPerSecond, double Unit);
// The write speeds the drive offers for the disc in it, fastest first: every
// whole factor down to 1x is asked for and what the drive set is read back
// (Unique drops repeats). Leaves the drive at its slowest speed.
TMassStrings ProbeWriteSpeeds(TDiscBurner& Burner, bool Unique);
// A speed box's items from probed speeds: "Max" first when there is a choice,
// then each speed once, without the "0x" a drive without speeds answers.
QStringList SpeedBoxItems(const TMassStrings& Speeds);

// "350.00/700.00 MB (50.00%) @ 7056.00 KB/s", or without the part in
// brackets and the speed while nothing is done (or nothing is to be done).
QString ProgressText(quint32 DoneBlocks, quint32 TotalBlocks, double Speed);

// The file's size; -1 when it cannot be opened for reading.
qint64 GetFileSize64(const QString& FileName);
// True when 0 < size <= Capacity.
bool FileFitsOnDisc(const QString& FileName, double Capacity);

} // namespace PreBurnerUnit

// The wrapper's state: the project type copy, the wizard it acts on, the
// gauges and timer of the current burn, and the autorun file of the last run.
class TPreBurner {
public:
    TPreBurner();
    ~TPreBurner();

    // Copy of the controller's project type (the wizard mode).
    int ProjectType = -1;
    // The wizard the wrapper acts on; null when no task is open.
    TWizardBurnState* Wizard = nullptr;
    // Path of the last "Autorun.inf" written in this program run.
    QString AutorunInfPath;

    TDiscBurner* Burner() const;

    // The gauges and timer a burn reports to, taken from the wizard at the
    // start of each burn.
    void BindProgress();

    // ---- Drives and speeds ----
    // Makes the drive current and stores its display name as LastActiveDevice.
    void SelectDeviceAndRemember(int DeviceIndex);
    QString GetDeviceDisplayName(int DeviceIndex) const;
    // The mount point of the drive's disc, or the drive's device path.
    QString GetDeviceRootPath(int DeviceIndex) const;
    // The speeds the current drive takes for the inserted disc, probed from
    // the fastest down; the drive stays at the slowest probed speed.
    PreBurnerUnit::TMassStrings GetWriteSpeedList(bool Unique);
    // Sets the drive to the speed a text of the speed box names ("Max" or an
    // empty text: the fastest). The write run sends it again before writing.
    void ApplyWriteSpeed(const QString& SpeedText);

    // ---- The compilation ----
    // Resets the component for a new burn. In the append task the last
    // session of the disc is read in first; when that fails, raises
    // Exception with the engine's error text.
    void PrepareBurnCompilation(bool FinalizeDisc, const QString& VolumeLabel, const QString& AutorunProgramText);
    // Hands a folder over; False when the component refused it (a message
    // was shown for an error). NameUsed gets the name it bears in the
    // component (the " (2)" form when one of this burn looks alike).
    bool AddDirToBurner(const QString& DestPath, const QString& DirName, QString* NameUsed = nullptr);
    // Hands a file over under NameOnDisc (cut to 64 characters). A name that
    // meets one handed over earlier in this burn takes the " (2)" form; one
    // that meets a file of the old session replaces it. False when the
    // component refused the file.
    bool AddFileToBurner(const QString& DestPath, const QString& FileName, const QString& NameOnDisc);
    // Starts the component as the wizard's burn mode asks; False when it did
    // not start.
    bool RunBurner();
    // The progress text and gauges from the component's counters.
    void UpdateProgress(QString& Text);

private:
    const TFileEntry* EntryNamed(const QString& DestPath, const QString& Name) const;
    // Name, or its " (N)" form when a name of this burn looks alike.
    QString FreeName(const QString& DestPath, const QString& Name) const;
    bool InsertFile(const QString& DestPath, const QString& FileName, const QString& NameOnDisc);

    TGaugeState* FPrepareGauge = nullptr;
    TGaugeState* FTempFilesGauge = nullptr;
    TGaugeState* FBurnGauge = nullptr;
    TGaugeState* FVerifyGauge = nullptr;
    QTimer* FWriteTimer = nullptr;
    // Names handed over in this burn (not those of an old session or the
    // autorun entries made when resetting), per folder of the component.
    QSet<const TFileEntry*> FHandedOver;
    bool FMarkHandedOver = true;
};
