#pragma once

// The records through which the program hands conversion settings to the
// FFmpeg layer and reads what it found in a file: output options, input
// options and stream information. Plain values; the layer maps them onto
// FFmpeg's own options where a file is opened or written.

#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <limits>

// "No time given" for TimeStart and TimeLength.
inline constexpr qint64 AV_NOPTS_TIME = std::numeric_limits<qint64>::min();

enum TOptionTargetType : int { ttIgnore = 0, ttVCD = 1, ttSVCD = 2, ttDVD = 3 };
enum TOptionNormType : int { ntAuto = 0, ntPAL = 1, ntNTSC = 2 };

// Metadata written into an output file.
struct TStreamInfo {
    double TimeStamp = -1.0;
    int Year = -1;
    int Track = -1;
    QByteArray Title, Author, Copyright, Comment, Album, Genre;
};

// The output settings of one conversion. Bitrates in bit/s, sample rates in
// Hz, FrameSize as "WxH", FrameRate as decimal text, FileExt the bare
// extension ("mp4"). Every member starts at its "not given" value.
struct TOutputOptions {
    QString FileName;
    QString FileExt;
    QString ForceFormat;
    int PacketSize = -1;
    int MuxRate = -1;
    float MuxDelay = -1.0f;
    float MuxPreload = -1.0f;
    QString AudioCodec;
    QString AudioPreset;
    bool DisableAudio = false;
    int AudioVolume = -1; // 256 is unchanged
    int AudioChannels = -1;
    int AudioSampleRate = -1;
    int AudioBitrate = -1;
    int AudioBitRateTolerance = -1;
    QString AudioLanguage;
    int AudioSyncMethod = 0;
    QString AudioTag;
    QString VideoCodec;
    QString VideoPreset;
    bool DisableVideo = false;
    QString FrameRate;
    QString FrameSize;
    QString FrameAspectRatio;
    int GroupPictureSize = -1;
    int VideoBitrate = -1;
    int VideoMaxRate = -1;
    int VideoMinRate = -1;
    int VideoBitRateTolerance = -1;
    int VideoBufSize = -1;
    int VideoSyncMethod = -1;
    QString VideoTag;
    QString VideoFilters;
    QString VideoLanguage;
    QString SubtitleCodec;
    QString SubtitlePreset;
    bool DisableSubtitle = false;
    QString SubtitleLanguage;
    bool InputSync = false;
    bool CopyTimestamp = false;
    qint64 TimeStart = AV_NOPTS_TIME;
    qint64 TimeLength = AV_NOPTS_TIME;
    TStreamInfo Info;
    TOptionTargetType TargetType = ttIgnore;
    TOptionNormType NormType = ntAuto;
    TOptionNormType NormDefault = ntPAL;
    bool AudioHook = false;
    bool VideoInputHook = false;
    bool VideoOutputHook = false;
    int VideoHookBitsPixel = 24;
    bool Join = false;
    QString ExtOptions;
    int Tag = 0;
    qint64 Data = 0;
};

// How an input is opened.
struct TInputOptions {
    QString FileName;
    QString ForceFormat;
    qint64 TimeStart = AV_NOPTS_TIME;
    int ProgramID = -1;
    QString ExtOptions;
    int Tag = 0;
    qint64 Data = 0;
};

// Times in microseconds.
struct TFileStreamInfo {
    qint64 StartTime = 0;
    qint64 Duration = 0;
    int BitRate = 0;
    qint64 TimeStamp = 0;
    int Year = 0;
    int Track = 0;
    QString Title, Author, Copyright, Comment, Album, Genre;
};

struct TVideoStreamInfo {
    QString Language;
    QString CodecName; // "h264 (High)": the codec, then its profile in brackets
    qint64 StartTime = 0;
    qint64 Duration = 0;
    int BitRate = 0;
    int Height = 0;
    int Width = 0;
    double AspectRatio = 0; // display aspect, 0 when unknown
    int PixFmt = -1;
    double FrameRate = 0;
};

struct TAudioStreamInfo {
    QString Language;
    QString CodecName;
    qint64 StartTime = 0;
    qint64 Duration = 0;
    int BitRate = 0;
    int Channels = 0;
    int SampleRate = 0;
    int SampleFmt = -1;
};
