#pragma once

// The erase run: empties the rewritable disc in the current drive on a
// thread of its own. CD-RW and DVD-RW are blanked; DVD+RW, DVD-RAM and BD-RE
// are formatted and/or overwritten with zeros at their start. The end is
// reported once, as message 1125 to the component's window (Device.hWNDFE),
// or, for a component without a window, by calling the erase callback on
// this thread.
//
// The owner starts a run with EraseStart and keeps the returned thread; it
// may ask it to stop (Abort, or AbortOperation's CDFiles.Aborted) and must
// destroy it before the drive record and the tables, which joins it.

#include "engine/CDFiles.h"
#include "engine/ScsiDevice.h"

#include "platform/WorkerThread.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// A blank or format may keep the drive busy for as long as the drive layer
// lets one command run; a wait beyond that counts as failed.
constexpr int kEraseWaitLimitMs = int(kPassThroughTimeoutSeconds * 1000u);
// Time between two looks at a drive that is blanking or formatting.
constexpr int kErasePollIntervalMs = 5000;

// What an erase run reports in LParam of message 1125.
enum TEraseResult : int {
    erSucceeded = 0,
    erFailed = 1,   // a wait or a zero write failed, or the run was stopped
    erRefused = -1, // the drive refused BLANK or FORMAT UNIT
};

class TEraseThread final : public QObject {
public:
    // CDFiles may be null: the run then leaves ComponentStatus alone. The
    // thread takes QuickErase, cbEraseDone and hWNDFE from the drive record
    // as they are now.
    TEraseThread(TCDFiles* CDFiles, TSCSIDevice& Device);
    // A run on the drive record alone.
    static std::unique_ptr<TEraseThread> CreateA(TSCSIDevice& Device);
    // Asks the run to stop and waits for its end.
    ~TEraseThread() override;

    // Runs the work on the thread; the end is reported as the class says.
    void Start();
    // Whether the run has ended; any thread may ask.
    bool Finished() const { return FThread.Finished(); }
    // The owner's wait for the end of the run.
    void Join() { FThread.Join(); }

    // The waits and the zero-writing stop at their next look; the run then
    // reports failure. Any thread may call it.
    void Abort();
    bool AbortRequested() const;

    TCDFiles* const CDFiles;
    TSCSIDevice& Device;
    // Longest wait for one blank or format, in program time.
    int WaitLimitMs = kEraseWaitLimitMs;

private:
    void Run();
    enum class TWait { Ready, Failed, Aborted };

    TEraseResult Blank();
    TEraseResult FormatAndClear(uint8_t FormatType, uint8_t Subtype, bool Full, int Writes);
    TEraseResult FullFormatDVDRAM();
    TEraseResult ClearDVDRAM();
    // FORMAT UNIT with the drive's own descriptor of that format type; false
    // when the drive lists none or refuses the command.
    bool SendFormat(uint8_t FormatType, uint8_t Subtype);
    // Polls every five seconds while the drive says it is becoming ready.
    TWait WaitWhileBusy(bool TestUnitReadyPoll);
    // Writes Count packets of zeros from block 0; false when one failed or the
    // run was stopped.
    bool WriteZeros(int Count);
    void SetStatus(quint16 Status);
    void Report(TEraseResult Result);

    const bool FQuick;
    const TEraseDoneEvent FCallback;
    QObject* const FWindow;
    std::atomic<bool> FAbort{false};
    std::vector<uint8_t> FZeros; // the drive's scratch buffer serves the main thread's queries meanwhile
    TWorkerThread FThread;       // last: it ends before the members it uses go
};

// Starts an erase of the disc in the current drive: ComponentStatus 2,
// the callback and Quick go to the drive record, the run starts at once.
std::unique_ptr<TEraseThread> EraseStart(TCDFiles& CDFiles, TSCSIDevice& Device, bool Quick,
                                         const TEraseDoneEvent& OnEraseDone);

// Whether a command's sense says the drive is still getting ready after a
// blank or format (NOT READY, LOGICAL UNIT NOT READY: becoming ready, format,
// operation or long write in progress).
bool BecomingReady(const TSENSE& Sense);
