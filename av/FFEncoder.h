#pragma once

// Writes one output file: a container with a video and/or an audio stream
// encoded from frames, or streams copied packet by packet. Frames of any
// size, format or rate go in; each stream's chain (the caller's filters, then
// scaling, rate and format conversion, volume and resampling) brings them to
// what the encoder takes. Encoders open on their first frame, so the output
// size may come from the filters; the header is written once every stream
// has opened. Audio frames are stamped by the samples written, and DVD
// program streams reach the file through TPsAudioStamps. Serves video
// conversion, menu videos and audio-only files alike.

#include "av/AvUtils.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

using TFFOptionList = QList<QPair<QByteArray, QByteArray>>;

struct TFFMuxSettings {
    QString FileName;
    QString FormatName;     // a muxer name ("mp4", "dvd", "asf"); empty: chosen by FileName's extension
    int PacketSize = -1;    // bytes
    int MuxRate = -1;       // bit/s
    float MuxDelay = -1;    // seconds
    float MuxPreload = -1;  // seconds
    TFFOptionList Metadata; // "title", "artist", ...
};

struct TFFVideoSettings {
    QString Codec;              // FFmpeg encoder name
    QString Filters;            // chain applied first ("yadif, pad=..., scale=720:576"); may be empty
    int Width = 0, Height = 0;  // 0: as the chain gives
    AVRational FrameRate{0, 1}; // 0: as the input
    int Bitrate = -1, MaxRate = -1, MinRate = -1, BufSize = -1, BitRateTolerance = -1;
    int Gop = -1;
    int MaxBFrames = -1;
    double DisplayAspect = 0;               // width / height as shown; 0: from the frames
    QByteArray Tag;                         // four-character code, e.g. "DIVX"
    AVPixelFormat PixFmt = AV_PIX_FMT_NONE; // NONE: the encoder's first
    TFFOptionList Options;                  // encoder options ("preset", "profile", ...)
};

struct TFFAudioSettings {
    QString Codec;       // FFmpeg encoder name; "libopencore_amrnb" works without FFmpeg's
    int SampleRate = -1; // -1: as the input (or the nearest the encoder takes)
    int Channels = -1;   // -1: as the input
    int Bitrate = -1;
    double Volume = 1.0; // factor
    QByteArray Tag;
    TFFOptionList Options;
};

class TFFEncoder {
public:
    TFFEncoder();
    ~TFFEncoder();
    TFFEncoder(const TFFEncoder&) = delete;
    TFFEncoder& operator=(const TFFEncoder&) = delete;

    // Starts the output; EFFmpegError when the container or file cannot be made.
    void Open(const TFFMuxSettings& Settings);
    // Declare the streams before the first frame; each gives its index.
    int AddVideo(const TFFVideoSettings& Settings);
    int AddAudio(const TFFAudioSettings& Settings);
    int AddCopy(const AVStream* Input);

    // Frames on the output's time line (pts in TimeBase, 0 at the output's
    // start); nullptr ends the stream.
    void WriteVideo(int Index, AVFrame* Frame, AVRational TimeBase);
    void WriteAudio(int Index, AVFrame* Frame, AVRational TimeBase);
    // A picture as frame number FrameNo at the stream's rate.
    void WriteImage(int Index, const QImage& Image, qint64 FrameNo);
    // Interleaved 16-bit samples; Pts in samples from the output's start.
    void WriteSamples(int Index, const int16_t* Samples, int Count, int SampleRate, int Channels, qint64 Pts);
    // A packet of a copied stream, its times in TimeBase on the output's line.
    void CopyPacket(int Index, AVPacket* Packet, AVRational TimeBase);

    // Ends every stream, flushes the encoders and writes the trailer.
    void Finish();
    // Closes without finishing (the file stays as far as written).
    void Abort();

    bool IsOpen() const { return bool(FOutput); }
    qint64 BytesWritten() const;
    // The latest time written, microseconds.
    qint64 WrittenUs() const { return FWrittenUs; }

    // Each frame as it goes into a video encoder (the output picture).
    std::function<void(const AVFrame*)> OnVideoOutput;

private:
    struct TOut;
    TOut& Stream(int Index, int Kind);
    void OpenVideo(TOut& S, const AVFrame* Frame);
    void OpenAudio(TOut& S, const AVFrame* Frame, AVRational TimeBase);
    void SendAudio(TOut& S, bool Last);
    void MakeStream(TOut& S);
    void Encode(TOut& S, AVFrame* Frame);
    void Deliver(TOut& S, AVPacket* Packet);
    void WriteHeaderWhenReady(bool Force);
    void Interleave(AVPacket* Packet);

    struct TPsOutput;
    std::unique_ptr<TPsOutput> FPs; // declared before FOutput: the muxer goes first
    av::OutputPtr FOutput;
    TFFMuxSettings FMux;
    std::vector<std::unique_ptr<TOut>> FStreams;
    bool FHeaderWritten = false;
    std::vector<std::pair<av::PacketPtr, TOut*>> FPending; // packets waiting for the header
    qint64 FWrittenUs = 0;
};
