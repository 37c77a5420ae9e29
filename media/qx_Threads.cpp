/*
 * Decodes preview pictures for a list of titles on a worker thread and passes each to the title
 * source on the main thread. Start launches Execute, which walks the titles and then the chapters;
 * DecodeThumbnail opens one source, seeks and decodes up to the wanted time, and StorePreview
 * queues the picture. Worker and page share the title source's item list, read here under
 * ThumbnailLock, and the stop flag, polled between steps. DVDRipper has to be set before Start,
 * since a thread started without it ends at once.
 */
#include "media/qx_Threads.h"

#include "av/FFDecoder.h"
#include "foundation/AppRegistry.h"
#include "media/qx_DvdRipping.h"

#include <QCoreApplication>
#include <QMutexLocker>

#include <cmath>

namespace qx_Threads {

QMutex& ThumbnailLock()
{
    // A local static is built on first use, and C++ makes that construction thread-safe, so either
    // thread may ask first.
    static QMutex lock;
    return lock;
}

qint64 ThumbnailTime(qint64 DurationUs, qint64 Frames)
{
    if (Frames <= 0)
        return -1;
    // The inner division is an integer one: 1000 frames give 50 / 1000, so 100 s gives 5 s. Fewer
    // than 20 frames give 0, the very start.
    return qint64(std::nearbyint(double(DurationUs) * (double(Frames / 20) / double(Frames))));
}

qint64 EstimateFrames(qint64 StreamDurationUs, qint64 FileDurationUs, double FrameRate)
{
    // The 0 returned here becomes -1 in ThumbnailTime, and DecodeThumbnail then gives up before
    // seeking.
    if (FrameRate <= 0)
        return 0;
    // The stream's own duration goes before the file's: 10000000 us at 25 frames a second gives
    // 250.
    if (StreamDurationUs > 0)
        return qint64(std::nearbyint(double(StreamDurationUs) / 1000000.0 * FrameRate));
    if (FileDurationUs > 0 && FileDurationUs != AV_NOPTS_VALUE)
        return qint64(std::nearbyint(FrameRate * (double(FileDurationUs) / 1000000.0)));
    return 0;
}

} // namespace qx_Threads

TDlgDVDAddThread::TDlgDVDAddThread() : FFDecoder(std::make_unique<TFFDecoder>()), FReceiver(std::make_unique<QObject>())
{
}

TDlgDVDAddThread::~TDlgDVDAddThread()
{
    // The order matters: the flag lets the loops in Execute end early, the join waits for them,
    // and only then may the decoder they use be freed.
    Terminate();
    FThread.Join();
    FFDecoder.reset();
    DVDRipper = nullptr;
}

void TDlgDVDAddThread::Start()
{
    if (FStarted)
        return;
    FStarted = true;
    FTerminated = false;
    FThread.Start([this] {
        if (DVDRipper)
            Execute();
    });
}

void TDlgDVDAddThread::Execute()
{
    using qx_Threads::ThumbnailLock;
    int titles = 0;
    {
        // Held only to copy the count. Decoding is slow, and the page must not wait for it at this
        // lock.
        QMutexLocker lock(&ThumbnailLock());
        titles = int(DVDRipper->DVDItems().size());
    }
    // Titles first, in order, so that every row has a picture soon.
    for (int t = 0; t < titles && !Terminated(); ++t) {
        try {
            QString name;
            {
                QMutexLocker lock(&ThumbnailLock());
                name = DVDRipper->GetDVDParams(t, -1);
            }
            DecodeThumbnail(name, t, -1);
        } catch (...) {
            // A title that cannot be read keeps its blank picture.
            LogSwallowed("TDlgDVDAddThread.Execute");
        }
    }
    for (int t = 0; t < titles && !Terminated(); ++t) {
        int chapters = 0;
        {
            QMutexLocker lock(&ThumbnailLock());
            // The count dates from the start of the run, so the index is checked again under the
            // lock; a title no longer there gives 0 chapters.
            if (t < DVDRipper->DVDItems().size())
                chapters = DVDRipper->DVDItems()[t].Title.ChapterCount;
        }
        for (int c = 0; c < chapters && !Terminated(); ++c) {
            try {
                QString name;
                {
                    QMutexLocker lock(&ThumbnailLock());
                    name = DVDRipper->GetDVDParams(t, c);
                }
                DecodeThumbnail(name, t, c);
            } catch (...) {
                // A chapter that cannot be read keeps its blank picture.
                LogSwallowed("TDlgDVDAddThread.Execute");
            }
        }
    }
}

void TDlgDVDAddThread::DecodeThumbnail(const QString& Name, int Title, int Chapter)
{
    if (Name.isEmpty() || !FFDecoder->LoadFile(Name))
        return;
    // Closes the file on every way out below, exceptions included.
    struct Closer {
        TFFDecoder* d;
        ~Closer() { d->CloseFile(); }
    } closer{FFDecoder.get()};

    const qint64 duration = FFDecoder->FileStreamInfo().Duration;
    const int video = FFDecoder->FirstVideoStreamNo();
    if (video < 0)
        return;
    const TVideoStreamInfo info = FFDecoder->VideoStreamInfos(video);
    const qint64 frames = qx_Threads::EstimateFrames(info.Duration, duration, info.FrameRate);
    if (Terminated())
        return;
    const qint64 target = qx_Threads::ThumbnailTime(duration, frames);
    if (target < 0 || !FFDecoder->SelectStreams(video, -1))
        return;
    // The modes are tried in turn and the first that works ends the test; the picture is given up
    // only when all three fail.
    if (!FFDecoder->Seek(target, TFFDecoder::smPlain) && !FFDecoder->Seek(target, TFFDecoder::smBackward) &&
        !FFDecoder->Seek(target, TFFDecoder::smAny))
        return;
    if (Terminated())
        return;
    av::FramePtr frame = av::MakeFrame();
    // A seek may land before the target, so earlier frames are decoded and dropped. The stop flag
    // is not polled in here.
    for (;;) {
        TFFDecoder::TFrameKind kind = TFFDecoder::fkEnd;
        try {
            kind = FFDecoder->DecodeNext(frame.get());
        } catch (...) {
            // The picture stays blank.
            LogSwallowed("TDlgDVDAddThread.DecodeThumbnail");
            return;
        }
        if (kind == TFFDecoder::fkEnd)
            return;
        if (kind != TFFDecoder::fkVideo)
            continue;
        qint64 t = FFDecoder->FrameTimeUs(frame.get(), kind);
        // With a target of 0, or a frame without a time, there is nothing to compare and the first
        // video frame is taken.
        if (target <= 0 || t == AV_NOPTS_VALUE || t >= target) {
            FTitleIndex = Title;
            FChapterIndex = Chapter;
            // The picture as it is shown: pixels widened or narrowed to the
            // stream's display aspect.
            int h = frame->height;
            // The height stays and the width follows: 720x576 at an aspect of 16/9 becomes
            // 1024x576.
            int w = info.AspectRatio > 0 ? int(std::lround(h * info.AspectRatio)) : frame->width;
            StorePreview(av::FrameToImage(frame.get(), w, h));
            return;
        }
    }
}

void TDlgDVDAddThread::StorePreview(const QImage& Picture)
{
    if (Picture.isNull())
        return;
    // A queued hand-over with its own copy: the page may be waiting for this
    // thread to end (it joins it when it closes), so waiting here for the
    // main thread could never return.
    const int title = FTitleIndex, chapter = FChapterIndex;
    // Title and chapter travel by value, because the worker may set the fields for its next
    // picture before this closure runs.
    QMetaObject::invokeMethod(
        FReceiver.get(),
        [this, Picture, title, chapter] {
            // Checked when the closure runs, not when it is queued, as a stop may come in between.
            if (Terminated() || !DVDRipper)
                return; // stopped: no further thumbnails arrive
            DVDRipper->SetPreview(Picture, title, chapter);
            if (OnPreviewStored)
                OnPreviewStored(title, chapter);
        },
        Qt::QueuedConnection);
}
