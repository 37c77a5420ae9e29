#pragma once

// The video-DVD page's decisions without widgets: the DVD preset of the
// page's choices, the disc-size estimate and the automatic quality, the
// checks of ready DVD and Blu-ray folders, and the conversion job of a
// video file with its preview frame.

#include "media/ZelManager.h"
#include "media/qx_Presets.h"

#include <QString>

#include <memory>
#include <vector>

class TFFDecoder;

namespace videodvd {

// The quality texts of the page, best first; the first-quality box has the
// automatic choice after them.
extern const char* const QualityTexts[5];
constexpr int AutoQualityIndex = 5;

constexpr qint64 CapacityDVD5 = 4700307456LL;
constexpr qint64 CapacityDVD9 = 8543666176LL;
inline qint64 DiscCapacity(int DiscTypeIndex)
{
    return DiscTypeIndex == 1 ? CapacityDVD9 : CapacityDVD5;
}

struct TDvdChoices {
    int Type = 0;    // 0 PAL, 1 NTSC
    int Quality = 1; // 0 best .. 4 lowest
    int Aspect = 0;  // 0 16:9, 1 4:3
};

// The DVD preset of the choices (the caller owns it).
std::unique_ptr<TPreset> MakeDvdPreset(const TDvdChoices& Choices);

// Bytes that Duration (microseconds) takes at the quality.
qint64 EstimateDvdBytes(qint64 DurationUs, int Quality);

// The estimate and the quality the automatic choice ends on: from Quality
// down (never up) while the estimate exceeds Capacity and a lower one is left.
struct TDiscEstimate {
    qint64 Bytes = 0;
    int Quality = 0;
};
TDiscEstimate EstimateDisc(qint64 DurationUs, qint64 Capacity, int Quality, bool Automatic);

// The message of a full disc: automatic quality suggests removing videos.
QString DiscFullMessage(bool Automatic);

// Empty when Path is a DVD-video folder (holds "VIDEO_TS.IFO"), else the
// message to show (a typed folder that is none, or nothing chosen).
QString CheckVideoTSFolder(const QString& Path);
// The same for a Blu-ray BDMV folder ("index.bdmv").
QString CheckBDMVFolder(const QString& Path);

// A conversion job of the video file with its preview: nothing when it
// cannot be read as a video (no file, no duration, no video stream).
std::unique_ptr<TTask> CreateVideoTask(const QString& FileName, TFFDecoder& Decoder, bool DontCareFileExist);

// The caption of a video in the list and on a text button: the name
// without folder and extension; Short cuts it to eight characters and "...".
QString VideoCaption(const QString& FileName, bool Short);

} // namespace videodvd
