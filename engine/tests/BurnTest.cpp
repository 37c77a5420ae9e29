// Burns of a fixture tree through the burner component onto the virtual
// writer, watched from outside the engine: the drive's command log, the
// dumped medium read by xorriso and bsdtar, and the medium's own state.

#include "engine/dbeDiscBurner.h"
#include "engine/tests/BurnTestSupport.h"
#include "engine/tests/ImageTestSupport.h"
#include "platform/Clock.h"
#include "platform/MmcOpcodes.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <set>

using namespace burntest;
using vdrive::MediumKind;

namespace {

// The successful writes of a log, checked to be one contiguous run of
// 32-block packets from First; returns the blocks written.
quint32 ExpectContiguousPackets(const std::vector<RecordedCommand>& Log, quint32 First)
{
    // The next expected address comes from the write just seen, so one gap counts as one mismatch
    // and does not spoil the packets after it. Refused writes are passed over, which lets a
    // retried packet count once. Accepted writes at 0, 32 and 64 return 96.
    quint32 next = First;
    quint32 blocks = 0;
    for (const RecordedCommand& w : Only(Log, MmcOp::Write10)) {
        if (!w.Ok())
            continue;
        EXPECT_EQ(w.Lba(), next) << "write after " << blocks << " blocks";
        // The last packet must be full as well, so a caller that compares the returned sum with
        // ImageSize also requires an image size that is a multiple of 32.
        EXPECT_EQ(w.Blocks(), 32);
        next = w.Lba() + w.Blocks();
        blocks += w.Blocks();
    }
    return blocks;
}

// The close functions (CDB byte 2) of the session's closing, in order, with
// the track byte each named.
std::vector<std::pair<int, int>> Closes(const std::vector<RecordedCommand>& Log)
{
    // The close function sits in the low three bits of CDB byte 2, hence the mask with 7; byte 5
    // is the low byte of the track number. Refused closes are left out, so the result shows what
    // took effect on the disc.
    std::vector<std::pair<int, int>> out;
    for (const RecordedCommand& c : Only(Log, MmcOp::CloseTrackSession))
        if (c.Ok())
            out.push_back({c.Cdb[2] & 7, c.Cdb[5]});
    return out;
}

// One row of the burn test: what goes into the drive, whether the disc is to be finalized, and
// what the log and the medium must show afterwards.
struct MediumCase {
    const char* Name;
    MediumKind Kind;
    bool Finalize;
    // Compared as a whole vector, so a missing, extra or reordered close fails the test.
    std::vector<std::pair<int, int>> Closing; // close function and track, as accepted
    bool Sequential;                          // false: the disc ends up overwritable
};

// GoogleTest finds this overload through the parameter's type and prints the case name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const MediumCase& c, std::ostream* os)
{
    *os << c.Name;
}

class MediumBurn : public BurnFixture, public ::testing::WithParamInterface<MediumCase> {};

// Checks the same burn from three sides: the component's own counters, the commands the drive
// accepted, and the files two independent readers extract from the dumped medium.
TEST_P(MediumBurn, WritesContiguousPacketsClosesAndReadsBack)
{
    if (!HaveReaders())
        GTEST_SKIP() << "xorriso and bsdtar (packages xorriso, libarchive-tools) are needed";
    const MediumCase& c = GetParam();
    Insert(c.Kind);
    // The returned tree is the expected content, compared further down with what the readers
    // extract.
    const Tree tree = WriteFixture(tmp, QStringLiteral("src"), 1);
    burner->ClearAll();
    burner->SetFinalizeDisc(c.Finalize);
    ASSERT_TRUE(
        burner->InsertDirW(QStringLiteral("\\"), tmp.File(QStringLiteral("src")), QStringLiteral("*.*"), true, false));
    // BurnAndWait returns true for a failed run, so false is the good result here and in the tests
    // below.
    EXPECT_FALSE(BurnAndWait()) << burner->ErrorStringW().toStdString();
    EXPECT_EQ(burner->ComponentStatus(), csIdle);
    EXPECT_EQ(burner->BlocksWritten(), burner->ImageSize());

    const std::vector<RecordedCommand> log = Log();
    // Counts the blocks from the drive's log, independently of the BlocksWritten figure the
    // component reports about itself.
    EXPECT_EQ(ExpectContiguousPackets(log, 0), burner->ImageSize());
    EXPECT_EQ(Closes(log), c.Closing);

    const QString dump = DumpMedium();
    EXPECT_EQ(ExtractWithXorriso(dump, 0, tmp.File(QStringLiteral("x"))), tree);
    EXPECT_EQ(ExtractWithBsdtar(dump, tmp.File(QStringLiteral("b"))), tree);

    const auto m = MediumNow();
    // A fatal check, because the lines below dereference the result.
    ASSERT_TRUE(m);
    if (c.Sequential) {
        EXPECT_EQ(m->closedSessions, 1);
        EXPECT_EQ(m->finalized, c.Finalize) << "a finalized disc is complete, any other stays appendable";
    } else {
        EXPECT_TRUE(m->Overwritable());
    }
}

// Finalizing changes the expected closes on DVD+R and BD-R, where the last function goes from 2 to
// 6. The CD-R and DVD-R rows list the same closes either way, so there the medium's finalized flag
// tells the two apart. DVD-RW is not sequential after its burn and is checked for being
// overwritable instead.
INSTANTIATE_TEST_SUITE_P(
    PerMedium, MediumBurn,
    ::testing::Values(MediumCase{"CD_R", MediumKind::CdR, false, {{2, 2}}, true},
                      MediumCase{"CD_R_finalized", MediumKind::CdR, true, {{2, 2}}, true},
                      MediumCase{"DVD_plus_R", MediumKind::DvdPlusR, false, {{1, 1}, {2, 0xFF}}, true},
                      MediumCase{"DVD_plus_R_finalized", MediumKind::DvdPlusR, true, {{1, 1}, {6, 0}}, true},
                      MediumCase{"DVD_R", MediumKind::DvdR, false, {{1, 1}, {1, 2}, {2, 3}}, true},
                      MediumCase{"DVD_R_finalized", MediumKind::DvdR, true, {{1, 1}, {1, 2}, {2, 3}}, true},
                      MediumCase{"BD_R", MediumKind::BdR, false, {{1, 1}, {2, 1}}, true},
                      MediumCase{"BD_R_finalized", MediumKind::BdR, true, {{1, 1}, {6, 0}}, true},
                      MediumCase{"DVD_RW", MediumKind::DvdRw, false, {{1, 1}, {2, 0}}, false}),
    [](const ::testing::TestParamInfo<MediumCase>& info) { return std::string(info.param.Name); });

TEST_F(BurnFixture, DvdRwIsQuickFormattedAndWrittenFromZero)
{
    Insert(MediumKind::DvdRw);
    WriteFixture(tmp, QStringLiteral("src"), 1);
    burner->ClearAll();
    ASSERT_TRUE(
        burner->InsertDirW(QStringLiteral("\\"), tmp.File(QStringLiteral("src")), QStringLiteral("*.*"), true, false));
    EXPECT_FALSE(BurnAndWait());
    // Refused format commands would be in this list too, so a size of 1 means the drive was asked
    // to format exactly once.
    const std::vector<RecordedCommand> formats = Only(Log(), MmcOp::FormatUnit);
    ASSERT_EQ(formats.size(), 1u);
    EXPECT_TRUE(formats[0].Ok());
    EXPECT_EQ(MediumNow()->Profile(), 0x0013) << "restricted overwrite";
}

// ---- appends ------------------------------------------------------------------

struct AppendCase {
    const char* Name;
    MediumKind Kind;
    bool Overwritable; // as the disc is after its first session
};

// Shared steps of the append tests, to be called in the order InsertFor, BurnFirstSession,
// PrepareSecondSession. The ASSERT macros return from the function they stand in, which is why
// these helpers return void.
class Append : public BurnFixture, public ::testing::WithParamInterface<AppendCase> {
protected:
    void InsertFor(MediumKind Kind)
    {
        if (Kind == MediumKind::DvdPlusRw) {
            // A DVD+RW that has been formatted before.
            vdrive::Medium m = vdrive::Medium::Blank(Kind);
            // Marks the full capacity as formatted. The medium is saved to the drive before the
            // component is made anew, so the new component starts with this disc.
            m.formatted = m.capacity;
            ASSERT_TRUE(FDrive->SaveMedium(m));
            NewBurner();
        } else {
            Insert(Kind);
        }
    }

    void BurnFirstSession()
    {
        old = WriteFixture(tmp, QStringLiteral("one"), 1);
        burner->ClearAll();
        ASSERT_TRUE(burner->InsertDirW(QStringLiteral("\\"), tmp.File(QStringLiteral("one")), QStringLiteral("*.*"),
                                       true, false));
        ASSERT_FALSE(BurnAndWait());
        // Size and dump are taken now because the second session replaces the component and adds
        // to the medium; later checks need the state in between.
        firstSize = burner->ImageSize();
        firstDump = testing_support::ReadAll(DumpMedium());
    }

    // A new component imports the last session and adds the second tree.
    void PrepareSecondSession()
    {
        // The second tree comes from a different directory and fixture variant, and goes into the
        // same root folder as the imported files.
        added = WriteFixture(tmp, QStringLiteral("two"), 2);
        NewBurner();
        burner->ClearAll();
        ASSERT_EQ(burner->ImportSessionW(0, QStringLiteral("\\")), 1);
        ASSERT_TRUE(burner->InsertDirW(QStringLiteral("\\"), tmp.File(QStringLiteral("two")), QStringLiteral("*.*"),
                                       true, false));
    }

    Tree old, added;
    // In blocks, and the address where a volume appended to an overwritable disc has to start.
    quint32 firstSize = 0;
    QByteArray firstDump;
};

TEST_P(Append, NewSessionListsOldAndNewFilesAndOldFilesKeepTheirExtents)
{
    if (!HaveReaders())
        GTEST_SKIP() << "xorriso and bsdtar (packages xorriso, libarchive-tools) are needed";
    const AppendCase& c = GetParam();
    InsertFor(c.Kind);
    BurnFirstSession();
    PrepareSecondSession();
    EXPECT_FALSE(BurnAndWait()) << burner->ErrorStringW().toStdString();

    // The address checks below need a log whose first write belongs to the second session.
    const std::vector<RecordedCommand> writes = Only(Log(), MmcOp::Write10);
    ASSERT_FALSE(writes.empty());
    const bool overwritable = c.Overwritable;
    // The new session's volume: behind the old one, its descriptors at 0 on an overwritable disc.
    const quint32 session = overwritable ? 0 : writes.front().Lba();
    // An overwritable disc gets one packet more than the image: the volume behind the old one,
    // then 32 blocks at address 0. That last packet is split off before the contiguity check,
    // since its jump back to 0 would fail it.
    if (overwritable) {
        EXPECT_EQ(writes.front().Lba(), firstSize) << "the new volume follows the old one";
        EXPECT_EQ(writes.back().Lba(), 0u) << "the descriptors at address 0 come last";
        EXPECT_EQ(writes.back().Blocks(), 32);
        std::vector<RecordedCommand> volume(writes.begin(), writes.end() - 1);
        EXPECT_EQ(ExpectContiguousPackets(volume, firstSize), burner->ImageSize());
    } else {
        // Only a lower bound, because sequential media can leave a gap between the end of one
        // session and the first writable block of the next.
        EXPECT_GE(session, firstSize);
        EXPECT_EQ(ExpectContiguousPackets(writes, session), burner->ImageSize());
    }

    const QString dump = DumpMedium();
    // Merged into a copy, so that old alone can still be compared with the first session.
    Tree both = old;
    for (auto it = added.begin(); it != added.end(); ++it)
        both.insert(it.key(), it.value());
    EXPECT_EQ(ExtractWithXorriso(dump, session, tmp.File(QStringLiteral("x2"))), both);
    if (overwritable)
        EXPECT_EQ(ExtractWithBsdtar(dump, tmp.File(QStringLiteral("b2"))), both);
    else
        EXPECT_EQ(ExtractWithXorriso(dump, 0, tmp.File(QStringLiteral("x1"))), old) << "the first session is intact";

    const QByteArray image = testing_support::ReadAll(dump);
    if (!overwritable) {
        // Every descriptor of the new session gives the disc's written end as
        // its volume size: the old files lie before its own blocks.
        const quint32 end = session + burner->ImageSize();
        // The dump has to reach exactly to the end of the new session, so absolute sector numbers
        // can index it directly. With a session at 12000 and an image of 640 blocks, end is 12640
        // and the dump holds 12640 * 2048 bytes.
        EXPECT_EQ(image.size(), qsizetype(end) * 2048);
        int descriptors = 0;
        // ISO 9660 volume descriptors start 16 sectors into the session. The scan stops at the
        // terminator, type 0xFF, or at a sector without the CD001 mark, and looks at 16 sectors at
        // the most.
        for (quint32 n = session + 16; n < session + 32; ++n) {
            const QByteArray d = imagetest::Sector(image, n);
            if (d.mid(1, 5) != "CD001" || quint8(d.at(0)) == 0xFF)
                break;
            ++descriptors;
            // The volume size is recorded twice, little-endian at byte 80 and big-endian at byte
            // 84; both copies must agree with the end of the disc.
            EXPECT_EQ(imagetest::Le32(d, 80), end) << "descriptor at " << n;
            EXPECT_EQ(imagetest::Be32(d, 84), end) << "descriptor at " << n;
        }
        // Without this the loop could stop at its first sector and the test would pass with no
        // descriptor checked.
        EXPECT_GE(descriptors, 2) << "primary and Joliet";
        // Readers that know no sessions, handed the new session's descriptors
        // at block 16, find both trees.
        QByteArray handed = image;
        // Swaps bytes 32768 to 65535 for the same number of bytes from the new session. The length
        // stays equal, so the data behind them keeps its offsets and the absolute addresses in the
        // new descriptors still fit.
        handed.replace(16 * 2048, 16 * 2048, image.mid(qsizetype(session + 16) * 2048, 16 * 2048));
        const QString last = tmp.Write(QStringLiteral("last-session.iso"), handed);
        EXPECT_EQ(ExtractWithBsdtar(last, tmp.File(QStringLiteral("b2"))), both);
        EXPECT_EQ(ExtractWithOsirrox(last, tmp.File(QStringLiteral("o2"))), both);
    }
    // Maps each path to its start block, once from the dump after the first burn and once from the
    // new session. Equal addresses show that the old files were referred to and not written again.
    // A path missing from the new map yields 0 and so does not match a real extent.
    const QMap<QString, quint32> before = JolietExtents(firstDump, 0);
    const QMap<QString, quint32> after = JolietExtents(image, session);
    ASSERT_FALSE(before.isEmpty());
    for (auto it = before.begin(); it != before.end(); ++it)
        EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
}

// DVD-RW goes in blank and counts as overwritable because its first burn formats it; DVD+RW is put
// in already formatted by InsertFor.
INSTANTIATE_TEST_SUITE_P(SecondSession, Append,
                         ::testing::Values(AppendCase{"CD_R", MediumKind::CdR, false},
                                           AppendCase{"DVD_plus_R", MediumKind::DvdPlusR, false},
                                           AppendCase{"BD_R", MediumKind::BdR, false},
                                           AppendCase{"DVD_plus_RW", MediumKind::DvdPlusRw, true},
                                           AppendCase{"BD_RE", MediumKind::BdRe, true},
                                           AppendCase{"DVD_RAM", MediumKind::DvdRam, true},
                                           AppendCase{"DVD_RW_restricted_overwrite", MediumKind::DvdRw, true}),
                         [](const ::testing::TestParamInfo<AppendCase>& info) { return std::string(info.param.Name); });

// A suite of its own, since GoogleTest does not let TEST_F and TEST_P share one suite. No
// parameter is set here, so its tests pass the medium kind themselves and must not call GetParam.
class OverwritableAppend : public Append {};

TEST_F(OverwritableAppend, WriteErrorMidwayLeavesTheOldFilesReadable)
{
    if (!HaveReaders())
        GTEST_SKIP() << "xorriso and bsdtar (packages xorriso, libarchive-tools) are needed";
    InsertFor(MediumKind::DvdPlusRw);
    BurnFirstSession();
    PrepareSecondSession();
    vdrive::Fault fault;
    fault.opcode = MmcOp::Write10;
    fault.sense = {0x03, 0x0C, 0x00};
    // Hits a single address, the start of the fourth packet: the new volume's packets begin at
    // firstSize + 0, 32, 64 and 96. Three packets are on the disc by then, so the run fails midway
    // and not at its start.
    fault.from = fault.to = firstSize + 96;
    ASSERT_TRUE(FDrive->AddFault(fault));
    EXPECT_TRUE(BurnAndWait());
    EXPECT_EQ(burner->ComponentStatus(), csWriteError);
    // Refused writes are examined too, so even an attempt at address 0 fails the test.
    for (const RecordedCommand& w : Only(Log(), MmcOp::Write10))
        EXPECT_NE(w.Lba(), 0u) << "nothing may reach the old descriptors";

    const QString dump = DumpMedium();
    const QByteArray image = testing_support::ReadAll(dump);
    // Sector 16 holds the first volume descriptor, where readers enter the disc; unchanged bytes
    // there keep leading them to the old volume.
    EXPECT_EQ(imagetest::Sector(image, 16), imagetest::Sector(firstDump, 16));
    EXPECT_EQ(ExtractWithBsdtar(dump, tmp.File(QStringLiteral("b"))), old);
}

// ---- faults ---------------------------------------------------------------------

class Faults : public BurnFixture {
protected:
    void SetUp() override
    {
        BurnFixture::SetUp();
        Insert(MediumKind::DvdPlusR);
        WriteFixture(tmp, QStringLiteral("src"), 1);
        burner->ClearAll();
        ASSERT_TRUE(burner->InsertDirW(QStringLiteral("\\"), tmp.File(QStringLiteral("src")), QStringLiteral("*.*"),
                                       true, false));
    }

    // After is the number of writes let through before the fault begins, Times how many writes it
    // then refuses.
    void AddWriteFault(SenseCode Sense, int After, int Times)
    {
        vdrive::Fault f;
        f.opcode = MmcOp::Write10;
        f.sense = Sense;
        f.after = After;
        f.times = Times;
        ASSERT_TRUE(FDrive->AddFault(f));
    }
};

TEST_F(Faults, FullDriveBufferForAWhileStillEndsInSuccess)
{
    // The drive answers "long write in progress" while its buffer is full.
    AddWriteFault({0x02, 0x04, 0x08}, 3, 25);
    // The packets at 0, 32 and 64 pass, the one at 96 is refused 25 times and then accepted, and
    // the run must end as if nothing had happened.
    EXPECT_FALSE(BurnAndWait());
    EXPECT_EQ(burner->ComponentStatus(), csIdle);
    const std::vector<RecordedCommand> writes = Only(Log(), MmcOp::Write10);
    int refused = 0;
    for (const RecordedCommand& w : writes) {
        if (!w.Ok()) {
            ++refused;
            EXPECT_EQ(w.Lba(), 3u * 32) << "the same packet is asked again";
        }
    }
    EXPECT_EQ(refused, 25);
    // The refused attempts are still in this list; the helper skips them, so the accepted writes
    // must form one unbroken run.
    EXPECT_EQ(ExpectContiguousPackets(writes, 0), burner->ImageSize());
    EXPECT_EQ(MediumNow()->closedSessions, 1);
}

TEST_F(Faults, WriteErrorEndsWithStatus9AndAHardwareErrorText)
{
    // Lets the packets at 0 and 32 through and refuses the third once. A retry would succeed, so
    // the log size checked below also shows that this error is not retried.
    AddWriteFault({0x03, 0x0C, 0x00}, 2, 1);
    EXPECT_TRUE(BurnAndWait());
    EXPECT_EQ(writeDone, 1);
    EXPECT_EQ(burner->ComponentStatus(), csWriteError);
    // The number combines the sense code's last two bytes: 0x0C * 256 + 0x00 = 3072.
    EXPECT_EQ(burner->ErrorString(), QByteArray("Hardware Error 3072"));
    // No packet after the refused one, and the track and session are still closed.
    const std::vector<RecordedCommand> log = Only(Log(), MmcOp::Write10);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_FALSE(log.back().Ok());
    EXPECT_FALSE(Closes(Log()).empty());
}

TEST_F(BurnFixture, ProgressPolledDuringTheRunOnlyGrowsAndEndsAtTheImageSize)
{
    // The owner polls the run's figures while the write thread changes them,
    // as the progress display does.
    Insert(MediumKind::BdR);
    burner->ClearAll();
    burner->SetCacheSize(2);
    // The hold position, 2^40, lies far beyond the 12 MiB file, so reading does not get there and
    // the run goes through without a stop.
    HeldSource source(qint64(1) << 40); // never held
    ASSERT_TRUE(AddMemoryFile(*burner, 12 << 20, source));
    ASSERT_GT(burner->Prepare(), 0u);
    ASSERT_TRUE(burner->Burn());
    quint32 last = 0;
    // Stays false after a single drop, even if later readings grow again.
    bool grew = true;
    std::set<quint16> statuses;
    // Each poll reads the counters from the test's thread while the run changes them. The speed
    // and buffer values are read just to have them used at the same time; their results are not
    // checked.
    ASSERT_TRUE(testing_support::WaitFor([&] {
        const quint32 written = burner->BlocksWritten();
        grew = grew && written >= last;
        last = written;
        statuses.insert(burner->ComponentStatus());
        (void)burner->BMWriteSpeed();
        (void)burner->BMAvgWriteSpeed();
        (void)burner->DeviceBufferPosition();
        return writeDone > 0;
    }));
    EXPECT_TRUE(grew);
    EXPECT_FALSE(writeFailed);
    EXPECT_EQ(burner->BlocksWritten(), burner->ImageSize());
    for (quint16 status : statuses)
        EXPECT_TRUE(status == csWriting || status == csClosing || status == csIdle) << status;
}

TEST_F(BurnFixture, AbortWhileWritingEndsWithStatus7AndAbortedByUser)
{
    Insert(MediumKind::BdR);
    burner->ClearAll();
    burner->SetCacheSize(2);
    // Reading stops at 6 MiB of a 10 MiB file, so the run cannot finish before the abort, however
    // fast the machine is.
    HeldSource source(6 << 20);
    ASSERT_TRUE(AddMemoryFile(*burner, 10 << 20, source));
    ASSERT_GT(burner->Prepare(), 0u);
    ASSERT_TRUE(burner->Burn());
    // Waits for both conditions: the source is blocked and some blocks are already on the disc,
    // which makes this an abort in the middle of writing.
    ASSERT_TRUE(testing_support::WaitFor([&] { return source.Held() && burner->BlocksWritten() > 0; }));
    EXPECT_EQ(burner->ComponentStatus(), csWriting);

    // A second start while the run goes on is refused and reports nothing.
    EXPECT_FALSE(burner->Burn());
    EXPECT_FALSE(burner->BuildISOImageW(tmp.File(QStringLiteral("x.iso"))));

    // The abort has to come before the release; the other way round, the run could write the rest
    // before it sees the request.
    burner->AbortOperation();
    source.Release();
    ASSERT_TRUE(WaitForWriteDone());
    EXPECT_TRUE(writeFailed);
    EXPECT_EQ(burner->ComponentStatus(), csAborted);
    EXPECT_EQ(burner->ErrorStringW(), QStringLiteral("Aborted by user"));
    EXPECT_LT(burner->BlocksWritten(), burner->ImageSize());
    // The disc is still closed.
    EXPECT_EQ(MediumNow()->closedSessions, 1);
    // Delivers messages still in the queue, so that a second report of the same run would be
    // counted before the check.
    Clock::ProcessMessages();
    EXPECT_EQ(writeDone, 1);
}

TEST_F(BurnFixture, WithoutALayoutNothingIsWritten)
{
    Insert(MediumKind::CdR);
    burner->ClearAll();
    ASSERT_TRUE(burner->InsertFileW(QStringLiteral("\\"), tmp.Write(QStringLiteral("a.txt"), "a")));
    // Prepare was not called. Unlike a second start during a run, this refusal does raise the done
    // event, and the test waits for it.
    EXPECT_FALSE(burner->Burn());
    ASSERT_TRUE(WaitForWriteDone());
    EXPECT_TRUE(writeFailed);
    EXPECT_EQ(burner->ErrorStringW(), QStringLiteral("Data not prepared"));
    EXPECT_TRUE(Only(Log(), MmcOp::Write10).empty());
    EXPECT_TRUE(MediumNow()->Empty());
}

TEST_F(BurnFixture, ClearAllDuringARunStopsItBeforeTheTablesGo)
{
    // The wizard's cancel aborts and clears the tables at once, while the threads still run.
    Insert(MediumKind::BdR);
    burner->ClearAll();
    burner->SetCacheSize(2);
    HeldSource source(3 << 20);
    ASSERT_TRUE(AddMemoryFile(*burner, 8 << 20, source));
    ASSERT_GT(burner->Prepare(), 0u);
    ASSERT_TRUE(burner->Burn());
    ASSERT_TRUE(testing_support::WaitFor([&] { return source.Held(); }));
    burner->AbortOperation();
    // Released before ClearAll so that a thread blocked in the data callback can return and the
    // run can come to its end.
    source.Release();
    burner->ClearAll();
    EXPECT_EQ(burner->FileCount(), 0u);
    // The report must still arrive after the tables have been cleared.
    ASSERT_TRUE(WaitForWriteDone());
    EXPECT_TRUE(writeFailed);
    EXPECT_EQ(burner->ComponentStatus(), csAborted);
}

TEST_F(BurnFixture, AbortWhileTheStarterWaitsReportsOnceAndBurnReturnsFalse)
{
    Insert(MediumKind::DvdPlusR);
    burner->ClearAll();
    // Held from the first byte, so no data arrives and Burn is still waiting when the timer fires.
    HeldSource source(0);
    ASSERT_TRUE(AddMemoryFile(*burner, 1 << 20, source));
    ASSERT_GT(burner->Prepare(), 0u);
    // The starter lets the event loop run while it waits for the ring.
    QTimer::singleShot(0, burner.get(), [&] {
        burner->AbortOperation();
        source.Release();
    });
    // The timer is set beforehand because Burn does not return until its wait is over; the abort
    // runs inside this call.
    EXPECT_FALSE(burner->Burn());
    ASSERT_TRUE(WaitForWriteDone());
    Clock::ProcessMessages();
    EXPECT_EQ(writeDone, 1);
    EXPECT_TRUE(writeFailed);
    EXPECT_TRUE(Only(Log(), MmcOp::Write10).empty()) << "nothing reaches the disc";
    EXPECT_EQ(burner->ComponentStatus(), csAborted);
}

TEST_F(BurnFixture, DestroyingTheComponentDuringARunStopsAndJoinsItsThreads)
{
    Insert(MediumKind::DvdPlusR);
    burner->ClearAll();
    // The hold position of 1 GiB is beyond the 4 MiB file. What keeps this run alive is the drive,
    // not the source.
    HeldSource source(1 << 30);
    ASSERT_TRUE(AddMemoryFile(*burner, 4 << 20, source));
    ASSERT_GT(burner->Prepare(), 0u);
    // A drive that never gets ready keeps the writer retrying its first packet.
    vdrive::Fault busy;
    busy.opcode = MmcOp::Write10;
    busy.sense = {0x02, 0x04, 0x08};
    // Refuses without end, so the run cannot finish by itself before the component is destroyed.
    busy.times = -1;
    ASSERT_TRUE(FDrive->AddFault(busy));
    ASSERT_TRUE(burner->Burn());
    // A logged write, though refused, proves that the writer has started and is busy with its
    // first packet.
    ASSERT_TRUE(testing_support::WaitFor([&] { return !Only(Log(), MmcOp::Write10).empty(); }));
    burner.reset();
    // Gives an event that was posted before the destruction its chance to be delivered, so the
    // count of 0 covers that case too.
    Clock::ProcessMessages();
    EXPECT_EQ(writeDone, 0) << "a component that is gone raises no event";
}

} // namespace
