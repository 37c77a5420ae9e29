// The UDF bridge: sector plan, descriptors, file entries and identifier
// descriptors.

#include "engine/CDFiles.h"
#include "engine/ImageSource.h"
#include "engine/IsoLayout.h"
#include "engine/UdfBridge.h"
#include "engine/tests/ImageTestSupport.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

using namespace imagetest;
using testing_support::TempFolder;

namespace {

// Checks the UDF structures written next to the ISO ones, mostly by building a small tree, laying
// it out and reading raw little-endian fields back at fixed offsets. Some tests take a whole image
// from the fixture. Others call LayoutImage, then WriteHeader, then read the header bytes or pull
// file entries from TUDFGenerator, an order that matters because the later steps use the computed
// layout. Positions are compared in two scales, absolute sectors and blocks counted from sector
// 257, where the partition starts. A few tests skip the tree and call the CRC, text compression
// and extent helpers directly.
const QString kRoot = QStringLiteral("\\");

// Adds a file that has no source on disk. The callback fills whatever chunk is asked for with 'u',
// so the content is the same wherever reading starts and a test can compare it with a plain run of
// that byte.
pFileEntry AddFile(TCDFiles& files, const QString& dest, const QString& name, qint64 size)
{
    WIN32_FIND_DATAW fd;
    fd.cFileName = name;
    // The size travels as two 32-bit halves: 5 GiB + 3 becomes high 1 and low 0x40000003.
    fd.nFileSizeHigh = quint32(quint64(size) >> 32);
    fd.nFileSizeLow = quint32(size);
    return files.InsertMemoryFileW(
        dest, fd, [](QObject*, pFileEntry, qint64, void* buffer, quint32& size) { std::memset(buffer, 'u', size); });
}

// A descriptor tag as a reader checks it: identifier, checksum, CRC, location.
void ExpectTag(const QByteArray& sector, quint16 identifier, quint32 location, const char* what)
{
    SCOPED_TRACE(what);
    EXPECT_EQ(Le16(sector, 0), identifier);
    EXPECT_EQ(Le16(sector, 2), 2) << "descriptor version";
    quint8 sum = 0;
    // The checksum is the sum of the 16 tag bytes modulo 256, leaving out byte 4 because that is
    // where the sum itself is stored.
    for (int i = 0; i < 16; ++i)
        if (i != 4)
            sum = quint8(sum + quint8(sector[i]));
    EXPECT_EQ(quint8(sector[4]), sum) << "tag checksum";
    EXPECT_EQ(Le16(sector, 6), 1) << "serial number";
    // The covered length is taken from the tag itself, so this check accepts whatever length the
    // writer chose. Tests that care about the length compare bytes 10 and 11 separately.
    const quint16 crcLength = Le16(sector, 10);
    EXPECT_EQ(Le16(sector, 8), udf::Crc(reinterpret_cast<const quint8*>(sector.constData()) + 16, crcLength)) << "CRC";
    EXPECT_EQ(Le32(sector, 12), location) << "tag location";
}

// One file identifier descriptor as read back.
struct Fid {
    int offset;
    quint8 characteristics;
    QString name;
    // Block of the file entry this identifier leads to, counted from the partition start, hence
    // compared with Lb() of a sector.
    quint32 icb;
    quint32 tagLocation;
    // Size on disc including the padding to a multiple of 4, which is also the distance to the
    // next identifier.
    int length;
};

// Walks the packed identifiers from offset 0. The data must hold at least informationLength bytes,
// and that length must end exactly on an identifier boundary, or the last step would read past the
// directory's contents.
QList<Fid> ReadFids(const QByteArray& data, qint64 informationLength)
{
    QList<Fid> out;
    int pos = 0;
    while (pos < informationLength) {
        Fid f;
        f.offset = pos;
        f.characteristics = quint8(data[pos + 18]);
        const int l = quint8(data[pos + 19]);
        // Byte 38 holds the compression code, so characters start one byte later as big-endian
        // pairs. The parent entry has l = 0 and gets an empty name. Names are taken to be 16-bit;
        // an 8-bit one would be misread here.
        for (int i = 1; i + 1 < l; i += 2)
            f.name += QChar(char16_t(quint8(data[pos + 38 + i]) << 8 | quint8(data[pos + 38 + i + 1])));
        f.icb = Le32(data, pos + 24);
        f.tagLocation = Le32(data, pos + 12);
        // 38 fixed bytes plus the name, rounded up to 4. The parent entry gives 40; "a.txt" has l
        // = 1 + 2 * 5 = 11, so 49 becomes 52.
        f.length = 4 * ((38 + l + 3) / 4);
        // Only non-fatal checks are possible here, since GoogleTest's ASSERT macros need a
        // function returning void. After a mismatch the walk goes on.
        EXPECT_EQ(Le16(data, pos + 0), 257);
        EXPECT_EQ(Le16(data, pos + 10), f.length - 16) << "CRC length";
        EXPECT_EQ(Le16(data, pos + 8),
                  udf::Crc(reinterpret_cast<const quint8*>(data.constData()) + pos + 16, size_t(f.length - 16)));
        out.push_back(f);
        pos += f.length;
    }
    return out;
}

// Gives each test a fresh tree with the bridge switched on and a known label. The flag is set
// after ResetTree, and tests that reset the tree again set it again too.
class Udf : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetTree(files);
        files.UDFBridge = true;
        files.SetVolumeLabelW(QStringLiteral("UDF Label"));
    }

    QByteArray Image() { return BuildImage(files, tmp.File(QStringLiteral("udf.iso"))); }
    // Turns a sector counted from the session start into a partition block. Sector 257 is block 0
    // in a session starting at 0, and block 1000 in one starting at 1000. It reads the live layout
    // data, so it is meaningful only after the layout has run.
    quint32 Lb(quint32 sector) const { return sector + files.UDFBridgeInfo.SessionStarting_LSA - 257; }

    TempFolder tmp;
    TCDFiles files;
};

TEST_F(Udf, EmptyRootSectorPlan)
{
    const QByteArray img = Image();
    const UDFBridgeInformation& u = files.UDFBridgeInfo;
    // PVD 16, Joliet 17, terminator 18; the recognition sequence follows.
    EXPECT_EQ(u.VolumeRecognitionSequence_LSAWRTSession, 19u);
    const char* vrs[] = {"BEA01", "NSR02", "TEA01"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Sector(img, 19 + i).left(7), QByteArray(1, '\0') + vrs[i] + QByteArray(1, '\1'));
    // Samples the edges of the unused gaps: after the recognition sequence, after the six
    // descriptors of each sequence, and between the integrity descriptors and the anchor. Stale
    // bytes there could be taken for descriptors.
    for (quint32 s : {22u, 31u, 38u, 47u, 54u, 63u, 66u, 255u})
        EXPECT_EQ(Sector(img, s), QByteArray(2048, '\0')) << s;

    const quint16 sequence[] = {1, 6, 5, 7, 4, 8};
    // The main sequence at 32 and the reserve at 48 hold the same descriptors, but each tag
    // carries its own sector, so the copies are not byte for byte equal.
    for (quint32 base : {32u, 48u})
        for (quint32 i = 0; i < 6; ++i) {
            ExpectTag(Sector(img, base + i), sequence[i], base + i, "volume descriptor sequence");
            // The first five descriptors are numbered 1 to 5. The sixth is the terminator, which
            // has no number, so its bytes there stay 0.
            EXPECT_EQ(Le32(Sector(img, base + i), 16), i < 5 ? i + 1 : 0) << "sequence number";
        }
    ExpectTag(Sector(img, 64), 9, 64, "integrity");
    ExpectTag(Sector(img, 65), 8, 65, "integrity terminator");
    ExpectTag(Sector(img, 256), 2, 256, "anchor");
    // From here on tags count in partition blocks: sector 257 is block 0 and 258 is block 1,
    // whereas the volume descriptors and anchors above use absolute sectors.
    ExpectTag(Sector(img, 257), 256, 0, "file set");
    ExpectTag(Sector(img, 258), 8, 1, "file set terminator");
    EXPECT_EQ(files.PathTableExtentL, 259u);

    // File structures: the root's entry and one sector with the parent entry.
    EXPECT_EQ(u.NumberOfBlocksRequiredForFileDirStructures, 2u);
    const quint32 root = u.RootDirectoryICB_LSAWRTSession;
    EXPECT_EQ(root, files.file_and_dir_descriptor_extent_j + 1);
    EXPECT_EQ(files.FirstDataSector, root + 2);
    ExpectTag(Sector(img, root), 261, Lb(root), "root file entry");
    const QList<Fid> fids = ReadFids(Sector(img, root + 1), 40);
    ASSERT_EQ(fids.size(), 1);
    EXPECT_EQ(fids[0].characteristics, 0x0A);
    // The root has no parent, so its parent entry points back to the root itself.
    EXPECT_EQ(fids[0].icb, Lb(root));

    // The last anchor in the last sector.
    EXPECT_EQ(files.TotalImageSize % 32, 0u);
    EXPECT_EQ(u.LastAnchorVolumeDescriptorPointer_LSAWRTSession, files.TotalImageSize - 1);
    ExpectTag(Sector(img, files.TotalImageSize - 1), 2, files.TotalImageSize - 1, "last anchor");
    // Bytes 16 to 31 are the two extents of the main and reserve sequences. Both anchors must name
    // the same ones, although their tags differ in location.
    EXPECT_EQ(Sector(img, files.TotalImageSize - 1).mid(16, 16), Sector(img, 256).mid(16, 16));
    // The partition runs from 257 up to, but not including, the last anchor. With 320 sectors in
    // total that would be 320 - 1 - 257 = 62.
    EXPECT_EQ(u.LengthOfPartitionPortionInSession_LBS, files.TotalImageSize - 1 - 257);
}

TEST_F(Udf, DescriptorFields)
{
    AddFile(files, kRoot, QStringLiteral("a.txt"), 10);
    files.CreateDirW(kRoot, QStringLiteral("Папка"));
    AddFile(files, QStringLiteral("\\Папка"), QStringLiteral("b.txt"), 10);
    const QByteArray img = Image();
    const UDFBridgeInformation& u = files.UDFBridgeInfo;

    const QByteArray pvd = Sector(img, 32);
    // The length is given explicitly because the text contains zero bytes. It is 1 code byte plus
    // 9 characters of 2 bytes, 19 in all.
    const QByteArray label = QByteArray("\x10\0U\0D\0F\0 \0L\0a\0b\0e\0l", 19);
    EXPECT_EQ(pvd.mid(24, 19), label);
    // The label sits in a 32-byte field whose last byte stores the used length.
    EXPECT_EQ(quint8(pvd[24 + 31]), 19) << "dstring length";
    EXPECT_EQ(Le16(pvd, 60), 2);
    EXPECT_EQ(Le16(pvd, 62), 3);
    // The literal is split after \x08 because a hex escape swallows all hex digits that follow,
    // and "0C" would become part of it.
    EXPECT_EQ(pvd.mid(72, 9), QByteArray("\x08"
                                         "0CFE90CB"));
    EXPECT_EQ(quint8(pvd[72 + 127]), 9);
    EXPECT_EQ(pvd.mid(200, 24), QByteArray("\0OSTA Compressed Unicode", 24));
    EXPECT_EQ(pvd.mid(389, 21), QByteArray("*Tarvenholme VexalUDF"));
    EXPECT_EQ(quint8(pvd[388 + 24]), 6);
    EXPECT_EQ(Le16(pvd, 376), 0x1000) << "UTC timestamp";

    const QByteArray lvd = Sector(img, 33);
    EXPECT_EQ(Le32(lvd, 212), 2048u);
    EXPECT_EQ(lvd.mid(217, 19), QByteArray("*OSTA UDF Compliant"));
    EXPECT_EQ(lvd.mid(216 + 24, 3), QByteArray("\x50\x01\x03"));
    // Two sectors of 2048 bytes: the file set descriptor and its terminator, which the empty image
    // shows at 257 and 258.
    EXPECT_EQ(Le32(lvd, 248), 4096u);
    EXPECT_EQ(Le32(lvd, 252), 0u) << "file set at block 0";
    EXPECT_EQ(Le32(lvd, 264), 6u);
    EXPECT_EQ(Le32(lvd, 268), 1u);
    EXPECT_EQ(Le32(lvd, 432), 8192u);
    EXPECT_EQ(Le32(lvd, 436), 64u);
    EXPECT_EQ(lvd.mid(440, 6), QByteArray("\x01\x06\x01\x00\x00\x00", 6));
    // The map at offset 440 takes 6 bytes, so the descriptor ends at 446, and 446 less the 16-byte
    // tag leaves 430.
    EXPECT_EQ(Le16(lvd, 10), 430) << "CRC length";

    const QByteArray pd = Sector(img, 34);
    EXPECT_EQ(Le16(pd, 20), 1);
    EXPECT_EQ(pd.mid(25, 6), QByteArray("+NSR02"));
    EXPECT_EQ(Le32(pd, 184), 1u);
    EXPECT_EQ(Le32(pd, 188), 257u);
    EXPECT_EQ(Le32(pd, 192), u.LengthOfPartitionPortionInSession_LBS);

    const QByteArray iuvd = Sector(img, 36);
    EXPECT_EQ(iuvd.mid(21, 12), QByteArray("*UDF LV Info"));
    EXPECT_EQ(iuvd.mid(116, 19), label);

    const QByteArray lvid = Sector(img, 64);
    EXPECT_EQ(Le32(lvid, 28), 1u) << "closed";
    // Two files and two directories, the root included, plus 16 give 20. Numbers handed to files
    // and directories below the root start at 16, so the next one lies above those in use.
    EXPECT_EQ(Le32(lvid, 40), 2u + 2 + 16) << "next unique id";
    EXPECT_EQ(Le32(lvid, 84), u.LengthOfPartitionPortionInSession_LBS);
    EXPECT_EQ(Le32(lvid, 120), 2u) << "files";
    EXPECT_EQ(Le32(lvid, 124), 2u) << "directories, the root among them";
    EXPECT_EQ(Le16(lvid, 128), 0x150);

    const QByteArray avdp = Sector(img, 256);
    // Each extent is 16 sectors long, 16 * 2048 = 32768 bytes, which makes the sequences fill 32
    // to 47 and 48 to 63 without overlap.
    EXPECT_EQ(Le32(avdp, 16), 32768u);
    EXPECT_EQ(Le32(avdp, 20), 32u);
    EXPECT_EQ(Le32(avdp, 24), 32768u);
    EXPECT_EQ(Le32(avdp, 28), 48u);

    const QByteArray fsd = Sector(img, 257);
    EXPECT_EQ(fsd.mid(304, 19), label);
    EXPECT_EQ(Le32(fsd, 400), 2048u);
    EXPECT_EQ(Le32(fsd, 404), Lb(u.RootDirectoryICB_LSAWRTSession));
    EXPECT_EQ(fsd.mid(416 + 24, 3), QByteArray("\x50\x01\x00", 3));
}

TEST_F(Udf, FileEntriesAndIdentifiers)
{
    const pFileEntry a = AddFile(files, kRoot, QStringLiteral("a.txt"), 5000);
    const pDirEntry dir = files.CreateDirW(kRoot, QStringLiteral("Dir"));
    const pFileEntry b = AddFile(files, QStringLiteral("\\Dir"), QStringLiteral("b.txt"), 0);
    const QByteArray img = Image();
    const UDFBridgeInformation& u = files.UDFBridgeInfo;

    // Root: its entry, its identifiers, then its names depth first (a.txt, Dir, Dir's entry...).
    const quint32 root = u.RootDirectoryICB_LSAWRTSession;
    // The parent entry takes 40 bytes, "a.txt" 52 and "Dir" 48, so 140 bytes.
    EXPECT_EQ(files.RootDir->UDFDirInfo.InformationLength, 40 + 52 + 48);
    // Links count the identifiers that lead to an entry. The root is named by its own parent entry
    // and by the one in Dir, hence 2; Dir is named only by the root.
    EXPECT_EQ(files.RootDir->UDFDirInfo.FileLinkCount, 2);
    EXPECT_EQ(a->UDFFileInfo.FileICB_LSOffsetWRTSession, root + 2);
    EXPECT_EQ(dir->UDFDirInfo.DirICB_LSOffsetWRTSession, root + 3);
    // Dir's entry is at root + 3 and its identifiers take root + 4, which moves b.txt to root + 5.
    // The empty file still needs an entry, so the total is 6 blocks.
    EXPECT_EQ(b->UDFFileInfo.FileICB_LSOffsetWRTSession, root + 5);
    EXPECT_EQ(u.NumberOfBlocksRequiredForFileDirStructures, 6u);

    const QList<Fid> fids = ReadFids(Sector(img, root + 1), files.RootDir->UDFDirInfo.InformationLength);
    ASSERT_EQ(fids.size(), 3);
    EXPECT_EQ(fids[1].name, QStringLiteral("a.txt"));
    EXPECT_EQ(fids[1].length, 52);
    EXPECT_EQ(fids[1].characteristics, 0);
    EXPECT_EQ(fids[1].icb, Lb(root + 2));
    EXPECT_EQ(fids[2].name, QStringLiteral("Dir"));
    EXPECT_EQ(fids[2].characteristics, 2);
    EXPECT_EQ(fids[2].icb, Lb(root + 3));
    for (const Fid& f : fids)
        EXPECT_EQ(f.tagLocation, Lb(root + 1));

    // Expected fields per entry. The empty b.txt has no data, so its position is 0 instead of a
    // block, and unique ids run 0 for the root, then 16, 17, 18 in the order the entries are
    // written.
    struct Entry {
        quint32 sector;
        quint8 type;
        quint16 links;
        qint64 length;
        quint32 adPosition;
        quint64 uniqueId;
    } entries[] = {
        {root, 4, 2, 140, Lb(root + 1), 0},
        {root + 2, 5, 1, 5000, Lb(files.FirstDataSector + a->Address), 16},
        {root + 3, 4, 1, 40 + 52, Lb(root + 4), 17},
        {root + 5, 5, 1, 0, 0, 18},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.sector);
        const QByteArray fe = Sector(img, e.sector);
        ExpectTag(fe, 261, Lb(e.sector), "file entry");
        // The CRC covers the full sector after the tag: 2048 - 16 = 2032.
        EXPECT_EQ(Le16(fe, 10), 2032);
        EXPECT_EQ(Le16(fe, 16 + 4), 4) << "strategy";
        EXPECT_EQ(Le16(fe, 16 + 8), 1);
        EXPECT_EQ(quint8(fe[16 + 11]), e.type);
        EXPECT_EQ(Le32(fe, 36), 0xFFFFFFFFu);
        EXPECT_EQ(Le32(fe, 40), 0xFFFFFFFFu);
        EXPECT_EQ(Le32(fe, 44), 0x14A5u);
        EXPECT_EQ(Le16(fe, 48), e.links);
        EXPECT_EQ(Le32(fe, 56), quint32(e.length));
        // Blocks used, rounded up: 5000 bytes need 3, 140 need 1, and 0 need none.
        EXPECT_EQ(Le32(fe, 64), quint32((e.length + 2047) / 2048));
        EXPECT_EQ(Le32(fe, 108), 1u);
        EXPECT_EQ(Le32(fe, 160), quint32(e.uniqueId));
        // The extent list starts at 176 and takes the rest of the sector, 2048 - 176 = 1872 bytes.
        // At 8 bytes per extent that is room for 234.
        EXPECT_EQ(Le32(fe, 172), 1872u);
        EXPECT_EQ(Le32(fe, 176), quint32(e.length));
        EXPECT_EQ(Le32(fe, 180), e.adPosition);
    }
    // The file's data is where its entry says.
    EXPECT_EQ(img.mid(qint64(files.FirstDataSector + a->Address) * 2048, 5000), QByteArray(5000, 'u'));
}

TEST_F(Udf, IdentifiersCrossingSectorsAndBatches)
{
    // 60 names of 20 characters: 80-byte identifiers, 4,840 bytes in all.
    for (int i = 0; i < 60; ++i)
        AddFile(files, kRoot, QStringLiteral("file number %1.dat").arg(i, 4, 10, QLatin1Char('0')), 1);
    ASSERT_GT(LayoutImage(files), 0u);
    ASSERT_TRUE(WriteHeader(files));
    const qint64 length = files.RootDir->UDFDirInfo.InformationLength;
    EXPECT_EQ(length, 40 + 60 * 80);
    const quint32 total = files.UDFBridgeInfo.NumberOfBlocksRequiredForFileDirStructures;
    // One block for the root's entry, three for 4,840 bytes of identifiers, and one entry for each
    // of the 60 files.
    EXPECT_EQ(total, 1 + 3 + 60u);

    QByteArray whole(qint64(total) * 2048, '\0');
    TUDFGenerator all(files);
    // Asks for more than there is; the return value must be the number of sectors really produced.
    EXPECT_EQ(all.GenerateUDFSectors(reinterpret_cast<quint8*>(whole.data()), total + 10), total);
    EXPECT_TRUE(all.IsDiscLayoutExhausted());
    for (quint32 batch : {1u, 2u, 3u, 5u}) {
        TUDFGenerator g(files);
        QByteArray pieces, buffer(qint64(batch) * 2048, '\0');
        // The generator keeps its place between calls and returns 0 once done. With batches of 5
        // the 64 sectors end in a call that yields 4, so only the filled part of the buffer is
        // taken. With batches of 1, an identifier cut by a sector edge has to be finished by the
        // next call.
        while (quint32 n = g.GenerateUDFSectors(reinterpret_cast<quint8*>(buffer.data()), batch))
            pieces += buffer.left(qint64(n) * 2048);
        EXPECT_TRUE(pieces == whole) << "batches of " << batch;
    }

    const QList<Fid> fids = ReadFids(whole.mid(2048), length);
    ASSERT_EQ(fids.size(), 61);
    const quint32 data = files.RootDir->UDFDirInfo.DirData_LSOffsetWRTSession;
    int crossing = 0;
    for (const Fid& f : fids) {
        EXPECT_EQ(f.tagLocation, Lb(data) + quint32(f.offset / 2048)) << "the block the descriptor starts in";
        if (f.offset / 2048 != (f.offset + f.length - 1) / 2048)
            ++crossing;
    }
    // Identifiers start at 40 + 80 * k. Those at 2040 and 4040 run over the sector edges at 2048
    // and 4096.
    EXPECT_EQ(crossing, 2);
    // The rest of the last sector of the identifiers is zero.
    EXPECT_EQ(whole.mid(2048 + length, 3 * 2048 - length), QByteArray(3 * 2048 - length, '\0'));
}

TEST_F(Udf, DataEndingOnAPacketBoundaryGetsAnAnchorPacket)
{
    AddFile(files, kRoot, QStringLiteral("probe"), 2048);
    ASSERT_GT(LayoutImage(files), 0u);
    // A first layout only finds out where data begins. The second tree uses the same name, so its
    // structures take equal space and data starts at the same sector, which is asserted below.
    const quint32 first = files.FirstDataSector;
    ResetTree(files);
    files.UDFBridge = true;
    // Fills up to the next multiple of 32 and adds one more packet, so the file is never empty. If
    // first % 32 is 5, this gives 27 + 32 = 59 blocks, and 5 + 59 = 64.
    const qint64 blocks = (32 - first % 32) % 32 + 32;
    AddFile(files, kRoot, QStringLiteral("probe"), blocks * 2048);
    const quint32 size = LayoutImage(files);
    ASSERT_EQ(files.FirstDataSector, first);
    ASSERT_EQ((files.FirstDataSector + files.FilesSize) % 32, 0u);
    EXPECT_TRUE(files.UDFBridgeInfo.IsNewPacketRequiredForLastAVDP);
    // The returned size counts just one sector past the data, while TotalImageSize is rounded up
    // to the whole packet of 32 whose last sector holds the anchor.
    EXPECT_EQ(size, files.FirstDataSector + files.FilesSize + 1);
    EXPECT_EQ(files.TotalImageSize, files.FirstDataSector + files.FilesSize + 32);
    const QByteArray img = Image();
    ExpectTag(Sector(img, files.TotalImageSize - 1), 2, files.TotalImageSize - 1, "anchor in its own packet");

    // Without the bridge the same data needs no extra packet.
    files.UDFBridge = false;
    LayoutImage(files);
    EXPECT_EQ(files.TotalImageSize % 32, 0u);
}

TEST_F(Udf, Crc)
{
    const QByteArray check("123456789");
    // 0x31C3 is the well-known check value for these digits with polynomial 0x1021 and a start
    // value of 0. Starting from 0xFFFF would give 0x29B1.
    EXPECT_EQ(udf::Crc(reinterpret_cast<const quint8*>(check.constData()), 9), 0x31C3);
    EXPECT_EQ(udf::Crc(nullptr, 0), 0);
}

TEST_F(Udf, CompressUnicode)
{
    const char16_t text[] = u"Aя";
    quint8 out[8] = {};
    // Returns the bytes written, code byte included: 1 + 2 * 2 = 5. Characters are stored high
    // byte first, so U+044F becomes 04 4F.
    EXPECT_EQ(udf::CompressUnicode(2, 16, text, out), 5);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(out), 5), QByteArray("\x10\x00\x41\x04\x4F", 5));
    EXPECT_EQ(udf::CompressUnicode(1, 8, text, out), 2);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(out), 2), QByteArray("\x08\x41"));
    // A width of 9 bits is refused with -1, so callers can't take the result for a length without
    // checking it.
    EXPECT_EQ(udf::CompressUnicode(1, 9, text, out), -1);
}

TEST_F(Udf, LongLabelsAndNamesAreCut)
{
    files.SetVolumeLabelW(QStringLiteral("Очень длинная метка тома"));
    const QString longName = QString(150, QLatin1Char('x')) + QStringLiteral(".txt");
    AddFile(files, kRoot, longName, 1);
    AddFile(files, kRoot, QString(150, QLatin1Char('x')) + QStringLiteral("y.txt"), 1);
    const QByteArray img = Image();
    // The label has 24 characters and would need 49 bytes. The field has room for 31, which is the
    // code byte and 15 whole characters.
    EXPECT_EQ(files.UDFBridgeInfo.UDFVolumeIdentifierLength, 31);
    EXPECT_EQ(quint8(Sector(img, 32)[24 + 31]), 31);

    const quint32 root = files.UDFBridgeInfo.RootDirectoryICB_LSAWRTSession;
    const QList<Fid> fids =
        ReadFids(img.mid(qint64(root + 1) * 2048, 2048), files.RootDir->UDFDirInfo.InformationLength);
    ASSERT_EQ(fids.size(), 3);
    // The name's length is stored in one byte, so 1 + 2 * 127 = 255 is the limit. Of the 127
    // characters the extension keeps 4, leaving 123.
    EXPECT_EQ(fids[1].name, QString(123, QLatin1Char('x')) + QStringLiteral(".txt"));
    // Cut the same way, this name would equal the one before it. The "~1" that tells them apart
    // takes two more characters from the stem: 121 + 2 + 4 = 127.
    EXPECT_EQ(fids[2].name, QString(121, QLatin1Char('x')) + QStringLiteral("~1.txt"));
    EXPECT_EQ(fids[1].length, 296) << "the largest identifier";
}

TEST_F(Udf, LargeFilesGetSeveralExtents)
{
    struct Case {
        qint64 size;
        std::vector<quint32> lengths;
    } cases[] = {
        {0, {0}},
        {1, {1}},
        {0x3FFFFFFFLL, {0x3FFFFFFFu}},
        {0x40000000LL, {0x3FFFF800u, 0x800u}},
        {5LL * 1024 * 1024 * 1024 + 3, {0x3FFFF800u, 0x3FFFF800u, 0x3FFFF800u, 0x3FFFF800u, 0x3FFFF800u, 0x2803u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const auto extents = udf::DataExtents(c.size, 1000);
        ASSERT_EQ(extents.size(), c.lengths.size());
        // An empty file still gets one extent, with length 0 and position 0, not the start block
        // passed in.
        quint32 next = c.size > 0 ? 1000 : 0;
        for (size_t i = 0; i < extents.size(); ++i) {
            EXPECT_EQ(extents[i].first, c.lengths[i]);
            EXPECT_LT(extents[i].first, 1u << 30) << "the length field has 30 bits";
            EXPECT_EQ(extents[i].second, next);
            next += extents[i].first / 2048;
        }
    }

    const pFileEntry big = AddFile(files, kRoot, QStringLiteral("big"), 5LL * 1024 * 1024 * 1024 + 3);
    ASSERT_GT(LayoutImage(files), 0u);
    ASSERT_TRUE(WriteHeader(files));
    TUDFGenerator g(files);
    QByteArray area(qint64(files.UDFBridgeInfo.NumberOfBlocksRequiredForFileDirStructures) * 2048, '\0');
    // Three sectors are enough here: the root's entry, its identifiers, and the entry of the big
    // file.
    g.GenerateUDFSectors(reinterpret_cast<quint8*>(area.data()), 3);
    const QByteArray fe = area.mid(2 * 2048, 2048);
    // The high half is widened before the shift; shifting a 32-bit value by 32 is undefined.
    EXPECT_EQ(Le32(fe, 56) | quint64(Le32(fe, 60)) << 32, quint64(big->FileSize));
    quint32 next = Lb(files.FirstDataSector + big->Address);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Le32(fe, 176 + 8 * i), i < 5 ? 0x3FFFF800u : 0x2803u);
        EXPECT_EQ(Le32(fe, 180 + 8 * i), next);
        next += Le32(fe, 176 + 8 * i) / 2048;
    }
    EXPECT_EQ(Le32(fe, 176 + 48), 0u) << "nothing after the last extent";

    // More extents than a file entry holds is refused before anything is written.
    ResetTree(files);
    files.UDFBridge = true;
    // 300 GiB splits into 301 extents, more than the 234 that fit in the 1872 bytes of an entry.
    AddFile(files, kRoot, QStringLiteral("huge"), 300LL * 1024 * 1024 * 1024);
    EXPECT_EQ(LayoutImage(files), 0u);
    EXPECT_FALSE(files.LayoutError.isEmpty());
    EXPECT_FALSE(WriteHeader(files));
}

TEST_F(Udf, SessionStartMovesTheDescriptors)
{
    AddFile(files, kRoot, QStringLiteral("a"), 10);
    ASSERT_GT(LayoutImage(files), 0u);
    // Changed after the layout and before WriteHeader, so sector offsets within the header stay
    // the same and only the recorded addresses move by 1000.
    files.UDFBridgeInfo.SessionStarting_LSA = 1000;
    files.FirstWritableSector = 1000;
    ASSERT_TRUE(WriteHeader(files));
    const QByteArray h = files.isom;
    ExpectTag(Sector(h, 32), 1, 1032, "primary");
    ExpectTag(Sector(h, 53), 8, 1053, "reserve terminator");
    ExpectTag(Sector(h, 64), 9, 1064, "integrity");
    ExpectTag(Sector(h, 256), 2, 1256, "anchor");
    ExpectTag(Sector(h, 257), 256, 1000, "file set");
    EXPECT_EQ(Le32(Sector(h, 256), 20), 1032u);
    EXPECT_EQ(Le32(Sector(h, 33), 436), 1064u);
    EXPECT_EQ(Le32(Sector(h, 34), 188), 257u) << "the partition starts at 257 in every session";
    // Since the partition still begins at 257, it has to stretch over the 1000 sectors before this
    // session as well.
    EXPECT_EQ(Le32(Sector(h, 34), 192), 1000 + files.UDFBridgeInfo.LengthOfPartitionPortionInSession_LBS);
}

TEST_F(Udf, VolumeAppendedOnAnOverwritableDiscIsReadFromTheDiscStart)
{
    AddFile(files, kRoot, QStringLiteral("a"), 10);
    ASSERT_GT(LayoutImage(files), 0u);
    UDFBridgeInformation& u = files.UDFBridgeInfo;
    u.SessionStarting_LSA = 1000;
    u.DescriptorsAtDiscStart = true;
    files.FirstWritableSector = 1000;
    ASSERT_TRUE(WriteHeader(files));
    const QByteArray h = files.isom;
    // The volume's own copies stay where the session has them; every anchor
    // leads to the copies at the disc's start.
    ExpectTag(Sector(h, 32), 1, 1032, "primary in the session");
    ExpectTag(Sector(h, 256), 2, 1256, "anchor in the session");
    QByteArray last(2048, '\0');
    // The sector is passed relative to the session; the tag must come out absolute, with the 1000
    // added.
    WriteAVDP(files, reinterpret_cast<quint8*>(last.data()), files.TotalImageSize - 1);
    ExpectTag(last, 2, 1000 + files.TotalImageSize - 1, "last anchor");
    QByteArray anchor(2048, '\0');
    WriteDiscAnchor(files, reinterpret_cast<quint8*>(anchor.data()));
    ExpectTag(anchor, 2, 256, "anchor of the disc");
    for (const QByteArray& a : {Sector(h, 256), last, anchor}) {
        // Without DescriptorsAtDiscStart the anchor of a session at 1000 would name 1032, as the
        // previous test shows.
        EXPECT_EQ(Le32(a, 20), 32u) << "main sequence";
        EXPECT_EQ(Le32(a, 28), 48u) << "reserve sequence";
    }

    QByteArray start(qint64(udf::kDiscStartDescriptorSectors) * 2048, '\0');
    WriteDiscStartDescriptors(files, reinterpret_cast<quint8*>(start.data()));
    // The buffer begins at sector kDiscStartDescriptors, so disc sectors are shifted by that much
    // before indexing.
    const auto at = [&](quint32 sector) { return Sector(start, sector - udf::kDiscStartDescriptors); };
    const quint16 sequence[] = {1, 6, 5, 7, 4, 8};
    for (quint32 base : {32u, 48u})
        for (quint32 i = 0; i < 6; ++i)
            ExpectTag(at(base + i), sequence[i], base + i, "sequence at the disc's start");
    ExpectTag(at(64), 9, 64, "integrity at the disc's start");
    ExpectTag(at(65), 8, 65, "integrity terminator at the disc's start");
    // What they describe is the new volume: its file set, a partition over
    // the old volumes and the new one.
    EXPECT_EQ(Le32(at(33), 252), 1000u) << "file set block";
    EXPECT_EQ(Le32(at(33), 436), 64u) << "integrity extent";
    EXPECT_EQ(Le32(at(34), 188), 257u);
    EXPECT_EQ(Le32(at(34), 192), 1000 + u.LengthOfPartitionPortionInSession_LBS);
    EXPECT_EQ(Le32(Sector(h, 257), 12), 1000u) << "the file set the sequences name";
}

TEST_F(Udf, AnchorIsRecognisedOnlyWhereItWasRecordedAndIntact)
{
    QByteArray anchor(2048, '\0');
    WriteDiscAnchor(files, reinterpret_cast<quint8*>(anchor.data()));
    const auto is = [](const QByteArray& a, quint32 location) {
        return IsAnchorAt(reinterpret_cast<const quint8*>(a.constData()), location);
    };
    EXPECT_TRUE(is(anchor, 256));
    EXPECT_FALSE(is(anchor, 257));
    struct Damage {
        const char* What;
        int Offset;
    };
    // One flipped bit must be enough. Changes at 0 and 8 also upset the tag checksum, while the
    // one at 20 leaves the tag intact and is noticed only through the CRC over the body.
    for (const Damage& d : {Damage{"identifier", 0}, Damage{"checksum", 4}, Damage{"CRC", 8}, Damage{"body", 20}}) {
        QByteArray damaged = anchor;
        damaged[d.Offset] = char(damaged[d.Offset] ^ 0x01);
        EXPECT_FALSE(is(damaged, 256)) << d.What;
    }
    // A zero sector agrees with itself: its checksum is 0 and so is the CRC over 0 bytes. It has
    // to be turned down by its identifier or location.
    EXPECT_FALSE(is(QByteArray(2048, '\0'), 256));
}

TEST_F(Udf, ImportedFileBeforeThePartitionIsRefused)
{
    // A later volume's partition starts at 257 and cannot name what lies before.
    struct Case {
        quint32 Extent;
        quint32 Size;
        bool Accepted;
    };
    // Extent 256 lies one sector too early even for a single byte, and 257 is the first that can
    // be named, as block 0. The empty file passes with extent 0 because it has no data to point
    // to.
    for (const Case& c : {Case{150, 4096, false}, Case{256, 1, false}, Case{257, 4096, true}, Case{0, 0, true}}) {
        SCOPED_TRACE(c.Extent);
        ResetTree(files);
        files.UDFBridge = true;
        WIN32_FIND_DATAW old;
        old.cFileName = QStringLiteral("old.bin");
        old.nFileSizeLow = c.Size;
        ASSERT_TRUE(files.InsertEntry(files.RootDir, old, true, c.Extent, QString()));
        EXPECT_EQ(LayoutImage(files) > 0, c.Accepted);
        EXPECT_EQ(files.LayoutError.isEmpty(), c.Accepted) << files.LayoutError.toStdString();
        // The same tree without the bridge is laid out.
        files.UDFBridge = false;
        EXPECT_GT(LayoutImage(files), 0u);
    }
}

TEST_F(Udf, ImportedFilesKeepTheirExtents)
{
    WIN32_FIND_DATAW old;
    old.cFileName = QStringLiteral("old.bin");
    old.nFileSizeLow = 4096;
    const pFileEntry imported = files.InsertEntry(files.RootDir, old, true, 5000, QString());
    ASSERT_GT(LayoutImage(files), 0u);
    ASSERT_TRUE(WriteHeader(files));
    TUDFGenerator g(files);
    QByteArray area(3 * 2048, '\0');
    ASSERT_EQ(g.GenerateUDFSectors(reinterpret_cast<quint8*>(area.data()), 3), 3u);
    EXPECT_EQ(imported->UDFFileInfo.FileICB_LSOffsetWRTSession, files.UDFBridgeInfo.RootDirectoryICB_LSAWRTSession + 2);
    // The data stays at sector 5000, recorded as block 4743 of the partition; only the file's
    // entry is newly placed, right after the root's identifiers.
    EXPECT_EQ(Le32(area.mid(2 * 2048), 180), 5000u - 257);
}

} // namespace
