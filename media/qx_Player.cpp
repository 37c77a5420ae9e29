/*
 * Plays a media file by decoding on its own thread and handing finished pictures to the main
 * thread. Callers put one request in a slot under FLock, wake the thread and may wait until its
 * serial number is reported done; between requests the thread decodes, queues sound in a ring that
 * the sound card reads, and holds each picture until its time comes. The ring's byte count serves
 * as the clock, with the program's clock as the fallback. The thread is joined before the decoder,
 * sink or ring is released, because it uses them without a lock. The outer player wraps this
 * engine for the user interface, adding effects, volume, reopening and messages to the user.
 */
#include "media/qx_Player.h"

#include "av/FFDecoder.h"
#include "av/FFFilter.h"
#include "foundation/AppRegistry.h"
#include "foundation/ZelAppUtils.h"
#include "media/qx_DvdRipping.h"
#include "media/qx_Effects.h"
#include "platform/Clock.h"
#include "platform/Prompt.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QFileInfo>
#include <QIODevice>
#include <QMediaDevices>

#include <cmath>
#include <deque>

extern "C" {
#include <libavfilter/avfilter.h>
}

// Pads on the left only and never cuts: 7 with two digits gives 07, while 123 stays 123.
QString IntToStrZeroPad(qint64 Value, int Digits)
{
    QString s = QString::number(Value);
    while (s.size() < Digits)
        s.prepend(u'0');
    return s;
}

// Time is in microseconds. 3725042000 is 3725 seconds and 42 ms, so with a colon and milliseconds
// it reads 01:02:05.042.
QString MicrosecondsToTimeStr(bool ShowMilliseconds, QChar Separator, qint64 Time)
{
    // Negative times and anything under 70 ms read as zero, so the divisions below work on values
    // that are not negative.
    if (Time < 70000)
        Time = 0;
    qint64 seconds = Time / 1000000;
    qint64 ms = (Time % 1000000) / 1000;
    QString s = IntToStrZeroPad(seconds / 3600, 2) + Separator + IntToStrZeroPad((seconds / 60) % 60, 2) + Separator +
                IntToStrZeroPad(seconds % 60, 2);
    if (ShowMilliseconds)
        s += u'.' + IntToStrZeroPad(ms, 3);
    return s;
}

namespace qx_Player {

namespace {

// Shared by every player and read in StartAudio, so a change takes effect at the next Open, not on
// a sink already running.
std::atomic<bool> gUseAudioDevice{true};

constexpr int kAudioRate = 48000;
// 192000 bytes a second, which makes the half second kept ahead 96000 bytes. The rate, channels
// and sample size must agree with the sink's format and with the filter chain, or the clock runs
// at the wrong speed.
constexpr int kAudioBytesPerSecond = kAudioRate * 2 * 2; // 16-bit stereo
// How much sound the decode thread keeps ahead of the sound card.
constexpr int kAudioAhead = kAudioBytesPerSecond / 2;
// Pictures on their way to the main thread: more are dropped, so that a
// busy main thread never collects a backlog.
constexpr int kMaxInFlight = 3;

} // namespace

// The sound on its way to the sound card: the decode thread writes, the
// output reads (pulling), and the bytes read give the sound's clock.
struct TFFPlayer::TAudioRing : public QIODevice {
    // Guards the bytes, the count and the base together, since the clock is right only when all
    // three belong to the same stretch of sound.
    std::mutex Lock;
    std::deque<char> Bytes;
    qint64 BytesRead = 0; // since the clock's base
    qint64 BasePts = -1;  // time of the first byte after the base
    std::atomic<bool> Stopping{false};

    // Gives what is there and returns 0 on an empty ring instead of waiting for the decode thread.
    // The count grows only by bytes really handed over, so the clock stands still when the sound
    // runs dry.
    qint64 readData(char* Data, qint64 MaxSize) override
    {
        std::lock_guard<std::mutex> g(Lock);
        qint64 n = std::min<qint64>(MaxSize, qint64(Bytes.size()));
        std::copy(Bytes.begin(), Bytes.begin() + n, Data);
        Bytes.erase(Bytes.begin(), Bytes.begin() + n);
        BytesRead += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override
    {
        // The lock is not mutable, so a const method has to cast to take it.
        auto* self = const_cast<TAudioRing*>(this);
        std::lock_guard<std::mutex> g(self->Lock);
        return qint64(Bytes.size()) + QIODevice::bytesAvailable();
    }
    qint64 Queued()
    {
        std::lock_guard<std::mutex> g(Lock);
        return qint64(Bytes.size());
    }
    // Used by a seek: old sound is dropped, and the base goes back to -1 so that the next Append
    // starts the clock at the new place.
    void Reset()
    {
        std::lock_guard<std::mutex> g(Lock);
        Bytes.clear();
        BytesRead = 0;
        BasePts = -1;
    }
    void Append(const char* Data, int Size, qint64 Pts)
    {
        std::lock_guard<std::mutex> g(Lock);
        // Only the first block after a reset sets the base. The times of later blocks are ignored,
        // and the clock moves on by bytes read alone.
        if (BasePts < 0)
            BasePts = Pts;
        Bytes.insert(Bytes.end(), Data, Data + Size);
    }
    // The time of the sound playing now; -1 before any was written.
    qint64 Clock()
    {
        std::lock_guard<std::mutex> g(Lock);
        if (BasePts < 0)
            return -1;
        // With a base of 2000000 and 96000 bytes read the clock stands at 2500000, half a second
        // on.
        return BasePts + BytesRead * 1000000 / kAudioBytesPerSecond;
    }
};

// The chain that turns decoded sound into what the output plays.
class TAudioFilterHolder {
public:
    explicit TAudioFilterHolder(AVRational TimeBase)
        : Filter(av::TFFFilter::fkAudio,
                 QStringLiteral("aresample=%1,aformat=sample_fmts=s16:channel_layouts=stereo").arg(kAudioRate),
                 TimeBase)
    {
    }
    av::TFFFilter Filter;
};

void TFFPlayer::SetUseAudioDevice(bool Value)
{
    gUseAudioDevice = Value;
}

bool TFFPlayer::UseAudioDevice()
{
    return gUseAudioDevice;
}

// The receiver is the context of the queued picture calls. Qt drops calls still waiting for an
// object that is destroyed, so none of them reaches a player that is gone.
TFFPlayer::TFFPlayer() : FReceiver(std::make_unique<QObject>()) {}

TFFPlayer::~TFFPlayer()
{
    Stop();
}

// Besides storing the output, this recomputes the size that PresentFrame converts to, so it must
// be called again whenever the panel changes size; UpdateScreenPosition does so.
void TFFPlayer::SetScreen(TVideoOutput* Screen)
{
    FScreen = Screen;
    QSize target = TargetSize();
    FTargetW = target.width();
    FTargetH = target.height();
}

// Corrects the width for the aspect ratio, then shrinks to the panel but never enlarges. A 720x576
// picture at 16:9 becomes 1024x576, and in a 512x512 panel 512x288. Without video the result is an
// empty size.
QSize TFFPlayer::TargetSize() const
{
    if (!FHasVideo || FFrameSize.isEmpty())
        return {};
    // The picture as it is to be seen, made no larger than the panel shows it.
    QSize screen(FAspect > 0 ? int(std::lround(FFrameSize.height() * FAspect)) : FFrameSize.width(),
                 FFrameSize.height());
    if (FScreen) {
        QSize area = FScreen->OutputSize();
        if (area.width() > 0 && area.height() > 0 && (screen.width() > area.width() || screen.height() > area.height()))
            screen = screen.scaled(area, Qt::KeepAspectRatio);
    }
    // Extreme shapes could shrink a side to nothing, so each side stays at least 2.
    return screen.expandedTo(QSize(2, 2));
}

// The new decoder stays local until its streams are selected, so a failure leaves FDecoder empty
// and the reason in FLastErrMsg. On success the call returns after the thread has dealt with the
// first request, and playback starts only then.
bool TFFPlayer::Open(const QString& FileName, TVideoOutput* Screen, bool Paused)
{
    Stop();
    FLastErrMsg.clear();
    auto decoder = std::make_unique<TFFDecoder>();
    if (!decoder->LoadFile(FileName)) {
        FLastErrMsg = decoder->LastErrMsg();
        return false;
    }
    FVideoStream = decoder->FirstVideoStreamNo();
    FHasVideo = FVideoStream >= 0;
    if (FHasVideo) {
        TVideoStreamInfo v = decoder->VideoStreamInfos(FVideoStream);
        FFrameSize = QSize(v.Width, v.Height);
        FAspect = v.AspectRatio;
        // Microseconds per picture: 25 frames a second gives 40000, which is also the value taken
        // when the rate is unknown.
        FFrameDuration = v.FrameRate > 0 ? 1000000.0 / v.FrameRate : 40000.0;
    } else {
        FFrameSize = QSize();
        FAspect = 0;
    }
    // A DVD uses its own default stream whatever index was set; for other files an index of zero
    // or more wins over the decoder's choice.
    FAudioStream = decoder->IsDVD()         ? decoder->DefaultAudioStream()
                   : FAudioStreamIndex >= 0 ? FAudioStreamIndex
                                            : decoder->FindBestAudioStream();
    if (!decoder->SelectStreams(FVideoStream, FAudioStream)) {
        FLastErrMsg = decoder->LastErrMsg();
        return false;
    }
    FDuration = std::max<qint64>(decoder->FileStreamInfo().Duration, 0);
    FDecoder = std::move(decoder);
    FFileName = FileName;
    FScreen = Screen;
    SetScreen(Screen);
    FCurrentPts = 0;
    FLastPts = 0;
    // Stop left this set, and the new thread would leave its loop at once if it were not cleared
    // before the start.
    FQuit = false;
    FRequest = rqNone;
    FPaused = true;
    FState = psPause;
    // The ring and sink must exist before the thread starts, because PushAudio and AudioClock read
    // both pointers without a lock.
    if (HasAudio())
        StartAudio();
    // The first picture is shown paused or not.
    FRequest = rqSeek;
    FRequestTime = -1; // where the input stands: its start
    quint64 serial = ++FRequestSerial;
    FThreadRunning = true;
    FThread.Start([this] { Run(); });
    {
        std::unique_lock<std::mutex> g(FLock);
        FDoneCv.wait(g, [&] { return FDoneSerial >= serial || FQuit; });
    }
    if (!Paused)
        Resume();
    return true;
}

bool TFFPlayer::HasAudio() const
{
    return FDecoder && FDecoder->SelectedAudio() >= 0;
}

// The ring is made in every case, the sink only when devices are allowed, one is present and it
// takes the format. Without a sink PushAudio drops the sound and pictures follow the program's
// clock.
void TFFPlayer::StartAudio()
{
    FRing = std::make_shared<TAudioRing>();
    FRing->open(QIODevice::ReadOnly);
    FAudioFilter.reset();
    if (!gUseAudioDevice)
        return;
    QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return;
    QAudioFormat format;
    format.setSampleRate(kAudioRate);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format))
        return;
    FSink = std::make_unique<QAudioSink>(device, format);
    // Asks for a fifth of a second, 38400 bytes.
    FSink->setBufferSize(kAudioBytesPerSecond / 5);
    ApplyVolume();
    FSink->start(FRing.get());
    // The sink starts suspended, since a file opens paused; Resume sets it going.
    FSink->suspend();
    // Taken from the size the sink reports after its start, which may differ from the one asked
    // for. 38400 bytes make 200000 microseconds.
    FSinkLatencyUs = qint64(FSink->bufferSize()) * 1000000 / kAudioBytesPerSecond;
}

// The sink reads the ring through a plain pointer, so it is stopped and destroyed before the ring
// is let go.
void TFFPlayer::StopAudio()
{
    FAudioRunning = false;
    if (FSink) {
        FSink->stop();
        FSink.reset();
    }
    FRing.reset();
}

void TFFPlayer::ApplyVolume()
{
    // Maps 0 to 128 onto 0.0 to 1.0, so 64 is half. Mute leaves FVolume untouched, and unmuting
    // brings the old level back.
    if (FSink)
        FSink->setVolume(FMute ? 0.0 : qBound(0, FVolume, 128) / 128.0);
}

void TFFPlayer::Stop()
{
    {
        std::lock_guard<std::mutex> g(FLock);
        // Set under the lock so that the thread cannot check its wake condition just before the
        // change and then sleep through the notification.
        FQuit = true;
    }
    FWake.notify_all();
    // Everything below is used by the decode thread, so nothing may be released until it has
    // ended.
    FThread.Join();
    FThreadRunning = false;
    StopAudio();
    FDecoder.reset();
    FAudioFilter.reset();
    FPaused = true;
    FState = psStop;
}

void TFFPlayer::Pause()
{
    if (!IsOpen() || FPaused)
        return;
    FPaused = true;
    // The end state survives a pause, because PlayPause relies on it to know that the file must be
    // opened again.
    if (FState != psEnd)
        FState = psPause;
    FAudioRunning = false;
    if (FSink)
        FSink->suspend();
}

// Does nothing at the end of the input: a seek or a new Open has to move the player off psEnd
// first.
void TFFPlayer::Resume()
{
    if (!IsOpen() || FState == psEnd)
        return;
    {
        std::lock_guard<std::mutex> g(FLock);
        FPaused = false;
        FState = psResume;
        // The pictures go on from where they stand.
        FBaseClock = Clock::NowMs();
        FBasePts = FLastPts.load();
    }
    if (FSink) {
        FSink->resume();
        FAudioRunning = true;
    }
    FWake.notify_all();
}

void TFFPlayer::TogglePause()
{
    if (FPaused)
        Resume();
    else
        Pause();
}

// Waiters test for a serial at or above their own, so finishing a later request also releases
// those whose request it replaced in the slot.
void TFFPlayer::Done(quint64 Serial)
{
    {
        std::lock_guard<std::mutex> g(FLock);
        // The request taken, not the latest: one asked meanwhile is not done.
        FDoneSerial = std::max(FDoneSerial, Serial);
    }
    FDoneCv.notify_all();
}

// There is one slot, so a newer request overwrites one not yet taken. With Wait the caller blocks
// until this request, or a later one, is done or the thread has ended.
void TFFPlayer::Seek(qint64 Time, bool Wait)
{
    if (!IsOpen())
        return;
    quint64 serial;
    {
        std::lock_guard<std::mutex> g(FLock);
        FRequest = rqSeek;
        FRequestTime = std::clamp<qint64>(Time, 0, std::max<qint64>(FDuration, 0));
        serial = ++FRequestSerial;
        // The thread does not play on while the state is psEnd, so a seek has to restore a state
        // that matches the pause flag.
        if (FState == psEnd) {
            FState = FPaused ? psPause : psResume;
        }
    }
    FWake.notify_all();
    if (Wait) {
        std::unique_lock<std::mutex> g(FLock);
        FDoneCv.wait(g, [&] { return FDoneSerial >= serial || !FThreadRunning; });
    }
}

// A step back is an exact seek to one frame earlier: from 1000000 at 25 frames a second to 960000.
// Zero or a positive direction decodes the next picture. Both block until the picture has been
// dealt with.
void TFFPlayer::StepFrame(int Direction)
{
    if (!IsOpen())
        return;
    Pause();
    quint64 serial;
    {
        std::lock_guard<std::mutex> g(FLock);
        if (Direction < 0) {
            FRequest = rqSeek;
            FRequestTime = std::max<qint64>(0, FLastPts - qint64(std::lround(FFrameDuration)));
        } else {
            FRequest = rqStep;
        }
        FRequestStep = Direction;
        serial = ++FRequestSerial;
    }
    FWake.notify_all();
    std::unique_lock<std::mutex> g(FLock);
    FDoneCv.wait(g, [&] { return FDoneSerial >= serial || !FThreadRunning; });
    // The request may have run into the end of the input, and that state must not be hidden.
    if (FState != psEnd)
        FState = psStep;
}

// With no file open, or with a DVD, the index is only stored. Otherwise the decode thread switches
// streams and seeks to the last picture's time, while the caller waits.
void TFFPlayer::SetAudioStreamIndex(int Value)
{
    if (Value == FAudioStreamIndex)
        return;
    FAudioStreamIndex = Value;
    if (!IsOpen() || (FDecoder && FDecoder->IsDVD()))
        return;
    quint64 serial;
    {
        std::lock_guard<std::mutex> g(FLock);
        FRequest = rqStreams;
        FRequestTime = FLastPts;
        serial = ++FRequestSerial;
    }
    FWake.notify_all();
    std::unique_lock<std::mutex> g(FLock);
    FDoneCv.wait(g, [&] { return FDoneSerial >= serial || !FThreadRunning; });
}

void TFFPlayer::SetAudioVolume(int Value)
{
    FVolume = qBound(0, Value, 128);
    ApplyVolume();
}

void TFFPlayer::SetMute(bool Value)
{
    FMute = Value;
    ApplyVolume();
}

// The picture last handed to the screen, scaled to the target size and with what OnPresent changed
// in it.
QImage TFFPlayer::CurrentFrame() const
{
    return FCurrentFrame;
}

void TFFPlayer::UpdateScreenPosition()
{
    SetScreen(FScreen);
    if (FScreen)
        FScreen->UpdatePosition();
}

qint64 TFFPlayer::AudioClock() const
{
    // Only what the decode thread may read: the sink itself belongs to the
    // main thread.
    if (!FAudioRunning || !FRing)
        return -1;
    // Near the start of a file the result can be negative, such as 0 - 200000. WaitDue takes that
    // as no sound clock yet and uses the program's clock.
    qint64 clock = FRing->Clock();
    // The sound card holds a buffer of what it read: what plays now is behind.
    return clock < 0 ? -1 : clock - FSinkLatencyUs;
}

// Ties the present moment to PTS, so that the program's clock counts from that picture onwards.
void TFFPlayer::ResetTimeBase(qint64 PTS)
{
    FBaseClock = Clock::NowMs();
    FBasePts = PTS;
    FLastPts = PTS;
}

// Returns true when the picture is due or already late. False means a stop, request or pause came
// first, and the caller drops the picture.
bool TFFPlayer::WaitDue(qint64 PTS)
{
    qint64 lastAudio = -1, audioStuckSince = Clock::NowMs();
    for (;;) {
        {
            std::lock_guard<std::mutex> g(FLock);
            if (FQuit || FRequest != rqNone || FPaused)
                return false;
        }
        const qint64 now = Clock::NowMs();
        qint64 audio = AudioClock();
        // Remembers when the sound clock last moved during this wait, which shows whether the card
        // still takes sound.
        if (audio != lastAudio) {
            lastAudio = audio;
            audioStuckSince = now;
        }
        // The sound paces the pictures while it plays; a sound card that
        // stopped taking sound (or none) leaves them to the program's clock.
        qint64 wait;
        // A picture at 5040000 with the sound at 5000000 waits 40 ms. On the program's clock, with
        // base 1000 ms at 5000000, a picture at 5080000 seen at 1030 ms waits 50 ms. The switch
        // comes after half a second without movement.
        if (audio >= 0 && now - audioStuckSince < 500)
            wait = (PTS - audio) / 1000;
        else
            wait = FBaseClock + (PTS - FBasePts) / 1000 - now;
        if (wait <= 0)
            return true;
        // Short steps, so that a request is taken soon.
        Clock::Sleep(int(std::min<qint64>(wait, 10)));
    }
}

void TFFPlayer::PresentFrame(AVFrame* Frame, qint64 PTS)
{
    // The position moves on even if the picture is then dropped for a busy main thread. The public
    // time never goes below zero, while FLastPts keeps the raw value.
    FCurrentPts = std::max<qint64>(PTS, 0);
    FLastPts = PTS;
    // With the main thread behind, the costly conversion is skipped too, unless a hook still wants
    // every picture.
    if (FInFlight >= kMaxInFlight && !FVideoHook)
        return;
    QImage picture = av::FrameToImage(Frame, FTargetW, FTargetH);
    if (picture.isNull())
        return;
    // Runs on the decode thread and sees the picture before OnPresent can change it.
    if (FVideoHook && OnVideoHook)
        OnVideoHook(picture, PTS);
    if (FInFlight >= kMaxInFlight)
        return;
    ++FInFlight;
    QSize screen = TargetSize();
    // The call must be queued, not blocking: the main thread may be waiting in Seek or StepFrame
    // for this very thread, and each would then wait for the other.
    QMetaObject::invokeMethod(
        FReceiver.get(),
        [this, picture, screen]() mutable {
            --FInFlight;
            if (OnPresent)
                OnPresent(picture);
            FCurrentFrame = picture;
            if (FScreen)
                FScreen->ShowFrame(picture, screen);
        },
        Qt::QueuedConnection);
}

void TFFPlayer::PushAudio(AVFrame* Frame, qint64 PTS)
{
    if (!FSink || !FRing)
        return;
    // Built at the first sound after a seek or an open, because it needs the decoder's time base
    // for the stream.
    if (!FAudioFilter)
        FAudioFilter = std::make_unique<TAudioFilterHolder>(FDecoder->FrameTimeBase(TFFDecoder::fkAudio));
    FAudioFilter->Filter.Push(Frame, [&](AVFrame* out) {
        // Packed 16-bit stereo lies in the first plane, 4 bytes for each sample, so 1024 samples
        // add 4096 bytes.
        FRing->Append(reinterpret_cast<const char*>(out->data[0]), out->nb_samples * 4, PTS);
    });
    // Keep no more than half a second ahead of the sound card.
    while (FRing->Queued() > kAudioAhead) {
        {
            // A suspended sink reads nothing and the ring would never drain, so a pause must end
            // this wait as well as a stop or a request.
            std::lock_guard<std::mutex> g(FLock);
            if (FQuit || FRequest != rqNone || FPaused)
                return;
        }
        Clock::Sleep(10);
    }
}

// Sound met on the way is thrown away, so stepping and seeking are silent. False means the input
// has ended.
bool TFFPlayer::NextVideoFrame(AVFrame* Frame, qint64& Time)
{
    for (;;) {
        TFFDecoder::TFrameKind kind = FDecoder->DecodeNext(Frame);
        if (kind == TFFDecoder::fkEnd)
            return false;
        if (kind != TFFDecoder::fkVideo)
            continue;
        Time = FDecoder->FrameTimeUs(Frame, kind);
        // A picture without a time is placed one frame after the last one shown.
        if (Time == AV_NOPTS_VALUE)
            Time = FLastPts + qint64(FFrameDuration);
        return true;
    }
}

// Returns to the start by loading the file again instead of seeking, then selects the streams
// anew.
bool TFFPlayer::Restart()
{
    return FDecoder->LoadFile(FFileName) && FDecoder->SelectStreams(FVideoStream, FAudioStream);
}

// Finds the picture nearest to Target, shows it and restarts the clock there. A negative Target
// takes the next picture from wherever the input stands.
void TFFPlayer::DoSeek(qint64 Target, bool Exact)
{
    // Sound from the old place must go, both in the ring and inside the filter, or it would be
    // heard after the jump and set a wrong clock base.
    if (FRing)
        FRing->Reset();
    FAudioFilter.reset();
    if (!FHasVideo) {
        if (Target > 0 && !FDecoder->Seek(Target, TFFDecoder::smBackward))
            FDecoder->Seek(Target, TFFDecoder::smAny);
        ResetTimeBase(std::max<qint64>(Target, 0));
        FCurrentPts = std::max<qint64>(Target, 0);
        return;
    }
    // A picture within half a frame of the target counts as a hit, which absorbs rounding in the
    // times.
    const qint64 half = qint64(FFrameDuration / 2);
    av::FramePtr frame = av::MakeFrame(), next = av::MakeFrame();
    qint64 t = 0;
    bool have = false;
    // The demuxer finds key frames by bisection and may land after the time
    // asked, or past the last picture: step further back until the first
    // picture is not past it. A negative time shows the picture where the
    // input stands.
    for (qint64 back : {qint64(0), qint64(1000000), qint64(4000000), qint64(16000000)}) {
        // For a target of 10 seconds the tries start at 10, 9 and 6 seconds; the last would be -6,
        // so the file is restarted instead.
        const qint64 at = Target - back;
        const bool placed = Target < 0 ? true
                            : at <= 0
                                ? Restart()
                                : FDecoder->Seek(at, TFFDecoder::smBackward) || FDecoder->Seek(at, TFFDecoder::smAny);
        if (!placed)
            continue;
        have = NextVideoFrame(frame.get(), t);
        // At or before the start there is nothing earlier to try, so whatever was found there is
        // accepted.
        if ((have && (!Exact || t <= Target + half)) || at <= 0)
            break;
    }
    if (!have) {
        FState = psEnd;
        FCurrentPts = std::max<qint64>(FLastPts.load(), 0);
        return;
    }
    // On to the picture the time falls on; the last one when the input ends first.
    qint64 tn = 0;
    // At 40000 per frame and a target of 1000000, the picture at 960000 is passed over, since
    // 980000 is still short, and the one at 1000000 stops the loop. The swap happens only after a
    // successful decode, so the last good picture remains if the input ends.
    while (Exact && t + half < Target && NextVideoFrame(next.get(), tn)) {
        std::swap(frame, next);
        t = tn;
    }
    PresentFrame(frame.get(), t);
    // Set after the decoding above, so that the time a long search took does not make the
    // following pictures late.
    ResetTimeBase(t);
    FCurrentPts = std::max<qint64>(t, 0);
}

void TFFPlayer::Run()
{
    av::FramePtr frame = av::MakeFrame();
    for (;;) {
        TRequest request = rqNone;
        quint64 taken = 0;
        qint64 time = 0;
        {
            std::unique_lock<std::mutex> g(FLock);
            // Requests are served while paused too; plain decoding needs the player running and
            // not at its end.
            FWake.wait(g, [&] { return FQuit || FRequest != rqNone || (!FPaused && FState != psEnd); });
            if (FQuit)
                break;
            // The slot is emptied under the lock together with reading it. A request made from now
            // on is therefore new, and WaitDue and PushAudio see it and give way.
            request = FRequest;
            taken = FRequestSerial;
            time = FRequestTime;
            FRequest = rqNone;
        }
        try {
            if (request == rqSeek) {
                DoSeek(time, true);
                Done(taken);
                continue;
            }
            if (request == rqStep) {
                av::FramePtr picture = av::MakeFrame();
                qint64 t = 0;
                if (NextVideoFrame(picture.get(), t))
                    PresentFrame(picture.get(), t);
                else
                    FState = psEnd;
                // Restarts the clock at the picture now shown, or at the previous one if the input
                // ended.
                ResetTimeBase(FLastPts);
                Done(taken);
                continue;
            }
            if (request == rqStreams) {
                FDecoder->SelectStreams(FVideoStream, FAudioStreamIndex >= 0 ? FAudioStreamIndex : FAudioStream);
                DoSeek(time, true);
                Done(taken);
                continue;
            }
            // Playing.
            TFFDecoder::TFrameKind kind = FDecoder->DecodeNext(frame.get());
            if (kind == TFFDecoder::fkEnd) {
                // The pause flag is set along with the end state, so a later seek leaves the
                // player standing at the new place instead of running on.
                FPaused = true;
                FState = psEnd;
                continue;
            }
            qint64 t = FDecoder->FrameTimeUs(frame.get(), kind);
            if (kind == TFFDecoder::fkAudio) {
                PushAudio(frame.get(), t == AV_NOPTS_VALUE ? FLastPts.load() : t);
                // In a file without pictures the sound moves the position, which is then that of
                // the sound last decoded.
                if (!FHasVideo && t != AV_NOPTS_VALUE) {
                    FLastPts = t;
                    FCurrentPts = std::max<qint64>(t, 0);
                }
                continue;
            }
            if (t == AV_NOPTS_VALUE)
                t = FLastPts + qint64(FFrameDuration);
            if (WaitDue(t))
                PresentFrame(frame.get(), t);
        } catch (...) {
            // A read error ends the input as its end would.
            LogSwallowed("TFFPlayer.Run");
            FPaused = true;
            FState = psEnd;
            // Releases a caller waiting on the request that failed; without this it would wait for
            // as long as the thread lives.
            Done(taken);
        }
    }
    // Cleared before the notification, since waiters test this flag to learn that no answer will
    // come.
    FThreadRunning = false;
    FDoneCv.notify_all();
}

} // namespace qx_Player

// --- TMyFFPlayer

TMyFFPlayer::TMyFFPlayer()
    : FFPlayer(std::make_unique<TFFPlayer>()), FEffectsManager(std::make_unique<TVideoEffectsManager>())
{
    LoadLibraries();
    // Second half of restarting a finished file: PlayPause opens it again paused, and this timer
    // calls PlayPause once more 55 ms later to start it. A nonzero Tag suppresses that.
    BugRemoveTimer.setSingleShot(true);
    BugRemoveTimer.setInterval(55);
    BugRemoveTimer.setProperty("Tag", 0);
    QObject::connect(&BugRemoveTimer, &QTimer::timeout, this, [this] {
        BugRemoveTimer.stop();
        if (BugRemoveTimer.property("Tag").toInt() == 0)
            PlayPause();
    });
    FFPlayer->OnVideoHook = [this](const QImage& Frame, qint64) { OnVideoHook(Frame); };
    // Runs on the main thread just before display. Replacing Frame changes both what is shown and
    // what CurrentFrame returns, while the hook's copy stays without effects.
    FFPlayer->OnPresent = [this](QImage& Frame) {
        if (!FEffectsEnabled || Frame.isNull())
            return;
        TBitmap32 bitmap;
        bitmap.Assign(Frame);
        if (FEffectsManager->OnOutputPaint(bitmap, false))
            Frame = bitmap.ToImage();
    };
}

TMyFFPlayer::~TMyFFPlayer()
{
    BugRemoveTimer.stop();
    try {
        FFPlayer->Stop();
    } catch (...) {
        // Nothing can be reported from a destructor; the rest of the teardown still runs.
        LogSwallowed("TMyFFPlayer.Destroy");
    }
    // Cleared only after Stop, when the decode thread can no longer be calling them.
    FFPlayer->OnVideoHook = nullptr;
    FFPlayer->OnPresent = nullptr;
}

void TMyFFPlayer::LoadLibraries()
{
    // FFmpeg is linked in. The brightness, contrast, hue and saturation
    // filters the preview offers are libavfilter's own "eq" and "hue".
    static const bool filters = avfilter_get_by_name("eq") && avfilter_get_by_name("hue");
    Q_UNUSED(filters);
}

void TMyFFPlayer::SetVideoPanel(TVideoOutput* Value)
{
    FVideoPanel = Value;
    FFPlayer->SetScreen(Value);
}

// Returns true only for a newly opened file; the same input object again gives false and changes
// nothing. The pointer is kept, not a copy, so the caller must keep the object alive until
// CloseFile.
bool TMyFFPlayer::OpenFile(const TInputInfo* AInputInfo, bool Play)
{
    if (FOpening || !FFPlayer)
        return false;
    if (AInputInfo && AInputInfo == FInputInfo)
        return false;
    // Turns away a second OpenFile or PlayPause until this one is over, including while a message
    // box is up.
    FOpening = true;
    bool opened = false;
    try {
        LoadLibraries();
        CloseFile();
        FFrameSize = {-1, -1};
        FFPlayer->Stop();
        if (AInputInfo) {
            // Set before Open, while no file is open, so the index is merely stored and Open picks
            // the stream by it.
            if (AInputInfo->AudioParams.ActiveAudioStream != -1 && !IsOpenDVDName(AInputInfo->IO.FileName))
                FFPlayer->SetAudioStreamIndex(AInputInfo->AudioParams.ActiveAudioStream);
            else
                FFPlayer->SetAudioStreamIndex(-1);
            opened = FFPlayer->Open(AInputInfo->IO.FileName, FVideoPanel, !Play);
        }
        if (opened) {
            FInputInfo = AInputInfo;
            FFPlayer->SetAudioVolume(FVolume);
            FFPlayer->SetMute(FMute);
            if (FFPlayer->HasVideo() && FEffectsEnabled) {
                QSize size = FFPlayer->FrameSize();
                FEffectsManager->Prepare(TPoint{size.width(), size.height()});
                FFrameSize = {size.width(), size.height()};
                FScreenFrameSize = FFrameSize;
                // Here the width stays and the height follows the aspect ratio: 720 wide at 16:9
                // gives 405. TargetSize does the reverse and keeps the height.
                if (FFPlayer->AspectRatio() != 0)
                    FScreenFrameSize.Y = int(std::nearbyint(size.width() / FFPlayer->AspectRatio()));
            }
        } else {
            AppMessageBox(QStringLiteral("Файл не найден, возможно он был удален или переименован.\n(%1)")
                              .arg(FFPlayer->LastErrMsg()),
                          MessageBoxFlags::MB_OK | MessageBoxFlags::MB_ICONINFORMATION);
        }
    } catch (const Exception& e) {
        opened = false;
        AppMessageBox(QStringLiteral("Файл не найден, возможно он был удален или переименован.\n%1\n%2 %3")
                          .arg(FFPlayer->LastErrMsg(), e.ClassName(), e.Message()),
                      MessageBoxFlags::MB_OK | MessageBoxFlags::MB_ICONINFORMATION);
    } catch (const std::exception& e) {
        opened = false;
        AppMessageBox(QStringLiteral("Файл не найден, возможно он был удален или переименован.\n%1\nException %2")
                          .arg(FFPlayer->LastErrMsg(), QString::fromLocal8Bit(e.what())),
                      MessageBoxFlags::MB_OK | MessageBoxFlags::MB_ICONINFORMATION);
    }
    FOpening = false;
    return opened;
}

void TMyFFPlayer::CloseFile()
{
    if (!FFPlayer)
        return;
    try {
        if (FFPlayer->IsOpen()) {
            // The sound fades out before it stops, without a click.
            if (FFPlayer->AudioActive()) {
                // Silences the engine only; FVolume keeps the user's level, which is put back
                // after the stop for the next file.
                FFPlayer->SetAudioVolume(0);
                Clock::Sleep(100);
            }
            Stop();
            FFPlayer->SetAudioVolume(FVolume);
        }
    } catch (...) {
        LogSwallowed("TMyFFPlayer.CloseFile");
    }
    FInputInfo = nullptr;
}

void TMyFFPlayer::PlayPause()
{
    if (FOpening || !FFPlayer)
        return;
    try {
        if (FFPlayer->State() == qx_Player::psEnd && FInputInfo) {
            // CloseFile clears FInputInfo, so the pointer is saved first. The close is needed
            // because OpenFile refuses the input it already holds.
            const TInputInfo* input = FInputInfo;
            CloseFile();
            OpenFile(input, false);
            BugRemoveTimer.setProperty("Tag", 0);
            BugRemoveTimer.start();
            QCoreApplication::processEvents();
            return;
        }
        FFPlayer->TogglePause();
    } catch (...) {
        LogSwallowed("TMyFFPlayer.PlayPause");
    }
}

void TMyFFPlayer::Pause()
{
    if (Playing())
        FFPlayer->Pause();
}

// Ends the engine but keeps FInputInfo; CloseFile is what forgets the input.
void TMyFFPlayer::Stop()
{
    FFPlayer->Pause();
    FFPlayer->Stop();
    if (FVideoPanel)
        FVideoPanel->UpdatePosition();
}

void TMyFFPlayer::Seek(qint64 Position, bool WaitForSeekEnd)
{
    try {
        FFPlayer->Seek(Position, WaitForSeekEnd);
    } catch (...) {
        LogSwallowed("TMyFFPlayer.Seek");
    }
}

void TMyFFPlayer::BackFrame()
{
    FFPlayer->StepFrame(-1);
}

void TMyFFPlayer::NextFrame()
{
    FFPlayer->StepFrame(1);
}

// True when an input is held and no OpenFile call is in progress.
bool TMyFFPlayer::Opening() const
{
    return !FOpening && FInputInfo;
}

bool TMyFFPlayer::Playing() const
{
    return FFPlayer->State() == qx_Player::psResume && Duration() > 0;
}

bool TMyFFPlayer::Paused() const
{
    return FFPlayer->Paused();
}

qx_Player::TPlayState TMyFFPlayer::State() const
{
    return FFPlayer->State();
}

qint64 TMyFFPlayer::Time() const
{
    if (!FFPlayer)
        return 0;
    // Duration is never negative, so the range is valid; with no file open both are 0.
    return std::clamp<qint64>(FFPlayer->CurrentPTS(), 0, Duration());
}

qint64 TMyFFPlayer::Duration() const
{
    if (!FFPlayer || !FFPlayer->IsOpen())
        return 0;
    return std::max<qint64>(FFPlayer->Duration(), 0);
}

// A changed volume also lifts mute, while setting the current value again leaves mute as it is.
void TMyFFPlayer::SetVolume(int Value)
{
    if (Value == FFPlayer->AudioVolume() && Value == FVolume)
        return;
    FVolume = Value;
    FFPlayer->SetAudioVolume(Value);
    SetMute(false);
}

void TMyFFPlayer::SetMute(bool Value)
{
    if (Value == FFPlayer->Mute() && Value == FMute)
        return;
    FMute = Value;
    FFPlayer->SetMute(Value);
}

// The hook follows the effects switch, so the full copies for CurrentBitmap are made only while
// effects are on.
void TMyFFPlayer::SetEffectsEnabled(bool Value)
{
    if (Value == FEffectsEnabled)
        return;
    FEffectsEnabled = Value;
    FFPlayer->SetVideoHook(Value);
}

QImage TMyFFPlayer::CurrentFrame() const
{
    try {
        return FFPlayer->CurrentFrame();
    } catch (...) {
        LogSwallowed("TMyFFPlayer.CurrentFrame");
        return {};
    }
}

QString TMyFFPlayer::CurrentFrameName() const
{
    QString caption;
    if (FInputInfo) {
        const QString& name = FInputInfo->IO.FileName;
        if (IsOpenDVDName(name))
            GetDVDSourceCaption(name, FInputInfo->DVDItem, caption);
        else
            caption = QFileInfo(name).fileName();
    }
    // The caption without its extension.
    int dot = caption.lastIndexOf(u'.');
    // Cuts at the last dot, so clip.part.mkv gives clip.part. A dot in first place is kept, or the
    // whole name would vanish.
    if (dot > 0)
        caption.truncate(dot);
    return QStringLiteral("Кадр %1 (%2)").arg(caption, MicrosecondsToTimeStr(false, u'-', Time()));
}

QImage TMyFFPlayer::CurrentBitmap() const
{
    QMutexLocker lock(&FCurrentBitmapLock);
    return FCurrentBitmapImage;
}

void TMyFFPlayer::OnVideoHook(const QImage& Frame)
{
    // Decode thread: a real lock, not a busy flag, keeps the page from
    // reading a half-written copy.
    QMutexLocker lock(&FCurrentBitmapLock);
    // A deep copy gives the stored image its own pixels, independent of the picture that goes on
    // to the screen.
    FCurrentBitmapImage = Frame.copy();
}

void TMyFFPlayer::UpdateScreenPosition()
{
    try {
        FFPlayer->UpdateScreenPosition();
    } catch (...) {
        LogSwallowed("TMyFFPlayer.UpdateScreenPosition");
    }
}

// An ordinary file switches its sound stream in place, while a DVD title is closed, opened paused
// and moved back to its old time.
void TMyFFPlayer::UpdateActiveStreams()
{
    if (!FInputInfo)
        return;
    try {
        if (!IsOpenDVDName(FInputInfo->IO.FileName)) {
            FFPlayer->SetAudioStreamIndex(FInputInfo->AudioParams.ActiveAudioStream);
            return;
        }
        // A DVD title's sound is part of its name: open it again where it stood.
        bool playing = Playing();
        // Read before the close, after which the time would be 0.
        qint64 time = Time();
        const TInputInfo* input = FInputInfo;
        CloseFile();
        OpenFile(input, false);
        Seek(time, false);
        // The file was opened paused, so one toggle restores playing.
        if (playing)
            PlayPause();
    } catch (...) {
        LogSwallowed("TMyFFPlayer.UpdateActiveStreams");
    }
}
