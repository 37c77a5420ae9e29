// The MMC builders and queries against the virtual writer.

#include "engine/tests/DriveFixture.h"

#include "platform/MmcOpcodes.h"
#include "platform/testing/TestSupport.h"

#include <QDate>
#include <QFile>
#include <QtEndian>

#include <cstring>
#include <limits>

using namespace drivetest;
using vdrive::DriveConfig;
using vdrive::Medium;
using vdrive::MediumKind;

namespace {

// An ISO 9660 volume descriptor set of `blocks` blocks: a primary and,
// when joliet, a supplementary descriptor of a different size, then the terminator.
QByteArray VolumeDescriptors(uint32_t primaryBlocks, uint32_t jolietBlocks)
{
    // Twenty zeroed sectors. ISO 9660 leaves the first 16 to the system, so the descriptors begin
    // at sector 16.
    QByteArray image(20 * 2048, '\0');
    const auto descriptor = [&](int sector, char type, uint32_t size) {
        char* d = image.data() + sector * 2048;
        d[0] = type;
        std::memcpy(d + 1, "CD001", 5);
        d[6] = 1;
        qToLittleEndian<quint32>(size, d + 80); // both byte orders, as ISO 9660 records sizes
        qToBigEndian<quint32>(size, d + 84);
    };
    descriptor(16, 1, primaryBlocks);
    int next = 17;
    if (jolietBlocks)
        descriptor(next++, 2, jolietBlocks);
    // Type 255 ends the set. It stands in sector 17, or in 18 when a supplementary descriptor came
    // before it.
    image[next * 2048] = char(0xFF);
    std::memcpy(image.data() + next * 2048 + 1, "CD001", 5);
    return image;
}

// Changes the disc directly, without a command to the drive. The data must be whole 2048-byte
// blocks, since the division drops a remainder. A failed ASSERT leaves only this helper, and the
// calling test goes on.
void WriteAt(const vdrive::VirtualDrive& drive, uint32_t lba, const QByteArray& data)
{
    const auto m = drive.LoadMedium();
    ASSERT_TRUE(m.has_value());
    ASSERT_TRUE(
        drive.WriteBlocks(*m, lba, reinterpret_cast<const uint8_t*>(data.constData()), uint32_t(data.size() / 2048)));
}

// The write parameters page the drive holds now.
std::vector<uint8_t> Page05(TSCSIDevice& device)
{
    std::vector<uint8_t> b(512);
    EXPECT_TRUE(ModeSense10(device, 0x05, false, b.data(), 512));
    // The MODE SENSE(10) header takes 8 bytes and the page follows it: 2 bytes of page code and
    // length, then 0x32 more, 52 in all. Cut this way, an index into the result is the byte's
    // offset in the page.
    return std::vector<uint8_t>(b.begin() + 8, b.begin() + 8 + 52);
}

} // namespace

TEST(DiscIs, EveryMediumOfTheVirtualWriter)
{
    VirtualDrives drives;
    auto v = drives.Add("v");
    auto device = Selected();
    EXPECT_EQ(DiscIs(*device), mtUNKNOWN); // profile 0: no disc
    const struct {
        MediumKind kind;
        TMedium medium;
    } cases[] = {
        {MediumKind::CdR, mtCDR},           {MediumKind::CdRw, mtCDRW},
        {MediumKind::DvdR, mtDVDR},         {MediumKind::DvdRw, mtDVDRWSR},
        {MediumKind::DvdRam, mtDVDRAM},     {MediumKind::DvdPlusRw, mtDVDPLUSRW},
        {MediumKind::DvdPlusR, mtDVDPLUSR}, {MediumKind::DvdPlusRDl, mtDVDPLUSRDL},
        {MediumKind::BdR, mtBDRSR},         {MediumKind::BdRe, mtBDRE},
        {MediumKind::DvdRDl, mtDVDR},
    };
    // The device is selected once and the discs change beneath it, so DiscIs has to ask the drive
    // again on each call.
    for (const auto& c : cases) {
        v.InsertBlank(c.kind);
        EXPECT_EQ(DiscIs(*device), c.medium) << vdrive::KindName(c.kind).toStdString();
    }
    // The last disc of the table was the DVD-R DL, profile 0015h. Left in the drive's byte order
    // it would read 0x1500 on a little-endian host.
    EXPECT_EQ(device->ConfigHeader.CurrentProfile, 0x0015); // turned to host order

    auto ro = Medium::Blank(MediumKind::DvdRw);
    // The same kind of disc was mtDVDRWSR when blank; restricted overwrite alone makes it
    // mtDVDRWRO.
    ro.restrictedOverwrite = true;
    ro.formatted = ro.capacity;
    v.SaveMedium(ro);
    EXPECT_EQ(DiscIs(*device), mtDVDRWRO);
    auto layerJump = Medium::Blank(MediumKind::DvdRDl);
    layerJump.layerJump = true;
    v.SaveMedium(layerJump);
    EXPECT_EQ(DiscIs(*device), mtDVDR); // DVD-R DL, layer jump: still a DVD-R

    testing_support::TempFolder images;
    const QString iso = images.Write("d.iso", VolumeDescriptors(20, 0));
    // One image serves all three kinds, so the answer can come only from the kind of disc and not
    // from its contents.
    for (const auto& [kind, medium] : {std::pair{MediumKind::CdRom, mtCDROM}, std::pair{MediumKind::DvdRom, mtDVDROM},
                                       std::pair{MediumKind::BdRom, mtBDROM}}) {
        ASSERT_TRUE(v.InsertImage(kind, iso));
        EXPECT_EQ(DiscIs(*device), medium);
    }
}

TEST(DiscIs, ProfilesWithoutAVirtualMedium)
{
    const struct {
        uint16_t profile;
        TMedium medium;
    } cases[] = {
        {0x0000, mtUNKNOWN}, {0x0002, mtUNKNOWN},  {0x0015, mtDVDR},   {0x0016, mtDVDR},
        {0x0042, mtBDRRR},   {0x0050, mtHDDVDROM}, {0x0051, mtHDDVDR}, {0x0052, mtHDDVDRAM},
        {0x0020, mtDDCDROM}, {0x0021, mtDDCDR},    {0x0022, mtDDCDRW}, {0xFFFF, mtUNKNOWN},
    };
    // This needs no drive: the profile number goes straight to the mapping. Numbers without a
    // medium, such as 0002h and FFFFh, must give mtUNKNOWN.
    for (const auto& c : cases)
        EXPECT_EQ(MediumOfProfile(c.profile), c.medium) << c.profile;
}

TEST(DiscIs, DrivesWithoutGetConfiguration)
{
    // Each older drive lacks one more command, down to TEST UNIT READY alone.
    constexpr uint8_t kConfig = MmcOp::GetConfiguration, kToc = MmcOp::ReadToc, kDisc = MmcOp::ReadDiscInformation;
    // CD-R and CD-RW are still told apart without the TOC. Once the disc information is missing
    // too, a CD-R can only be reported as mtCDROM, while an empty drive stays mtUNKNOWN.
    const struct {
        std::vector<uint8_t> missing;
        MediumKind kind;
        TMedium medium;
    } cases[] = {
        {{kConfig}, MediumKind::CdR, mtCDR},
        {{kConfig}, MediumKind::CdRw, mtCDRW},
        {{kConfig}, MediumKind::CdRom, mtCDROM},
        {{kConfig, kToc}, MediumKind::CdRw, mtCDRW},
        {{kConfig, kToc}, MediumKind::CdR, mtCDR},
        {{kConfig, kToc, kDisc}, MediumKind::CdR, mtCDROM},
        {{kConfig, kToc, kDisc}, MediumKind::None, mtUNKNOWN},
    };
    testing_support::TempFolder images;
    const QString iso = images.Write("cd.iso", VolumeDescriptors(20, 0));
    for (const auto& c : cases) {
        // Each case gets its own set of drives, so the commands missing in one case do not carry
        // over to the next.
        VirtualDrives drives;
        DriveConfig old = DriveConfig::Writer();
        old.writes = {MediumKind::CdR, MediumKind::CdRw};
        old.unsupportedCommands = c.missing;
        auto v = drives.Add("old", old);
        if (c.kind == MediumKind::CdRom)
            v.InsertImage(c.kind, iso);
        else if (c.kind != MediumKind::None)
            v.InsertBlank(c.kind);
        auto device = Selected();
        EXPECT_EQ(DiscIs(*device), c.medium) << c.missing.size() << " " << vdrive::KindName(c.kind).toStdString();
    }
}

TEST(Capacities, BlankAndHalfWrittenDiscs)
{
    VirtualDrives drives;
    auto v = drives.Add("v");
    auto device = Selected();

    v.InsertBlank(MediumKind::CdR);
    EXPECT_TRUE(Writable(*device));
    EXPECT_FALSE(Erasable(*device));
    EXPECT_EQ(FreeBlocksOnDisc(*device), 359849u);
    EXPECT_EQ(TotalBlocksOnDisc(*device), 359849u);

    v.InsertBlank(MediumKind::DvdPlusR);
    const uint32_t capacity = 2295104;
    EXPECT_EQ(FreeBlocksOnDisc(*device), capacity);
    // The descriptors take 20 blocks and the filler 980, which makes the 1000 blocks that the
    // volume claims. The false leaves the disc open for another session.
    ASSERT_EQ(v.AppendSession(VolumeDescriptors(1000, 0) + QByteArray(980 * 2048, 'd'), false), std::nullopt);
    EXPECT_TRUE(Writable(*device));
    // 1000 is rounded up to the next multiple of 16, 63 * 16 = 1008, which leaves 2294096 blocks.
    EXPECT_EQ(FreeBlocksOnDisc(*device), capacity - 1008); // 1000 blocks end on an ECC block
    EXPECT_EQ(TotalBlocksOnDisc(*device), capacity);
    EXPECT_EQ(ISOVolumeSize(*device), 1000u);

    // With true the disc is closed, so nothing is free on it although most of its blocks were
    // never written.
    ASSERT_EQ(v.AppendSession(QByteArray(32 * 2048, 'e'), true), std::nullopt);
    EXPECT_FALSE(Writable(*device));
    EXPECT_EQ(FreeBlocksOnDisc(*device), 0u);

    // Overwritable discs: what the volume on them leaves of the formatted area.
    auto plusRw = Medium::Blank(MediumKind::DvdPlusRw);
    plusRw.formatted = plusRw.capacity;
    v.RemoveMedium();
    v.SaveMedium(plusRw);
    EXPECT_EQ(FreeBlocksOnDisc(*device), 2295104u);
    // Only 20 blocks are really written. The free space follows the size the descriptors claim:
    // 2295104 - 50016 = 2245088.
    WriteAt(v, 0, VolumeDescriptors(50000, 50016));
    EXPECT_EQ(ISOVolumeSize(*device), 50016u); // the supplementary descriptor is read first
    EXPECT_EQ(FreeBlocksOnDisc(*device), 2295104u - 50016);
    EXPECT_TRUE(Erasable(*device));
}

TEST(Capacities, FormatCapacityTakesTheFirstFullFormatOf2048ByteBlocks)
{
    VirtualDrives drives;
    auto v = drives.Add("v");
    auto device = Selected();
    auto ram = Medium::Blank(MediumKind::DvdRam);
    ram.formatted = 1000000; // current capacity: formatted, 1,000,000 blocks
    v.SaveMedium(ram);
    // The answer is the size a full format would give, not the 1,000,000 blocks formatted now.
    EXPECT_EQ(FormatCapacity(*device), 2236704u);

    v.InsertBlank(MediumKind::DvdPlusR); // no formattable descriptors: the current capacity
    EXPECT_EQ(FormatCapacity(*device), 2295104u);
    v.RemoveMedium();
    EXPECT_EQ(FormatCapacity(*device), 0u);
}

TEST(Capacities, FreeBlocksNeverWrapAround)
{
    VirtualDrives drives;
    auto v = drives.Add("v");
    auto device = Selected();
    auto ram = Medium::Blank(MediumKind::DvdRam);
    ram.formatted = 1024;
    v.SaveMedium(ram);
    WriteAt(v, 0, VolumeDescriptors(5000, 0)); // a volume claiming more than the disc holds
    EXPECT_EQ(ISOVolumeSize(*device), 5000u);
    // 1024 - 5000 in unsigned 32-bit arithmetic would give 4294963320 free blocks; the result has
    // to stop at 0.
    EXPECT_EQ(FreeBlocksOnDisc(*device), 0u);

    auto ro = Medium::Blank(MediumKind::DvdRw);
    ro.restrictedOverwrite = true;
    ro.formatted = 100000; // grown so far
    v.SaveMedium(ro);
    EXPECT_EQ(DiscIs(*device), mtDVDRWRO);
    // In restricted overwrite the free space is what the format can still grow by, 2298496 -
    // 100000 = 2198496, and no volume on the disc is needed for it.
    EXPECT_EQ(FreeBlocksOnDisc(*device), 2298496u - 100000);
    EXPECT_EQ(TotalBlocksOnDisc(*device), 2298496u); // fixed packets: the format capacity
}

TEST(Sessions, CountedAsTheDiscInformationTellsThem)
{
    VirtualDrives drives;
    auto v = drives.Add("v");
    auto device = Selected();
    v.InsertBlank(MediumKind::CdR);
    EXPECT_EQ(SessionsOnDisc(*device), 0);
    // A blank disc has no session yet, but its first track is already there to be written, so the
    // two answers differ.
    EXPECT_EQ(LastTrackOfLastSession(*device), 1);

    ASSERT_EQ(v.AppendSession(QByteArray(300 * 2048, 'a'), false), std::nullopt);
    ASSERT_EQ(v.AppendSession(QByteArray(300 * 2048, 'b'), false), std::nullopt);
    // Two closed sessions and an empty third.
    EXPECT_EQ(SessionsOnDisc(*device), 2);
    // The drive's own count includes the empty session that is open for writing. SessionsOnDisc
    // leaves it out, which is why 3 here goes with 2 above.
    EXPECT_EQ(device->DiscInformation.Sessions, 3);
    EXPECT_EQ(LastTrackOfLastSession(*device), 3);

    // Closing the disc opens no further session, so now the drive's count needs no correction and
    // all three sessions hold data.
    ASSERT_EQ(v.AppendSession(QByteArray(300 * 2048, 'c'), true), std::nullopt);
    EXPECT_EQ(SessionsOnDisc(*device), 3);
    EXPECT_EQ(LastTrackOfLastSession(*device), 3);

    v.RemoveMedium();
    EXPECT_EQ(SessionsOnDisc(*device), 0);
    EXPECT_EQ(LastTrackOfLastSession(*device), 0);
    // A drive that cannot give disc information but holds a disc is taken to have one session. The
    // device is not selected again after the drive is set up anew under the same name.
    DriveConfig noDiscInfo = DriveConfig::Writer();
    noDiscInfo.unsupportedCommands = {MmcOp::ReadDiscInformation};
    drives.Add("v", noDiscInfo).InsertBlank(MediumKind::DvdRam);
    EXPECT_EQ(SessionsOnDisc(*device), 1);
}

TEST(Speeds, SetCdSpeedAndTheCapabilitiesPage)
{
    VirtualDrives drives;
    drives.Add("v").InsertBlank(MediumKind::DvdR);
    const QString log = drives.Root() + "/../speed.log";
    auto device = Selected(0, log);
    EXPECT_EQ(DeviceMaxReadSpeed(*device), 22160);
    EXPECT_EQ(DeviceMaxWriteSpeed(*device), 22160);
    EXPECT_EQ(MaxWriteSpeed(*device), 22160);

    // The read speed comes first, then the write speed. A 0 stays 0 in the device record but is
    // sent as FF FF, which the drive takes as its maximum; hence ReadSpeed gives 22160 below.
    SetDeviceSpeed(*device, 0, 5540);
    EXPECT_EQ(device->WriteSpeed, 5540);
    EXPECT_EQ(device->ReadSpeed, 0);
    EXPECT_EQ(WriteSpeed(*device), 5540);
    EXPECT_EQ(ReadSpeed(*device), 22160);
    EXPECT_EQ(DeviceMaxWriteSpeed(*device), 22160); // the default values do not move

    // The 0 for writing also lifts the limit of 5540 set before, so both speeds have to be passed
    // each time.
    SetDeviceSpeed(*device, 2770, 0);
    EXPECT_EQ(WriteSpeed(*device), 22160);
    EXPECT_EQ(ReadSpeed(*device), 2770);
    // The speeds stand in the command high byte first: 15 A4 is 5540 and 0A D2 is 2770, each
    // beside the FF FF sent for a 0.
    const QString lines = QString::fromLatin1(testing_support::ReadAll(log));
    EXPECT_TRUE(lines.contains("SET CD SPEED           (BB) {40:0C} - 1:0:0 <01> [00000] 01 FF FF 15 A4 "));
    EXPECT_TRUE(lines.contains("SET CD SPEED           (BB) {40:0C} - 1:0:0 <01> [00000] 01 0A D2 FF FF "));
}

TEST(Capabilities, FlagsOfTheDrive)
{
    VirtualDrives drives;
    drives.Add("full");
    DriveConfig cd = DriveConfig::Writer();
    cd.writes = {MediumKind::CdR, MediumKind::CdRw};
    cd.testWrite = false;
    drives.Add("cd", cd);
    DriveConfig page30 = DriveConfig::Writer();
    page30.bufferUnderrunFree = false;
    page30.modePage30 = true;
    drives.Add("old-burnproof", page30);

    // Capability id, full writer, CD writer (no disc in either).
    const struct {
        uint8_t id;
        bool full;
        bool cd;
    } cases[] = {
        {1, true, true},    {2, true, true},    {3, true, false},   {4, true, false},    {5, true, false},
        {6, true, false},   {7, true, false},   {8, true, false},   {9, false, false},   {10, false, false},
        {11, false, false}, {12, true, false},  {13, true, false},  {14, true, false},   {21, true, true},
        {22, true, true},   {23, true, false},  {24, true, false},  {25, true, false},   {26, true, false},
        {27, true, false},  {28, true, false},  {29, false, false}, {30, false, false},  {31, true, false},
        {32, true, false},  {41, true, false},  {42, true, true},   {0, false, false},   {15, false, false},
        {20, false, false}, {33, false, false}, {77, false, false}, {255, false, false},
    };
    TSCSIDevice device;
    ASSERT_TRUE(InitializeASPI(device, false, {}, {}));
    ASSERT_EQ(DeviceCount(device), 3);
    // Index 0 comes last on purpose: the CD writer is still selected after the loop, so the burner
    // check below is made on a drive that writes no DVD.
    for (int index : {1, 0}) { // "cd" and "full" in name order
        ASSERT_TRUE(SelectDevice(device, uint8_t(index)));
        for (const auto& c : cases)
            EXPECT_EQ(DeviceCan(device, c.id), index == 1 ? c.full : c.cd) << "id " << int(c.id) << " drive " << index;
    }
    EXPECT_TRUE(DeviceIsBurner(device));

    // Buffer-underrun protection from page 30h, though page 2Ah denies it.
    ASSERT_TRUE(SelectDevice(device, 2));
    // Bit 80h of this byte is the flag in page 2Ah. It has to be clear here, or the next check
    // would pass without page 30h.
    EXPECT_EQ(device.ModePage2A.OtherInfo & 0x80, 0);
    EXPECT_TRUE(DeviceCan(device, 42));
}

TEST(Capabilities, ReaderIsNoBurner)
{
    VirtualDrives drives;
    DriveConfig reader = DriveConfig::Writer();
    // An empty list of writable media makes the drive a plain reader, although the rest of the
    // configuration is a writer's.
    reader.writes = {};
    reader.testWrite = false;
    drives.Add("reader", reader);
    auto device = Selected();
    EXPECT_FALSE(DeviceIsBurner(*device));
    EXPECT_EQ(device->ModePage2A.PageCode, 0x2A);
    // 4096 is 0x1000; with its two bytes unturned it would read 0x0010, or 16, on a little-endian
    // host.
    EXPECT_EQ(device->ModePage2A.BufferSize, 4096); // host order: 4 MiB in KB
}

TEST(WriteParameters, Page05PerMedium)
{
    VirtualDrives drives;
    auto v = drives.Add("v");
    v.InsertBlank(MediumKind::CdR);
    auto device = Selected();
    // Medium, test write, buffer-underrun protection, multi-session, then page bytes
    // 2 (write type), 3 (track mode), 4 (data block type), 5 (link size), 10..13 (packet size).
    const struct {
        TMedium medium;
        bool test, burnProof, multi;
        uint8_t writeType, trackMode, blockType, linkSize;
        uint32_t packet;
    } cases[] = {
        {mtCDR, false, true, false, 0x41, 0x04, 0x08, 0, 0},
        {mtCDRW, false, false, true, 0x41, 0xC4, 0x08, 0, 0},
        {mtCDR, true, false, false, 0x51, 0xC4, 0x08, 0, 0}, // a test write keeps the page's multi-session bits
        {mtDDCDR, false, false, false, 0x42, 0x05, 0x08, 0, 0},
        {mtDVDR, false, true, false, 0x60, 0xE5, 0x08, 16, 16},
        {mtDVDRWSR, false, true, false, 0x60, 0xC5, 0x08, 16, 16},
        {mtDVDRWRO, true, true, false, 0x70, 0xC5, 0x08, 16, 16},
        {mtDVDPLUSRW, false, true, false, 0x62, 0x04, 0x08, 16, 0},
        {mtDVDPLUSR, false, true, true, 0x62, 0xE4, 0x08, 16, 16},
        {mtDVDPLUSR, false, true, false, 0x62, 0x04, 0x08, 0, 0},
        {mtDVDPLUSRDL, false, true, true, 0x62, 0xC4, 0x08, 0, 0},
        {mtDVDPLUSRDL, false, true, false, 0x62, 0x04, 0x08, 0, 0},
        {mtBDRE, false, true, false, 0x41, 0x04, 0x08, 0, 0},
    };
    // The order of the cases matters. They share one drive, and each call starts from the page the
    // last one left: the third case expects C4h in byte 3 only because the second turned
    // multi-session on. The CD-R in the drive stays the same, as the medium is passed as an
    // argument.
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.medium));
        ASSERT_TRUE(SetWriteParameters(*device, c.test, c.burnProof, c.medium, c.multi));
        const auto page = Page05(*device);
        // A test write adds 10h to this byte: mtCDR gives 0x41 for a real write and 0x51 for a
        // test.
        EXPECT_EQ(page[2], c.writeType);
        EXPECT_EQ(page[3], c.trackMode);
        EXPECT_EQ(page[4], c.blockType);
        EXPECT_EQ(page[5], c.linkSize);
        // The packet size is four bytes, highest first, so 16 blocks stand in the page as 00 00 00
        // 10.
        EXPECT_EQ((uint32_t(page[10]) << 24) | (page[11] << 16) | (page[12] << 8) | page[13], c.packet);
        EXPECT_EQ((page[14] << 8) | page[15], 150);
        // The length leaves out the page's first two bytes: 0x32 is 50, and 50 + 2 are the 52
        // bytes that Page05 returns.
        EXPECT_EQ(device->ModePage05.PageLen, 0x32);
    }
}

TEST(WriteParameters, NoDriveNoParameters)
{
    VirtualDrives drives;
    DriveConfig noModeSense = DriveConfig::Writer();
    // Without MODE SENSE there is no page to start from, so setting the parameters has to fail,
    // and the maximum speed is 0 and not a leftover value.
    noModeSense.unsupportedCommands = {MmcOp::ModeSense10};
    drives.Add("v", noModeSense);
    auto device = Selected();
    EXPECT_FALSE(SetWriteParameters(*device, false, true, mtCDR, false));
    EXPECT_FALSE(ReadCapabilities(*device));
    EXPECT_EQ(DeviceMaxWriteSpeed(*device), 0);
}

TEST(Transfers, ReadAndWriteWithTheirTiming)
{
    VirtualDrives drives;
    drives.Add("v").InsertBlank(MediumKind::DvdPlusR);
    auto device = Selected();
    ResetSpeedRing(*device);
    std::vector<uint8_t> out(65536), in(65536);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = uint8_t(i * 13);
    ASSERT_TRUE(Write10(*device, 0, 32, out.data(), 65536));
    ASSERT_TRUE(Write10(*device, 32, 32, out.data(), 65536));
    // After two writes of 32 blocks the next writable address is 64, so the drive refuses 1000.
    EXPECT_FALSE(Write10(*device, 1000, 32, out.data(), 65536)); // not the next writable address
    ASSERT_TRUE(Read10(*device, 32, 32, in.data()));
    EXPECT_EQ(in, out);
    // The refused write counts as well: three calls and 3 * 65536 = 196608 bytes, though only two
    // of them reached the disc.
    EXPECT_EQ(device->bmWCounter, 3);
    EXPECT_EQ(device->bmWSize, 3 * 65536.0);
    EXPECT_EQ(device->bmRCounter, 1);
    EXPECT_EQ(device->bmRSize, 65536.0);
    // Reads and writes share one ring: three writes and one read have moved the index to 4.
    EXPECT_EQ(device->qIndex, 4);
    EXPECT_EQ(device->qBytes[0], 65536);
    EXPECT_GT(RingSpeed(*device), 0);

    SelectDevice(*device, 0); // a new selection starts the totals again
    EXPECT_EQ(device->bmWSize, 0.0);
    EXPECT_EQ(device->bmRTotal, 0.0);
}

TEST(Transfers, RingSpeed)
{
    TSCSIDevice device;
    // A record with no time measured must give 0; there is nothing to divide by.
    EXPECT_EQ(RingSpeed(device), 0);
    ResetSpeedRing(device);
    // QPFreq turns ticks into milliseconds, so 1e-6 means that a tick is a nanosecond.
    EXPECT_DOUBLE_EQ(device.QPFreq, 1e-6);
    device.QPFreq = 1; // one millisecond per tick
    for (int i = 0; i < 64; ++i) {
        device.qBytes[size_t(i)] = 65536;
        device.qTime[size_t(i)] = 100;
    }
    // 64 entries of 65536 bytes are 4194304 bytes, and 64 * 100 ms are 6400 ms: 4194304 * 1000 /
    // 6400 = 655360 bytes a second.
    EXPECT_EQ(RingSpeed(device), 655360);
    device.qTime[0] = 101; // rounded up: 4,194,304,000 / 6401
    EXPECT_EQ(RingSpeed(device), 655258);
    // Four megabytes within a microsecond: beyond an int, and still a speed.
    device.QPFreq = 1e-6;
    // Only the first entry has a tick, so the total time is 1e-6 ms and the speed about 4.19e15
    // bytes a second, which has to be held at the largest int.
    for (int i = 0; i < 64; ++i)
        device.qTime[size_t(i)] = i == 0 ? 1 : 0;
    EXPECT_EQ(RingSpeed(device), std::numeric_limits<int>::max());
    ResetSpeedRing(device);
    EXPECT_EQ(RingSpeed(device), 0);
    EXPECT_EQ(device.qIndex, 0);
}

TEST(OtherBuilders, TrayBufferStreamingAndTimeStamp)
{
    VirtualDrives drives;
    DriveConfig config = DriveConfig::Writer();
    config.bufferSize = 2 * 1024 * 1024;
    auto v = drives.Add("v", config);
    v.InsertBlank(MediumKind::DvdR);
    auto device = Selected();

    EXPECT_TRUE(ReadBufferCapacity(*device));
    EXPECT_EQ(device->DeviceBufferSize, 2u * 1024 * 1024);
    // Nothing has been written yet, so the whole buffer is still free and both values are 2097152.
    EXPECT_EQ(device->DeviceBufferPosition, 2u * 1024 * 1024);

    EXPECT_TRUE(SendDVDTimeStamp(*device));
    // The stamp is read from the disc itself, which shows that it arrived there. Only the first
    // eight characters, the date, are compared, because the time of day moves on.
    const QString stamp = v.LoadMedium()->timeStamp;
    EXPECT_EQ(stamp.left(8), QDate::currentDate().toString("yyyyMMdd"));

    // Each speed is an amount in kilobytes with the milliseconds it takes, so 11080 in 1000 ms
    // comes back as a write speed of 11080.
    EXPECT_TRUE(SetStreaming(*device, 2298495, 22160, 1000, 11080, 1000));
    EXPECT_EQ(WriteSpeed(*device), 11080);
    // The reservation grows to whole ECC blocks of 16: 1000 becomes 1008, and the next track
    // starts at 1008.
    EXPECT_TRUE(ReserveTrack(*device, 1000));
    ASSERT_TRUE(ReadTrackInformation(*device, 1));
    EXPECT_EQ(device->TrackInformation.TrackSize, 1008u);
    // Bit 80h marks a track that was reserved.
    EXPECT_EQ(device->TrackInformation.info2 & 0x80, 0x80);
    // FFh asks for the open track behind the reserved one, whose number the caller need not know;
    // the answer tells that it is track 2.
    ASSERT_TRUE(ReadTrackInformation(*device, 0xFF));
    EXPECT_EQ(device->TrackInformation.TrackNumber, 2);
    EXPECT_EQ(device->TrackInformation.TrackStartAddress, 1008u);
    EXPECT_EQ(device->TrackInformation.NextWritableAddress, 1008u);
    // The length does not count its own two bytes, so the whole answer is 48 bytes long.
    EXPECT_EQ(device->TrackInformation.DataLength, 46);

    EXPECT_TRUE(LockMedium(*device));
    EXPECT_FALSE(EjectMedium(*device, true));
    // The upper byte is the additional sense code and the lower its qualifier: 53h/02h says that
    // removal of the medium is prevented. The 0x2000 further down is 20h/00h, an unknown command.
    EXPECT_EQ(device->DeviceError, 0x5302);
    EXPECT_TRUE(UnlockMedium(*device));
    EXPECT_TRUE(EjectMedium(*device, false));
    // With the tray out the drive is not ready. The later checks need LoadMedium to bring the disc
    // back first.
    EXPECT_FALSE(TestUnitReady(*device));
    EXPECT_TRUE(UnlockDrive(*device));
    EXPECT_TRUE(LoadMedium(*device, false));
    EXPECT_TRUE(TestUnitReady(*device));
    EXPECT_TRUE(FlushCache(*device));
    EXPECT_FALSE(RewindUnit(*device)); // a tape command: the drive does not know it
    EXPECT_EQ(device->DeviceError, 0x2000);
}

TEST(OtherBuilders, EraseFormatAndCloseOnTheMediaThatTakeThem)
{
    // The clock stands still unless the test advances it, so the 10 seconds of blanking cost no
    // real time and the drive cannot finish early.
    testing_support::ManualClock clock;
    VirtualDrives drives;
    DriveConfig config = DriveConfig::Writer();
    config.busy.blankMs = 10000;
    auto v = drives.Add("v", config);
    v.InsertBlank(MediumKind::CdRw);
    ASSERT_EQ(v.AppendSession(QByteArray(300 * 2048, 'x'), false), std::nullopt);
    auto device = Selected();

    // Blank returns as soon as the drive has accepted the command. The erase goes on, and until it
    // ends the next query is refused with sense code 04h, not ready.
    EXPECT_TRUE(Blank(*device, true));
    EXPECT_FALSE(ReadDiscInformation(*device, device->tmpBuffer.data(), 42));
    EXPECT_EQ(device->LastSenseInfo.AddSenseCode, 0x04);
    clock.Advance(10000);
    EXPECT_TRUE(ReadDiscInformation(*device, device->tmpBuffer.data(), 42));
    EXPECT_EQ(SessionsOnDisc(*device), 0);

    v.InsertBlank(MediumKind::DvdPlusR);
    EXPECT_FALSE(Blank(*device, true)); // write-once
    // A header with the length 8, then one format descriptor: 00 23 05 40 is 2295104 blocks, and
    // 98h holds the format type 26h in its upper six bits, the full format of a DVD+RW. The same
    // bytes are refused for the write-once disc.
    const uint8_t plusRw[12] = {0x00, 0x82, 0x00, 0x08, 0x00, 0x23, 0x05, 0x40, 0x98, 0x00, 0x00, 0x00};
    EXPECT_FALSE(FormatUnit(*device, 0x11, plusRw, 12));
    v.InsertBlank(MediumKind::DvdPlusRw);
    EXPECT_TRUE(FormatUnit(*device, 0x11, plusRw, 12));
    EXPECT_TRUE(CloseTrackSession(*device, false, 3, 0, 0, 0xFF));

    v.InsertBlank(MediumKind::DvdPlusR);
    std::vector<uint8_t> packet(65536, 0x5A);
    ASSERT_TRUE(Write10(*device, 0, 32, packet.data(), 65536));
    // The order is fixed: the session can be closed only after its track, so this first try fails,
    // and the two calls below close track 1 and then the session.
    EXPECT_FALSE(CloseTrackOrSession(*device, true, true, 0)); // its track is still open
    EXPECT_TRUE(CloseTrackOrSession(*device, false, false, 1));
    EXPECT_TRUE(CloseTrackOrSession(*device, false, true, 0xFF));
    EXPECT_EQ(SessionsOnDisc(*device), 1);
}

TEST(Transfers, FirstWriteFromTheScratchBufferSendsItsOwnBytes)
{
    // The erase writes zeros from tmpBuffer; the speed query that the first
    // timed write makes must not put its answers into them.
    VirtualDrives drives;
    auto v = drives.Add("v");
    auto plusRw = Medium::Blank(MediumKind::DvdPlusRw);
    plusRw.formatted = plusRw.capacity;
    v.SaveMedium(plusRw);
    // The blocks start out as 'x', so zeros read back later can only have come from the write
    // under test.
    WriteAt(v, 0, QByteArray(64 * 2048, 'x'));
    auto device = Selected();
    // The speed query is made only while no average is known. Without this condition the write
    // would not reach the step the test is about.
    ASSERT_EQ(device->bmAvgWriteSpeed, 0);
    std::fill(device->tmpBuffer.begin(), device->tmpBuffer.end(), 0);
    ASSERT_TRUE(Write10(*device, 0, 32, device->tmpBuffer.data(), 65536));
    // Holds for a write too quick to be timed as well: then no time is added up and the average
    // stays 0.
    EXPECT_EQ(device->bmAvgWriteSpeed == 0, device->bmWTotal <= 0);
    // Filled with FFh, so that a read which delivers nothing is not taken for the zeros expected.
    std::vector<uint8_t> back(65536, 0xFF);
    ASSERT_TRUE(Read10(*device, 0, 32, back.data()));
    EXPECT_TRUE(std::all_of(back.begin(), back.end(), [](uint8_t b) { return b == 0; }));
}

TEST(Builders, EachCommandBringsBackItsOwnSense)
{
    // The drive record's sense is that of whichever command went last, on
    // any thread; what a caller decides on is its own command's.
    VirtualDrives drives;
    auto v = drives.Add("v");
    v.InsertBlank(MediumKind::DvdPlusR);
    auto device = Selected();
    std::vector<uint8_t> block(2048);
    // The result is kept to the end of the test, to see whether later commands change it. Block
    // 5000000 lies far beyond the disc's 2295104.
    const TCommandResult read = Read10(*device, 5000000, 1, block.data());
    EXPECT_FALSE(read);
    // The sense key is the lower four bits of its byte; 5 is an illegal request, which no waiting
    // will cure, so NotReadyYet must be false.
    EXPECT_EQ(read.Sense.SenseKey & 0x0F, 0x05);
    EXPECT_EQ(read.Asc(), 0x21); // beyond the end of the disc
    EXPECT_FALSE(read.NotReadyYet());

    EXPECT_TRUE(TestUnitReady(*device));
    // The command that succeeded has cleared the sense in the device record, while the kept result
    // still says 21h.
    EXPECT_EQ(device->LastSenseInfo.AddSenseCode, 0);
    EXPECT_EQ(read.Asc(), 0x21);

    v.RemoveMedium();
    const TCommandResult empty = TestUnitReady(*device);
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.Asc(), 0x3A); // no disc
}
