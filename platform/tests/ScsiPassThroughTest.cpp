// The pass-through call's own pieces: sense data, the SG_IO backend and the
// scans, as far as a machine without optical drives lets them run.

#include "platform/ScsiPassThrough.h"
#include "platform/SgIo.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// A fake kernel view: a sysfs tree and a /dev folder of plain files.
class FakeSystem {
public:
    // The roots are set through a free function and so outlive a single call; the destructor
    // passes empty paths before the temporary tree goes away. A test needs this object alive for
    // as long as it scans.
    FakeSystem() { SetScsiSystemRoots(tmp.File("sys"), tmp.File("dev")); }
    ~FakeSystem() { SetScsiSystemRoots({}, {}); }

    // A SCSI device folder named by its address, with its identity files.
    QString Device(const QString& hctl, const QByteArray& vendor, const QByteArray& model, int type)
    {
        // The folder name carries the address as host:channel:target:lun, so "1:0:2:0" is host 1,
        // channel 0, target 2, lun 0. The values end in a newline, as in sysfs, and the scan has
        // to strip it. Type 5 is an optical drive, 0 a disk.
        const QString dir = "sys/devices/pci0/host/" + hctl;
        tmp.Write(dir + "/vendor", vendor + "\n");
        tmp.Write(dir + "/model", model + "\n");
        tmp.Write(dir + "/rev", "1.02\n");
        tmp.Write(dir + "/type", QByteArray::number(type) + "\n");
        return tmp.File(dir);
    }

    void Node(const QString& name) { tmp.Write("dev/" + name, {}); }

    void Link(const QString& classFolder, const QString& name, const QString& device)
    {
        // As in sysfs, the class entry is a folder whose "device" link leads to the device folder;
        // the scan finds address and identity through it. A failed ASSERT_TRUE leaves this helper
        // only, not the test that called it.
        QDir().mkpath(tmp.File("sys/class/" + classFolder + "/" + name));
        ASSERT_TRUE(QFile::link(device, tmp.File("sys/class/" + classFolder + "/" + name + "/device")));
    }

    testing_support::TempFolder tmp;
};

} // namespace

TEST(ScsiSense, TextFormOfSenseCodes)
{
    // Spaces around the text, single digits and lower case are accepted; a missing third part or a
    // character that is not hexadecimal is refused.
    const struct {
        const char* text;
        bool ok;
        SenseCode code;
    } cases[] = {
        {"05/20/00", true, {5, 0x20, 0}}, {" 3/0c/0 ", true, {3, 0x0C, 0}}, {"02/3A", false, {}},
        {"10/00/00", false, {}}, // no sense key above 0Fh
        {"05/2G/00", false, {}},
    };
    for (const auto& c : cases) {
        SenseCode parsed;
        EXPECT_EQ(SenseCode::Parse(c.text, &parsed), c.ok) << c.text;
        // What a refused text leaves in parsed is not part of the contract, so it is compared only
        // after a success.
        if (c.ok) {
            EXPECT_EQ(parsed, c.code) << c.text;
        }
    }
    EXPECT_EQ((SenseCode{2, 0x3A, 0}).ToString(), "02/3A/00");
}

TEST(ScsiSense, DescriptorSenseBecomesFixed)
{
    // Descriptor sense (72h) has key, code and qualifier in bytes 1, 2 and 3; fixed sense (70h)
    // has them in bytes 2, 12 and 13. So 03/11/05 moves there, and 18 is the 8-byte head plus 10
    // more bytes.
    const uint8_t descriptor[] = {0x72, 0x03, 0x11, 0x05, 0, 0, 0, 0};
    uint8_t fixed[kScsiSenseSize];
    EXPECT_EQ(ToFixedSense(descriptor, sizeof descriptor, fixed), 18);
    EXPECT_EQ(fixed[0], 0x70);
    EXPECT_EQ(fixed[2], 0x03);
    EXPECT_EQ(fixed[12], 0x11);
    EXPECT_EQ(fixed[13], 0x05);

    // F0h is the fixed format 70h with its valid bit set, so nothing is converted. The reported
    // length is kScsiSenseSize, the size of the target buffer, not the 40 bytes offered.
    uint8_t already[40] = {0xF0, 0, 0x06, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x28, 0x00};
    EXPECT_EQ(ToFixedSense(already, sizeof already, fixed), kScsiSenseSize);
    EXPECT_EQ(fixed[12], 0x28);
    // No sense data still clears the target: byte 12 held 28h from the call before and must not be
    // taken for a new error.
    EXPECT_EQ(ToFixedSense(already, 0, fixed), 0);
    EXPECT_EQ(fixed[12], 0);
}

TEST(ScsiScan, OpticalNodesWithTheirSysfsIdentity)
{
    FakeSystem sys;
    const QString writer = sys.Device("1:0:2:0", "HL-DT-ST", "DVDRAM GH24NSD1", 5);
    // The nodes are made out of order to check the sorting by number: sr10 comes after sr2, though
    // as text it would come first. "sda" is no optical node and "sr" has no number, so three
    // remain.
    for (const char* n : {"sr10", "sr0", "sr2", "sda", "sr"})
        sys.Node(n);
    sys.Link("block", "sr0", writer);

    const auto drives = ListOpticalDrives();
    ASSERT_EQ(drives.size(), 3u);
    EXPECT_EQ(drives[0].path, sys.tmp.File("dev/sr0"));
    EXPECT_EQ(drives[1].path, sys.tmp.File("dev/sr2"));
    EXPECT_EQ(drives[2].path, sys.tmp.File("dev/sr10"));
    EXPECT_TRUE(drives[0].hasAddress);
    EXPECT_EQ(drives[0].host, 1);
    EXPECT_EQ(drives[0].channel, 0);
    EXPECT_EQ(drives[0].target, 2);
    EXPECT_EQ(drives[0].lun, 0);
    EXPECT_EQ(drives[0].vendor, "HL-DT-ST");
    EXPECT_EQ(drives[0].model, "DVDRAM GH24NSD1");
    EXPECT_EQ(drives[0].revision, "1.02");
    EXPECT_FALSE(drives[1].hasAddress); // no sysfs entry: listed without an address
    EXPECT_FALSE(drives[0].isVirtual);
}

TEST(ScsiScan, GenericNodesOnlyForOpticalDevicesNotYetCovered)
{
    FakeSystem sys;
    bool present = true;
    // present tells "no generic layer at all" from "a layer without further drives"; the list is
    // empty in both cases.
    EXPECT_TRUE(ListGenericOpticalDrives({}, &present).empty());
    EXPECT_FALSE(present); // no generic SCSI layer on this system

    // COVERED can be reached as sr0 and as sg1, and the disk behind sg0 has the wrong type. That
    // leaves sg2 as the one generic node to report.
    const QString covered = sys.Device("1:0:0:0", "A", "COVERED", 5);
    const QString uncovered = sys.Device("4:0:1:0", "B", "UNCOVERED", 5);
    const QString disk = sys.Device("0:0:0:0", "ATA", "DISK", 0);
    sys.Link("block", "sr0", covered);
    sys.Link("scsi_generic", "sg0", disk);
    sys.Link("scsi_generic", "sg1", covered);
    sys.Link("scsi_generic", "sg2", uncovered);
    for (const char* n : {"sr0", "sg0", "sg1", "sg2"})
        sys.Node(n);

    const auto generic = ListGenericOpticalDrives(ListOpticalDrives(), &present);
    EXPECT_TRUE(present);
    ASSERT_EQ(generic.size(), 1u);
    EXPECT_EQ(generic[0].path, sys.tmp.File("dev/sg2"));
    EXPECT_EQ(generic[0].host, 4);
    EXPECT_EQ(generic[0].target, 1);
    EXPECT_EQ(generic[0].model, "UNCOVERED");
}

TEST(SgIo, CallsThatDoNotReachADriveFail)
{
    FakeSystem sys;
    // Opening a plain file works, so the failure comes from the SG_IO call itself and shows up in
    // the result, not as a null target.
    sys.Node("sr0"); // a plain file where a device node would be
    ScsiDriveInfo node;
    node.node = sys.tmp.File("dev/sr0");
    auto target = OpenScsiTarget(node);
    ASSERT_NE(target, nullptr);
    uint8_t cdb[6] = {0x12, 0, 0, 0, 64, 0};
    uint8_t data[64] = {};
    ScsiRequest r;
    r.cdb = cdb;
    r.cdbLength = 6;
    r.direction = ScsiDirection::In;
    r.buffer = data;
    r.length = sizeof data;
    // This is 12,000,000 ms, or 200 minutes, which still fits in 32 bits.
    r.timeoutMs = 12000u * 1000u;
    const ScsiResult result = target->Execute(r);
    EXPECT_FALSE(result.Ok());
    EXPECT_NE(result.osError, 0);
    // Nothing was transferred, so the residual is the whole 64 bytes asked for.
    EXPECT_EQ(result.residual, 64);

    std::vector<int> errors;
    node.node = sys.tmp.File("dev/sr9");
    EXPECT_EQ(OpenScsiTarget(node, &errors), nullptr);
    EXPECT_EQ(errors, (std::vector<int>{ENOENT, ENOENT})); // read-write, then read-only
}

TEST(SgIo, OnlyAllCleanLayersMakeASuccess)
{
    // Each failing case sets exactly one of the four layers, so Ok() cannot leave one out
    // unnoticed. Status 2 is CHECK CONDITION and 8 is BUSY.
    const struct {
        int osError;
        uint8_t status;
        uint16_t host;
        uint16_t driver;
        bool ok;
    } cases[] = {
        {0, 0, 0, 0, true},  {EIO, 0, 0, 0, false}, {0, 2, 0, 0, false},
        {0, 8, 0, 0, false}, {0, 0, 7, 0, false},   {0, 0, 0, 8, false},
    };
    for (const auto& c : cases) {
        ScsiResult r;
        r.osError = c.osError;
        r.scsiStatus = c.status;
        r.hostStatus = c.host;
        r.driverStatus = c.driver;
        EXPECT_EQ(r.Ok(), c.ok);
    }
}
