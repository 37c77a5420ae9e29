#pragma once

// RAII holders for FFmpeg objects and the error every FFmpeg failure becomes.

#include "platform/Exceptions.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <QImage>
#include <QString>

#include <memory>

// An FFmpeg call failed; the message carries FFmpeg's own text.
class EFFmpegError : public Exception {
public:
    explicit EFFmpegError(const QString& message) : Exception(message, QStringLiteral("EFFmpegError")) {}
};

namespace av {

// FFmpeg's text for an error code.
QString ErrorText(int code);
// Raises EFFmpegError("<what>: <FFmpeg's text>") when code is negative; gives code otherwise.
int Check(int code, const QString& what);

// Quiets FFmpeg's console log once per process (errors reach the user through
// our messages instead).
void Init();

struct FormatInputDeleter {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct FormatOutputDeleter {
    void operator()(AVFormatContext* c) const;
};
struct CodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct GraphDeleter {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
struct SwsDeleter {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

using InputPtr = std::unique_ptr<AVFormatContext, FormatInputDeleter>;
using OutputPtr = std::unique_ptr<AVFormatContext, FormatOutputDeleter>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using GraphPtr = std::unique_ptr<AVFilterGraph, GraphDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;

FramePtr MakeFrame();
PacketPtr MakePacket();

// A video frame as a picture of width x height (its own size when either is
// below 1), Format_ARGB32, opaque: the layout of TBitmap32. Null on failure.
QImage FrameToImage(const AVFrame* frame, int width = 0, int height = 0);
// A picture as a frame of the given pixel format and its own size.
FramePtr ImageToFrame(const QImage& image, AVPixelFormat format);

// Microseconds of a timestamp in time base tb; AV_NOPTS_VALUE stays.
qint64 ToMicroseconds(int64_t ts, AVRational tb);

} // namespace av
