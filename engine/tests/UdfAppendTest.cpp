// Appends with the UDF bridge on overwritable discs (DVD+RW, DVD-RAM,
// restricted-overwrite DVD-RW, BD-RE), watched from outside the engine: the
// drive's command log and the dumped medium read through both of its views,
// UDF by udfinfo and 7-Zip, ISO 9660/Joliet by xorriso and bsdtar. Readers
// of such a disc start from its fixed sectors (16, 32-95, 256), so those are
// what an append must change, and change last.

#include "engine/dbeDiscBurner.h"
#include "engine/tests/BurnTestSupport.h"
#include "engine/tests/ImageTestSupport.h"
#include "platform/MmcOpcodes.h"

#include <gtest/gtest.h>

using namespace burntest;
using testing_support::PatternBytes;
using vdrive::MediumKind;

namespace {

constexpr quint32 kAnchorPacket = 256; // the packet that holds the UDF anchor
constexpr quint32 kAnchorPacketEnd = 288;

int FileCount(const Tree& t)
{
    return int(std::count_if(t.begin(), t.end(), [](const QByteArray& v) { return v != "<dir>"; }));
}

Tree Union(Tree a, const Tree& b)
{
    for (auto it = b.begin(); it != b.end(); ++it)
        a.insert(it.key(), it.value());
    return a;
}

// What a disc shows through each of its views.
struct Views {
    Tree Xorriso, Bsdtar;
    std::optional<Tree> SevenZip;
    std::optional<int> UdfInfoFiles;
    QString UdfInfoWarnings;
};

class UdfAppend : public BurnFixture {
protected:
    void SetUp() override
    {
        BurnFixture::SetUp();
        if (!HaveReaders() || !HaveUdfReaders())
            GTEST_SKIP() << "xorriso, bsdtar, 7zz and udfinfo (packages xorriso, libarchive-tools, 7zip, udftools) "
                            "are needed";
    }

    void InsertOverwritable(MediumKind Kind)
    {
        if (Kind == MediumKind::DvdPlusRw) {
            // A DVD+RW that has been formatted before.
            vdrive::Medium m = vdrive::Medium::Blank(Kind);
            m.formatted = m.capacity;
            ASSERT_TRUE(FDrive->SaveMedium(m));
            NewBurner();
        } else {
            Insert(Kind);
        }
    }

    // A small first volume, so that old files' data shares the packet of the
    // UDF anchor (sectors 256-287) when the volume has the bridge.
    void BurnFirstVolume(bool Bridge)
    {
        old.clear();
        old[QStringLiteral("old a.bin")] = PatternBytes(100000, 11);
        old[QStringLiteral("old b.txt")] = PatternBytes(5000, 12);
        old[QStringLiteral("old empty.dat")] = QByteArray();
        old[QStringLiteral("Old Folder")] = "<dir>";
        old[QStringLiteral("Old Folder/inner.bin")] = PatternBytes(30000, 13);
        BurnTree(old, QStringLiteral("one"), Bridge);
    }

    void BurnTree(const Tree& T, const QString& Folder, bool Bridge)
    {
        for (auto it = T.begin(); it != T.end(); ++it)
            if (it.value() != "<dir>")
                tmp.Write(Folder + QLatin1Char('/') + it.key(), it.value());
            else
                QDir().mkpath(tmp.File(Folder + QLatin1Char('/') + it.key()));
        burner->ClearAll();
        burner->SetUDFBridge(Bridge);
        ASSERT_TRUE(burner->InsertDirW(QStringLiteral("\\"), tmp.File(Folder), QStringLiteral("*.*"), true, false));
        ASSERT_FALSE(BurnAndWait()) << burner->ErrorStringW().toStdString();
        firstSize = burner->ImageSize();
        firstDump = testing_support::ReadAll(DumpMedium());
    }

    // A new component imports the old volume and adds the second tree.
    void PrepareSecondVolume(bool Bridge)
    {
        added = WriteFixture(tmp, QStringLiteral("two"), 2);
        NewBurner();
        burner->ClearAll();
        burner->SetUDFBridge(Bridge);
        ASSERT_EQ(burner->ImportSessionW(0, QStringLiteral("\\")), 1);
        ASSERT_TRUE(burner->InsertDirW(QStringLiteral("\\"), tmp.File(QStringLiteral("two")), QStringLiteral("*.*"),
                                       true, false));
        both = Union(old, added);
    }

    Views Read(const QString& Dump)
    {
        const QString n = QString::number(reads++);
        Views v;
        v.Xorriso = ExtractWithXorriso(Dump, 0, tmp.File(QStringLiteral("x") + n));
        v.Bsdtar = ExtractWithBsdtar(Dump, tmp.File(QStringLiteral("b") + n));
        v.SevenZip = ExtractWithSevenZip(Dump, tmp.File(QStringLiteral("z") + n));
        v.UdfInfoFiles = UdfInfoFileCount(Dump, &v.UdfInfoWarnings);
        return v;
    }

    void ExpectUdfView(const Views& V, const Tree& Expected)
    {
        ASSERT_TRUE(V.SevenZip) << "7-Zip finds no UDF volume";
        EXPECT_EQ(*V.SevenZip, Expected);
        EXPECT_EQ(V.UdfInfoFiles, FileCount(Expected));
        // Both anchors lead to the same descriptors, and none of those lies in
        // the partition. (A dump that ends inside an unfinished volume has no
        // anchor at its end; that alone is no fault of the disc.)
        QStringList warnings = V.UdfInfoWarnings.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        warnings.removeIf(
            [](const QString& w) { return w.contains(QStringLiteral("Anchor Volume Descriptor Pointer not found")); });
        EXPECT_EQ(warnings.join(QLatin1Char('\n')).toStdString(), "");
    }

    Tree old, added, both;
    quint32 firstSize = 0;
    QByteArray firstDump;
    int reads = 0;
};

// ---- appends that succeed ------------------------------------------------------

struct MediumCase {
    const char* Name;
    MediumKind Kind;
};

void PrintTo(const MediumCase& c, std::ostream* os)
{
    *os << c.Name;
}

class UdfAppendPerMedium : public UdfAppend, public ::testing::WithParamInterface<MediumCase> {};

TEST_P(UdfAppendPerMedium, BothViewsListOldAndNewFilesAndTheFixedSectorsComeLast)
{
    InsertOverwritable(GetParam().Kind);
    BurnFirstVolume(true);
    EXPECT_EQ(Read(DumpMedium()).UdfInfoFiles, FileCount(old));
    PrepareSecondVolume(true);
    EXPECT_FALSE(BurnAndWait()) << burner->ErrorStringW().toStdString();
    EXPECT_EQ(burner->ComponentStatus(), csIdle);

    // The new volume behind the old one, then the disc's start: the ISO
    // descriptors at 0, the UDF descriptor sequences and integrity descriptor
    // at 32 and 64, the anchor's packet at 256, in that order.
    const std::vector<RecordedCommand> writes = Only(Log(), MmcOp::Write10);
    ASSERT_GT(writes.size(), 4u);
    quint32 next = firstSize;
    for (auto w = writes.begin(); w != writes.end() - 4; ++w) {
        EXPECT_EQ(w->Lba(), next);
        next = w->Lba() + w->Blocks();
    }
    EXPECT_EQ(next - firstSize, burner->ImageSize());
    const std::vector<std::pair<quint32, quint16>> fixed{{0, 32}, {32, 32}, {64, 32}, {kAnchorPacket, 32}};
    for (size_t i = 0; i < fixed.size(); ++i) {
        const RecordedCommand& w = writes[writes.size() - 4 + i];
        EXPECT_TRUE(w.Ok());
        EXPECT_EQ(std::make_pair(w.Lba(), w.Blocks()), fixed[i]);
    }

    const QString dump = DumpMedium();
    const Views v = Read(dump);
    EXPECT_EQ(v.Xorriso, both);
    EXPECT_EQ(v.Bsdtar, both);
    ExpectUdfView(v, both);

    // Old files keep their extents; the old data that shares the anchor's
    // packet is what it was.
    const QByteArray image = testing_support::ReadAll(dump);
    const QMap<QString, quint32> before = JolietExtents(firstDump, 0);
    const QMap<QString, quint32> after = JolietExtents(image, 0);
    bool sharesAnchorPacket = false;
    for (auto it = before.begin(); it != before.end(); ++it) {
        EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
        sharesAnchorPacket |= it.value() > kAnchorPacket && it.value() < kAnchorPacketEnd;
    }
    EXPECT_TRUE(sharesAnchorPacket) << "an old file's data should lie in the anchor's packet";
    EXPECT_EQ(image.mid(257 * 2048, 31 * 2048), firstDump.mid(257 * 2048, 31 * 2048));
}

INSTANTIATE_TEST_SUITE_P(Overwritable, UdfAppendPerMedium,
                         ::testing::Values(MediumCase{"DVD_plus_RW", MediumKind::DvdPlusRw},
                                           MediumCase{"BD_RE", MediumKind::BdRe},
                                           MediumCase{"DVD_RAM", MediumKind::DvdRam},
                                           MediumCase{"DVD_RW_restricted_overwrite", MediumKind::DvdRw}),
                         [](const ::testing::TestParamInfo<MediumCase>& info) { return std::string(info.param.Name); });

TEST_F(UdfAppend, OldVolumeEndingBeforeTheAnchorsPacketIsFollowedAfterIt)
{
    // A first volume of names without data (160 sectors): the new one starts
    // behind the anchor's packet, which the end of the append rewrites.
    InsertOverwritable(MediumKind::DvdPlusRw);
    old.clear();
    old[QStringLiteral("Old Empty Folder")] = "<dir>";
    old[QStringLiteral("old empty.dat")] = QByteArray();
    BurnTree(old, QStringLiteral("one"), false);
    ASSERT_LT(firstSize, kAnchorPacket);
    PrepareSecondVolume(true);
    EXPECT_FALSE(BurnAndWait()) << burner->ErrorStringW().toStdString();
    EXPECT_EQ(Only(Log(), MmcOp::Write10).front().Lba(), kAnchorPacketEnd);

    const Views v = Read(DumpMedium());
    EXPECT_EQ(v.Xorriso, both);
    EXPECT_EQ(v.Bsdtar, both);
    ExpectUdfView(v, both);
}

// ---- appends that fail -----------------------------------------------------------

// Where the drive refuses, and what each view shows afterwards: the old files
// are readable in both, whatever the step that failed.
struct FaultCase {
    const char* Name;
    quint8 Op;
    quint32 Lba;
    bool FromVolumeStart; // Lba counts from the new volume's start
    SenseCode Sense;
    bool IsoShowsNew, UdfShowsNew;
};

void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.Name;
}

class UdfAppendFault : public UdfAppend, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(UdfAppendFault, LeavesTheOldFilesReadableInBothViews)
{
    const FaultCase& c = GetParam();
    InsertOverwritable(MediumKind::DvdPlusRw);
    BurnFirstVolume(true);
    PrepareSecondVolume(true);
    vdrive::Fault fault;
    fault.opcode = c.Op;
    fault.sense = c.Sense;
    fault.from = fault.to = c.Lba + (c.FromVolumeStart ? firstSize : 0);
    ASSERT_TRUE(FDrive->AddFault(fault));
    EXPECT_TRUE(BurnAndWait());
    EXPECT_EQ(burner->ComponentStatus(), csWriteError);
    EXPECT_TRUE(burner->ErrorStringW().startsWith(QStringLiteral("Hardware Error")));

    // Nothing below the old volume's end is written before the new volume is whole.
    const std::vector<RecordedCommand> writes = Only(Log(), MmcOp::Write10);
    bool fixedSeen = false;
    for (const RecordedCommand& w : writes) {
        if (w.Lba() < firstSize)
            fixedSeen = true;
        else
            EXPECT_FALSE(fixedSeen) << "a volume write after the fixed sectors, at " << w.Lba();
    }

    const Views v = Read(DumpMedium());
    const Tree& iso = c.IsoShowsNew ? both : old;
    EXPECT_EQ(v.Xorriso, iso);
    EXPECT_EQ(v.Bsdtar, iso);
    ExpectUdfView(v, c.UdfShowsNew ? both : old);
}

// Once the descriptor sequences at 32 are the new volume's, the old volume's
// anchor at 256 already leads to them: a failure at the anchor's packet still
// leaves a disc whose both views list everything.
INSTANTIATE_TEST_SUITE_P(
    DvdPlusRw, UdfAppendFault,
    ::testing::Values(FaultCase{"VolumeMidway", MmcOp::Write10, 96, true, {0x03, 0x0C, 0x00}, false, false},
                      FaultCase{"IsoDescriptorsAtZero", MmcOp::Write10, 0, false, {0x03, 0x0C, 0x00}, false, false},
                      FaultCase{"UdfDescriptorsAt32", MmcOp::Write10, 32, false, {0x03, 0x0C, 0x00}, true, false},
                      FaultCase{"AnchorPacketReadBack", MmcOp::Read10, 256, false, {0x03, 0x11, 0x00}, true, true},
                      FaultCase{"AnchorPacket", MmcOp::Write10, 256, false, {0x03, 0x0C, 0x00}, true, true}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.Name); });

// ---- what the UDF view cannot show --------------------------------------------------

TEST_F(UdfAppend, OldFilesBeforeThePartitionRefuseTheBridgeBeforeAnythingIsWritten)
{
    // Without the bridge the first volume's data starts at 150, before the
    // UDF partition (257) that a later volume's UDF view would have to use.
    InsertOverwritable(MediumKind::DvdPlusRw);
    BurnFirstVolume(false);
    PrepareSecondVolume(true);
    EXPECT_EQ(burner->Prepare(), 0u);
    EXPECT_TRUE(burner->CDFiles.LayoutError.contains(QStringLiteral("UDF bridge")))
        << burner->CDFiles.LayoutError.toStdString();
    const int before = writeDone;
    EXPECT_FALSE(burner->Burn());
    ASSERT_TRUE(WaitForWriteDone(before + 1));
    EXPECT_TRUE(writeFailed);
    EXPECT_TRUE(Only(Log(), MmcOp::Write10).empty());
    EXPECT_TRUE(testing_support::ReadAll(DumpMedium()) == firstDump);

    // The same append without the bridge goes through.
    burner->SetUDFBridge(false);
    EXPECT_FALSE(BurnAndWait());
    const Views v = Read(DumpMedium());
    EXPECT_EQ(v.Xorriso, both);
    EXPECT_EQ(v.Bsdtar, both);
}

TEST_F(UdfAppend, AppendWithoutTheBridgeTakesAwayTheOldUdfView)
{
    // The old volume's anchor would keep showing its files alone to UDF
    // readers that do not insist on the recognition sequence.
    InsertOverwritable(MediumKind::DvdPlusRw);
    BurnFirstVolume(true);
    PrepareSecondVolume(false);
    EXPECT_FALSE(BurnAndWait()) << burner->ErrorStringW().toStdString();
    const std::vector<RecordedCommand> writes = Only(Log(), MmcOp::Write10);
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes.back().Lba(), kAnchorPacket);
    EXPECT_EQ(writes[writes.size() - 2].Lba(), 0u);

    const QString dump = DumpMedium();
    const Views v = Read(dump);
    EXPECT_EQ(v.Xorriso, both);
    EXPECT_EQ(v.Bsdtar, both);
    EXPECT_FALSE(v.SevenZip) << "a UDF view that misses the new files";
    EXPECT_FALSE(v.UdfInfoFiles);
    const QByteArray image = testing_support::ReadAll(dump);
    EXPECT_EQ(image.mid(256 * 2048, 2048), QByteArray(2048, '\0'));
    EXPECT_EQ(image.mid(257 * 2048, 31 * 2048), firstDump.mid(257 * 2048, 31 * 2048));
}

} // namespace
