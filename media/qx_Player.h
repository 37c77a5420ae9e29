#pragma once

// The preview player of the conversion page: opens a source (a file or an
// "opendvd:" title), plays, pauses, seeks and steps it, with volume and mute.
// A demux and decode thread paces the pictures to the sound card's clock (or
// to the program's clock when there is no sound output) and hands them to
// the video panel on the main thread.

#include "media/qx_Presets.h"
#include "platform/Geometry.h"
#include "platform/WorkerThread.h"

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class QAudioSink;
class TFFDecoder;
struct AVFrame;
class TVideoEffectsManager;

// The decimal text of Value with "0" in front up to Digits characters.
QString IntToStrZeroPad(qint64 Value, int Digits);
// Hours, minutes and seconds of a time in microseconds with Separator between
// them (hours may take more than two digits), then "." and milliseconds when
// asked. Times below 70 ms (negative ones too) count as 0.
QString MicrosecondsToTimeStr(bool ShowMilliseconds, QChar Separator, qint64 Time);

// Where the player shows its pictures (the page's preview panel).
class TVideoOutput {
public:
    virtual ~TVideoOutput() = default;
    // Shows a picture; ScreenSize is the shape it is to be seen in (the
    // frame size corrected by the stream's aspect).
    virtual void ShowFrame(const QImage& Frame, QSize ScreenSize) = 0;
    // The area pictures are fitted into.
    virtual QSize OutputSize() const = 0;
    // Draws the panel again (after a stop, or when its window moved).
    virtual void UpdatePosition() = 0;
};

namespace qx_Player {

class TAudioFilterHolder;

enum TPlayState { psPlay, psPause, psResume, psStep, psStop, psEnd };

// The playing engine behind TMyFFPlayer: one decoder on its own thread.
class TFFPlayer : public QObject {
public:
    TFFPlayer();
    ~TFFPlayer() override;

    // Whether it may use the system's sound output; without one the
    // pictures are paced on the program's clock and the sound is dropped.
    static void SetUseAudioDevice(bool Value);
    static bool UseAudioDevice();

    // Opens FileName and shows its first picture; paused unless Play. False
    // with LastErrMsg when it cannot be opened.
    bool Open(const QString& FileName, TVideoOutput* Screen, bool Paused);
    // Ends the decode thread (waiting for it) and closes the input.
    void Stop();
    bool IsOpen() const { return bool(FThreadRunning); }
    void Pause();
    void Resume();
    void TogglePause();
    bool Paused() const { return FPaused; }
    TPlayState State() const { return FState; }
    // Shows the picture at Time (microseconds from the start); waits until
    // it is shown when asked.
    void Seek(qint64 Time, bool Wait);
    // One picture on (+1) or back (-1), waiting until it is shown.
    void StepFrame(int Direction);

    // The time of the picture shown last, microseconds.
    qint64 CurrentPTS() const { return FCurrentPts; }
    qint64 Duration() const { return FDuration; }
    QSize FrameSize() const { return FFrameSize; }
    double AspectRatio() const { return FAspect; }
    bool HasVideo() const { return FHasVideo; }
    const QString& LastErrMsg() const { return FLastErrMsg; }

    // A stream number of the input; -1 for its default. Changing it on an
    // open input switches the sound where it stands.
    int AudioStreamIndex() const { return FAudioStreamIndex; }
    void SetAudioStreamIndex(int Value);
    // 0..128.
    int AudioVolume() const { return FVolume; }
    void SetAudioVolume(int Value);
    bool Mute() const { return FMute; }
    void SetMute(bool Value);
    // Whether a sound output plays this input.
    bool AudioActive() const { return bool(FSink); }

    // Copies every picture as it is decoded, on the decode thread.
    bool VideoHook() const { return FVideoHook; }
    void SetVideoHook(bool Value) { FVideoHook = Value; }
    std::function<void(const QImage& Frame, qint64 PTS)> OnVideoHook;
    // Runs on the main thread before a picture is shown; may change it.
    std::function<void(QImage& Frame)> OnPresent;

    // The picture shown last.
    QImage CurrentFrame() const;
    void UpdateScreenPosition();
    // Where the pictures go; the size pictures are made at follows it.
    void SetScreen(TVideoOutput* Screen);

private:
    struct TAudioRing;
    enum TRequest { rqNone, rqSeek, rqStep, rqStreams };

    void Run();
    // Waits until the picture of PTS is due, or a request or the end comes;
    // False when it was interrupted.
    bool WaitDue(qint64 PTS);
    qint64 AudioClock() const;
    void DoSeek(qint64 Target, bool Exact);
    // The next decoded picture and its time; False at the end.
    bool NextVideoFrame(AVFrame* Frame, qint64& Time);
    // Opens the input again at its very start.
    bool Restart();
    void PresentFrame(AVFrame* Frame, qint64 PTS);
    void PushAudio(AVFrame* Frame, qint64 PTS);
    void ResetTimeBase(qint64 PTS);
    QSize TargetSize() const;
    // The request of that serial number is done.
    void Done(quint64 Serial);
    bool HasAudio() const;
    void StartAudio();
    void StopAudio();
    void ApplyVolume();

    std::unique_ptr<TFFDecoder> FDecoder;
    std::atomic<bool> FThreadRunning{false};

    // Guarded by FLock: what the main thread asks of the decode thread.
    mutable std::mutex FLock;
    std::condition_variable FWake;
    std::condition_variable FDoneCv;
    bool FQuit = false;
    TRequest FRequest = rqNone;
    qint64 FRequestTime = 0;
    int FRequestStep = 0;
    quint64 FRequestSerial = 0, FDoneSerial = 0;

    std::atomic<bool> FPaused{true};
    std::atomic<TPlayState> FState{psStop};
    std::atomic<qint64> FCurrentPts{0};
    std::atomic<bool> FVideoHook{false};
    std::atomic<int> FInFlight{0};
    std::atomic<int> FTargetW{0}, FTargetH{0};

    // Pacing: the program time at which the picture of FBasePts was due.
    std::atomic<qint64> FBaseClock{0};
    std::atomic<qint64> FBasePts{0};
    std::atomic<qint64> FLastPts{0};
    double FFrameDuration = 40000;

    QString FLastErrMsg;
    QString FFileName;
    qint64 FDuration = 0;
    QSize FFrameSize;
    double FAspect = 0;
    bool FHasVideo = false;
    int FVideoStream = -1;
    int FAudioStream = -1;
    int FAudioStreamIndex = -1;
    int FVolume = 128;
    bool FMute = false;

    std::shared_ptr<TAudioRing> FRing;
    // Set on the main thread while the sink plays; read by the decode thread.
    std::atomic<bool> FAudioRunning{false};
    std::atomic<qint64> FSinkLatencyUs{0};
    std::unique_ptr<QAudioSink> FSink;
    std::unique_ptr<TAudioFilterHolder> FAudioFilter;

    TVideoOutput* FScreen = nullptr;
    QImage FCurrentFrame;
    std::unique_ptr<QObject> FReceiver;
    TWorkerThread FThread; // last: it ends before the fields it uses go
};

} // namespace qx_Player

using qx_Player::TFFPlayer;

class TMyFFPlayer : public QObject {
public:
    TMyFFPlayer();
    ~TMyFFPlayer() override;

    // Not owned; the page keeps it while it is open.
    const TInputInfo* InputInfo() const { return FInputInfo; }
    TFFPlayer* FFMpegPlayer() const { return FFPlayer.get(); }
    TVideoOutput* VideoPanel() const { return FVideoPanel; }
    void SetVideoPanel(TVideoOutput* Value);
    TPoint FrameSize() const { return FFrameSize; }
    TPoint ScreenFrameSize() const { return FScreenFrameSize; }

    // Opens the source; nothing when it is the one open already (False).
    // A failure is reported to the user and gives False.
    bool OpenFile(const TInputInfo* AInputInfo, bool Play);
    void CloseFile();
    // Plays or pauses; at the end of the input it starts again from the start.
    void PlayPause();
    void Pause();
    void Stop();
    void Seek(qint64 Position, bool WaitForSeekEnd);
    void BackFrame();
    void NextFrame();

    // No open in progress and an input open.
    bool Opening() const;
    bool Playing() const;
    bool Paused() const;
    qx_Player::TPlayState State() const;
    // Microseconds, within 0..Duration.
    qint64 Time() const;
    qint64 Duration() const;

    bool DirectDrawMode() const { return FDirectDrawMode; }
    void SetDirectDrawMode(bool Value) { FDirectDrawMode = Value; }
    int Volume() const { return FVolume; }
    void SetVolume(int Value);
    bool Mute() const { return FMute; }
    void SetMute(bool Value);
    bool EffectsEnabled() const { return FEffectsEnabled; }
    void SetEffectsEnabled(bool Value);
    TVideoEffectsManager* Effects() const { return FEffectsManager.get(); }

    QImage CurrentFrame() const;
    // "Кадр <caption> (HH-MM-SS)" for a snapshot of the current picture.
    QString CurrentFrameName() const;
    // The copy of the last picture decoded while effects are on.
    QImage CurrentBitmap() const;
    void UpdateScreenPosition();
    void UpdateActiveStreams();

    // Restarts play after an input that had ended was opened again.
    QTimer BugRemoveTimer;

private:
    void LoadLibraries();
    void OnVideoHook(const QImage& Frame);

    bool FOpening = false;
    const TInputInfo* FInputInfo = nullptr;
    std::unique_ptr<TFFPlayer> FFPlayer;
    TVideoOutput* FVideoPanel = nullptr;
    TPoint FFrameSize{-1, -1};
    TPoint FScreenFrameSize{-1, -1};
    bool FEffectsEnabled = false;
    std::unique_ptr<TVideoEffectsManager> FEffectsManager;
    bool FMute = false;
    int FVolume = 128;
    bool FDirectDrawMode = true;
    // Written by the decode thread, read by the page.
    mutable QMutex FCurrentBitmapLock;
    QImage FCurrentBitmapImage;
};
