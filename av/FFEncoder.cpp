/*
 * Turns frames, pictures, samples and ready packets into one output file through FFmpeg. Open sets
 * up the muxer, the Add methods declare streams, the Write methods and CopyPacket feed them, and
 * Finish drains everything and writes the trailer. An encoded stream gets its encoder from its
 * first frame, so the header has to wait until every declared stream is opened or ended; packets
 * made before that are kept in FPending. Later ones go through Deliver and Interleave straight to
 * the muxer. For program streams the muxer's bytes pass TPsOutput on their way to the file.
 */
#include "av/FFEncoder.h"

#include "av/FFFilter.h"
#include "av/PsAudioStamps.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <opencore-amrnb/interf_enc.h>
}

#include <QFile>

#include <cmath>
#include <cstring>

using namespace av;

namespace {

// Values of TOut::Kind. Stream() compares them, so a write reaches only a stream declared for that
// sort of data.
enum { kVideo, kAudio, kCopy };

struct AmrDeleter {
    void operator()(void* s) const { Encoder_Interface_exit(s); }
};
struct AudioFifoDeleter {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

// Muxers of MPEG-2 program streams, whose audio packets are cut at fixed sizes.
bool IsProgramStream(const AVOutputFormat* Format)
{
    for (const char* name : {"dvd", "vob", "svcd"})
        if (strcmp(Format->name, name) == 0)
            return true;
    return false;
}

// The caller owns the result and frees it with av_dict_free. An empty list gives a null
// dictionary, and a key given twice keeps its last value.
AVDictionary* ToDict(const TFFOptionList& Options)
{
    AVDictionary* d = nullptr;
    for (const auto& [k, v] : Options)
        av_dict_set(&d, k.constData(), v.constData(), 0);
    return d;
}

// The list ends with a 0. The comparison is strict, so of two equally near rates the one listed
// first wins. With 44100, 48000 and 32000 offered, a wish for 22050 gives 32000 (9950 away,
// against 22050 for 44100).
int NearestRate(const AVCodec* Codec, int Rate)
{
    if (!Codec->supported_samplerates)
        return Rate;
    int best = Codec->supported_samplerates[0];
    for (const int* r = Codec->supported_samplerates; *r; ++r)
        if (std::abs(*r - Rate) < std::abs(best - Rate))
            best = *r;
    return best;
}

// AddAudio accepts this name even when FFmpeg has no such encoder, because OpenAudio then drives
// the AMR library directly.
bool IsAmrName(const QString& Codec)
{
    return Codec == QLatin1String("libopencore_amrnb");
}

} // namespace

// One output stream from its declaration to its last packet. It must stay at one address: FPending
// and the audio chain maker hold plain pointers to it, which is why FStreams keeps it behind a
// unique_ptr.
struct TFFEncoder::TOut {
    int Kind = kVideo;
    TFFVideoSettings Video;
    TFFAudioSettings Audio;
    // Borrowed from the input; MakeStream reads it when the header is written, so the input must
    // stay open at least until then.
    const AVStream* CopyFrom = nullptr;
    CodecPtr Enc;
    std::unique_ptr<void, AmrDeleter> Amr; // AMR-NB state when FFmpeg has no encoder
    AVStream* St = nullptr;
    // The time base of packets before they reach the muxer: the encoder's, or the input stream's
    // for a copy. Deliver converts from it to the time base of St.
    AVRational EncTimeBase{1, 1};
    std::unique_ptr<TFFFilter> Filter;
    PacketPtr Packet = MakePacket();
    // Audio: the converted samples wait here until they make a whole frame
    // of the encoder (FrameSize; 0 takes any number). Frames are stamped by
    // the samples written before them, so the output's clock never repeats
    // or steps back, whatever the input's timestamps were rounded to or
    // however the chain was rebuilt for another input.
    std::unique_ptr<AVAudioFifo, AudioFifoDeleter> Fifo;
    AVSampleFormat Format = AV_SAMPLE_FMT_NONE;
    AVChannelLayout Layout{};
    int FrameSize = 0;
    int64_t NextPts = 0; // samples handed to the encoder
    // Opened means the parameters are known and the stream can go into the header; Ended means it
    // takes no more frames. A stream that is Ended but not Opened does not hold up the header.
    bool Opened = false;
    bool Ended = false;

    ~TOut() { av_channel_layout_uninit(&Layout); }
};

// The file under a program-stream muxer: the muxer writes into Io, whose
// bytes reach File through the audio timestamp check.
struct TFFEncoder::TPsOutput {
    AVIOContext* File = nullptr;
    AVIOContext* Io = nullptr;
    std::unique_ptr<TPsAudioStamps> Stamps;

    ~TPsOutput()
    {
        // avio_context_free leaves the buffer alone, and FFmpeg may have replaced the one first
        // given, so the current one is freed through Io.
        if (Io) {
            av_freep(&Io->buffer);
            avio_context_free(&Io);
        }
        avio_closep(&File);
    }
    // Size is returned whatever happens further down, so a failed write to the disk is noticed
    // only when Finish looks at the error state of File.
    static int Write(void* Opaque, uint8_t* Data, int Size)
    {
        static_cast<TPsOutput*>(Opaque)->Stamps->Write(Data, Size);
        return Size;
    }
};

TFFEncoder::TFFEncoder()
{
    av::Init();
}

TFFEncoder::~TFFEncoder()
{
    Abort();
}

// A former output still open is dropped by Abort without a trailer. Negative MuxDelay and zero
// PacketSize or MuxRate leave the muxer's defaults in place.
void TFFEncoder::Open(const TFFMuxSettings& Settings)
{
    Abort();
    FMux = Settings;
    QByteArray name = QFile::encodeName(Settings.FileName);
    AVFormatContext* ctx = nullptr;
    int rc = avformat_alloc_output_context2(
        &ctx, nullptr, Settings.FormatName.isEmpty() ? nullptr : Settings.FormatName.toUtf8().constData(),
        name.constData());
    if (rc < 0 || !ctx)
        throw EFFmpegError(
            QStringLiteral("Формат файла \"%1\" не поддерживается: %2")
                .arg(Settings.FormatName.isEmpty() ? Settings.FileName : Settings.FormatName, ErrorText(rc)));
    FOutput.reset(ctx);
    if (Settings.PacketSize > 0)
        ctx->packet_size = unsigned(Settings.PacketSize);
    // Seconds become microseconds: 0.7 gives 700000.
    if (Settings.MuxDelay >= 0)
        ctx->max_delay = int(Settings.MuxDelay * AV_TIME_BASE);
    // The result is not checked: a muxer without this option simply goes on without it.
    if (Settings.MuxRate > 0 && ctx->priv_data)
        av_opt_set_int(ctx->priv_data, "muxrate", Settings.MuxRate, AV_OPT_SEARCH_CHILDREN);
    for (const auto& [k, v] : Settings.Metadata)
        av_dict_set(&ctx->metadata, k.constData(), v.constData(), 0);
    // Such a muxer does its own input and output, so pb stays null and BytesWritten reports 0.
    if (ctx->oformat->flags & AVFMT_NOFILE)
        return;
    AVIOContext* file = nullptr;
    rc = avio_open(&file, name.constData(), AVIO_FLAG_WRITE);
    if (rc < 0) {
        FOutput.reset();
        throw EFFmpegError(QStringLiteral("Не удалось создать файл \"%1\": %2").arg(Settings.FileName, ErrorText(rc)));
    }
    if (!IsProgramStream(ctx->oformat)) {
        ctx->pb = file;
        return;
    }
    FPs = std::make_unique<TPsOutput>();
    FPs->File = file;
    FPs->Stamps =
        std::make_unique<TPsAudioStamps>([file](const uint8_t* Data, int Size) { avio_write(file, Data, Size); });
    const int size = 64 * 1024;
    auto* buffer = static_cast<unsigned char*>(av_malloc(size));
    // No seek function is passed, so the muxer can only write forwards and the timestamp check
    // sees the bytes in file order.
    FPs->Io = buffer ? avio_alloc_context(buffer, size, 1, FPs.get(), nullptr, &TPsOutput::Write, nullptr) : nullptr;
    if (!FPs->Io) {
        av_free(buffer);
        Abort();
        throw EFFmpegError(QStringLiteral("avio_alloc_context: ") + ErrorText(AVERROR(ENOMEM)));
    }
    ctx->pb = FPs->Io;
    // Tells FFmpeg that pb was supplied by the caller; TPsOutput frees Io and closes the file.
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
}

// Only the codec's name is checked here, so a wrong one fails before any frame is made. The
// encoder itself needs the size and pixel format of the first filtered frame. The result is the
// index the Write methods expect.
int TFFEncoder::AddVideo(const TFFVideoSettings& Settings)
{
    auto s = std::make_unique<TOut>();
    s->Kind = kVideo;
    s->Video = Settings;
    if (!avcodec_find_encoder_by_name(Settings.Codec.toUtf8().constData()))
        throw EFFmpegError(QStringLiteral("Видеокодек \"%1\" не найден").arg(Settings.Codec));
    FStreams.push_back(std::move(s));
    return int(FStreams.size()) - 1;
}

int TFFEncoder::AddAudio(const TFFAudioSettings& Settings)
{
    auto s = std::make_unique<TOut>();
    s->Kind = kAudio;
    s->Audio = Settings;
    if (!IsAmrName(Settings.Codec) && !avcodec_find_encoder_by_name(Settings.Codec.toUtf8().constData()))
        throw EFFmpegError(QStringLiteral("Аудиокодек \"%1\" не найден").arg(Settings.Codec));
    FStreams.push_back(std::move(s));
    return int(FStreams.size()) - 1;
}

// A copy needs no encoder and counts as opened at once, so it never delays the header. Its packets
// wait in the input's own time base.
int TFFEncoder::AddCopy(const AVStream* Input)
{
    auto s = std::make_unique<TOut>();
    s->Kind = kCopy;
    s->CopyFrom = Input;
    FStreams.push_back(std::move(s));
    TOut& out = *FStreams.back();
    out.EncTimeBase = Input->time_base;
    out.Opened = true;
    return int(FStreams.size()) - 1;
}

// Also the guard against writing before Open or after Finish, when FOutput is null.
TFFEncoder::TOut& TFFEncoder::Stream(int Index, int Kind)
{
    if (!FOutput || Index < 0 || Index >= int(FStreams.size()) || FStreams[Index]->Kind != Kind)
        throw EFFmpegError(QStringLiteral("Нет потока %1 для записи").arg(Index));
    return *FStreams[Index];
}

// Called once for each opened stream, just before the header is written. A stream declared after
// that gets no St, so all streams have to be declared before the first data is written.
void TFFEncoder::MakeStream(TOut& S)
{
    S.St = avformat_new_stream(FOutput.get(), nullptr);
    if (!S.St)
        throw EFFmpegError(QStringLiteral("avformat_new_stream: ") + ErrorText(AVERROR(ENOMEM)));
    AVCodecParameters* p = S.St->codecpar;
    if (S.Kind == kCopy) {
        Check(avcodec_parameters_copy(p, S.CopyFrom->codecpar), QStringLiteral("avcodec_parameters_copy"));
        // The tag belongs to the input's container and may be invalid in this one; with 0 the
        // muxer chooses its own.
        p->codec_tag = 0;
        S.St->sample_aspect_ratio = S.CopyFrom->sample_aspect_ratio;
        // Copied pictures are not turned: the copy keeps the turn players apply.
        size_t size = 0;
        if (const uint8_t* matrix = av_stream_get_side_data(S.CopyFrom, AV_PKT_DATA_DISPLAYMATRIX, &size)) {
            uint8_t* copied = av_stream_new_side_data(S.St, AV_PKT_DATA_DISPLAYMATRIX, size);
            if (!copied)
                throw EFFmpegError(QStringLiteral("av_stream_new_side_data: ") + ErrorText(AVERROR(ENOMEM)));
            std::memcpy(copied, matrix, size);
        }
    } else if (S.Amr) {
        p->codec_type = AVMEDIA_TYPE_AUDIO;
        p->codec_id = AV_CODEC_ID_AMR_NB;
        p->sample_rate = 8000;
        av_channel_layout_default(&p->ch_layout, 1);
        p->frame_size = 160;
        p->bit_rate = 12200;
    } else {
        Check(avcodec_parameters_from_context(p, S.Enc.get()), QStringLiteral("avcodec_parameters_from_context"));
        const QByteArray& tag = S.Kind == kVideo ? S.Video.Tag : S.Audio.Tag;
        // A tag of any other length is ignored and the encoder's own value stays.
        if (tag.size() == 4)
            p->codec_tag = MKTAG(tag[0], tag[1], tag[2], tag[3]);
        if (S.Kind == kVideo) {
            S.St->avg_frame_rate = S.Enc->framerate;
            S.St->sample_aspect_ratio = S.Enc->sample_aspect_ratio;
        }
    }
    // Only a wish: avformat_write_header may put another time base in its place, so packets are
    // rescaled after the header, not before.
    S.St->time_base = S.EncTimeBase;
}

// Frame is the first one out of the filter chain, so its size and pixel format are final. AddVideo
// has already made sure that the codec exists.
void TFFEncoder::OpenVideo(TOut& S, const AVFrame* Frame)
{
    const TFFVideoSettings& v = S.Video;
    const AVCodec* codec = avcodec_find_encoder_by_name(v.Codec.toUtf8().constData());
    S.Enc.reset(avcodec_alloc_context3(codec));
    AVCodecContext* e = S.Enc.get();
    e->width = Frame->width;
    e->height = Frame->height;
    e->pix_fmt = AVPixelFormat(Frame->format);
    AVRational tb = S.Filter->OutTimeBase();
    AVRational rate = v.FrameRate.num > 0 ? v.FrameRate : AVRational{25, 1};
    // With a set rate one tick is one frame: 30000/1001 gives a time base of 1001/30000. Without
    // one the filter's time base is kept, so uneven frame times survive, and 25 is only the
    // nominal rate told to the encoder.
    e->time_base = v.FrameRate.num > 0 ? av_inv_q(v.FrameRate) : tb;
    e->framerate = rate;
    if (v.Bitrate > 0)
        e->bit_rate = v.Bitrate;
    if (v.MaxRate > 0)
        e->rc_max_rate = v.MaxRate;
    if (v.MinRate > 0)
        e->rc_min_rate = v.MinRate;
    if (v.BufSize > 0) {
        e->rc_buffer_size = v.BufSize;
        e->rc_initial_buffer_occupancy = v.BufSize * 3 / 4;
    }
    if (v.BitRateTolerance > 0)
        e->bit_rate_tolerance = v.BitRateTolerance;
    if (v.Gop > 0)
        e->gop_size = v.Gop;
    if (v.MaxBFrames >= 0)
        e->max_b_frames = v.MaxBFrames;
    AVRational sar = Frame->sample_aspect_ratio.num > 0 ? Frame->sample_aspect_ratio : AVRational{1, 1};
    // The display aspect is turned into the shape of one pixel. For 16:9 at 720x576 it is 1.7778 *
    // 576 / 720 = 1.4222, which is 64/45; neither part may exceed 255.
    if (v.DisplayAspect > 0)
        sar = av_d2q(v.DisplayAspect * e->height / e->width, 255);
    e->sample_aspect_ratio = sar;
    e->thread_count = 0;
    // Containers of this sort store the codec's headers once, in the stream's parameters. The flag
    // must be set before avcodec_open2, and MakeStream then copies the result.
    if (FOutput->oformat->flags & AVFMT_GLOBALHEADER)
        e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* opts = ToDict(v.Options);
    int rc = avcodec_open2(e, codec, &opts);
    av_dict_free(&opts);
    if (rc < 0)
        throw EFFmpegError(QStringLiteral("Не удалось открыть видеокодек \"%1\" (%2x%3): %4")
                               .arg(v.Codec)
                               .arg(e->width)
                               .arg(e->height)
                               .arg(ErrorText(rc)));
    S.EncTimeBase = e->time_base;
    S.Opened = true;
}

// Opens the encoder first, then the sample queue, then the filter chain, since each needs the
// sample format, rate and layout settled by the one before.
void TFFEncoder::OpenAudio(TOut& S, const AVFrame* Frame, AVRational TimeBase)
{
    const TFFAudioSettings& a = S.Audio;
    int channels = a.Channels > 0 ? a.Channels : std::max(1, Frame->ch_layout.nb_channels);
    int rate = a.SampleRate > 0 ? a.SampleRate : Frame->sample_rate;
    AVSampleFormat format = AV_SAMPLE_FMT_S16;
    if (IsAmrName(a.Codec) && !avcodec_find_encoder_by_name("libopencore_amrnb")) {
        // The AMR-NB speech codec: 8000 Hz mono, 160-sample frames, 12.2 kbit/s.
        S.Amr.reset(Encoder_Interface_init(0));
        if (!S.Amr)
            throw EFFmpegError(QStringLiteral("Не удалось открыть аудиокодек AMR"));
        S.EncTimeBase = {1, 8000};
        rate = 8000;
        av_channel_layout_default(&S.Layout, 1);
        S.FrameSize = 160;
    } else {
        const AVCodec* codec = avcodec_find_encoder_by_name(a.Codec.toUtf8().constData());
        S.Enc.reset(avcodec_alloc_context3(codec));
        AVCodecContext* e = S.Enc.get();
        e->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        // The encoder may not offer the wished rate; the chain below resamples to the rate really
        // used, read back after opening.
        e->sample_rate = NearestRate(codec, rate);
        av_channel_layout_default(&e->ch_layout, channels);
        if (a.Bitrate > 0)
            e->bit_rate = a.Bitrate;
        e->time_base = {1, e->sample_rate};
        e->thread_count = 0;
        if (FOutput->oformat->flags & AVFMT_GLOBALHEADER)
            e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* opts = ToDict(a.Options);
        int rc = avcodec_open2(e, codec, &opts);
        av_dict_free(&opts);
        if (rc < 0)
            throw EFFmpegError(QStringLiteral("Не удалось открыть аудиокодек \"%1\": %2").arg(a.Codec, ErrorText(rc)));
        S.EncTimeBase = e->time_base;
        format = e->sample_fmt;
        rate = e->sample_rate;
        av_channel_layout_copy(&S.Layout, &e->ch_layout);
        // 0 stands for encoders that take frames of any length, such as PCM; SendAudio then passes
        // on whatever is waiting.
        S.FrameSize =
            !(codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) && e->frame_size > 0 ? e->frame_size : 0;
    }
    S.Format = format;
    // Just a starting size, 2304 samples for frames of 1152; av_audio_fifo_write enlarges the
    // queue when needed.
    S.Fifo.reset(av_audio_fifo_alloc(format, S.Layout.nb_channels, std::max(S.FrameSize, 1024) * 2));
    if (!S.Fifo)
        throw EFFmpegError(QStringLiteral("av_audio_fifo_alloc: ") + ErrorText(AVERROR(ENOMEM)));
    char desc[128] = {};
    av_channel_layout_describe(&S.Layout, desc, sizeof desc);
    const QString volume = a.Volume != 1.0 ? QStringLiteral("volume=%1,").arg(a.Volume, 0, 'f', 6) : QString();
    const QString convert = QStringLiteral("aformat=sample_fmts=%1:channel_layouts=%2")
                                .arg(QString::fromUtf8(av_get_sample_fmt_name(format)), QString::fromUtf8(desc));
    // The input's sound is laid on the output's clock (silence where it is
    // late, cut where it overlaps); a chain rebuilt for another input goes on
    // from the samples made so far.
    TOut* out = &S;
    // Run again for each rebuilt chain, so it counts afresh: with 11520 samples sent and 500
    // queued, the new chain starts at 12020. At the first call the count is 0, so sound starting
    // at 0.5 s gets 24000 silent samples in front at 48000 Hz.
    auto chain = [out, rate, volume, convert] {
        const int64_t made = out->NextPts + av_audio_fifo_size(out->Fifo.get());
        return volume + QStringLiteral("aresample=%1:async=1:first_pts=%2,").arg(rate).arg(made) + convert;
    };
    S.Filter = std::make_unique<TFFFilter>(TFFFilter::fkAudio, chain(), TimeBase);
    S.Filter->SetChainMaker(chain);
    S.Opened = true;
}

// A null Frame ends the stream, and frames after that are ignored. TimeBase matters only in the
// call that builds the chain.
void TFFEncoder::WriteVideo(int Index, AVFrame* Frame, AVRational TimeBase)
{
    TOut& s = Stream(Index, kVideo);
    if (s.Ended)
        return;
    if (!s.Filter) {
        if (!Frame) {
            s.Ended = true;
            return;
        }
        const TFFVideoSettings& v = s.Video;
        // The caller's filters see the picture at its source size; scaling, rate and pixel format
        // follow. A full chain ends like scale=720:576,fps=25/1,format=pix_fmts=yuv420p.
        QStringList chain;
        if (!v.Filters.trimmed().isEmpty())
            chain << v.Filters.trimmed();
        if (v.Width > 0 && v.Height > 0)
            chain << QStringLiteral("scale=%1:%2").arg(v.Width).arg(v.Height);
        if (v.FrameRate.num > 0)
            chain << QStringLiteral("fps=%1/%2").arg(v.FrameRate.num).arg(v.FrameRate.den);
        const AVCodec* codec = avcodec_find_encoder_by_name(v.Codec.toUtf8().constData());
        AVPixelFormat pix = v.PixFmt;
        if (pix == AV_PIX_FMT_NONE)
            pix = codec && codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
        chain << QStringLiteral("format=pix_fmts=%1").arg(QString::fromUtf8(av_get_pix_fmt_name(pix)));
        s.Filter = std::make_unique<TFFFilter>(TFFFilter::fkVideo, chain.join(QStringLiteral(",")), TimeBase);
    }
    // One frame pushed may give none, one or several. The encoder is therefore opened by the first
    // frame that comes out, which can even happen while the chain is being flushed.
    s.Filter->Push(Frame, [&](AVFrame* out) {
        if (!s.Opened)
            OpenVideo(s, out);
        out->pts = av_rescale_q(out->pts, s.Filter->OutTimeBase(), s.EncTimeBase);
        // Clears the picture type left by the source's decoder, which the encoder would otherwise
        // take as an order to make the same type.
        out->pict_type = AV_PICTURE_TYPE_NONE;
        if (OnVideoOutput)
            OnVideoOutput(out);
        Encode(s, out);
    });
    if (!Frame) {
        s.Ended = true;
        if (s.Opened)
            Encode(s, nullptr);
    }
}

void TFFEncoder::WriteAudio(int Index, AVFrame* Frame, AVRational TimeBase)
{
    TOut& s = Stream(Index, kAudio);
    if (s.Ended)
        return;
    if (!s.Opened) {
        if (!Frame) {
            s.Ended = true;
            return;
        }
        // The chain depends on the encoder's format: open the encoder first,
        // from the first frame's layout.
        OpenAudio(s, Frame, TimeBase);
        // The encoder may hold back its first packets, so the header is tried here as well; this
        // may have been the last stream it was waiting for.
        WriteHeaderWhenReady(false);
    }
    s.Filter->Push(Frame, [&](AVFrame* out) {
        Check(av_audio_fifo_write(s.Fifo.get(), reinterpret_cast<void**>(out->extended_data), out->nb_samples),
              QStringLiteral("av_audio_fifo_write"));
        SendAudio(s, false);
    });
    // The push above has flushed the chain, so the queue now holds the last samples. They go out
    // as a short frame before the encoder is drained; AMR has no encoder context to drain.
    if (!Frame) {
        s.Ended = true;
        SendAudio(s, true);
        if (s.Enc)
            Encode(s, nullptr);
    }
}

// Cuts the queue into encoder frames. With frames of 1024 and 2500 samples waiting, two go out at
// 0 and 1024 and 452 stay; with Last those follow as a short frame at 2048.
void TFFEncoder::SendAudio(TOut& S, bool Last)
{
    for (;;) {
        const int have = av_audio_fifo_size(S.Fifo.get());
        const int size = S.FrameSize > 0 ? S.FrameSize : have;
        if (have == 0 || (have < size && !Last))
            return;
        const int n = std::min(size, have);
        FramePtr frame = MakeFrame();
        frame->format = S.Format;
        frame->sample_rate = S.EncTimeBase.den;
        Check(av_channel_layout_copy(&frame->ch_layout, &S.Layout), QStringLiteral("av_channel_layout_copy"));
        // AMR takes whole frames only: its last one is filled up with silence.
        frame->nb_samples = S.Amr ? size : n;
        Check(av_frame_get_buffer(frame.get(), 0), QStringLiteral("av_frame_get_buffer"));
        // For 100 samples left, AMR gets a frame of 160 whose last 60 are silent; the read below
        // fills only the first 100.
        if (frame->nb_samples > n)
            av_samples_set_silence(frame->extended_data, n, frame->nb_samples - n, S.Layout.nb_channels, S.Format);
        if (av_audio_fifo_read(S.Fifo.get(), reinterpret_cast<void**>(frame->extended_data), n) != n)
            throw EFFmpegError(QStringLiteral("av_audio_fifo_read"));
        frame->pts = S.NextPts;
        // Advanced before encoding, so an AMR frame that yields no bytes still takes up its time.
        S.NextPts += frame->nb_samples;
        if (!S.Amr) {
            Encode(S, frame.get());
            continue;
        }
        uint8_t bytes[64];
        const int length =
            Encoder_Interface_Encode(S.Amr.get(), MR122, reinterpret_cast<const short*>(frame->data[0]), bytes, 0);
        if (length <= 0)
            continue;
        Check(av_new_packet(S.Packet.get(), length), QStringLiteral("av_new_packet"));
        memcpy(S.Packet->data, bytes, size_t(length));
        S.Packet->pts = S.Packet->dts = frame->pts;
        S.Packet->duration = frame->nb_samples;
        Deliver(S, S.Packet.get());
    }
}

// FrameNo counts frames at the stream's rate, or at 25 per second when none is set.
void TFFEncoder::WriteImage(int Index, const QImage& Image, qint64 FrameNo)
{
    TOut& s = Stream(Index, kVideo);
    FramePtr frame = ImageToFrame(Image, AV_PIX_FMT_YUV420P);
    frame->pts = FrameNo;
    AVRational rate = s.Video.FrameRate.num > 0 ? s.Video.FrameRate : AVRational{25, 1};
    WriteVideo(Index, frame.get(), av_inv_q(rate));
}

// Samples are interleaved and Count is per channel: 1024 stereo samples are 4096 bytes. Pts counts
// samples at SampleRate.
void TFFEncoder::WriteSamples(int Index, const int16_t* Samples, int Count, int SampleRate, int Channels, qint64 Pts)
{
    if (Count <= 0 || Channels <= 0 || SampleRate <= 0)
        return;
    FramePtr frame = MakeFrame();
    frame->format = AV_SAMPLE_FMT_S16;
    frame->sample_rate = SampleRate;
    av_channel_layout_default(&frame->ch_layout, Channels);
    frame->nb_samples = Count;
    Check(av_frame_get_buffer(frame.get(), 0), QStringLiteral("av_frame_get_buffer"));
    memcpy(frame->data[0], Samples, size_t(Count) * size_t(Channels) * 2);
    frame->pts = Pts;
    WriteAudio(Index, frame.get(), AVRational{1, SampleRate});
}

// Packet's contents are taken over: it is empty after the call.
void TFFEncoder::CopyPacket(int Index, AVPacket* Packet, AVRational TimeBase)
{
    TOut& s = Stream(Index, kCopy);
    av_packet_rescale_ts(Packet, TimeBase, s.EncTimeBase);
    Deliver(s, Packet);
}

// A null Frame starts the draining. Taking out all ready packets after each send leaves the
// encoder room for the next frame.
void TFFEncoder::Encode(TOut& S, AVFrame* Frame)
{
    int rc = avcodec_send_frame(S.Enc.get(), Frame);
    if (rc < 0 && rc != AVERROR_EOF)
        throw EFFmpegError(QStringLiteral("Ошибка кодирования: ") + ErrorText(rc));
    for (;;) {
        rc = avcodec_receive_packet(S.Enc.get(), S.Packet.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return;
        Check(rc, QStringLiteral("Ошибка кодирования"));
        Deliver(S, S.Packet.get());
    }
}

void TFFEncoder::Deliver(TOut& S, AVPacket* Packet)
{
    if (!FHeaderWritten) {
        // Streams are made, in the order they were declared, when the header
        // is written; until then packets wait in their encoder's time base.
        PacketPtr copy = MakePacket();
        // Moving the contents leaves Packet blank, so S.Packet can be filled again at once.
        av_packet_move_ref(copy.get(), Packet);
        FPending.push_back({std::move(copy), &S});
        WriteHeaderWhenReady(false);
        return;
    }
    av_packet_rescale_ts(Packet, S.EncTimeBase, S.St->time_base);
    Packet->stream_index = S.St->index;
    Interleave(Packet);
}

void TFFEncoder::Interleave(AVPacket* Packet)
{
    AVStream* st = FOutput->streams[Packet->stream_index];
    // Our streams' time bases were the encoders'; the header may change them.
    int64_t end = Packet->pts != AV_NOPTS_VALUE ? Packet->pts + std::max<int64_t>(Packet->duration, 0) : AV_NOPTS_VALUE;
    // Must come before the write, which takes the packet's contents. The maximum is kept because
    // packets of different streams do not arrive in time order. A packet at 48000 lasting 1024 in
    // 1/48000 ends at 1021333 microseconds.
    if (end != AV_NOPTS_VALUE)
        FWrittenUs = std::max(FWrittenUs, ToMicroseconds(end, st->time_base));
    int rc = av_interleaved_write_frame(FOutput.get(), Packet);
    av_packet_unref(Packet);
    Check(rc, QStringLiteral("Ошибка записи \"%1\"").arg(FMux.FileName));
}

// Does nothing until at least one stream is opened and, unless Force is set, the others are opened
// or ended. Then it writes the header and sends the waiting packets in the order they came.
void TFFEncoder::WriteHeaderWhenReady(bool Force)
{
    if (FHeaderWritten || !FOutput)
        return;
    bool all = true, any = false;
    for (const auto& s : FStreams) {
        all = all && (s->Opened || s->Ended);
        any = any || s->Opened;
    }
    // A declared stream that never got a frame is left out of the file.
    if (!(all || Force) || !any)
        return;
    for (const auto& s : FStreams)
        if (s->Opened)
            MakeStream(*s);
    AVDictionary* opts = nullptr;
    if (FMux.MuxPreload >= 0)
        av_dict_set_int(&opts, "preload", int64_t(FMux.MuxPreload * AV_TIME_BASE), 0);
    int rc = avformat_write_header(FOutput.get(), &opts);
    av_dict_free(&opts);
    Check(rc, QStringLiteral("Не удалось записать заголовок \"%1\"").arg(FMux.FileName));
    FHeaderWritten = true;
    auto pending = std::move(FPending);
    FPending.clear();
    for (auto& [packet, out] : pending) {
        av_packet_rescale_ts(packet.get(), out->EncTimeBase, out->St->time_base);
        packet->stream_index = out->St->index;
        Interleave(packet.get());
    }
}

// Ends each stream as if its writer had passed a null frame, then closes the file. Without an open
// output it does nothing.
void TFFEncoder::Finish()
{
    if (!FOutput)
        return;
    for (int i = 0; i < int(FStreams.size()); ++i) {
        TOut& s = *FStreams[size_t(i)];
        if (s.Ended)
            continue;
        // The time base is a dummy: a null frame never builds a chain.
        if (s.Kind == kVideo)
            WriteVideo(i, nullptr, {1, 1});
        else if (s.Kind == kAudio)
            WriteAudio(i, nullptr, {1, 1});
        else
            s.Ended = true;
    }
    // Ending a stream that never got a frame does not itself try the header. Packets that waited
    // only for such a stream are released here.
    WriteHeaderWhenReady(true);
    if (!FHeaderWritten)
        throw EFFmpegError(QStringLiteral("Нет данных для записи в \"%1\"").arg(FMux.FileName));
    Check(av_write_trailer(FOutput.get()), QStringLiteral("Не удалось завершить файл \"%1\"").arg(FMux.FileName));
    // The order follows the bytes: from the muxer's buffer into the timestamp check, from there
    // into the file's buffer, then to the disk. Only after the last step is the error state
    // complete.
    if (FPs) {
        avio_flush(FPs->Io);
        FPs->Stamps->Finish();
        avio_flush(FPs->File);
        if (FPs->File->error < 0)
            throw EFFmpegError(
                QStringLiteral("Ошибка записи \"%1\": %2").arg(FMux.FileName, ErrorText(FPs->File->error)));
    }
    FStreams.clear();
    // The muxer's context points to the Io of FPs, so it goes first.
    FOutput.reset();
    FPs.reset();
}

// Writes no trailer and throws nothing of its own, so the destructor can use it. Waiting packets
// go before the streams they point to, and the muxer before the output it writes into.
void TFFEncoder::Abort()
{
    FPending.clear();
    FStreams.clear();
    FOutput.reset();
    FPs.reset();
    FHeaderWritten = false;
    FWrittenUs = 0;
}

// The muxer's position, which includes bytes still in buffers; for a program stream it is counted
// before the timestamp check.
qint64 TFFEncoder::BytesWritten() const
{
    if (!FOutput || !FOutput->pb)
        return 0;
    return std::max<int64_t>(0, avio_tell(FOutput->pb));
}
