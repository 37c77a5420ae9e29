// What the host learns of the disc before it writes: the table of contents,
// the disc and track information, the format capacities, the buffer.

#include "platform/MmcOpcodes.h"
#include "platform/VirtualWriterCommand.h"

#include <algorithm>
#include <cstring>

namespace vdrive::writer {

namespace {

// Builds the replies that describe the loaded disc and the drive's buffer, each as a zeroed byte
// vector filled with big-endian fields at fixed offsets. DiscInformationCommands maps opcodes to
// these methods, which read the command block cdb and the shared state S and assign to neither.
// The four that describe the disc call NotReady() first and dereference S.medium after it; the
// buffer reply needs no disc. Each finished vector goes to DataIn together with the allocation
// length the host gave.
class DiscInfoFamily : Command {
public:
    explicit DiscInfoFamily(const Command& command) : Command(command) {}

    ScsiResult ReadFormatCapacities();
    ScsiResult ReadToc();
    ScsiResult ReadDiscInformation();
    ScsiResult ReadTrackInformation();
    ScsiResult ReadBufferCapacity();
};

} // namespace

ScsiResult DiscInfoFamily::ReadToc()
{
    if (const auto e = NotReady())
        return check(*e);
    const Medium& m = *S.medium;
    const bool msf = cdb[1] & 0x02;
    const int format = cdb[2] & 0x0F;
    const uint32_t allocation = qFromBigEndian<quint16>(cdb + 7);

    if (format == 4) {
        // ATIP exists only on recordable CDs; a pressed CD has none to give.
        if (m.Family() != MediumFamily::CD)
            return check(Sense::InvalidFieldInCdb);
        // The length field 2 covers just the two reserved bytes after it, so the host gets a valid
        // header with no ATIP data behind it.
        if (m.kind == MediumKind::CdRom)
            return DataIn({0x00, 0x02, 0x00, 0x00}, allocation);
        std::vector<uint8_t> d(28, 0);
        qToBigEndian<quint16>(26, d.data());
        d[4] = 0x80 | (5 << 4) | 0x02;
        d[5] = 0x40; // unrestricted use
        d[6] = 0x80 | (m.kind == MediumKind::CdRw ? 0x40 : 0x00);
        d[8] = 97; // lead-in start 97:26:66
        d[9] = 26;
        d[10] = 66;
        // putMsf fills a four-byte field, but the ATIP has three bytes for the lead-out, so the
        // leading byte is dropped.
        uint8_t leadOut[4];
        putMsf(leadOut, m.capacity);
        d[12] = leadOut[1];
        d[13] = leadOut[2];
        d[14] = leadOut[3];
        return DataIn(d, allocation);
    }
    if (format != 0 && format != 1)
        return check(Sense::InvalidFieldInCdb);

    // The table of contents lists the tracks of closed sessions; an
    // overwritable disc shows its formatted area as one track.
    struct Entry {
        int number;
        int session;
        uint32_t start;
        uint32_t end;
    };
    std::vector<Entry> entries;
    if (m.Overwritable()) {
        if (m.formatted)
            entries.push_back({1, 1, 0, m.formatted});
    } else {
        // Track numbers are the index plus one and count over the whole disc, not per session.
        // Tracks of a session still open are left out, so with one closed session a track of
        // session 2 does not appear.
        for (size_t i = 0; i < m.tracks.size(); ++i) {
            const Track& t = m.tracks[i];
            if (t.session <= m.closedSessions)
                entries.push_back({int(i) + 1, t.session, t.start, t.start + t.size});
        }
    }
    // A blank or unformatted disc, or one whose first session is still open, ends here. The code
    // below relies on it, because front() and back() need at least one entry.
    if (entries.empty())
        return check(Sense::InvalidFieldInCdb);
    const uint8_t control = 0x14; // ADR 1, data track

    std::vector<uint8_t> d(4, 0);
    // Format 1 names the first track of the last listed session, which a host needs to find the
    // newest file system. The search cannot fail, since the session number comes from the last
    // entry itself. The starting track in cdb[6] plays no part in this format.
    if (format == 1) {
        const int lastSession = entries.back().session;
        const auto first =
            std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.session == lastSession; });
        d.resize(12, 0);
        d[2] = 1;
        d[3] = uint8_t(lastSession);
        d[5] = control;
        d[6] = uint8_t(first->number);
        putAddress(d.data() + 8, first->start, msf);
        // The length field does not count its own two bytes: the reply has 12, so it says 10.
        qToBigEndian<quint16>(uint32_t(d.size() - 2), d.data());
        return DataIn(d, allocation);
    }
    const int startTrack = cdb[6];
    d[2] = uint8_t(entries.front().number);
    d[3] = uint8_t(entries.back().number);
    // 0xAA is the lead-out and is larger than a track number on the disc, so it is exempt from the
    // upper limit. Track 0 passes too and selects the whole list.
    if (startTrack != 0xAA && startTrack > entries.back().number)
        return check(Sense::InvalidFieldInCdb);
    // Appends one eight-byte track descriptor. The offset is taken before the resize, and d.data()
    // is fetched again after it because growing the vector may move its storage.
    const auto add = [&](int number, uint32_t address) {
        const size_t at = d.size();
        d.resize(at + 8, 0);
        d[at + 1] = control;
        d[at + 2] = uint8_t(number);
        putAddress(d.data() + at + 4, address, msf);
    };
    if (startTrack != 0xAA)
        for (const Entry& e : entries)
            if (e.number >= startTrack)
                add(e.number, e.start);
    // The lead-out is added whatever the starting track was, and begins where the last listed
    // track ends. With three tracks and starting track 2 the reply holds 2, 3 and 0xAA: 4 + 3 * 8
    // = 28 bytes, length field 26.
    add(0xAA, entries.back().end);
    qToBigEndian<quint16>(uint32_t(d.size() - 2), d.data());
    return DataIn(d, allocation);
}

ScsiResult DiscInfoFamily::ReadDiscInformation()
{
    if (const auto e = NotReady())
        return check(*e);
    if ((cdb[1] & 0x07) != 0)
        return check(Sense::InvalidFieldInCdb); // only the standard disc information
    const Medium& m = *S.medium;
    std::vector<uint8_t> d(34, 0);
    qToBigEndian<quint16>(32, d.data());
    // The defaults describe a finished disc: status 2 is complete, state 3 a complete last
    // session. The branches below change just what differs.
    int status = 2, lastState = 3, sessions = 1, firstInLast = 1, lastInLast = 1;
    // All ones means there is no next lead-in. Overwritable and finished discs keep this value.
    uint32_t nextLeadIn = 0xFFFFFFFF;
    if (m.Overwritable()) {
        // In restricted overwrite a partly formatted disc can still grow, so it counts as
        // appendable (1) until the formatted area reaches the capacity. Formatted DVD+RW reports
        // complete (2), the remaining overwritable kinds report 3, which stands for none of the
        // sequential states.
        if (m.restrictedOverwrite)
            status = m.formatted < m.capacity ? 1 : 2;
        else if (m.kind == MediumKind::DvdPlusRw)
            status = m.formatted ? 2 : 0;
        else
            status = m.formatted ? 3 : 0;
        lastState = status == 0 ? 0 : 3;
    } else if (m.ReadOnly() || m.finalized) {
        sessions = std::max(1, m.closedSessions);
        // Zero means not found yet, so the first matching track is kept and later ones of the same
        // session do not replace it.
        int first = 0;
        for (size_t i = 0; i < m.tracks.size(); ++i)
            if (m.tracks[i].session == sessions && first == 0)
                first = int(i) + 1;
        firstInLast = first ? first : 1;
        lastInLast = std::max(1, int(m.tracks.size()));
    } else if (m.Empty()) {
        status = 0;
        lastState = 0;
        nextLeadIn = 0;
    } else {
        status = 1;
        // The disc is appendable, so the open session counts as the last one although it is not
        // closed yet.
        sessions = m.OpenSession();
        const int open = m.OpenSession();
        int first = 0;
        for (size_t i = 0; i < m.tracks.size(); ++i)
            if (m.tracks[i].session == open && first == 0)
                first = int(i) + 1;
        // If the open session has no track yet, its state is empty (0) and its first track is the
        // invisible one. Otherwise the state is incomplete (1) and the first real track is named.
        lastState = first ? 1 : 0;
        firstInLast = first ? first : m.InvisibleTrackNumber();
        lastInLast = m.HasInvisibleTrack() ? m.InvisibleTrackNumber() : int(m.tracks.size());
        nextLeadIn = m.NextTrackStart();
    }
    // Bit 4 is the erasable flag, bits 2 and 3 the state of the last session, bits 0 and 1 the
    // disc status. A finished disc that cannot be erased gives (3 << 2) | 2 = 0x0E.
    d[2] = uint8_t((m.Info().erasable ? 0x10 : 0) | (lastState << 2) | status);
    d[3] = 1;
    // The reply keeps the low and the high byte of these three numbers five bytes apart, so they
    // cannot be written as 16-bit values.
    d[4] = uint8_t(sessions);
    d[9] = uint8_t(sessions >> 8);
    d[5] = uint8_t(firstInLast);
    d[10] = uint8_t(firstInLast >> 8);
    d[6] = uint8_t(lastInLast);
    d[11] = uint8_t(lastInLast >> 8);
    d[7] = 0x20; // unrestricted use
    if (m.kind == MediumKind::DvdPlusRw && m.formatted)
        d[7] |= 0x03; // background format complete
    const bool cd = m.Family() == MediumFamily::CD;
    // The all-ones marker is stored as it is even on a CD, since a conversion to minutes, seconds
    // and frames would destroy it. Real addresses on a CD go out as MSF, on other discs as block
    // numbers.
    if (nextLeadIn == 0xFFFFFFFF || !cd)
        qToBigEndian<quint32>(nextLeadIn, d.data() + 16);
    else
        putMsf(d.data() + 16, nextLeadIn);
    if (cd)
        putMsf(d.data() + 20, m.capacity);
    else
        qToBigEndian<quint32>(m.capacity, d.data() + 20);
    return DataIn(d, qFromBigEndian<quint16>(cdb + 7));
}

ScsiResult DiscInfoFamily::ReadTrackInformation()
{
    if (const auto e = NotReady())
        return check(*e);
    const Medium& m = *S.medium;
    // 0 looks up a block address, 1 a track number, 2 a session number. Type 3 matches no branch
    // and leaves the number at 0, which is refused.
    const int addressType = cdb[1] & 0x03;
    const uint32_t value = qFromBigEndian<quint32>(cdb + 2);
    const int count = int(m.tracks.size());
    // Zero stands for no invisible track, so the tests on this variable also tell whether there is
    // one.
    const int invisible = m.HasInvisibleTrack() ? m.InvisibleTrackNumber() : 0;

    int number = 0; // 1..count, or invisible
    if (m.Overwritable()) {
        // An overwritable disc is one track in one session, so the request has to name track 1,
        // session 1 or a block on the disc.
        const bool one = (addressType == 1 && value == 1) || (addressType == 2 && value == 1) ||
                         (addressType == 0 && value < std::max(m.capacity, m.formatted));
        if (!one)
            return check(Sense::InvalidFieldInCdb);
        number = 1;
    } else if (addressType == 0) {
        for (int i = 0; i < count && !number; ++i) {
            const Track& t = m.tracks[size_t(i)];
            // An incomplete track can still grow, so it claims the blocks up to the end of the
            // disc. If it starts at 1000 with size 300 and the capacity is 5000, block 2000
            // belongs to it.
            const uint32_t end = t.state == TrackState::Incomplete ? m.capacity : t.start + t.size;
            if (value >= t.start && value < end)
                number = i + 1;
        }
        if (!number && invisible && value >= m.NextTrackStart() && value < m.capacity)
            number = invisible;
    } else if (addressType == 1) {
        // 0xFF asks for the invisible track. Without one the number stays 0 and the request is
        // refused below.
        if (value == 0xFF)
            number = invisible;
        else if (value >= 1 && int(value) <= count)
            number = int(value);
        else if (invisible && int(value) == invisible)
            number = invisible;
    } else if (addressType == 2) {
        // The first track of the session is the answer. An open session without a track of its own
        // is answered with the invisible track.
        for (int i = 0; i < count && !number; ++i)
            if (m.tracks[size_t(i)].session == int(value))
                number = i + 1;
        if (!number && invisible && int(value) == m.OpenSession())
            number = invisible;
    }
    if (number == 0)
        return check(Sense::InvalidFieldInCdb);

    std::vector<uint8_t> d(48, 0);
    qToBigEndian<quint16>(46, d.data());
    const uint32_t blocking = m.Family() == MediumFamily::CD ? 0 : m.Align();
    uint32_t start = 0, nwa = 0, freeBlocks = 0, size = 0, lra = 0;
    bool rt = false, blank = false, packet = false, fp = false, nwaValid = false, lraValid = false;
    int session = 1;
    int dataMode = 1;
    if (m.Overwritable()) {
        // The next writable block lies right behind the formatted area. The subtraction is clamped
        // because the values are unsigned: with capacity 1000 and 1200 formatted, the free count
        // is 0 and no writable address is reported.
        if (m.restrictedOverwrite) {
            size = m.formatted;
            nwa = m.formatted;
            freeBlocks = m.capacity - std::min(m.capacity, m.formatted);
            nwaValid = freeBlocks > 0;
            packet = fp = true;
        } else {
            size = m.formatted ? m.formatted : m.capacity;
            blank = m.formatted == 0;
            lraValid = m.kind == MediumKind::DvdRam && m.formatted > 0;
            // The test for zero keeps the unsigned subtraction from wrapping on an unformatted
            // disc.
            lra = m.formatted ? m.formatted - 1 : 0;
        }
    } else if (number == invisible) {
        start = m.NextTrackStart();
        nwa = start;
        nwaValid = true;
        freeBlocks = m.capacity > start ? m.capacity - start : 0;
        size = freeBlocks;
        blank = true;
        // The low four bits of byte 2 of page 05h hold the write type, and 0 is packet or
        // incremental writing. A MODE SELECT thus changes what is reported here.
        packet = (S.page05[2] & 0x0F) == 0;
        session = m.OpenSession();
        dataMode = 0x0F;
    } else {
        const Track& t = m.tracks[size_t(number - 1)];
        start = t.start;
        session = t.session;
        lraValid = t.written > 0;
        // Last recorded block: a track that starts at 100 with 50 blocks written ends at 149. With
        // nothing written the value is the start itself, and lraValid is false.
        lra = t.start + t.written - (t.written ? 1 : 0);
        switch (t.state) {
        case TrackState::Incomplete:
            nwa = t.start + t.written;
            nwaValid = true;
            freeBlocks = m.capacity > nwa ? m.capacity - nwa : 0;
            size = m.capacity - t.start;
            packet = (S.page05[2] & 0x0F) == 0;
            break;
        // A reserved track has a fixed size, so its free space ends with the track and not with
        // the disc. Start 100, size 200 and 50 written give next writable 150 and 150 free; once
        // full, it has no writable address.
        case TrackState::Reserved:
            rt = true;
            blank = t.written == 0;
            nwa = t.start + t.written;
            nwaValid = t.written < t.size;
            freeBlocks = t.size - t.written;
            size = t.size;
            break;
        case TrackState::Complete:
            size = t.size;
            break;
        }
    }
    d[2] = uint8_t(number);
    d[32] = uint8_t(number >> 8);
    d[3] = uint8_t(session);
    d[33] = uint8_t(session >> 8);
    d[5] = 0x04; // data track, recorded uninterrupted
    d[6] = uint8_t((rt ? 0x80 : 0) | (blank ? 0x40 : 0) | (packet ? 0x20 : 0) | (fp ? 0x10 : 0) | dataMode);
    d[7] = uint8_t((lraValid ? 0x02 : 0) | (nwaValid ? 0x01 : 0));
    qToBigEndian<quint32>(start, d.data() + 8);
    qToBigEndian<quint32>(nwaValid ? nwa : 0, d.data() + 12);
    qToBigEndian<quint32>(freeBlocks, d.data() + 16);
    // Fixed packets are 16 blocks long in restricted overwrite; that takes precedence over the
    // value chosen from the medium.
    qToBigEndian<quint32>(fp ? 16 : blocking, d.data() + 20);
    qToBigEndian<quint32>(size, d.data() + 24);
    qToBigEndian<quint32>(lraValid ? lra : 0, d.data() + 28);
    return DataIn(d, qFromBigEndian<quint16>(cdb + 7));
}

ScsiResult DiscInfoFamily::ReadFormatCapacities()
{
    if (const auto e = NotReady())
        return check(*e);
    const Medium& m = *S.medium;
    std::vector<uint8_t> d(4, 0);
    // Appends eight bytes: block count, type byte, 24-bit parameter. The first call in each case
    // describes the current state with its type in the low two bits. Later calls offer a format,
    // whose type sits in the upper six bits and is therefore shifted by 2.
    const auto descriptor = [&](uint32_t blocks, uint8_t typeByte, uint32_t parameter) {
        const size_t at = d.size();
        d.resize(at + 8, 0);
        qToBigEndian<quint32>(blocks, d.data() + at);
        d[at + 4] = typeByte;
        put24(d.data() + at + 5, parameter);
    };
    constexpr uint8_t kUnformatted = 0x01, kFormatted = 0x02;
    switch (m.kind) {
    case MediumKind::DvdRw:
        descriptor(m.capacity, m.restrictedOverwrite || !m.Empty() ? kFormatted : kUnformatted, kBlockSize);
        descriptor(m.capacity, 0x00 << 2, 16);
        descriptor(m.capacity, 0x10 << 2, 16);
        // This format adds to the existing formatted area, so it offers just the blocks not
        // formatted yet, clamped at 0.
        if (m.restrictedOverwrite)
            descriptor(m.capacity - std::min(m.capacity, m.formatted), 0x13 << 2, 16);
        descriptor(m.capacity, 0x15 << 2, 16);
        break;
    case MediumKind::DvdRam:
        descriptor(m.formatted ? m.formatted : m.capacity, m.formatted ? kFormatted : kUnformatted, kBlockSize);
        descriptor(m.capacity, 0x00 << 2, kBlockSize);
        break;
    case MediumKind::DvdPlusRw:
        descriptor(m.capacity, m.formatted ? kFormatted : kUnformatted, kBlockSize);
        descriptor(m.capacity, 0x26 << 2, 0);
        break;
    case MediumKind::BdRe:
        descriptor(m.formatted ? m.formatted : m.capacity, m.formatted ? kFormatted : kUnformatted, kBlockSize);
        descriptor(m.capacity, 0x00 << 2, kBlockSize);
        descriptor(m.capacity, 0x30 << 2, 0x3000);
        descriptor(m.capacity, 0x31 << 2, 0);
        break;
    // The remaining kinds offer no format to choose from and report their state alone.
    default:
        descriptor(m.capacity, m.Empty() ? kUnformatted : kFormatted, kBlockSize);
        break;
    }
    // Counts the descriptors without the four-byte header. A DVD-RW in restricted overwrite has
    // five of them, so the value is 40.
    d[3] = uint8_t(d.size() - 4);
    return DataIn(d, qFromBigEndian<quint16>(cdb + 7));
}

ScsiResult DiscInfoFamily::ReadBufferCapacity()
{
    std::vector<uint8_t> d(12, 0);
    // The host can ask for blocks instead of bytes. That form fills one field and leaves bytes 4
    // to 7 zero.
    if (cdb[1] & 0x01) {
        qToBigEndian<quint16>(10, d.data());
        qToBigEndian<quint32>(S.config.bufferSize / kBlockSize, d.data() + 8);
    } else {
        qToBigEndian<quint16>(10, d.data());
        qToBigEndian<quint32>(S.config.bufferSize, d.data() + 4);
        qToBigEndian<quint32>(S.config.bufferSize, d.data() + 8); // data reaches the disc at once
    }
    return DataIn(d, qFromBigEndian<quint16>(cdb + 7));
}

std::span<const CommandEntry> DiscInformationCommands()
{
    // The returned span points into this table and does not own it, so the table must be static to
    // outlive the call.
    static const CommandEntry table[] = {
        {MmcOp::ReadFormatCapacities, &Answer<DiscInfoFamily, &DiscInfoFamily::ReadFormatCapacities>, false},
        {MmcOp::ReadToc, &Answer<DiscInfoFamily, &DiscInfoFamily::ReadToc>, false},
        {MmcOp::ReadDiscInformation, &Answer<DiscInfoFamily, &DiscInfoFamily::ReadDiscInformation>, false},
        {MmcOp::ReadTrackInformation, &Answer<DiscInfoFamily, &DiscInfoFamily::ReadTrackInformation>, false},
        {MmcOp::ReadBufferCapacity, &Answer<DiscInfoFamily, &DiscInfoFamily::ReadBufferCapacity>, true},
    };
    return table;
}

} // namespace vdrive::writer
