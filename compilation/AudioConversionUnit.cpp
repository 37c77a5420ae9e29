/*
 * Re-encodes one audio file at a time and remembers the sources that did not make it.
 * ConvertAudioFile probes the source, has TFormatOptions work out codec, rates and target name,
 * and copies them into a TRun that Convert works through on a worker thread. The two threads share
 * only that TRun: its atomic Stop goes one way and Done comes back. The preparing flag and the
 * failed list live in State(), which Convert does not touch; the flag must be set before the first
 * conversion, or sources come back unconverted.
 */
#include "compilation/AudioConversionUnit.h"

#include "av/AvUtils.h"
#include "av/FFDecoder.h"
#include "av/FFEncoder.h"
#include "foundation/AppRegistry.h"
#include "foundation/UserFolders.h"
#include "platform/Clock.h"
#include "platform/Prompt.h"
#include "platform/WorkerThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <atomic>
#include <limits>
#include <memory>

using namespace MessageBoxFlags;

namespace {

struct TConversionState {
    QStringList Failed;
    bool Preparing = false;
    std::unique_ptr<TFormatOptions> Options;
};

TConversionState& State()
{
    static TConversionState state;
    return state;
}

void AddFailed(const QString& Source)
{
    if (!State().Failed.contains(Source))
        State().Failed << Source;
}

// One path part of the compilation as a file name: separators and what
// could climb out of the folder are replaced.
QString SafePart(QString Part)
{
    Part.replace(QLatin1Char('/'), QLatin1Char('_'));
    Part.replace(QLatin1Char('\\'), QLatin1Char('_'));
    Part.remove(QChar(0));
    // Tested last, since the removal above can itself produce "..", as from a dot, a zero
    // character and a dot.
    if (Part == QLatin1String(".") || Part == QLatin1String(".."))
        return QStringLiteral("_");
    return Part;
}

// The caller fills the inputs before the thread starts and reads Ok and Error after joining it; in
// between, only the two atomics may be used from both sides.
struct TRun {
    QString Source;
    QString Target; // the finished file; written under a temporary name first
    QString Codec;
    QString Format;
    int Bitrate = 0;
    int SampleRate = 0;
    std::atomic<bool> Stop{false};
    std::atomic<bool> Done{false};
    bool Ok = false;
    QString Error;
};

// Runs on the worker thread and decodes the first audio stream, frame by frame, into the ".part"
// file. A caught exception leaves its text in Run.Error; a stop leaves Ok false and Error empty,
// so the caller logs nothing for it.
void Convert(TRun& Run)
{
    const QString part = Run.Target + QStringLiteral(".part");
    try {
        TFFDecoder decoder;
        if (!decoder.LoadFile(Run.Source))
            throw EFFmpegError(decoder.LastErrMsg());
        const int audio = decoder.FirstAudioStreamNo();
        if (audio < 0 || !decoder.SelectStreams(-1, audio))
            throw EFFmpegError(decoder.LastErrMsg().isEmpty() ? QStringLiteral("В файле нет звука")
                                                              : decoder.LastErrMsg());
        const int channels = decoder.AudioStreamInfos(audio).Channels;
        TFFEncoder encoder;
        TFFMuxSettings mux;
        mux.FileName = part;
        // The container has to be named, because the ".part" ending tells FFmpeg nothing about it.
        mux.FormatName = Run.Format;
        encoder.Open(mux);
        TFFAudioSettings settings;
        settings.Codec = Run.Codec;
        settings.Bitrate = Run.Bitrate;
        settings.SampleRate = Run.SampleRate > 0 ? Run.SampleRate : -1;
        // A disc player takes stereo: more channels are mixed down.
        settings.Channels = channels > 2 ? 2 : -1;
        const int stream = encoder.AddAudio(settings);
        av::FramePtr frame(av_frame_alloc());
        for (;;) {
            if (Run.Stop)
                break;
            const auto kind = decoder.DecodeNext(frame.get());
            if (kind == TFFDecoder::fkEnd)
                break;
            if (kind == TFFDecoder::fkAudio)
                encoder.WriteAudio(stream, frame.get(), decoder.FrameTimeBase(kind));
            av_frame_unref(frame.get());
        }
        // Tested again because the loop ends both on a stop and at the end of the source. A stop
        // that comes after this test is too late: the file is still finished.
        if (Run.Stop) {
            encoder.Abort();
        } else {
            encoder.Finish();
            // QFile::rename refuses a name that exists, so an old target goes first. Renaming only
            // after Finish keeps a half-written file from ever bearing the final name.
            QFile::remove(Run.Target);
            Run.Ok = QFile::rename(part, Run.Target);
            if (!Run.Ok)
                Run.Error = QStringLiteral("Не удалось записать файл ") + Run.Target;
        }
    } catch (const std::exception& e) {
        Run.Error = QString::fromUtf8(e.what());
    }
    if (!Run.Ok)
        QFile::remove(part);
    // Must stay last: the waiting loop ends on it, and Ok and Error have to be settled by then.
    Run.Done = true;
}

} // namespace

TFormatOptions::TFormatOptions()
{
    ClearFrameView();
}

void TFormatOptions::ClearFrameView()
{
    FDuration = 0;
    FFrames = 0;
    FCurrentPTS = 0;
    FLastPosition = 0;
    FFirstPTS = std::numeric_limits<qint64>::max();
    FStartTime = std::numeric_limits<qint64>::max();
    FEndTime = AV_NOPTS_TIME;
}

// Value is borrowed, not owned. Clearing comes first because it zeroes FDuration, which is then
// filled only from a known, positive duration; null leaves both stream indexes at -1.
void TFormatOptions::SetDecoder(TFFDecoder* Value)
{
    ClearFrameView();
    FDecoder = Value;
    FVideoStreamIndex = Value ? Value->FirstVideoStreamNo() : -1;
    FAudioStreamIndex = Value ? Value->FirstAudioStreamNo() : -1;
    if (Value && Value->FileStreamInfo().Duration != AV_NOPTS_TIME && Value->FileStreamInfo().Duration > 0)
        FDuration = Value->FileStreamInfo().Duration;
}

TInputOptions TFormatOptions::GetInputOptions() const
{
    TInputOptions in;
    in.FileName = FDecoder ? FDecoder->FileName() : InputFileName;
    in.TimeStart = 0;
    static const QStringList audioOnly{".AAC", ".AC3", ".MP2", ".MP3", ".WAV", ".WMA"};
    const QString ext = QLatin1Char('.') + QFileInfo(InputFileName).suffix().toUpper();
    if (audioOnly.contains(ext))
        in.ExtOptions = QStringLiteral("vn=1");
    return in;
}

QString TFormatOptions::AAC_Encoder()
{
    return avcodec_find_encoder_by_name("libfaac") ? QStringLiteral("libfaac") : QStringLiteral("aac");
}

TOutputOptions TFormatOptions::GetOutputOptions()
{
    OutExt = OutExt.toUpper();
    if (OutExt == QLatin1String("M4R"))
        OutExt = QStringLiteral("M4A");
    TOutputOptions out;
    out.FileExt = QLatin1Char('.') + OutExt;
    if (OutExt == QLatin1String("WAV"))
        out.AudioCodec = QStringLiteral("pcm_s16le");
    else if (OutExt == QLatin1String("M4A") || OutExt == QLatin1String("AAC"))
        out.AudioCodec = AAC_Encoder();
    else if (OutExt == QLatin1String("OGG"))
        out.AudioCodec = QStringLiteral("libvorbis");
    else if (OutExt == QLatin1String("WMA"))
        out.AudioCodec = QStringLiteral("wmav2");
    else if (OutExt == QLatin1String("AC3"))
        out.AudioCodec = QStringLiteral("ac3");
    else if (OutExt == QLatin1String("FLAC"))
        out.AudioCodec = QStringLiteral("flac");
    else if (OutExt == QLatin1String("MP2"))
        out.AudioCodec = QStringLiteral("mp2");
    else
        out.AudioCodec = QStringLiteral("libmp3lame"); // FFmpeg's own choice for MP3 files
    out.AudioBitrate = AudioBitRate * 1000;
    out.AudioSampleRate = AudioSampleRate;
    out.TimeStart = 0;
    out.TimeLength = FDuration;
    out.Info.TimeStamp = 0;
    out.AudioHook = true;
    out.DisableSubtitle = true;
    out.FileName = BeginFileName;
    if (OutExt == QLatin1String("WAV")) {
        // A WAV ignores BeginFileName. TempDir is joined as it stands, so it must end in "/": with
        // "/m/" and "Song.mp3" the name is "/m/Song.WAV", then "/m/Song_(new_1).WAV" if that is
        // taken.
        const QString base = TempDir + QFileInfo(InputFileName).completeBaseName();
        out.FileName = base + out.FileExt;
        for (int k = 1; QFileInfo::exists(out.FileName); ++k)
            out.FileName = base + QStringLiteral("_(new_") + QString::number(k) + QLatin1Char(')') + out.FileExt;
    }
    OutputFileName = out.FileName;
    return out;
}

bool LoadAudioLibraries()
{
    return true;
}

// Only works out a name: neither folder nor file is made, so two calls in a row can give the same
// path.
QString AudioOutputPath(const QString& Folder, const QString& Name, const QString& Ext)
{
    QString path = GetAppDataSubFolder(QStringLiteral("TempAudio/"));
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    for (const QString& part : QString(Folder).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'))) {
        // "\Rock\..\Live" gives "Rock/Live/": empty and dot parts are dropped, not resolved, so
        // the path cannot climb.
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            continue;
        path += SafePart(part) + QLatin1Char('/');
    }
    QString base = SafePart(Name);
    const int dot = base.lastIndexOf(QLatin1Char('.'));
    // A dot in first place starts no extension: ".mp3" stays whole, while "Song.mp3" becomes
    // "Song". Cutting therefore never empties the name.
    if (dot > 0)
        base.truncate(dot);
    if (base.isEmpty())
        base = QStringLiteral("_");
    QString candidate = path + base + QLatin1Char('.') + Ext;
    for (int k = 1; QFileInfo::exists(candidate) || QFileInfo::exists(candidate + QStringLiteral(".part")); ++k)
        candidate = path + base + QStringLiteral("_(new_") + QString::number(k) + QStringLiteral(").") + Ext;
    return candidate;
}

// Blocks until the conversion ends but handles events while waiting, so other main-thread code can
// run inside this call. Each return of an empty path comes after AddFailed.
QString ConvertAudioFile(const QString& Source, const QString& Folder, const QString& Name, int Format, int BitRate,
                         int SampleRate)
{
    const QString ext = Format == 1 ? QStringLiteral("wma") : QStringLiteral("mp3");
    // Lets a waiting cancel clear the flag before the test. The source then goes back as it is and
    // is not listed as failed.
    Clock::ProcessMessages();
    if (!State().Preparing)
        return Source;
    try {
        // Opening the source first: a file that cannot be decoded is listed
        // and nothing is made for it.
        auto decoder = std::make_unique<TFFDecoder>();
        if (!decoder->LoadFile(Source) || decoder->FirstAudioStreamNo() < 0) {
            AddFailed(Source);
            return {};
        }
        auto options = std::make_unique<TFormatOptions>();
        options->TempDir = QFileInfo(Source).absolutePath() + QLatin1Char('/');
        options->InputFileName = Source;
        options->OutExt = ext;
        options->AudioBitRate = BitRate;
        options->AudioSampleRate = SampleRate;
        options->BeginFileName = AudioOutputPath(Folder, Name, ext);
        // Must come before GetOutputOptions, which takes TimeLength from the duration read here.
        options->SetDecoder(decoder.get());
        const TOutputOptions out = options->GetOutputOptions();
        // Convert opens the source with a decoder of its own. The pointer is cleared because this
        // decoder dies with the function, while the options live on in State().
        decoder->CloseFile();
        options->FDecoder = nullptr;
        State().Options = std::move(options);
        Clock::ProcessMessages();
        if (!State().Preparing) {
            AddFailed(Source);
            return {};
        }
        if (!QDir().mkpath(QFileInfo(out.FileName).absolutePath())) {
            AddFailed(Source);
            return {};
        }

        // The MP3 encoder quietly lowers a bit rate its sample rate cannot
        // carry; a disc of other files than the user chose is refused instead.
        if (out.AudioCodec == QLatin1String("libmp3lame") && out.AudioSampleRate > 0) {
            // 44100 Hz allows 320 kbit/s, 22050 Hz 160 and 11025 Hz 64, so 192 at 22050 Hz is
            // refused: 192000 is more than 160000. A sample rate of 0 skips the test.
            const int most = out.AudioSampleRate >= 32000 ? 320 : out.AudioSampleRate >= 16000 ? 160 : 64;
            if (out.AudioBitrate > most * 1000) {
                AddFailed(Source);
                Prompt().MessageBox(
                    QStringLiteral("Ошибка открытия файла в декодере: ") +
                        QStringLiteral("MP3 с частотой %1 Гц допускает не более %2 кбит/с, выбрано %3 кбит/с")
                            .arg(out.AudioSampleRate)
                            .arg(most)
                            .arg(out.AudioBitrate / 1000),
                    QStringLiteral("Внимание!"), MB_OK | MB_ICONERROR);
                return {};
            }
        }

        TRun run;
        run.Source = Source;
        run.Target = out.FileName;
        run.Codec = out.AudioCodec;
        run.Format = Format == 1 ? QStringLiteral("asf") : QStringLiteral("mp3");
        run.Bitrate = out.AudioBitrate;
        run.SampleRate = out.AudioSampleRate;
        TWorkerThread worker;
        worker.Start([&run] { Convert(run); });
        // Setting Stop does not end the wait: the loop goes on until Convert reports Done, because
        // the worker still uses run, which lives on this stack.
        while (!run.Done) {
            if (!State().Preparing)
                run.Stop = true;
            Clock::SleepPumping(50);
        }
        worker.Join();
        // Decided by the result, not by the flag: a cancel that came too late to stop the worker
        // still gives the converted file.
        if (run.Ok)
            return run.Target;
        // A source that breaks off while decoding, or a stop, is listed with
        // the files that did not convert; file preparation reports them.
        if (!run.Error.isEmpty())
            WriteDebugLog(QStringLiteral("Conversion of %1 failed: %2").arg(Source, run.Error));
        AddFailed(Source);
        return {};
    } catch (const std::exception&) {
        // Listed with the files that did not convert, which file preparation reports.
        LogSwallowed("ConvertAudioFile");
        AddFailed(Source);
        return {};
    }
}

QStringList FailedAudioFiles()
{
    return State().Failed;
}

int FailedAudioCount()
{
    return int(State().Failed.size());
}

void ResetAudioConversion()
{
    State().Failed.clear();
}

void SetAudioConversionPreparing(bool On)
{
    State().Preparing = On;
}

bool AudioConversionPreparing()
{
    return State().Preparing;
}
