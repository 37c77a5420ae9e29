/*
 * Makes a video of fixed length from one still picture or from pictures handed over one by one,
 * with optional music. Convert checks the options, prepares and fades the music on a worker
 * thread, then encodes on that same kind of worker, each step starting after the one before has
 * been joined. Meanwhile the calling thread serves events in nested loops, which the worker ends
 * through queued calls. Pictures pass through a single slot guarded by FFrameLock, and atomic
 * flags carry stop requests to the worker. The helpers for resizing, rounding, message boxes and
 * thumbnail spacing stand apart from this.
 */
#include "media/ImageToAvi.h"

#include "av/FFDecoder.h"
#include "foundation/AppRegistry.h"
#include "foundation/VLTypes.h"
#include "foundation/ZelImageUtils.h"
#include "foundation/ZelLocalization.h"
#include "media/OutputSettings.h"
#include "media/wavefader.h"
#include "platform/Prompt.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QWindow>

#include <cmath>

namespace {

// One microsecond as a time base. FDuration and the sound's pts are counted in it, while the
// video's pts count frames.
const AVRational kMicro{1, AV_TIME_BASE};

// A worker's note that it stopped on request; not an error.
struct TStopped {};

} // namespace

// --- TFaderProccess

TFaderProccess::TFaderProccess(int AFaderUp, int AFaderDown, const QString& AAudioFile)
    : FaderUp(AFaderUp), FaderDown(AFaderDown), AudioFile(AAudioFile)
{
}

TFaderProccess::~TFaderProccess()
{
    FThread.Join();
}

void TFaderProccess::Start(std::function<void()> Done)
{
    // An earlier run is joined first, and isBusy is set before the thread starts, so a caller that
    // looks right after Start already sees it busy.
    FThread.Join();
    isBusy = true;
    FThread.Start([this, Done = std::move(Done)] {
        Execute();
        // Runs on the fader's thread, after Execute has cleared isBusy.
        if (Done)
            Done();
    });
}

void TFaderProccess::Execute()
{
    isBusy = true;
    try {
        // The suffix test is case-sensitive: "WAV" is left unfaded.
        if (FaderUp + FaderDown > 0 && QFileInfo(AudioFile).suffix() == QLatin1String("wav")) {
            QString faded = AudioFile + QStringLiteral(".temp.wav");
            TWaveFader fader;
            if (fader.run(AudioFile, faded, FaderUp, FaderDown) == TWaveFader::wfOk) {
                // The source goes only after the fader reports success. AudioFile then names the
                // result: "menu.wav" becomes "menu.wav.temp.wav".
                QFile::remove(AudioFile);
                AudioFile = faded;
            }
        }
    } catch (...) {
        // The music then plays unfaded.
        LogSwallowed("TFaderProccess.Execute");
    }
    isBusy = false;
}

// --- helpers

AVRational MenuFrameRate(const QString& FrameRate)
{
    // The exact fraction is used, because 29.97 is only the rounded form of 30000/1001.
    if (FrameRate.trimmed() == QLatin1String("29.97"))
        return {30000, 1001};
    double rate = StrToFloatAnySep(FrameRate, 0);
    // Written as a negation so that a NaN also falls back to 25, along with zero and negative
    // rates.
    if (!(rate > 0))
        return {25, 1};
    // Whole rates below 1000 become an exact fraction, "25" giving 25/1; a rate such as "23.976"
    // is left to RateOf.
    if (rate == std::floor(rate) && rate < 1000)
        return {int(rate), 1};
    return OutputSettings::RateOf(rate);
}

TAudioPlan PlanMenuAudio(const TOutputOptions& OO, bool Fade)
{
    TAudioPlan plan;
    // A fade needs WAV whatever codec the options name, since TFaderProccess::Execute passes over
    // files with another suffix.
    if (Fade) {
        plan.Extension = QStringLiteral(".wav");
        plan.Muxer = QStringLiteral("wav");
        plan.Settings.Codec = QStringLiteral("pcm_s16le");
        plan.Settings.Channels = 2;
        plan.Settings.SampleRate = 44100;
        return plan;
    }
    plan.Settings = OutputSettings::Audio(OO);
    // Only the encoder name is replaced here. The table below still compares OO.AudioCodec, so
    // "libfaac" finds its ".mp4" row while the encoder opened is "aac".
    plan.Settings.Codec = OO.AudioCodec == QLatin1String("libfaac") ? QStringLiteral("aac") : OO.AudioCodec;
    plan.Settings.Channels = OO.AudioChannels;
    plan.Settings.Bitrate = OO.AudioBitrate;
    plan.Settings.SampleRate = OO.AudioSampleRate;
    struct Row {
        const char* codec;
        const char* ext;
        const char* muxer;
    } const rows[] = {{"libmp3lame", ".mp3", "mp3"}, {"libfaac", ".mp4", "mp4"}, {"libvorbis", ".ogg", "ogg"},
                      {"flac", ".flac", "flac"},     {"mp2", ".mp2", "mp2"},     {"ac3", ".ac3", "ac3"}};
    for (const Row& r : rows)
        if (OO.AudioCodec == QLatin1String(r.codec)) {
            plan.Extension = QString::fromLatin1(r.ext);
            plan.Muxer = QString::fromLatin1(r.muxer);
            return plan;
        }
    // Reached only when the audio codec has no row above: h263 video with "mp3" sound settings
    // from the table keeps those, any other codec is replaced by libmp3lame at 44,100 Hz.
    if (OO.VideoCodec == QLatin1String("h263")) {
        plan.Extension = QStringLiteral(".mp3");
        plan.Muxer = QStringLiteral("mp3");
        plan.Settings.Codec = QStringLiteral("libmp3lame");
        plan.Settings.Channels = 2;
        plan.Settings.SampleRate = 44100;
        return plan;
    }
    // Any other codec: Matroska holds every one of them.
    plan.Extension = QStringLiteral(".mka");
    plan.Muxer = QStringLiteral("matroska");
    return plan;
}

bool ResizeGraphic(QImage* Graphic, int Width, int Height, bool KeepProportions)
{
    if (!Graphic || Graphic->isNull())
        return false;
    if (Graphic->width() == Width && Graphic->height() == Height)
        return true;
    QImage copy = *Graphic;
    // Only the size of the fitted rectangle is used; its position is dropped because the result is
    // a bare picture without margins.
    if (KeepProportions) {
        TRect fit = FitAspectRect({0, 0, Width, Height}, copy.width(), copy.height(), 2, 2);
        Width = fit.Width();
        Height = fit.Height();
    }
    // A very thin picture can shrink to nothing in one direction; Graphic is then left unchanged.
    if (Width < 1 || Height < 1)
        return false;
    *Graphic = copy.scaled(Width, Height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return true;
}

TRect RoundRectF(const TFloatRect& Rect)
{
    // nearbyint follows the current rounding mode, by default halves to even: 2.5 gives 2 and 3.5
    // gives 4.
    return {int(std::nearbyint(Rect.Left)), int(std::nearbyint(Rect.Top)), int(std::nearbyint(Rect.Right)),
            int(std::nearbyint(Rect.Bottom))};
}

int ShowMessageBox(const QString& Text, unsigned Flags)
{
    QString caption = sProductName;
    if (QWindow* active = QGuiApplication::focusWindow(); active && !active->title().isEmpty())
        caption = active->title();
    return Prompt().MessageBox(Text, caption, Flags);
}

void FitThumbnailGrid(TThumbnailGrid* View)
{
    if (!View)
        return;
    int room = View->Width - View->ScrollBarWidth - 4;
    // A thumbnail width of 0 or less counts as no column, which also keeps the remainder below
    // from dividing by zero.
    int columns = View->ThumbWidth > 0 ? room / View->ThumbWidth : 0;
    if (columns >= 1) {
        // The leftover is shared among the gaps, one more than the columns. Width 640, scroll bar
        // 16 and thumbnails of 150 leave room 620: 4 columns, remainder 20, border 20 / 5 = 4.
        View->HorizBorder = (room % View->ThumbWidth) / (columns + 1);
        View->GridWidth = -1;
    } else {
        View->HorizBorder = 0;
        View->GridWidth = 1;
    }
}

// --- TImage2Avi

TImage2Avi::TImage2Avi() : FContext(std::make_unique<QObject>()) {}

TImage2Avi::~TImage2Avi()
{
    // Stop and join come before any member goes, as the worker's code uses the fields through
    // this.
    Stop();
    JoinWorker();
}

void TImage2Avi::PostProgress()
{
    // One report waits at a time: a fast worker does not flood the event loop.
    if (FReportPending.exchange(true))
        return;
    QMetaObject::invokeMethod(
        FContext.get(),
        [this] {
            // Cleared before OnProgress runs, so progress made during the callback can queue
            // another report and is not lost.
            FReportPending = false;
            if (OnProgress)
                OnProgress(this);
        },
        Qt::QueuedConnection);
}

void TImage2Avi::WakeLoop()
{
    // FLoop is read on the thread that sets it, so it needs no lock. A call queued before exec
    // begins is still delivered inside the loop.
    QMetaObject::invokeMethod(
        FContext.get(),
        [this] {
            if (FLoop)
                FLoop->quit();
        },
        Qt::QueuedConnection);
}

void TImage2Avi::RunWorker(std::function<void()> Work, bool Wait)
{
    JoinWorker();
    // Must be false before the thread starts; set afterwards, it could wipe out the end of a very
    // short job and WaitWorker would not return.
    FWorkDone = false;
    IsBusy = true;
    FWorkerStarted = true;
    FWorker.Start([this, Work = std::move(Work)] {
        // Stored before Work runs, so that JoinWorker can tell a call made from the worker itself.
        FWorkerId = std::this_thread::get_id();
        Work();
        // Set before the wake-up, because the woken loop tests this flag to decide whether to wait
        // again.
        FWorkDone = true;
        WakeLoop();
    });
    if (Wait)
        WaitWorker();
}

void TImage2Avi::WaitWorker()
{
    while (!FWorkDone) {
        QEventLoop loop;
        // An event served here may start another wait, so the outer loop is remembered and put
        // back. The while loop tests FWorkDone again because a loop may also be ended for another
        // reason.
        QEventLoop* outer = FLoop;
        FLoop = &loop;
        if (!FWorkDone)
            loop.exec();
        FLoop = outer;
    }
    JoinWorker();
}

void TImage2Avi::JoinWorker()
{
    // The worker's own calls never wait for themselves.
    if (FWorkerStarted && FWorkerId.load() != std::this_thread::get_id()) {
        FWorker.Join();
        FWorkerStarted = false;
    }
    // Stays busy when the worker itself calls this, since its work has not ended yet.
    if (FWorkDone)
        IsBusy = false;
}

void TImage2Avi::StartConvertFromBitmap(const QString& AudioFile, const QString& OutVideoFile,
                                        const TOutputOptions& AOO, const QImage& AFrame, int Duration)
{
    if (AFrame.isNull())
        return;
    Frame = AFrame;
    Convert(AudioFile, OutVideoFile, AOO, Duration, true);
}

void TImage2Avi::StartConvert(const QString& AudioFile, const QString& OutVideoFile, const TOutputOptions& AOO,
                              int Duration)
{
    Frame = QImage();
    Convert(AudioFile, OutVideoFile, AOO, Duration, false);
}

void TImage2Avi::Convert(const QString& AudioFile, const QString& OutVideoFile, const TOutputOptions& AOO, int Duration,
                         bool FromImage)
{
    // The earlier conversion must be over before the fields below are reset, because its worker
    // reads them.
    Stop();
    FFromImage = FromImage;
    FFrameAdded = 0;
    IsStoped = false;
    FStopRequested = false;
    FStopAudio = false;
    FLastError.clear();
    // Milliseconds to microseconds, widened first: 5000 becomes 5,000,000, and long durations do
    // not overflow an int.
    FDuration = qint64(Duration) * 1000;
    OO = AOO;
    OutFileName = OutVideoFile;
    AudioFileName.clear();
    FProgressAudio = 0;
    ++FTaskCount;
    {
        std::lock_guard<std::mutex> lock(FFrameLock);
        FFrameWaiting = false;
    }

    // What the encoder cannot take is refused before anything is written.
    TPoint size = ParseSizeStr(OO.FrameSize);
    // Built here only to learn the codec's name; Encode builds its own settings from the same
    // options.
    TFFVideoSettings vs = OutputSettings::Video(OO, av_q2d(MenuFrameRate(OO.FrameRate)), size.Y);
    if (size.X < 1 || size.Y < 1 || size.X > 8192 || size.Y > 8192 ||
        !avcodec_find_encoder_by_name(vs.Codec.toUtf8().constData())) {
        FLastError = sVideoStreamCreateError;
        IsStoped = true;
        Prompt().MessageBox(sVideoStreamCreateError, sAttention, MessageBoxFlags::MB_ICONERROR);
        return;
    }

    FileList.clear();
    for (QString name : AudioFile.split(u'\n')) {
        // Quotes become blanks and are trimmed off, so quoted names work. Names that are no
        // existing file are dropped without a message.
        name = name.replace(u'"', u' ').trimmed();
        if (!name.isEmpty() && QFileInfo(name).isFile())
            FileList << name;
    }
    if (!FileList.isEmpty() && !OO.DisableAudio) {
        FAudioConverting = true;
        // Waiting here serves events, so Stop may run before this returns; that is why IsStoped is
        // tested again before the fade and before the encoding.
        RunWorker([this] { PrepareAudio(); }, true);
        FAudioConverting = false;
        FProgressAudio = 101;
        PostProgress();
        if (!IsStoped && !AudioFileName.isEmpty() && FFaderUp + FFaderDown > 0)
            FadeAudio();
    }
    if (IsStoped)
        return;
    // With a still picture this waits for the whole video. Otherwise it returns at once and the
    // worker waits in NextFrame for AddImage.
    RunWorker([this, OutVideoFile] { Encode(OutVideoFile); }, FromImage);
    if (FromImage)
        Release();
}

void TImage2Avi::PrepareAudio()
{
    TAudioPlan plan = PlanMenuAudio(OO, FFaderUp + FFaderDown > 0);
    QString target = OutFileName + plan.Extension;
    bool written = false;
    try {
        TFFEncoder enc;
        TFFMuxSettings mux;
        mux.FileName = target;
        mux.FormatName = plan.Muxer;
        enc.Open(mux);
        int a = enc.AddAudio(plan.Settings);
        av::FramePtr frame = av::MakeFrame();
        // Each file starts where the last one ended: after 3 seconds of music the next file's time
        // 0 is written at 3,000,000.
        qint64 offset = 0; // where the next file starts, microseconds
        for (const QString& name : FileList) {
            if (offset >= FDuration)
                break;
            TFFDecoder dec;
            // A file that cannot be opened or has no sound is passed over and takes up no time.
            if (!dec.LoadFile(name) || dec.DefaultAudioStream() < 0 || !dec.SelectStreams(-1, dec.DefaultAudioStream()))
                continue;
            qint64 end = 0;
            for (;;) {
                if (FStopRequested)
                    throw TStopped{};
                // Unlike a stop request, this leaves the loops normally, so what has been written
                // is finished and used.
                if (FStopAudio)
                    break;
                auto kind = dec.DecodeNext(frame.get());
                if (kind == TFFDecoder::fkEnd)
                    break;
                if (kind != TFFDecoder::fkAudio || frame->sample_rate <= 0)
                    continue;
                qint64 t = dec.FrameTimeUs(frame.get(), kind);
                if (t == AV_NOPTS_VALUE)
                    continue;
                qint64 duration = av_rescale(frame->nb_samples, AV_TIME_BASE, frame->sample_rate);
                // Sound that ends at or before the file's time 0 is left out.
                if (t + duration <= 0)
                    continue;
                qint64 at = offset + t;
                if (at >= FDuration)
                    break;
                if (at + duration > FDuration) {
                    // Cut to the menu's length, to the sample.
                    frame->nb_samples = int(av_rescale(FDuration - at, frame->sample_rate, AV_TIME_BASE));
                    duration = FDuration - at;
                    if (frame->nb_samples <= 0)
                        break;
                }
                frame->pts = at;
                enc.WriteAudio(a, frame.get(), kMicro);
                written = true;
                // The furthest end seen, relative to this file; it becomes the next file's offset.
                end = std::max(end, t + duration);
                FProgressAudio = FDuration > 0 ? std::min(100.0, 100.0 * (at + duration) / FDuration) : 100.0;
                PostProgress();
            }
            offset += end;
            if (FStopAudio)
                break;
        }
        // AudioFileName is set only for a finished file, so with nothing written the video has no
        // sound.
        if (written) {
            enc.Finish();
            AudioFileName = target;
        } else {
            enc.Abort();
            QFile::remove(target);
        }
    } catch (const TStopped&) {
        QFile::remove(target);
    } catch (...) {
        // Music that cannot be read leaves the menu silent.
        LogSwallowed("TImage2Avi.PrepareAudio");
        QFile::remove(target);
        AudioFileName.clear();
    }
}

void TImage2Avi::FadeAudio()
{
    TFaderProccess fader(FFaderUp, FFaderDown, AudioFileName);
    // Execute is called directly on this object's worker, not through the fader's own thread.
    // Capturing the local fader by reference works because RunWorker waits for the end.
    RunWorker([&fader] { fader.Execute(); }, true);
    AudioFileName = fader.AudioFile;
}

bool TImage2Avi::NextFrame(QImage& Picture)
{
    std::unique_lock<std::mutex> lock(FFrameLock);
    // The predicate is tested under the lock, so a picture put in before this wait began is seen
    // at once.
    FFrameReady.wait(lock, [this] { return FFrameWaiting || FStopRequested; });
    // A stop wins over a waiting picture, which is then not encoded.
    if (FStopRequested)
        return false;
    Picture = Frame;
    FFrameWaiting = false;
    // Counted when taken, before AddImage's caller is let go: it reads the
    // count at once.
    ++FFrameAdded;
    // Set before the wake-up, as AddImage tests it when its loop ends.
    Next = true;
    WakeLoop();
    return true;
}

void TImage2Avi::AddImage(const QImage& Bitmap)
{
    // Without a worker that takes pictures the wait below would have nothing to end it.
    if (IsStoped || FFromImage || FWorkDone)
        return;
    {
        std::lock_guard<std::mutex> lock(FFrameLock);
        Frame = Bitmap;
        FFrameWaiting = true;
        // Reset under the lock together with the new picture, so the worker cannot take it and
        // have its answer overwritten.
        Next = false;
    }
    FFrameReady.notify_all();
    // Serve events until the worker took the picture or the conversion ended.
    while (!Next && !FWorkDone && !FStopRequested) {
        QEventLoop loop;
        QEventLoop* outer = FLoop;
        FLoop = &loop;
        if (!Next && !FWorkDone && !FStopRequested)
            loop.exec();
        FLoop = outer;
    }
}

void TImage2Avi::Encode(const QString& OutVideoFile)
{
    // The video is built under a second name and renamed at the end, so a failed or stopped
    // encoding does not leave half a file under OutVideoFile.
    const QString part = OutVideoFile + QStringLiteral(".part");
    QFile::remove(part);
    try {
        TPoint size = ParseSizeStr(OO.FrameSize);
        AVRational rate = MenuFrameRate(OO.FrameRate);
        // The inverse of the rate, so a pts is simply the frame number: at 25 frames a second,
        // frame 3 starts at 120,000 microseconds.
        AVRational tb{rate.den, rate.num};
        TFFEncoder enc;
        enc.Open(OutputSettings::Mux(OO, OutVideoFile, part));
        int v = enc.AddVideo(OutputSettings::Video(OO, av_q2d(rate), size.Y));
        int a = -1;
        std::unique_ptr<TFFDecoder> sound;
        TFFAudioSettings as = OutputSettings::Audio(OO);
        if (!AudioFileName.isEmpty() && !OO.DisableAudio && !as.Codec.isEmpty()) {
            sound = std::make_unique<TFFDecoder>();
            if (sound->LoadFile(AudioFileName) && sound->DefaultAudioStream() >= 0 &&
                sound->SelectStreams(-1, sound->DefaultAudioStream()))
                a = enc.AddAudio(as);
            else
                sound.reset();
        }
        av::FramePtr soundFrame = av::MakeFrame();
        qint64 soundAt = 0; // how far the sound has been written, microseconds
        // Sound up to Until, cut at the video's length.
        auto writeSound = [&](qint64 Until) {
            // Decodes until the written sound reaches Until. It may overshoot by part of an audio
            // frame, and soundAt carries that over to the next call.
            while (sound && soundAt < Until) {
                auto kind = sound->DecodeNext(soundFrame.get());
                if (kind == TFFDecoder::fkEnd) {
                    sound.reset();
                    break;
                }
                qint64 t = sound->FrameTimeUs(soundFrame.get(), kind);
                if (kind != TFFDecoder::fkAudio || t == AV_NOPTS_VALUE || soundFrame->sample_rate <= 0)
                    continue;
                qint64 duration = av_rescale(soundFrame->nb_samples, AV_TIME_BASE, soundFrame->sample_rate);
                if (t >= FDuration) {
                    sound.reset();
                    break;
                }
                if (t + duration > FDuration)
                    soundFrame->nb_samples =
                        std::max(1, int(av_rescale(FDuration - t, soundFrame->sample_rate, AV_TIME_BASE)));
                soundFrame->pts = t;
                enc.WriteAudio(a, soundFrame.get(), kMicro);
                soundAt = t + duration;
            }
        };

        // The canvas of the frame size: the picture at its origin on black.
        QImage canvas(size.X, size.Y, QImage::Format_ARGB32);
        // A picture larger than the canvas loses its right and bottom edges, and a smaller one
        // leaves black there.
        auto draw = [&](const QImage& Picture) {
            canvas.fill(Qt::black);
            QPainter p(&canvas);
            p.drawImage(0, 0, Picture);
        };
        av::FramePtr still;
        if (FFromImage) {
            draw(Frame);
            // Converted once; the loop clones this frame, and the clones share its pixels but have
            // their own pts.
            still = av::ImageToFrame(canvas, AV_PIX_FMT_YUV420P);
        }
        av::FramePtr last;
        qint64 n = 0;
        for (;; ++n) {
            qint64 t = av_rescale_q(n, tb, kMicro);
            // For 5 seconds at 25 frames a second, frames 0 to 124 are written and n ends at 125,
            // where t equals FDuration.
            if (t >= FDuration || FStopRequested)
                break;
            av::FramePtr frame;
            if (FFromImage) {
                frame.reset(av_frame_clone(still.get()));
            } else {
                QImage picture;
                if (!NextFrame(picture))
                    break;
                draw(picture);
                frame = av::ImageToFrame(canvas, AV_PIX_FMT_YUV420P);
            }
            // Sound up to this frame's end goes in before the picture, keeping the two streams
            // close together in the file.
            writeSound(t + av_rescale_q(1, tb, kMicro));
            frame->pts = n;
            last.reset(av_frame_clone(frame.get()));
            enc.WriteVideo(v, frame.get(), tb);
            // Supplied pictures have already been counted in NextFrame.
            if (FFromImage)
                FFrameAdded = int(n + 1);
            PostProgress();
        }
        // Leaving by this exception skips Finish and the rename; the handler removes the partial
        // file and leaves FLastError empty, so no error is shown.
        if (FStopRequested)
            throw TStopped{};
        writeSound(FDuration);
        // The rate filter ends a stream at its last frame's start: one more
        // frame where the video ends keeps the last real one.
        if (last) {
            // n is the number after the last frame, 125 in the 5-second case, so the repeated
            // picture marks the video's end.
            last->pts = n;
            enc.WriteVideo(v, last.get(), tb);
        }
        enc.Finish();
        // QFile::rename does not overwrite an existing file, so the old video has to go first,
        // once the new one is finished.
        QFile::remove(OutVideoFile);
        if (!QFile::rename(part, OutVideoFile))
            throw Exception(QStringLiteral("Не удалось записать файл \"%1\"").arg(OutVideoFile));
    } catch (const TStopped&) {
        QFile::remove(part);
    } catch (const Exception& e) {
        QFile::remove(part);
        FLastError = e.ClassName() + u' ' + e.Message();
    } catch (const std::exception& e) {
        QFile::remove(part);
        FLastError = QStringLiteral("Exception ") + QString::fromLocal8Bit(e.what());
    }
}

void TImage2Avi::Release()
{
    // A stop asked for by the user is no refusal and shows no message. The box gives a general
    // text; LastError keeps the details.
    bool refused = !FStopRequested && !FLastError.isEmpty();
    if (!AudioFileName.isEmpty())
        QFile::remove(AudioFileName);
    AudioFileName.clear();
    FileList.clear();
    FAudioConverting = false;
    IsStoped = true;
    if (refused)
        Prompt().MessageBox(sVideoStreamCreateError, sAttention, MessageBoxFlags::MB_ICONERROR);
}

void TImage2Avi::Stop()
{
    // Both tests are needed: SetStoped can set the flag while a worker is still to be joined.
    if (IsStoped && !FWorkerStarted)
        return;
    FStopRequested = true;
    IsStoped = true;
    FFrameReady.notify_all();
    // The worker never waits for this thread: joining ends at once.
    JoinWorker();
    FAudioConverting = false;
    // Deleted only after the join, since until then the worker may be reading this file or setting
    // its name.
    if (!AudioFileName.isEmpty())
        QFile::remove(AudioFileName);
    AudioFileName.clear();
    FileList.clear();
}
