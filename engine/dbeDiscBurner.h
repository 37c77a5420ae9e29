#pragma once

// The burner component: the one object through which the rest of the program
// uses the burning engine. It holds the compilation's file tables and the
// drive record, forwards every method to the engine unit that does the work,
// owns the worker threads of its runs and turns their end messages into its
// four events on the main thread.
//
// Its "hidden window" is a QObject living on the thread that made the
// component (the main thread): the workers post messages 1125-1128 to it
// (EngineMessages.h) and it raises OnEraseDone, OnWriteDone, OnVerifyDone and
// OnGenerateSmartReferencesDone there. A component made without an owner has
// no window; its workers then call the handlers on their own threads.

#include "engine/CDFiles.h"
#include "engine/ScsiDevice.h"
#include "engine/SessionImport.h"
#include "engine/dbeCDBurner.h"
#include "engine/dbeErase.h"
#include "engine/dbeSmartReferences.h"
#include "engine/dbeVerify.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace EngineMessages {
class TEngineMessage;
}

class TDiscBurner : public QObject {
public:
    // With an owner the component gets its hidden window and is freed with the owner.
    explicit TDiscBurner(QObject* AOwner = nullptr);
    // Stops a run that goes on and waits for its threads.
    ~TDiscBurner() override;

    TCDFiles CDFiles;
    TSCSIDevice Device;

    // ---- Published properties ----
    bool BurnProof() const { return Device.BurnProof; }
    void SetBurnProof(bool Value) { Device.BurnProof = Value; }
    // InitializeASPI clears it, so it is set after that call.
    bool TestWrite() const { return Device.TestWrite; }
    void SetTestWrite(bool Value) { Device.TestWrite = Value; }
    bool FinalizeDisc() const { return Device.FinalizeDisc; }
    void SetFinalizeDisc(bool Value) { Device.FinalizeDisc = Value; }
    bool ReplaceFile() const { return CDFiles.ReplaceFile; }
    void SetReplaceFile(bool Value) { CDFiles.ReplaceFile = Value; }
    QByteArray VolumeID() const { return CDFiles.VolumeLabel; }
    void SetVolumeID(const QByteArray& Value) { CDFiles.SetVolumeLabel(Value); }
    // MiB; at least 2, at most what the packet ring holds (625).
    quint32 CacheSize() const { return CDFiles.CacheSize >> 20; }
    void SetCacheSize(quint32 Value);
    // The file-system switches move the layout: a change after Prepare needs
    // a new Prepare before the next run (until then a run refuses with
    // ErrorNumber 1, "Data not prepared").
    bool JolietFileSystem() const { return CDFiles.JolietFS; }
    void SetJolietFileSystem(bool Value) { SetLayoutSwitch(CDFiles.JolietFS, Value); }
    bool ISO9660v1999FS() const { return CDFiles.ISO9660v1999FS; }
    void SetISO9660v1999FS(bool Value) { SetLayoutSwitch(CDFiles.ISO9660v1999FS, Value); }
    bool UDFBridge() const { return CDFiles.UDFBridge; }
    void SetUDFBridge(bool Value) { SetLayoutSwitch(CDFiles.UDFBridge, Value); }
    QByteArray Version() const;
    QByteArray BootImage() const { return CDFiles.BootImage; }
    // A file of 2,048, 1,228,800, 1,474,560 or 2,949,120 bytes; an empty value,
    // an unreadable file or another size leaves the boot image as it was. The
    // ANSI form converts the path from the ANSI code page; the wide form takes
    // any path.
    void SetBootImage(const QByteArray& Value);
    QString BootImageW() const { return CDFiles.BootImageW; }
    void SetBootImageW(const QString& Value);

    TAddFileEvent OnAddFile;
    TWriteDoneEvent OnWriteDone;
    TEraseDoneEvent OnEraseDone;
    TVerifyDoneEvent OnVerifyDone;
    TSmartRefGenDoneEvent OnGenerateSmartReferencesDone;

    // ---- Public properties ----
    quint16 DeviceMaxReadSpeed();
    quint16 DeviceMaxWriteSpeed();
    quint16 ReadSpeed();
    quint16 WriteSpeed();
    quint16 MaxWriteSpeed();
    quint32 DeviceBufferSize() const { return LoadShared(Device.DeviceBufferSize); }
    quint32 DeviceBufferPosition() const;
    quint32 FreeBlocksOnDisc();
    quint32 TotalBlocksOnDisc();
    quint32 FileCount() const { return quint32(CDFiles.FileCounter()); }
    quint32 DirCount() const { return quint32(CDFiles.DirCounter()); }
    quint32 CachePosition() const;
    QString VolumeIDW() const { return CDFiles.VolumeLabelW; }
    void SetVolumeIDW(const QString& Value) { CDFiles.SetVolumeLabelW(Value); }
    quint16 DeviceCount() const { return ::DeviceCount(Device); }
    // Each read consumes one error: the engine's, else the drive's last one.
    quint32 ErrorNumber();
    QByteArray ErrorString();
    QString ErrorStringW();
    quint16 ComponentStatus() const;
    quint32 ImageSize() const;
    quint32 BlocksWritten() const;
    // Names the inserts left out by rule (links, special files, over-long
    // names) since the last ClearAll, with the reason for each.
    const std::vector<TSkippedName>& SkippedNames() const { return CDFiles.SkippedNames; }

    // ---- Drives and discs ----
    bool InitializeASPI(bool NoInternalASPI, const QString& ASPIDLLPath, const QString& Reserved1);
    QString GetDeviceName(uint8_t DeviceIndex) const { return ::GetDeviceName(Device, DeviceIndex); }
    bool SelectDevice(uint8_t DeviceIndex) { return ::SelectDevice(Device, DeviceIndex); }
    bool SelectDeviceByLetter(const QString& DevicePath) { return ::SelectDeviceByLetter(Device, DevicePath); }
    bool DeviceCan(uint8_t DeviceCapabilityID) { return ::DeviceCan(Device, DeviceCapabilityID); }
    bool LockMedium() { return ::LockMedium(Device).Ok; }
    bool UnlockMedium() { return ::UnlockMedium(Device).Ok; }
    bool UnlockDrive() { return ::UnlockDrive(Device); }
    bool FlushCache() { return ::FlushCache(Device).Ok; }
    bool LoadMedium(bool Immediate) { return ::LoadMedium(Device, Immediate).Ok; }
    bool EjectMedium(bool Immediate) { return ::EjectMedium(Device, Immediate).Ok; }
    bool TestUnitReady() { return ::TestUnitReady(Device).Ok; }
    bool Erasable() { return ::Erasable(Device); }
    bool Writable() { return ::Writable(Device); }
    bool DeviceIsBurner() { return ::DeviceIsBurner(Device); }
    int SessionsOnDisc() { return ::SessionsOnDisc(Device); }
    TMedium DiscIs() { return ::DiscIs(Device); }
    // The disc a task is about to use. The tray is closed first (START STOP
    // UNIT, load, waiting for it), as a user pushes a tray in before a task:
    // a tray the last burn opened, or one a disc was put into, holds the disc
    // that counts. A drive that cannot load (slot, laptop) answers as it is.
    TMedium LoadedDiscIs()
    {
        (void)LoadMedium(false);
        return DiscIs();
    }
    void SetDeviceSpeed(uint16_t ReadSpeed, uint16_t WriteSpeed) { ::SetDeviceSpeed(Device, ReadSpeed, WriteSpeed); }
    QString ReadVolumeLabelOfDisc(uint8_t SessionNo) { return ::ReadVolumeLabelOfDisc(Device, SessionNo); }

    // ---- Compilation ----
    void ClearAll();
    pDirEntry CreateDir(const QByteArray& DestPath, const QByteArray& DirName);
    pDirEntry CreateDirW(const QString& DestPath, const QString& DirName);
    pFileEntry InsertFile(const QByteArray& DestPath, const QByteArray& FileName);
    pFileEntry InsertFileW(const QString& DestPath, const QString& FileName);
    pFileEntry InsertFileWithName(const QByteArray& DestPath, const QByteArray& FileName,
                                  const QByteArray& LongNameOnDisc, const QByteArray& ShortNameOnDisc);
    pFileEntry InsertFileWithNameW(const QString& DestPath, const QString& FileName, const QString& LongNameOnDisc,
                                   const QString& ShortNameOnDisc);
    pFileEntry InsertMemoryFile(const QByteArray& DestPath, const WIN32_FIND_DATAA& FindFileData,
                                const TGetDataEvent& OnGetData);
    pFileEntry InsertMemoryFileW(const QString& DestPath, const WIN32_FIND_DATAW& FindFileData,
                                 const TGetDataEvent& OnGetData);
    pDirEntry InsertDir(const QByteArray& DestPath, const QByteArray& DirPath, const QByteArray& FileSpecs,
                        bool Recursive, bool SavePath);
    pDirEntry InsertDirW(const QString& DestPath, const QString& DirPath, const QString& FileSpecs, bool Recursive,
                         bool SavePath);
    qint64 FindFile(const QByteArray& Directory, const QByteArray& FileToFind) const;
    quint32 FilesCount() const { return FileCount(); }
    quint32 DirsCount() const { return DirCount(); }
    QString SourcePath(int FileId) const;
    QString DestinationPath(int FileId) const;
    QString FileName(int FileId) const;
    QByteArray ShortFileName(int FileId) const;
    qint64 FileSize(int FileId) const;
    bool IsDirectory(int FileId) const;
    qint64 FileAddress(int FileId) const;
    QString DirName(int DirId) const;
    int ReadingFile() const;
    int WritingFile() const;

    // ---- Layout, burning and images ----
    quint32 Prepare();
    // Each starts a run whose end arrives as OnWriteDone; False when it did
    // not start (a run still going, an image file that cannot be opened or
    // made, no layout, an abort before the writer started).
    bool Burn();
    bool BurnISOImage(const QByteArray& FileName);
    bool BurnISOImageW(const QString& FileName);
    bool BuildISOImage(const QByteArray& FileName);
    bool BuildISOImageW(const QString& FileName);
    // The session read (0: the last) into DestPath; 0 when the import failed.
    // After a failed import Burn and BuildISOImage refuse until ClearAll: the
    // new session would drop the old files.
    int ImportSession(uint8_t SessionNo, const QByteArray& DestPath);
    int ImportSessionW(uint8_t SessionNo, const QString& DestPath);
    bool MountISOImage(const QByteArray& ISOFileName);

    // ---- Erase, verify, duplicates ----
    // Each starts its run and returns at once; the end arrives as its event.
    // False when another run of the component still goes on.
    bool EraseDisc(bool Quick);
    bool VerifyDisc(bool StopOnMismatch, bool FireVerifyEventOnAllFiles);
    bool GenerateSmartReferences();

    // ---- Progress and run control ----
    quint32 VerifyProgress() const;
    quint32 VerifySize() const;
    quint32 SmartReferencesProgress() const;
    quint32 SmartReferencesSize() const;
    void AbortOperation();
    quint16 BMWriteSpeed();
    quint16 BMReadSpeed();
    quint16 BMAvgWriteSpeed() const { return LoadShared(Device.bmAvgWriteSpeed); }
    quint16 BMAvgReadSpeed() const { return LoadShared(Device.bmAvgReadSpeed); }

    // The hidden window's procedure: raises the event a message stands for.
    void WindowProc(const EngineMessages::TEngineMessage& Message);
    // The hidden window; null for a component without an owner.
    QObject* Window() const;

private:
    void SetLayoutSwitch(bool& Switch, bool Value);
    pFileEntry FileAt(int FileId) const;
    // A run of any kind goes on: started and its end not yet reported.
    bool Busy() const;
    void StopWorkersReadingTheTree();
    bool RefuseAfterFailedImport();
    void StartRun();

    class TWindow;
    std::unique_ptr<TWindow> FWindow;
    TBurnRun FRun;
    // The other runs: each thread is kept until the next run of its kind or
    // the component's end, which join it; a run counts as over once its end
    // has been reported (or its thread has ended without a report).
    std::unique_ptr<TEraseThread> FErase;
    std::unique_ptr<TVerifyDiscThread> FVerify;
    std::unique_ptr<TSmartReferenceThread> FSmartRefs;
    std::atomic<bool> FEraseReported{true};
    std::atomic<bool> FVerifyReported{true};
    std::atomic<bool> FSmartRefsReported{true};
    bool FImportFailed = false;
    quint32 FImportError = 0;
    QString FImportPlace;
};
