#pragma once

// The thumbnail thread of the DVD conversion page: one picture per title,
// then one per chapter, each decoded about a twentieth into the title or
// chapter and handed to the title source on the main thread.

#include "platform/WorkerThread.h"

#include <QImage>
#include <QMutex>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

class TDVDRipper;
class TFFDecoder;

namespace qx_Threads {

// Guards the title source's item list between the thumbnail thread (title
// and chapter counts, source names) and the page (the chosen audio stream).
// Taken only around those reads and writes, never nested.
QMutex& ThumbnailLock();

// The time a thumbnail is taken at: Duration x ((N div 20) / N) for N frames,
// rounded to the microsecond; -1 when N is 0 (no time can be computed).
qint64 ThumbnailTime(qint64 DurationUs, qint64 Frames);
// The frame count of a stream of that duration and rate, rounded; 0 when
// neither the stream's nor the file's duration is known.
qint64 EstimateFrames(qint64 StreamDurationUs, qint64 FileDurationUs, double FrameRate);

} // namespace qx_Threads

class TDlgDVDAddThread {
public:
    // Made suspended: the page sets DVDRipper and calls Start() after listing.
    TDlgDVDAddThread();
    // Asks a running thread to stop and waits for it.
    ~TDlgDVDAddThread();
    TDlgDVDAddThread(const TDlgDVDAddThread&) = delete;
    TDlgDVDAddThread& operator=(const TDlgDVDAddThread&) = delete;

    TDVDRipper* DVDRipper = nullptr;

    // Runs after each picture reached the title source (main thread).
    std::function<void(int Title, int Chapter)> OnPreviewStored;

    // Main thread only. Start runs the thread once; later calls do nothing.
    void Start();
    bool Started() const { return FStarted; }
    // Asks the thread to stop after the picture it is decoding; no picture
    // reaches the title source after this, not even one handed over before.
    // Start clears it.
    void Terminate() { FTerminated = true; }
    bool Terminated() const { return FTerminated; }
    // Whether the thread has ended (or was never started).
    bool Finished() const { return FThread.Finished(); }

private:
    void Execute();
    void DecodeThumbnail(const QString& Name, int Title, int Chapter);
    // Hands the picture to the title source on the main thread.
    void StorePreview(const QImage& Picture);

    int FTitleIndex = 0;
    int FChapterIndex = -1;
    std::unique_ptr<TFFDecoder> FFDecoder;
    // Lives on the main thread: pictures queued to it are dropped once the
    // thread object is gone.
    std::unique_ptr<QObject> FReceiver;
    bool FStarted = false;
    std::atomic<bool> FTerminated{false};
    TWorkerThread FThread; // last: it ends before the fields it uses go
};
