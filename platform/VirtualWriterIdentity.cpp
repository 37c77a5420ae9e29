// The drive itself and its tray: who it is, whether it is ready, what it
// can do with the disc in it (GET CONFIGURATION), the tray and its lock.

#include "platform/MmcOpcodes.h"
#include "platform/VirtualWriterCommand.h"

#include <algorithm>
#include <cstring>

namespace vdrive::writer {

namespace {

// Answers for the drive as a device: identity, readiness, sense data, the tray with its lock, and
// the feature list. The tray commands write the shared state S and the other methods read it.
// PreventAllow sets the lock that StartStopUnit obeys when it ejects and that FeatureList reports.
// Loading the tray replaces S.medium, from which the current features are then worked out.
// GetConfiguration builds the full list through FeatureList on each call and picks from it what
// the host asked for.
class IdentityFamily : Command {
public:
    explicit IdentityFamily(const Command& command) : Command(command) {}

    ScsiResult TestUnitReady();
    ScsiResult RequestSense();
    ScsiResult Inquiry();
    ScsiResult StartStopUnit();
    ScsiResult PreventAllow();
    ScsiResult GetConfiguration();

private:
    std::vector<uint8_t> FeatureList() const;
};

} // namespace

ScsiResult IdentityFamily::TestUnitReady()
{
    if (const auto e = NotReady())
        return check(*e);
    return good();
}

ScsiResult IdentityFamily::RequestSense()
{
    std::vector<uint8_t> data(18, 0);
    SenseCode code;
    // A running operation takes precedence over the state of the disc. If the drive is neither
    // busy nor unready, the code stays as its default constructor left it. The outcome is sent as
    // ordinary data, so this command does not fail because of the condition it reports.
    if (Busy())
        code = S.busySense;
    else if (const auto e = NotReady())
        code = *e;
    uint8_t sense[kScsiSenseSize];
    MakeFixedSense(sense, code);
    // The progress is put in after MakeFixedSense has filled the buffer, and before the copy into
    // the reply.
    if (Busy())
        PutProgress(sense);
    std::memcpy(data.data(), sense, 18);
    return DataIn(data, cdb[4]);
}

ScsiResult IdentityFamily::Inquiry()
{
    if (cdb[1] & 0x01)
        return check(Sense::InvalidFieldInCdb); // no vital product data pages
    std::vector<uint8_t> d(96, 0);
    d[0] = 0x05; // CD/DVD device
    d[1] = 0x80; // removable medium
    d[2] = 0x05;
    d[3] = 0x02;
    // The additional length leaves out the first five bytes: 96 - 5 = 91.
    d[4] = uint8_t(d.size() - 5);
    // The text fields have a fixed width and no terminator. Longer text is cut, shorter text is
    // padded with spaces, so a revision of "1.0" is sent as "1.0 ". The copy relies on the result
    // having exactly the given width.
    const auto field = [&](int at, int width, const QString& text) {
        const QByteArray bytes = text.toLatin1().left(width).leftJustified(width, ' ');
        std::memcpy(d.data() + at, bytes.constData(), size_t(width));
    };
    field(8, 8, S.config.vendor);
    field(16, 16, S.config.product);
    field(32, 4, S.config.revision);
    return DataIn(d, qFromBigEndian<quint16>(cdb + 3));
}

ScsiResult IdentityFamily::StartStopUnit()
{
    const bool loadEject = cdb[4] & 0x02;
    const bool start = cdb[4] & 0x01;
    // Without the load/eject bit the command concerns the motor alone, which has no state to
    // change here.
    if (!loadEject)
        return good();
    if (start) {
        // The tray brings in whatever disc lies in it now: its files are read
        // as they are, however little they seem to have changed.
        if (S.trayOpen) {
            // The signature is taken before the file is read. If the file changes in between, an
            // older signature stands beside newer contents and not the reverse.
            S.mediumSig = sigOf(S.drive.MediumFile());
            S.medium = S.drive.ReadMediumFile();
            S.mediumPending = false;
            S.CloseData();
        }
        S.trayOpen = false;
        return good();
    }
    // The lock stops ejecting but not loading, which has returned by now. Ejecting only marks the
    // tray open; S.medium stays as it is until the next load.
    if (S.prevented)
        return check(Sense::RemovalPrevented);
    S.trayOpen = true;
    return good();
}

ScsiResult IdentityFamily::PreventAllow()
{
    // Bit 0 alone decides, and a later command replaces the earlier one: locks are not counted.
    S.prevented = cdb[4] & 0x01;
    return good();
}

std::vector<uint8_t> IdentityFamily::FeatureList() const
{
    const DriveConfig& c = S.config;
    const uint16_t profile = CurrentProfile();
    // A profile of 0 means no current disc, and the test keeps S.medium from being dereferenced
    // then.
    const MediumKind current = profile ? S.medium->kind : MediumKind::None;
    const MediumFamily family = profile ? S.medium->Family() : MediumFamily::None;
    const auto reads = [&](MediumKind k) { return c.Reads(k); };
    const auto writes = [&](MediumKind k) { return c.Writes(k); };
    const auto readsFamily = [&](MediumFamily f) {
        for (MediumKind k : AllKinds())
            if (KindInfo(k).family == f && reads(k))
                return true;
        return false;
    };

    std::vector<uint8_t> out;
    // Appends one feature: the code, a byte of flags, the data length, the data. Codes up to 0003h
    // also get the persistent bit 0x02, so the core feature with version 2 gives (2 << 2) | 1 | 2
    // = 0x0B. The length is a single byte, so the data must not exceed 255 bytes.
    const auto feature = [&](uint16_t code, bool isCurrent, uint8_t version, std::vector<uint8_t> data) {
        out.resize(out.size() + 2);
        qToBigEndian<quint16>(code, out.data() + out.size() - 2);
        out.push_back(uint8_t((version << 2) | (isCurrent ? 1 : 0) | (code <= 0x0003 ? 0x02 : 0)));
        out.push_back(uint8_t(data.size()));
        out.insert(out.end(), data.begin(), data.end());
    };

    // 0000h: every profile the drive has, the one of the disc marked current.
    std::vector<uint16_t> profiles;
    for (MediumKind k : AllKinds()) {
        if (!reads(k))
            continue;
        // These two kinds have two profiles each, depending on how the disc is written: DVD-RW
        // sequentially (0014h) or in restricted overwrite (0013h), DVD-R DL sequentially (0015h)
        // or with layer jumps (0016h). At most one of a pair is marked current.
        if (k == MediumKind::DvdRw)
            profiles.insert(profiles.end(), {0x0014, 0x0013});
        else if (k == MediumKind::DvdRDl)
            profiles.insert(profiles.end(), {0x0016, 0x0015});
        else
            profiles.push_back(KindInfo(k).profile);
    }
    std::sort(profiles.begin(), profiles.end(), std::greater<>());
    std::vector<uint8_t> list;
    for (uint16_t p : profiles) {
        list.resize(list.size() + 4, 0);
        qToBigEndian<quint16>(p, list.data() + list.size() - 4);
        // The third byte of the four just added carries the current flag.
        list[list.size() - 2] = p == profile ? 1 : 0;
    }
    feature(0x0000, true, 0, list);
    feature(0x0001, true, 2, {0, 0, 0, 2, 1, 0, 0, 0}); // core: ATAPI
    feature(0x0003, true, 0, {uint8_t(0x20 | 0x08 | 0x01 | (S.prevented ? 0x04 : 0)), 0, 0, 0});
    if (readsFamily(MediumFamily::CD))
        feature(0x001E, family == MediumFamily::CD, 0, {0, 0, 0, 0});
    if (readsFamily(MediumFamily::DVD))
        feature(0x001F, family == MediumFamily::DVD, 0, {0, 0, 0, 0});
    // For the DVD+ kinds the ability to read decides whether the feature is listed, and its first
    // data byte tells whether the drive also writes them. The CD, DVD-R/-RW and BD write features
    // appear only if the drive can write such a disc.
    if (reads(MediumKind::DvdPlusRw))
        feature(0x002A, current == MediumKind::DvdPlusRw, 0, {uint8_t(writes(MediumKind::DvdPlusRw) ? 1 : 0), 0, 0, 0});
    if (reads(MediumKind::DvdPlusR))
        feature(0x002B, current == MediumKind::DvdPlusR, 0, {uint8_t(writes(MediumKind::DvdPlusR) ? 1 : 0), 0, 0, 0});
    if (writes(MediumKind::CdR) || writes(MediumKind::CdRw)) {
        const uint8_t flags = uint8_t((c.bufferUnderrunFree ? 0x40 : 0) | (c.testWrite ? 0x04 : 0) |
                                      (writes(MediumKind::CdRw) ? 0x02 : 0));
        feature(0x002D, current == MediumKind::CdR || current == MediumKind::CdRw, 0, {flags, 0, 0x01, 0x00});
    }
    if (writes(MediumKind::DvdR) || writes(MediumKind::DvdRw) || writes(MediumKind::DvdRDl)) {
        const uint8_t flags = uint8_t((c.bufferUnderrunFree ? 0x40 : 0) | (writes(MediumKind::DvdRDl) ? 0x08 : 0) |
                                      (c.testWrite ? 0x04 : 0) | (writes(MediumKind::DvdRw) ? 0x02 : 0));
        // A DVD-RW counts here only in its sequential profile. In restricted overwrite its profile
        // is 0013h, and the feature is listed but not current.
        const bool isCurrent = current == MediumKind::DvdR || current == MediumKind::DvdRDl ||
                               (current == MediumKind::DvdRw && profile == 0x0014);
        feature(0x002F, isCurrent, 1, {flags, 0, 0, 0});
    }
    if (reads(MediumKind::DvdPlusRDl))
        feature(0x003B, current == MediumKind::DvdPlusRDl, 0,
                {uint8_t(writes(MediumKind::DvdPlusRDl) ? 1 : 0), 0, 0, 0});
    if (readsFamily(MediumFamily::BD)) {
        // After four leading bytes come eight-byte groups for BD-RE, BD-R and BD-ROM. A group
        // stays zero if the drive does not read that kind.
        std::vector<uint8_t> d(28, 0);
        if (reads(MediumKind::BdRe))
            qToBigEndian<quint16>(0x0006, d.data() + 4);
        if (reads(MediumKind::BdR))
            qToBigEndian<quint16>(0x0002, d.data() + 12);
        if (reads(MediumKind::BdRom))
            qToBigEndian<quint16>(0x0002, d.data() + 20);
        feature(0x0040, family == MediumFamily::BD, 1, d);
    }
    if (writes(MediumKind::BdR) || writes(MediumKind::BdRe)) {
        std::vector<uint8_t> d(24, 0);
        if (writes(MediumKind::BdRe))
            qToBigEndian<quint16>(0x0006, d.data() + 4);
        if (writes(MediumKind::BdR))
            qToBigEndian<quint16>(0x0002, d.data() + 12);
        feature(0x0041, current == MediumKind::BdR || current == MediumKind::BdRe, 1, d);
    }
    return out;
}

ScsiResult IdentityFamily::GetConfiguration()
{
    // 0 asks for all features from the starting one on, 1 for the current ones among them, 2 for
    // exactly the one named.
    const int rt = cdb[1] & 0x03;
    if (rt == 3)
        return check(Sense::InvalidFieldInCdb);
    const uint16_t startFeature = qFromBigEndian<quint16>(cdb + 2);
    const std::vector<uint8_t> all = FeatureList();
    std::vector<uint8_t> d(8, 0);
    qToBigEndian<quint16>(CurrentProfile(), d.data() + 6);
    // Walks the packed list by the length byte in each header. The bound makes sure that a whole
    // header is there before it is read.
    for (size_t at = 0; at + 4 <= all.size();) {
        const uint16_t code = qFromBigEndian<quint16>(all.data() + at);
        const size_t size = 4 + all[at + 3];
        const bool isCurrent = all[at + 2] & 0x01;
        // With a DVD+RW in the drive, type 1 and start 0020h, feature 001Fh is dropped for its
        // code although it is current, and 002Ah is taken. If nothing matches, the host gets the
        // bare header and no error.
        const bool take = rt == 2 ? code == startFeature : code >= startFeature && (rt == 0 || isCurrent);
        if (take)
            d.insert(d.end(), all.begin() + long(at), all.begin() + long(at + size));
        at += size;
    }
    // The length leaves out its own four bytes, so a reply without features says 4.
    qToBigEndian<quint32>(uint32_t(d.size() - 4), d.data());
    return DataIn(d, qFromBigEndian<quint16>(cdb + 7));
}

std::span<const CommandEntry> IdentityAndTrayCommands()
{
    // Static because the caller receives a view of the table and not a copy.
    static const CommandEntry table[] = {
        {MmcOp::TestUnitReady, &Answer<IdentityFamily, &IdentityFamily::TestUnitReady>, false},
        {MmcOp::RequestSense, &Answer<IdentityFamily, &IdentityFamily::RequestSense>, true},
        {MmcOp::Inquiry, &Answer<IdentityFamily, &IdentityFamily::Inquiry>, true},
        {MmcOp::StartStopUnit, &Answer<IdentityFamily, &IdentityFamily::StartStopUnit>, false},
        {MmcOp::PreventAllowMediumRemoval, &Answer<IdentityFamily, &IdentityFamily::PreventAllow>, false},
        {MmcOp::GetConfiguration, &Answer<IdentityFamily, &IdentityFamily::GetConfiguration>, true},
    };
    return table;
}

} // namespace vdrive::writer
