/*
 * Runs frames through a libavfilter graph that sits between one source and one sink. A pushed
 * frame is compared with the properties the graph was built for; on a difference the old graph is
 * flushed, a new one is built from the frame, and the frame goes in. After each push the sink is
 * emptied through the caller's callback, so output arrives during the call. The source and sink
 * pointers belong to the graph and change with every rebuild.
 */
#include "av/FFFilter.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace av {

TFFFilter::TFFFilter(TKind Kind, const QString& Chain, AVRational TimeBase)
    : FKind(Kind), FChain(Chain.trimmed()), FTimeBase(TimeBase), FOut(MakeFrame())
{
}

TFFFilter::~TFFFilter()
{
    // A custom channel layout can own heap memory, so it needs an explicit release; FFmpeg's
    // struct has no destructor.
    av_channel_layout_uninit(&FLayout);
}

bool TFFFilter::SameInput(const AVFrame* Frame) const
{
    // With no graph yet, or after a chain failed to parse or configure, no frame matches, so the
    // next push builds anew.
    if (!FGraph)
        return false;
    if (FKind == fkVideo) {
        // An unknown aspect (0/1) was built as square pixels: the same input.
        AVRational sar = Frame->sample_aspect_ratio.num > 0 ? Frame->sample_aspect_ratio : AVRational{1, 1};
        // av_cmp_q compares values, not terms: 2/2 equals 1/1 and causes no rebuild.
        return Frame->width == FWidth && Frame->height == FHeight && Frame->format == FFormat &&
               av_cmp_q(sar, FSar) == 0;
    }
    if (Frame->format != FFormat || Frame->sample_rate != FSampleRate)
        return false;
    // An unspecified layout (a WAV file without a channel mask) was built as
    // the default one of its channel count: the same input.
    if (Frame->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && Frame->ch_layout.nb_channels >= 1)
        return av_channel_layout_compare(&Frame->ch_layout, &FLayout) == 0;
    AVChannelLayout built{};
    av_channel_layout_default(&built, std::max(1, Frame->ch_layout.nb_channels));
    bool same = av_channel_layout_compare(&built, &FLayout) == 0;
    av_channel_layout_uninit(&built);
    return same;
}

void TFFFilter::Build(const AVFrame* Frame)
{
    FGraph.reset(avfilter_graph_alloc());
    if (!FGraph)
        throw EFFmpegError(QStringLiteral("avfilter_graph_alloc: ") + ErrorText(AVERROR(ENOMEM)));
    // Threads of the graph are chosen by FFmpeg (0: as many as cores).
    FGraph->nb_threads = 0;
    char args[512];
    if (FKind == fkVideo) {
        FWidth = Frame->width;
        FHeight = Frame->height;
        FFormat = Frame->format;
        FSar = Frame->sample_aspect_ratio.num > 0 ? Frame->sample_aspect_ratio : AVRational{1, 1};
        snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", FWidth, FHeight,
                 FFormat, FTimeBase.num, FTimeBase.den, FSar.num, FSar.den);
        Check(avfilter_graph_create_filter(&FSource, avfilter_get_by_name("buffer"), "in", args, nullptr, FGraph.get()),
              QStringLiteral("buffer"));
        Check(avfilter_graph_create_filter(&FSink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                           FGraph.get()),
              QStringLiteral("buffersink"));
    } else {
        FFormat = Frame->format;
        FSampleRate = Frame->sample_rate;
        // On a rebuild this still holds the previous layout, which must be released before it is
        // overwritten.
        av_channel_layout_uninit(&FLayout);
        if (Frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || Frame->ch_layout.nb_channels < 1)
            av_channel_layout_default(&FLayout, std::max(1, Frame->ch_layout.nb_channels));
        else
            av_channel_layout_copy(&FLayout, &Frame->ch_layout);
        char layout[128] = {};
        av_channel_layout_describe(&FLayout, layout, sizeof layout);
        snprintf(args, sizeof args, "time_base=%d/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s", FTimeBase.num,
                 FTimeBase.den, FSampleRate, av_get_sample_fmt_name(AVSampleFormat(FFormat)), layout);
        Check(
            avfilter_graph_create_filter(&FSource, avfilter_get_by_name("abuffer"), "in", args, nullptr, FGraph.get()),
            QStringLiteral("abuffer"));
        Check(avfilter_graph_create_filter(&FSink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                           FGraph.get()),
              QStringLiteral("abuffersink"));
    }
    // Asked only now, after Push has drained the old graph, so the text can take account of the
    // last frames that graph gave.
    if (FChainMaker)
        FChain = FChainMaker().trimmed();
    QString chain = FChain.isEmpty() ? (FKind == fkVideo ? QStringLiteral("null") : QStringLiteral("anull")) : FChain;
    // The names are seen from outside the chain: "outputs" is the source's open end, feeding the
    // chain's input, and "inputs" is the sink's. The names are duplicated because
    // avfilter_inout_free frees them.
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    outputs->name = av_strdup("in");
    outputs->filter_ctx = FSource;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = FSink;
    int rc = avfilter_graph_parse_ptr(FGraph.get(), chain.toUtf8().constData(), &inputs, &outputs, nullptr);
    // The parser updates both pointers to whatever ends remain unlinked, so they are freed on
    // success and failure alike.
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (rc < 0) {
        FGraph.reset();
        throw EFFmpegError(QStringLiteral("Фильтр \"%1\": %2").arg(chain, ErrorText(rc)));
    }
    rc = avfilter_graph_config(FGraph.get(), nullptr);
    if (rc < 0) {
        FGraph.reset();
        throw EFFmpegError(QStringLiteral("Фильтр \"%1\": %2").arg(chain, ErrorText(rc)));
    }
}

AVRational TFFFilter::OutTimeBase() const
{
    // A chain may change the time base: with fps=25, input in 1/1000 comes out in 1/25. A rebuild
    // can change it again.
    return FSink ? av_buffersink_get_time_base(FSink) : FTimeBase;
}

void TFFFilter::Drain(const std::function<void(AVFrame*)>& Out)
{
    for (;;) {
        int rc = av_buffersink_get_frame(FSink, FOut.get());
        // EAGAIN means the chain needs more input, EOF that it has given everything; neither is an
        // error.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return;
        Check(rc, QStringLiteral("av_buffersink_get_frame"));
        Out(FOut.get());
        // The one frame is reused, so Out must take its own reference to keep the data beyond the
        // callback.
        av_frame_unref(FOut.get());
    }
}

void TFFFilter::Push(AVFrame* Frame, const std::function<void(AVFrame*)>& Out)
{
    if (!Frame) {
        // Input that ended before any frame came has nothing to flush, and Out is not called.
        if (!FGraph)
            return;
        Check(av_buffersrc_add_frame_flags(FSource, nullptr, 0), QStringLiteral("av_buffersrc_add_frame"));
        Drain(Out);
        return;
    }
    if (!SameInput(Frame)) {
        if (FGraph) {
            // Let the old chain hand out what it holds before it goes.
            Check(av_buffersrc_add_frame_flags(FSource, nullptr, 0), QStringLiteral("av_buffersrc_add_frame"));
            Drain(Out);
        }
        Build(Frame);
    }
    // KEEP_REF leaves the caller's frame intact; without it the source would take over the
    // reference and reset the frame.
    Check(av_buffersrc_add_frame_flags(FSource, Frame, AV_BUFFERSRC_FLAG_KEEP_REF),
          QStringLiteral("av_buffersrc_add_frame"));
    Drain(Out);
}

} // namespace av
