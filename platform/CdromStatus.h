#pragma once

#include <QString>

// Whether the disc in the CD drive at device (such as "/dev/sr0") begins with
// an audio track, asked of the kernel's CD-ROM driver. False for anything that
// is no CD drive, for an empty drive and when the drive cannot be opened.
bool CdromFirstTrackIsAudio(const QString& device);
