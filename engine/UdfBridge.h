#pragma once

// The UDF bridge: ECMA-167 / OSTA UDF 1.50-profiled structures beside the
// ISO 9660 image, describing the same file data.
//
// The layout (IsoLayout) calls InitUDFLayout, PlaceUDFStructures and
// FinishUDFLayout; WriteHeader calls the header writers; the stream of the
// image takes the file-structure area from a TUDFGenerator and the last anchor
// from WriteAVDP.

#include "engine/CDFiles.h"

#include <QByteArray>

#include <vector>

namespace udf {

constexpr quint32 kSectorSize = 2048;
// The partition starts at this sector and, in a later volume, also covers the
// earlier ones: a file before it cannot be described.
constexpr quint32 kPartitionStart = 257;
// Readers take the anchor from this sector of the disc, whatever session or
// volume they read.
constexpr quint32 kFixedAnchorSector = 256;
// The sectors of the disc that hold the main and reserve descriptor sequences
// (32, 48) and the integrity descriptor (64): two whole packets.
constexpr quint32 kDiscStartDescriptors = 32;
constexpr quint32 kDiscStartDescriptorSectors = 64;
// Longest extent one allocation descriptor can hold: its length has 30 bits,
// and every extent but the last is whole sectors.
constexpr qint64 kMaxExtentBytes = 0x3FFFF800LL;
// Short allocation descriptors that fit a file entry's sector.
constexpr int kMaxAllocationDescriptors = (2048 - 176) / 8;
// Characters of a file identifier: 255 bytes of 16-bit compressed unicode.
constexpr int kMaxNameChars = 127;
// Characters of the volume identifier: 31 bytes of 16-bit compressed unicode.
constexpr int kMaxLabelChars = 15;

// ECMA-167 CRC (CRC-CCITT, polynomial 1021h, initial value 0).
quint16 Crc(const quint8* Data, size_t Length);
// The checksum of a descriptor tag: the sum of its 16 bytes but the
// checksum's own (byte 4).
quint8 TagChecksum(const quint8* Tag);

// OSTA compressed unicode of Count characters of Text: the compression ID and
// the characters (8 or 16 bits each). Returns the bytes written, or -1 for an
// ID other than 8 and 16.
int CompressUnicode(int Count, int CompressionID, const char16_t* Text, quint8* Destination);

// The allocation descriptors of Size bytes from logical block Position:
// (length, position) pairs, one per extent.
std::vector<std::pair<quint32, quint32>> DataExtents(qint64 Size, quint32 Position);

} // namespace udf

// Fixes the sector plan with the recognition sequence at FirstRecognitionSector.
void InitUDFLayout(TCDFiles& CDFiles, quint32 FirstRecognitionSector);
// Places the file-structure area at Sector and counts its sectors.
void PlaceUDFStructures(TCDFiles& CDFiles, quint32 Sector);
// An entry's UDF time: its own local time with the offset from UTC that its
// ISO 9660 records carry. The volume's recording time is the newest of the
// tree (the build's time for an empty tree).
timestamp EntryTime(const TCDFiles& CDFiles, const SYSTEMTIME& Time);
timestamp VolumeTime(const TCDFiles& CDFiles);
void FinishUDFLayout(TCDFiles& CDFiles, quint32 FirstDataSector, quint32 LastSector);
// The volume identifier from the wide volume label (at most 15 characters).
void SetUDFVolumeIdentifier(TCDFiles& CDFiles);

// Header writers; each fills the sectors at Destination (zeroed beforehand).
void WriteVRS(const TCDFiles& CDFiles, quint8* Destination);                       // 3 sectors
void WriteVolumeDescriptorSequences(const TCDFiles& CDFiles, quint8* Destination); // 32 sectors
void WriteLVID(const TCDFiles& CDFiles, quint8* Destination);                      // 4 sectors
// The anchor recorded at Sector of the session; it points at the descriptor
// sequences where they are read (see DescriptorsAtDiscStart).
void WriteAVDP(const TCDFiles& CDFiles, quint8* Destination, quint32 Sector); // 1 sector
void WriteFSD(const TCDFiles& CDFiles, quint8* Destination);                  // 2 sectors

// For a volume that starts further on an overwritable disc (an append):
// what goes to the disc's start, where readers look, once the volume is
// written. The descriptor sequences and the integrity descriptor, the
// sectors from kDiscStartDescriptors on, zeroed beforehand:
void WriteDiscStartDescriptors(const TCDFiles& CDFiles, quint8* Destination);
// and the anchor at sector 256 that points at them.
void WriteDiscAnchor(const TCDFiles& CDFiles, quint8* Destination);
// Whether Sector holds an anchor volume descriptor pointer recorded at
// Location, its tag checksum and CRC intact.
bool IsAnchorAt(const quint8* Sector, quint32 Location);

// Produces the file-structure area sector by sector: every folder's file
// entry and identifier descriptors, then its names' file entries, depth
// first in the order the count placed them. One generator per run.
class TUDFGenerator {
public:
    explicit TUDFGenerator(const TCDFiles& CDFiles);

    // Fills up to Count sectors at Buffer; returns the sectors produced
    // (fewer only at the end of the area).
    quint32 GenerateUDFSectors(quint8* Buffer, quint32 Count);
    bool IsDiscLayoutExhausted() const { return FExhausted; }

private:
    struct Frame {
        pDirEntry Dir;
        pFileEntry Next;
    };

    bool ProduceSector(quint8* Sector);
    void WriteDirICB(pDirEntry Dir, quint8* Sector);
    void WriteFileICB(pFileEntry File, quint8* Sector);
    void BuildDirData(pDirEntry Dir);
    quint32 Lb(quint32 RelativeSector) const;

    const TCDFiles& FCDFiles;
    std::vector<Frame> FStack;
    QByteArray FDirData; // identifier descriptors of the folder being written, whole sectors
    qint64 FDirDataSector = -1;
    bool FStarted = false;
    bool FExhausted = false;
    qint64 FUniqueID = 16;
};
