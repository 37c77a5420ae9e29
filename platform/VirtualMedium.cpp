/*
 * Models what is recorded on a virtual disc, without touching user data or files: a table gives
 * the fixed traits of each kind, and a list of tracks plus a few counters gives the state. Writes
 * and reservations begin new tracks where NextTrackStart puts them, closing a track fixes its
 * size, and closing a session moves the counter that decides whether a session gap follows. A
 * session closes only once its tracks are complete, so tracks must be closed first. Operations
 * that can fail return a sense code, or nothing on success. The JSON functions save and restore
 * the same state.
 */
#include "platform/VirtualMedium.h"

#include <QJsonArray>

#include <algorithm>
#include <array>

namespace vdrive {

namespace {

// Capacities are those of the common 80-minute CD, single- and dual-layer
// DVDs of each format and single-layer Blu-ray discs.
constexpr std::array<MediumKindInfo, 15> kKinds = {{
    {MediumKind::None, "none", 0x0000, MediumFamily::None, Recording::None, false, 0, 1},
    {MediumKind::CdRom, "CD-ROM", 0x0008, MediumFamily::CD, Recording::ReadOnly, false, 0, 1},
    {MediumKind::CdR, "CD-R", 0x0009, MediumFamily::CD, Recording::Sequential, false, 359849, 1},
    {MediumKind::CdRw, "CD-RW", 0x000A, MediumFamily::CD, Recording::Sequential, true, 359849, 1},
    {MediumKind::DvdRom, "DVD-ROM", 0x0010, MediumFamily::DVD, Recording::ReadOnly, false, 0, 16},
    {MediumKind::DvdR, "DVD-R", 0x0011, MediumFamily::DVD, Recording::Sequential, false, 2298496, 16},
    {MediumKind::DvdRDl, "DVD-R DL", 0x0015, MediumFamily::DVD, Recording::Sequential, false, 4171712, 16},
    {MediumKind::DvdRw, "DVD-RW", 0x0014, MediumFamily::DVD, Recording::Sequential, true, 2298496, 16},
    {MediumKind::DvdRam, "DVD-RAM", 0x0012, MediumFamily::DVD, Recording::Overwritable, true, 2236704, 16},
    {MediumKind::DvdPlusRw, "DVD+RW", 0x001A, MediumFamily::DVD, Recording::Overwritable, true, 2295104, 16},
    {MediumKind::DvdPlusR, "DVD+R", 0x001B, MediumFamily::DVD, Recording::Sequential, false, 2295104, 16},
    {MediumKind::DvdPlusRDl, "DVD+R DL", 0x002B, MediumFamily::DVD, Recording::Sequential, false, 4173824, 16},
    {MediumKind::BdRom, "BD-ROM", 0x0040, MediumFamily::BD, Recording::ReadOnly, false, 0, 32},
    {MediumKind::BdR, "BD-R", 0x0041, MediumFamily::BD, Recording::Sequential, false, 12219392, 32},
    {MediumKind::BdRe, "BD-RE", 0x0043, MediumFamily::BD, Recording::Overwritable, true, 11826176, 32},
}};

// A CD needs a lead-out, the next lead-in and a pre-gap between sessions:
// 6750 + 4500 + 150 blocks after the first session, 2250 + 4500 + 150 later.
uint32_t sessionGap(MediumFamily family, int closedSessions)
{
    // No gap before the first session, nor between sessions on DVD and BD here.
    if (family != MediumFamily::CD || closedSessions == 0)
        return 0;
    return closedSessions == 1 ? 11400 : 6900;
}

// These words are the ones FromJson accepts for a track's state, so both must change together.
QString stateName(TrackState s)
{
    switch (s) {
    case TrackState::Incomplete:
        return QStringLiteral("incomplete");
    case TrackState::Reserved:
        return QStringLiteral("reserved");
    case TrackState::Complete:
        break;
    }
    return QStringLiteral("complete");
}

} // namespace

uint32_t AlignUp(uint32_t value, uint32_t align)
{
    // Covers 0 as well as 1, which keeps the division below from dividing by zero.
    if (align <= 1)
        return value;
    // Worked in 64 bits because adding align could wrap near the top of the range: 17 with align
    // 16 gives 32 / 16 * 16 = 32. The result is then capped at 0xFFFFFFFF, which need not be a
    // multiple of align.
    const uint64_t v = (uint64_t(value) + align - 1) / align * align;
    return uint32_t(std::min<uint64_t>(v, 0xFFFFFFFFu));
}

const MediumKindInfo& KindInfo(MediumKind kind)
{
    for (const auto& k : kKinds)
        if (k.kind == kind)
            return k;
    // A kind missing from the table gets the "none" entry, so callers always receive a valid
    // reference into static data.
    return kKinds[0];
}

std::optional<MediumKind> KindFromName(const QString& name)
{
    const QString wanted = name.trimmed();
    // The table's "none" entry matches too, so that text yields MediumKind::None rather than no
    // value.
    for (const auto& k : kKinds)
        if (wanted.compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0)
            return k.kind;
    return std::nullopt;
}

QString KindName(MediumKind kind)
{
    return QLatin1String(KindInfo(kind).name);
}

std::vector<MediumKind> AllKinds()
{
    std::vector<MediumKind> out;
    for (const auto& k : kKinds)
        if (k.kind != MediumKind::None)
            out.push_back(k.kind);
    return out;
}

Medium Medium::Blank(MediumKind kind, uint32_t capacity)
{
    Medium m;
    m.kind = kind;
    // Pressed kinds have a default of 0 in the table, so their capacity stays 0 unless the caller
    // passes one.
    m.capacity = capacity ? capacity : KindInfo(kind).defaultCapacity;
    // DVD-RAM and BD-RE are sold formatted; a new DVD+RW must be formatted first.
    if (kind == MediumKind::DvdRam || kind == MediumKind::BdRe)
        m.formatted = m.capacity;
    return m;
}

uint16_t Medium::Profile() const
{
    // The table holds one profile per kind, but these two kinds report another depending on their
    // recording mode: a DVD-RW is 0x0014 when sequential and 0x0013 in restricted overwrite.
    if (kind == MediumKind::DvdRw && restrictedOverwrite)
        return 0x0013;
    if (kind == MediumKind::DvdRDl && layerJump)
        return 0x0016;
    return Info().profile;
}

const Track* Medium::IncompleteTrack() const
{
    // Looking at the last track is enough: neither RecordWrite nor ReserveTrack appends a track
    // while the last one is incomplete. The pointer leads into the tracks vector, so adding a
    // track can invalidate it.
    if (!tracks.empty() && tracks.back().state == TrackState::Incomplete)
        return &tracks.back();
    return nullptr;
}

bool Medium::HasInvisibleTrack() const
{
    return Sequential() && !finalized && IncompleteTrack() == nullptr;
}

// Address at which the next new track would begin, worked out from the last track in the list.
uint32_t Medium::NextTrackStart() const
{
    if (tracks.empty())
        return 0;
    const Track& last = tracks.back();
    // An incomplete track has no final size yet, so its written count marks its end; a reserved
    // one takes up its whole size even while unfilled.
    const uint64_t end = uint64_t(last.start) + (last.state == TrackState::Incomplete ? last.written : last.size);
    uint64_t start = end;
    // The gap applies only when the last track's session is already closed. A CD whose single
    // closed session ends at block 300 continues at 300 + 11400 = 11700; with the session still
    // open the next track starts at 300.
    if (last.session <= closedSessions)
        start += sessionGap(Family(), closedSessions);
    return AlignUp(uint32_t(std::min<uint64_t>(start, 0xFFFFFFFFu)), Align());
}

// True only if the whole range is recorded. On a sequential disc a count of 0 is always readable.
bool Medium::Readable(uint32_t lba, uint32_t count) const
{
    const uint64_t end = uint64_t(lba) + count;
    if (kind == MediumKind::None)
        return false;
    if (Overwritable())
        return end <= formatted;
    uint64_t at = lba;
    // Hops from track to track, so a read may cross adjoining ones: with tracks at 0..299 and
    // 300..599, a read of 20 blocks from 290 jumps to 300 and then to 600. A session gap or an
    // unwritten remainder belongs to no track and fails the read. Tracks with nothing written
    // never match, so each pass moves forward.
    while (at < end) {
        const auto t = std::find_if(tracks.begin(), tracks.end(), [&](const Track& tr) {
            return at >= tr.start && at < uint64_t(tr.start) + tr.written;
        });
        if (t == tracks.end())
            return false;
        at = uint64_t(t->start) + t->written;
    }
    return true;
}

uint32_t Medium::RecordedEnd() const
{
    if (Overwritable())
        return formatted;
    uint32_t end = 0;
    for (const Track& t : tracks)
        end = std::max(end, t.start + t.written);
    return end;
}

// Checks a write against the rules of the medium and, if it is allowed, updates the track list or
// the formatted size. A refused write changes nothing.
MediumError Medium::RecordWrite(uint32_t lba, uint32_t blocks)
{
    if (kind == MediumKind::None)
        return Sense::NoMedium;
    if (ReadOnly())
        return Sense::CannotWriteIncompatibleFormat;
    const uint64_t end = uint64_t(lba) + blocks;
    if (Overwritable()) {
        if (restrictedOverwrite) {
            // The formatted area of a restricted-overwrite DVD-RW grows with the writes.
            if (end > capacity)
                return Sense::LbaOutOfRange;
            // With 16-block alignment, a write ending at block 100 on an area formatted to 64
            // raises it to 112. Writes inside the area leave it as it is.
            formatted = std::max(formatted, AlignUp(uint32_t(end), Align()));
            return std::nullopt;
        }
        // Tested before the range, so an unformatted disc reports a format error and not an
        // address beyond its end.
        if (formatted == 0)
            return Sense::CannotWriteIncompatibleFormat;
        if (end > formatted)
            return Sense::LbaOutOfRange;
        return std::nullopt;
    }
    // Returns early so that an empty write doesn't open a track with no blocks; it succeeds even
    // on a finalized disc.
    if (blocks == 0)
        return std::nullopt;
    if (finalized)
        return Sense::InvalidAddressForWrite;
    for (Track& t : tracks) {
        if (t.state == TrackState::Reserved && lba == t.start + t.written) {
            if (end > uint64_t(t.start) + t.size)
                return Sense::InvalidAddressForWrite;
            t.written += blocks;
            return std::nullopt;
        }
    }
    if (Track* open = tracks.empty() ? nullptr : &tracks.back(); open && open->state == TrackState::Incomplete) {
        // Sequential media only append: the write must begin exactly at the block after the last
        // one written.
        if (lba != open->start + open->written)
            return Sense::InvalidAddressForWrite;
        if (end > capacity)
            return Sense::LbaOutOfRange;
        open->written += blocks;
        return std::nullopt;
    }
    // With no track open, a write at the next free address opens one implicitly.
    const uint32_t start = NextTrackStart();
    if (lba != start)
        return Sense::InvalidAddressForWrite;
    if (end > capacity)
        return Sense::LbaOutOfRange;
    Track t;
    t.session = OpenSession();
    t.start = start;
    // The size isn't set here; CloseTrack settles it, and until then NextTrackStart goes by the
    // written count.
    t.written = blocks;
    t.state = TrackState::Incomplete;
    tracks.push_back(t);
    return std::nullopt;
}

MediumError Medium::ReserveTrack(uint32_t blocks)
{
    if (!Sequential())
        return Sense::CannotWriteIncompatibleFormat;
    // Reserving needs free space that no open track is using, so it is refused while the last
    // track is incomplete or once the disc is finalized.
    if (!HasInvisibleTrack())
        return Sense::CommandSequenceError;
    if (blocks == 0)
        return Sense::InvalidFieldInCdb;
    const uint32_t start = NextTrackStart();
    // The capacity check uses the rounded size: 100 blocks on a DVD reserve 112.
    const uint32_t size = AlignUp(blocks, Align());
    if (uint64_t(start) + size > capacity)
        return Sense::InvalidFieldInCdb;
    Track t;
    t.session = OpenSession();
    t.start = start;
    t.size = size;
    t.state = TrackState::Reserved;
    tracks.push_back(t);
    return std::nullopt;
}

// Track numbers count from 1. Closing a track that is already complete succeeds and changes
// nothing.
MediumError Medium::CloseTrack(int number)
{
    if (number == InvisibleTrackNumber() && HasInvisibleTrack())
        return std::nullopt; // closing the free space records nothing
    if (number < 1 || number > int(tracks.size()))
        return Sense::InvalidFieldInCdb;
    Track& t = tracks[size_t(number - 1)];
    if (t.state == TrackState::Incomplete) {
        // A CD track is at least four seconds long; DVD and BD tracks end on
        // a whole ECC block or cluster. The drive pads with zeros.
        uint32_t size = Family() == MediumFamily::CD ? std::max<uint32_t>(t.written, 300) : AlignUp(t.written, Align());
        // Padding must not run past the end of the disc, and the next line keeps the size from
        // falling below what was already written. Usually neither limit applies: 100 blocks on a
        // CD become 300, and 20 on a DVD become 32.
        size = uint32_t(std::min<uint64_t>(size, uint64_t(capacity) - t.start));
        t.size = std::max(size, t.written);
        t.written = t.size;
        t.state = TrackState::Complete;
    } else if (t.state == TrackState::Reserved) {
        // The unfilled rest of a reservation counts as recorded from here on, so Readable accepts
        // it.
        t.written = t.size;
        t.state = TrackState::Complete;
    }
    return std::nullopt;
}

MediumError Medium::CloseSession(bool allowNext)
{
    if (finalized)
        return std::nullopt;
    const int open = OpenSession();
    bool any = false;
    for (const Track& t : tracks) {
        if (t.session != open)
            continue;
        any = true;
        // Leaves before any field is changed, so the caller can close the track and try again.
        if (t.state != TrackState::Complete)
            return Sense::IncompleteTrackInSession;
    }
    if (!any)
        return std::nullopt; // an empty session has nothing to close
    // Must come before the NextTrackStart call, which adds the gap only after closed sessions. If
    // the first session of a CD-R of 359849 blocks ends at 350000, the next track would start at
    // 361400, beyond the capacity, so the disc is finalized even when allowNext is set.
    ++closedSessions;
    if (!allowNext || NextTrackStart() >= capacity)
        finalized = true;
    return std::nullopt;
}

MediumError Medium::Finalize()
{
    if (finalized)
        return std::nullopt;
    const int open = OpenSession();
    const bool openHasTracks =
        std::any_of(tracks.begin(), tracks.end(), [&](const Track& t) { return t.session == open; });
    // Fails like any session close if a track is still incomplete or reserved.
    if (openHasTracks)
        return CloseSession(false);
    // CloseSession does nothing for an empty session, so a disc left appendable is finalized here
    // directly. A disc without any session stays blank.
    if (closedSessions > 0)
        finalized = true;
    return std::nullopt;
}

// Resets the recording state only; kind, capacity, data file name and extra keys are kept.
void Medium::MakeBlank()
{
    tracks.clear();
    closedSessions = 0;
    finalized = false;
    restrictedOverwrite = false;
    formatted = 0;
}

QJsonObject Medium::ToJson() const
{
    // Starts from the keys FromJson did not recognize, so they survive a load and save; the
    // inserts below replace any of the same name.
    QJsonObject o = extra;
    o.insert(QStringLiteral("type"), KindName(kind));
    // Block counts are stored as doubles, which hold every 32-bit unsigned value exactly, while
    // int would not.
    o.insert(QStringLiteral("capacity"), double(capacity));
    o.insert(QStringLiteral("dataFile"), dataFile);
    QJsonArray list;
    for (const Track& t : tracks) {
        QJsonObject j;
        j.insert(QStringLiteral("session"), t.session);
        j.insert(QStringLiteral("start"), double(t.start));
        j.insert(QStringLiteral("size"), double(t.size));
        j.insert(QStringLiteral("written"), double(t.written));
        j.insert(QStringLiteral("state"), stateName(t.state));
        j.insert(QStringLiteral("mode"), t.mode);
        list.append(j);
    }
    o.insert(QStringLiteral("tracks"), list);
    o.insert(QStringLiteral("closedSessions"), closedSessions);
    o.insert(QStringLiteral("finalized"), finalized);
    o.insert(QStringLiteral("formatted"), double(formatted));
    if (kind == MediumKind::DvdRw)
        o.insert(QStringLiteral("restrictedOverwrite"), restrictedOverwrite);
    if (kind == MediumKind::DvdRDl)
        o.insert(QStringLiteral("layerJump"), layerJump);
    if (!timeStamp.isEmpty())
        o.insert(QStringLiteral("timeStamp"), timeStamp);
    return o;
}

std::optional<Medium> Medium::FromJson(const QJsonObject& json, QString* error)
{
    // The error text is set only on failure, and the pointer may be null.
    const auto fail = [&](const QString& why) -> std::optional<Medium> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const auto kind = KindFromName(json.value(QStringLiteral("type")).toString());
    if (!kind)
        return fail(QStringLiteral("unknown medium type \"%1\"").arg(json.value(QStringLiteral("type")).toString()));
    // Starting from a blank disc supplies the defaults for capacity, formatted size and data file
    // when the keys are absent.
    Medium m = Blank(*kind);
    m.extra = json;
    // A key handled below must also be listed here. Otherwise its old value would stay in extra,
    // and ToJson would write it back where it omits the key, as it does for an empty timeStamp.
    for (const char* known : {"type", "capacity", "dataFile", "tracks", "closedSessions", "finalized", "formatted",
                              "restrictedOverwrite", "layerJump", "timeStamp"})
        m.extra.remove(QLatin1String(known));
    // A missing, non-numeric or negative value yields the fallback; larger values are capped, so
    // 5000000000 becomes 4294967295.
    const auto u32 = [&](const char* key, uint32_t fallback) {
        const QJsonValue v = json.value(QLatin1String(key));
        return v.isDouble() && v.toDouble() >= 0 ? uint32_t(std::min(v.toDouble(), 4294967295.0)) : fallback;
    };
    m.capacity = u32("capacity", m.capacity);
    m.dataFile = json.value(QStringLiteral("dataFile")).toString(m.dataFile);
    // The default passed to toString covers only a missing or non-string value, so an empty name
    // needs its own check.
    if (m.dataFile.isEmpty())
        m.dataFile = QStringLiteral("medium.img");
    m.closedSessions = std::max(0, json.value(QStringLiteral("closedSessions")).toInt(0));
    m.finalized = json.value(QStringLiteral("finalized")).toBool(false);
    m.formatted = u32("formatted", m.formatted);
    m.restrictedOverwrite = json.value(QStringLiteral("restrictedOverwrite")).toBool(false);
    m.layerJump = json.value(QStringLiteral("layerJump")).toBool(false);
    m.timeStamp = json.value(QStringLiteral("timeStamp")).toString();
    // Tracks keep the order of the file. NextTrackStart and IncompleteTrack look at the last
    // entry, so the file has to list them in disc order.
    for (const QJsonValue& v : json.value(QStringLiteral("tracks")).toArray()) {
        const QJsonObject j = v.toObject();
        Track t;
        t.session = std::max(1, j.value(QStringLiteral("session")).toInt(1));
        t.start = uint32_t(std::max(0.0, j.value(QStringLiteral("start")).toDouble()));
        t.size = uint32_t(std::max(0.0, j.value(QStringLiteral("size")).toDouble()));
        t.written = uint32_t(std::max(0.0, j.value(QStringLiteral("written")).toDouble()));
        // A missing state means complete, while an unknown word rejects the whole medium.
        const QString state = j.value(QStringLiteral("state")).toString(QStringLiteral("complete"));
        if (state == QLatin1String("incomplete"))
            t.state = TrackState::Incomplete;
        else if (state == QLatin1String("reserved"))
            t.state = TrackState::Reserved;
        else if (state == QLatin1String("complete"))
            t.state = TrackState::Complete;
        else
            return fail(QStringLiteral("unknown track state \"%1\"").arg(state));
        // A complete track may give just one of its two lengths: with size 1000 and no written
        // count, both become 1000.
        if (t.state == TrackState::Complete && t.written == 0)
            t.written = t.size;
        if (t.state == TrackState::Complete && t.size == 0)
            t.size = t.written;
        t.mode = j.value(QStringLiteral("mode")).toString(QStringLiteral("data"));
        m.tracks.push_back(t);
    }
    return m;
}

} // namespace vdrive
