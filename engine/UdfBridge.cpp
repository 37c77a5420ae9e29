/*
 * Lays out and writes the UDF structures of a bridge disc. InitUDFLayout fixes the descriptor
 * sectors, PlaceUDFStructures gives each folder and file its sectors, and FinishUDFLayout adds the
 * bounds of the data; the results meet in UDFBridgeInfo and the tree's entries. The Write
 * functions and TUDFGenerator turn them into sectors, so the layout must be finished first. Layout
 * values count from the session's start, while the partition begins at a fixed disc sector, hence
 * the conversions between the two. Except for the anchors and the generator, the writers leave
 * unset fields untouched and expect a zeroed buffer.
 */
#include "engine/UdfBridge.h"

#include <QtEndian>

#include <array>
#include <cstring>
#include <ctime>
#include <tuple>

namespace {

constexpr quint32 kSector = udf::kSectorSize;
constexpr quint32 kPartitionStart = udf::kPartitionStart;

// Table for a CRC with polynomial 0x1021, high bit first, built on the first call. Entry 1 starts
// as 0x0100, reaches 0x8000 after seven shifts, and the eighth shifts that bit out and leaves
// 0x1021.
const std::array<quint16, 256>& CrcTable()
{
    static const std::array<quint16, 256> table = [] {
        std::array<quint16, 256> t{};
        for (int i = 0; i < 256; ++i) {
            quint16 c = quint16(i << 8);
            for (int k = 0; k < 8; ++k)
                c = quint16((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// Descriptor tag over the BodyLength bytes that follow it.
void MakeDescriptorTag(quint8* p, quint16 Identifier, quint32 BodyLength, quint32 Location)
{
    qToLittleEndian<quint16>(Identifier, p);
    qToLittleEndian<quint16>(2, p + 2);
    p[5] = 0;
    qToLittleEndian<quint16>(1, p + 6);
    // The body must be complete by now, since the CRC covers it; a later change to a field would
    // invalidate the tag.
    qToLittleEndian<quint16>(udf::Crc(p + 16, BodyLength), p + 8);
    qToLittleEndian<quint16>(BodyLength, p + 10);
    qToLittleEndian<quint32>(Location, p + 12);
    // Last, because the checksum sums the other 15 tag bytes, the CRC and location included.
    p[4] = udf::TagChecksum(p);
}

void CharSpecCS0(quint8* p)
{
    p[0] = 0;
    std::memcpy(p + 1, "OSTA Compressed Unicode", 23);
}

// An entity identifier: a flags byte, up to 23 bytes of Identifier and up to 8 of Suffix from byte
// 24. Shorter ones rely on the buffer being zero.
void RegId(quint8* p, const char* Identifier, std::initializer_list<quint8> Suffix)
{
    p[0] = 0;
    std::memcpy(p + 1, Identifier, std::strlen(Identifier));
    int i = 0;
    for (quint8 b : Suffix)
        p[24 + i++] = b;
}

void ImplementationId(quint8* p)
{
    RegId(p, "*Tarvenholme VexalUDF", {6});
}

// The suffix starts with UDF revision 1.50 as little-endian 0x0150. Flags 3 sets both the hard and
// the soft write-protect bit.
void DomainId(quint8* p, quint8 Flags)
{
    RegId(p, "*OSTA UDF Compliant", {0x50, 0x01, Flags});
}

void Timestamp(quint8* p, const timestamp& t)
{
    qToLittleEndian<quint16>(t.typeAndTimezone, p);
    qToLittleEndian<quint16>(quint16(t.year), p + 2);
    p[4] = t.month;
    p[5] = t.day;
    p[6] = t.hour;
    p[7] = t.minute;
    p[8] = t.second;
    p[9] = t.centiseconds;
    p[10] = t.hundredsOfMicroseconds;
    p[11] = t.microseconds;
}

// The label as a dstring of FieldLength bytes: the compressed identifier and
// its length in the field's last byte.
void LabelDString(const TCDFiles& f, quint8* p, int FieldLength)
{
    const UDFBridgeInformation& u = f.UDFBridgeInfo;
    // At most FieldLength - 1 bytes may be copied, or the length byte would overwrite the text.
    // The 32-byte fields set the bound: 31 bytes are the compression ID and 15 UTF-16 units.
    std::memcpy(p, u.VolumeIdentifier, u.UDFVolumeIdentifierLength);
    p[FieldLength - 1] = quint8(u.UDFVolumeIdentifierLength);
}

void LongAd(quint8* p, quint32 Length, quint32 Block)
{
    qToLittleEndian<quint32>(Length, p);
    qToLittleEndian<quint32>(Block, p + 4);
    qToLittleEndian<quint16>(0, p + 8);
}

void TerminatingDescriptor(quint8* p, quint32 Location)
{
    MakeDescriptorTag(p, 8, 496, Location);
}

// Where the descriptor sequences and the integrity descriptor the anchors
// point at are recorded: in the volume's own session, or, for a volume
// appended on an overwritable disc, at the start of the disc.
quint32 DescriptorHome(const UDFBridgeInformation& u)
{
    return u.DescriptorsAtDiscStart ? 0 : u.SessionStarting_LSA;
}

// The main or reserve volume descriptor sequence: six sectors recorded from
// absolute sector Home + Base.
void WriteSequence(const TCDFiles& f, quint8* d, quint32 Base, quint32 Home)
{
    const UDFBridgeInformation& u = f.UDFBridgeInfo;
    const quint32 session = u.SessionStarting_LSA;
    // The partition begins at kPartitionStart even when the session starts far later, so the
    // session's start is part of its length. That keeps files of earlier sessions addressable as
    // partition blocks.
    const quint32 partitionLength = session + u.LengthOfPartitionPortionInSession_LBS;

    // Primary volume descriptor.
    quint8* p = d;
    qToLittleEndian<quint32>(1, p + 16);
    qToLittleEndian<quint32>(0, p + 20);
    LabelDString(f, p + 24, 32);
    qToLittleEndian<quint16>(1, p + 56);
    qToLittleEndian<quint16>(1, p + 58);
    qToLittleEndian<quint16>(2, p + 60);
    qToLittleEndian<quint16>(3, p + 62);
    qToLittleEndian<quint32>(1, p + 64);
    qToLittleEndian<quint32>(1, p + 68);
    static const quint8 volumeSet[] = {8, '0', 'C', 'F', 'E', '9', '0', 'C', 'B'};
    std::memcpy(p + 72, volumeSet, sizeof volumeSet);
    p[72 + 127] = sizeof volumeSet;
    CharSpecCS0(p + 200);
    CharSpecCS0(p + 264);
    Timestamp(p + 376, u.UDFTimeStamp);
    ImplementationId(p + 388);
    MakeDescriptorTag(p, 1, 496, Home + Base + 0);

    // Logical volume descriptor.
    p = d + kSector;
    qToLittleEndian<quint32>(2, p + 16);
    CharSpecCS0(p + 20);
    LabelDString(f, p + 84, 128);
    qToLittleEndian<quint32>(kSector, p + 212);
    DomainId(p + 216, 3);
    // The 4096 bytes are the file set descriptor and its terminator, the two sectors WriteFSD
    // fills. The address is a partition block, so the session-relative sector is made absolute and
    // kPartitionStart subtracted.
    LongAd(p + 248, 4096, session + u.FileSetDescriptor_LSAWRTSession - kPartitionStart);
    qToLittleEndian<quint32>(6, p + 264);
    qToLittleEndian<quint32>(1, p + 268);
    ImplementationId(p + 272);
    qToLittleEndian<quint32>(8192, p + 432);
    qToLittleEndian<quint32>(Home + u.LogicalVolumeIntegrityDescriptor_LSAWRTSession, p + 436);
    // One partition map of type 1 and 6 bytes: volume 1, partition 0. It ends at byte 446, so 430
    // bytes follow the tag.
    p[440] = 1;
    p[441] = 6;
    qToLittleEndian<quint16>(1, p + 442);
    qToLittleEndian<quint16>(0, p + 444);
    MakeDescriptorTag(p, 6, 430, Home + Base + 1);

    // Partition descriptor.
    p = d + 2 * kSector;
    qToLittleEndian<quint32>(3, p + 16);
    qToLittleEndian<quint16>(1, p + 20);
    // Partition number 0, which the partition map above refers to.
    qToLittleEndian<quint16>(0, p + 22);
    RegId(p + 24, "+NSR02", {0x50, 0x01, 0x06});
    qToLittleEndian<quint32>(1, p + 184);
    qToLittleEndian<quint32>(kPartitionStart, p + 188);
    qToLittleEndian<quint32>(partitionLength, p + 192);
    ImplementationId(p + 196);
    MakeDescriptorTag(p, 5, 496, Home + Base + 2);

    // Unallocated space descriptor.
    p = d + 3 * kSector;
    qToLittleEndian<quint32>(4, p + 16);
    // No free extents are listed, so the body ends after the count: 24 - 16 = 8 bytes.
    qToLittleEndian<quint32>(0, p + 20);
    MakeDescriptorTag(p, 7, 8, Home + Base + 3);

    // Implementation use volume descriptor.
    p = d + 4 * kSector;
    qToLittleEndian<quint32>(5, p + 16);
    RegId(p + 20, "*UDF LV Info", {0x50, 0x01, 0x06});
    CharSpecCS0(p + 52);
    LabelDString(f, p + 116, 128);
    ImplementationId(p + 352);
    MakeDescriptorTag(p, 4, 496, Home + Base + 4);

    TerminatingDescriptor(d + 5 * kSector, Home + Base + 5);
}

// Gives sectors to a folder and its subtree in the order TUDFGenerator::ProduceSector delivers
// them: folder ICB, identifier data, then the entries in list order, a subfolder with its whole
// subtree before the next name. The two walks must stay in step, or the recorded addresses point
// at the wrong sectors.
void CountFolder(UDFBridgeInformation& u, pDirEntry dir)
{
    UDFDirectoryInformation& info = dir->UDFDirInfo;
    // One link for the folder itself, and one more per subfolder, whose parent identifier points
    // back here.
    info.FileLinkCount = 1;
    info.InformationLength = 40; // the parent's identifier descriptor
    for (pFileEntry e = dir->Files; e; e = e->NextFile) {
        if (e->DirRecord) {
            ++info.FileLinkCount;
            ++u.NumberOfDirectories;
        } else {
            ++u.NumberOfFiles;
        }
        // 38 fixed bytes, the compression ID and two bytes per UTF-16 unit, rounded up to a
        // multiple of 4: six units give 39 + 12 = 51, so 52. BuildDirData must arrive at the same
        // total.
        info.InformationLength += 4 * ((39 + 2 * e->UDFName.size() + 3) / 4);
    }
    info.DirICB_LSOffsetWRTSession = u.NextAvailableLSOffsetWRTSession++;
    info.DirData_LSOffsetWRTSession = u.NextAvailableLSOffsetWRTSession;
    u.NextAvailableLSOffsetWRTSession += quint32((info.InformationLength + kSector - 1) / kSector);
    info.CurrentFileEntry = nullptr;
    // A second pass, because children get their sectors after the folder's data, whose size is
    // known once each name has been counted.
    for (pFileEntry e = dir->Files; e; e = e->NextFile) {
        if (e->DirRecord)
            CountFolder(u, e->DirRecord);
        else
            e->UDFFileInfo.FileICB_LSOffsetWRTSession = u.NextAvailableLSOffsetWRTSession++;
    }
}

} // namespace

namespace udf {

quint16 Crc(const quint8* Data, size_t Length)
{
    const auto& table = CrcTable();
    quint16 crc = 0;
    for (size_t i = 0; i < Length; ++i)
        crc = quint16((crc << 8) ^ table[((crc >> 8) ^ Data[i]) & 0xFF]);
    return crc;
}

// Byte 4 is the checksum's own place and is left out, so the same function serves for writing and
// checking a tag.
quint8 TagChecksum(const quint8* Tag)
{
    quint8 sum = 0;
    for (int i = 0; i < 16; ++i)
        if (i != 4)
            sum = quint8(sum + Tag[i]);
    return sum;
}

// Returns the bytes written, or -1 for an ID other than 8 or 16. Under 16, "AB" becomes 10 00 41
// 00 42 in hex, 5 bytes, so Destination needs 1 + 2 * Count; under 8 just the low byte of a unit
// is kept.
int CompressUnicode(int Count, int CompressionID, const char16_t* Text, quint8* Destination)
{
    if (CompressionID != 8 && CompressionID != 16)
        return -1;
    Destination[0] = quint8(CompressionID);
    int n = 1;
    for (int i = 0; i < Count; ++i) {
        if (CompressionID == 16) {
            qToBigEndian<quint16>(Text[i], Destination + n);
            n += 2;
        } else {
            Destination[n++] = quint8(Text[i]);
        }
    }
    return n;
}

// Splits a file into pairs of length and start block, one per allocation descriptor. An empty file
// still yields one pair, of zeros.
std::vector<std::pair<quint32, quint32>> DataExtents(qint64 Size, quint32 Position)
{
    std::vector<std::pair<quint32, quint32>> out;
    if (Size <= 0) {
        out.emplace_back(0, 0);
        return out;
    }
    // A single extent below 1 GiB keeps its exact length; larger files are cut
    // into whole-sector extents the 30-bit length field can hold.
    if (Size <= 0x3FFFFFFF) {
        out.emplace_back(quint32(Size), Position);
        return out;
    }
    while (Size > 0) {
        const qint64 piece = std::min(Size, kMaxExtentBytes);
        out.emplace_back(quint32(piece), Position);
        Position += quint32(piece / kSectorSize);
        Size -= piece;
    }
    return out;
}

} // namespace udf

void SetUDFVolumeIdentifier(TCDFiles& CDFiles)
{
    UDFBridgeInformation& u = CDFiles.UDFBridgeInfo;
    QString label = CDFiles.VolumeLabelW.left(udf::kMaxLabelChars);
    // The cut may fall inside a surrogate pair, whose first half alone would not be valid text.
    if (!label.isEmpty() && label.back().isHighSurrogate())
        label.chop(1);
    std::memset(u.VolumeIdentifier, 0, sizeof u.VolumeIdentifier);
    u.UDFVolumeIdentifierLength = qint8(udf::CompressUnicode(
        int(label.size()), 16, reinterpret_cast<const char16_t*>(label.utf16()), u.VolumeIdentifier));
}

// Sets the sectors that do not depend on the tree's size: the main sequence at 32, the reserve at
// 48, the integrity descriptor at 64, the anchor at 256 and the file set at 257. The entries must
// be in place already, since the volume's time is taken from them.
void InitUDFLayout(TCDFiles& CDFiles, quint32 FirstRecognitionSector)
{
    UDFBridgeInformation& u = CDFiles.UDFBridgeInfo;
    u.VolumeRecognitionSequence_LSAWRTSession = FirstRecognitionSector;
    u.MainVolumeDescriptorSequenceExtent_LSAWRTSession = 32;
    u.ReserveVolumeDescriptorSequenceExtent_LSAWRTSession = 48;
    u.LogicalVolumeIntegrityDescriptor_LSAWRTSession = 64;
    u.AnchorVolumeDescriptorPointer_LSAWRTSession = 256;
    u.PartitionStarting_LSA = kPartitionStart;
    u.FileSetDescriptor_LSAWRTSession = 257;
    u.NumberOfDirectories = 1;
    u.NumberOfFiles = 0;
    u.ICB_UniqueID = 16;
    u.NumberOfBlocksRequiredForFileDirStructures = 0;
    u.IsNewPacketRequiredForLastAVDP = false;

    u.UDFTimeStamp = VolumeTime(CDFiles);
    SetUDFVolumeIdentifier(CDFiles);
}

namespace {

auto TimeKey(const SYSTEMTIME& t)
{
    return std::tuple(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
}

} // namespace

timestamp EntryTime(const TCDFiles& CDFiles, const SYSTEMTIME& Time)
{
    // The local time the ISO 9660 records carry, with the same offset from UTC.
    timestamp s{};
    // Bits 12 to 15 hold type 1, local time; the low 12 bits hold the offset in minutes as two's
    // complement, made from quarter hours. A difference of 4 gives 60 minutes and 0x103C, -20
    // gives -300 and 0x1ED4.
    s.typeAndTimezone = quint16(0x1000 | ((CDFiles.TimeZoneDifference * 15) & 0x0FFF));
    s.year = qint16(Time.wYear);
    s.month = quint8(Time.wMonth);
    s.day = quint8(Time.wDay);
    s.hour = quint8(Time.wHour);
    s.minute = quint8(Time.wMinute);
    s.second = quint8(Time.wSecond);
    return s;
}

timestamp VolumeTime(const TCDFiles& CDFiles)
{
    // The newest time of the tree rather than the clock's: an image built
    // twice from an unchanged tree is the same image, byte for byte.
    const SYSTEMTIME* newest = nullptr;
    for (const pFileEntry e : CDFiles.Files)
        if (e->Time.wYear != 0 && (!newest || TimeKey(*newest) < TimeKey(e->Time)))
            newest = &e->Time;
    if (newest)
        return EntryTime(CDFiles, *newest);
    // With no dated entry the clock is used, in UTC with offset 0.
    const time_t now = time(nullptr);
    tm t{};
    gmtime_r(&now, &t);
    timestamp s{};
    s.typeAndTimezone = 0x1000;
    s.year = qint16(t.tm_year + 1900);
    s.month = quint8(t.tm_mon + 1);
    s.day = quint8(t.tm_mday);
    s.hour = quint8(t.tm_hour);
    s.minute = quint8(t.tm_min);
    s.second = quint8(t.tm_sec);
    return s;
}

// Resets the counters, with the root counted as one folder, so that a repeated run does not add to
// the last one. From sector 300, a root holding one file and then an empty folder takes 300 and
// 301, the file 302, the folder 303 and 304: five blocks.
void PlaceUDFStructures(TCDFiles& CDFiles, quint32 Sector)
{
    UDFBridgeInformation& u = CDFiles.UDFBridgeInfo;
    u.RootDirectoryICB_LSAWRTSession = Sector;
    u.NextAvailableLSOffsetWRTSession = Sector;
    u.NumberOfDirectories = 1;
    u.NumberOfFiles = 0;
    CountFolder(u, CDFiles.RootDir);
    u.NumberOfBlocksRequiredForFileDirStructures = u.NextAvailableLSOffsetWRTSession - Sector;
}

void FinishUDFLayout(TCDFiles& CDFiles, quint32 FirstDataSector, quint32 LastSector)
{
    UDFBridgeInformation& u = CDFiles.UDFBridgeInfo;
    u.LastAnchorVolumeDescriptorPointer_LSAWRTSession = LastSector;
    // Counts from sector 257 to the one before the last anchor: LastSector 1000 gives 743 sectors,
    // 257 to 999.
    u.LengthOfPartitionPortionInSession_LBS = LastSector - 256 - 1;
    u.ISODataPortionStarting_LSAWRTSession = FirstDataSector;
}

// The order matters: BEA01 opens the extended area, NSR02 announces the volume structure and TEA01
// closes the area, in three consecutive sectors.
void WriteVRS(const TCDFiles&, quint8* Destination)
{
    const char* ids[] = {"BEA01", "NSR02", "TEA01"};
    for (int i = 0; i < 3; ++i) {
        quint8* p = Destination + i * kSector;
        p[0] = 0;
        std::memcpy(p + 1, ids[i], 5);
        p[6] = 1;
    }
}

namespace {

void Sequences(const TCDFiles& f, quint8* d, quint32 Home)
{
    const UDFBridgeInformation& u = f.UDFBridgeInfo;
    WriteSequence(f, d, u.MainVolumeDescriptorSequenceExtent_LSAWRTSession, Home);
    // The buffer mirrors the disc, where 16 sectors lie between the main copy at 32 and the
    // reserve at 48. The tags carry each copy's own location, so the second is built anew.
    WriteSequence(f, d + 16 * kSector, u.ReserveVolumeDescriptorSequenceExtent_LSAWRTSession, Home);
}

void IntegrityAt(const TCDFiles& f, quint8* d, quint32 Home);

} // namespace

void WriteVolumeDescriptorSequences(const TCDFiles& CDFiles, quint8* Destination)
{
    Sequences(CDFiles, Destination, CDFiles.UDFBridgeInfo.SessionStarting_LSA);
}

void WriteLVID(const TCDFiles& CDFiles, quint8* Destination)
{
    IntegrityAt(CDFiles, Destination, CDFiles.UDFBridgeInfo.SessionStarting_LSA);
}

// Serves a volume whose anchors point to the start of the disc, hence Home 0. Destination stands
// for sector kDiscStartDescriptors, so each structure lands in the buffer at its sector less that
// start.
void WriteDiscStartDescriptors(const TCDFiles& CDFiles, quint8* Destination)
{
    const UDFBridgeInformation& u = CDFiles.UDFBridgeInfo;
    const quint32 first = udf::kDiscStartDescriptors;
    Sequences(CDFiles, Destination + (u.MainVolumeDescriptorSequenceExtent_LSAWRTSession - first) * kSector, 0);
    IntegrityAt(CDFiles, Destination + (u.LogicalVolumeIntegrityDescriptor_LSAWRTSession - first) * kSector, 0);
}

namespace {

// The integrity descriptor and its terminator, recorded at Home + 64.
void IntegrityAt(const TCDFiles& f, quint8* d, quint32 Home)
{
    const UDFBridgeInformation& u = f.UDFBridgeInfo;
    const quint32 location = Home + u.LogicalVolumeIntegrityDescriptor_LSAWRTSession;
    quint8* p = d;
    Timestamp(p + 16, u.UDFTimeStamp);
    qToLittleEndian<quint32>(1, p + 28);
    qToLittleEndian<quint64>(quint64(u.NumberOfDirectories) + u.NumberOfFiles + 16, p + 40);
    qToLittleEndian<quint32>(1, p + 72);
    qToLittleEndian<quint32>(48, p + 76);
    qToLittleEndian<quint32>(0, p + 80);
    // The partition's size, which must equal the length WriteSequence records; the free space
    // before it is 0.
    qToLittleEndian<quint32>(u.SessionStarting_LSA + u.LengthOfPartitionPortionInSession_LBS, p + 84);
    ImplementationId(p + 88);
    qToLittleEndian<quint32>(u.NumberOfFiles, p + 120);
    qToLittleEndian<quint32>(u.NumberOfDirectories, p + 124);
    qToLittleEndian<quint16>(0x0150, p + 128);
    qToLittleEndian<quint16>(0x0150, p + 130);
    qToLittleEndian<quint16>(0x0150, p + 132);
    // The 48 bytes of implementation use start at byte 88 and end at 136, which leaves 120 after
    // the tag.
    MakeDescriptorTag(p, 9, 120, location);
    TerminatingDescriptor(d + kSector, location + 1);
}

} // namespace

namespace {

// An anchor recorded at the absolute sector Location.
void AnchorAt(const TCDFiles& f, quint8* p, quint32 Location)
{
    const UDFBridgeInformation& u = f.UDFBridgeInfo;
    std::memset(p, 0, kSector);
    // Each extent spans 16 sectors, 32768 bytes, of which WriteSequence fills six.
    qToLittleEndian<quint32>(32768, p + 16);
    qToLittleEndian<quint32>(DescriptorHome(u) + u.MainVolumeDescriptorSequenceExtent_LSAWRTSession, p + 20);
    qToLittleEndian<quint32>(32768, p + 24);
    qToLittleEndian<quint32>(DescriptorHome(u) + u.ReserveVolumeDescriptorSequenceExtent_LSAWRTSession, p + 28);
    MakeDescriptorTag(p, 2, 496, Location);
}

} // namespace

void WriteAVDP(const TCDFiles& CDFiles, quint8* Destination, quint32 Sector)
{
    AnchorAt(CDFiles, Destination, Sector + CDFiles.UDFBridgeInfo.SessionStarting_LSA);
}

void WriteDiscAnchor(const TCDFiles& CDFiles, quint8* Destination)
{
    AnchorAt(CDFiles, Destination, udf::kFixedAnchorSector);
}

// Tells whether a sector holds an intact anchor recorded for this very location, so a copy moved
// elsewhere fails. The CRC length comes from the sector itself and is therefore bounded to 2032
// before Crc reads that many bytes.
bool IsAnchorAt(const quint8* Sector, quint32 Location)
{
    if (qFromLittleEndian<quint16>(Sector) != 2 || qFromLittleEndian<quint32>(Sector + 12) != Location)
        return false;
    const quint32 crcLength = qFromLittleEndian<quint16>(Sector + 10);
    return udf::TagChecksum(Sector) == Sector[4] && crcLength <= kSector - 16 &&
           udf::Crc(Sector + 16, crcLength) == qFromLittleEndian<quint16>(Sector + 8);
}

void WriteFSD(const TCDFiles& CDFiles, quint8* Destination)
{
    const UDFBridgeInformation& u = CDFiles.UDFBridgeInfo;
    // The file set lies inside the partition, so its tags carry partition blocks, whereas those of
    // the volume descriptors carry absolute sectors.
    const quint32 block = u.SessionStarting_LSA + u.FileSetDescriptor_LSAWRTSession - kPartitionStart;
    quint8* p = Destination;
    Timestamp(p + 16, u.UDFTimeStamp);
    qToLittleEndian<quint16>(3, p + 28);
    qToLittleEndian<quint16>(3, p + 30);
    qToLittleEndian<quint32>(1, p + 32);
    qToLittleEndian<quint32>(1, p + 36);
    CharSpecCS0(p + 48);
    LabelDString(CDFiles, p + 112, 128);
    CharSpecCS0(p + 240);
    LabelDString(CDFiles, p + 304, 32);
    LongAd(p + 400, kSector, u.RootDirectoryICB_LSAWRTSession + u.SessionStarting_LSA - kPartitionStart);
    DomainId(p + 416, 0);
    MakeDescriptorTag(p, 256, 496, block);
    TerminatingDescriptor(Destination + kSector, block + 1);
}

// ---- the file-structure area ------------------------------------------

TUDFGenerator::TUDFGenerator(const TCDFiles& CDFiles) : FCDFiles(CDFiles) {}

// Turns a sector counted from the session's start into a partition block, the unit of the
// addresses in the file structures.
quint32 TUDFGenerator::Lb(quint32 RelativeSector) const
{
    return RelativeSector + FCDFiles.UDFBridgeInfo.SessionStarting_LSA - kPartitionStart;
}

// Delivers the area in pieces of any size: the position lives in the object, so a call continues
// where the last one ended. Fewer than Count sectors come back once the tree is finished.
quint32 TUDFGenerator::GenerateUDFSectors(quint8* Buffer, quint32 Count)
{
    quint32 n = 0;
    while (n < Count) {
        if (!ProduceSector(Buffer + qint64(n) * kSector))
            break;
        ++n;
    }
    return n;
}

// Produces one sector per call. Pending identifier data of a folder goes first, then the root
// once, then the next name from a stack of open folders. The stack stands in for recursion,
// because the walk must pause after each sector.
bool TUDFGenerator::ProduceSector(quint8* Sector)
{
    if (FExhausted)
        return false;
    // The rest of a folder's identifier descriptors.
    if (FDirDataSector >= 0) {
        std::memcpy(Sector, FDirData.constData() + FDirDataSector * kSector, kSector);
        if (++FDirDataSector * kSector >= FDirData.size()) {
            FDirDataSector = -1;
            FDirData.clear();
        }
        return true;
    }
    if (!FStarted) {
        FStarted = true;
        std::memset(Sector, 0, kSector);
        FStack.push_back({FCDFiles.RootDir, FCDFiles.RootDir->Files});
        WriteDirICB(FCDFiles.RootDir, Sector);
        BuildDirData(FCDFiles.RootDir);
        return true;
    }
    // Next name of the innermost folder that has one left.
    while (!FStack.empty() && !FStack.back().Next)
        FStack.pop_back();
    if (FStack.empty()) {
        FExhausted = true;
        return false;
    }
    std::memset(Sector, 0, kSector);
    Frame& top = FStack.back();
    const pFileEntry e = top.Next;
    // Advanced before the push below, which may move the stack's storage and leave top dangling.
    top.Next = e->NextFile;
    if (e->DirRecord) {
        FStack.push_back({e->DirRecord, e->DirRecord->Files});
        WriteDirICB(e->DirRecord, Sector);
        BuildDirData(e->DirRecord);
    } else {
        WriteFileICB(e, Sector);
    }
    return true;
}

namespace {

void FileEntryCommon(quint8* p, quint8 FileType, quint16 LinkCount, qint64 InformationLength, qint64 UniqueID,
                     const timestamp& Time)
{
    // ICB tag: strategy 4, one entry, short allocation descriptors.
    qToLittleEndian<quint16>(4, p + 16 + 4);
    qToLittleEndian<quint16>(1, p + 16 + 8);
    p[16 + 11] = FileType;
    qToLittleEndian<quint16>(0, p + 16 + 18);
    qToLittleEndian<quint32>(0xFFFFFFFF, p + 36);
    qToLittleEndian<quint32>(0xFFFFFFFF, p + 40);
    // Read and execute for other, group and owner: the 5-bit pattern 00101 three times.
    qToLittleEndian<quint32>(0x14A5, p + 44);
    qToLittleEndian<quint16>(LinkCount, p + 48);
    qToLittleEndian<quint64>(quint64(InformationLength), p + 56);
    qToLittleEndian<quint64>(quint64((InformationLength + kSector - 1) / kSector), p + 64);
    Timestamp(p + 72, Time);
    Timestamp(p + 84, Time);
    Timestamp(p + 96, Time);
    qToLittleEndian<quint32>(1, p + 108);
    ImplementationId(p + 128);
    qToLittleEndian<quint64>(quint64(UniqueID), p + 160);
    qToLittleEndian<quint32>(0, p + 168);
    // The descriptor area runs from byte 176 to the sector's end, 2048 - 176 = 1872 bytes, room
    // for 234 short descriptors of 8 bytes. Unused ones stay zero, which ends the list.
    qToLittleEndian<quint32>(1872, p + 172);
}

} // namespace

void TUDFGenerator::WriteDirICB(pDirEntry Dir, quint8* Sector)
{
    const UDFDirectoryInformation& info = Dir->UDFDirInfo;
    // The root has ID 0; the others are numbered in the order their ICBs are produced.
    const qint64 uid = Dir == FCDFiles.RootDir ? 0 : FUniqueID++;
    // A folder carries its own time; the root, which has no name, the volume's.
    const timestamp time =
        Dir->NameEntry ? EntryTime(FCDFiles, Dir->NameEntry->Time) : FCDFiles.UDFBridgeInfo.UDFTimeStamp;
    FileEntryCommon(Sector, 4, info.FileLinkCount, info.InformationLength, uid, time);
    qToLittleEndian<quint32>(quint32(info.InformationLength), Sector + 176);
    qToLittleEndian<quint32>(Lb(info.DirData_LSOffsetWRTSession), Sector + 180);
    MakeDescriptorTag(Sector, 261, 2032, Lb(info.DirICB_LSOffsetWRTSession));
}

void TUDFGenerator::WriteFileICB(pFileEntry File, quint8* Sector)
{
    const UDFBridgeInformation& u = FCDFiles.UDFBridgeInfo;
    FileEntryCommon(Sector, 5, 1, File->FileSize, FUniqueID++, EntryTime(FCDFiles, File->Time));
    quint32 position = 0;
    // An imported file's address is an absolute sector of the disc; a new file's counts from the
    // start of this session's data area.
    if (File->FileSize > 0)
        position = File->Imported ? File->Address - kPartitionStart
                                  : File->Address + u.ISODataPortionStarting_LSAWRTSession + u.SessionStarting_LSA -
                                        kPartitionStart;
    int offset = 176;
    for (const auto& [length, block] : udf::DataExtents(File->FileSize, position)) {
        qToLittleEndian<quint32>(length, Sector + offset);
        qToLittleEndian<quint32>(block, Sector + offset + 4);
        offset += 8;
    }
    MakeDescriptorTag(Sector, 261, 2032, Lb(File->UDFFileInfo.FileICB_LSOffsetWRTSession));
}

// Builds the identifier descriptors of one folder in memory, padded to whole sectors, for
// ProduceSector to hand out one by one. The sector count must match what CountFolder reserved.
void TUDFGenerator::BuildDirData(pDirEntry Dir)
{
    const UDFDirectoryInformation& info = Dir->UDFDirInfo;
    const qint64 sectors = (info.InformationLength + kSector - 1) / kSector;
    FDirData = QByteArray(sectors * kSector, '\0');
    quint8* base = reinterpret_cast<quint8*>(FDirData.data());
    const quint32 dataLb = Lb(info.DirData_LSOffsetWRTSession);
    qint64 pos = 0;

    auto fid = [&](quint8 characteristics, const QString* name, quint32 icbLb) {
        quint8* p = base + pos;
        qToLittleEndian<quint16>(1, p + 16);
        p[18] = characteristics;
        int nameLength = 0;
        if (name)
            nameLength =
                udf::CompressUnicode(int(name->size()), 16, reinterpret_cast<const char16_t*>(name->utf16()), p + 38);
        // One byte holds the length, so 1 + 2 * n must not exceed 255: names of up to 127 units.
        p[19] = quint8(nameLength);
        LongAd(p + 20, kSector, icbLb);
        qToLittleEndian<quint16>(0, p + 36);
        const int total = 4 * ((38 + nameLength + 3) / 4);
        // Descriptors run on across sector boundaries; the tag names the block where one starts,
        // so position 2040 still belongs to the first.
        MakeDescriptorTag(p, 257, quint32(total - 16), dataLb + quint32(pos / kSector));
        pos += total;
    };

    // The parent's descriptor comes first, without a name; 0x0A combines the directory and parent
    // bits. Parent is followed for the root as well, so it must be set there.
    fid(0x0A, nullptr, Lb(Dir->Parent->UDFDirInfo.DirICB_LSOffsetWRTSession));
    for (pFileEntry e = Dir->Files; e; e = e->NextFile) {
        if (e->DirRecord)
            fid(0x02, &e->UDFName, Lb(e->DirRecord->UDFDirInfo.DirICB_LSOffsetWRTSession));
        else
            fid(0x00, &e->UDFName, Lb(e->UDFFileInfo.FileICB_LSOffsetWRTSession));
    }
    FDirDataSector = 0;
}
