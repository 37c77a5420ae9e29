#pragma once

// A DVD menu is a short video of one still picture (the rendered menu page)
// with optional music that fades in and out. TImage2Avi makes such a video:
// the music files are joined and cut to the menu's length into one prepared
// audio file, faded by TWaveFader on a TFaderProccess thread, and the frames
// and that audio are encoded with the output options of a preset. The audio
// and video work runs on a worker thread while the calling (main) thread
// keeps serving its events, so a stop arrives in the middle of it.
//
// Also the small picture and dialog helpers the media pages share.

#include "av/FFEncoder.h"
#include "av/FFTypes.h"
#include "platform/Geometry.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include "platform/WorkerThread.h"
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include <thread>

// Fades a WAV file in place on a thread of its own.
class TFaderProccess {
public:
    TFaderProccess(int AFaderUp, int AFaderDown, const QString& AAudioFile);
    // Waits for the thread.
    ~TFaderProccess();
    TFaderProccess(const TFaderProccess&) = delete;
    TFaderProccess& operator=(const TFaderProccess&) = delete;

    int FaderUp = 0;
    int FaderDown = 0;
    // In: the file to fade; out: the faded file (its name + ".temp.wav"), or
    // the same file when it was left as it was.
    QString AudioFile;
    std::atomic<bool> isBusy{false};

    // Starts Execute on the thread; Done (optional) runs there once it ended.
    void Start(std::function<void()> Done = {});
    // Fades a ".wav" file when the fade times add up to more than 0; a file
    // the fader rejects stays as it is. Clears isBusy on every path.
    void Execute();

private:
    TWorkerThread FThread;
};

class TImage2Avi {
public:
    TImage2Avi();
    // Stops a running conversion.
    ~TImage2Avi();
    TImage2Avi(const TImage2Avi&) = delete;
    TImage2Avi& operator=(const TImage2Avi&) = delete;

    // Raised on the calling thread as the conversion goes on.
    std::function<void(TImage2Avi* Sender)> OnProgress;

    bool Stoped() const { return IsStoped; }
    void SetStoped(bool Value) { IsStoped = Value; }
    bool AudioConverting() const { return FAudioConverting; }
    // Per cent of the audio preparation; 101 once it has ended.
    double ProgressAudio() const { return FProgressAudio; }
    int FaderUp() const { return FFaderUp; }
    void SetFaderUp(int Value) { FFaderUp = Value; }
    int FaderDown() const { return FFaderDown; }
    void SetFaderDown(int Value) { FFaderDown = Value; }
    // Frames handed to the encoder so far.
    int FrameAdded() const { return FFrameAdded; }
    int TaskCount() const { return FTaskCount; }
    // Why the last conversion wrote no video (empty when it did, or was stopped).
    const QString& LastError() const { return FLastError; }
    const QString& PreparedAudioFile() const { return AudioFileName; }

    // A video of Duration milliseconds showing Frame, with the audio files of
    // AudioFile (one name per line; may be empty), written to OutVideoFile
    // with the output options OO. Returns when it has been written or was
    // stopped. Nothing happens without a Frame.
    void StartConvertFromBitmap(const QString& AudioFile, const QString& OutVideoFile, const TOutputOptions& OO,
                                const QImage& Frame, int Duration);
    // The same with frames supplied one by one through AddImage; returns once
    // the encoder runs.
    void StartConvert(const QString& AudioFile, const QString& OutVideoFile, const TOutputOptions& OO, int Duration);
    // Hands the next frame to the encoder, serving events until it has been
    // taken or the conversion stopped.
    void AddImage(const QImage& Bitmap);
    // Stops a running conversion: nothing of the video is left, and the
    // prepared audio file is deleted.
    void Stop();
    // Ends the audio preparation early; the video goes on with what was made.
    void StopAudioConverting() { FStopAudio = true; }

private:
    void Convert(const QString& AudioFile, const QString& OutVideoFile, const TOutputOptions& OO, int Duration,
                 bool FromImage);
    // Runs Work on the worker thread; with Wait, serves events until it ends.
    void RunWorker(std::function<void()> Work, bool Wait);
    void WaitWorker();
    void JoinWorker();
    void PostProgress();
    // Ends the wait of the calling thread's innermost loop (from the worker).
    void WakeLoop();
    void PrepareAudio();
    void FadeAudio();
    void Encode(const QString& OutVideoFile);
    // The next frame for the encoder; false to end the video.
    bool NextFrame(QImage& Picture);
    void Release();

    TOutputOptions OO;
    qint64 FDuration = 0; // microseconds
    bool IsStoped = true;
    QStringList FileList;
    QString OutFileName;
    QString AudioFileName;
    std::atomic<bool> IsBusy{false};
    std::atomic<bool> FAudioConverting{false};
    std::atomic<double> FProgressAudio{0};
    int FFaderUp = 0;
    int FFaderDown = 0;
    QImage Frame;
    std::atomic<bool> Next{false};
    std::atomic<int> FFrameAdded{0};
    int FTaskCount = 0;
    bool FFromImage = false;

    std::atomic<bool> FStopRequested{false};
    std::atomic<bool> FStopAudio{false};
    std::atomic<bool> FWorkDone{true};
    std::atomic<bool> FReportPending{false};
    std::mutex FFrameLock;
    std::condition_variable FFrameReady;
    bool FFrameWaiting = false; // under FFrameLock: AddImage's picture not yet taken
    QString FLastError;
    QString FPartFile;
    // Receives the worker's calls on the caller's thread.
    std::unique_ptr<QObject> FContext;
    class QEventLoop* FLoop = nullptr;
    // The worker that runs the conversion; set while it has not been joined.
    bool FWorkerStarted = false;
    std::atomic<std::thread::id> FWorkerId{};
    // Last, so that it ends before the members its work uses go.
    TWorkerThread FWorker;
};

// The rate at which the menu frames are made: 30000/1001 for "29.97",
// otherwise the rate the text gives (25 when it is no number).
AVRational MenuFrameRate(const QString& FrameRate);

// How the music is prepared: with a fade a 2-channel 44,100-Hz WAV file;
// otherwise in the options' audio codec, the file's extension chosen by it.
struct TAudioPlan {
    QString Extension; // ".wav", ".mp3", ...
    QString Muxer;     // the container FFmpeg writes
    TFFAudioSettings Settings;
};
TAudioPlan PlanMenuAudio(const TOutputOptions& OO, bool Fade);

// Resizes Graphic to Width x Height (with KeepProportions to the largest size
// of its own aspect inside that, centred fit, whole pixels). False for no picture.
bool ResizeGraphic(QImage* Graphic, int Width, int Height, bool KeepProportions);
// The four coordinates of a float rectangle, rounded (halves to even).
TRect RoundRectF(const TFloatRect& Rect);
// A message box captioned with the active window's title (the product name
// when no window is active); the button pressed.
int ShowMessageBox(const QString& Text, unsigned Flags);

// The spacing of a thumbnail list: how many thumbnails fit a row, and the
// border that spreads them evenly.
struct TThumbnailGrid {
    int Width = 0;          // of the view
    int ScrollBarWidth = 0; // of its vertical scroll bar
    int ThumbWidth = 0;
    int HorizBorder = 0; // out
    int GridWidth = -1;  // out: columns, -1 for as many as fit
};
void FitThumbnailGrid(TThumbnailGrid* View);
