/*
 * Lists optical drives, opens one by its path and asks it for its table of contents, CD-Text,
 * sectors, sessions and track extents. Every command passes through Run, which hands it to the
 * ScsiTarget the reader owns and keeps the sense of the last one. The decoders are free functions
 * that work on plain bytes, so they need no drive. Both TOC forms run through one descriptor walk,
 * which collects tracks and lead-outs before SettleTracks works out the ends. Failures come back
 * as false, zero, null or an empty result.
 */
#include "engine/dbeCDReader.h"

#include "foundation/AnsiCodePage.h"
#include "platform/MmcOpcodes.h"
#include "platform/VirtualDrive.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace {

// An MSF address of the TOC as a block address; -1 when it is no address.
int64_t MsfToLba(uint8_t M, uint8_t S, uint8_t F)
{
    // Seconds run to 59 and frames to 74. Address 0 lies at 00:02:00, since (0 * 60 + 2) * 75 + 0
    // - 150 = 0; an earlier time comes out negative, so callers must test the sign.
    if (S >= 60 || F >= 75)
        return -1;
    return (int64_t(M) * 60 + S) * 75 + F - 150;
}

// Ends every track at the next track of its session or the session's lead-out.
bool SettleTracks(std::vector<TCdTrack> Tracks, const std::map<int, uint32_t>& LeadOuts, TCdToc& Toc)
{
    // Puts the result in track order. The ends don't rely on it: each is the smallest later start
    // in the session, capped by the lead-out. Starts 0 and 15000 with lead-out 30000 end at 15000
    // and 30000.
    std::sort(Tracks.begin(), Tracks.end(), [](const TCdTrack& a, const TCdTrack& b) { return a.Number < b.Number; });
    Toc = {};
    for (const TCdTrack& t : Tracks) {
        const auto lead = LeadOuts.find(t.Session);
        // Without its session's lead-out a last track would have no end, so the tracks of such a
        // session are dropped.
        if (lead == LeadOuts.end())
            continue;
        uint32_t end = lead->second;
        for (const TCdTrack& u : Tracks)
            if (u.Session == t.Session && u.Start > t.Start)
                end = std::min(end, u.Start);
        // A lead-out at or before the start would leave no sectors, and End - Start would wrap in
        // unsigned arithmetic.
        if (end <= t.Start)
            continue;
        TCdTrack kept = t;
        kept.End = end;
        Toc.Tracks.push_back(kept);
        // The highest session number among the kept tracks, not a count of sessions.
        Toc.Sessions = std::max(Toc.Sessions, t.Session);
    }
    return !Toc.Tracks.empty();
}

// Walks the descriptors of a READ TOC response, as far as both its length
// field and the bytes that came allow, and settles the tracks they name.
// Each descriptor names a track (the first naming of a number counts) or a
// session's lead-out (the first one counts).
template <typename TReadOne>
bool DecodeDescriptors(const uint8_t* Data, size_t Size, size_t Step, TCdToc& Toc, TReadOne ReadOne)
{
    Toc = {};
    if (!Data || Size < 4)
        return false;
    // The length field does not count its own two bytes: one 11-byte descriptor after the 4-byte
    // header gives 13, so the data ends at 15. A descriptor cut off by that end is not read.
    const size_t end = std::min(Size, size_t(qFromBigEndian<quint16>(Data)) + 2);
    std::vector<TCdTrack> tracks;
    std::set<int> numbers;
    std::map<int, uint32_t> leadOuts;
    const auto track = [&](int Number, int Session, uint8_t Control, uint32_t Start) {
        // The range test also drops the full TOC's special points, such as 0xA0 (160). The insert
        // comes last so that a rejected number never enters the set.
        if (Number < 1 || Number > 99 || !numbers.insert(Number).second)
            return;
        TCdTrack t;
        t.Number = Number;
        t.Session = Session;
        t.Control = Control & 0x0F;
        t.Start = Start;
        tracks.push_back(t);
    };
    const auto leadOut = [&](int Session, uint32_t Lba) { leadOuts.emplace(Session, Lba); };
    for (size_t at = 4; at + Step <= end; at += Step)
        ReadOne(Data + at, track, leadOut);
    return SettleTracks(tracks, leadOuts, Toc);
}

} // namespace

bool DecodeFullToc(const uint8_t* Data, size_t Size, TCdToc& Toc)
{
    return DecodeDescriptors(Data, Size, 11, Toc, [](const uint8_t* d, auto& Track, auto& LeadOut) {
        const int session = d[0];
        const uint8_t point = d[3];
        // The high half of byte 1 tells what kind of entry this is; the ones with 1 carry the
        // positions used here.
        if ((d[1] >> 4) != 1 || session < 1 || session > 99)
            return;
        const int64_t lba = MsfToLba(d[8], d[9], d[10]);
        // A lead-out at address 0 falls through to Track, which refuses 0xA2 as a number above 99.
        if (point == 0xA2 && lba > 0)
            LeadOut(session, uint32_t(lba));
        else if (lba >= 0)
            Track(point, session, d[1], uint32_t(lba));
    });
}

bool DecodeTrackToc(const uint8_t* Data, size_t Size, TCdToc& Toc)
{
    // This form names no session, so all tracks and the lead-out go under session 1. Its addresses
    // are read as block addresses because ReadToc leaves the MSF bit clear when asking for it.
    return DecodeDescriptors(Data, Size, 8, Toc, [](const uint8_t* d, auto& Track, auto& LeadOut) {
        const uint32_t lba = qFromBigEndian<quint32>(d + 4);
        if (d[2] == 0xAA)
            LeadOut(1, lba);
        else
            Track(d[2], 1, d[1], lba);
    });
}

QStringList DecodeCdText(const QByteArray& Packs)
{
    static const char* const kNames[] = {"TITLE", "PERFORMER", "SONGWRITER", "COMPOSER", "ARRANGER", "MESSAGE"};
    constexpr int kLongestText = 1024;
    struct TypeState {
        int nextSequence = -1;
        int track = 0;
        bool skipping = false; // inside a text whose start was lost
        QByteArray text;
        QByteArray previous;
        std::map<int, QString> found;
    };
    // Each text kind keeps its own state, so a pack lost in one kind does not disturb the others.
    TypeState states[6];
    int lastTrack = -1; // from the size information, when it came whole
    const auto* p = reinterpret_cast<const uint8_t*>(Packs.constData());
    for (qsizetype at = 0; at + 18 <= Packs.size(); at += 18) {
        const uint8_t* pack = p + at;
        const uint8_t type = pack[0];
        if ((type < 0x80 || type > 0x85) && type != 0x8F)
            continue;
        if (((pack[3] >> 4) & 7) != 0 || (pack[3] & 0x80))
            continue; // other language blocks and double-byte text are not shown
        // CRC-16 with polynomial 0x1021 over the first 16 bytes, stored inverted in the last two.
        // A damaged pack is skipped and then shows as a sequence gap at the next pack of its kind.
        uint16_t crc = 0;
        for (int i = 0; i < 16; ++i) {
            crc ^= uint16_t(pack[i]) << 8;
            for (int b = 0; b < 8; ++b)
                crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
        }
        if (uint16_t(~crc) != qFromBigEndian<quint16>(pack + 16))
            continue;
        if (type == 0x8F) {
            if (pack[1] == 0 && pack[6] <= 99)
                lastTrack = pack[6];
            continue;
        }
        TypeState& s = states[type - 0x80];
        // The initial -1 matches no byte, so the first pack of a kind also takes its track number
        // from here. A nonzero low half of byte 3 means the pack begins inside a text, whose
        // remainder is skipped up to its NUL.
        if (pack[2] != s.nextSequence) {
            // A pack was lost before this one: start again where this one says.
            s.text.clear();
            s.track = pack[1];
            s.skipping = (pack[3] & 0x0F) != 0;
        }
        // Sequence numbers are one byte, so 255 is followed by 0.
        s.nextSequence = (pack[2] + 1) & 0xFF;
        // A NUL ends a text and moves on to the next track: "A", NUL, "B", NUL from track 1 gives
        // A to track 1 and B to track 2. A text without its NUL yet carries on into the next pack.
        for (int i = 4; i < 16; ++i) {
            const char c = char(pack[i]);
            if (s.skipping) {
                if (c == 0) {
                    s.skipping = false;
                    ++s.track;
                }
                continue;
            }
            if (c != 0) {
                // Bytes past the limit are dropped, but the text still runs to its NUL, so the
                // track count stays right.
                if (s.text.size() < kLongestText)
                    s.text.append(c);
                continue;
            }
            // A lone tab means the same text as the track before. The resolved text is what gets
            // remembered, so several tabs in a row repeat it.
            const QByteArray value = s.text == "\t" ? s.previous : s.text;
            if (s.track <= 99 && !s.found.count(s.track))
                s.found[s.track] = AnsiToUnicode(value);
            s.previous = value;
            s.text.clear();
            ++s.track;
        }
    }
    // The last pack of a kind is padded with NULs, which read as empty texts
    // of tracks the disc does not have.
    QStringList out;
    for (int k = 0; k < 6; ++k) {
        // Without size information the last track is the highest one with a non-empty text of this
        // kind; the map runs in ascending order, so the final assignment wins. If there is none,
        // -1 keeps the whole kind out.
        int last = lastTrack;
        if (last < 0)
            for (const auto& [track, value] : states[k].found)
                if (!value.isEmpty())
                    last = track;
        for (const auto& [track, value] : states[k].found)
            if (track <= last)
                out << QString::fromLatin1(kNames[k]) + QString::number(track) + QLatin1Char('=') + value;
    }
    return out;
}

QStringList OpticalDrivePaths()
{
    QStringList paths;
    for (const ScsiDriveInfo& d : ListOpticalDrives())
        paths << d.path;
    for (const ScsiDriveInfo& d : vdrive::ListVirtualDrives(vdrive::VirtualDrivesRoot()))
        paths << d.path;
    return paths;
}

// Run uses the target without a null check, so it must not be null; Open builds a reader only
// after the target has opened.
TCdReader::TCdReader(std::unique_ptr<ScsiTarget> Target) : FTarget(std::move(Target)) {}

std::unique_ptr<TCdReader> TCdReader::Open(const QString& DevicePath)
{
    // The drives are listed afresh and the path must match exactly, so a drive that has gone since
    // gives null.
    std::vector<ScsiDriveInfo> drives = ListOpticalDrives();
    if (!vdrive::VirtualDrivesRoot().isEmpty())
        for (const ScsiDriveInfo& v : vdrive::ListVirtualDrives(vdrive::VirtualDrivesRoot()))
            drives.push_back(v);
    for (const ScsiDriveInfo& d : drives)
        if (d.path == DevicePath) {
            auto target = OpenScsiTarget(d);
            if (!target)
                return nullptr;
            return std::make_unique<TCdReader>(std::move(target));
        }
    return nullptr;
}

bool TCdReader::Run(const uint8_t* Cdb, int Length, uint8_t* Buffer, uint32_t Bytes, uint32_t TimeoutMs)
{
    ScsiRequest r;
    r.cdb = Cdb;
    r.cdbLength = Length;
    // Zero Bytes means a command without a data phase; otherwise Buffer must have room for Bytes.
    r.direction = Bytes ? ScsiDirection::In : ScsiDirection::None;
    r.buffer = Buffer;
    r.length = Bytes;
    r.timeoutMs = TimeoutMs;
    const ScsiResult result = FTarget->Execute(r);
    // Replaced by each command, successful ones too, so a sense must be picked up before the next
    // command.
    FLastSense = result.Sense();
    return result.Ok();
}

bool TCdReader::TestUnitReady()
{
    const uint8_t cdb[6] = {MmcOp::TestUnitReady};
    return Run(cdb, 6, nullptr, 0);
}

bool TCdReader::ReadToc(TCdToc& Toc)
{
    // The full TOC is tried first because it tells the sessions apart. The plain one follows when
    // the command fails or no track can be settled from its answer.
    std::vector<uint8_t> data(4 + 11 * 400, 0);
    uint8_t cdb[10] = {MmcOp::ReadToc, 0x02, 0x02};
    qToBigEndian<quint16>(uint16_t(data.size()), cdb + 7);
    if (Run(cdb, 10, data.data(), uint32_t(data.size())) && DecodeFullToc(data.data(), data.size(), Toc))
        return true;
    // Clears what the first answer left, so that none of it can be decoded as plain descriptors.
    std::fill(data.begin(), data.end(), 0);
    uint8_t plain[10] = {MmcOp::ReadToc, 0x00, 0x00, 0, 0, 0, 1};
    // Room for the header, 99 tracks and the lead-out: 4 + 8 * 100 = 804 bytes.
    qToBigEndian<quint16>(uint16_t(4 + 8 * 100), plain + 7);
    return Run(plain, 10, data.data(), 4 + 8 * 100) && DecodeTrackToc(data.data(), 4 + 8 * 100, Toc);
}

QByteArray TCdReader::ReadCdText()
{
    // Holds the 4-byte header and 1024 packs of 18 bytes. The header is cut off on return, since
    // DecodeCdText expects the packs alone.
    std::vector<uint8_t> data(4 + 18 * 2048 / 2, 0);
    uint8_t cdb[10] = {MmcOp::ReadToc, 0x00, 0x05};
    qToBigEndian<quint16>(uint16_t(std::min<size_t>(data.size(), 0xFFFF)), cdb + 7);
    if (!Run(cdb, 10, data.data(), uint32_t(data.size())))
        return {};
    const size_t length = std::min(data.size(), size_t(qFromBigEndian<quint16>(data.data())) + 2);
    if (length <= 4)
        return {};
    return QByteArray(reinterpret_cast<const char*>(data.data()) + 4, qsizetype(length - 4));
}

bool TCdReader::ReadCD(uint32_t Lba, uint32_t Count, uint8_t* Buffer)
{
    uint8_t cdb[12] = {MmcOp::ReadCd, 0x04}; // expected sector type: CD-DA
    qToBigEndian<quint32>(Lba, cdb + 2);
    // The count field has 24 bits, so a larger Count would lose its top byte here while the
    // transfer length would not.
    cdb[6] = uint8_t(Count >> 16);
    cdb[7] = uint8_t(Count >> 8);
    cdb[8] = uint8_t(Count);
    cdb[9] = 0x10; // user data: the whole 2352 bytes of an audio sector
    return Run(cdb, 12, Buffer, Count * kCDDASectorSize);
}

bool TCdReader::Read10(uint32_t Lba, uint16_t Count, uint8_t* Buffer)
{
    uint8_t cdb[10] = {MmcOp::Read10};
    qToBigEndian<quint32>(Lba, cdb + 2);
    qToBigEndian<quint16>(Count, cdb + 7);
    return Run(cdb, 10, Buffer, uint32_t(Count) * 2048);
}

bool TCdReader::ReadCapacity(uint32_t& Blocks)
{
    uint8_t data[8] = {};
    const uint8_t cdb[10] = {MmcOp::ReadCapacity};
    if (!Run(cdb, 10, data, 8))
        return false;
    const uint32_t last = qFromBigEndian<quint32>(data);
    // The drive reports its last block, so 299 means 300 blocks. 0xFFFFFFFF stays as it is because
    // adding one would wrap to 0.
    Blocks = last == 0xFFFFFFFF ? last : last + 1;
    return true;
}

uint32_t TCdReader::LastSessionStart()
{
    uint8_t toc[12] = {};
    const uint8_t cdb[10] = {MmcOp::ReadToc, 0x00, 0x01, 0, 0, 0, 0, 0, 12};
    // A full answer is 12 bytes, 10 after the length field. The 0 returned on failure reads like a
    // disc whose last session starts at 0.
    if (Run(cdb, 10, toc, 12) && qFromBigEndian<quint16>(toc) >= 10)
        return qFromBigEndian<quint32>(toc + 8);
    return 0;
}

uint32_t TCdReader::LastSessionVolumeSize()
{
    const uint32_t start = LastSessionStart();
    std::vector<uint8_t> sector(2048);
    // Volume descriptors begin 16 sectors into the session. The walk stops at the primary one
    // (type 1), whose volume size in blocks is at byte 80, or gives 0 at the terminator (0xFF), a
    // foreign sector or a read error.
    for (uint32_t k = 16; k < 32; ++k) {
        if (!Read10(start + k, 1, sector.data()))
            return 0;
        if (std::memcmp(sector.data() + 1, "CD001", 5) != 0 || sector[0] == 0xFF)
            return 0;
        if (sector[0] == 1)
            return qFromLittleEndian<quint32>(sector.data() + 80);
    }
    return 0;
}

std::vector<std::pair<uint32_t, uint32_t>> TCdReader::TrackExtents()
{
    std::vector<std::pair<uint32_t, uint32_t>> out;
    uint8_t info[34] = {};
    const uint8_t disc[10] = {MmcOp::ReadDiscInformation, 0, 0, 0, 0, 0, 0, 0, 34};
    if (!Run(disc, 10, info, 34))
        return out;
    // The number is split into a low byte at 6 and a high byte at 11: 0x05 and 0x01 give 261.
    const int last = info[6] | (info[11] << 8); // last track in the last session
    for (int n = 1; n <= last && n <= 0xFFFF; ++n) {
        uint8_t t[36] = {};
        uint8_t cdb[10] = {MmcOp::ReadTrackInformation, 0x01};
        qToBigEndian<quint32>(uint32_t(n), cdb + 2);
        cdb[8] = 36;
        // A track that can't be queried is left out, so a position in the result does not tell the
        // track number.
        if (!Run(cdb, 10, t, 36))
            continue;
        if (t[6] & 0x40)
            continue; // blank: nothing recorded there yet
        const uint32_t start = qFromBigEndian<quint32>(t + 8);
        uint32_t size = qFromBigEndian<quint32>(t + 24);
        const uint32_t lastRecorded = qFromBigEndian<quint32>(t + 28);
        // Byte 7 says whether the last recorded address is valid. Start 1000 and last 1499 cut a
        // size of 2000 to 500; the comparison with start keeps the subtraction from wrapping.
        if ((t[7] & 0x02) && lastRecorded >= start) // the better end of an open track
            size = std::min<uint32_t>(size, lastRecorded - start + 1);
        out.emplace_back(start, size);
    }
    return out;
}

bool TCdReader::DiscUsed()
{
    uint8_t config[8] = {};
    const uint8_t get[10] = {MmcOp::GetConfiguration, 0x02, 0, 0, 0, 0, 0, 0, 8};
    // When the profile can't be read, 0 sends the medium down the disc status road.
    const uint16_t profile = Run(get, 10, config, 8) ? qFromBigEndian<quint16>(config + 6) : 0;
    const bool overwritable =
        profile == 0x12 || profile == 0x13 || profile == 0x1A || profile == 0x2A || profile == 0x43;
    if (!overwritable) {
        uint8_t info[34] = {};
        const uint8_t disc[10] = {MmcOp::ReadDiscInformation, 0, 0, 0, 0, 0, 0, 0, 34};
        // The low two bits are the disc status, 0 being blank. A failed command also gives false,
        // so false does not prove the disc empty.
        return Run(disc, 10, info, 34) && (info[2] & 3) != 0;
    }
    std::vector<uint8_t> sector(2048);
    if (!Read10(16, 1, sector.data()))
        return false;
    // Overwritable media are judged by content: sector 16 must carry an ISO 9660 or UDF identifier
    // in bytes 1 to 5.
    for (const char* id : {"CD001", "BEA01", "NSR02", "NSR03"})
        if (std::memcmp(sector.data() + 1, id, 5) == 0)
            return true;
    return false;
}

bool TCdReader::LoadMedium()
{
    // Byte 1 asks for an immediate return, so success means the command was accepted, not that the
    // medium is ready. Byte 4 combines load with start; EjectMedium sends the load/eject bit
    // without start.
    const uint8_t cdb[6] = {MmcOp::StartStopUnit, 0x01, 0, 0, 0x03};
    return Run(cdb, 6, nullptr, 0);
}

bool TCdReader::EjectMedium()
{
    const uint8_t cdb[6] = {MmcOp::StartStopUnit, 0x01, 0, 0, 0x02};
    return Run(cdb, 6, nullptr, 0);
}
