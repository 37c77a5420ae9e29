#pragma once

// What the output options of a preset or job mean for the FFmpeg layer: the
// container, the video and the audio encoder settings. The Encoder program's
// conversions and the menu videos of a DVD build write through the same
// mapping, so a DVD menu and a DVD title come out alike.

#include "av/FFEncoder.h"
#include "av/FFTypes.h"

#include <QString>

namespace OutputSettings {

// The shape a frame-aspect text stands for ("16:9", "1280:720", "1.7777");
// 0 for an empty or unreadable text.
double AspectOf(const QString& Text);

// The options ask for a DVD-ready MPEG program stream ("dvd" extension).
bool IsDvd(const TOutputOptions& OO);

// The container: the forced format, else the one the extension stands for;
// the DVD values of packet size, mux rate, preload and delay for "dvd".
// WriteName is the file actually written (a ".part" beside FinalName).
TFFMuxSettings Mux(const TOutputOptions& OO, const QString& FinalName, const QString& WriteName);

// The exact rate a rate text stands for (29.97 is 30000/1001).
AVRational RateOf(double Rate);

// The video encoder: codec, size, rate (the options', else SourceRate),
// rates and buffer, aspect, tag and the stored preset names. For MPEG-1/2
// and DVD the rate follows the TV norm; FrameHeight (the job's frame
// height) tells NTSC when the norm is left to choose. The caller's filters
// are not set.
TFFVideoSettings Video(const TOutputOptions& OO, double SourceRate, int FrameHeight);

// The audio encoder; DVD takes AC3 (or MP2) at 48 kHz.
TFFAudioSettings Audio(const TOutputOptions& OO);

} // namespace OutputSettings
