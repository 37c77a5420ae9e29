// The virtual writer checked against MMC, command block by command block.

#include "platform/MmcOpcodes.h"
#include "platform/testing/TestSupport.h"
#include "platform/tests/MmcProbe.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>

#include <fcntl.h>
#include <sys/stat.h>

using namespace mmcprobe;
using namespace vdrive;

namespace {

// The text SenseOf() gives for a command that succeeded; a failure reads like "05/24/00".
// Comparing texts lets a failed check print the sense codes the drive really returned.
const std::string kGood = "good";

// The current profile from a GET CONFIGURATION header.
uint16_t CurrentProfile(Probe& p)
{
    // The profile is in bytes 6 and 7 of the 8-byte header. An answer that is too short gives
    // 0xFFFF, because 0 is a real answer: no current profile.
    Bytes d;
    EXPECT_TRUE(p.In(GetConfiguration(2, 0), &d, 8).Ok());
    return d.size() >= 8 ? be16(d, 6) : 0xFFFF;
}

Bytes DiscInfo(Probe& p)
{
    // ASSERT macros work only in functions that return void, so a failure here is recorded and the
    // calling test goes on.
    Bytes d;
    EXPECT_EQ(SenseOf(p.In(ReadDiscInformation(), &d, 64)), kGood);
    return d;
}

Bytes TrackInfo(Probe& p, uint8_t type, uint32_t value)
{
    // With type 1 the value is a track number, and 0xFF stands for the track that is not yet
    // closed at the end of the disc. The tests read the start at byte 8, the next writable address
    // at 12, the free blocks at 16 and the size at 24.
    Bytes d;
    EXPECT_EQ(SenseOf(p.In(ReadTrackInformation(type, value), &d, 48)), kGood);
    return d;
}

int DiscStatus(const Bytes& di)
{
    // Bits 0 and 1: 0 is an empty disc, 1 one that can be appended to, 2 a complete one.
    return di[2] & 3;
}

int LastSessionState(const Bytes& di)
{
    // Bits 2 and 3: 0 is an empty session, 1 an incomplete one, 3 a complete one. A byte of 0Eh
    // therefore means disc status 2 and session state 3.
    return (di[2] >> 2) & 3;
}

Bytes Blocks(uint32_t blocks, uint8_t seed)
{
    // The pattern can be made again from its seed, so nothing has to be kept for comparing. It
    // repeats every 256 bytes, which makes all blocks of one call alike; different seeds tell
    // separate writes apart. size_t keeps the product out of 32-bit arithmetic.
    Bytes b(size_t(blocks) * 2048);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = uint8_t(seed + i * 7);
    return b;
}

ScsiResult WriteBlocks(Probe& p, uint32_t lba, uint32_t blocks, uint8_t seed = 1)
{
    // WRITE(10) has a 16-bit block count, so a call can carry at most 65535 blocks.
    return p.Out(Write10(lba, uint16_t(blocks)), Blocks(blocks, seed));
}

} // namespace

// ---- identity and unknown commands ----------------------------------------

TEST(VirtualWriterIdentity, InquiryReportsAnOpticalDriveWithTheConfiguredNames)
{
    DriveConfig config = DriveConfig::Writer();
    config.vendor = "ZEL";
    config.product = "TEST BURNER";
    config.revision = "2.5";
    Probe p(config);
    Bytes d;
    ASSERT_EQ(SenseOf(p.In(Inquiry(64), &d, 64)), kGood);
    ASSERT_EQ(d.size(), 64u);
    EXPECT_EQ(d[0], 0x05);
    EXPECT_EQ(d[1] & 0x80, 0x80);
    // INQUIRY names have a fixed width of 8, 16 and 4 characters, filled up with spaces and
    // without a terminator: "2.5" becomes "2.5 ".
    EXPECT_EQ(std::string(d.begin() + 8, d.begin() + 16), "ZEL     ");
    EXPECT_EQ(std::string(d.begin() + 16, d.begin() + 32), "TEST BURNER     ");
    EXPECT_EQ(std::string(d.begin() + 32, d.begin() + 36), "2.5 ");
}

TEST(VirtualWriterIdentity, CommandsItDoesNotImplementAreInvalidOperationCodes)
{
    DriveConfig config = DriveConfig::Writer();
    config.unsupportedCommands = {MmcOp::GetConfiguration};
    Probe p(config);
    // A disc is in the drive, so a refusal cannot be mistaken for "no medium".
    p.drive.InsertBlank(MediumKind::CdR);
    // An operation code the drive lacks gives 20h. INQUIRY with the vital product data bit is a
    // known command with a field the drive does not support, hence 24h instead.
    const struct {
        Bytes cdb;
        std::string sense;
    } cases[] = {
        {{0x5D, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "05/20/00"}, // SEND CUE SHEET
        {{0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "05/20/00"},
        {GetConfiguration(2, 0), "05/20/00"},       // listed in drive.json
        {{0x12, 0x01, 0x80, 0, 64, 0}, "05/24/00"}, // no vital product data
        {{0x00, 0, 0}, "05/20/00"},                 // a cut-off command block
    };
    for (const auto& c : cases) {
        Bytes d;
        EXPECT_EQ(SenseOf(p.In(c.cdb, &d, 64)), c.sense) << "opcode " << int(c.cdb[0]);
    }
}

// ---- tray and medium ------------------------------------------------------

TEST(VirtualWriterTray, NoMediumTrayAndRemovalLock)
{
    Probe p;
    EXPECT_EQ(SenseOf(p.Run(TestUnitReady())), "02/3A/00");
    EXPECT_EQ(CurrentProfile(p), 0); // the drive still describes itself
    Bytes d;
    EXPECT_EQ(SenseOf(p.In(ReadDiscInformation(), &d, 64)), "02/3A/00");

    // StartStop(true, false) opens the tray and StartStop(true, true) closes it. While removal is
    // prevented, opening fails with 05/53/02, and the disc stays ready until the lock is lifted.
    p.drive.InsertBlank(MediumKind::DvdPlusR);
    EXPECT_EQ(SenseOf(p.Run(TestUnitReady())), kGood);
    EXPECT_EQ(SenseOf(p.Run(PreventRemoval(true))), kGood);
    EXPECT_EQ(SenseOf(p.Run(StartStop(true, false))), "05/53/02");
    EXPECT_EQ(SenseOf(p.Run(PreventRemoval(false))), kGood);
    EXPECT_EQ(SenseOf(p.Run(StartStop(true, false))), kGood);
    // The qualifier separates the two ways of having no disc: 02 is an open tray, 00 a closed but
    // empty one, as after RemoveMedium() below.
    EXPECT_EQ(SenseOf(p.Run(TestUnitReady())), "02/3A/02");
    EXPECT_EQ(CurrentProfile(p), 0);
    EXPECT_EQ(SenseOf(p.Run(StartStop(true, true))), kGood);
    EXPECT_EQ(SenseOf(p.Run(TestUnitReady())), kGood);

    p.drive.RemoveMedium();
    EXPECT_EQ(SenseOf(p.Run(TestUnitReady())), "02/3A/00");
}

TEST(VirtualWriterTray, LoadingTheTrayTakesTheDiscThatLiesInItNow)
{
    Probe p;
    ASSERT_TRUE(p.drive.InsertBlank(MediumKind::DvdPlusR));
    // Asking for the profile makes the drive look at the DVD+R first, so that the later answer
    // proves it looked again.
    ASSERT_EQ(CurrentProfile(p), 0x1B);
    ASSERT_EQ(SenseOf(p.Run(StartStop(true, false))), kGood);

    // While the tray is open the disc is swapped in place by a copy that keeps
    // the file's size and time, so that nothing about the file looks changed.
    const QByteArray path = QFile::encodeName(p.drive.MediumFile());
    struct stat before {};
    ASSERT_EQ(::stat(path.constData(), &before), 0);
    // Spaces after a JSON document are allowed, so padding brings the new text to the old file
    // size. That works only if the new text is not longer, which is asserted first.
    QByteArray swapped = QJsonDocument(Medium::Blank(MediumKind::DvdR).ToJson()).toJson();
    ASSERT_LE(swapped.size(), before.st_size);
    swapped = swapped.leftJustified(before.st_size, ' ');
    {
        QFile f(p.drive.MediumFile());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite)); // the same file, rewritten
        ASSERT_EQ(f.write(swapped), swapped.size());
    }
    // The times are set back after the block above has closed the file, since a write flushed
    // later would change them again.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);

    // With size and times unchanged, loading the tray itself has to make the drive read the disc
    // anew. A check of the file's size and time alone would still report the DVD+R profile 1Bh.
    ASSERT_EQ(SenseOf(p.Run(StartStop(true, true))), kGood);
    EXPECT_EQ(SenseOf(p.Run(TestUnitReady())), kGood);
    EXPECT_EQ(CurrentProfile(p), 0x11) << "the DVD-R put in while the tray was open";
}

TEST(VirtualWriterTray, AMediumTheDriveCannotReadIsIncompatible)
{
    DriveConfig cdOnly = DriveConfig::Writer();
    // The disc is present but of the wrong kind, so the sense is 02/30/00 and not 02/3A/00. The
    // current profile is 0, the same as for an empty drive.
    cdOnly.writes = {MediumKind::CdR, MediumKind::CdRw};
    Probe p(cdOnly);
    p.drive.InsertBlank(MediumKind::BdR);
    EXPECT_EQ(SenseOf(p.Run(TestUnitReady())), "02/30/00");
    EXPECT_EQ(CurrentProfile(p), 0);
}

// ---- profiles and features ------------------------------------------------

TEST(VirtualWriterConfiguration, CurrentProfileOfEveryMedium)
{
    Probe p;
    const struct {
        MediumKind kind;
        uint16_t profile;
    } cases[] = {
        {MediumKind::CdR, 0x0009},       {MediumKind::CdRw, 0x000A},     {MediumKind::DvdR, 0x0011},
        {MediumKind::DvdRam, 0x0012},    {MediumKind::DvdRw, 0x0014},    {MediumKind::DvdRDl, 0x0015},
        {MediumKind::DvdPlusRw, 0x001A}, {MediumKind::DvdPlusR, 0x001B}, {MediumKind::DvdPlusRDl, 0x002B},
        {MediumKind::BdR, 0x0041},       {MediumKind::BdRe, 0x0043},
    };
    for (const auto& c : cases) {
        // One drive serves all cases: inserting a blank replaces the disc of the case before.
        p.drive.InsertBlank(c.kind);
        EXPECT_EQ(CurrentProfile(p), c.profile) << KindName(c.kind).toStdString();
    }
    // The profile depends on the state of the disc as well as on its kind. A DVD-RW moves from 14h
    // to 13h in restricted overwrite mode, and a dual layer DVD-R from 15h to 16h with layer jump
    // recording.
    auto m = Medium::Blank(MediumKind::DvdRw);
    m.restrictedOverwrite = true;
    m.formatted = m.capacity;
    p.drive.SaveMedium(m);
    EXPECT_EQ(CurrentProfile(p), 0x0013);
    m = Medium::Blank(MediumKind::DvdRDl);
    m.layerJump = true;
    p.drive.SaveMedium(m);
    EXPECT_EQ(CurrentProfile(p), 0x0016);

    testing_support::TempFolder images;
    // Pressed discs have no blank form, so these kinds go in with an image, here of 40 blocks of
    // 2048 bytes.
    const QString iso = images.Write("disc.iso", QByteArray(40 * 2048, 'x'));
    for (const auto& [kind, profile] : {std::pair{MediumKind::CdRom, 0x0008}, std::pair{MediumKind::DvdRom, 0x0010},
                                        std::pair{MediumKind::BdRom, 0x0040}}) {
        ASSERT_TRUE(p.drive.InsertImage(kind, iso));
        EXPECT_EQ(CurrentProfile(p), profile);
    }
}

TEST(VirtualWriterConfiguration, ProfileListMarksTheCurrentProfile)
{
    Probe p;
    p.drive.InsertBlank(MediumKind::DvdPlusR);
    Bytes d;
    ASSERT_EQ(SenseOf(p.In(GetConfiguration(2, 0x0000), &d, 512)), kGood);
    ASSERT_GE(d.size(), 12u);
    EXPECT_EQ(be16(d, 8), 0x0000);
    // The feature starts behind the 8-byte header with 4 bytes of its own, the last of which (byte
    // 11) is the length of the list. Profiles follow from byte 12, 4 bytes apart: the number in
    // two bytes, then the current bit.
    const int count = d[11] / 4;
    int current = 0;
    bool sawRestricted = false;
    for (int i = 0; i < count; ++i) {
        const uint16_t profile = be16(d, size_t(12 + 4 * i));
        if (d[size_t(12 + 4 * i + 2)] & 1)
            current = profile;
        sawRestricted |= profile == 0x0013;
    }
    EXPECT_EQ(current, 0x001B);
    // The list names what the drive can handle, not just what is loaded: 0013h belongs to a DVD-RW
    // and appears with a DVD+R in the drive.
    EXPECT_TRUE(sawRestricted);
}

TEST(VirtualWriterConfiguration, OneFeatureRequests)
{
    // Feature code, what a full writer answers, what a CD writer answers.
    const struct {
        uint16_t feature;
        bool fullHasIt;
        bool cdHasIt;
    } cases[] = {
        {0x0000, true, true},  {0x002A, true, false}, {0x002F, true, false},  {0x003B, true, false},
        {0x0040, true, false}, {0x0041, true, false}, {0x0050, false, false}, {0x0051, false, false},
    };
    DriveConfig cd = DriveConfig::Writer();
    cd.writes = {MediumKind::CdR, MediumKind::CdRw};
    Probe full;
    Probe cdWriter(cd);
    for (const auto& c : cases) {
        for (auto* probe : {&full, &cdWriter}) {
            Bytes d;
            ASSERT_EQ(SenseOf(probe->In(GetConfiguration(2, c.feature, 112), &d, 112)), kGood);
            const bool expected = probe == &full ? c.fullHasIt : c.cdHasIt;
            // The length field does not count its own 4 bytes. A missing feature leaves the other
            // 4 bytes of the header; a present one adds its 4-byte head and the data length from
            // byte 11. That byte is read only when the feature is expected, since a header alone
            // ends at byte 8.
            EXPECT_EQ(be32(d, 0), expected ? 4u + 4 + d[11] : 4u) << "feature " << c.feature;
            if (expected) {
                EXPECT_EQ(be16(d, 8), c.feature);
            }
        }
    }
}

TEST(VirtualWriterConfiguration, FeatureBitsFollowTheDriveAndTheMedium)
{
    Probe p;
    Bytes d;
    // No disc: nothing is current, the write bits still say what the drive can do.
    ASSERT_TRUE(p.In(GetConfiguration(2, 0x002A, 112), &d, 112).Ok());
    // Byte 10 belongs to the feature's head and its lowest bit says "current"; byte 12 is the
    // first byte of the feature's data and holds the write bits. The first depends on the disc,
    // the second on the drive.
    EXPECT_EQ(d[10] & 1, 0);
    EXPECT_EQ(d[12] & 1, 1);
    ASSERT_TRUE(p.In(GetConfiguration(2, 0x002F, 112), &d, 112).Ok());
    EXPECT_EQ(d[12] & 0x02, 0x02); // DVD-RW
    EXPECT_EQ(d[12] & 0x04, 0x04); // test write

    p.drive.InsertBlank(MediumKind::DvdPlusRw);
    ASSERT_TRUE(p.In(GetConfiguration(2, 0x002A, 112), &d, 112).Ok());
    EXPECT_EQ(d[10] & 1, 1);
    // Request type 1 asks for the current features alone. The walk starts behind the 8-byte header
    // and steps by 4 plus the length in a feature's fourth byte: one with 4 bytes of data at 8 is
    // followed by the next at 16.
    ASSERT_TRUE(p.In(GetConfiguration(1, 0x0000, 2048), &d, 2048).Ok());
    // Current features only, and 002Fh (DVD-R) is not among them.
    for (size_t at = 8; at + 4 <= d.size(); at += 4 + d[at + 3]) {
        EXPECT_EQ(d[at + 2] & 1, 1);
        EXPECT_NE(be16(d, at), 0x002F);
    }

    // A drive that reads DVD+RW without writing it still has the feature; just the write bit is
    // clear. Without this case, the feature's presence could pass for the ability to write.
    DriveConfig readsOnly = DriveConfig::Writer();
    readsOnly.writes = {};
    readsOnly.reads = {MediumKind::DvdPlusRw};
    Probe reader(readsOnly);
    ASSERT_TRUE(reader.In(GetConfiguration(2, 0x002A, 112), &d, 112).Ok());
    EXPECT_EQ(be16(d, 8), 0x002A);
    EXPECT_EQ(d[12] & 1, 0);
}

// ---- sequential recording -------------------------------------------------

TEST(VirtualWriterSequential, BlankDvdPlusRWrittenClosedAndAppended)
{
    Probe p;
    p.drive.InsertBlank(MediumKind::DvdPlusR);
    // The blank is inserted without a size of its own, so the free blocks have to match the
    // default capacity of its kind.
    const uint32_t capacity = KindInfo(MediumKind::DvdPlusR).defaultCapacity;

    Bytes di = DiscInfo(p);
    EXPECT_EQ(DiscStatus(di), 0);
    EXPECT_EQ(LastSessionState(di), 0);
    // Byte 4 counts the sessions; bytes 5 and 6 are the first and last track of the last session.
    // A blank disc already counts one empty session with track 1 in it.
    EXPECT_EQ(di[4], 1);
    EXPECT_EQ(di[6], 1);
    EXPECT_EQ(di[2] & 0x10, 0); // not erasable

    Bytes ti = TrackInfo(p, 1, 0xFF);
    EXPECT_EQ(ti[2], 1);
    EXPECT_EQ(ti[6] & 0x40, 0x40); // blank
    EXPECT_EQ(ti[7] & 1, 1);       // next writable address valid
    EXPECT_EQ(be32(ti, 8), 0u);
    EXPECT_EQ(be32(ti, 12), 0u);
    EXPECT_EQ(be32(ti, 16), capacity);

    // The seeds 3 and 4 differ, so reading back the first 32 blocks shows that the second write
    // did not touch them.
    ASSERT_EQ(SenseOf(WriteBlocks(p, 0, 32, 3)), kGood);
    // The next writable address is 32 here, so a write at 64 would leave a gap. The refusal must
    // record nothing, or the write at 32 that follows would fail.
    EXPECT_EQ(SenseOf(WriteBlocks(p, 64, 32)), "05/21/02"); // not at the next writable address
    ASSERT_EQ(SenseOf(WriteBlocks(p, 32, 16, 4)), kGood);
    ti = TrackInfo(p, 1, 1);
    EXPECT_EQ(be32(ti, 12), 48u);
    EXPECT_EQ(be32(ti, 16), capacity - 48);
    EXPECT_EQ(DiscStatus(DiscInfo(p)), 1);
    EXPECT_EQ(LastSessionState(DiscInfo(p)), 1);

    // Function 1 closes a track, 2 a session and 5 the whole disc. The order is fixed: a session
    // cannot be closed while one of its tracks is open.
    EXPECT_EQ(SenseOf(p.Run(CloseTrackSession(2, 0))), "05/72/03"); // the track is still open
    ASSERT_EQ(SenseOf(p.Run(CloseTrackSession(1, 1))), kGood);
    ASSERT_EQ(SenseOf(p.Run(CloseTrackSession(2, 0xFF))), kGood);

    di = DiscInfo(p);
    EXPECT_EQ(DiscStatus(di), 1);       // DVD+R stays appendable
    EXPECT_EQ(LastSessionState(di), 0); // with an empty session after the closed one
    EXPECT_EQ(di[4], 2);
    EXPECT_EQ(di[5], 2);
    EXPECT_EQ(di[6], 2);
    // Closing the track cuts it to the 48 blocks written, and its next writable address is no
    // longer valid.
    ti = TrackInfo(p, 1, 1);
    EXPECT_EQ(be32(ti, 24), 48u);
    EXPECT_EQ(ti[7] & 1, 0);
    // The new open track 2 starts right behind track 1, at block 48, without the gap a CD needs
    // between sessions.
    ti = TrackInfo(p, 1, 0xFF);
    EXPECT_EQ(ti[2], 2);
    EXPECT_EQ(be32(ti, 8), 48u);

    Bytes data;
    ASSERT_EQ(SenseOf(p.In(Read10(0, 32), &data, 32 * 2048)), kGood);
    EXPECT_EQ(data, Blocks(32, 3));
    EXPECT_EQ(SenseOf(p.In(Read10(48, 1), &data, 2048)), "05/21/00"); // nothing recorded there

    Bytes toc;
    ASSERT_EQ(SenseOf(p.In(ReadToc(0, false), &toc, 804)), kGood);
    // 4 header bytes and two entries of 8: track 1 and the lead-out (AAh), which starts at block
    // 48. The open track 2 is not listed, so the last track number stays 1.
    ASSERT_EQ(toc.size(), 20u);
    EXPECT_EQ(toc[2], 1);
    EXPECT_EQ(toc[3], 1);
    EXPECT_EQ(toc[6], 1);
    EXPECT_EQ(toc[14], 0xAA);
    EXPECT_EQ(be32(toc, 16), 48u);

    ASSERT_EQ(SenseOf(p.Run(CloseTrackSession(5, 0))), kGood); // finalize
    EXPECT_EQ(DiscStatus(DiscInfo(p)), 2);
    // A finalized disc has no next writable address even at 48, where writing was possible before.
    // It has no open track either, so asking for track 0xFF is now an invalid field.
    EXPECT_EQ(SenseOf(WriteBlocks(p, 48, 16)), "05/21/02");
    Bytes none;
    EXPECT_EQ(SenseOf(p.In(ReadTrackInformation(1, 0xFF), &none, 48)), "05/24/00");
}

TEST(VirtualWriterSequential, CdSessionsFollowTheMultiSessionField)
{
    Probe p;
    p.drive.InsertBlank(MediumKind::CdR);
    // Track at once, mode 1, next session allowed.
    ASSERT_EQ(SenseOf(p.Out(ModeSelect(60), Page05List(1, 3, false))), kGood);
    ASSERT_EQ(SenseOf(WriteBlocks(p, 0, 400)), kGood);
    ASSERT_EQ(SenseOf(p.Run(SyncCache(false))), kGood); // ends the track written at once
    // No CLOSE TRACK was sent: the flush alone has ended the track at its 400 blocks. The session
    // still needs its own close.
    Bytes ti = TrackInfo(p, 1, 1);
    EXPECT_EQ(ti[7] & 1, 0);
    EXPECT_EQ(be32(ti, 24), 400u);
    ASSERT_EQ(SenseOf(p.Run(CloseTrackSession(2, 0))), kGood);

    Bytes di = DiscInfo(p);
    EXPECT_EQ(DiscStatus(di), 1);
    EXPECT_EQ(di[4], 2);
    // The gap is 6750 blocks of lead-out (90 s at 75 blocks a second), 4500 of lead-in (60 s) and
    // 150 of pre-gap (2 s), together 11400. The second session therefore starts at 11800, where
    // the write below begins.
    ti = TrackInfo(p, 1, 0xFF);
    EXPECT_EQ(be32(ti, 8), 400u + 11400); // lead-out, lead-in and pre-gap of the first session

    Bytes sessions;
    // Format 1 reports the last complete session and, from byte 8, the start of its first track.
    // The open second session does not count yet, though the disc information already gives two
    // sessions.
    ASSERT_EQ(SenseOf(p.In(ReadToc(1, false), &sessions, 12)), kGood);
    EXPECT_EQ(sessions[3], 1);
    EXPECT_EQ(be32(sessions, 8), 0u);

    // The second session closes the disc.
    ASSERT_EQ(SenseOf(p.Out(ModeSelect(60), Page05List(1, 0, false))), kGood);
    ASSERT_EQ(SenseOf(WriteBlocks(p, 11800, 300)), kGood);
    ASSERT_EQ(SenseOf(p.Run(SyncCache(true))), kGood);
    ASSERT_EQ(SenseOf(p.Run(CloseTrackSession(2, 0, true))), kGood);
    di = DiscInfo(p);
    EXPECT_EQ(DiscStatus(di), 2);
    EXPECT_EQ(LastSessionState(di), 3);
    EXPECT_EQ(di[4], 2);
    ASSERT_EQ(SenseOf(p.In(ReadToc(1, false), &sessions, 12)), kGood);
    EXPECT_EQ(sessions[3], 2);
    EXPECT_EQ(sessions[6], 2);
    EXPECT_EQ(be32(sessions, 8), 11800u);

    // Session at once needs a cue sheet this drive does not take.
    p.drive.InsertBlank(MediumKind::CdRw);
    // MODE SELECT takes the session-at-once setting; the refusal comes with the first write, as a
    // command sequence error.
    ASSERT_EQ(SenseOf(p.Out(ModeSelect(60), Page05List(2, 0, false))), kGood);
    EXPECT_EQ(SenseOf(WriteBlocks(p, 0, 1)), "05/2C/00");
}

TEST(VirtualWriterSequential, ReservedTrackOnDvdR)
{
    Probe p;
    p.drive.InsertBlank(MediumKind::DvdR);
    ASSERT_EQ(SenseOf(p.Out(ModeSelect(60), Page05List(0, 0, false))), kGood);
    // 100 blocks are rounded up to whole ECC blocks of 16: 7 * 16 = 112. The rest of the disc
    // becomes track 2 and starts there.
    ASSERT_EQ(SenseOf(p.Run(ReserveTrack(100))), kGood);
    Bytes ti = TrackInfo(p, 1, 1);
    EXPECT_EQ(ti[6] & 0xC0, 0xC0); // reserved and blank
    EXPECT_EQ(be32(ti, 24), 112u); // whole ECC blocks
    ti = TrackInfo(p, 1, 0xFF);
    EXPECT_EQ(ti[2], 2);
    EXPECT_EQ(be32(ti, 8), 112u);
    // This reservation turns track 2 into blocks 112 to 127, and the open track behind it is
    // number 3.
    EXPECT_EQ(SenseOf(p.Run(ReserveTrack(16))), kGood); // another one behind it
    EXPECT_EQ(TrackInfo(p, 1, 0xFF)[2], 3);

    // 64 of the 112 blocks are used, so 48 are left. Another 64 at address 64 would end at 128,
    // beyond the reservation, and the write is refused although the address itself is right.
    ASSERT_EQ(SenseOf(WriteBlocks(p, 0, 64)), kGood);
    ti = TrackInfo(p, 1, 1);
    EXPECT_EQ(be32(ti, 12), 64u);
    EXPECT_EQ(be32(ti, 16), 48u);
    EXPECT_EQ(SenseOf(WriteBlocks(p, 64, 64)), "05/21/02"); // past the reservation

    // Reserved tracks hold the session open until they are closed, even track 2, into which
    // nothing was written.
    EXPECT_EQ(SenseOf(p.Run(CloseTrackSession(2, 0))), "05/72/03");
    ASSERT_EQ(SenseOf(p.Run(CloseTrackSession(1, 1))), kGood);
    ASSERT_EQ(SenseOf(p.Run(CloseTrackSession(1, 2))), kGood);
    ASSERT_EQ(SenseOf(p.Run(CloseTrackSession(1, 3))), kGood); // the invisible track: nothing to do
    ASSERT_EQ(SenseOf(p.Run(CloseTrackSession(2, 0))), kGood);
    EXPECT_EQ(DiscStatus(DiscInfo(p)), 2); // multi-session field 00b: no next session
    Bytes data;
    // Data was written up to block 63 only. Closing the track filled the rest up to block 111,
    // which makes 100 to 111 readable.
    ASSERT_EQ(SenseOf(p.In(Read10(100, 12), &data, 12 * 2048)), kGood); // padded with zeros
    EXPECT_EQ(data, Bytes(12 * 2048, 0));
}

TEST(VirtualWriterSequential, TestWriteRecordsNothing)
{
    Probe p;
    p.drive.InsertBlank(MediumKind::DvdR);
    ASSERT_EQ(SenseOf(p.Out(ModeSelect(60), Page05List(0, 3, true))), kGood);
    ASSERT_EQ(SenseOf(WriteBlocks(p, 0, 32)), kGood);
    // The next writable address moves on during a test write as well, otherwise this second write
    // at 32 would be refused. Thus a burning run can go through its full order of commands.
    ASSERT_EQ(SenseOf(WriteBlocks(p, 32, 32)), kGood);
    ASSERT_EQ(SenseOf(p.Run(CloseTrackSession(1, 1))), kGood);
    ASSERT_EQ(SenseOf(p.Run(CloseTrackSession(2, 0))), kGood);
    // After both closes the disc is still empty, and not even the data file has been made.
    EXPECT_EQ(DiscStatus(DiscInfo(p)), 0);
    EXPECT_FALSE(QFileInfo::exists(p.drive.Folder() + "/medium.img"));
}

TEST(VirtualWriterSequential, FullDisc)
{
    Probe p;
    p.drive.InsertBlank(MediumKind::DvdPlusR, 64);
    ASSERT_EQ(SenseOf(WriteBlocks(p, 0, 48)), kGood);
    EXPECT_EQ(be32(TrackInfo(p, 1, 1), 16), 16u);
    // 16 blocks are left and 32 are sent. The whole command fails with 05/21/00, address out of
    // range, and not the 05/21/02 of a wrong write address. Nothing of it is kept, as the write of
    // 16 at the same address shows.
    EXPECT_EQ(SenseOf(WriteBlocks(p, 48, 32)), "05/21/00");
    ASSERT_EQ(SenseOf(WriteBlocks(p, 48, 16)), kGood);
    ASSERT_EQ(SenseOf(p.Run(CloseTrackSession(1, 1))), kGood);
    ASSERT_EQ(SenseOf(p.Run(CloseTrackSession(2, 0))), kGood);
    EXPECT_EQ(DiscStatus(DiscInfo(p)), 2); // no room for another session
}

// ---- blanking and formatting ----------------------------------------------

TEST(VirtualWriterErase, WriteOnceAndOverwritableMediaRefuseBlank)
{
    Probe p;
    for (MediumKind kind : {MediumKind::CdR, MediumKind::DvdR, MediumKind::DvdPlusR, MediumKind::BdR,
                            MediumKind::DvdPlusRw, MediumKind::DvdRam, MediumKind::BdRe}) {
        p.drive.InsertBlank(kind);
        // The sense names the disc as the cause, not the command, since the same drive does blank
        // a CD-RW. The list mixes write-once kinds with ones that can be overwritten.
        EXPECT_EQ(SenseOf(p.Run(Blank(1, true))), "05/30/05") << KindName(kind).toStdString();
    }
}

TEST(VirtualWriterErase, ImmediateBlankKeepsTheDriveBusyForItsTime)
{
    // The drive's busy time runs on this clock and passes only through Advance(). The test needs
    // no real waiting and can check the exact millisecond at which the drive becomes ready.
    testing_support::ManualClock clock;
    DriveConfig config = DriveConfig::Writer();
    config.busy.blankMs = 12000;
    Probe p(config);
    p.drive.InsertBlank(MediumKind::CdRw);
    // AppendSession() returns an error if there is one, so nullopt means success. The disc needs
    // content here, or the later "empty" would prove nothing.
    ASSERT_EQ(p.drive.AppendSession(QByteArray(300 * 2048, 'a'), false), std::nullopt);
    EXPECT_EQ(DiscStatus(DiscInfo(p)), 1);

    ASSERT_EQ(SenseOf(p.Run(Blank(1, true))), kGood);
    Bytes d;
    // BLANK itself has returned at once with success. What follows shows the work going on:
    // commands that need the disc get 02/04/07, operation in progress.
    const ScsiResult busy = p.In(ReadDiscInformation(), &d, 64);
    EXPECT_EQ(SenseOf(busy), "02/04/07");
    EXPECT_EQ(busy.sense[15] & 0x80, 0x80); // with a progress indication
    EXPECT_EQ(SenseOf(p.Run(TestUnitReady())), "02/04/07");
    // INQUIRY and GET CONFIGURATION are answered even while the drive is busy, because they
    // describe the drive.
    EXPECT_EQ(SenseOf(p.In(Inquiry(), &d, 96)), kGood);
    EXPECT_EQ(SenseOf(p.In(GetConfiguration(2, 0), &d, 8)), kGood);
    Bytes sense;
    // REQUEST SENSE (03h) succeeds as a command and delivers the busy state as its data, with the
    // code in byte 12 and the qualifier in byte 13.
    ASSERT_EQ(SenseOf(p.In({0x03, 0, 0, 0, 18, 0}, &sense, 18)), kGood);
    EXPECT_EQ(sense[12], 0x04);
    EXPECT_EQ(sense[13], 0x07);

    clock.Advance(11999);
    EXPECT_EQ(SenseOf(p.Run(TestUnitReady())), "02/04/07") << "busy to its last millisecond";
    clock.Advance(1);
    EXPECT_EQ(SenseOf(p.Run(TestUnitReady())), kGood);
    const Bytes di = DiscInfo(p);
    EXPECT_EQ(DiscStatus(di), 0);
    EXPECT_EQ(di[2] & 0x10, 0x10);
    // size() is 0 for a missing file as well, so this holds whether the data file is emptied or
    // removed.
    EXPECT_EQ(QFileInfo(p.drive.Folder() + "/medium.img").size(), 0);
}

TEST(VirtualWriterErase, ImmediateCloseAndFlushAreBusyOnlyWhenImmediate)
{
    testing_support::ManualClock clock;
    DriveConfig config = DriveConfig::Writer();
    config.busy.closeMs = 8000;
    config.busy.syncMs = 3000;
    Probe p(config);
    p.drive.InsertBlank(MediumKind::DvdPlusR);
    ASSERT_EQ(SenseOf(WriteBlocks(p, 0, 16)), kGood);
    // The cases run in order on one disc and build on each other: the session can be closed in the
    // last one because the track was closed in the one before.
    const struct {
        Bytes cdb;
        int busyMs; // 0: not busy at all
    } cases[] = {
        {SyncCache(false), 0},
        {SyncCache(true), 3000},
        {CloseTrackSession(1, 1, false), 0},
        {CloseTrackSession(2, 0, true), 8000},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(SenseOf(p.Run(c.cdb)), kGood);
        // For 3000 ms the drive is checked at once, after 2999 ms and after 3000 ms. Without the
        // immediate bit the command returns when the work is done, so the drive must be ready
        // straight away.
        if (c.busyMs > 0) {
            EXPECT_EQ(SenseOf(p.Run(TestUnitReady())), "02/04/07") << int(c.cdb[0]);
            clock.Advance(c.busyMs - 1);
            EXPECT_EQ(SenseOf(p.Run(TestUnitReady())), "02/04/07") << int(c.cdb[0]);
            clock.Advance(1);
        }
        EXPECT_EQ(SenseOf(p.Run(TestUnitReady())), kGood) << int(c.cdb[0]);
    }
    // The closed session and the new empty one make two, which proves that the closes did their
    // work and did not merely report busy.
    EXPECT_EQ(DiscInfo(p)[4], 2);
}

TEST(VirtualWriterErase, FormatUnitWithTheEnginesLists)
{
    testing_support::ManualClock clock;
    DriveConfig config = DriveConfig::Writer();
    config.busy.formatMs = 5000;
    Probe p(config);
    // The list takes the block count, the type byte, a parameter and the immediate flag. The
    // format type is in the upper six bits of its byte: 98h is type 26h, 54h is 15h, 4Ch is 13h
    // and C0h is 30h. The BD-RE case asks for 640 blocks and still ends with 11826176.
    const struct {
        const char* name;
        MediumKind kind;
        bool startRestricted;
        Bytes list;
        uint16_t profileAfter;
        uint32_t formattedAfter;
    } cases[] = {
        {"DVD-RAM full", MediumKind::DvdRam, false, FormatList(2236704, 0x00, 2048, true), 0x0012, 2236704},
        {"DVD+RW", MediumKind::DvdPlusRw, false, FormatList(2295104, 0x98, 0, true), 0x001A, 2295104},
        {"BD-RE quick", MediumKind::BdRe, false, FormatList(640, 0xC0, 0x1000, true), 0x0043, 11826176},
        {"DVD-RW quick", MediumKind::DvdRw, false, FormatList(1000, 0x54, 16, true), 0x0013, 1000},
        {"DVD-RW quick grow", MediumKind::DvdRw, true, FormatList(0, 0x4C, 16, true), 0x0013, 5008},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = Medium::Blank(c.kind);
        // The grow format needs a disc that is already in restricted overwrite mode. Asked to add
        // 0 blocks, it leaves the 5008 formatted ones as they are.
        if (c.startRestricted) {
            m.restrictedOverwrite = true;
            m.formatted = 5008;
        }
        p.drive.SaveMedium(m);
        ASSERT_EQ(SenseOf(p.Out(FormatUnit(), c.list)), kGood);
        // Formatting has its own qualifier, 04, where blanking and closing report 07. A program
        // that waits for the drive has to accept both.
        EXPECT_EQ(SenseOf(p.Run(TestUnitReady())), "02/04/04");
        clock.Advance(4999);
        EXPECT_EQ(SenseOf(p.Run(TestUnitReady())), "02/04/04");
        clock.Advance(1);
        EXPECT_EQ(SenseOf(p.Run(TestUnitReady())), kGood);
        EXPECT_EQ(CurrentProfile(p), c.profileAfter);
        // The formatted size is taken from the stored disc, which checks that the result was saved
        // and not just announced.
        EXPECT_EQ(p.drive.LoadMedium()->formatted, c.formattedAfter);
    }
    p.drive.InsertBlank(MediumKind::DvdPlusRw);
    // Two different refusals: the disc can be formatted but not with this type (05/26/00), or the
    // disc cannot be formatted at all (05/30/05).
    EXPECT_EQ(SenseOf(p.Out(FormatUnit(), FormatList(0, 0x00, 2048, false))), "05/26/00"); // not a +RW format
    p.drive.InsertBlank(MediumKind::DvdR);
    EXPECT_EQ(SenseOf(p.Out(FormatUnit(), FormatList(0, 0x00, 2048, false))), "05/30/05");
}

TEST(VirtualWriterErase, DvdPlusRwRefusesWritesUntilFormatted)
{
    Probe p;
    p.drive.InsertBlank(MediumKind::DvdPlusRw);
    // Before formatting, writing and reading fail with different qualifiers: 05 for a medium that
    // cannot be written, 02 for one that cannot be read.
    EXPECT_EQ(SenseOf(WriteBlocks(p, 0, 32)), "05/30/05");
    Bytes d;
    EXPECT_EQ(SenseOf(p.In(Read10(16, 1), &d, 2048)), "05/30/02");
    ASSERT_EQ(SenseOf(p.In(ReadFormatCapacities(), &d, 252)), kGood);
    // Behind the 4-byte header, the first entry describes the present state, with its type in the
    // low two bits of byte 8. The possible formats follow from byte 12; the type of the first is
    // in the upper six bits of byte 16, and 26h << 2 is the 98h used below.
    EXPECT_EQ(d[8] & 3, 1); // unformatted
    EXPECT_EQ(d[16], 0x26 << 2);

    ASSERT_EQ(SenseOf(p.Out(FormatUnit(), FormatList(2295104, 0x98, 0, false))), kGood);
    // The later address is written first, which a sequential disc would refuse. The seeds 9 and 8
    // keep the two writes apart when reading back.
    ASSERT_EQ(SenseOf(WriteBlocks(p, 5000, 32, 9)), kGood);
    ASSERT_EQ(SenseOf(WriteBlocks(p, 0, 32, 8)), kGood); // anywhere, in any order
    ASSERT_EQ(SenseOf(p.In(Read10(5000, 32), &d, 32 * 2048)), kGood);
    EXPECT_EQ(d, Blocks(32, 9));
    const Bytes ti = TrackInfo(p, 1, 1);
    // The track covers the whole formatted area and not just the blocks written. The disc counts
    // as complete (2) and still carries the erasable bit (10h).
    EXPECT_EQ(be32(ti, 24), 2295104u);
    EXPECT_EQ(DiscStatus(DiscInfo(p)), 2);
    EXPECT_EQ(DiscInfo(p)[2] & 0x10, 0x10);
}

TEST(VirtualWriterErase, FormatCapacitiesOfDvdRam)
{
    Probe p;
    auto m = Medium::Blank(MediumKind::DvdRam);
    m.formatted = 1000000;
    p.drive.SaveMedium(m);
    Bytes d;
    ASSERT_EQ(SenseOf(p.In(ReadFormatCapacities(), &d, 252)), kGood);
    // 4 header bytes, 8 for the current format and 8 for the one possible format. The current
    // entry has the 1000000 blocks of this disc, the other the full capacity; the last three bytes
    // are the block length.
    ASSERT_EQ(d.size(), 20u);
    EXPECT_EQ(be32(d, 4), 1000000u);
    EXPECT_EQ(d[8] & 3, 2); // formatted
    EXPECT_EQ(be32(d, 12), 2236704u);
    EXPECT_EQ(d[16], 0x00);
    EXPECT_EQ((d[17] << 16) | (d[18] << 8) | d[19], 2048);
}

// ---- mode pages and speeds ------------------------------------------------

TEST(VirtualWriterModePages, CapabilitiesPageAndSpeeds)
{
    DriveConfig config = DriveConfig::Writer();
    config.bufferSize = 2 * 1024 * 1024;
    Probe p(config);
    p.drive.InsertBlank(MediumKind::DvdR);
    Bytes d;
    ASSERT_EQ(SenseOf(p.In(ModeSense(0x2A, 2), &d, 512)), kGood);
    ASSERT_EQ(d[8], 0x2A);
    // The mode header takes 8 bytes and no block descriptors follow, so the page starts here and
    // its offsets are counted from this point.
    const size_t page = 8;
    EXPECT_EQ(d[page + 3] & 0x13, 0x13); // writes CD-R, CD-RW, DVD-R
    EXPECT_EQ(d[page + 4] & 0x80, 0x80); // buffer underrun free
    EXPECT_EQ(be16(d, page + 8), 22160);
    // The buffer size is given in units of 1024 bytes: 2 MiB is 2048. The speeds in this page are
    // in kilobytes per second.
    EXPECT_EQ(be16(d, page + 12), 2048);
    EXPECT_EQ(be16(d, page + 18), 22160);
    EXPECT_EQ(be16(d, page + 20), 22160);

    // The drive writes at the fastest speed it has that is not above the one asked for.
    const struct {
        uint16_t asked;
        uint16_t write;
    } cases[] = {{0xFFFF, 22160}, {5540, 5540}, {6000, 5540}, {100, 2770}, {22160, 22160}};
    for (const auto& c : cases) {
        ASSERT_EQ(SenseOf(p.Run(SetCdSpeed(0xFFFF, c.asked))), kGood);
        ASSERT_EQ(SenseOf(p.In(ModeSense(0x2A), &d, 512)), kGood);
        EXPECT_EQ(be16(d, page + 20), c.write) << c.asked;
        // The current write speed is in the page twice, at offsets 20 and 28, and both have to
        // follow the change.
        EXPECT_EQ(be16(d, page + 28), c.write);
    }
    // The read speed has a field of its own at offset 14, which is checked separately from the
    // write speed.
    ASSERT_EQ(SenseOf(p.Run(SetCdSpeed(2770, 0xFFFF))), kGood);
    ASSERT_EQ(SenseOf(p.In(ModeSense(0x2A), &d, 512)), kGood);
    EXPECT_EQ(be16(d, page + 14), 2770);

    // SET STREAMING: 5540 KB per 1000 ms.
    Bytes perf(28, 0);
    // The end address comes at byte 8, then read size, read time, write size and write time. The
    // speed is size divided by time, so 5540 KB in 1000 ms gives 5540 KB/s.
    put32(&perf[8], 0xFFFFFFFF);
    put32(&perf[12], 22160);
    put32(&perf[16], 1000);
    put32(&perf[20], 5540);
    put32(&perf[24], 1000);
    ASSERT_EQ(SenseOf(p.Out(SetStreaming(28), perf)), kGood);
    ASSERT_EQ(SenseOf(p.In(ModeSense(0x2A), &d, 512)), kGood);
    EXPECT_EQ(be16(d, page + 20), 5540);

    // A CD in the drive: CD speeds; a pressed disc: no writing at all.
    p.drive.InsertBlank(MediumKind::CdR);
    ASSERT_EQ(SenseOf(p.In(ModeSense(0x2A, 2), &d, 512)), kGood);
    EXPECT_EQ(be16(d, page + 18), 8467);
    testing_support::TempFolder images;
    p.drive.InsertImage(MediumKind::DvdRom, images.Write("a.iso", QByteArray(2048 * 20, 'r')));
    ASSERT_EQ(SenseOf(p.In(ModeSense(0x2A), &d, 512)), kGood);
    EXPECT_EQ(be16(d, page + 18), 0);
}

TEST(VirtualWriterModePages, WriteParametersPageAndItsChecks)
{
    DriveConfig config = DriveConfig::Writer();
    config.modePage30 = false;
    Probe p(config);
    Bytes d;
    ASSERT_EQ(SenseOf(p.In(ModeSense(0x05), &d, 512)), kGood);
    // The length field leaves out its own two bytes: 8 for the header plus 52 for the page minus 2
    // is 58. The page length in byte 9, 32h or 50, likewise leaves out the first two bytes of the
    // page.
    EXPECT_EQ(be16(d, 0), 8u + 52 - 2);
    EXPECT_EQ(d[8], 0x05);
    EXPECT_EQ(d[9], 0x32);
    // Page 30h is switched off in this drive's configuration, so asking for it is an invalid
    // field. Page control 3 asks for saved values, which has a sense code of its own, 39h.
    EXPECT_EQ(SenseOf(p.In(ModeSense(0x30, 2), &d, 128)), "05/24/00");
    EXPECT_EQ(SenseOf(p.In(ModeSense(0x05, 3), &d, 128)), "05/39/00");

    Bytes list = Page05List(0, 3, true);
    list[8 + 2] |= 0x40; // BUFE
    ASSERT_EQ(SenseOf(p.Out(ModeSelect(60), list)), kGood);
    ASSERT_EQ(SenseOf(p.In(ModeSense(0x05), &d, 512)), kGood);
    // The page reads back as it was set. 50h is the test write bit 10h plus BUFE 40h with write
    // type 0; C4h is the multi-session field 3 in the top two bits plus track mode 4.
    EXPECT_EQ(d[10], 0x50);
    EXPECT_EQ(d[11], 0xC4);

    // The offsets count from the start of the list, header included, so 14 is byte 6 of the page.
    // 58 in the first case is the length MODE SENSE returns: a list read from the drive must have
    // it cleared before it is sent back.
    const struct {
        const char* name;
        size_t at;
        uint8_t value;
    } bad[] = {
        {"mode data length must be zero", 1, 58},
        {"page length", 9, 0x30},
        {"write type", 10, 0x07},
        {"reserved byte 6", 14, 0x01},
        {"other page", 8, 0x2A},
    };
    for (const auto& b : bad) {
        // The list is made anew for each case, so exactly one byte is wrong and the refusal can
        // come from nothing else.
        Bytes l = Page05List(1, 0, false);
        l[b.at] = b.value;
        EXPECT_EQ(SenseOf(p.Out(ModeSelect(60), l)), "05/26/00") << b.name;
    }

    // The same drive with both settings reversed: page 30h is there, and the capabilities page no
    // longer claims buffer underrun protection.
    DriveConfig with30 = DriveConfig::Writer();
    with30.modePage30 = true;
    with30.bufferUnderrunFree = false;
    Probe q(with30);
    EXPECT_EQ(SenseOf(q.In(ModeSense(0x30, 2), &d, 128)), kGood);
    ASSERT_EQ(SenseOf(q.In(ModeSense(0x2A, 2), &d, 512)), kGood);
    EXPECT_EQ(d[8 + 4] & 0x80, 0);
}

TEST(VirtualWriterModePages, ReadBufferCapacity)
{
    DriveConfig config = DriveConfig::Writer();
    config.bufferSize = 3 * 1024 * 1024;
    Probe p(config);
    Bytes d;
    ASSERT_EQ(SenseOf(p.In(ReadBufferCapacity(), &d, 12)), kGood);
    // 10 is the 12-byte answer without its own length field. The total at byte 4 and the free
    // space at byte 8 are equal because nothing is waiting in the buffer.
    EXPECT_EQ(be16(d, 0), 10);
    EXPECT_EQ(be32(d, 4), 3u * 1024 * 1024);
    EXPECT_EQ(be32(d, 8), 3u * 1024 * 1024);
}

// ---- table of contents, ATIP, time stamp ------------------------------------

TEST(VirtualWriterToc, AtipTellsRecordableCdsApart)
{
    DriveConfig config = DriveConfig::Writer();
    config.unsupportedCommands = {MmcOp::GetConfiguration}; // a drive of the time before GET CONFIGURATION
    Probe p(config);
    testing_support::TempFolder images;
    const QString iso = images.Write("cd.iso", QByteArray(2048 * 30, 'c'));
    // Bit 40h of byte 6 separates a CD-RW (C0h) from a CD-R (80h). A pressed CD has no ATIP and
    // answers with the 4-byte header alone, so byte 6 must not be read there.
    const struct {
        MediumKind kind;
        size_t length;
        uint8_t byte6;
    } cases[] = {{MediumKind::CdR, 28, 0x80}, {MediumKind::CdRw, 28, 0xC0}, {MediumKind::CdRom, 4, 0}};
    for (const auto& c : cases) {
        if (c.kind == MediumKind::CdRom)
            p.drive.InsertImage(c.kind, iso);
        else
            p.drive.InsertBlank(c.kind);
        Bytes d;
        ASSERT_EQ(SenseOf(p.In(ReadToc(4, true), &d, 30)), kGood);
        ASSERT_EQ(d.size(), c.length);
        if (c.length > 6) {
            EXPECT_EQ(d[6], c.byte6);
        }
    }
    p.drive.InsertBlank(MediumKind::DvdR);
    Bytes d;
    // ATIP exists on CDs only, so for a DVD the same request is an invalid field and not an empty
    // answer.
    EXPECT_EQ(SenseOf(p.In(ReadToc(4, true), &d, 30)), "05/24/00");
}

TEST(VirtualWriterToc, PressedCdFromAnImage)
{
    Probe p;
    testing_support::TempFolder images;
    // 16 empty blocks, then block 16 with the ISO 9660 mark (6 bytes plus 2042 of filling), then 5
    // more: 22 blocks. The literal is in two parts because C and D are hexadecimal digits, and
    // "\x01CD001" would be read as one long escape.
    QByteArray image = QByteArray(2048 * 16, '\0') +
                       QByteArray("\x01"
                                  "CD001",
                                  6) +
                       QByteArray(2042 + 2048 * 5, 'i');
    ASSERT_TRUE(p.drive.InsertImage(MediumKind::CdRom, images.Write("cd.iso", image)));
    Bytes d;
    ASSERT_EQ(SenseOf(p.In(Read10(16, 1), &d, 2048)), kGood);
    EXPECT_EQ(std::string(d.begin() + 1, d.begin() + 6), "CD001");
    const Bytes di = DiscInfo(p);
    EXPECT_EQ(DiscStatus(di), 2);
    EXPECT_EQ(di[4], 1);
    // With the time form requested, addresses are minutes, seconds and frames, 75 frames to a
    // second, shifted by 150 frames. Block 0 becomes 00:02:00, and block 22 is frame 172, or
    // 00:02:22.
    ASSERT_EQ(SenseOf(p.In(ReadToc(0, true), &d, 804)), kGood);
    ASSERT_EQ(d.size(), 20u);
    EXPECT_EQ(d[6], 1);
    EXPECT_EQ(d[10], 2); // track 1 at 00:02:00
    EXPECT_EQ(d[14], 0xAA);
    EXPECT_EQ(d[18], 2); // lead-out after 22 blocks: 00:02:22
    EXPECT_EQ(d[19], 22);
    EXPECT_EQ(SenseOf(WriteBlocks(p, 22, 1)), "05/30/05");
}

TEST(VirtualWriterToc, TimeStampOnDvdR)
{
    Probe p;
    p.drive.InsertBlank(MediumKind::DvdR);
    // Two bytes of length, which do not count themselves (20), then the 14 digits of date and time
    // from byte 8 up to the end at byte 22.
    Bytes stamp(22, 0);
    put16(&stamp[0], 20);
    const char* digits = "20240131235959";
    std::copy(digits, digits + 14, stamp.begin() + 8);
    ASSERT_EQ(SenseOf(p.Out(SendDvdStructure(0x0F, 22), stamp)), kGood);
    EXPECT_EQ(p.drive.LoadMedium()->timeStamp, "20240131235959");

    Bytes garbage = stamp;
    garbage[10] = 0xCC; // not a digit: what an unfilled buffer holds
    EXPECT_EQ(SenseOf(p.Out(SendDvdStructure(0x0F, 22), garbage)), "05/26/00");
    // The same valid time stamp is refused on a DVD+R, now as an invalid field in the command and
    // not as bad data.
    p.drive.InsertBlank(MediumKind::DvdPlusR);
    EXPECT_EQ(SenseOf(p.Out(SendDvdStructure(0x0F, 22), stamp)), "05/24/00");
}

// ---- faults ---------------------------------------------------------------

TEST(VirtualWriterFaults, InjectedFaultsStrikeAsAsked)
{
    Probe p;
    p.drive.InsertBlank(MediumKind::DvdPlusR);
    Fault writeError;
    writeError.opcode = MmcOp::Write10;
    writeError.sense = {0x03, 0x0C, 0x00};
    // The fault lets two matching commands pass and strikes the third. It is then used up, as the
    // empty fault list further down confirms.
    writeError.after = 2;
    p.drive.AddFault(writeError);
    Fault bufferFull;
    bufferFull.opcode = MmcOp::Write10;
    bufferFull.sense = {0x02, 0x04, 0x08};
    // This one strikes twice, and only on writes that reach block 64 or beyond. The third write
    // matches both faults; the first one added answers, and this one keeps both of its strikes for
    // the next two tries.
    bufferFull.times = 2;
    bufferFull.from = 64;
    p.drive.AddFault(bufferFull);

    EXPECT_EQ(SenseOf(WriteBlocks(p, 0, 32)), kGood);
    EXPECT_EQ(SenseOf(WriteBlocks(p, 32, 32)), kGood);
    EXPECT_EQ(SenseOf(WriteBlocks(p, 64, 32)), "03/0C/00");
    EXPECT_EQ(SenseOf(WriteBlocks(p, 64, 32)), "02/04/08");
    EXPECT_EQ(SenseOf(WriteBlocks(p, 64, 32)), "02/04/08");
    EXPECT_EQ(SenseOf(WriteBlocks(p, 64, 32)), kGood);
    EXPECT_TRUE(p.drive.Faults().empty());
    EXPECT_EQ(be32(TrackInfo(p, 1, 1), 12), 96u); // the refused writes recorded nothing

    Fault badBlocks;
    badBlocks.opcode = MmcOp::Read10;
    badBlocks.sense = {0x03, 0x11, 0x00};
    // -1 keeps the fault for good, so it is still listed at the end. Both ends of the range count:
    // 40 and 41 fail while 39 and 42 can be read. A read of 32 to 47 fails too, because it touches
    // the range.
    badBlocks.times = -1;
    badBlocks.from = 40;
    badBlocks.to = 41;
    p.drive.AddFault(badBlocks);
    Bytes d;
    EXPECT_EQ(SenseOf(p.In(Read10(39, 1), &d, 2048)), kGood);
    EXPECT_EQ(SenseOf(p.In(Read10(41, 1), &d, 2048)), "03/11/00");
    EXPECT_EQ(SenseOf(p.In(Read10(32, 16), &d, 16 * 2048)), "03/11/00");
    EXPECT_EQ(SenseOf(p.In(Read10(40, 1), &d, 2048)), "03/11/00");
    EXPECT_EQ(SenseOf(p.In(Read10(42, 1), &d, 2048)), kGood);
    EXPECT_EQ(p.drive.Faults().size(), 1u);
}

TEST(VirtualWriterFaults, UnitAttentionWaitsForACommandThatReportsIt)
{
    Probe p;
    p.drive.InsertBlank(MediumKind::CdR);
    // Without an operation code the fault is meant for any command. INQUIRY and GET CONFIGURATION
    // do not report a unit attention and must not use it up; the first TEST UNIT READY reports it,
    // once.
    Fault reset;
    reset.sense = {0x06, 0x29, 0x00};
    p.drive.AddFault(reset);
    Bytes d;
    EXPECT_EQ(SenseOf(p.In(Inquiry(), &d, 96)), kGood);
    EXPECT_EQ(SenseOf(p.In(GetConfiguration(2, 0), &d, 8)), kGood);
    EXPECT_EQ(SenseOf(p.Run(TestUnitReady())), "06/29/00");
    EXPECT_EQ(SenseOf(p.Run(TestUnitReady())), kGood);
}

TEST(VirtualWriterFaults, FaultsFileIsHandEditable)
{
    Probe p;
    p.drive.InsertBlank(MediumKind::CdR);
    QFile f(p.drive.FaultsFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"([{"command": "00", "sense": "02/3A/00", "times": 1}])");
    // Closing the file writes it out before the drive looks at it. The drive is already running at
    // that point, so it has to notice a file that appeared afterwards.
    f.close();
    EXPECT_EQ(SenseOf(p.Run(TestUnitReady())), "02/3A/00");
    EXPECT_EQ(SenseOf(p.Run(TestUnitReady())), kGood);
}

// ---- the folder ------------------------------------------------------------

TEST(VirtualWriterFolder, EveryChangeIsInTheFolderForOtherProcesses)
{
    Probe p;
    p.drive.InsertBlank(MediumKind::DvdPlusR);
    ASSERT_EQ(SenseOf(WriteBlocks(p, 0, 32, 5)), kGood);

    // What another process would read: the files alone.
    const auto m = VirtualDrive(p.drive.Folder()).LoadMedium();
    ASSERT_TRUE(m.has_value());
    ASSERT_EQ(m->tracks.size(), 1u);
    EXPECT_EQ(m->tracks[0].written, 32u);
    const QByteArray img = testing_support::ReadAll(p.drive.Folder() + "/medium.img");
    // The temporary from Blocks() lives until the end of the statement, and QByteArray copies the
    // bytes, so the pointer does not outlast its data.
    EXPECT_EQ(img, QByteArray(reinterpret_cast<const char*>(Blocks(32, 5).data()), 32 * 2048));

    // And what another process writes, this drive sees at its next command.
    auto edited = *m;
    // The fields are changed together, as a finished disc has them: the track complete and cut to
    // its 32 written blocks, its session closed, the disc finalized.
    edited.tracks[0].state = TrackState::Complete;
    edited.tracks[0].size = 32;
    edited.closedSessions = 1;
    edited.finalized = true;
    ASSERT_TRUE(VirtualDrive(p.drive.Folder()).SaveMedium(edited));
    EXPECT_EQ(DiscStatus(DiscInfo(p)), 2);
}

// The disc as another process finds it: medium.json and medium.img alone.
std::string DiscInTheFolder(const Probe& p)
{
    const auto m = p.drive.ReadMediumFile();
    if (!m)
        return "no disc";
    std::string s = "tracks " + std::to_string(m->tracks.size());
    if (!m->tracks.empty()) {
        const Track& t = m->tracks[0];
        // The names are picked by the number of the track's state, so their order has to match
        // that of TrackState. A result reads like "tracks 1, first complete written 32"; only the
        // first track is described.
        const char* state[] = {"incomplete", "reserved", "complete"};
        s += ", first " + std::string(state[int(t.state)]) + " written " + std::to_string(t.written);
    }
    if (m->formatted)
        s += ", formatted";
    return s;
}

TEST(VirtualWriterFolder, AnotherProcessFindsTheDiscAsEachDurablePointLeftIt)
{
    struct Case {
        const char* point;
        MediumKind kind;
        bool write32; // 32 blocks written at 0 first
        Bytes cdb;    // the command that is the point; empty: the handle closes
        Bytes data;
        std::string seen;
    };
    // For each point at which the disc has to be on file, the table gives the command that forms
    // the point and the text DiscInTheFolder() must then return. The blocks are written beforehand
    // where the point is about saving them.
    const Case cases[] = {
        {"SYNCHRONIZE CACHE",
         MediumKind::DvdPlusR,
         true,
         SyncCache(false),
         {},
         "tracks 1, first incomplete written 32"},
        {"CLOSE TRACK", MediumKind::DvdPlusR, true, CloseTrackSession(1, 1), {}, "tracks 1, first complete written 32"},
        {"tray opened",
         MediumKind::DvdPlusR,
         true,
         StartStop(true, false),
         {},
         "tracks 1, first incomplete written 32"},
        {"next command after the writes",
         MediumKind::DvdPlusR,
         true,
         ReadDiscInformation(),
         {},
         "tracks 1, first incomplete written 32"},
        {"last handle closed", MediumKind::DvdPlusR, true, {}, {}, "tracks 1, first incomplete written 32"},
        {"BLANK", MediumKind::CdRw, true, Blank(1, false), {}, "tracks 0"},
        {"RESERVE TRACK", MediumKind::DvdR, false, ReserveTrack(1024), {}, "tracks 1, first reserved written 0"},
        {"FORMAT UNIT", MediumKind::DvdPlusRw, false, FormatUnit(), FormatList(0, 0x26 << 2, 0, false),
         "tracks 0, formatted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        Probe p;
        ASSERT_TRUE(p.drive.InsertBlank(c.kind));
        if (c.write32) {
            ASSERT_EQ(SenseOf(WriteBlocks(p, 0, 32, 5)), kGood);
        }
        // Dropping the target closes the drive's last handle. The probe's drive object stays and
        // can still read the folder.
        if (c.cdb.empty()) {
            p.target.reset();
        } else {
            const ScsiResult r = c.data.empty() ? p.Run(c.cdb) : p.Out(c.cdb, c.data);
            ASSERT_EQ(SenseOf(r), kGood);
        }
        EXPECT_EQ(DiscInTheFolder(p), c.seen);
        // BLANK erases the data of the CD-RW case, so there is nothing left to compare.
        if (c.write32 && c.kind != MediumKind::CdRw) {
            EXPECT_EQ(testing_support::ReadAll(p.drive.Folder() + "/medium.img"),
                      QByteArray(reinterpret_cast<const char*>(Blocks(32, 5).data()), 32 * 2048));
        }
    }
}

TEST(VirtualWriterFolder, ADiscSwappedByAnotherProcessGetsTheNextWrites)
{
    Probe p;
    ASSERT_TRUE(p.drive.InsertBlank(MediumKind::DvdPlusR));
    ASSERT_EQ(SenseOf(WriteBlocks(p, 0, 32, 5)), kGood);

    // Another process takes the disc out and puts a blank one in while this
    // drive still has the first disc's data file open.
    const VirtualDrive other(p.drive.Folder());
    other.RemoveMedium();
    ASSERT_TRUE(other.InsertBlank(MediumKind::DvdPlusR));

    // Address 0 is right for the new blank disc, while the old one would expect 32. Had the drive
    // kept its state or its open data file, the write would fail or its data would miss the new
    // file.
    ASSERT_EQ(SenseOf(WriteBlocks(p, 0, 16, 9)), kGood);
    ASSERT_EQ(SenseOf(p.Run(SyncCache(false))), kGood);
    EXPECT_EQ(DiscInTheFolder(p), "tracks 1, first incomplete written 16");
    EXPECT_EQ(testing_support::ReadAll(p.drive.Folder() + "/medium.img"),
              QByteArray(reinterpret_cast<const char*>(Blocks(16, 9).data()), 16 * 2048));
}

TEST(VirtualWriterFolder, HandsShareOneDriveState)
{
    Probe p;
    p.drive.InsertBlank(MediumKind::CdR);
    // The second handle names the folder with a slash at its end. Both spellings have to lead to
    // the same drive, or the tray opened through the first handle would look closed here.
    auto second = OpenScsiTarget([&] {
        ScsiDriveInfo i;
        i.isVirtual = true;
        i.node = p.drive.Folder() + "/";
        return i;
    }());
    ASSERT_TRUE(second);
    ASSERT_EQ(SenseOf(p.Run(StartStop(true, false))), kGood);
    // The request keeps only a pointer to the command block, so the block needs a name and must
    // live until Execute() returns.
    const Bytes tur = TestUnitReady();
    ScsiRequest r;
    r.cdb = tur.data();
    r.cdbLength = 6;
    EXPECT_EQ(SenseOf(second->Execute(r)), "02/3A/02");
}

TEST(VirtualWriterFolder, DefaultWriterInAnEmptyFolderAndTheListing)
{
    testing_support::TempFolder root;
    // Listing an empty folder is not without effect: it sets up a default writer with a blank
    // DVD+R in it.
    auto drives = ListVirtualDrives(root.Path());
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].path, "virtual:writer0");
    EXPECT_TRUE(drives[0].isVirtual);
    EXPECT_FALSE(drives[0].hasAddress);
    EXPECT_EQ(VirtualDrive(drives[0].node).LoadMedium()->kind, MediumKind::DvdPlusR);

    DriveConfig addressed = DriveConfig::Writer();
    addressed.hasAddress = true;
    addressed.host = 3;
    addressed.target = 1;
    VirtualDrive::Create(root.Path(), "a-first", addressed);
    // A plain file in the folder is passed over. The new drive comes first in the list, because
    // "a-first" sorts before "writer0".
    root.Write("notes.txt", "not a drive");
    drives = ListVirtualDrives(root.Path());
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].path, "virtual:a-first");
    EXPECT_TRUE(drives[0].hasAddress);
    EXPECT_EQ(drives[0].host, 3);
    EXPECT_EQ(drives[0].target, 1);

    std::vector<int> errors;
    ScsiDriveInfo missing;
    missing.isVirtual = true;
    missing.node = root.File("nothing");
    EXPECT_EQ(OpenScsiTarget(missing, &errors), nullptr);
    // A missing virtual drive gives one error, where a missing device node gives two, one for each
    // way of opening it.
    EXPECT_EQ(errors, std::vector<int>{ENOENT});
}

TEST(VirtualWriterFolder, HandWrittenDescriptions)
{
    testing_support::TempFolder root;
    // Operation codes are hexadecimal text, so "46" is 0x46. The speeds stand in falling order in
    // the file and are expected in rising order after loading.
    root.Write("old/drive.json", R"({"vendor": "OLD", "writes": ["CD-R"], "unsupportedCommands": ["46", "5A"],
                                     "writeSpeeds": {"CD": [1411, 706]}})");
    root.Write("old/medium.json", R"({"type": "cd-r", "tracks": [{"start": 0, "size": 300}],
                                      "closedSessions": 1, "cdText": {"title": "kept"}})");
    VirtualDrive d(root.File("old"));
    const DriveConfig c = d.Config();
    EXPECT_EQ(c.vendor, "OLD");
    EXPECT_TRUE(c.Writes(MediumKind::CdR));
    EXPECT_FALSE(c.Writes(MediumKind::DvdR));
    EXPECT_FALSE(c.Supports(0x46));
    EXPECT_EQ(c.cdWriteSpeeds, (std::vector<uint16_t>{706, 1411}));
    auto m = d.LoadMedium();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->kind, MediumKind::CdR);
    ASSERT_EQ(m->tracks.size(), 1u);
    // The file gives neither a state nor a written length. As the session is closed, the track has
    // to count as complete and fully written: 300 blocks.
    EXPECT_EQ(m->tracks[0].written, 300u);
    EXPECT_EQ(m->tracks[0].state, TrackState::Complete);
    // Keys of a later version survive a save.
    ASSERT_TRUE(d.SaveMedium(*m));
    const auto json = QJsonDocument::fromJson(testing_support::ReadAll(d.MediumFile())).object();
    EXPECT_EQ(json.value("cdText").toObject().value("title").toString(), "kept");

    // An unknown disc type must not turn into some default disc: loading gives nothing, and the
    // message names the type so that the file can be corrected.
    root.Write("old/medium.json", R"({"type": "floppy"})");
    QString error;
    EXPECT_FALSE(d.LoadMedium(&error).has_value());
    EXPECT_TRUE(error.contains("floppy"));
}

TEST(VirtualWriterFolder, DumpedDiscOpensInOutsideReaders)
{
    // An ISO 9660 image made by an outside tool, written through the drive
    // like any burn, then dumped from the drive's folder.
    testing_support::TempFolder work;
    work.Write("tree/hello.txt", "hello from the virtual writer\n");
    QProcess make;
    make.start("genisoimage", {"-quiet", "-J", "-R", "-V", "VIRT", "-o", work.File("in.iso"), work.File("tree")});
    // waitForFinished() also fails when the program could not be started, so this test needs
    // genisoimage and the three readers below on the machine. The limit is 60 seconds.
    ASSERT_TRUE(make.waitForFinished(60000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    QByteArray iso = testing_support::ReadAll(work.File("in.iso"));
    // The image is filled up to whole groups of 16 blocks, because the loop below writes 16 at a
    // time: 20 blocks get 12 more. The outer remainder makes the padding 0 when the size already
    // fits.
    iso.append(QByteArray((16 * 2048 - iso.size() % (16 * 2048)) % (16 * 2048), '\0'));

    Probe p;
    p.drive.InsertBlank(MediumKind::DvdPlusR);
    const uint32_t blocks = uint32_t(iso.size() / 2048);
    for (uint32_t at = 0; at < blocks; at += 16) {
        Bytes chunk(iso.begin() + qsizetype(at) * 2048, iso.begin() + qsizetype(at + 16) * 2048);
        ASSERT_EQ(SenseOf(p.Out(Write10(at, 16), chunk)), kGood);
    }
    // The order matters: flush, close the track, then close the session, and only then dump the
    // image. The dump is compared with the padded image, since that is what was written.
    ASSERT_EQ(SenseOf(p.Run(SyncCache(false))), kGood);
    ASSERT_EQ(SenseOf(p.Run(CloseTrackSession(1, 1))), kGood);
    ASSERT_EQ(SenseOf(p.Run(CloseTrackSession(2, 0))), kGood);
    ASSERT_TRUE(p.drive.DumpImage(work.File("out.iso")));
    EXPECT_EQ(testing_support::ReadAll(work.File("out.iso")), iso);

    const auto run = [](const QString& program, const QStringList& args) {
        QProcess tool;
        // The lambda returns a value, so only EXPECT can be used in it. Both output streams are
        // joined, so the file name is found whichever one a tool prints to, and a tool's error
        // text is searched as well.
        tool.start(program, args);
        EXPECT_TRUE(tool.waitForFinished(60000));
        return QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
    };
    EXPECT_TRUE(run("isoinfo", {"-J", "-f", "-i", work.File("out.iso")}).contains("/hello.txt"));
    EXPECT_TRUE(run("bsdtar", {"-tf", work.File("out.iso")}).contains("hello.txt"));
    EXPECT_TRUE(run("xorriso", {"-indev", work.File("out.iso"), "-ls", "/"}).contains("hello.txt"));
}
