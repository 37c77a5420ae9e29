#include "media/JobRunner.h"

#include "av/FFDecoder.h"
#include "av/FFEncoder.h"
#include "av/FFFilter.h"
#include "foundation/VLTypes.h"
#include "media/qx_Codecs.h"
#include "platform/Clock.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

extern "C" {
#include <libavutil/avutil.h>
}

#include <cmath>

namespace {

const AVRational kMicro{1, AV_TIME_BASE};

QString MuxerFor(const TOutputOptions& OO)
{
    static const QMap<QString, QString> muxers = {
        {"mp4", "mp4"}, {"m4v", "mp4"},   {"avi", "avi"},  {"mkv", "matroska"}, {"flv", "flv"}, {"f4v", "f4v"},
        {"swf", "swf"}, {"vob", "vob"},   {"asf", "asf"},  {"wmv", "asf"},      {"3gp", "3gp"}, {"3g2", "3g2"},
        {"mov", "mov"}, {"ts", "mpegts"}, {"aac", "adts"}, {"m4a", "ipod"},     {"ac3", "ac3"}, {"flac", "flac"},
        {"mp3", "mp3"}, {"ogg", "ogg"},   {"wav", "wav"},  {"wma", "asf"},      {"dvd", "dvd"},
    };
    QString ext = OO.FileExt.toLower();
    if (ext.startsWith(u'.'))
        ext.remove(0, 1);
    if (!OO.ForceFormat.isEmpty())
        return OO.ForceFormat;
    if (ext == QLatin1String("mpg") || ext == QLatin1String("mpeg"))
        return OO.VideoCodec == QLatin1String("mpeg1video") ? QStringLiteral("mpeg") : QStringLiteral("vob");
    return muxers.value(ext);
}

AVRational RateOf(double Rate)
{
    struct Ntsc {
        double shown;
        AVRational exact;
    } ntsc[] = {{23.97, {24000, 1001}}, {23.976, {24000, 1001}}, {29.97, {30000, 1001}}, {59.94, {60000, 1001}}};
    for (const Ntsc& n : ntsc)
        if (std::fabs(Rate - n.shown) < 0.006)
            return n.exact;
    return av_d2q(Rate, 100000);
}

// The nearest rate an encoder with a fixed list of rates takes.
AVRational Supported(const QString& Codec, AVRational Rate)
{
    const AVCodec* c = avcodec_find_encoder_by_name(Codec.toUtf8().constData());
    if (!c || !c->supported_framerates || Rate.num <= 0)
        return Rate;
    int best = av_find_nearest_q_idx(Rate, c->supported_framerates);
    return c->supported_framerates[best];
}

double AspectOf(const QString& Text)
{
    int colon = Text.indexOf(u':');
    if (colon > 0) {
        double a = StrToFloatAnySep(Text.left(colon), 0), b = StrToFloatAnySep(Text.mid(colon + 1), 0);
        return a > 0 && b > 0 ? a / b : 0;
    }
    double v = StrToFloatAnySep(Text, 0);
    return v > 0 ? v : 0;
}

// The stored preset names mean these encoder settings today.
void MapVideoPreset(const QString& Preset, TFFVideoSettings& V)
{
    QString name = QFileInfo(Preset).fileName();
    if (V.Codec != QLatin1String("libx264"))
        return;
    V.Options << qMakePair(QByteArray("preset"), QByteArray("medium"));
    if (name == QLatin1String("libx264-default")) {
        V.Options << qMakePair(QByteArray("profile"), QByteArray("high"));
    } else {
        // "mobile.ffpreset" and anything unknown: what every phone plays.
        V.Options << qMakePair(QByteArray("profile"), QByteArray("baseline"));
        V.MaxBFrames = 0;
    }
}

QString AudioEncoderName(const QString& Codec)
{
    if (Codec == QLatin1String("libfaac") || Codec == QLatin1String("aac"))
        return QStringLiteral("aac");
    return Codec;
}

int StreamFromMap(const QString& ExtOptions)
{
    // "map=0:0\nmap=0:N": the second map names the audio stream.
    int found = -1;
    for (const QString& line : ExtOptions.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts)) {
        QString l = line.trimmed();
        if (l.startsWith(QLatin1String("map=0:")))
            found = l.mid(6).toInt();
    }
    return found;
}

} // namespace

void TJobRunner::Progress(const TTask& Output, TProgressState State, qint64 Bytes, double Percent, bool Force)
{
    qint64 now = Clock::NowMs();
    if (!Force && now - FLastReport < ReportIntervalMs)
        return;
    FLastReport = now;
    if (FCallbacks.Report)
        FCallbacks.Report({Output.LinkObject, State, Bytes, std::clamp(Percent, 0.0, 100.0), Output.OutputFileName});
}

void TJobRunner::CheckStopAndPause(const TTask& Output, qint64 Bytes, double Percent)
{
    if (StopRequested)
        throw TStopped{};
    if (!PauseRequested)
        return;
    Progress(Output, psPause, Bytes, Percent, true);
    while (PauseRequested && !StopRequested)
        Clock::Sleep(20);
    if (StopRequested)
        throw TStopped{};
    Progress(Output, psProgress, Bytes, Percent, true);
}

void TJobRunner::Run(const TLineTasks& List)
{
    std::vector<std::vector<const TTask*>> groups;
    if (List.JoinMode() == jmNone) {
        for (int i = 0; i < List.Count(); ++i)
            groups.push_back({List.GetTask(i)});
    } else if (List.Count() > 0) {
        groups.emplace_back();
        for (int i = 0; i < List.Count(); ++i)
            groups.back().push_back(List.GetTask(i));
    }
    for (const auto& inputs : groups) {
        const TTask& output = List.JoinMode() == jmNone ? *inputs.front() : *List.MajorTask();
        QString part = output.OutputFileName + QStringLiteral(".part");
        try {
            Progress(output, psProgress, 0, 0, true);
            Convert(inputs, output);
        } catch (const TStopped&) {
            QFile::remove(part);
            Progress(output, psStop, 0, 0, true);
            return;
        } catch (const Exception& e) {
            QFile::remove(part);
            if (FCallbacks.Error)
                FCallbacks.Error(e.Message());
            Progress(output, psStop, 0, 0, true);
        } catch (const std::exception& e) {
            QFile::remove(part);
            if (FCallbacks.Error)
                FCallbacks.Error(QString::fromLocal8Bit(e.what()));
            Progress(output, psStop, 0, 0, true);
        }
    }
}

void TJobRunner::Convert(const std::vector<const TTask*>& Inputs, const TTask& Output)
{
    const TOutputOptions& OO = Output.OO;
    QString final = Output.OutputFileName;
    QString part = final + QStringLiteral(".part");
    QFile::remove(part);
    bool dvd = OO.FileExt.compare(QLatin1String("dvd"), Qt::CaseInsensitive) == 0;
    bool copy = OO.VideoCodec == QLatin1String("copy");

    TFFMuxSettings mux;
    mux.FileName = part;
    mux.FormatName = MuxerFor(OO);
    if (mux.FormatName.isEmpty())
        mux.FormatName = QFileInfo(final).suffix().isEmpty() ? QStringLiteral("matroska") : QString();
    if (mux.FormatName.isEmpty()) {
        // Chosen by the final name's extension (the ".part" one says nothing).
        const AVOutputFormat* f = av_guess_format(nullptr, QFile::encodeName(final).constData(), nullptr);
        mux.FormatName = f ? QString::fromUtf8(f->name) : QStringLiteral("matroska");
    }
    mux.PacketSize = OO.PacketSize;
    mux.MuxRate = OO.MuxRate;
    mux.MuxDelay = OO.MuxDelay;
    mux.MuxPreload = OO.MuxPreload;
    if (dvd) {
        mux.FormatName = QStringLiteral("dvd");
        mux.PacketSize = 2048;
        mux.MuxRate = 10080000;
        mux.MuxPreload = 0.5f;
        mux.MuxDelay = 0.7f;
    }

    // The first input decides what the output carries.
    TFFDecoder probe;
    const TTask& first = *Inputs.front();
    QString firstName = first.IO.FileName.isEmpty() ? first.InputFileName : first.IO.FileName;
    if (!probe.LoadFile(firstName, first.IO.ForceFormat))
        throw Exception(probe.LastErrMsg());
    bool hasVideo = !OO.DisableVideo && probe.VideoStreamCount() > 0;
    bool wantsAudio = !OO.DisableAudio && !OO.AudioCodec.isEmpty();
    TVideoStreamInfo sourceVideo = hasVideo ? probe.VideoStreamInfos(probe.FirstVideoStreamNo()) : TVideoStreamInfo();
    probe.CloseFile();

    TFFEncoder enc;
    enc.Open(mux);
    int v = -1, a = -1;
    if (hasVideo && copy) {
        // Copied streams come from the first input as they are.
    } else if (hasVideo) {
        TFFVideoSettings vs;
        vs.Codec = OO.VideoCodec.isEmpty() ? QStringLiteral("mpeg4") : OO.VideoCodec;
        QStringList chain;
        bool vro = false;
        for (const TTask* t : Inputs)
            vro = vro || t->IO.ExtOptions.contains(QLatin1String("deinterlace")) &&
                             !t->IO.ExtOptions.contains(QLatin1String("deinterlace="));
        if (vro)
            chain << QStringLiteral("yadif");
        else if (OO.ExtOptions.contains(QLatin1String("deinterlace=1")))
            chain << QStringLiteral("yadif=deint=interlaced");
        if (!OO.VideoFilters.trimmed().isEmpty())
            chain << OO.VideoFilters.trimmed();
        vs.Filters = chain.join(QStringLiteral(", "));
        TPoint size = ParseSizeStr(OO.FrameSize);
        if (size.X > 0 && size.Y > 0) {
            vs.Width = size.X;
            vs.Height = size.Y;
        }
        double rate = StrToFloatAnySep(OO.FrameRate, 0);
        AVRational r = rate > 0 ? RateOf(rate) : RateOf(sourceVideo.FrameRate > 0 ? sourceVideo.FrameRate : 25);
        bool mpeg12 = vs.Codec == QLatin1String("mpeg1video") || vs.Codec == QLatin1String("mpeg2video");
        TOptionNormType norm = OO.NormType;
        if (dvd && norm == ntAuto)
            norm = Output.FrameSize.Y == 480 ? ntNTSC : ntPAL;
        if ((mpeg12 || dvd) && norm == ntPAL)
            r = {25, 1};
        else if ((mpeg12 || dvd) && norm == ntNTSC)
            r = {30000, 1001};
        vs.FrameRate = Supported(vs.Codec, r);
        vs.Bitrate = OO.VideoBitrate;
        vs.MaxRate = OO.VideoMaxRate;
        vs.MinRate = OO.VideoMinRate;
        vs.BufSize = OO.VideoBufSize;
        vs.BitRateTolerance = OO.VideoBitRateTolerance;
        vs.Gop = OO.GroupPictureSize;
        vs.DisplayAspect = AspectOf(OO.FrameAspectRatio);
        if (OO.VideoTag.size() == 4)
            vs.Tag = OO.VideoTag.toLatin1();
        if (dvd) {
            vs.Codec = QStringLiteral("mpeg2video");
            if (vs.Bitrate <= 0)
                vs.Bitrate = 6000000;
            vs.MaxRate = 9000000;
            vs.MinRate = 0;
            vs.BufSize = 1835008;
            vs.Gop = norm == ntNTSC ? 18 : 15;
        }
        MapVideoPreset(OO.VideoPreset, vs);
        v = enc.AddVideo(vs);
    }
    if (wantsAudio) {
        TFFAudioSettings as;
        as.Codec = AudioEncoderName(OO.AudioCodec);
        as.SampleRate = OO.AudioSampleRate;
        as.Channels = OO.AudioChannels;
        as.Bitrate = OO.AudioBitrate;
        if (dvd) {
            as.SampleRate = 48000;
            if (as.Codec != QLatin1String("ac3") && as.Codec != QLatin1String("mp2"))
                as.Codec = QStringLiteral("ac3");
        }
        if (as.Codec == QLatin1String("aac") && as.Channels > 2)
            as.Channels = 2;
        if (OO.AudioTag.size() == 4)
            as.Tag = OO.AudioTag.toLatin1();
        a = enc.AddAudio(as);
    }

    qint64 total = 0;
    for (const TTask* t : Inputs)
        total += std::max<qint64>(t->GetDuration(), 0);
    qint64 offset = 0; // where the next input starts on the output's line, µs

    enc.OnVideoOutput = [&](const AVFrame* frame) {
        qint64 now = Clock::NowMs();
        if (!FCallbacks.Preview || now - FLastPreview < ReportIntervalMs)
            return;
        FLastPreview = now;
        double scale = std::min({1.0, 720.0 / frame->width, 576.0 / frame->height});
        int w = std::max(1, int(frame->width * scale)), h = std::max(1, int(frame->height * scale));
        QImage picture = av::FrameToImage(frame, w, h);
        if (!picture.isNull())
            FCallbacks.Preview(picture);
    };

    std::vector<int> copies;
    av::FramePtr frame = av::MakeFrame();
    for (size_t n = 0; n < Inputs.size(); ++n) {
        const TTask& job = *Inputs[n];
        QString name = job.IO.FileName.isEmpty() ? job.InputFileName : job.IO.FileName;
        TFFDecoder dec;
        if (!dec.LoadFile(name, job.IO.ForceFormat))
            throw Exception(dec.LastErrMsg());
        int videoNo = v >= 0 || (copy && hasVideo) ? dec.FirstVideoStreamNo() : -1;
        int audioNo = -1;
        bool replace = job.AudioParams.ReplaceAudio && !job.AudioParams.ReplaceSounds.isEmpty();
        if (a >= 0 && !replace && !job.AudioParams.RemoveAudio) {
            // The stream the job names, else the file's own choice; a job
            // whose sound was removed leaves silence in its place.
            int mapped = StreamFromMap(job.IO.ExtOptions);
            if (dec.IsDVD())
                audioNo = dec.DefaultAudioStream();
            else if (mapped >= 0)
                audioNo = mapped;
            else if (job.AudioParams.ActiveAudioStream >= 0)
                audioNo = job.AudioParams.ActiveAudioStream;
            else
                audioNo = dec.DefaultAudioStream();
            if (audioNo >= dec.StreamCount() ||
                (audioNo >= 0 && dec.Context()->streams[audioNo]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO))
                audioNo = dec.DefaultAudioStream();
        }
        if (copy && hasVideo && copies.empty() && videoNo >= 0) {
            copies.push_back(enc.AddCopy(dec.Context()->streams[videoNo]));
        }
        if (!copy && !dec.SelectStreams(videoNo, audioNo))
            throw Exception(dec.LastErrMsg());
        std::unique_ptr<TFFDecoder> sound;
        if (a >= 0 && replace) {
            sound = std::make_unique<TFFDecoder>();
            if (!sound->LoadFile(job.AudioParams.ReplaceSounds) ||
                !sound->SelectStreams(-1, sound->DefaultAudioStream()))
                throw Exception(sound->LastErrMsg());
        }
        // The part of the input to take.
        qint64 start = 0, length = -1;
        if (job.CutSize() > 0) {
            start = job.CutInfo.CutBegin;
            length = job.CutSize();
        } else {
            if (job.OO.TimeStart > 0)
                start = job.OO.TimeStart;
            if (job.OO.TimeLength > 0)
                length = job.OO.TimeLength;
        }
        if (start > 0)
            dec.Seek(start, TFFDecoder::smBackward);
        qint64 end = length > 0 ? start + length : std::numeric_limits<qint64>::max();
        std::unique_ptr<av::TFFFilter> volume;
        if (job.OO.AudioVolume > 0 && job.OO.AudioVolume != 256)
            volume = std::make_unique<av::TFFFilter>(
                av::TFFFilter::fkAudio, QStringLiteral("volume=%1").arg(job.OO.AudioVolume / 256.0, 0, 'f', 6), kMicro);
        qint64 inputEnd = 0; // the latest end of a frame of this input, from start
        double fps = videoNo >= 0 ? dec.VideoStreamInfos(videoNo).FrameRate : 0;
        qint64 frameUs = fps > 0 ? qint64(AV_TIME_BASE / fps) : 40000;
        qint64 videoEnd = -1;
        qint64 soundAt = 0;
        av::FramePtr soundFrame = av::MakeFrame();
        auto writeAudio = [&](AVFrame* f) {
            if (volume)
                volume->Push(f, [&](AVFrame* out) { enc.WriteAudio(a, out, kMicro); });
            else
                enc.WriteAudio(a, f, kMicro);
        };
        if (copy) {
            av::PacketPtr packet = av::MakePacket();
            AVFormatContext* ctx = dec.Context();
            while (av_read_frame(ctx, packet.get()) >= 0) {
                CheckStopAndPause(Output, enc.BytesWritten(), total > 0 ? 100.0 * offset / total : 0);
                if (packet->stream_index == videoNo && !copies.empty()) {
                    AVRational tb = ctx->streams[videoNo]->time_base;
                    qint64 t = av::ToMicroseconds(packet->pts, tb);
                    if (t != AV_NOPTS_VALUE)
                        inputEnd = std::max(inputEnd, t - start + av::ToMicroseconds(packet->duration, tb));
                    enc.CopyPacket(copies.front(), packet.get(), tb);
                }
                av_packet_unref(packet.get());
                Progress(Output, psProgress, enc.BytesWritten(), total > 0 ? 100.0 * (offset + inputEnd) / total : 0,
                         false);
            }
        } else {
            for (;;) {
                CheckStopAndPause(Output, enc.BytesWritten(), total > 0 ? 100.0 * (offset + inputEnd) / total : 0);
                auto kind = dec.DecodeNext(frame.get());
                if (kind == TFFDecoder::fkEnd)
                    break;
                qint64 t = dec.FrameTimeUs(frame.get(), kind);
                if (t == AV_NOPTS_VALUE)
                    continue;
                AVRational tb = dec.FrameTimeBase(kind);
                qint64 duration =
                    kind == TFFDecoder::fkVideo
                        ? (frame->pkt_duration > 0 ? av::ToMicroseconds(frame->pkt_duration, tb) : frameUs)
                        : av_rescale(frame->nb_samples, AV_TIME_BASE, std::max(1, frame->sample_rate));
                if (t + duration <= start)
                    continue;
                if (t >= end) {
                    if (kind == TFFDecoder::fkVideo || videoNo < 0)
                        break;
                    continue;
                }
                frame->pts = offset + t - start;
                frame->best_effort_timestamp = frame->pts;
                if (kind == TFFDecoder::fkVideo) {
                    enc.WriteVideo(v, frame.get(), kMicro);
                    videoEnd = std::max(videoEnd, t - start + duration);
                    inputEnd = std::max(inputEnd, t - start + duration);
                    // Replacement sound follows the picture.
                    while (sound && soundAt <= t - start) {
                        auto k = sound->DecodeNext(soundFrame.get());
                        if (k == TFFDecoder::fkEnd) {
                            sound.reset();
                            break;
                        }
                        qint64 st = sound->FrameTimeUs(soundFrame.get(), k);
                        if (st == AV_NOPTS_VALUE)
                            continue;
                        soundFrame->pts = offset + st;
                        soundAt = st;
                        writeAudio(soundFrame.get());
                    }
                } else if (a >= 0) {
                    writeAudio(frame.get());
                    if (videoNo < 0)
                        inputEnd = std::max(inputEnd, t - start + duration);
                }
                Progress(Output, psProgress, enc.BytesWritten(), total > 0 ? 100.0 * (offset + inputEnd) / total : 0,
                         false);
            }
        }
        if (volume)
            volume->Push(nullptr, [&](AVFrame* out) { enc.WriteAudio(a, out, kMicro); });
        offset += length > 0 ? std::min(inputEnd, length) : inputEnd;
    }
    enc.Finish();
    // Only a complete file takes the output's name.
    QFile::remove(final);
    if (!QFile::rename(part, final))
        throw Exception(QStringLiteral("Не удалось записать файл \"%1\"").arg(final));
    Progress(Output, psFinish, QFileInfo(final).size(), 100, true);
}
