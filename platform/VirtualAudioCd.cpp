/*
 * Answers the disc-reading commands of a virtual drive whose disc has audio tracks, and builds
 * such discs. A request first has to pass the inner target's readiness test; the medium is then
 * loaded from the drive folder and reduced to its recorded tracks, and the answer is worked out
 * from that list or the request goes on to the inner target. The target keeps no copy of the disc
 * between commands, so a change in the folder counts from the next one. When a disc is built, the
 * sectors are written first and the medium description last, with CD-Text stored as finished packs
 * that the table of contents sends as they are.
 */
#include "platform/VirtualAudioCd.h"

#include "platform/MmcOpcodes.h"
#include "platform/VirtualDrive.h"
#include "platform/VirtualMedium.h"
#include "platform/VirtualWriterCommand.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace vdrive {

namespace {

using MmcOp::Read10;
using MmcOp::Read12;
using MmcOp::ReadCapacity;
using MmcOp::ReadCd;
using MmcOp::ReadToc;
using MmcOp::ReadTrackInformation;
using writer::be24;
using writer::DataIn;
using writer::putAddress;

const QString kAudioFileKey = QStringLiteral("audioFile");
const QString kPacksKey = QStringLiteral("cdTextPacks");

bool IsAudio(const Track& t)
{
    return t.mode == QLatin1String("audio");
}

uint8_t ControlOf(const Track& t)
{
    // Two-channel audio without pre-emphasis; a data track recorded uninterrupted.
    return IsAudio(t) ? 0x00 : 0x04;
}

void PutMsf(uint8_t* p, uint32_t lba)
{
    // Disc time starts 150 frames before block 0, at 75 frames a second: block 0 is 0:02:00, and
    // block 4500 gives 4650, which is 1:02:00.
    const uint32_t a = lba + 150;
    p[0] = uint8_t(a / (60 * 75));
    p[1] = uint8_t((a / 75) % 60);
    p[2] = uint8_t(a % 75);
}

// The disc as the table of contents shows it.
struct Layout {
    std::vector<Track> tracks; // recorded tracks in order
    // The highest session number among the recorded tracks, not a count of them.
    int sessions = 0;

    // The index of the recorded track that holds a block, or -1 for a block in a gap. With audio
    // ending at block 1000 and a data track starting at 12400, block 5000 gives -1.
    int TrackAt(uint32_t lba) const
    {
        for (size_t i = 0; i < tracks.size(); ++i)
            if (lba >= tracks[i].start && lba < tracks[i].start + tracks[i].written)
                return int(i);
        return -1;
    }
    int FirstOfSession(int s) const
    {
        for (size_t i = 0; i < tracks.size(); ++i)
            if (tracks[i].session == s)
                return int(i);
        return -1;
    }
    int LastOfSession(int s) const
    {
        int last = -1;
        for (size_t i = 0; i < tracks.size(); ++i)
            if (tracks[i].session == s)
                last = int(i);
        return last;
    }
    // The first block after the session's last recorded track, or 0 if the session has none.
    uint32_t LeadOut(int s) const
    {
        const int last = LastOfSession(s);
        return last < 0 ? 0 : tracks[last].start + tracks[last].written;
    }
};

// Leaves out tracks with nothing written. Track numbers in the answers are indexes into this list
// plus one, and later code may rely on every track holding at least one block.
Layout LayoutOf(const Medium& m)
{
    Layout l;
    for (const Track& t : m.tracks)
        if (t.written > 0) {
            l.tracks.push_back(t);
            l.sessions = std::max(l.sessions, t.session);
        }
    return l;
}

// Wraps and owns another target. The folder must be the one the inner target serves, because
// readiness is judged by the inner target and the contents are read through FDrive.
class AudioCdTarget final : public ScsiTarget {
public:
    AudioCdTarget(std::unique_ptr<ScsiTarget> inner, const QString& folder) : FInner(std::move(inner)), FDrive(folder)
    {
    }

    ScsiResult Execute(const ScsiRequest& r) override;

private:
    std::unique_ptr<ScsiTarget> FInner;
    VirtualDrive FDrive;

    ScsiResult AnswerReadCd(const ScsiRequest& r, const Medium& m, const Layout& l);
    ScsiResult AnswerReadToc(const ScsiRequest& r, const Medium& m, const Layout& l);
    ScsiResult TrackInformation(const ScsiRequest& r, const Layout& l, int index);
    std::optional<SenseCode> StrikeReadCdFault(uint32_t lba, uint32_t count);
};

// Sorts requests into those answered here and those passed on. Leaving the switch with break means
// the inner target answers, so a new case has to return when it has built its own result.
ScsiResult AudioCdTarget::Execute(const ScsiRequest& r)
{
    // The commands handled below are read up to byte 9 of the command block, so shorter ones go
    // straight on.
    if (!r.cdb || r.cdbLength < 10)
        return FInner->Execute(r);
    const uint8_t op = r.cdb[0];
    if (op != Read10 && op != Read12 && op != ReadToc && op != ReadCd && op != ReadCapacity &&
        op != ReadTrackInformation)
        return FInner->Execute(r);
    // AnswerReadCd reads byte 10, which a ten-byte command block does not have.
    if (op == ReadCd && r.cdbLength < 12)
        return ScsiResult::Check(Sense::InvalidOpcode);
    if (!FDrive.Config().Supports(op))
        return ScsiResult::Check(Sense::InvalidOpcode);

    // The drive's own state (tray, disc, busy, injected faults) decides first.
    uint8_t tur[6] = {};
    ScsiRequest ready;
    ready.cdb = tur;
    ready.cdbLength = 6;
    // Six zero bytes are TEST UNIT READY. If it fails, its result becomes the answer to r.
    const ScsiResult state = FInner->Execute(ready);
    if (!state.Ok())
        return state;
    const auto medium = FDrive.LoadMedium();
    if (!medium)
        return FInner->Execute(r);
    const Layout layout = LayoutOf(*medium);
    const bool audio = std::any_of(layout.tracks.begin(), layout.tracks.end(), IsAudio);
    const uint8_t* cdb = r.cdb;

    switch (op) {
    case ReadCd:
        return AnswerReadCd(r, *medium, layout);
    case ReadCapacity: {
        std::vector<uint8_t> data(8, 0);
        // READ CAPACITY reports the last block's address, not the number of blocks: a recorded end
        // of 300 gives 299. An empty disc gives 0, since subtracting would wrap.
        const uint32_t end = medium->RecordedEnd();
        qToBigEndian<quint32>(end ? end - 1 : 0, data.data());
        qToBigEndian<quint32>(kBlockSize, data.data() + 4);
        return DataIn(r, data, 8);
    }
    case Read10:
    case Read12: {
        if (!audio)
            break;
        const uint32_t lba = qFromBigEndian<quint32>(cdb + 2);
        const uint32_t count = op == Read10 ? qFromBigEndian<quint16>(cdb + 7) : qFromBigEndian<quint32>(cdb + 6);
        // Refuses a read that touches an audio track even in part. The sums are made in 64 bits so
        // that an address near the top of the range cannot wrap. For a track starting at 100, ten
        // blocks from 90 end just before it and pass, while eleven are refused.
        for (const Track& t : layout.tracks)
            if (IsAudio(t) && uint64_t(lba) < uint64_t(t.start) + t.written && uint64_t(lba) + count > t.start)
                return ScsiResult::Check(Sense::IllegalModeForTrack);
        break;
    }
    case ReadToc: {
        // AnswerReadToc works out the format again in the same way, so the two places must change
        // together. In the older place 0x80 in byte 9 gives format 2.
        uint8_t format = cdb[2] & 0x0F;
        if (format == 0 && (cdb[9] & 0xC0))
            format = cdb[9] >> 6; // the older place of the format
        // Formats 2 and 5 are answered here for data discs too; the other formats of a disc
        // without audio stay with the inner target.
        if (audio || format == 2 || format == 5)
            return AnswerReadToc(r, *medium, layout);
        break;
    }
    case ReadTrackInformation: {
        const uint32_t value = qFromBigEndian<quint32>(cdb + 2);
        int index = -1;
        // Address type 1 names a track number and type 0 a block. Other types, numbers out of
        // range and data tracks leave the case without an answer.
        if ((cdb[1] & 3) == 1 && value >= 1 && value <= layout.tracks.size())
            index = int(value) - 1;
        else if ((cdb[1] & 3) == 0)
            index = layout.TrackAt(value);
        if (index >= 0 && IsAudio(layout.tracks[index]))
            return TrackInformation(r, layout, index);
        break;
    }
    default:
        break;
    }
    return FInner->Execute(r);
}

// Looks for the first fault aimed at READ CD that overlaps the blocks asked for, and gives its
// sense. The counters live in the faults file, so each change is stored at once and the next
// command sees it.
std::optional<SenseCode> AudioCdTarget::StrikeReadCdFault(uint32_t lba, uint32_t count)
{
    std::vector<Fault> faults = FDrive.Faults();
    for (size_t i = 0; i < faults.size(); ++i) {
        Fault& f = faults[i];
        // A fault for any command has already had its chance at the readiness test.
        if (f.opcode != ReadCd)
            continue;
        // The last block of the range, in 64 bits against wrapping: five blocks from 10 end at 14,
        // so a fault from 14 on is struck.
        const uint64_t last = uint64_t(lba) + (count ? count : 1) - 1;
        if (last < f.from || lba > f.to)
            continue;
        // A fault still waiting uses up one matching command and lets it pass, but a later fault
        // in the list may strike the same command.
        if (f.after > 0) {
            --f.after;
            FDrive.SetFaults(faults);
            continue;
        }
        // Copied before the erase, which would leave f referring to another element or to none.
        const SenseCode sense = f.sense;
        // A times of 1 drops to 0 and the fault goes; a times of 0 or less is not counted down, so
        // that fault stays.
        if (f.times > 0 && --f.times == 0)
            faults.erase(faults.begin() + long(i));
        FDrive.SetFaults(faults);
        return sense;
    }
    return std::nullopt;
}

// Works in two passes over the blocks: the first checks each one and adds up the size, the second
// fills the buffer. A wrong address, type or length is thus refused before a byte is written. The
// range may run from one track into the next.
ScsiResult AudioCdTarget::AnswerReadCd(const ScsiRequest& r, const Medium& m, const Layout& l)
{
    const uint8_t* cdb = r.cdb;
    const uint8_t type = (cdb[1] >> 2) & 7; // 0 any, 1 CD-DA, 2 mode 1
    const uint32_t lba = qFromBigEndian<quint32>(cdb + 2);
    const uint32_t count = be24(cdb + 6);
    // The bits that choose the parts of the sector: 0x10 is user data alone, 0xF8 is the whole
    // sector with sync, headers and EDC/ECC.
    const uint8_t fields = cdb[9] & 0xF8;
    // Subchannel data is not given, and only the three sector types named above are taken.
    if ((cdb[10] & 7) != 0 || type > 2)
        return ScsiResult::Check(Sense::InvalidFieldInCdb);
    // Asking for no sectors is a success and does not use up a fault.
    if (count == 0)
        return {};
    if (const auto fault = StrikeReadCdFault(lba, count))
        return ScsiResult::Check(*fault);

    // What each sector gives, checked before anything is read.
    uint64_t bytes = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const int t = l.TrackAt(lba + k);
        if (t < 0)
            return ScsiResult::Check(Sense::LbaOutOfRange);
        const bool isAudio = IsAudio(l.tracks[t]);
        if ((isAudio && type == 2) || (!isAudio && type == 1))
            return ScsiResult::Check(Sense::IllegalModeForTrack);
        // CD-DA has no headers to leave out, so any chosen field gives the full sector: two audio
        // sectors with 0x10 come to 4704 bytes.
        if (isAudio)
            bytes += fields ? kAudioSectorSize : 0;
        else if (fields == 0x10)
            bytes += kBlockSize;
        else if (fields == 0xF8)
            bytes += kAudioSectorSize;
        else if (fields != 0)
            return ScsiResult::Check(Sense::InvalidFieldInCdb);
    }
    // A request that chooses no fields transfers nothing, and then the buffer may be null.
    if (r.direction != ScsiDirection::In || (bytes && !r.buffer) || r.length < bytes)
        return ScsiResult::Check(Sense::InvalidFieldInCdb);

    QFile audio(FDrive.Folder() + QLatin1Char('/') + m.extra.value(kAudioFileKey).toString());
    uint8_t* out = r.buffer;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t at = lba + k;
        // The first pass has made sure that each of these blocks lies in a track, so the index is
        // not -1 here.
        const Track& t = l.tracks[l.TrackAt(at)];
        if (IsAudio(t)) {
            if (!fields)
                continue;
            // Opened at the first audio sector only, so a range of data blocks does without the
            // file.
            if (!audio.isOpen() && !audio.open(QIODevice::ReadOnly))
                return ScsiResult::Check(Sense::UnrecoveredReadError);
            // A run of audio sectors in one read.
            uint32_t run = 1;
            while (k + run < count && l.TrackAt(at + run) == l.TrackAt(at))
                ++run;
            const qint64 want = qint64(run) * kAudioSectorSize;
            if (!audio.seek(qint64(at) * kAudioSectorSize) || audio.read(reinterpret_cast<char*>(out), want) != want)
                return ScsiResult::Check(Sense::UnrecoveredReadError);
            out += want;
            // The loop adds the last step itself: a run of 3 moves k by 2 here.
            k += run - 1;
        } else if (fields) {
            // Where the user data goes: at the start of the output for 0x10, behind 12 sync and 4
            // header bytes for 0xF8.
            uint8_t* user = out;
            if (fields == 0xF8) {
                // Sync, header (address and mode 1), user data; EDC/ECC left zero.
                std::memset(out, 0, kAudioSectorSize);
                // The sync pattern is ten FF bytes between two zeros, and the zeros are there from
                // the memset.
                std::memset(out + 1, 0xFF, 10);
                PutMsf(out + 12, at);
                out[15] = 1;
                user = out + 16;
            }
            if (!FDrive.ReadBlocks(m, at, user, 1))
                return ScsiResult::Check(Sense::UnrecoveredReadError);
            out += fields == 0xF8 ? kAudioSectorSize : kBlockSize;
        }
    }
    ScsiResult result;
    // The length check before the second pass keeps this from going below zero.
    result.residual = int32_t(r.length - bytes);
    return result;
}

// Builds the table behind a four-byte header, whose length is filled in by finish once the entries
// are complete. Each format has its own entry layout, while the track numbers come from positions
// in l.
ScsiResult AudioCdTarget::AnswerReadToc(const ScsiRequest& r, const Medium& m, const Layout& l)
{
    const uint8_t* cdb = r.cdb;
    const bool msf = (cdb[1] & 0x02) != 0;
    uint8_t format = cdb[2] & 0x0F;
    if (format == 0 && (cdb[9] & 0xC0))
        format = cdb[9] >> 6;
    const uint16_t allocation = qFromBigEndian<quint16>(cdb + 7);
    const int n = int(l.tracks.size());
    std::vector<uint8_t> data(4, 0);
    auto finish = [&] {
        // The length field does not count its own two bytes: one track and the lead-out make 4 + 8
        // + 8 = 20 bytes and give 18. It covers the whole table, even when the allocation is
        // smaller.
        qToBigEndian<quint16>(uint16_t(data.size() - 2), data.data());
        return DataIn(r, data, allocation);
    };
    // The cases below take the first, last or newest track without checking again, so an
    // unrecorded disc ends here.
    if (n == 0)
        return ScsiResult::Check(Sense::InvalidFieldInCdb);

    switch (format) {
    case 0: {
        // The first track wanted. 0 and 1 both list them all, 3 on a disc of two tracks is
        // refused, and 0xAA lies above the track numbers of a CD, so only the lead-out is left.
        const int from = cdb[6];
        if (from > n && from != 0xAA)
            return ScsiResult::Check(Sense::InvalidFieldInCdb);
        data[2] = 1;
        data[3] = uint8_t(n);
        auto add = [&](uint8_t control, uint8_t number, uint32_t lba) {
            uint8_t d[8] = {};
            d[1] = uint8_t(0x10 | control);
            d[2] = number;
            putAddress(d + 4, lba, msf);
            data.insert(data.end(), d, d + 8);
        };
        for (int i = 0; i < n; ++i)
            if (i + 1 >= from)
                add(ControlOf(l.tracks[i]), uint8_t(i + 1), l.tracks[i].start);
        // The lead-out is that of the last session, and it takes the control bits of the disc's
        // last track.
        add(ControlOf(l.tracks.back()), 0xAA, l.LeadOut(l.sessions));
        return finish();
    }
    case 1: {
        data[2] = 1;
        data[3] = uint8_t(l.sessions);
        // Format 1 names the first track of the last session, which is where a reader looks for
        // the newest file system.
        const int first = l.FirstOfSession(l.sessions);
        uint8_t d[8] = {};
        d[1] = uint8_t(0x10 | ControlOf(l.tracks[first]));
        d[2] = uint8_t(first + 1);
        putAddress(d + 4, l.tracks[first].start, msf);
        data.insert(data.end(), d, d + 8);
        return finish();
    }
    case 2: {
        data[2] = 1;
        data[3] = uint8_t(l.sessions);
        auto add = [&](int session, uint8_t control, uint8_t point, const uint8_t p[3]) {
            uint8_t d[11] = {};
            d[0] = uint8_t(session);
            d[1] = uint8_t(0x10 | control);
            d[3] = point;
            d[8] = p[0];
            d[9] = p[1];
            d[10] = p[2];
            data.insert(data.end(), d, d + 11);
        };
        // For each session come the points A0 (first track), A1 (last track) and A2 (lead-out),
        // and then its tracks. This format gives its addresses as minutes, seconds and frames
        // whatever the MSF bit says.
        for (int s = 1; s <= l.sessions; ++s) {
            const int first = l.FirstOfSession(s);
            const int last = l.LastOfSession(s);
            // Session numbers may have holes when a session has no recorded track.
            if (first < 0)
                continue;
            const uint8_t a0[3] = {uint8_t(first + 1), uint8_t(s > 1 ? 0x20 : 0x00), 0};
            const uint8_t a1[3] = {uint8_t(last + 1), 0, 0};
            uint8_t a2[3];
            PutMsf(a2, l.LeadOut(s));
            add(s, ControlOf(l.tracks[first]), 0xA0, a0);
            add(s, ControlOf(l.tracks[last]), 0xA1, a1);
            add(s, ControlOf(l.tracks[last]), 0xA2, a2);
            // Counts on a session's tracks standing next to each other in the list.
            for (int i = first; i <= last; ++i) {
                uint8_t p[3];
                PutMsf(p, l.tracks[i].start);
                add(s, ControlOf(l.tracks[i]), uint8_t(i + 1), p);
            }
        }
        return finish();
    }
    case 5: {
        const QByteArray packs = QByteArray::fromHex(m.extra.value(kPacksKey).toString().toLatin1());
        // A disc without CD-Text refuses the format instead of sending an empty table.
        if (packs.isEmpty())
            return ScsiResult::Check(Sense::InvalidFieldInCdb);
        data.insert(data.end(), packs.begin(), packs.end());
        return finish();
    }
    default:
        return ScsiResult::Check(Sense::InvalidFieldInCdb);
    }
}

// Fills the 36-byte track block. The index must be valid and name an audio track, which Execute
// checks before the call.
ScsiResult AudioCdTarget::TrackInformation(const ScsiRequest& r, const Layout& l, int index)
{
    const Track& t = l.tracks[index];
    std::vector<uint8_t> data(36, 0);
    qToBigEndian<quint16>(34, data.data());
    data[2] = uint8_t(index + 1);
    data[3] = uint8_t(t.session);
    data[5] = ControlOf(t);
    data[6] = 0x0F; // no data mode: the track holds CD-DA
    data[7] = 0x02; // the last recorded address is valid
    qToBigEndian<quint32>(t.start, data.data() + 8);
    qToBigEndian<quint32>(t.written, data.data() + 24);
    // Cannot fall below the start, because the layout holds no track without blocks: start 0 with
    // 300 written gives 299.
    qToBigEndian<quint32>(t.start + t.written - 1, data.data() + 28);
    return DataIn(r, data, qFromBigEndian<quint16>(r.cdb + 7));
}

} // namespace

// A 16-bit CRC with polynomial 0x1021, highest bit first, starting at 0 and stored inverted.
// Sixteen zero bytes therefore give 0xFFFF, not 0.
uint16_t CdTextCrc(const uint8_t* pack)
{
    uint16_t crc = 0;
    for (int i = 0; i < 16; ++i) {
        crc ^= uint16_t(pack[i]) << 8;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return uint16_t(~crc);
}

QByteArray CdTextPacks(const std::vector<QByteArray>& titles, const std::vector<QByteArray>& performers)
{
    QByteArray out;
    // Runs on through all pack types, so each pack has its own number within the block.
    int sequence = 0;
    std::array<int, 16> perType{};
    auto pack = [&](uint8_t type, uint8_t track, uint8_t position, const uint8_t* text) {
        uint8_t p[18] = {};
        p[0] = type;
        p[1] = track;
        p[2] = uint8_t(sequence++);
        p[3] = position;
        std::memcpy(p + 4, text, 12);
        // Made last, because it covers the type, track, number, position and text set above.
        qToBigEndian<quint16>(CdTextCrc(p), p + 16);
        out.append(reinterpret_cast<const char*>(p), 18);
        ++perType[type & 0x0F];
    };
    auto textPacks = [&](uint8_t type, const std::vector<QByteArray>& texts) {
        if (texts.empty())
            return;
        // Every text ends with a NUL; a pack names the track whose text its
        // first byte belongs to and how far into that text it starts.
        struct Byte {
            uint8_t value;
            uint8_t track;
            int position;
        };
        // The texts are joined into one stream in which each byte remembers its origin, so a pack
        // may hold the end of one text and the start of the next. "Hi" and "Song" with their NULs
        // are 8 bytes and share one pack, filled up with 4 zeros.
        std::vector<Byte> stream;
        for (size_t t = 0; t < texts.size(); ++t) {
            for (int k = 0; k < texts[t].size(); ++k)
                stream.push_back({uint8_t(texts[t][k]), uint8_t(t), k});
            stream.push_back({0, uint8_t(t), int(texts[t].size())});
        }
        for (size_t i = 0; i < stream.size(); i += 12) {
            uint8_t text[12] = {};
            for (size_t j = 0; j < 12 && i + j < stream.size(); ++j)
                text[j] = stream[i + j].value;
            // The position stops at 15: a text of 30 bytes that begins a pack is cut at 0, 12 and
            // 24, and the packs say 0, 12 and 15.
            pack(type, stream[i].track, uint8_t(std::min(stream[i].position, 15)), text);
        }
    };
    textPacks(0x80, titles);
    textPacks(0x81, performers);

    uint8_t info[36] = {};
    info[0] = 0x00; // ISO 8859-1 as the code; the bytes are the disc's own
    info[1] = 1;
    // The last track's number; index 0 is the album, so eleven texts mean ten tracks.
    info[2] = uint8_t(std::max<size_t>(titles.size(), performers.size()) - 1);
    // The size packs count themselves and must be entered before the counts are copied, as pack()
    // has not made them yet.
    perType[15] = 3;
    for (int k = 0; k < 16; ++k)
        info[4 + k] = uint8_t(perType[k]);
    // The number of the last pack: after five text packs, numbered 0 to 4, the size packs are 5 to
    // 7, and 5 + 3 - 1 is 7.
    info[20] = uint8_t(sequence + 3 - 1);
    info[28] = 0x56; // Russian
    for (int k = 0; k < 3; ++k)
        pack(0x8F, uint8_t(k), 0, info + 12 * k);
    return out;
}

// The old disc goes first and the new description is saved last, so a failed write on the way
// returns false without describing a half-made disc.
bool InsertAudioCd(const VirtualDrive& drive, const AudioCdSpec& spec)
{
    drive.RemoveMedium();
    Medium m = Medium::Blank(MediumKind::CdRom);
    m.extra.insert(kAudioFileKey, QStringLiteral("audio.pcm"));
    QFile audio(drive.Folder() + QStringLiteral("/audio.pcm"));
    if (!audio.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    uint32_t at = 0;
    for (const AudioTrackSpec& track : spec.tracks) {
        // Rounded up to whole sectors, and at least one: 2353 bytes take two, and an empty track
        // gets one of silence, without which LayoutOf would drop it.
        const uint32_t sectors =
            uint32_t(std::max<qint64>(1, (track.pcm.size() + kAudioSectorSize - 1) / kAudioSectorSize));
        QByteArray padded = track.pcm;
        padded.append(QByteArray(qsizetype(sectors) * kAudioSectorSize - padded.size(), '\0'));
        if (!audio.seek(qint64(at) * kAudioSectorSize) || audio.write(padded) != padded.size())
            return false;
        Track t;
        t.session = 1;
        t.start = at;
        t.size = t.written = sectors;
        t.state = TrackState::Complete;
        t.mode = QStringLiteral("audio");
        m.tracks.push_back(t);
        at += sectors;
    }
    audio.close();
    m.closedSessions = 1;
    if (!spec.dataSession.isEmpty()) {
        const uint32_t blocks = uint32_t((spec.dataSession.size() + kBlockSize - 1) / kBlockSize);
        QByteArray data = spec.dataSession;
        data.append(QByteArray(qsizetype(blocks) * kBlockSize - data.size(), '\0'));
        Track t;
        t.session = 2;
        // With the audio ending at block 1000, the data track starts at 12400.
        t.start = at + kSessionGap;
        t.size = t.written = blocks;
        t.state = TrackState::Complete;
        // The data keeps its disc address in the data file, so READ CD finds it there by the same
        // block number.
        if (!drive.WriteBlocks(m, t.start, reinterpret_cast<const uint8_t*>(data.constData()), blocks))
            return false;
        m.tracks.push_back(t);
        m.closedSessions = 2;
        at = t.start + blocks;
    }
    m.capacity = at;
    m.finalized = true;
    if (spec.cdText) {
        // The album comes first because CdTextPacks takes index 0 as the album and the rest as
        // tracks.
        std::vector<QByteArray> titles{spec.albumTitle}, performers{spec.albumPerformer};
        for (const AudioTrackSpec& t : spec.tracks) {
            titles.push_back(t.title);
            performers.push_back(t.performer);
        }
        m.extra.insert(kPacksKey, QString::fromLatin1(CdTextPacks(titles, performers).toHex()));
    }
    return drive.SaveMedium(m);
}

std::unique_ptr<ScsiTarget> WithAudioCd(std::unique_ptr<ScsiTarget> inner, const QString& folder)
{
    // A null target is handed back unwrapped, since Execute calls the inner target without a
    // check.
    if (!inner)
        return inner;
    return std::make_unique<AudioCdTarget>(std::move(inner), folder);
}

} // namespace vdrive
