// Drive discovery, selection, the command executor and its log.

#include "engine/tests/DriveFixture.h"

#include <QFile>
#include <QRegularExpression>

#include <thread>

using namespace drivetest;
using vdrive::DriveConfig;
using vdrive::MediumKind;

namespace {

// Splits the log at CR LF. The text has to end with a line break, so the split leaves an empty
// last piece that is dropped: "a\r\nb\r\n" gives "a", "b" and "", and two lines come back. An
// empty log fails the check and gives an empty list.
QStringList LogLines(const QString& path)
{
    const QByteArray bytes = testing_support::ReadAll(path);
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    QStringList lines = QString::fromLatin1(bytes).split(QStringLiteral("\r\n"));
    lines.removeLast();
    return lines;
}

} // namespace

TEST(DriveDiscovery, TwoVirtualDrivesAndTheirDescriptions)
{
    VirtualDrives drives;
    DriveConfig second = DriveConfig::Writer();
    second.vendor = "ZEL";
    second.product = "SECOND";
    second.revision = "0.9";
    drives.Add("a");
    drives.Add("b", second);

    // The scan numbers the drives, and the descriptions, the letters and the fields filled by a
    // selection must all agree with that numbering.
    TSCSIDevice device;
    ASSERT_TRUE(InitializeASPI(device, false, {}, {}));
    EXPECT_TRUE(device.ASPIInitialized);
    EXPECT_TRUE(device.UsingSPTI);
    ASSERT_EQ(DeviceCount(device), 2);
    // Without a SCSI address they are numbered from host adapter 1 on.
    EXPECT_EQ(GetDeviceName(device, 0), "1:0:0,virtual:a: VELMORA  VIRTUAL WRITER   1.00 ");
    // Vendor, product and revision are padded to 8, 16 and 4 characters and followed by one space.
    // "ZEL" therefore has six spaces after it, five of padding and one separator.
    EXPECT_EQ(GetDeviceName(device, 1), "2:0:0,virtual:b: ZEL      SECOND           0.9  ");
    // The index one past the last drive gives an empty description.
    EXPECT_EQ(GetDeviceName(device, 2), "");
    EXPECT_EQ(device.Devices[1].DriveLetter, "virtual:b");
    EXPECT_EQ(device.Devices[1].DeviceType, 5);

    ASSERT_TRUE(SelectDevice(device, 1));
    EXPECT_EQ(device.DriveLetter, "virtual:b");
    // The host adapter is the first number of "2:0:0" in the description. The names below keep
    // their padding, so a comparison with the bare "ZEL" would fail.
    EXPECT_EQ(device.HaID, 2);
    EXPECT_EQ(device.Vendor, "ZEL     ");
    EXPECT_EQ(device.ProductID, "SECOND          ");
    EXPECT_TRUE(DeviceIsBurner(device));

    ASSERT_TRUE(SelectDeviceByLetter(device, "virtual:a"));
    EXPECT_EQ(device.SelectedDevice, 0);
    // A letter that no drive has, or an empty one, makes the selection fail; it does not fall back
    // to another drive.
    EXPECT_FALSE(SelectDeviceByLetter(device, "virtual:c"));
    EXPECT_FALSE(SelectDeviceByLetter(device, ""));
}

TEST(DriveDiscovery, AddressedDrivesFirstThenTheOthersNumberedOn)
{
    VirtualDrives drives;
    drives.Add("a-unaddressed");
    DriveConfig addressed = DriveConfig::Writer();
    addressed.hasAddress = true;
    addressed.host = 4;
    addressed.target = 1;
    drives.Add("b-addressed", addressed);

    // A node whose device cannot be opened at all is logged and not listed.
    ASSERT_TRUE(QFile::link(drives.SystemFile("nowhere"), drives.SystemFile("dev/sr0")));

    TSCSIDevice device;
    const QString log = drives.Root() + "/../scan.log";
    ASSERT_TRUE(InitializeASPI(device, false, {}, log));
    // The addressed drive comes first although it was added second. The other one takes the host
    // adapter after it, 4 + 1 = 5, so the two addresses cannot collide.
    ASSERT_EQ(DeviceCount(device), 2);
    EXPECT_EQ(GetDeviceName(device, 0), "4:1:0,virtual:b-addressed: VELMORA  VIRTUAL WRITER   1.00 ");
    EXPECT_EQ(GetDeviceName(device, 1), "5:0:0,virtual:a-unaddressed: VELMORA  VIRTUAL WRITER   1.00 ");

    const QStringList lines = LogLines(log);
    // Four lines: the heading, the node that could not be opened and the two drives. The drives
    // stand in the order of the scan, which is not the order of the list checked above.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], "GetBurnerVersion");
    // Code 2 is the system's "no such file": the link dev/sr0 exists, but its target does not.
    EXPECT_EQ(lines[1], "System Error Code: 2System Error Code: 2)");
    // The scan line shows the description as the scan made it.
    EXPECT_EQ(lines[2], "virtual:a-unaddressed: 5 - ( 0:0:0,virtual:a-unaddressed: VELMORA  VIRTUAL WRITER   1.00 )");
    EXPECT_EQ(lines[3], "virtual:b-addressed: 5 - ( 4:1:0,virtual:b-addressed: VELMORA  VIRTUAL WRITER   1.00 )");
}

TEST(DriveDiscovery, ADriveThatDoesNotAnswerIsListedWithoutNames)
{
    VirtualDrives drives;
    drives.Add("v");
    // A node that opens but takes no SCSI command, with a sysfs address.
    QDir().mkpath(drives.SystemFile("sys/devices/host/1:0:3:0"));
    QDir().mkpath(drives.SystemFile("sys/class/block/sr0"));
    // On Linux the "device" link of a block node leads to a folder named host:channel:target:LUN,
    // and the address is taken from that name.
    ASSERT_TRUE(
        QFile::link(drives.SystemFile("sys/devices/host/1:0:3:0"), drives.SystemFile("sys/class/block/sr0/device")));
    QFile node(drives.SystemFile("dev/sr0"));
    ASSERT_TRUE(node.open(QIODevice::WriteOnly));
    node.close();

    TSCSIDevice device;
    ASSERT_TRUE(InitializeASPI(device, false, {}, {}));
    ASSERT_EQ(DeviceCount(device), 2);
    // The name 1:0:3:0 becomes 1:3:0, host, target and LUN without the channel. The three names
    // are empty, so nothing but the spaces around them is left after the colon.
    EXPECT_EQ(GetDeviceName(device, 0), "1:3:0," + drives.SystemFile("dev/sr0") + ":    ");
    EXPECT_EQ(GetDeviceName(device, 1), "2:0:0,virtual:v: VELMORA  VIRTUAL WRITER   1.00 ");
    // Being listed does not mean that a drive can be used. Selecting asks the drive again, and a
    // plain file cannot answer.
    EXPECT_FALSE(SelectDevice(device, 0)); // its INQUIRY fails
    EXPECT_NE(device.LastWinError, 0u);
}

TEST(DriveDiscovery, NoDrivesAtAll)
{
    // No virtual folder and a system with neither optical nor generic nodes:
    // nothing to use, as with no drive and no fallback layer.
    VirtualDrives drives; // restores the environment afterwards
    qunsetenv("VELMORA_VIRTUAL_DRIVES");
    TSCSIDevice device;
    EXPECT_FALSE(InitializeASPI(device, false, {}, {}));
    EXPECT_EQ(DeviceCount(device), 0);
    EXPECT_FALSE(device.ASPIInitialized);
}

TEST(DriveDiscovery, ThisMachineWithOnlyVirtualDrives)
{
    // Device nodes count as system entries for QDir, so they are found with QDir::System and not
    // with QDir::Files. A real drive would be listed beside the virtual one and upset the count of
    // one below.
    if (!QDir(QStringLiteral("/dev")).entryList({QStringLiteral("sr*")}, QDir::System).isEmpty())
        GTEST_SKIP() << "this machine has optical drives";
    VirtualDrives drives;
    drives.Add("only");
    SetScsiSystemRoots({}, {}); // the real /sys and /dev
    TSCSIDevice device;
    EXPECT_TRUE(InitializeASPI(device, false, {}, {}));
    ASSERT_EQ(DeviceCount(device), 1);
    EXPECT_EQ(device.Devices[0].DriveLetter, "virtual:only");
}

TEST(DriveDiscovery, NoInternalAspiSkipsTheScanForTheGenericNodes)
{
    VirtualDrives drives;
    drives.Add("v");
    // With the second argument true even the virtual drive is left out, which the same fixture
    // would list with false.
    TSCSIDevice device;
    // The fake system has no generic SCSI layer, so nothing is found.
    EXPECT_FALSE(InitializeASPI(device, true, {}, {}));
    EXPECT_EQ(DeviceCount(device), 0);
    EXPECT_TRUE(device.DoNotUseSPTI);

    // The folder of the generic layer is enough for success, even with no node in it. A true
    // result therefore does not promise a drive, and callers have to look at DeviceCount as well.
    QDir().mkpath(drives.SystemFile("sys/class/scsi_generic"));
    EXPECT_TRUE(InitializeASPI(device, true, {}, {}));
    EXPECT_EQ(DeviceCount(device), 0);
    EXPECT_FALSE(device.UsingSPTI);
}

TEST(DriveDiscovery, InitializeKeepsThreeSettingsAndClearsTheRest)
{
    VirtualDrives drives;
    drives.Add("v");
    // Declared before the device, so it outlives the pointer to it that the device keeps.
    QObject window;
    TSCSIDevice device;
    // The first three values must survive the initialization. The four after them are set to
    // something other than their defaults, so that the reset can be seen.
    device.BurnProof = true;
    device.FinalizeDisc = true;
    device.hWNDFE = &window;
    device.TestWrite = true;
    device.CloseFH = true;
    device.WriteSpeed = 5540;
    device.DeviceError = 0x3A00;
    ASSERT_TRUE(InitializeASPI(device, false, {}, {}));
    EXPECT_TRUE(device.BurnProof);
    EXPECT_TRUE(device.FinalizeDisc);
    EXPECT_EQ(device.hWNDFE, &window);
    EXPECT_FALSE(device.TestWrite);
    EXPECT_FALSE(device.CloseFH);
    EXPECT_EQ(device.WriteSpeed, 0);
    EXPECT_EQ(device.DeviceError, 0);
    EXPECT_EQ(device.tmpBuffer.size(), 65536u);
    // Names are brought to 22 characters, which keeps the log's columns in line: short ones are
    // padded, and "NOTIF" is where a longer one ends. An opcode without a name, such as 0x02, has
    // an empty string.
    EXPECT_EQ(device.cn[0x00], "TEST UNIT READY       ");
    EXPECT_EQ(device.cn[0x4A], "GET EVENT/STATUS NOTIF");
    EXPECT_EQ(device.cn[0x02], "");
    const int named =
        int(std::count_if(device.cn.begin(), device.cn.end(), [](const QString& n) { return !n.isEmpty(); }));
    // The number of named opcodes; it has to change together with the table.
    EXPECT_EQ(named, 51);
    for (const QString& n : device.cn)
        EXPECT_TRUE(n.isEmpty() || n.size() == 22) << n.toStdString();
}

TEST(DriveSelection, NoDriveSelectedSendsNothing)
{
    VirtualDrives drives;
    drives.Add("v");
    TSCSIDevice device;
    const QString log = drives.Root() + "/../select.log";
    ASSERT_TRUE(InitializeASPI(device, false, {}, log));
    const int linesAfterScan = LogLines(log).size();
    // The count is one past the last index. The failed selection also drops the drive chosen
    // before, leaving 255 and "?" in its place.
    EXPECT_FALSE(SelectDevice(device, DeviceCount(device)));
    EXPECT_EQ(device.HaID, 255);
    EXPECT_EQ(device.DriveLetter, "?");
    EXPECT_FALSE(TestUnitReady(device));
    // An unchanged number of lines shows that the command was turned down before it reached the
    // drive, since commands that are sent leave a line.
    EXPECT_EQ(LogLines(log).size(), linesAfterScan);

    TSCSIDevice fresh; // before InitializeASPI there is no command layer
    TSRB_ExecSCSICmd r{};
    r.SRB_CDBLen = 6;
    // The error is both returned and stored in the request, so a caller may look at either.
    EXPECT_EQ(ExecSCSICommand(fresh, r), SS_ERR);
    EXPECT_EQ(r.SRB_Status, SS_ERR);
}

TEST(CommandLog, LinesOfTheCommands)
{
    VirtualDrives drives;
    auto v = drives.Add("v");
    v.InsertBlank(MediumKind::CdR);
    const QString log = drives.Root() + "/../voduz.log";
    auto device = Selected(0, log);
    ASSERT_TRUE(TestUnitReady(*device));
    uint8_t inquiry[64];
    ASSERT_TRUE(Inquiry(*device, inquiry));
    v.RemoveMedium();
    ASSERT_FALSE(TestUnitReady(*device));

    const QStringList lines = LogLines(log);
    EXPECT_EQ(lines[0], "GetBurnerVersion");
    EXPECT_EQ(lines[1].toStdString(), "virtual:v: 5 - ( 0:0:0,virtual:v: VELMORA  VIRTUAL WRITER   1.00 )");
    // Fifteen bytes follow the length: a command block of 16 without its opcode, which already
    // stands in parentheses.
    const QString zeros = QString("00 ").repeated(15);
    // Status <01> marks a command that completed, and <04> in the next pattern one that failed.
    // The pair behind the bar is the additional sense code and its qualifier, 3A:00 for a missing
    // medium.
    const QRegularExpression tur("^\\d\\d:\\d\\d:\\d\\d\\d TEST UNIT READY        \\(00\\) \\{40:06\\} - 1:0:0 <01> "
                                 "\\[00000\\] " +
                                 QRegularExpression::escape(zeros) + "\\| 00:00, 0$");
    const QRegularExpression failed("^\\d\\d:\\d\\d:\\d\\d\\d TEST UNIT READY        \\(00\\) \\{40:06\\} - 1:0:0 <04> "
                                    "\\[00000\\] " +
                                    QRegularExpression::escape(zeros) + "\\| 3A:00, 0$");
    // The length is hexadecimal, 00040 for the 64 bytes asked, and the same 40 is the allocation
    // length in the command block. Four known bytes and 60 of any value make up the 64 bytes of
    // data.
    const QRegularExpression data("^\\d\\d:\\d\\d:\\d\\d\\d INQUIRY                \\(12\\) \\{48:06\\} - 1:0:0 <01> "
                                  "\\[00040\\] 00 00 00 40 00 (00 ){10}\\| 05 80 05 02 (.. ){60}00:00, 0$");
    int turLines = 0, failedLines = 0, dataLines = 0;
    for (const QString& line : lines) {
        turLines += tur.match(line).hasMatch();
        failedLines += failed.match(line).hasMatch();
        dataLines += data.match(line).hasMatch();
    }
    // One match exactly, so selecting the drive added no successful TEST UNIT READY of its own.
    EXPECT_EQ(turLines, 1);
    EXPECT_EQ(failedLines, 1);
    EXPECT_GE(dataLines, 2); // selection asked too
    EXPECT_TRUE(lines.last().contains("3A:00"));

    // DeviceCan 72 and 73 open and close a log of their own in the log folder.
    testing_support::TempFolder logs;
    SetCommandLogFolder(logs.File("BURNER_LOG"));
    EXPECT_TRUE(DeviceCan(*device, 72));
    TestUnitReady(*device);
    EXPECT_TRUE(DeviceCan(*device, 73));
    // The log is closed already, so a second 73 has nothing to close and says so.
    EXPECT_FALSE(DeviceCan(*device, 73));
    const QStringList own = LogLines(logs.File("BURNER_LOG/voduz.elg"));
    // The heading and the one command sent between 72 and 73.
    ASSERT_EQ(own.size(), 2);
    EXPECT_EQ(own[0], "GetBurnerVersion");
    EXPECT_TRUE(own[1].contains("TEST UNIT READY"));
    // The folder is not a setting of the device. Left as it is, it would carry over to later tests
    // and point into this test's temporary folder.
    SetCommandLogFolder({});
}

TEST(CommandExecutor, FailuresKeepTheirSenseUntilRead)
{
    VirtualDrives drives;
    auto v = drives.Add("v");
    auto device = Selected();
    EXPECT_FALSE(TestUnitReady(*device)); // no disc
    // The sense code is the high byte and its qualifier the low one: 0x3A and 0x00 give 0x3A00,
    // which is 14848 in decimal.
    EXPECT_EQ(device->DeviceError, 0x3A00);
    EXPECT_EQ(device->DeviceError, 14848);
    // The sense key is in the low four bits, and 2 means not ready.
    EXPECT_EQ(device->LastSenseInfo.SenseKey & 0x0F, 2);
    EXPECT_EQ(device->LastSenseInfo.AddSenseCode, 0x3A);

    v.InsertBlank(MediumKind::DvdPlusR);
    EXPECT_TRUE(TestUnitReady(*device));
    // The two records differ: DeviceError keeps the last failure, while the sense data is renewed
    // by the successful command. Whether a command worked must be told from its result and not
    // from DeviceError.
    EXPECT_EQ(device->DeviceError, 0x3A00); // a success does not clear it
    EXPECT_EQ(device->LastSenseInfo.AddSenseCode, 0);

    uint8_t block[2048];
    EXPECT_FALSE(Read10(*device, 100, 1, block));
    // A later failure replaces the stored one: 0x21 is a block address out of range, as nothing
    // has been written at block 100.
    EXPECT_EQ(device->DeviceError, 0x2100);
    // The busy mark has to be down after a failure too, not just after a success.
    EXPECT_FALSE(device->TargetBusy);
}

TEST(CommandExecutor, DataInBuffersStartZeroed)
{
    VirtualDrives drives;
    drives.Add("v").InsertBlank(MediumKind::DvdPlusR);
    auto device = Selected();
    // A value the drive does not send here, so that old bytes can be told from zeroed ones.
    std::fill(device->tmpBuffer.begin(), device->tmpBuffer.end(), 0xAB);
    // The disc information is 34 bytes; the rest of the 64 asked must not be old bytes.
    ASSERT_TRUE(ReadDiscInformation(*device, device->tmpBuffer.data(), 64));
    EXPECT_EQ(device->tmpBuffer[33], 0);
    EXPECT_TRUE(
        std::all_of(device->tmpBuffer.begin() + 34, device->tmpBuffer.begin() + 64, [](uint8_t b) { return b == 0; }));
    // Zeroing stops at the length asked: bytes 34 to 63 are cleared, and byte 64 still belongs to
    // the caller.
    EXPECT_EQ(device->tmpBuffer[64], 0xAB);
}

TEST(CommandExecutor, CloseAfterEveryCommandOrKeepOpen)
{
    VirtualDrives drives;
    drives.Add("v").InsertBlank(MediumKind::CdR);
    auto device = Selected();
    ASSERT_TRUE(TestUnitReady(*device));
    EXPECT_NE(device->Handle, nullptr);
    device->CloseFH = true;
    ASSERT_TRUE(TestUnitReady(*device));
    EXPECT_EQ(device->Handle, nullptr);
    ASSERT_TRUE(TestUnitReady(*device)); // opened again for the command
    // CloseFH is still set, so the last command has closed the handle already and this call must
    // accept a device that is not open.
    CloseDevice(*device);
    EXPECT_EQ(device->Handle, nullptr);
}

TEST(CommandExecutor, OneCommandAtATimeAcrossThreads)
{
    // A worker writes while the main thread asks for speeds, as the progress
    // page does: every write lands where it was sent and every answer is whole.
    VirtualDrives drives;
    drives.Add("v").InsertBlank(MediumKind::DvdPlusR);
    auto device = Selected();
    std::vector<uint8_t> packet(65536);
    // Written by the worker and read after join, so it needs no lock.
    bool allWritten = true;
    std::thread worker([&] {
        for (uint32_t i = 0; i < 64; ++i) {
            std::fill(packet.begin(), packet.end(), uint8_t(i));
            // Packet i goes to block i * 32, and 32 blocks of 2048 bytes are the 65536 bytes sent.
            // The &= does not stop at a failure, so all 64 writes are tried.
            allWritten &= Write10(*device, i * 32, 32, packet.data(), 65536).Ok;
        }
    });
    int answers = 0;
    for (int i = 0; i < 20; ++i)
        answers += WriteSpeed(*device) == 22160;
    worker.join();
    EXPECT_TRUE(allWritten);
    EXPECT_EQ(answers, 20);
    std::vector<uint8_t> back(65536);
    // The first, a middle and the last packet. Packet 31 starts at block 992 and must hold the
    // byte 31 throughout; a mixed-up command would show as a foreign byte.
    for (uint32_t i : {0u, 31u, 63u}) {
        ASSERT_TRUE(Read10(*device, i * 32, 32, back.data()));
        EXPECT_TRUE(std::all_of(back.begin(), back.end(), [&](uint8_t b) { return b == uint8_t(i); })) << i;
    }
}
