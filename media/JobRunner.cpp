/*
 * Turns a list of jobs into media files. Run sorts the jobs into groups of inputs, one group per
 * output, and hands each to Convert, which opens one encoder and feeds the inputs into it one
 * after another. There, offset carries the end of one input over to the start of the next, so
 * joined inputs share one time line in microseconds. CheckStopAndPause is polled between frames
 * and leaves by throwing TStopped; Run catches that, as well as errors, and deletes the partial
 * file. Progress passes states to the caller and limits how often they come.
 */
#include "media/JobRunner.h"

#include "av/FFDecoder.h"
#include "av/FFEncoder.h"
#include "av/FFFilter.h"
#include "foundation/VLTypes.h"
#include "media/OutputSettings.h"
#include "media/qx_Codecs.h"
#include "platform/Clock.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

extern "C" {
#include <libavutil/avutil.h>
}

#include <cmath>

namespace {

// Frame times are rebased to microseconds before they reach the encoder, so inputs with different
// stream time bases can share one output line.
const AVRational kMicro{1, AV_TIME_BASE};

// Returns the number in the last "map=0:" line, or -1 without one: "map=0:0\nmap=0:2" gives 2. A
// lone "map=0:0" gives 0, and so does text that toInt can't read, which is why Convert checks that
// the stream really is audio.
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

// Drops a report that comes less than ReportIntervalMs after the last one, unless Force is set.
// State changes have to be forced, or one following closely on a progress report would be lost.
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
    // A pause blocks the converting thread right here, with the decoder and encoder left open.
    // Either flag ends the wait, so a stop has to be told apart from a resume afterwards.
    while (PauseRequested && !StopRequested)
        Clock::Sleep(20);
    if (StopRequested)
        throw TStopped{};
    Progress(Output, psProgress, Bytes, Percent, true);
}

void TJobRunner::Run(const TLineTasks& List)
{
    // Each inner vector holds the inputs of one output: three separate jobs give three vectors of
    // one, joined they give one vector of three. An empty list gives no group, so Convert can rely
    // on Inputs.front().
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
        // A join takes its name, options and LinkObject from MajorTask, so its reports all go to
        // that one job.
        const TTask& output = List.JoinMode() == jmNone ? *inputs.front() : *List.MajorTask();
        QString part = output.OutputFileName + QStringLiteral(".part");
        try {
            Progress(output, psProgress, 0, 0, true);
            Convert(inputs, output);
        } catch (const TStopped&) {
            // Convert's locals, the encoder among them, are already destroyed when a handler runs,
            // so the partial file can be deleted here. A stop ends the whole list, while an error
            // below lets the next group run.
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
    bool copy = OO.VideoCodec == QLatin1String("copy");

    TFFMuxSettings mux = OutputSettings::Mux(OO, final, part);

    // The first input decides what the output carries.
    TFFDecoder probe;
    const TTask& first = *Inputs.front();
    QString firstName = first.IO.FileName.isEmpty() ? first.InputFileName : first.IO.FileName;
    if (!probe.LoadFile(firstName, first.IO.ForceFormat))
        throw Exception(probe.LastErrMsg());
    bool hasVideo = !OO.DisableVideo && probe.VideoStreamCount() > 0;
    bool wantsAudio = !OO.DisableAudio && !OO.AudioCodec.isEmpty();
    // The source rate is a fallback for options that name no frame rate. The probe can be closed
    // after this, since the loop below opens each input afresh, the first included.
    TVideoStreamInfo sourceVideo = hasVideo ? probe.VideoStreamInfos(probe.FirstVideoStreamNo()) : TVideoStreamInfo();
    probe.CloseFile();

    TFFEncoder enc;
    try {
        enc.Open(mux);
    } catch (const EFFmpegError& e) {
        // The user knows the file by its own name, not by the one it is
        // written under until it is complete.
        throw EFFmpegError(QString(e.Message()).replace(part, final));
    }
    // Stream numbers in the encoder; -1 means no encoded stream of that kind. With copied video v
    // stays -1, so later tests look at copy and hasVideo too.
    int v = -1, a = -1;
    if (hasVideo && copy) {
        // Copied streams come from the first input as they are.
    } else if (hasVideo) {
        TFFVideoSettings vs = OutputSettings::Video(OO, sourceVideo.FrameRate, Output.FrameSize.Y);
        QStringList chain;
        bool vro = false;
        // The output has a single filter chain, so one input with the bare word "deinterlace"
        // turns yadif on for all of them. Otherwise "deinterlace=1" in the output's own options
        // picks the variant that touches only frames flagged as interlaced.
        for (const TTask* t : Inputs)
            vro = vro || (t->IO.ExtOptions.contains(QLatin1String("deinterlace")) &&
                          !t->IO.ExtOptions.contains(QLatin1String("deinterlace=")));
        if (vro)
            chain << QStringLiteral("yadif");
        else if (OO.ExtOptions.contains(QLatin1String("deinterlace=1")))
            chain << QStringLiteral("yadif=deint=interlaced");
        if (!OO.VideoFilters.trimmed().isEmpty())
            chain << OO.VideoFilters.trimmed();
        vs.Filters = chain.join(QStringLiteral(", "));
        v = enc.AddVideo(vs);
    }
    if (wantsAudio) {
        a = enc.AddAudio(OutputSettings::Audio(OO));
    }

    // Base of the percentages. A negative duration counts as 0, and if the total is 0 the
    // percentage stays 0 rather than being divided by it.
    qint64 total = 0;
    for (const TTask* t : Inputs)
        total += std::max<qint64>(t->GetDuration(), 0);
    qint64 offset = 0; // where the next input starts on the output's line, µs

    enc.OnVideoOutput = [&](const AVFrame* frame) {
        qint64 now = Clock::NowMs();
        if (!FCallbacks.Preview || now - FLastPreview < ReportIntervalMs)
            return;
        FLastPreview = now;
        // Shrinks to fit 720 x 576 with the shape kept and never enlarges: 1920 x 1080 gives
        // min(1, 0.375, 0.533), so 720 x 405. The lower bound of 1 keeps a very flat picture from
        // ending up with no height.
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
            // For a DVD source the decoder's default goes before the map line and the job's own
            // choice; for other files the map line goes before ActiveAudioStream.
            if (dec.IsDVD())
                audioNo = dec.DefaultAudioStream();
            else if (mapped >= 0)
                audioNo = mapped;
            else if (job.AudioParams.ActiveAudioStream >= 0)
                audioNo = job.AudioParams.ActiveAudioStream;
            else
                audioNo = dec.DefaultAudioStream();
            // The range test comes first because streams is indexed with the number. A stream of
            // another type, as "map=0:0" may name, falls back to the default audio.
            if (audioNo >= dec.StreamCount() ||
                (audioNo >= 0 && dec.Context()->streams[audioNo]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO))
                audioNo = dec.DefaultAudioStream();
        }
        // The copied stream is set up once, from the first input with video; packets of later
        // inputs go into the same one.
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
        // A cut on the job goes before TimeStart and TimeLength. A length of -1 means up to the
        // end of the input.
        if (job.CutSize() > 0) {
            start = job.CutInfo.CutBegin;
            length = job.CutSize();
        } else {
            if (job.OO.TimeStart > 0)
                start = job.OO.TimeStart;
            if (job.OO.TimeLength > 0)
                length = job.OO.TimeLength;
        }
        // Decoding can only begin at a key frame, so the seek lands at or before start; the
        // decoding loop then drops what lies ahead of it.
        if (start > 0)
            dec.Seek(start, TFFDecoder::smBackward);
        qint64 end = length > 0 ? start + length : std::numeric_limits<qint64>::max();
        std::unique_ptr<av::TFFFilter> volume;
        // 256 stands for unchanged volume and needs no filter; 128 gives "volume=0.500000". A
        // value of 0 counts as not set, not as silence.
        if (job.OO.AudioVolume > 0 && job.OO.AudioVolume != 256)
            volume = std::make_unique<av::TFFFilter>(
                av::TFFFilter::fkAudio, QStringLiteral("volume=%1").arg(job.OO.AudioVolume / 256.0, 0, 'f', 6), kMicro);
        qint64 inputEnd = 0; // the latest end of a frame of this input, from start
        double fps = videoNo >= 0 ? dec.VideoStreamInfos(videoNo).FrameRate : 0;
        // Used for video frames that carry no duration: 25 fps gives 40000, which is also the
        // value for an unknown rate.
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
                // Drops frames that end before the cut. With start at 1000000, a frame at 960000
                // lasting 40000 goes, while one at 970000 overlaps and stays.
                if (t + duration <= start)
                    continue;
                // Past the end a video frame finishes the input, but audio is only skipped, since
                // sound can run ahead of the picture in the file. Without video the audio itself
                // finishes it.
                if (t >= end) {
                    if (kind == TFFDecoder::fkVideo || videoNo < 0)
                        break;
                    continue;
                }
                // Moves the frame to the output's line: with offset 5000000 and start 2000000, a
                // frame at 2500000 gets 5500000.
                frame->pts = offset + t - start;
                frame->best_effort_timestamp = frame->pts;
                if (kind == TFFDecoder::fkVideo) {
                    enc.WriteVideo(v, frame.get(), kMicro);
                    videoEnd = std::max(videoEnd, t - start + duration);
                    inputEnd = std::max(inputEnd, t - start + duration);
                    // Replacement sound follows the picture.
                    while (sound && soundAt <= t - start) {
                        // Sound is read only up to the time of the current picture, which keeps
                        // the two interleaved. When it runs out, its decoder is released and the
                        // loop stays off for the rest of this input.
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
                    // Where there is a picture, it alone decides how long the input lasts and so
                    // where the next one starts.
                    if (videoNo < 0)
                        inputEnd = std::max(inputEnd, t - start + duration);
                }
                Progress(Output, psProgress, enc.BytesWritten(), total > 0 ? 100.0 * (offset + inputEnd) / total : 0,
                         false);
            }
        }
        // A null frame makes the filter give out what it still holds, before the next input gets a
        // filter of its own.
        if (volume)
            volume->Push(nullptr, [&](AVFrame* out) { enc.WriteAudio(a, out, kMicro); });
        // The last frame may reach past the cut, so the step is held to length; otherwise a join
        // would get a small gap there.
        offset += length > 0 ? std::min(inputEnd, length) : inputEnd;
    }
    enc.Finish();
    // Only a complete file takes the output's name.
    QFile::remove(final);
    // QFile::rename doesn't overwrite an existing file, so the old output has to be removed first,
    // and only after Finish has completed the new one.
    if (!QFile::rename(part, final))
        throw Exception(QStringLiteral("Не удалось записать файл \"%1\"").arg(final));
    Progress(Output, psFinish, QFileInfo(final).size(), 100, true);
}
