#pragma once

// The verify run: after a write, compares file by file the MD5 digest of
// each source file with that of its extent read back from the disc. Every
// checked file is reported as message 1127 (WParam its index in the file
// table, LParam non-zero on a mismatch), and the end of the run once more
// with WParam -1 (LParam non-zero when any file did not match). A component
// without a window gets the callback instead, called on this thread.
//
// The owner starts a run with VerifyStart once the write has ended and keeps
// the returned thread; it may ask it to stop (Abort, or AbortOperation's
// CDFiles.Aborted) and must destroy it before the drive record and the
// tables, which joins it.

#include "engine/CDFiles.h"
#include "engine/ScsiDevice.h"

#include "platform/WorkerThread.h"
#include <QByteArray>

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// FileId -1 marks the final report of a run.
using TVerifyDoneEvent = std::function<void(QObject* Sender, uint8_t DeviceId, int FileId, bool Failed)>;

class TVerifyDiscThread final : public QObject {
public:
    // Resets the drive's transfer ring and the run's progress; the thread
    // takes the window (Device.hWNDFE) as it is now.
    TVerifyDiscThread(TCDFiles& CDFiles, TSCSIDevice& Device);
    // Asks the run to stop and waits for its end.
    ~TVerifyDiscThread() override;

    // Runs the work on the thread; the end is reported as the class says.
    void Start();
    // Whether the run has ended; any thread may ask.
    bool Finished() const { return FThread.Finished(); }
    // The owner's wait for the end of the run.
    void Join() { FThread.Join(); }

    // The run stops after the current chunk; that file is reported as not
    // verified and the final report follows. Any thread may call it.
    void Abort();
    bool AbortRequested() const;

    TCDFiles& CDFiles;
    TSCSIDevice& Device;
    // Kept with the run as VerifyDisc was given them; every checked file is
    // reported and the run never stops early on a mismatch.
    bool StopOnMismatch = false;
    bool FireVerifyEventOnAllFiles = false;
    TVerifyDoneEvent cbVerifyDone;

private:
    void Run();
    // Whether the file on the disc holds the bytes of its source.
    bool VerifyFile(pFileEntry Entry);
    // The digest of the whole source file; empty when it cannot be opened or
    // read, or the run was stopped.
    QByteArray HashSourceFile(const QString& Path);
    // The digest of the file's extent on the disc; "-" after a read error,
    // empty when the run was stopped.
    QByteArray HashDiscExtent(pFileEntry Entry);
    void AddProgress(quint32 Blocks);
    void Stopped();
    void Report(int FileId, bool Failed);

    QObject* const FWindow;
    std::atomic<bool> FAbort{false};
    std::vector<uint8_t> tmpBuffer1;
    TWorkerThread FThread; // last: it ends before the members it uses go
};

// Starts a verify of the files of CDFiles on the disc in the current drive:
// ComponentStatus 10, the flags and the callback go to the run, which starts
// at once at lower priority.
std::unique_ptr<TVerifyDiscThread> VerifyStart(TCDFiles& CDFiles, TSCSIDevice& Device, bool StopOnMismatch,
                                               const TVerifyDoneEvent& OnVerifyDone, bool FireVerifyEventOnAllFiles);
