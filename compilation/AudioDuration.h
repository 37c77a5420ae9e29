#pragma once

#include <QString>

// Playing time of a media file in microseconds, for the audio file lists; 0
// when the file cannot be opened or has no duration. Only existing regular
// local files are opened (never a URL, device or pipe that a project file
// might name), and the full 64 bits are kept: nothing wraps after 71 minutes.
quint64 GetAudioDuration(const QString& Path);

// "N/A" for 0, else "hh:nn:ss" (hours keep counting past 99).
QString FormatAudioDuration(quint64 Duration);
