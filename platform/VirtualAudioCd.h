#pragma once

// Pressed audio CDs and CD-Extra discs in a virtual writer.
//
// Such a disc is a CD-ROM medium whose tracks of mode "audio" hold 2352-byte
// CD-DA sectors (44.1 kHz, 16-bit, stereo, little-endian) in a second file
// beside the data, block n at byte n * 2352 ("audioFile" in medium.json). A
// CD-Extra has its audio tracks in session 1 and one data track in session 2,
// 11,400 blocks after the end of the audio (lead-out, lead-in and pre-gap),
// as pressed discs lay them out. CD-Text lives in medium.json as the packs a
// drive sends ("cdTextPacks", hex), so that tests can also hand the program
// damaged text.
//
// The writer answers for these discs: READ CD (BEh) of CD-DA and mode 1
// sectors, READ TOC/PMA/ATIP formats 0, 1, 2 and 5 with the control bits of
// audio and data tracks, READ TRACK INFORMATION of audio tracks and READ
// CAPACITY. A sector read with the wrong type (READ (10) of audio, READ CD of
// CD-DA on a data track) ends with 05/64/00, as a drive does. Faults of
// faults.json aimed at "BE" and chosen blocks strike READ CD too.

#include "platform/ScsiPassThrough.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace vdrive {

class VirtualDrive;

constexpr uint32_t kAudioSectorSize = 2352;
constexpr uint32_t kSessionGap = 11400;

// Texts are bytes as the disc holds them (the discs we meet carry
// Windows-1251 under the ISO 8859-1 character code).
struct AudioTrackSpec {
    QByteArray pcm; // padded with silence to whole sectors
    QByteArray title;
    QByteArray performer;
};

struct AudioCdSpec {
    std::vector<AudioTrackSpec> tracks;
    QByteArray albumTitle;
    QByteArray albumPerformer;
    bool cdText = false;
    QByteArray dataSession; // a CD-Extra's second session (an ISO image); empty: audio only
};

// Puts a pressed audio CD (or CD-Extra) into the drive's tray.
bool InsertAudioCd(const VirtualDrive& drive, const AudioCdSpec& spec);

// CD-Text packs of block 0: titles and performers, index 0 the album, then
// the tracks; every pack with its CRC, then the size information.
QByteArray CdTextPacks(const std::vector<QByteArray>& titles, const std::vector<QByteArray>& performers);

// CRC of a CD-Text pack's first 16 bytes, as stored in its last two.
uint16_t CdTextCrc(const uint8_t* pack);

// Answers the commands above for a drive folder's audio discs and passes
// every other command to inner.
std::unique_ptr<ScsiTarget> WithAudioCd(std::unique_ptr<ScsiTarget> inner, const QString& folder);

} // namespace vdrive
