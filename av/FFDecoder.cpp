/*
 * Opens a media file or a DVD title through FFmpeg and hands out decoded frames one by one.
 * LoadFile opens the input and sorts its streams, SelectStreams sets up decoders and filters, and
 * DecodeNext then gives frames until fkEnd; without a selection it ends at once. Packets go to the
 * decoders, their frames through Filtered into the queue FReady, and from there through
 * WithinChapters to the caller. Opening failures leave a text in FLastErrMsg, while read errors
 * met in decoding are thrown as EFFmpegError. Times given to and taken from callers count from the
 * file's StartTime.
 */
#include "av/FFDecoder.h"

#include "av/FFFilter.h"
#include "platform/Bitmap32.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

#include <QFile>
#include <QStringList>

#include <cmath>

using namespace av;

namespace {

// FFmpeg's read callback for a DVD title. FFmpeg wants AVERROR_EOF at the end and not 0, and any
// failure of the stream is passed on as an I/O error.
int DvdRead(void* Opaque, uint8_t* Buffer, int Size)
{
    int n = static_cast<TDVDTitleStream*>(Opaque)->Read(Buffer, Size);
    if (n == 0)
        return AVERROR_EOF;
    return n < 0 ? AVERROR(EIO) : n;
}

// FFmpeg's seek callback: returns the new position or a negative error code. With AVSEEK_SIZE it
// reports the size and moves nothing.
int64_t DvdSeek(void* Opaque, int64_t Offset, int Whence)
{
    auto* s = static_cast<TDVDTitleStream*>(Opaque);
    // AVSEEK_FORCE is a flag that can be added to any mode, so it is taken off before the modes
    // are compared.
    switch (Whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return s->Size();
    case SEEK_SET:
        break;
    case SEEK_CUR:
        Offset += s->Pos();
        break;
    case SEEK_END:
        Offset += s->Size();
        break;
    default:
        return AVERROR(EINVAL);
    }
    return s->Seek(Offset) ? Offset : AVERROR(EINVAL);
}

// A missing key gives an empty string, so the numbers LoadFile makes of such values become 0.
QString Meta(AVDictionary* Dict, const char* Key)
{
    AVDictionaryEntry* e = av_dict_get(Dict, Key, nullptr, 0);
    return e ? QString::fromUtf8(e->value) : QString();
}

// The short name with the profile in brackets, such as "aac (LC)"; without a profile the codec's
// long name takes its place.
QString CodecText(const AVCodecParameters* Par)
{
    const char* name = avcodec_get_name(Par->codec_id);
    const char* profile = avcodec_profile_name(Par->codec_id, Par->profile);
    const AVCodecDescriptor* d = avcodec_descriptor_get(Par->codec_id);
    QString detail = profile             ? QString::fromUtf8(profile)
                     : d && d->long_name ? QString::fromUtf8(d->long_name)
                                         : QString();
    return detail.isEmpty() ? QString::fromUtf8(name) : QStringLiteral("%1 (%2)").arg(QString::fromUtf8(name), detail);
}

// Leaves Count samples of an audio frame from sample First on, its
// timestamps moved with them.
void KeepSamples(AVFrame* Frame, AVRational TimeBase, int First, int Count)
{
    // The kept samples are copied into a new frame, so other holders of the old frame's buffers
    // see no change.
    FramePtr part = MakeFrame();
    part->format = Frame->format;
    Check(av_channel_layout_copy(&part->ch_layout, &Frame->ch_layout), QStringLiteral("av_channel_layout_copy"));
    part->sample_rate = Frame->sample_rate;
    part->nb_samples = Count;
    Check(av_frame_get_buffer(part.get(), 0), QStringLiteral("av_frame_get_buffer"));
    Check(av_frame_copy_props(part.get(), Frame), QStringLiteral("av_frame_copy_props"));
    av_samples_copy(part->extended_data, Frame->extended_data, 0, First, Count, Frame->ch_layout.nb_channels,
                    AVSampleFormat(Frame->format));
    // 480 samples dropped at 48000 Hz are 10 ms, which moves the timestamps by 900 in a time base
    // of 1/90000.
    const int64_t shift = av_rescale_q(First, AVRational{1, Frame->sample_rate}, TimeBase);
    if (part->pts != AV_NOPTS_VALUE)
        part->pts += shift;
    if (part->best_effort_timestamp != AV_NOPTS_VALUE)
        part->best_effort_timestamp += shift;
    // av_frame_move_ref overwrites its target without releasing it, so the old buffers have to be
    // let go first.
    av_frame_unref(Frame);
    av_frame_move_ref(Frame, part.get());
}

} // namespace

// The scratch frame and the packet are made once and used again for each decoding step.
TFFDecoder::TFFDecoder() : FScratch(MakeFrame()), FPacket(MakePacket())
{
    av::Init();
}

TFFDecoder::~TFFDecoder()
{
    CloseFile();
}

// Closes whatever was opened so far. CloseFile leaves FLastErrMsg alone, so the text is still
// there afterwards, and LoadFile can return this result directly.
bool TFFDecoder::Fail(const QString& Text)
{
    FLastErrMsg = Text;
    CloseFile();
    return false;
}

// Also clears up after a LoadFile that stopped halfway. The order matters: the input reads through
// FAvio, and FAvio's callbacks use FDvd, so each goes before the one it depends on.
void TFFDecoder::CloseFile()
{
    FVideoFilter.reset();
    FAudioFilter.reset();
    FReady.clear();
    FVideoCodec.reset();
    FAudioCodec.reset();
    FInput.reset();
    if (FAvio) {
        // FFmpeg may have replaced the buffer it was given, so the one the context holds now is
        // freed. Closing the input leaves a custom I/O context to its owner.
        av_freep(&FAvio->buffer);
        avio_context_free(&FAvio);
    }
    FDvd.reset();
    FVideoStreams.clear();
    FAudioStreams.clear();
    FVideoNo = FAudioNo = -1;
    FFileStreamInfo = TFileStreamInfo();
    FIsDVD = false;
    FDVDParam = TDVDParam();
    FInputEnded = false;
    // With no decoder open, both streams count as ended, which lets DecodeNext return fkEnd.
    FVideoEnded = FAudioEnded = true;
    FCutStart = FCutEnd = 0;
}

// Closes the previous file first, so after a failure nothing is open. No stream is selected yet
// when it returns True.
bool TFFDecoder::LoadFile(const QString& FileName, const QString& ForceFormat)
{
    CloseFile();
    FLastErrMsg.clear();
    FFileName = FileName;
    FForceFormat = ForceFormat;
    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx)
        return Fail(ErrorText(AVERROR(ENOMEM)));
    const AVInputFormat* format = nullptr;
    AVDictionary* options = nullptr;
    QByteArray url;
    if (IsOpenDVDName(FileName)) {
        QString folder, error;
        // Until avformat_open_input has been called, ctx belongs to this method, so each early
        // return frees it.
        if (!ParseOpenDVDName(FileName, folder, FDVDParam)) {
            avformat_free_context(ctx);
            return Fail(QStringLiteral("Неверное имя раздела DVD: %1").arg(FileName));
        }
        FDvd = TDVDTitleStream::Open(folder, FDVDParam, error);
        if (!FDvd) {
            avformat_free_context(ctx);
            return Fail(error);
        }
        FIsDVD = true;
        auto* buffer = static_cast<unsigned char*>(av_malloc(64 * 1024));
        // From here on the buffer belongs to FAvio; only when the context could not be made is it
        // freed here.
        FAvio = avio_alloc_context(buffer, 64 * 1024, 0, FDvd.get(), DvdRead, nullptr, DvdSeek);
        if (!FAvio) {
            av_free(buffer);
            avformat_free_context(ctx);
            return Fail(ErrorText(AVERROR(ENOMEM)));
        }
        ctx->pb = FAvio;
        // Tells FFmpeg that the I/O context is the caller's, so that it does not close it together
        // with the input.
        ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
        // A DVD title is an MPEG program stream, so the format is named instead of being guessed.
        format = av_find_input_format("mpeg");
        // Audio streams of a title may first appear well into it.
        av_dict_set(&options, "probesize", "20000000", 0);
        av_dict_set(&options, "analyzeduration", "20000000", 0);
    } else {
        url = QFile::encodeName(FileName);
        if (!ForceFormat.isEmpty())
            format = av_find_input_format(ForceFormat.toUtf8().constData());
    }
    // On failure FFmpeg frees ctx itself, so it goes into FInput only after success. The options
    // it did not use come back in the dictionary and are freed in either case.
    int rc = avformat_open_input(&ctx, FIsDVD ? "" : url.constData(), format, &options);
    av_dict_free(&options);
    if (rc < 0)
        return Fail(QStringLiteral("Не удалось открыть файл \"%1\": %2").arg(FileName, ErrorText(rc)));
    FInput.reset(ctx);
    rc = avformat_find_stream_info(ctx, nullptr);
    if (rc < 0)
        return Fail(QStringLiteral("Не удалось прочитать файл \"%1\": %2").arg(FileName, ErrorText(rc)));

    // Cover pictures are stored as video streams but hold a single still, so they are left out of
    // the list.
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        AVMediaType type = ctx->streams[i]->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO && !(ctx->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC))
            FVideoStreams.push_back(int(i));
        else if (type == AVMEDIA_TYPE_AUDIO)
            FAudioStreams.push_back(int(i));
    }
    TFileStreamInfo& fi = FFileStreamInfo;
    fi.StartTime = ctx->start_time == AV_NOPTS_VALUE ? 0 : ctx->start_time;
    fi.Duration = ctx->duration == AV_NOPTS_VALUE ? 0 : ctx->duration;
    // The length from the disc's own cell times takes the place of FFmpeg's figure when it is
    // known.
    if (FIsDVD && FDvd->Length() > 0)
        fi.Duration = qint64(std::llround(FDvd->Length() * AV_TIME_BASE));
    if (FIsDVD && FDvd->StartPts() >= 0 && FDvd->EndPts() > FDvd->StartPts()) {
        // The chapters' time starts at their first picture, whatever sound
        // of the chapter before is stored beside it.
        FCutStart = av_rescale(FDvd->StartPts(), AV_TIME_BASE, 90000);
        // The DVD's clock runs at 90000 a second and the cut is kept in microseconds: 180000
        // becomes 2000000.
        FCutEnd = av_rescale(FDvd->EndPts(), AV_TIME_BASE, 90000);
        // Makes the first picture of the chapters time 0 for FrameTimeUs and Seek.
        fi.StartTime = FCutStart;
    }
    // Probing may have met a read error; left in place, it would make DecodeNext report a failure
    // at the ordinary end of the file.
    ForgetReadError();
    fi.BitRate = int(std::min<int64_t>(ctx->bit_rate, INT32_MAX));
    fi.Title = Meta(ctx->metadata, "title");
    fi.Author = Meta(ctx->metadata, "artist");
    fi.Copyright = Meta(ctx->metadata, "copyright");
    fi.Comment = Meta(ctx->metadata, "comment");
    fi.Album = Meta(ctx->metadata, "album");
    fi.Genre = Meta(ctx->metadata, "genre");
    // Only the first four characters are taken, since a date may go on with month and day.
    fi.Year = Meta(ctx->metadata, "date").left(4).toInt();
    fi.Track = Meta(ctx->metadata, "track").toInt();
    return true;
}

QString TFFDecoder::FormatName() const
{
    return FInput && FInput->iformat ? QString::fromUtf8(FInput->iformat->name) : QString();
}

int TFFDecoder::StreamCount() const
{
    return FInput ? int(FInput->nb_streams) : 0;
}

// Describes the picture as it is shown, after the turn that SelectStreams adds. An invalid number
// gives a record with its default values.
TVideoStreamInfo TFFDecoder::VideoStreamInfos(int StreamNo) const
{
    TVideoStreamInfo v;
    if (!FInput || StreamNo < 0 || StreamNo >= StreamCount())
        return v;
    const AVStream* st = FInput->streams[StreamNo];
    const AVCodecParameters* par = st->codecpar;
    v.Language = Meta(st->metadata, "language");
    v.CodecName = CodecText(par);
    v.StartTime = ToMicroseconds(st->start_time, st->time_base);
    v.Duration =
        st->duration == AV_NOPTS_VALUE ? FFileStreamInfo.Duration : ToMicroseconds(st->duration, st->time_base);
    v.BitRate = int(std::min<int64_t>(par->bit_rate, INT32_MAX));
    v.Width = par->width;
    v.Height = par->height;
    AVRational sar = av_guess_sample_aspect_ratio(FInput.get(), const_cast<AVStream*>(st), nullptr);
    // 720 by 576 with pixels of 16:15 gives 720 * 16 / 15 / 576, about 1.33. Where the pixel shape
    // is unknown, square pixels are assumed.
    if (par->height > 0)
        v.AspectRatio = double(par->width) * (sar.num > 0 ? av_q2d(sar) : 1.0) / par->height;
    // A quarter turn swaps the sides, so the aspect ratio is inverted with them.
    if (VideoRotation(StreamNo) % 180 != 0) {
        std::swap(v.Width, v.Height);
        if (v.AspectRatio > 0)
            v.AspectRatio = 1 / v.AspectRatio;
    }
    v.PixFmt = par->format;
    AVRational rate = av_guess_frame_rate(FInput.get(), const_cast<AVStream*>(st), nullptr);
    v.FrameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
    return v;
}

// The clockwise turn that sets the picture upright, as 0, 90, 180 or 270. The stream's display
// matrix comes first and the "rotate" tag is used only without it.
int TFFDecoder::VideoRotation(int StreamNo) const
{
    if (!FInput || StreamNo < 0 || StreamNo >= StreamCount())
        return 0;
    const AVStream* st = FInput->streams[StreamNo];
    double clockwise = 0;
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (matrix && size >= 9 * sizeof(int32_t)) {
        // The matrix names the turn counter-clockwise.
        clockwise = -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    } else if (const AVDictionaryEntry* tag = av_dict_get(st->metadata, "rotate", nullptr, 0)) {
        clockwise = QString::fromUtf8(tag->value).trimmed().toDouble();
    }
    // A matrix that cannot be inverted gives NaN, which must not reach the conversion to int
    // below.
    if (!std::isfinite(clockwise))
        return 0;
    // Phones write quarter turns; any other angle leaves the picture as stored.
    const double quarters = clockwise / 90;
    // The tolerance is one degree: 89.5 still counts as 90, while 88 gives no turn.
    if (std::abs(quarters - std::nearbyint(quarters)) > 1.0 / 90)
        return 0;
    // The remainder of a negative number is negative in C++, hence the added 4: -90 gives -1, then
    // 3, which is 270.
    return ((int(std::nearbyint(quarters)) % 4 + 4) % 4) * 90;
}

// The channels are those stored in the file; a stereo downmix set up by SelectStreams does not
// show here.
TAudioStreamInfo TFFDecoder::AudioStreamInfos(int StreamNo) const
{
    TAudioStreamInfo a;
    if (!FInput || StreamNo < 0 || StreamNo >= StreamCount())
        return a;
    const AVStream* st = FInput->streams[StreamNo];
    const AVCodecParameters* par = st->codecpar;
    a.Language = Meta(st->metadata, "language");
    a.CodecName = CodecText(par);
    a.StartTime = ToMicroseconds(st->start_time, st->time_base);
    a.Duration =
        st->duration == AV_NOPTS_VALUE ? FFileStreamInfo.Duration : ToMicroseconds(st->duration, st->time_base);
    a.BitRate = int(std::min<int64_t>(par->bit_rate, INT32_MAX));
    a.Channels = par->ch_layout.nb_channels;
    a.SampleRate = par->sample_rate;
    a.SampleFmt = par->format;
    return a;
}

// Naming the video stream makes FFmpeg prefer sound that belongs with it. Without any usable
// stream the result is a negative error code, which SelectStreams takes as no sound.
int TFFDecoder::FindBestAudioStream() const
{
    if (!FInput)
        return AVERROR_STREAM_NOT_FOUND;
    return av_find_best_stream(FInput.get(), AVMEDIA_TYPE_AUDIO, -1, FirstVideoStreamNo(), nullptr, 0);
}

int TFFDecoder::DefaultAudioStream() const
{
    if (FIsDVD) {
        // Only the low byte of the stream's id is compared: 0x1C0 matches an AudioID of 0xC0. When
        // none matches, the best stream is taken instead.
        for (int no : FAudioStreams)
            if (quint32(FInput->streams[no]->id & 0xFF) == FDVDParam.AudioID)
                return no;
    }
    return FindBestAudioStream();
}

// Expects an open input and a valid stream number, which SelectStreams checks before it calls. On
// failure the reason is in FLastErrMsg and Codec is empty.
bool TFFDecoder::OpenDecoder(int StreamNo, CodecPtr& Codec)
{
    const AVStream* st = FInput->streams[StreamNo];
    const AVCodec* decoder = avcodec_find_decoder(st->codecpar->codec_id);
    if (!decoder) {
        FLastErrMsg =
            QStringLiteral("Нет декодера для \"%1\"").arg(QString::fromUtf8(avcodec_get_name(st->codecpar->codec_id)));
        return false;
    }
    Codec.reset(avcodec_alloc_context3(decoder));
    if (!Codec) {
        FLastErrMsg = ErrorText(AVERROR(ENOMEM));
        return false;
    }
    int rc = avcodec_parameters_to_context(Codec.get(), st->codecpar);
    if (rc >= 0) {
        Codec->pkt_timebase = st->time_base;
        // Zero lets FFmpeg choose the number of threads. Frame threads hold frames back, so the
        // decoder has to be drained at the end to get the last ones.
        Codec->thread_count = 0;
        Codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        rc = avcodec_open2(Codec.get(), decoder, nullptr);
    }
    if (rc < 0) {
        FLastErrMsg = QStringLiteral("Не удалось открыть декодер: %1").arg(ErrorText(rc));
        Codec.reset();
        return false;
    }
    return true;
}

// Starts decoding afresh: old decoders, filters and queued frames are dropped, and Seek relies on
// this. A number that is out of range or of the wrong type just leaves that stream out; False
// means that no file is open or that a decoder could not be opened.
bool TFFDecoder::SelectStreams(int VideoStreamNo, int AudioStreamNo)
{
    FVideoCodec.reset();
    FAudioCodec.reset();
    FVideoFilter.reset();
    FAudioFilter.reset();
    FReady.clear();
    FVideoNo = FAudioNo = -1;
    FVideoEnded = FAudioEnded = true;
    FInputEnded = false;
    if (!FInput)
        return false;
    auto valid = [&](int no, AVMediaType type) {
        return no >= 0 && no < StreamCount() && FInput->streams[no]->codecpar->codec_type == type;
    };
    if (valid(VideoStreamNo, AVMEDIA_TYPE_VIDEO)) {
        if (!OpenDecoder(VideoStreamNo, FVideoCodec))
            return false;
        FVideoNo = VideoStreamNo;
        FVideoEnded = false;
        // Deinterlacing comes before any turn, because yadif tells the fields apart by rows and a
        // quarter turn would make columns of them.
        QStringList chain;
        if (FIsDVD && FDVDParam.deinterlace != 0)
            chain << QStringLiteral("yadif");
        // Every user of the frames (conversion, thumbnails, the player) sees
        // the picture as players show it, so none of them turns it again.
        switch (VideoRotation(VideoStreamNo)) {
        case 90:
            chain << QStringLiteral("transpose=clock");
            break;
        case 180:
            // Mirroring in both directions is the same as half a turn.
            chain << QStringLiteral("hflip, vflip");
            break;
        case 270:
            chain << QStringLiteral("transpose=cclock");
            break;
        default:
            break;
        }
        if (!chain.isEmpty())
            FVideoFilter = std::make_unique<TFFFilter>(TFFFilter::fkVideo, chain.join(QStringLiteral(", ")),
                                                       FInput->streams[VideoStreamNo]->time_base);
    }
    if (valid(AudioStreamNo, AVMEDIA_TYPE_AUDIO)) {
        if (!OpenDecoder(AudioStreamNo, FAudioCodec))
            return false;
        FAudioNo = AudioStreamNo;
        FAudioEnded = false;
        // Sound with one or two channels is left as it is; only more channels are mixed down.
        if (FIsDVD && FDVDParam.AudioChannels == 2 &&
            FInput->streams[AudioStreamNo]->codecpar->ch_layout.nb_channels > 2)
            FAudioFilter =
                std::make_unique<TFFFilter>(TFFFilter::fkAudio, QStringLiteral("aformat=channel_layouts=stereo"),
                                            FInput->streams[AudioStreamNo]->time_base);
    }
    // Packets of other streams are dropped by the demuxer. Each stream is set anew, so one
    // discarded by an earlier selection comes back when it is chosen.
    for (unsigned i = 0; i < FInput->nb_streams; ++i)
        FInput->streams[i]->discard = int(i) == FVideoNo || int(i) == FAudioNo ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    return true;
}

// A filter may change the time base, so its output base holds when there is one. Without a stream
// of this kind the base is microseconds.
AVRational TFFDecoder::FrameTimeBase(TFrameKind Kind) const
{
    const std::unique_ptr<TFFFilter>& filter = Kind == fkVideo ? FVideoFilter : FAudioFilter;
    int no = Kind == fkVideo ? FVideoNo : FAudioNo;
    if (filter)
        return filter->OutTimeBase();
    return no >= 0 ? FInput->streams[no]->time_base : AVRational{1, AV_TIME_BASE};
}

// Microseconds from the file's start, negative for a frame that lies before it; AV_NOPTS_VALUE is
// passed on when the frame has no time at all.
qint64 TFFDecoder::FrameTimeUs(const AVFrame* Frame, TFrameKind Kind) const
{
    int64_t ts = Frame->best_effort_timestamp != AV_NOPTS_VALUE ? Frame->best_effort_timestamp : Frame->pts;
    if (ts == AV_NOPTS_VALUE)
        return AV_NOPTS_VALUE;
    return ToMicroseconds(ts, FrameTimeBase(Kind)) - FFileStreamInfo.StartTime;
}

// Puts a decoded frame, or what the filter makes of it, into FReady. A null Frame flushes the
// filter at the end of the stream and does nothing where there is no filter.
TFFDecoder::TFrameKind TFFDecoder::Filtered(TFrameKind Kind, AVFrame* Frame)
{
    // Frames take the best-effort time as their pts, so that every user sees
    // one clock even where the file lacks timestamps.
    if (Frame && Frame->best_effort_timestamp != AV_NOPTS_VALUE)
        Frame->pts = Frame->best_effort_timestamp;
    TFFFilter* filter = Kind == fkVideo ? FVideoFilter.get() : FAudioFilter.get();
    if (!filter) {
        if (Frame) {
            FramePtr copy = MakeFrame();
            // Moving the contents leaves the caller's scratch frame empty and ready for the next
            // one.
            av_frame_move_ref(copy.get(), Frame);
            FReady.emplace_back(std::move(copy), Kind);
        }
        return Kind;
    }
    // One frame pushed need not give exactly one back, so whatever the filter hands out is queued.
    filter->Push(Frame, [&](AVFrame* out) {
        FramePtr copy = MakeFrame();
        av_frame_move_ref(copy.get(), out);
        // Timestamps that leave the filter count in its output time base. The best-effort time is
        // read before pts elsewhere, so it must follow.
        copy->best_effort_timestamp = copy->pts;
        FReady.emplace_back(std::move(copy), Kind);
    });
    return Kind;
}

// True when a frame was received. False means either that the decoder needs more packets or that
// it has ended; in the second case its filter has been flushed, which can put frames into FReady.
bool TFFDecoder::Receive(AVCodecContext* Codec, AVFrame* Frame)
{
    int rc = avcodec_receive_frame(Codec, Frame);
    if (rc == 0)
        return true;
    if (rc == AVERROR(EAGAIN))
        return false;
    // The end of the stream, or a decoder that gave up: nothing more comes.
    if (Codec == FVideoCodec.get()) {
        FVideoEnded = true;
        Filtered(fkVideo, nullptr);
    } else {
        FAudioEnded = true;
        Filtered(fkAudio, nullptr);
    }
    return false;
}

// The error stays in FFmpeg's I/O context until it is cleared, and DecodeNext would take an old
// one for a new failure.
void TFFDecoder::ForgetReadError()
{
    if (FInput && FInput->pb)
        FInput->pb->error = 0;
}

QString TFFDecoder::ReadErrorText(int Code) const
{
    if (FIsDVD) {
        QString folder;
        TDVDParam param;
        ParseOpenDVDName(FFileName, folder, param);
        // The title is 0-based in the record, so 1 is added for the message.
        return QStringLiteral("Ошибка чтения DVD \"%1\" (раздел %2): %3. Возможно, диск поцарапан или скопирован "
                              "не полностью.")
            .arg(folder)
            .arg(param.Title + 1)
            .arg(ErrorText(Code));
    }
    return QStringLiteral("Ошибка чтения \"%1\": %2").arg(FFileName, ErrorText(Code));
}

// Called at the end of the input to tell a file that was cut off from one that simply ended. It
// throws when an indexed sample reaches past the file: a sample of 200 bytes at 900 does not fit
// into 1000.
void TFFDecoder::CheckWhole() const
{
    AVIOContext* pb = FInput->pb;
    if (FIsDVD || !pb)
        return;
    const int64_t size = avio_size(pb);
    // Inputs that cannot tell their size are not checked.
    if (size <= 0)
        return;
    for (int no : {FVideoNo, FAudioNo}) {
        if (no < 0)
            continue;
        AVStream* st = FInput->streams[no];
        const int count = avformat_index_get_entries_count(st);
        for (int i = 0; i < count; ++i) {
            const AVIndexEntry* e = avformat_index_get_entry(st, i);
            // Entries without a size only point near data (a Matroska
            // file's cues, an MP3's table of contents): the file's own
            // declaration of a sample is what is checked.
            if (e && e->size > 0 && e->pos + e->size > size)
                throw EFFmpegError(QStringLiteral("Файл \"%1\" обрезан: он кончается раньше своих данных "
                                                  "(файл скопирован или записан не до конца).")
                                       .arg(FFileName));
        }
    }
}

// Tells whether a frame belongs to the chosen chapters, from FCutStart up to but not including
// FCutEnd. Sound that crosses a border is trimmed in place. Without a cut, or for a frame without
// a time, the answer is True.
bool TFFDecoder::WithinChapters(TFrameKind Kind, AVFrame* Frame)
{
    if (FCutEnd <= FCutStart)
        return true;
    const int64_t ts = Frame->best_effort_timestamp != AV_NOPTS_VALUE ? Frame->best_effort_timestamp : Frame->pts;
    if (ts == AV_NOPTS_VALUE)
        return true;
    const AVRational tb = FrameTimeBase(Kind);
    const qint64 t = ToMicroseconds(ts, tb);
    // Frames come in time order: the first past the end ends its stream.
    if (Kind == fkVideo) {
        // Marking the stream as ended also keeps DecodeNext from feeding its decoder any further.
        if (t >= FCutEnd) {
            FVideoEnded = true;
            return false;
        }
        return t >= FCutStart;
    }
    if (t >= FCutEnd) {
        FAudioEnded = true;
        return false;
    }
    const int rate = Frame->sample_rate;
    const int count = Frame->nb_samples;
    if (rate <= 0 || count <= 0)
        return t >= FCutStart;
    // Counts the samples before the start: a frame of 1024 at 48000 Hz that begins 10 ms early
    // loses 480 and keeps 544. The limit to count covers a frame that lies wholly before the
    // start.
    const int64_t first = t < FCutStart ? std::min<int64_t>(av_rescale(FCutStart - t, rate, AV_TIME_BASE), count) : 0;
    const int64_t end = std::min<int64_t>(av_rescale(FCutEnd - t, rate, AV_TIME_BASE), count);
    // The frame crosses the end, so its first part is still delivered, but no sound comes after
    // it.
    if (end < count)
        FAudioEnded = true;
    if (first >= end)
        return false;
    if (first > 0 || end < count)
        KeepSamples(Frame, tb, int(first), int(end - first));
    return true;
}

// Moves the next frame into Frame and returns its kind, or fkEnd when nothing is left. Queued
// frames go first, then what the decoders still hold, and only then is another packet read. The
// two kinds come as they are decoded, not sorted by time.
TFFDecoder::TFrameKind TFFDecoder::DecodeNext(AVFrame* Frame)
{
    av_frame_unref(Frame);
    if (!FInput)
        return fkEnd;
    for (;;) {
        if (!FReady.empty()) {
            auto [frame, kind] = std::move(FReady.front());
            FReady.pop_front();
            // A rejected frame is released at the end of this turn, and the loop goes on.
            if (!WithinChapters(kind, frame.get()))
                continue;
            av_frame_move_ref(Frame, frame.get());
            return kind;
        }
        // Each decoder is emptied before another packet is read, so it has room for that packet
        // when it is sent below.
        if (FVideoCodec && !FVideoEnded && Receive(FVideoCodec.get(), FScratch.get())) {
            Filtered(fkVideo, FScratch.get());
            continue;
        }
        if (FAudioCodec && !FAudioEnded && Receive(FAudioCodec.get(), FScratch.get())) {
            Filtered(fkAudio, FScratch.get());
            continue;
        }
        // A decoder that has just ended may have flushed its filter into the queue; those frames
        // must go out before the end is reported.
        if (!FReady.empty())
            continue;
        if (FVideoEnded && FAudioEnded)
            return fkEnd;
        if (FInputEnded)
            continue; // the decoders are draining
        int rc = av_read_frame(FInput.get(), FPacket.get());
        if (rc < 0) {
            // The end is noted and the decoders are told to drain before anything is thrown, so a
            // caller that catches the error can call again and still get the frames already inside
            // them.
            FInputEnded = true;
            if (FVideoCodec && !FVideoEnded)
                avcodec_send_packet(FVideoCodec.get(), nullptr);
            if (FAudioCodec && !FAudioEnded)
                avcodec_send_packet(FAudioCodec.get(), nullptr);
            // Asked before the read errors, so that protection is named as the cause when both
            // apply.
            if (FDvd && FDvd->Scrambled())
                throw EFFmpegError(QString::fromUtf16(kDVDProtectedText));
            // FFmpeg marks the end of the input on a read error too: only
            // the I/O context's error field tells a failed read from the end.
            AVIOContext* pb = FInput->pb;
            if (pb && pb->error < 0 && pb->error != AVERROR_EOF)
                throw EFFmpegError(ReadErrorText(pb->error));
            // A failure other than the end counts as a read error unless the I/O context has
            // really reached the end of the file.
            if (rc != AVERROR_EOF && !(pb && avio_feof(pb)))
                throw EFFmpegError(ReadErrorText(rc));
            CheckWhole();
            continue;
        }
        AVCodecContext* codec = nullptr;
        // A stream that has ended, also by the chapters' cut, gets no more packets even while the
        // other goes on.
        if (FPacket->stream_index == FVideoNo && !FVideoEnded)
            codec = FVideoCodec.get();
        else if (FPacket->stream_index == FAudioNo && !FAudioEnded)
            codec = FAudioCodec.get();
        // Damaged packets are skipped: the decoder resynchronises on the next.
        if (codec)
            avcodec_send_packet(codec, FPacket.get());
        // The packet is used again, so its data is released whether or not a decoder took it.
        av_packet_unref(FPacket.get());
    }
}

// TimeUs counts from the file's start, as in FrameTimeUs. The jump lands near that time and not
// exactly on it, so callers that need one picture must decode forward, as DecodeVideoPicture does.
bool TFFDecoder::Seek(qint64 TimeUs, TSeekMode Mode)
{
    if (!FInput)
        return false;
    int flags = Mode == smBackward ? AVSEEK_FLAG_BACKWARD : Mode == smAny ? AVSEEK_FLAG_ANY : 0;
    int64_t ts = TimeUs + FFileStreamInfo.StartTime;
    // With stream -1 the time is in microseconds, so StartTime can be added as it is.
    int rc = av_seek_frame(FInput.get(), -1, ts, flags);
    // A plain seek can fail where no later position exists, so it is tried again towards the
    // front.
    if (rc < 0 && Mode == smPlain)
        rc = av_seek_frame(FInput.get(), -1, ts, AVSEEK_FLAG_BACKWARD);
    if (rc < 0)
        return false;
    ForgetReadError();
    // Decoders and chains start afresh after the jump.
    SelectStreams(FVideoNo, FAudioNo);
    return true;
}

// Gives the first picture at or after TimeUs, or the last one before it when the video ends
// sooner. It moves the reading position, so a caller in the middle of decoding must seek again.
QImage TFFDecoder::DecodeVideoPicture(qint64 TimeUs, int Width, int Height)
{
    if (!FInput || FirstVideoStreamNo() < 0)
        return {};
    // The first video stream is chosen only when none is selected; an existing selection stays,
    // and its sound is skipped in the loop.
    if (FVideoNo < 0 && !SelectStreams(FirstVideoStreamNo(), -1))
        return {};
    // Seeking backward lands at or before the wanted time, so the loop can run up to it. Negative
    // times count as 0.
    if (TimeUs > 0)
        Seek(TimeUs, smBackward);
    else
        Seek(0, smBackward);
    FramePtr frame = MakeFrame();
    FramePtr last;
    try {
        for (;;) {
            TFrameKind kind = DecodeNext(frame.get());
            if (kind == fkEnd)
                break;
            if (kind != fkVideo)
                continue;
            qint64 t = FrameTimeUs(frame.get(), kind);
            // A picture without a time cannot be compared and is taken at once, as otherwise the
            // whole file might be decoded.
            if (t == AV_NOPTS_VALUE || t >= TimeUs)
                return FrameToImage(frame.get(), Width, Height);
            // Only the newest picture before TimeUs is kept, in case no later one comes.
            last = MakeFrame();
            av_frame_move_ref(last.get(), frame.get());
        }
    } catch (const EFFmpegError& e) {
        // An error does not leave this method: its text is kept, and the last good picture is
        // still returned if there is one.
        FLastErrMsg = e.Message();
    }
    return last ? FrameToImage(last.get(), Width, Height) : QImage();
}

// Bitmap is left untouched when no picture could be decoded.
bool TFFDecoder::DecodeVideoBitmap(qint64 TimeUs, TBitmap32& Bitmap, int Width, int Height)
{
    QImage image = DecodeVideoPicture(TimeUs, Width, Height);
    if (image.isNull())
        return false;
    Bitmap.Assign(image);
    return true;
}
