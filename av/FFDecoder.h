#pragma once

// Opens a media file or a DVD title ("opendvd:" name), describes its streams
// and decodes the chosen video and audio stream frame by frame. One loop
// (DecodeNext) serves the preview, thumbnails and every conversion.

#include "av/AvUtils.h"
#include "av/DvdSource.h"
#include "av/FFTypes.h"

#include <QImage>
#include <QString>

#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace av {
class TFFFilter;
}

class TBitmap32;

class TFFDecoder {
public:
    TFFDecoder();
    ~TFFDecoder();
    TFFDecoder(const TFFDecoder&) = delete;
    TFFDecoder& operator=(const TFFDecoder&) = delete;

    // Opens FileName (ForceFormat: a demuxer name, or empty to probe). False
    // with LastErrMsg set when it cannot be opened.
    bool LoadFile(const QString& FileName, const QString& ForceFormat = {});
    void CloseFile();
    bool IsOpen() const { return bool(FInput); }
    const QString& LastErrMsg() const { return FLastErrMsg; }

    const QString& FileName() const { return FFileName; }
    const QString& ForceFormat() const { return FForceFormat; }
    QString FormatName() const;
    const TFileStreamInfo& FileStreamInfo() const { return FFileStreamInfo; }

    // Streams are numbered as in the file.
    int StreamCount() const;
    int VideoStreamCount() const { return int(FVideoStreams.size()); }
    int AudioStreamCount() const { return int(FAudioStreams.size()); }
    // -1 when the file has none.
    int FirstVideoStreamNo() const { return FVideoStreams.empty() ? -1 : FVideoStreams.front(); }
    int FirstAudioStreamNo() const { return FAudioStreams.empty() ? -1 : FAudioStreams.front(); }
    const std::vector<int>& VideoStreams() const { return FVideoStreams; }
    const std::vector<int>& AudioStreams() const { return FAudioStreams; }
    // Width, height and aspect as the picture is shown: a stream turned by a
    // quarter (a phone held upright) is described turned.
    TVideoStreamInfo VideoStreamInfos(int StreamNo) const;
    // Degrees (0, 90, 180 or 270) the stored picture is turned clockwise to
    // stand as players show it: the stream's display matrix, else its
    // "rotate" tag. Decoded frames of the stream come out turned already.
    int VideoRotation(int StreamNo) const;
    TAudioStreamInfo AudioStreamInfos(int StreamNo) const;
    // FFmpeg's choice of the best audio stream (related to the first video
    // stream); a negative FFmpeg error code when there is none.
    int FindBestAudioStream() const;
    // For a DVD name: the stream of the name's AudioID, else the best one.
    int DefaultAudioStream() const;
    bool IsDVD() const { return FIsDVD; }
    const TDVDParam& DVDParam() const { return FDVDParam; }
    AVFormatContext* Context() const { return FInput.get(); }

    // Chooses the streams DecodeNext decodes (-1: none) and opens their
    // decoders. For DVD titles the name's Deinterlace adds yadif and its
    // AudioChannels=2 downmixes; a turned video stream is turned upright.
    // False with LastErrMsg when a decoder fails.
    bool SelectStreams(int VideoStreamNo, int AudioStreamNo);
    int SelectedVideo() const { return FVideoNo; }
    int SelectedAudio() const { return FAudioNo; }

    enum TFrameKind { fkEnd, fkVideo, fkAudio };
    // The next decoded frame of the chosen streams; Frame's pts is in the
    // stream's time base (FrameTimeBase), best-effort where the file lacks
    // one. fkEnd once both streams are drained. Raises EFFmpegError on a read
    // error that is not the end of the file, and at the end of a file that
    // was cut short: one whose sample table (an MP4's, an AVI's index) places
    // a sample of a chosen stream beyond the file's end. Formats without such
    // a table (MPEG program and transport streams, raw streams) end where
    // their data ends.
    // A DVD title's chapters give the frames of their own time only: both
    // streams are cut at the chapters' start and end on the title's clock,
    // sample-exact for the sound, so a chapter has the sound stored before it
    // (that of the chapter before) and not the sound stored after it.
    TFrameKind DecodeNext(AVFrame* Frame);
    AVRational FrameTimeBase(TFrameKind Kind) const;
    // A frame's time in microseconds from the file's start time.
    qint64 FrameTimeUs(const AVFrame* Frame, TFrameKind Kind) const;

    enum TSeekMode {
        smPlain,    // nearest key frame the demuxer offers
        smBackward, // the key frame at or before TimeUs
        smAny       // any frame, key or not
    };
    // Seeks to TimeUs (from the file's start time) and flushes the decoders.
    bool Seek(qint64 TimeUs, TSeekMode Mode);

    // The first video frame at or after TimeUs, scaled to Width x Height (its
    // own size when either is below 1); null when there is none.
    QImage DecodeVideoPicture(qint64 TimeUs, int Width = 0, int Height = 0);
    bool DecodeVideoBitmap(qint64 TimeUs, TBitmap32& Bitmap, int Width = 0, int Height = 0);

private:
    bool Fail(const QString& Text);
    bool OpenDecoder(int StreamNo, av::CodecPtr& Codec);
    bool Receive(AVCodecContext* Codec, AVFrame* Frame);
    TFrameKind Filtered(TFrameKind Kind, AVFrame* Frame);
    // Whether a frame is kept after the chapters' cut (trimming its sound to
    // the cut); ends the stream once it has passed the cut's end.
    bool WithinChapters(TFrameKind Kind, AVFrame* Frame);
    QString ReadErrorText(int Code) const;
    // Raises EFFmpegError when the file ended before the data its index names.
    void CheckWhole() const;
    // Forgets a read error of an earlier read (probing, a seek's search):
    // what counts is the read of the frames.
    void ForgetReadError();

    av::InputPtr FInput;
    std::unique_ptr<TDVDTitleStream> FDvd;
    AVIOContext* FAvio = nullptr;
    QString FFileName;
    QString FForceFormat;
    QString FLastErrMsg;
    TFileStreamInfo FFileStreamInfo;
    std::vector<int> FVideoStreams, FAudioStreams;
    bool FIsDVD = false;
    TDVDParam FDVDParam;

    int FVideoNo = -1, FAudioNo = -1;
    av::CodecPtr FVideoCodec, FAudioCodec;
    std::unique_ptr<av::TFFFilter> FVideoFilter, FAudioFilter;
    std::deque<std::pair<av::FramePtr, TFrameKind>> FReady; // decoded frames waiting
    av::FramePtr FScratch;
    av::PacketPtr FPacket;
    bool FInputEnded = false, FVideoEnded = true, FAudioEnded = true;
    // The cut of a DVD title's chapters in microseconds on the title's clock;
    // FCutEnd <= FCutStart when there is none.
    qint64 FCutStart = 0, FCutEnd = 0;
};
