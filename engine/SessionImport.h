#pragma once

// Reading an old session back into the file tree, so that an appended
// session lists the old files at their old extents.
//
// ImportSessionW reads a session of the disc in the drive, MountISOImage the
// tree of an image file. Both read the session's volume descriptors and walk
// its directories as an ISO 9660 reader would, trusting nothing the disc says
// before it is checked.

#include "engine/CDFiles.h"
#include "engine/ScsiDevice.h"

#include <QString>

#include <cstdint>

// Reads session SessionNo (0: the last) of the disc into the tree folder
// DestPath (the root when it names none). Returns the session read, or 0 when
// nothing could be imported: then ErrorNumber holds the reason and FileName
// the place on the disc.
int ImportSessionW(TCDFiles& CDFiles, TSCSIDevice& Device, uint8_t SessionNo, const QString& DestPath);
// Reads the tree of an image file into the root; False when it cannot be read.
bool MountISOImage(TCDFiles& CDFiles, const QString& ISOFileName);
// The Joliet volume label of a session of the disc (0: the last); empty when none.
QString ReadVolumeLabelOfDisc(TSCSIDevice& Device, uint8_t SessionNo);
