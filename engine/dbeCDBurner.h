#pragma once

// Starting a write run and writing it out, reading old sessions back in.
//
// Burn, BurnISOImageW and BuildISOImageW prepare the drive (write parameters,
// first writable address, a DVD-RW's format), write the header, start the
// cache thread and, once the ring is full or all data is produced, the write
// thread. The write thread takes the packets and writes each with one WRITE
// (10) at the next address, or into an image file; it retries while the
// drive is busy, closes track, session or disc by medium and reports the end
// through message 1126 to the component's window (or, without a window, by
// calling the handler on its own thread).
//
// Reading old sessions back in for an append: SessionImport.h.

#include "engine/CDFiles.h"
#include "engine/ScsiDevice.h"
#include "engine/dbeCache.h"
#include "platform/FileReplace.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

using TWriteDoneEvent = std::function<void(QObject* Sender, uint8_t DeviceId, bool WriteFailed)>;

class TWriteThread;

// What a burner component keeps for its write runs: the packet ring, the
// two threads it owns and joins, and the run's end handler.
class TBurnRun {
public:
    TBurnRun();
    ~TBurnRun();
    TBurnRun(const TBurnRun&) = delete;
    TBurnRun& operator=(const TBurnRun&) = delete;

    // A run holds the component from its start until its end is reported.
    bool IsActive() const { return Active.load(); }
    // Stops a run that goes on and waits for both threads.
    void StopAndJoin();
    // Waits for the threads of a run that has ended.
    void Join();
    // Stops the run and waits for its cache thread, the only one that reads
    // the file tree; the write thread closes the disc and reports on its own.
    void StopReadingTheTree();

    TPacketRing Ring;
    QObject* Window = nullptr; // the component's hidden window; null when it has none
    QObject* Sender = nullptr; // the component
    TWriteDoneEvent cbWriteDone;
    int ISOImage = -1; // the image file burned, until the cache thread takes it
    qint64 ISOImageSize = 0;
    // The image file built; the write thread finishes it. A build that fails or
    // is aborted leaves neither a partial image that looks finished nor a
    // damaged earlier file of that name.
    TFileReplacement Output;
    // What the end of an append on an overwritable disc writes at the disc's
    // start besides the first packet, made by the starter while the tree is
    // sure to be there. With the UDF bridge: the new volume's descriptor
    // sequences and integrity descriptor (sectors 32-95) and its anchor at
    // sector 256. Without it, the old volume's anchor is cleared, or the
    // sector left alone.
    enum class TAnchorAction { Keep, Write, ClearStale };
    TAnchorAction AnchorAction = TAnchorAction::Keep;
    QByteArray DiscStartDescriptors; // sectors 32-95, written with Write
    QByteArray DiscAnchor;           // sector 256, written with Write
    std::atomic<bool> Active{false};
    // Set when the component goes away: waits for the drive give up.
    std::atomic<bool> ShuttingDown{false};
    std::unique_ptr<TCacheThread> CacheThread;
    std::unique_ptr<TWriteThread> WriteThread;
};

// The consumer of a run: writes the packets to the disc or to the image file,
// closes, and reports the end. Without a window it calls the handler itself,
// with this object as the sender.
class TWriteThread final : public QObject {
public:
    // Device is null when an image file (Run.Output) is written.
    TWriteThread(TCDFiles& CDFiles_, TSCSIDevice* Device_, TBurnRun& Run);
    ~TWriteThread() override;

    void Start();
    // The owner's wait: joins the thread.
    void Join() { FThread.Join(); }

    bool ErrorInBurn = false;

private:
    void Run();
    void WriteImageFile();
    void WriteDisc();
    // The drive commands of the run, retried while the drive is busy; each
    // gives back the sense of its last try.
    TCommandResult WritePacket(quint32 Address, const quint8* Data, quint32 Size);
    TCommandResult WriteOverwriting(quint32 Address, const quint8* Data, quint32 Size);
    TCommandResult ReadPacket(quint32 Address, quint8* Data);
    TCommandResult WriteDiscStartDescriptors();
    TCommandResult RewriteDiscAnchor();
    void CloseDisc(TMedium Medium, int Sessions);
    void PollWhileBecomingReady(const std::function<TCommandResult()>& Command);
    void WriteFailed();
    // The run fails with the drive's reason for the command that failed.
    void FailWithDriveError(const TSENSE& Sense);
    void Complete();

    TCDFiles& CDFiles;
    TSCSIDevice* Device;
    TBurnRun& FRun;
    bool FWriteFailed = false;
    TWorkerThread FThread; // last: it ends before the members it uses go
};

// The starters. Each returns True when the write thread was started; the end
// then arrives as message 1126. A component that is still running refuses
// (False, nothing reported).
bool Burn(TCDFiles& CDFiles, TSCSIDevice& Device, TBurnRun& Run);
bool BurnISOImageW(TCDFiles& CDFiles, TSCSIDevice& Device, TBurnRun& Run, const QString& FileName);
bool BuildISOImageW(TCDFiles& CDFiles, TBurnRun& Run, const QString& FileName);
// The common part; Device is null for an image file written.
bool StartBurnThreads(TCDFiles& CDFiles, TSCSIDevice* Device, TBurnRun& Run);

namespace cdburner {

// FORMAT UNIT parameter lists of the burn road.
extern const uint8_t kFormatDvdRwQuick[12];
extern const uint8_t kFormatDvdRwQuickFallback[12];
extern const uint8_t kFormatDvdRwGrow[12];
extern const uint8_t kFormatDvdPlusRw[12];

} // namespace cdburner
