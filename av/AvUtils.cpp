#include "av/AvUtils.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
}

#include <mutex>

namespace av {

QString ErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

int Check(int code, const QString& what)
{
    if (code < 0)
        throw EFFmpegError(what + QStringLiteral(": ") + ErrorText(code));
    return code;
}

void Init()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

void FormatOutputDeleter::operator()(AVFormatContext* c) const
{
    // A context of the caller's own is closed by the caller.
    if (c->pb && !(c->oformat->flags & AVFMT_NOFILE) && !(c->flags & AVFMT_FLAG_CUSTOM_IO))
        avio_closep(&c->pb);
    avformat_free_context(c);
}

FramePtr MakeFrame()
{
    FramePtr f(av_frame_alloc());
    if (!f)
        throw EFFmpegError(QStringLiteral("av_frame_alloc: ") + ErrorText(AVERROR(ENOMEM)));
    return f;
}

PacketPtr MakePacket()
{
    PacketPtr p(av_packet_alloc());
    if (!p)
        throw EFFmpegError(QStringLiteral("av_packet_alloc: ") + ErrorText(AVERROR(ENOMEM)));
    return p;
}

QImage FrameToImage(const AVFrame* frame, int width, int height)
{
    if (!frame || frame->width < 1 || frame->height < 1)
        return {};
    if (width < 1 || height < 1) {
        width = frame->width;
        height = frame->height;
    }
    SwsPtr sws(sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), width, height, AV_PIX_FMT_BGRA,
                              SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!sws)
        return {};
    // swscale's fast conversions write whole blocks of pixels, up to 32
    // bytes past the end of a row whose width is not a multiple of their
    // block (a standing phone picture is 1080 wide): they write into rows
    // with room to spare, and the picture handed out is cut to the width.
    QImage wide(FFALIGN(width, 32) + 32, height, QImage::Format_ARGB32);
    if (wide.isNull())
        return {};
    uint8_t* dst[4] = {wide.bits(), nullptr, nullptr, nullptr};
    int dstStride[4] = {int(wide.bytesPerLine()), 0, 0, 0};
    if (sws_scale(sws.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStride) <= 0)
        return {};
    QImage image = wide.copy(0, 0, width, height);
    if (image.isNull())
        return {};
    // BGRA from a picture without alpha leaves the alpha byte at 0 or 255
    // depending on the source format: make every pixel opaque.
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] |= 0xFF000000u;
    }
    return image;
}

FramePtr ImageToFrame(const QImage& image, AVPixelFormat format)
{
    QImage src = image.convertToFormat(QImage::Format_ARGB32);
    FramePtr frame = MakeFrame();
    frame->format = format;
    frame->width = src.width();
    frame->height = src.height();
    Check(av_frame_get_buffer(frame.get(), 0), QStringLiteral("av_frame_get_buffer"));
    SwsPtr sws(sws_getContext(src.width(), src.height(), AV_PIX_FMT_BGRA, src.width(), src.height(), format,
                              SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!sws)
        throw EFFmpegError(QStringLiteral("sws_getContext: ") + ErrorText(AVERROR(EINVAL)));
    const uint8_t* srcData[4] = {src.constBits(), nullptr, nullptr, nullptr};
    int srcStride[4] = {int(src.bytesPerLine()), 0, 0, 0};
    sws_scale(sws.get(), srcData, srcStride, 0, src.height(), frame->data, frame->linesize);
    return frame;
}

qint64 ToMicroseconds(int64_t ts, AVRational tb)
{
    if (ts == AV_NOPTS_VALUE)
        return AV_NOPTS_VALUE;
    return av_rescale_q(ts, tb, AVRational{1, AV_TIME_BASE});
}

} // namespace av
