#pragma once

// Reading a disc outside the burner component, for disc copy and audio-CD
// ripping: a handle of its own on a drive (a device node or a virtual
// writer), the table of contents, CD-Text, CD-DA sectors by READ CD, and the
// size of the disc's volume.
//
// The table of contents and CD-Text come from the drive, which reads them off
// a disc that anyone may have pressed or burned: every count and address is
// checked before it is used.

#include "platform/ScsiPassThrough.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

constexpr uint32_t kCDDASectorSize = 2352;
// 44.1 kHz, 16 bits, two channels: the bytes of one second of CD audio.
constexpr uint32_t kCDDABytesPerSecond = 176400;

struct TCdTrack {
    int Number = 0;
    int Session = 1;
    uint8_t Control = 0; // bit 2: a data track
    uint32_t Start = 0;
    uint32_t End = 0; // one past the last block: the next track of its session, or the session's lead-out

    bool IsAudio() const { return (Control & 0x04) == 0; }
    uint32_t Blocks() const { return End - Start; }
    // Bytes of CD audio the track holds; -1 for a data track.
    qint64 AudioBytes() const { return IsAudio() ? qint64(Blocks()) * kCDDASectorSize : -1; }
};

struct TCdToc {
    std::vector<TCdTrack> Tracks; // in track number order
    int Sessions = 0;
};

// A READ TOC format 2 (full TOC) response. Tracks 1..99 of ADR 1 are kept;
// a track without a lead-out of its session, starting at or past it, or named
// twice is dropped. False when no track is left.
bool DecodeFullToc(const uint8_t* Data, size_t Size, TCdToc& Toc);
// A READ TOC format 0 response, as from drives that do not give the full TOC:
// one session that ends at the lead-out (AAh).
bool DecodeTrackToc(const uint8_t* Data, size_t Size, TCdToc& Toc);

// The texts of the CD-Text packs of block 0 (READ TOC format 5 without its
// four-byte header), as "TITLE1=...", "PERFORMER0=..." (0 the album), in the
// order the discs list them, decoded from Windows-1251. Packs whose CRC is
// wrong are left out and the text they cut is dropped; a text without its
// end is dropped; a tab stands for the previous track's text.
QStringList DecodeCdText(const QByteArray& Packs);

// The paths of the drives the scans list: device nodes, then virtual writers.
QStringList OpticalDrivePaths();

class TCdReader {
public:
    explicit TCdReader(std::unique_ptr<ScsiTarget> Target);
    // The drive at a path the scans list; nullptr when it cannot be opened.
    static std::unique_ptr<TCdReader> Open(const QString& DevicePath);

    bool TestUnitReady();
    // Full TOC first, the track TOC when the drive has no full one.
    bool ReadToc(TCdToc& Toc);
    // The raw packs; empty when the disc has no CD-Text.
    QByteArray ReadCdText();
    // READ CD of CD-DA sectors, Count * 2352 bytes.
    bool ReadCD(uint32_t Lba, uint32_t Count, uint8_t* Buffer);
    bool Read10(uint32_t Lba, uint16_t Count, uint8_t* Buffer);
    // Blocks on the disc by READ CAPACITY (its last address + 1).
    bool ReadCapacity(uint32_t& Blocks);
    // The first block of the disc's last session, by the session TOC; 0 for
    // a disc of one session and when the drive does not tell.
    uint32_t LastSessionStart();
    // The volume size in the primary descriptor of the disc's last session
    // (which covers the earlier sessions too); 0 when there is none.
    uint32_t LastSessionVolumeSize();
    // Start and size of each recorded track, by READ TRACK INFORMATION.
    std::vector<std::pair<uint32_t, uint32_t>> TrackExtents();
    bool EjectMedium();
    bool LoadMedium();
    // Whether the disc holds anything: its disc status says so, and on
    // overwritable media (which always look recorded) a volume descriptor
    // stands at block 16.
    bool DiscUsed();

    SenseCode LastSense() const { return FLastSense; }

private:
    bool Run(const uint8_t* Cdb, int Length, uint8_t* Buffer, uint32_t Bytes, uint32_t TimeoutMs = 30000);
    std::unique_ptr<ScsiTarget> FTarget;
    SenseCode FLastSense;
};
