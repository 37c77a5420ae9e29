// The erase run against the virtual writer: what it sends per medium, what
// it reports, and what is left on the disc.

#include "engine/dbeErase.h"
#include "engine/tests/DriveFixture.h"
#include "engine/tests/WorkerTestSupport.h"
#include "platform/MmcOpcodes.h"
#include "platform/testing/CommandRecorder.h"

#include <QtEndian>

#include <gtest/gtest.h>

using namespace drivetest;
using namespace workertest;
using testing_support::Only;
using RecordedCommand = testing_support::TRecordedCommand;
using vdrive::DriveConfig;
using vdrive::Fault;
using vdrive::Medium;
using vdrive::MediumKind;

namespace {

// One drive with one disc, a drive record with a command log and a window;
// the commands sent to the drive are recorded.
// Program time moves only by the run's own waits, so every poll lands where
// the run's schedule puts it.
struct EraseRig {
    // Members are built in this order and destroyed in reverse: the clock is there before the
    // drives and outlives them, and the recorder, the drive and the log path all need the drives'
    // root folder.
    testing_support::ManualClock clock;
    VirtualDrives drives;
    testing_support::TCommandRecorder recorder{drives.Root()};
    vdrive::VirtualDrive v;
    QString log;
    std::unique_ptr<TSCSIDevice> device;
    TCDFiles files;
    MessageWindow window;
    // Number of commands recorded before the run; RunLog returns what came after it.
    size_t mark = 0;

    explicit EraseRig(const DriveConfig& config = DriveConfig::Writer())
        : v(drives.Add(QStringLiteral("v"), config)), log(drives.Root() + QStringLiteral("/../erase.log"))
    {
    }

    // Selects the drive once the disc is in; the commands so far are not the run's.
    void Select()
    {
        // The window must be set before the run starts, because the end report then arrives there
        // as a message.
        device = Selected(0, log);
        device->hWNDFE = &window;
        mark = recorder.Count();
    }

    std::unique_ptr<TEraseThread> Start(bool quick)
    {
        if (!device)
            Select();
        // The callback does nothing but must not be empty: a run without a callback sends no
        // report, not even to the window.
        return EraseStart(files, *device, quick, [](QObject*, uint8_t, bool) {});
    }

    // Runs an erase to its end and returns the commands it sent.
    std::vector<RecordedCommand> Erase(bool quick)
    {
        // The run is waited for before the log is read, so the returned list is complete; the run
        // is destroyed on return.
        auto run = Start(quick);
        window.WaitFor(*run);
        return RunLog();
    }

    std::vector<RecordedCommand> RunLog() const { return recorder.CommandsFrom(mark); }

    // An overwritable disc in the tray, formatted, with data where given.
    void InsertWritten(MediumKind kind, uint32_t capacity, const std::vector<uint32_t>& dataAt)
    {
        // Writes 32 blocks of 'x' at each given address, so a later check for zeros can only pass
        // where the erase itself wrote them. Ranges may overlap: 0 and 16 together fill blocks 0
        // to 47.
        Medium m = Medium::Blank(kind, capacity);
        m.formatted = capacity;
        ASSERT_TRUE(v.SaveMedium(m));
        const QByteArray data(32 * 2048, 'x');
        for (uint32_t lba : dataAt)
            ASSERT_TRUE(v.WriteBlocks(m, lba, reinterpret_cast<const uint8_t*>(data.constData()), 32));
    }

    bool ZerosAt(uint32_t lba) const
    {
        // Looks at the 32 blocks from lba on. The buffer starts as 'y', so a read that left it
        // untouched would not pass for zeros; a missing disc or a failed read also gives false.
        const auto m = v.LoadMedium();
        QByteArray back(32 * 2048, 'y');
        if (!m || !v.ReadBlocks(*m, lba, reinterpret_cast<uint8_t*>(back.data()), 32))
            return false;
        return back == QByteArray(32 * 2048, '\0');
    }

    // The one end report of the run.
    void ExpectOneReport(qint64 lParam)
    {
        // Exactly one message, with the outcome in its second parameter, delivered on the window's
        // thread; by then the component must be idle again, or the next operation could not tell
        // that this one is over.
        ASSERT_EQ(window.got.size(), 1u);
        EXPECT_EQ(window.got[0].msg, EngineMessages::WM_ERASE_DONE);
        EXPECT_EQ(window.got[0].w, 0);
        EXPECT_EQ(window.got[0].l, lParam);
        EXPECT_TRUE(window.got[0].onOwnThread);
        EXPECT_EQ(files.ComponentStatus, csIdle);
    }
};

DriveConfig Busy(int blankMs, int formatMs)
{
    // How long the drive stays busy after BLANK and after FORMAT UNIT, in milliseconds of program
    // time, so even hours cost the test no real waiting.
    DriveConfig c = DriveConfig::Writer();
    c.busy.blankMs = blankMs;
    c.busy.formatMs = formatMs;
    return c;
}

// The packets of zeros: count writes of 32 blocks at 0, 32, 64, ...
void ExpectZeroPackets(const std::vector<RecordedCommand>& log, int count)
{
    // Count must be at least 1, since the first packet's data are read at the end. The other
    // packets are checked by address, length and result only.
    const auto writes = Only(log, MmcOp::Write10);
    ASSERT_EQ(int(writes.size()), count);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(writes[size_t(i)].Lba(), uint32_t(i) * 32) << i;
        EXPECT_EQ(writes[size_t(i)].Cdb[8], 32) << i;
        EXPECT_TRUE(writes[size_t(i)].Ok()) << i;
    }
    EXPECT_TRUE(std::all_of(writes[0].Data.begin(), writes[0].Data.end(), [](uint8_t b) { return b == 0; }));
}

// Index of the first command with that code at or after `from`; -1 when none.
int IndexOf(const std::vector<RecordedCommand>& log, int op, int from = 0)
{
    // One result can be the start of the next search, which is how the tests check order, such as
    // a flush that comes after the first write.
    for (int i = from; i < int(log.size()); ++i)
        if (log[size_t(i)].Op == op)
            return i;
    return -1;
}

} // namespace

TEST(Erase, BlanksACdRwOrDvdRwOnceAndReportsSuccess)
{
    // CD-RW is blanked both ways, DVD-RW quickly only. Each disc first gets a session of 300
    // blocks, so finding it empty at the end shows that the BLANK took effect.
    const struct {
        MediumKind kind;
        bool quick;
    } cases[] = {{MediumKind::CdRw, true}, {MediumKind::CdRw, false}, {MediumKind::DvdRw, true}};
    for (const auto& c : cases) {
        const bool quick = c.quick;
        EraseRig rig;
        rig.v.InsertBlank(c.kind);
        ASSERT_EQ(rig.v.AppendSession(QByteArray(300 * 2048, 'a'), false), std::nullopt);
        rig.Select();
        SetDeviceSpeed(*rig.device, 0, 1760);
        // Moves the mark past the commands that setting the speed may have sent. A SET CD SPEED
        // found in the log is thus the run's own.
        rig.mark = rig.recorder.Count();

        const auto log = rig.Erase(quick);
        const auto blanks = Only(log, MmcOp::Blank);
        ASSERT_EQ(blanks.size(), 1u) << quick;
        EXPECT_EQ(blanks[0].Cdb[1], quick ? 0x11 : 0x10); // immediate, minimal or full
        const auto speed = Only(log, MmcOp::SetCdSpeed);
        ASSERT_FALSE(speed.empty());
        // The write speed is a big-endian pair of bytes: 0x06 and 0xE0 give 0x06E0, which is 1760.
        EXPECT_EQ(speed[0].Cdb[4] << 8 | speed[0].Cdb[5], 1760); // the speed chosen before holds
        rig.ExpectOneReport(erSucceeded);
        EXPECT_TRUE(rig.v.LoadMedium()->Empty());
    }
}

TEST(Erase, DiscsThatCannotBeBlankedAreRefusedWithOneReport)
{
    const struct {
        const char* name;
        std::optional<MediumKind> disc;
    } cases[] = {{"CD-R", MediumKind::CdR}, {"DVD-R", MediumKind::DvdR}, {"no disc", std::nullopt}};
    for (const auto& c : cases) {
        EraseRig rig;
        if (c.disc) {
            rig.v.InsertBlank(*c.disc);
            ASSERT_EQ(rig.v.AppendSession(QByteArray(300 * 2048, 'a'), false), std::nullopt);
        }
        rig.Select();
        const auto log = rig.Erase(true);
        const int blank = IndexOf(log, MmcOp::Blank);
        // The run leaves the decision to the drive: BLANK is sent even with no disc in the tray,
        // and its failure is what turns into erRefused. Commands ahead of it are allowed, none
        // after it.
        ASSERT_GE(blank, 0) << c.name;
        EXPECT_FALSE(log[size_t(blank)].Ok()) << c.name;
        EXPECT_EQ(int(log.size()), blank + 1) << c.name << ": nothing follows the refused BLANK";
        rig.ExpectOneReport(erRefused);
        if (c.disc) {
            EXPECT_FALSE(rig.v.LoadMedium()->Empty()) << c.name;
        }
    }
}

TEST(Erase, PollsEveryFiveSecondsWhileTheDriveIsBlanking)
{
    // Busy for 12 seconds: polls at 5 and 10 seconds find it busy, the one at 15 ready.
    EraseRig rig(Busy(12000, 0));
    rig.v.InsertBlank(MediumKind::CdRw);
    const auto log = rig.Erase(true);
    const int blank = IndexOf(log, MmcOp::Blank);
    ASSERT_GE(blank, 0);
    std::vector<RecordedCommand> polls;
    // Takes everything after BLANK, not just the polls, so the count of three also shows that
    // nothing else is sent between them or after the ready answer.
    for (size_t i = size_t(blank) + 1; i < log.size(); ++i)
        polls.push_back(log[i]);
    ASSERT_EQ(polls.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(polls[size_t(i)].Op, MmcOp::ReadDiscInformation);
    // Sense code and qualifier are joined into one number: 04h and 07h make 0x0407, operation in
    // progress, the answer that keeps this wait going.
    EXPECT_EQ(polls[0].Sense.asc << 8 | polls[0].Sense.ascq, 0x0407);
    EXPECT_EQ(polls[1].Sense.asc << 8 | polls[1].Sense.ascq, 0x0407);
    EXPECT_TRUE(polls[2].Ok());
    rig.ExpectOneReport(erSucceeded);
}

TEST(Erase, AWaitEndsInFailureOnAnyOtherSense)
{
    // The third one differs from the busy answer 04/07 in its qualifier alone, so a wait that
    // looked only at the 04 would go on polling here.
    const SenseCode senses[] = {
        {0x02, 0x3A, 0x00}, // the disc was taken out
        {0x03, 0x31, 0x00}, // medium format corrupted
        {0x02, 0x04, 0x00}, // not ready, cause not reportable
        {0x05, 0x20, 0x00}, // the poll itself refused
    };
    for (const auto& sense : senses) {
        EraseRig rig(Busy(12000, 0));
        rig.v.InsertBlank(MediumKind::CdRw);
        Fault f;
        f.opcode = MmcOp::ReadDiscInformation;
        f.sense = sense;
        f.times = -1;
        rig.v.AddFault(f);
        const auto log = rig.Erase(false);
        // A single poll, with no retry. The outcome is erFailed and not erRefused, because the
        // drive had already accepted the BLANK.
        EXPECT_EQ(Only(log, MmcOp::ReadDiscInformation).size(), 1u) << int(sense.asc);
        rig.ExpectOneReport(erFailed);
    }
}

TEST(Erase, AWaitHasATimeLimit)
{
    EraseRig rig(Busy(10 * 3600 * 1000, 0));
    rig.v.InsertBlank(MediumKind::CdRw);
    rig.Select();
    rig.device->QuickErase = false;
    rig.device->cbEraseDone = [](QObject*, uint8_t, bool) {};
    // Built by hand instead of through EraseStart, so that the limit can be changed before the
    // thread starts; the choice of erase and the callback therefore go into the device record
    // first. Declared after the rig, the run is destroyed while the device and files it uses still
    // exist.
    TEraseThread run(&rig.files, *rig.device);
    run.WaitLimitMs = 60 * 1000;
    run.Start();
    rig.window.WaitFor(run);
    // Polls every 5 s of program time; the one at 60 s is the last.
    EXPECT_EQ(Only(rig.RunLog(), MmcOp::ReadDiscInformation).size(), 12u);
    rig.ExpectOneReport(erFailed);
}

TEST(Erase, AnAbortEndsTheWaitAndTheRunReportsFailure)
{
    // The stop request stands when the wait begins: no poll is sent.
    EraseRig rig(Busy(10 * 3600 * 1000, 0));
    rig.v.InsertBlank(MediumKind::CdRw);
    rig.Select();
    rig.device->QuickErase = false;
    rig.device->cbEraseDone = [](QObject*, uint8_t, bool) {};
    TEraseThread run(&rig.files, *rig.device);
    // Set between construction and Start, the request survives until the wait. BLANK is still
    // sent, as the abort only cuts the waiting short.
    rig.files.Aborted = true; // as AbortOperation does
    run.Start();
    rig.window.WaitFor(run);
    EXPECT_EQ(Only(rig.RunLog(), MmcOp::Blank).size(), 1u);
    EXPECT_TRUE(Only(rig.RunLog(), MmcOp::ReadDiscInformation).empty());
    rig.ExpectOneReport(erFailed);

    // Destroying a run that is still waiting stops and joins it.
    EraseRig second(Busy(10 * 3600 * 1000, 0));
    second.v.InsertBlank(MediumKind::CdRw);
    auto waiting = second.Start(false);
    // Waits until BLANK is in the log, so that the destruction below meets a run that has really
    // begun.
    ASSERT_TRUE(testing_support::WaitFor([&] { return !Only(second.RunLog(), MmcOp::Blank).empty(); }));
    waiting.reset();
    // The destroyed run's report is still queued for the window; it must be delivered once and
    // without needing the run.
    QCoreApplication::processEvents();
    EXPECT_EQ(second.window.got.size(), 1u);

    // An abort left over from an earlier run does not stop the next one.
    EraseRig third;
    third.v.InsertBlank(MediumKind::CdRw);
    third.files.Aborted = true;
    third.Erase(true);
    third.ExpectOneReport(erSucceeded);
}

TEST(Erase, FullEraseOfDvdPlusRwAndBdReFormatsWithTheDrivesCountAndClearsTheStart)
{
    // Capacities of no standard disc: the counts must come from the drive.
    const struct {
        MediumKind kind;
        uint32_t capacity;
        uint8_t formatByte;
        uint32_t parameter;
    } cases[] = {
        {MediumKind::DvdPlusRw, 100000, 0x98, 0}, // type 26h
        {MediumKind::BdRe, 200000, 0xC2, 0x3000}, // type 30h, full certification
    };
    for (const auto& c : cases) {
        EraseRig rig(Busy(0, 9000));
        // The zeros cover 2048 packets of 32 blocks, which is blocks 0 to 65535. The data at 65000
        // end at 65031, inside that range; those at 70000 lie beyond it and must survive.
        rig.InsertWritten(c.kind, c.capacity, {0, 16, 65000, 70000});
        const auto log = rig.Erase(false);
        const QString name = vdrive::KindName(c.kind);

        const auto formats = Only(log, MmcOp::FormatUnit);
        ASSERT_EQ(formats.size(), 1u) << name.toStdString();
        EXPECT_EQ(formats[0].Cdb[1], 0x11);
        // A four-byte header with the descriptor's length of 8, then the block count, then the
        // format type with its parameter. The type sits in the upper six bits of its byte: 26h
        // shifted left by two is 0x98, and 30h with 2 in the low bits is 0xC2. A count of 100000
        // is stored as 00 01 86 A0.
        std::vector<uint8_t> list = {0x00, 0x82, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 0, 0};
        qToBigEndian<quint32>(c.capacity, list.data() + 4);
        qToBigEndian<quint32>(c.parameter, list.data() + 8); // the format byte goes over its top byte
        list[8] = c.formatByte;
        EXPECT_EQ(formats[0].Data, list) << name.toStdString();
        // The drive formats for 9 seconds: one busy poll, one ready.
        EXPECT_EQ(Only(log, MmcOp::ReadDiscInformation).size(), 2u) << name.toStdString();
        ExpectZeroPackets(log, 2048);
        const int sync = IndexOf(log, MmcOp::SynchronizeCache, IndexOf(log, MmcOp::Write10));
        ASSERT_GT(sync, 0);
        EXPECT_EQ(log[size_t(sync)].Cdb[1], 0); // not immediate
        // A full erase closes no session, unlike the quick one in the next test.
        EXPECT_EQ(IndexOf(log, MmcOp::CloseTrackSession), -1);
        rig.ExpectOneReport(erSucceeded);
        EXPECT_TRUE(rig.ZerosAt(0) && rig.ZerosAt(16) && rig.ZerosAt(65000)) << name.toStdString();
        EXPECT_FALSE(rig.ZerosAt(70000)) << "only the first 128 MiB are overwritten";
    }
}

TEST(Erase, QuickEraseOfDvdPlusRwAndBdReReformatsAndClearsTheFirstMegabyte)
{
    const struct {
        MediumKind kind;
        bool formatRefused;
        uint8_t formatByte;
    } cases[] = {
        {MediumKind::DvdPlusRw, false, 0x98},
        {MediumKind::BdRe, false, 0xC0}, // type 30h, quick reformat
        {MediumKind::DvdPlusRw, true, 0},
    };
    for (const auto& c : cases) {
        DriveConfig config = DriveConfig::Writer();
        if (c.formatRefused)
            config.unsupportedCommands = {MmcOp::FormatUnit};
        EraseRig rig(config);
        rig.InsertWritten(c.kind, 100000, {0, 31});
        const auto log = rig.Erase(true);
        const QString name = vdrive::KindName(c.kind) + (c.formatRefused ? " refusing FORMAT UNIT" : "");

        const auto formats = Only(log, MmcOp::FormatUnit);
        ASSERT_EQ(formats.size(), 1u) << name.toStdString();
        if (!c.formatRefused) {
            EXPECT_EQ(formats[0].Data[8], c.formatByte) << name.toStdString();
        }
        // 16 packets of 32 blocks of 2048 bytes are 1 MiB.
        ExpectZeroPackets(log, 16);
        const int sync = IndexOf(log, MmcOp::SynchronizeCache, IndexOf(log, MmcOp::Write10));
        const int close = IndexOf(log, MmcOp::CloseTrackSession, sync);
        ASSERT_GT(sync, 0) << name.toStdString();
        ASSERT_GT(close, sync) << name.toStdString();
        EXPECT_EQ(log[size_t(close)].Cdb[2], 3);
        rig.ExpectOneReport(erSucceeded);
        EXPECT_TRUE(rig.ZerosAt(0)) << name.toStdString();
        EXPECT_TRUE(rig.device->CloseFH);
    }
}

TEST(Erase, DvdRamIsClearedQuicklyOrFormattedInFull)
{
    {
        EraseRig rig;
        rig.InsertWritten(MediumKind::DvdRam, 100000, {0, 4000});
        const auto log = rig.Erase(true);
        EXPECT_TRUE(Only(log, MmcOp::FormatUnit).empty());
        // 128 packets reach block 4095, so the data at 4000 to 4031 are overwritten too.
        ExpectZeroPackets(log, 128);
        EXPECT_GT(IndexOf(log, MmcOp::SynchronizeCache, IndexOf(log, MmcOp::Write10)), 0);
        rig.ExpectOneReport(erSucceeded);
        EXPECT_TRUE(rig.ZerosAt(0) && rig.ZerosAt(4000));
    }
    {
        EraseRig rig(Busy(0, 9000));
        rig.InsertWritten(MediumKind::DvdRam, 100000, {0});
        const auto log = rig.Erase(false);
        const auto formats = Only(log, MmcOp::FormatUnit);
        ASSERT_EQ(formats.size(), 1u);
        // The count is again 100000 (01 86 A0); the last four bytes are format type 0 and the
        // block length, 0x800 or 2048.
        const std::vector<uint8_t> list = {0x00, 0x82, 0x00, 0x08, 0x00, 0x01, 0x86, 0xA0, 0x00, 0x00, 0x08, 0x00};
        EXPECT_EQ(formats[0].Data, list);
        // DVD-RAM is polled with TEST UNIT READY instead of READ DISC INFORMATION. Nine busy
        // seconds give one poll answered 04/04, format in progress, and one ready.
        const auto polls = Only(log, MmcOp::TestUnitReady);
        ASSERT_EQ(polls.size(), 2u);
        EXPECT_EQ(polls[0].Sense.asc << 8 | polls[0].Sense.ascq, 0x0404);
        EXPECT_TRUE(polls[1].Ok());
        EXPECT_TRUE(Only(log, MmcOp::Write10).empty());
        rig.ExpectOneReport(erSucceeded);
    }
    {
        DriveConfig config = DriveConfig::Writer();
        // Here the refusal is final, unlike in the quick erase of DVD+RW, and no zeros are written
        // in place of the format.
        config.unsupportedCommands = {MmcOp::FormatUnit};
        EraseRig rig(config);
        rig.InsertWritten(MediumKind::DvdRam, 100000, {0});
        const auto log = rig.Erase(false);
        EXPECT_EQ(int(log.size()), IndexOf(log, MmcOp::FormatUnit) + 1) << "nothing follows the refused FORMAT UNIT";
        rig.ExpectOneReport(erRefused);
    }
}

TEST(Erase, AFailedZeroWriteEndsTheWritesAndIsReportedAfterTheFlush)
{
    EraseRig rig;
    rig.InsertWritten(MediumKind::DvdRam, 100000, {});
    Fault f;
    f.opcode = MmcOp::Write10;
    f.sense = vdrive::Sense::WriteError;
    // Three writes pass and the fourth, at block 96, fails: 4 of the 128 packets are sent. The
    // flush still follows, and its success must not hide the earlier error.
    f.after = 3;
    rig.v.AddFault(f);
    const auto log = rig.Erase(true);
    const auto writes = Only(log, MmcOp::Write10);
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_FALSE(writes[3].Ok());
    EXPECT_GT(IndexOf(log, MmcOp::SynchronizeCache, IndexOf(log, MmcOp::Write10)), 0);
    rig.ExpectOneReport(erFailed);
    EXPECT_TRUE(rig.device->CloseFH);
}

TEST(Erase, WithoutAWindowTheCallbackIsCalledOnTheRunsThread)
{
    // The refused CD-R and the blanked CD-RW give both values of the callback's failure flag; it
    // does not tell a refusal from a later failure.
    for (bool cdr : {true, false}) {
        EraseRig rig;
        rig.v.InsertBlank(cdr ? MediumKind::CdR : MediumKind::CdRw);
        rig.Select();
        rig.device->hWNDFE = nullptr;
        struct Call {
            QObject* sender;
            uint8_t deviceId;
            bool failed;
            bool onMain;
        };
        // The callback fills this list by reference from the run's thread, so it is declared
        // before the run and read only after Join.
        std::vector<Call> calls;
        auto run = EraseStart(rig.files, *rig.device, true, [&](QObject* sender, uint8_t id, bool failed) {
            calls.push_back({sender, id, failed, QThread::currentThread() == QCoreApplication::instance()->thread()});
        });
        run->Join();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].sender, run.get());
        EXPECT_EQ(calls[0].deviceId, 0);
        EXPECT_EQ(calls[0].failed, cdr);
        EXPECT_FALSE(calls[0].onMain);
    }
    // No callback: no report at all.
    EraseRig rig;
    rig.v.InsertBlank(MediumKind::CdR);
    rig.Select();
    // The window is set and the erase is refused, yet no message may arrive; the wait therefore
    // has to end with the run, not with a report.
    auto run = EraseStart(rig.files, *rig.device, true, {});
    rig.window.WaitFor(*run);
    EXPECT_TRUE(rig.window.got.empty());
    EXPECT_EQ(rig.files.ComponentStatus, csIdle);
}
