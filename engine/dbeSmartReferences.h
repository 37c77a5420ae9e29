#pragma once

// Duplicate-file detection: finds files of the compilation with identical
// contents and makes every later copy refer to the first one
// (ReferenceEntry), so that the image stores the content once. Files are
// compared by size, then by MD5 digest (kept in the entry's Hash, shared
// with the verify run), and only linked when their bytes are equal. The end
// is reported as message 1128 (WParam the run's ErrorNumber, LParam the bytes
// saved) to the component's window, or, for a component without a window,
// by calling the callback on this thread.
//
// The owner starts a run with SmartReferencesStart and keeps the returned
// thread; it may ask it to stop (Abort, or AbortOperation's
// CDFiles.Aborted) and must destroy it before the tables, which joins it.
// The run must end before the image is laid out.

#include "engine/CDFiles.h"

#include "platform/WorkerThread.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

using TSmartRefGenDoneEvent = std::function<void(QObject* Sender, bool Failed, int CanSaveBytes)>;

class TSmartReferenceThread final : public QObject {
public:
    // Window is the component's window (Device.hWNDFE); null for none.
    TSmartReferenceThread(TCDFiles& CDFiles, QObject* Window);
    // Asks the run to stop and waits for its end.
    ~TSmartReferenceThread() override;

    // Runs the work on the thread; the end is reported as the class says.
    void Start();
    // Whether the run has ended; any thread may ask.
    bool Finished() const { return FThread.Finished(); }
    // The owner's wait for the end of the run.
    void Join() { FThread.Join(); }

    // The run stops after the current comparison; the links made so far
    // stay. Any thread may call it.
    void Abort();
    bool AbortRequested() const;

    TCDFiles& CDFiles;
    TSmartRefGenDoneEvent cbGenSmRefEvent;
    // Bytes the links of this run save, the whole count; the report carries
    // it too, and the event's integer its low 32 bits.
    qint64 SavedBytes() const { return FSaved; }

private:
    void Run();
    // The entry's digest is in Hash, computed now when it was not yet.
    bool HasDigest(pFileEntry Entry);
    bool HashEntrySource(pFileEntry Entry);
    // Whether two entries hold the same bytes, read to their ends.
    bool SameContent(pFileEntry First, pFileEntry Second);
    void AddProgress(quint32 Blocks);
    void Stopped();
    void Report();

    QObject* const FWindow;
    std::atomic<bool> FAbort{false};
    std::atomic<qint64> FSaved{0};
    std::unordered_set<pFileEntry> FUnreadable; // tried once, not tried again
    std::vector<uint8_t> tmpBuffer1;
    std::vector<uint8_t> FOther; // the second file of a comparison
    TWorkerThread FThread;       // last: it ends before the members it uses go
};

// The files that take part: a source path or a data callback, more than 0
// bytes, not a folder; in table order.
std::vector<pFileEntry> SmartReferenceCandidates(const TCDFiles& CDFiles);

// Starts a duplicate-file detection over the tables: ComponentStatus 11,
// SmartReferencesSize the candidates' blocks, the run starts at once at
// lower priority.
std::unique_ptr<TSmartReferenceThread> SmartReferencesStart(TCDFiles& CDFiles, QObject* Window,
                                                            const TSmartRefGenDoneEvent& OnDone);
