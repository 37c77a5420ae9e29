#pragma once

// The disc-copy reader: a thread that reads the volume of a data disc block
// by block into an image file, through a drive handle of its own.
//
// It reads exactly the volume's blocks, in runs of up to 32; inside a run
// that fails it reads block by block, each failing block up to
// TryReadBadCount times. A block that stays unreadable is written as zeros
// at its place (with ReadBad), so the image keeps the disc's layout; blocks
// outside every track (between sessions) are zeros without being read. The
// copy of a disc of several sessions then takes the last session's volume
// descriptors at 16 (and its UDF anchor at 256), so that readers of the
// image show what the disc shows; nothing the last session uses is written over.
//
// Shared fields: the form sets every input before Start and afterwards only
// Stopper; the reader publishes Status, Position, BadSectors and, last, Done.

#include "compilation/WizardBurnState.h"

#include <QString>
#include <QStringList>

#include "platform/WorkerThread.h"

#include <atomic>
#include <functional>
#include <memory>

class TDiscBurner;

class TCreateImage {
public:
    // Outcomes in Status.
    enum : int {
        stReading = 1,
        stReadError = 2,
        stTooManyBad = 3,
        stDone = 4,
        stDriveBusy = 5,
        stFailed = 6,
        stNotReady = 7,
        stStopped = 8,
    };

    TCreateImage() = default;
    // Waits for the thread to end (it ends at its next block once Stopper is set).
    ~TCreateImage();
    TCreateImage(const TCreateImage&) = delete;
    TCreateImage& operator=(const TCreateImage&) = delete;

    // ---- Inputs, set before Start ----
    QString Drive;    // the source drive's device path
    QString OutFile;  // the image file to make; it must not exist
    int BadCount = 0; // most bad blocks tolerated; 0: no limit
    bool ReadBad = true;
    int TryReadBadCount = 3;
    int Speed = 2; // block size in KiB on entry; the reader stores the bytes, 2048
    // The reader appends one line per failed read here when set (the clone log).
    QString LogFile;

    void Start();

    // ---- Shared with the form ----
    std::atomic<bool> Stopper{false};
    std::atomic<int> Status{0};
    std::atomic<bool> Done{false};
    std::atomic<int> Position{0};
    std::atomic<int> BadSectors{0};
    // The volume's blocks, known once the reader has looked at the disc: the
    // blocks it sets out to read, by which the copy is judged.
    std::atomic<int> VolumeBlocks{0};

private:
    void Execute();
    TWorkerThread FThread; // last: it ends before the fields it uses go
};

// The size in bytes of the volume on the disc in a drive: the volume size of
// the last session's primary descriptor, else the disc's capacity; 0 when the
// drive cannot be read.
qint64 DiskSize(const QString& DevicePath);

// ---- The disc-copy dialog's decisions ----------------------------------------

// Everything the disc-copy dialog decides, on plain state: the drive lists,
// the speed list, the start, the reader's watch, the rewrite question, the
// write's end and the page changes. The dialog binds its widgets to these
// fields and runs the Tick methods from its timers.
class TCloneData {
public:
    // Pages of the dialog.
    enum { pgSelectDevice = 0, pgProcess = 1, pgOk = 2, pgError = 3 };

    explicit TCloneData(QObject* Owner = nullptr);
    ~TCloneData();
    TCloneData(const TCloneData&) = delete;
    TCloneData& operator=(const TCloneData&) = delete;

    // ---- Controls ----
    TComboState DeviceCB;       // source drive
    TComboState ComboBoxDataTo; // target drive, then the image-file entry
    TComboState SpeedCB;
    bool CheckBoxIgnoreReadErr = true;
    bool SpeedRowVisible = true;
    TGaugeState TempFilesProgress;
    TGaugeState ProgressWrite;
    QString LabelP1, LabelP2;
    QString LabelErrText;
    QString BtnCancelCaption;
    bool BtnNextVisible = true;
    bool BtnDriveOpenCloseVisible = true;
    int Page = pgSelectDevice;
    // The timers' switches; the dialog's timers follow them.
    bool TimerStartRec = false;
    bool TimerWrite = false;
    bool TimerChangePage = false;

    // ---- Fields ----
    int PostWriteMode = 0;
    bool AbortedByUser = false;
    bool CompliteFirst = false;
    QString tmpFN;
    std::unique_ptr<TDiscBurner> VBurner;
    std::unique_ptr<TCreateImage> CreateImage;

    // ---- The dialogs it opens ----
    // The insert-disc prompt with its message; 1 when closed by its check button.
    std::function<int(const QString& Message)> InsertDisc;
    // The rewrite question: 6 write over, 10 erase first, 7 cancel.
    std::function<int()> AskRewrite;
    // The erase dialog for a drive; True when the erase was completed.
    std::function<bool(const QString& DevicePath)> EraseDisc;
    // The dialog shows the state as it is now: called before a wait or a
    // prompt that keeps the dialog from painting.
    std::function<void()> Changed;

    // Creation and first activation: burner, drive lists, speeds.
    void FormCreate();
    void CreateBurner();

    QString GetDeviceName(int NumDevice) const;
    static QString GetCorrectDeviceName(const QString& IncorrectName);
    static QString GetShortDeviceName(const QString& IncorrectName);
    // The drive's device path (what stands for a drive letter here).
    QString GetDeviceLetter(int NumDevice) const;
    void GetDevicesNames(TComboState& FillCB);
    bool SelectStartDevice(TComboState& FillCB);
    void SetActiveDeviceClick(TComboState& FillCB);
    void SetActiveDevice(int NumDevice);
    void ComboBoxDataToChange();
    bool ImageFileTarget() const;

    QStringList GetSpeedsMass(bool OnlyIdentValues);
    void GetSpeedsClick();
    // The speed list drops down: the target drive's speeds are read again.
    void SpeedCBDropDown();
    void SetSpeed();
    void SetSelectedWriteSpeed(int SpeedValue, int NumDevice);

    bool CheckDiskUse();
    // The start button; True when the copy started.
    bool BtnNextClick();
    bool StartClone();
    void TimerStartRecTick();
    bool NeedRewrite();
    void UpdateProgress();
    void VBurnerWriteDone(bool WriteFailed);
    void TimerChangePageTick();
    // Cancel and close: True when the dialog may close.
    bool CloseQuery();
    void BtnDriveOpenCloseClick();

    static QString StatusText(int Status);

private:
    QObject* FOwner;
    double SpeedUnit();
};
