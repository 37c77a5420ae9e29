// ISO 9660, Joliet, ISO 9660:1999 and El Torito layout and header bytes.

#include "engine/IsoLayout.h"
#include "engine/CDFiles.h"
#include "engine/ImageSource.h"
#include "engine/tests/ImageTestSupport.h"
#include "foundation/AnsiCodePage.h"
#include "platform/Exceptions.h"
#include "platform/testing/TestSupport.h"

#include <QSet>

#include <algorithm>

#include <gtest/gtest.h>

using namespace imagetest;
using testing_support::PatternBytes;
using testing_support::TempFolder;

namespace {

const QString kRoot = QStringLiteral("\\");

// A memory file of Size bytes whose content is the low byte of its position.
pFileEntry AddMemoryFile(TCDFiles& files, const QString& dest, const QString& name, qint64 size, int attributes = 0)
{
    WIN32_FIND_DATAW fd;
    fd.cFileName = name;
    // The find data carries the size in two 32-bit halves: 4 GiB becomes high 1, low 0.
    fd.nFileSizeHigh = quint32(quint64(size) >> 32);
    fd.nFileSizeLow = quint32(size);
    fd.dwFileAttributes = attributes;
    // A fixed time keeps the record dates from depending on when the test runs.
    fd.ftLastWriteTime = wintypes::FileTimeFromUnix(1700000000, 0);
    // The callback computes its bytes from the position, so a file of several GiB needs no
    // storage. The byte at position 300 is 300 - 256 = 44. The inner size is the length of the
    // piece asked for, not of the file.
    return files.InsertMemoryFileW(dest, fd, [](QObject*, pFileEntry, qint64 pos, void* buffer, quint32& size) {
        auto* p = static_cast<quint8*>(buffer);
        for (quint32 i = 0; i < size; ++i)
            p[i] = quint8(pos + i);
    });
}

// Each test gets a new fixture, but many lay out several trees in turn and call ResetTree between
// them. The tree keeps the result of the last layout, and WriteHeader puts the matching bytes into
// files.isom.
class IsoLayout : public ::testing::Test {
protected:
    void SetUp() override { ResetTree(files); }

    // Lays out and writes the header; returns it.
    QByteArray Header()
    {
        // ASSERT macros cannot be used in a function that returns a value, so a failure here is
        // recorded and the caller goes on with whatever isom holds.
        EXPECT_GT(LayoutImage(files), 0u) << files.LayoutError.toStdString();
        EXPECT_TRUE(WriteHeader(files));
        return files.isom;
    }

    TempFolder tmp;
    TCDFiles files;
};

// Pins the fixed frame of an image with nothing in it: the header area runs to sector 150 and the
// whole image is ten sectors longer. Later tests use 150 as the place where boot images and file
// data begin.
TEST_F(IsoLayout, EmptyTree)
{
    EXPECT_EQ(LayoutImage(files), 150u);
    EXPECT_EQ(files.TotalImageSize, 160u);
    EXPECT_EQ(files.FirstDataSector, 150u);
    EXPECT_EQ(files.FilesSize, 0u);
    // A path table record has 8 fixed bytes plus the name. The root's name is one byte, padded to
    // an even length: 8 + 1 + 1 = 10.
    EXPECT_EQ(files.PathTableWidth, 10u);
    EXPECT_EQ(files.PathTableWidthJ, 10u);
    // 16 PVD, 17 Joliet, 18 terminator, then one sector per path table.
    EXPECT_EQ(files.PathTableExtentL, 19u);
    EXPECT_EQ(files.path_table_extent_m, 20u);
    EXPECT_EQ(files.path_table_extent_j_l, 21u);
    EXPECT_EQ(files.path_table_extent_j_m, 22u);
    EXPECT_EQ(files.FileDirDescriptorExtent, 23u);
    EXPECT_EQ(files.file_and_dir_descriptor_extent_j, 24u);
    EXPECT_EQ(files.RootDir->DirSize, 2048);
    // The last sector in use is 24, the Joliet root directory, so 25 sectors are taken and 125
    // blank ones fill the gap up to 150.
    EXPECT_EQ(files.Blank, 150 - 25);
    EXPECT_TRUE(files.ISO9660FS);
    EXPECT_TRUE(files.Prepared);
    EXPECT_EQ(files.ComponentStatus, csIdle);

    ASSERT_TRUE(WriteHeader(files));
    EXPECT_EQ(files.IsoHeaderSize, 150 * 2048);
    const QByteArray h = files.isom;
    EXPECT_EQ(h.left(16 * 2048), QByteArray(16 * 2048, '\0')) << "system area";
    // Type 255 marks the terminator. The literal is split because "\xFF" followed by a C would be
    // read as one longer hex escape.
    EXPECT_EQ(Sector(h, 18).left(7), QByteArray("\xFF"
                                                "CD001\x01",
                                                7));
    for (quint32 s : {19u, 20u, 21u, 22u}) {
        const QByteArray pt = Sector(h, s);
        EXPECT_EQ(quint8(pt[0]), 1) << s;
        EXPECT_EQ(pt.mid(10), QByteArray(2038, '\0')) << "one record, zero-filled";
    }
    // Offset 2 of a path table record is the directory's extent. The L tables hold it
    // little-endian and the M tables big-endian, and the ISO and Joliet tables name different root
    // directories, 23 and 24.
    EXPECT_EQ(Le32(Sector(h, 19), 2), 23u);
    EXPECT_EQ(Be32(Sector(h, 20), 2), 23u);
    EXPECT_EQ(Le32(Sector(h, 21), 2), 24u);
    EXPECT_EQ(Le16(Sector(h, 19), 6), 1);
    const QList<DirRecord> root = ReadDirectory(h, 23, 2048);
    ASSERT_EQ(root.size(), 2);
    // "." is stored as the single byte 0 and ".." as the single byte 1. In the root both point at
    // the root itself, and each takes 33 + 1 = 34 bytes.
    EXPECT_EQ(root[0].name, QByteArray(1, '\0'));
    EXPECT_EQ(root[1].name, QByteArray(1, '\1'));
    for (const DirRecord& r : root) {
        EXPECT_EQ(r.length, 34);
        EXPECT_EQ(r.extent, 23u);
        EXPECT_EQ(r.size, 2048u);
        EXPECT_EQ(r.flags, 2);
    }
    EXPECT_EQ(h.mid(25 * 2048), QByteArray(125 * 2048, '\0')) << "blank sectors up to 150";
}

TEST_F(IsoLayout, VolumeDescriptors)
{
    files.SetVolumeLabelW(QStringLiteral("Мой диск 2024 - летние фото"));
    files.ISO9660v1999FS = true;
    AddMemoryFile(files, kRoot, QStringLiteral("a.txt"), 10);
    const QByteArray h = Header();
    const QByteArray pvd = Sector(h, 16), evd = Sector(h, 17), svd = Sector(h, 18);

    // The order matters: with these switches sector 16 holds the primary descriptor, 17 the ISO
    // 9660:1999 one and 18 the Joliet one. Both later ones have type 2 and are told apart by the
    // version in byte 6 and the structure version in byte 881.
    struct Descriptor {
        const char* what;
        QByteArray sector;
        int type, version, structure;
    } descriptors[] = {{"primary", pvd, 1, 1, 1}, {"9660:1999", evd, 2, 2, 2}, {"Joliet", svd, 2, 1, 1}};
    for (const Descriptor& d : descriptors) {
        SCOPED_TRACE(d.what);
        EXPECT_EQ(quint8(d.sector[0]), d.type);
        EXPECT_EQ(d.sector.mid(1, 5), QByteArray("CD001"));
        EXPECT_EQ(quint8(d.sector[6]), d.version);
        // Numbers in a descriptor are stored twice, little-endian and then big-endian. The 32-bit
        // size sits at 80 and 84, the 16-bit fields at 120 and 126 or 128 and 130.
        EXPECT_EQ(Le32(d.sector, 80), files.TotalImageSize);
        EXPECT_EQ(Be32(d.sector, 84), files.TotalImageSize);
        EXPECT_EQ(Le16(d.sector, 120), 1);
        EXPECT_EQ(Be16(d.sector, 126), 1);
        EXPECT_EQ(Le16(d.sector, 128), 2048);
        EXPECT_EQ(Be16(d.sector, 130), 2048);
        EXPECT_EQ(quint8(d.sector[881]), d.structure);
        EXPECT_EQ(quint8(d.sector[156]), 34) << "root record";
        EXPECT_EQ(quint8(d.sector[156 + 25]), 2);
        EXPECT_EQ(quint8(d.sector[156 + 32]), 1);
        // Identifiers and dates are left zero.
        EXPECT_EQ(d.sector.mid(8, 32), QByteArray(32, '\0'));
        // The two ranges meet without a gap: 190 + 623 = 813 and 813 + 68 = 881, where the
        // structure version checked above begins.
        EXPECT_EQ(d.sector.mid(190, 623), QByteArray(623, '\0'));
        EXPECT_EQ(d.sector.mid(813, 68), QByteArray(68, '\0'));
    }
    // The primary and 9660:1999 descriptors share the path tables and directories.
    EXPECT_EQ(Le32(pvd, 132), files.PathTableWidth);
    EXPECT_EQ(Le32(pvd, 140), files.PathTableExtentL);
    EXPECT_EQ(Be32(pvd, 148), files.path_table_extent_m);
    EXPECT_EQ(Le32(pvd, 156 + 2), files.FileDirDescriptorExtent);
    // The 24 bytes from 132 hold the path table size and all four table locations, so one
    // comparison shows that both descriptors use the same tables.
    EXPECT_EQ(evd.mid(132, 24), pvd.mid(132, 24));
    EXPECT_EQ(Le32(svd, 132), files.PathTableWidthJ);
    EXPECT_EQ(Le32(svd, 140), files.path_table_extent_j_l);
    EXPECT_EQ(Be32(svd, 148), files.path_table_extent_j_m);
    EXPECT_EQ(Le32(svd, 156 + 2), files.file_and_dir_descriptor_extent_j);

    // Labels: upper-cased and NUL-padded; Joliet the first 16 characters.
    QString upper = files.VolumeLabelW;
    for (QChar& c : upper)
        c = c.toUpper();
    QByteArray label = UnicodeToAnsi(upper);
    // The label has 27 characters and the code page gives one byte for each, so 5 NULs fill the
    // 32-byte field. A label of more than 32 bytes would make the count negative.
    label.append(QByteArray(32 - label.size(), '\0'));
    EXPECT_EQ(pvd.mid(40, 32), label);
    EXPECT_EQ(evd.mid(40, 32), label);
    // The field has 32 bytes and UCS-2 takes two a character, so 16 fit. The cut falls after "2024
    // - ", and the Joliet label keeps its case.
    EXPECT_EQ(JolietName(svd.mid(40, 32)), files.VolumeLabelW.left(16));

    // Only Joliet announces UCS-2; the primary descriptor's bytes stay reserved.
    EXPECT_EQ(svd.mid(88, 3), QByteArray("%/@"));
    EXPECT_EQ(pvd.mid(88, 32), QByteArray(32, '\0'));
    EXPECT_EQ(evd.mid(88, 32), QByteArray(32, '\0'));
}

// The boot record, when there is one, comes straight after the primary descriptor, and ISO
// 9660:1999 and Joliet follow it. A switch that is off leaves no empty sector behind; the later
// descriptors move up.
TEST_F(IsoLayout, DescriptorOrderFollowsTheSwitches)
{
    struct Case {
        bool boot, v1999, joliet;
        std::vector<int> types; // sectors 16.. up to the terminator
    } cases[] = {
        {false, false, false, {1, 255}},
        {true, false, true, {1, 0, 2, 255}},
        {true, true, true, {1, 0, 2, 2, 255}},
        {false, true, false, {1, 2, 255}},
    };
    const QByteArray boot = QFile::encodeName(tmp.Write(QStringLiteral("boot.img"), QByteArray(2048, 'b')));
    for (const Case& c : cases) {
        // The reset also has to drop the boot image: the last case expects no boot record although
        // the case before it set one.
        ResetTree(files, c.joliet);
        files.ISO9660v1999FS = c.v1999;
        if (c.boot) {
            ASSERT_TRUE(files.SetBootImageFile(boot));
        }
        const QByteArray h = Header();
        for (size_t i = 0; i < c.types.size(); ++i)
            EXPECT_EQ(quint8(h[(16 + int(i)) * 2048]), c.types[i]) << "sector " << 16 + i;
        // The path tables start right behind the terminator. Four descriptors, 1, 0, 2 and 255,
        // fill sectors 16 to 19 and put the first table at 20.
        EXPECT_EQ(files.PathTableExtentL, 16 + c.types.size());
    }
}

TEST_F(IsoLayout, DirectoryFillingExactlyOneSector)
{
    // "." and ".." leave 1,980 bytes: 45 records of 44 bytes (11-character
    // ISO names; Joliet names of 5 characters).
    struct Case {
        const char* what;
        bool joliet;
        int names;
        qint32 size;
    } cases[] = {{"ISO, full", false, 45, 2048},
                 {"ISO, one more", false, 46, 4096},
                 {"Joliet, full", true, 45, 2048},
                 {"Joliet, one more", true, 46, 4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetTree(files);
        const pDirEntry dir = files.CreateDirW(kRoot, QStringLiteral("d"));
        // "FILE000.TXT" has 11 bytes, so its record takes 33 + 11 = 44. "x0000" takes 10 bytes in
        // UCS-2 and one pad byte, again 33 + 10 + 1 = 44.
        for (int i = 0; i < c.names; ++i)
            AddMemoryFile(files, QStringLiteral("\\d"),
                          c.joliet ? QStringLiteral("x%1").arg(i, 4, 10, QLatin1Char('0'))
                                   : QStringLiteral("FILE%1.TXT").arg(i, 3, 10, QLatin1Char('0')),
                          1);
        const QByteArray h = Header();
        EXPECT_EQ(c.joliet ? dir->DirSizeJ : dir->DirSize, c.size);
        // A directory's address is relative to the start of its own area, and the ISO and Joliet
        // trees have separate areas and separate addresses.
        const quint32 extent = c.joliet ? files.file_and_dir_descriptor_extent_j + dir->AddressJ
                                        : files.FileDirDescriptorExtent + dir->Address;
        const QList<DirRecord> records = ReadDirectory(h, extent, quint32(c.size));
        ASSERT_EQ(records.size(), c.names + 2);
        // Index 46 is the 45th name, since "." and ".." come first. It starts at 68 + 44 x 44 =
        // 2,004 and so ends exactly at 2,048.
        EXPECT_EQ(records[46].offset, 2048 - 44) << "the last record of the first sector ends at its end";
        if (c.names == 46) {
            EXPECT_EQ(records[47].offset, 2048) << "no record crosses a sector boundary";
        }
    }
}

TEST_F(IsoLayout, RecordsThatDoNotFitStartTheNextSector)
{
    // 16 records of 250 bytes (217-byte ISO 9660:1999 names) hold 4,068 bytes
    // with "." and "..", yet take three sectors: 7 + 8 + 1.
    files.ISO9660v1999FS = true;
    files.JolietFS = false;
    // The two digits and 215 letters make 217 bytes, an odd count that needs no pad byte: 33 + 217
    // = 250.
    for (int i = 0; i < 16; ++i)
        AddMemoryFile(files, kRoot, QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')) + QString(215, 'n'), 1);
    const QByteArray h = Header();
    // Seven records end at 68 + 7 x 250 = 1,818, and an eighth would reach 2,068. The next sector
    // takes eight, 2,000 bytes, and the last record needs a third sector. Dividing the byte total
    // by 2,048 would give only two.
    EXPECT_EQ(files.RootDir->DirSize, 3 * 2048);
    const QList<DirRecord> r = ReadDirectory(h, files.FileDirDescriptorExtent, 3 * 2048);
    ASSERT_EQ(r.size(), 18);
    EXPECT_EQ(r[9].offset, 2048);
    EXPECT_EQ(r[17].offset, 4096);
    // The first and the last byte of a record must lie in the same sector.
    for (const DirRecord& d : r)
        EXPECT_EQ(d.offset / 2048, (d.offset + d.length - 1) / 2048);
}

// Records keep an even length. The fixed part is 33 bytes, so an even ISO name gets a pad byte,
// while a Joliet name, always an even number of bytes, gets one every time.
TEST_F(IsoLayout, RecordLengthsAndPadBytes)
{
    struct Case {
        const char* name;
        int isoLength;    // 33 + bytes, + 1 when the byte count is even
        int jolietLength; // 34 + 2 x characters
    } cases[] = {
        {"ab.txt", 33 + 6 + 1, 34 + 12}, {"abcd.txt", 33 + 8 + 1, 34 + 16}, {"abc.txt", 33 + 7, 34 + 14},
        {"abcde.txt", 33 + 9, 34 + 18},  {"readme", 33 + 7, 34 + 12}, // "README." with the dot a file gets
    };
    for (const Case& c : cases)
        AddMemoryFile(files, kRoot, QLatin1String(c.name), 1);
    const QByteArray h = Header();
    const QList<DirRecord> iso = ReadDirectory(h, files.FileDirDescriptorExtent, 2048);
    const QList<DirRecord> jol = ReadDirectory(h, files.file_and_dir_descriptor_extent_j, 2048);
    ASSERT_EQ(iso.size(), 2 + int(std::size(cases)));
    for (const Case& c : cases) {
        // Builds the name the ISO tree should hold: upper case, with a dot added to a file name
        // that has none. "readme" becomes "README." with 7 bytes and a record of 40, while its
        // Joliet record keeps 6 characters and takes 34 + 12 = 46.
        const QByteArray isoName = QByteArray(c.name).toUpper() + (QByteArray(c.name).contains('.') ? "" : ".");
        // Looked up by name, because the records are sorted and do not follow the order of the
        // cases.
        auto it = std::find_if(iso.begin(), iso.end(), [&](const DirRecord& r) { return r.name == isoName; });
        ASSERT_NE(it, iso.end()) << c.name;
        EXPECT_EQ(it->length, c.isoLength) << c.name;
        auto jt = std::find_if(jol.begin(), jol.end(),
                               [&](const DirRecord& r) { return JolietName(r.name) == QLatin1String(c.name); });
        ASSERT_NE(jt, jol.end()) << c.name;
        EXPECT_EQ(jt->length, c.jolietLength) << c.name;
        EXPECT_EQ(jt->length % 2, 0);
    }
}

TEST_F(IsoLayout, RecordContents)
{
    const pFileEntry hidden = AddMemoryFile(files, kRoot, QStringLiteral("hidden.sys"), 5000, FILE_ATTRIBUTE_HIDDEN);
    const pFileEntry empty = AddMemoryFile(files, kRoot, QStringLiteral("empty.txt"), 0);
    const pDirEntry sub = files.CreateDirW(kRoot, QStringLiteral("Sub"));
    const QByteArray h = Header();
    EXPECT_EQ(files.FilesSize, 3u) << "5,000 bytes take three sectors, the empty file none";

    const QByteArray dir = h.mid(qint64(files.FileDirDescriptorExtent) * 2048, 2048);
    const QList<DirRecord> records = ReadDirectory(h, files.FileDirDescriptorExtent, 2048);
    ASSERT_EQ(records.size(), 5);
    // Sorted by short name: EMPTY.TXT, HIDDEN.SYS, SUB.
    EXPECT_EQ(records[2].name, QByteArray("EMPTY.TXT"));
    // An empty file gets extent 0 and not the first data sector, so it does not seem to share a
    // sector with the file stored there.
    EXPECT_EQ(records[2].extent, 0u);
    EXPECT_EQ(records[2].size, 0u);
    EXPECT_EQ(records[3].name, QByteArray("HIDDEN.SYS"));
    // A file's address counts from the first data sector, a folder's from the start of the
    // directory area. Mixing up the two bases gives an extent that looks plausible but is wrong.
    EXPECT_EQ(records[3].extent, files.FirstDataSector + hidden->Address);
    EXPECT_EQ(records[3].size, 5000u);
    EXPECT_EQ(records[3].flags, 1) << "hidden";
    EXPECT_EQ(records[4].name, QByteArray("SUB"));
    EXPECT_EQ(records[4].extent, files.FileDirDescriptorExtent + sub->Address);
    EXPECT_EQ(records[4].size, 2048u);
    EXPECT_EQ(records[4].flags, 2);
    EXPECT_EQ(empty->Address, 0u);

    // Both-endian fields, date, volume sequence number.
    const int r = records[3].offset;
    EXPECT_EQ(Be32(dir, r + 6), records[3].extent);
    EXPECT_EQ(Be32(dir, r + 14), 5000u);
    const SYSTEMTIME& t = hidden->Time;
    // The year is one byte counted from 1900, so 2023 is stored as 123.
    EXPECT_EQ(quint8(dir[r + 18]), t.wYear - 1900);
    EXPECT_EQ(quint8(dir[r + 19]), t.wMonth);
    EXPECT_EQ(quint8(dir[r + 20]), t.wDay);
    EXPECT_EQ(quint8(dir[r + 21]), t.wHour);
    EXPECT_EQ(quint8(dir[r + 22]), t.wMinute);
    EXPECT_EQ(quint8(dir[r + 23]), t.wSecond);
    // The offset from GMT is a signed byte, so it is read as qint8; zones west of Greenwich are
    // negative.
    EXPECT_EQ(qint8(dir[r + 24]), files.TimeZoneDifference);
    EXPECT_EQ(Le16(dir, r + 28), 1);
    EXPECT_EQ(Be16(dir, r + 30), 1);
    EXPECT_FALSE(records[3].name.contains(';')) << "no version suffix";

    // "." and ".." of the subfolder.
    const QList<DirRecord> subRecords = ReadDirectory(h, files.FileDirDescriptorExtent + sub->Address, 2048);
    // "." points at the folder itself and ".." at its parent, here the root at the start of the
    // directory area.
    EXPECT_EQ(subRecords[0].extent, files.FileDirDescriptorExtent + sub->Address);
    EXPECT_EQ(subRecords[1].extent, files.FileDirDescriptorExtent);
}

// Path table numbers go level by level and by name within a level. The root is 1, then A, B and
// Яблоко are 2 to 4, and their children A1 and B1 are 5 and 6. The folders are created in another
// order on purpose, so numbers and addresses cannot agree by accident.
TEST_F(IsoLayout, PathTableNumbersFollowTheSortedOrder)
{
    const pDirEntry b = files.CreateDirW(kRoot, QStringLiteral("B"));
    const pDirEntry a = files.CreateDirW(kRoot, QStringLiteral("A"));
    const pDirEntry b1 = files.CreateDirW(QStringLiteral("\\B"), QStringLiteral("b1"));
    const pDirEntry a1 = files.CreateDirW(QStringLiteral("\\A"), QStringLiteral("a1"));
    const pDirEntry cyr = files.CreateDirW(kRoot, QStringLiteral("Яблоко"));
    const QByteArray h = Header();
    EXPECT_EQ(a->number, 2u);
    EXPECT_EQ(b->number, 3u);
    EXPECT_EQ(cyr->number, 4u);
    EXPECT_EQ(a1->number, 5u);
    EXPECT_EQ(b1->number, 6u);
    // Directories stay in creation order.
    EXPECT_LT(b->Address, a->Address);
    EXPECT_LT(b1->Address, a1->Address);
    // In order: root, A and B at 8 + 1 + 1 each, Яблоко at 8 + 6 in the one-byte code page, A1 and
    // B1 at 8 + 2 each, 64 bytes in all.
    EXPECT_EQ(files.PathTableWidth, 10u + 10 + 10 + 8 + 6 + 10 + 10);

    // The L table: A, B, Яблоко, A1, B1 with their parents and extents.
    const QByteArray pt = Sector(h, files.PathTableExtentL);
    const QByteArray ptM = Sector(h, files.path_table_extent_m);
    struct Expect {
        QByteArray name;
        pDirEntry dir;
        int parent;
    } expected[] = {
        {"A", a, 1}, {"B", b, 1}, {UnicodeToAnsi(QStringLiteral("Яблоко")), cyr, 1}, {"A1", a1, 2}, {"B1", b1, 3}};
    // Skips the root's record, which takes the first 10 bytes.
    int pos = 10;
    for (const Expect& e : expected) {
        const int n = quint8(pt[pos]);
        EXPECT_EQ(pt.mid(pos + 8, n), e.name);
        EXPECT_EQ(Le32(pt, pos + 2), files.FileDirDescriptorExtent + e.dir->Address);
        // The M table has its records at the same offsets as the L table; only the byte order of
        // the extent and the parent number differs.
        EXPECT_EQ(Be32(ptM, pos + 2), files.FileDirDescriptorExtent + e.dir->Address);
        EXPECT_EQ(Le16(pt, pos + 6), e.parent);
        EXPECT_EQ(Be16(ptM, pos + 6), e.parent);
        // Steps over the fixed part, the name and the pad byte of an odd name: A moves on by 8 + 1
        // + 1, A1 by 8 + 2.
        pos += 8 + n + n % 2;
    }
    EXPECT_EQ(quint32(pos), files.PathTableWidth);

    // Joliet: UCS-2 names, 2 bytes a character.
    const QByteArray jpt = Sector(h, files.path_table_extent_j_l);
    // The second record starts at 10 with its name length, and the name follows the 8 fixed bytes
    // at 18.
    EXPECT_EQ(quint8(jpt[10]), 2);
    EXPECT_EQ(JolietName(jpt.mid(18, 2)), QStringLiteral("A"));
    // Joliet names have an even byte count and need no pad: A takes 8 + 2, Яблоко 8 + 12 and A1 8
    // + 4, which makes 74 in all.
    EXPECT_EQ(files.PathTableWidthJ, 10u + 10 + 10 + 20 + 12 + 12);
}

// The sort decides path table numbers and record order, so a locale-dependent comparison would
// give different images from the same tree on different machines.
TEST_F(IsoLayout, SortIsTheSameWhateverTheLocale)
{
    // Names that locale collations order differently.
    const QStringList names = {QStringLiteral("b"),  QStringLiteral("B"),  QStringLiteral("a-c"),
                               QStringLiteral("ab"), QStringLiteral("Ё"),  QStringLiteral("е"),
                               QStringLiteral("ж"),  QStringLiteral("_x"), QStringLiteral("1")};
    QStringList orders;
    for (const char* locale : {"C", "ru_RU.UTF-8", "en_US.UTF-8"}) {
        setlocale(LC_ALL, locale);
        ResetTree(files);
        for (const QString& n : names)
            files.CreateDirW(kRoot, n);
        LayoutImage(files);
        QStringList order;
        // PathTableEntries is in number order after the layout, so the joined names record the
        // complete sort result as one string.
        for (pDirEntry d : files.PathTableEntries)
            order << d->LongName;
        orders << order.join(QLatin1Char('|'));
    }
    // The locale belongs to the whole process, so it is put back for the tests that run after this
    // one.
    setlocale(LC_ALL, "C");
    EXPECT_EQ(orders[0], orders[1]);
    EXPECT_EQ(orders[0], orders[2]);
}

TEST_F(IsoLayout, ZeroByteFile)
{
    AddMemoryFile(files, kRoot, QStringLiteral("zero"), 0);
    const QByteArray h = Header();
    EXPECT_EQ(files.FilesSize, 0u);
    // The same total as for an empty tree: an empty file adds a record but no data sector.
    EXPECT_EQ(files.TotalImageSize, 160u);
    for (quint32 extent : {files.FileDirDescriptorExtent, files.file_and_dir_descriptor_extent_j}) {
        const QList<DirRecord> r = ReadDirectory(h, extent, 2048);
        ASSERT_EQ(r.size(), 3);
        EXPECT_EQ(r[2].extent, 0u);
        EXPECT_EQ(r[2].size, 0u);
    }
}

// El Torito has no media type field for sizes the writer could choose freely: floppy images of
// 1.2, 1.44 and 2.88 MB are emulated as types 1 to 3, and other images run without emulation as
// type 0.
TEST_F(IsoLayout, BootImages)
{
    struct Case {
        qint64 size;
        int mediaType;
        int sectorCount;
    } cases[] = {{2048, 0, 4}, {1228800, 1, 1}, {1474560, 2, 1}, {2949120, 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        ResetTree(files);
        const QString boot = tmp.Write(QStringLiteral("boot.img"), PatternBytes(c.size, 3));
        ASSERT_TRUE(files.SetBootImageFile(QFile::encodeName(boot)));
        AddMemoryFile(files, kRoot, QStringLiteral("a.txt"), 100);
        const QByteArray h = Header();
        const QByteArray record = Sector(h, 17);
        EXPECT_EQ(quint8(record[0]), 0);
        EXPECT_EQ(record.mid(1, 6), QByteArray("CD001\x01"));
        EXPECT_EQ(record.mid(7, 32), QByteArray("EL TORITO SPECIFICATION").leftJustified(32, '\0'));
        EXPECT_EQ(Le32(record, 71), files.BootCatalogLocation);
        EXPECT_EQ(files.BootCatalogLocation, files.file_and_dir_descriptor_extent_j + 1) << "after the directories";
        EXPECT_EQ(files.BootImageLocation, 150u);
        // The boot image goes in front of the files and takes whole sectors: 1,228,800 bytes are
        // 600 sectors and move the first data sector to 750.
        EXPECT_EQ(files.FirstDataSector, 150 + quint32((c.size + 2047) / 2048));

        const QByteArray catalog = Sector(h, files.BootCatalogLocation);
        EXPECT_EQ(quint8(catalog[0]), 1);
        EXPECT_EQ(quint8(catalog[1]), 0);
        EXPECT_EQ(catalog.mid(4, 24), QByteArray("Vexal CD/DVD Burner").leftJustified(24, '\0'));
        EXPECT_EQ(catalog.mid(30, 2), QByteArray("\x55\xAA"));
        quint16 sum = 0;
        // The checksum word is chosen so that the sixteen 16-bit words of the 32-byte validation
        // entry add up to zero, with carries beyond 16 bits dropped.
        for (int i = 0; i < 32; i += 2)
            sum = quint16(sum + Le16(catalog, i));
        EXPECT_EQ(sum, 0) << "validation entry checksum";
        // The default entry follows the validation entry at byte 32. Its sector count is at offset
        // 6 and the image's sector at offset 8.
        EXPECT_EQ(quint8(catalog[32]), 0x88);
        EXPECT_EQ(quint8(catalog[33]), c.mediaType);
        EXPECT_EQ(Le16(catalog, 32 + 6), c.sectorCount);
        EXPECT_EQ(Le32(catalog, 32 + 8), 150u);

        // The stream carries the boot image at 150 and the file after it.
        const QByteArray image = BuildImage(files, tmp.File(QStringLiteral("boot.iso")));
        EXPECT_EQ(image.mid(150 * 2048, c.size), PatternBytes(c.size, 3));
    }
}

TEST_F(IsoLayout, Iso9660v1999CarriesLongNames)
{
    files.ISO9660v1999FS = true;
    const QString longName = QStringLiteral("Отчёт о проделанной работе за 2024 год.docx");
    AddMemoryFile(files, kRoot, longName, 10);
    files.CreateDirW(kRoot, QStringLiteral("Длинное имя папки"));
    const QByteArray h = Header();
    const QList<DirRecord> r = ReadDirectory(h, files.FileDirDescriptorExtent, 2048);
    QSet<QByteArray> names;
    // The first two records are "." and "..", which are not names from the tree. A set is compared
    // because the order does not matter here.
    for (const DirRecord& d : r.mid(2))
        names.insert(d.name);
    EXPECT_EQ(names, QSet<QByteArray>({UnicodeToAnsi(longName), UnicodeToAnsi(QStringLiteral("Длинное имя папки"))}));
    const QByteArray pt = Sector(h, files.PathTableExtentL);
    // The root's path table record takes 10 bytes, so the folder's name length is at 10 and its
    // name at 18. The path table has to carry the long name too, not a short one.
    EXPECT_EQ(pt.mid(18, quint8(pt[10])), UnicodeToAnsi(QStringLiteral("Длинное имя папки")));
    EXPECT_EQ(Sector(h, 16).mid(88, 3), QByteArray(3, '\0'));
}

// A session appended to a disc is laid out from zero and only shifted when the header is written.
// Extents that belong to this session move by FirstWritableSector; those of imported files already
// are disc positions and must stay.
TEST_F(IsoLayout, AppendedSessionAddsTheFirstWritableSector)
{
    const QByteArray boot = QFile::encodeName(tmp.Write(QStringLiteral("boot.img"), QByteArray(2048, 'b')));
    ASSERT_TRUE(files.SetBootImageFile(boot));
    files.CreateDirW(kRoot, QStringLiteral("Dir"));
    AddMemoryFile(files, QStringLiteral("\\Dir"), QStringLiteral("new.txt"), 3000);
    WIN32_FIND_DATAW old;
    old.cFileName = QStringLiteral("old.txt");
    old.nFileSizeLow = 4096;
    // The entry stands for a file of an earlier session: it is marked as imported and brings its
    // own sector, 1234.
    const pFileEntry imported = files.InsertEntry(files.RootDir, old, true, 1234, QString());
    ASSERT_TRUE(imported && imported->Imported);

    ASSERT_GT(LayoutImage(files), 0u);
    ASSERT_TRUE(WriteHeader(files));
    const QByteArray atZero = files.isom;
    // Only the start sector changes, without a new layout. WriteHeader has to accept that, so both
    // headers come from the same layout and can be compared field by field.
    files.FirstWritableSector = 20000;
    ASSERT_TRUE(WriteHeader(files));
    const QByteArray atAppend = files.isom;

    const pDirEntry dir = files.FindDirByPath(QStringLiteral("\\Dir"));
    // Lets one loop check both trees: the base sector of the directory area, the address field
    // that counts from it, and the L path table.
    struct Area {
        quint32 base;
        quint32 (*address)(pDirEntry);
        quint32 pathTable;
    } areas[] = {
        {files.FileDirDescriptorExtent, [](pDirEntry d) { return d->Address; }, files.PathTableExtentL},
        {files.file_and_dir_descriptor_extent_j, [](pDirEntry d) { return d->AddressJ; }, files.path_table_extent_j_l}};
    for (const Area& a : areas) {
        for (pDirEntry d : {files.RootDir, dir}) {
            const QList<DirRecord> r0 = ReadDirectory(atZero, a.base + a.address(d), 2048);
            // The buffer starts at the session's first sector, so the directories are found at the
            // same place in both headers; only the numbers inside them differ.
            const QList<DirRecord> r1 = ReadDirectory(atAppend, a.base + a.address(d), 2048);
            ASSERT_EQ(r0.size(), r1.size());
            for (int i = 0; i < r0.size(); ++i) {
                // The imported record is recognised by its extent, as no other record here has
                // 1234. In the Dir folder the condition is false for every record.
                const bool isImported = r0[i].extent == 1234;
                EXPECT_EQ(r1[i].extent, r0[i].extent + (isImported ? 0 : 20000)) << i;
            }
        }
        EXPECT_EQ(Le32(Sector(atAppend, a.pathTable), 2), Le32(Sector(atZero, a.pathTable), 2) + 20000);
        // The root's record takes the first 10 bytes, so 12 is the extent of the second record,
        // Dir.
        EXPECT_EQ(Le32(Sector(atAppend, a.pathTable), 12), Le32(Sector(atZero, a.pathTable), 12) + 20000);
    }
    EXPECT_EQ(Le32(Sector(atAppend, 16), 158), Le32(Sector(atZero, 16), 158) + 20000) << "root record";
    // The descriptors point at the session's own path tables.
    for (quint32 descriptor : {16u, 18u}) {
        EXPECT_EQ(Le32(Sector(atAppend, descriptor), 140), Le32(Sector(atZero, descriptor), 140) + 20000);
        EXPECT_EQ(Be32(Sector(atAppend, descriptor), 148), Be32(Sector(atZero, descriptor), 148) + 20000);
    }
    // The boot items are written as laid out.
    EXPECT_EQ(Sector(atAppend, 17), Sector(atZero, 17));
    EXPECT_EQ(Sector(atAppend, files.BootCatalogLocation), Sector(atZero, files.BootCatalogLocation));
}

TEST_F(IsoLayout, WriteHeaderNeedsACurrentLayout)
{
    // Cleared first, so the code checked below comes from this call.
    files.ErrorNumber = 0;
    EXPECT_FALSE(WriteHeader(files));
    EXPECT_EQ(files.ErrorNumber, eeDataNotPrepared);
    EXPECT_THROW(TImageSource source(files), Exception);

    ASSERT_GT(LayoutImage(files), 0u);
    AddMemoryFile(files, kRoot, QStringLiteral("late.txt"), 1);
    files.ErrorNumber = 0;
    EXPECT_FALSE(WriteHeader(files)) << "an insert after the layout makes it stale";
    EXPECT_EQ(files.ErrorNumber, eeDataNotPrepared);
    // The refusal comes before the output is created, so no empty file stays behind.
    EXPECT_FALSE(WriteImageFile(files, tmp.File(QStringLiteral("x.iso"))));
    EXPECT_FALSE(QFile::exists(tmp.File(QStringLiteral("x.iso"))));
}

// Long names, names that differ only in case or a final dot, and a file and a folder with the same
// name all have to get different short names in one folder.
TEST_F(IsoLayout, ShortNamesNeverClash)
{
    const QStringList names = {QStringLiteral("Document 2019 version A.txt"),
                               QStringLiteral("Document 2019 version B.txt"),
                               QStringLiteral("Document 2019 version C.txt"),
                               QStringLiteral("DOCUMENT 201"),
                               QStringLiteral("readme"),
                               QStringLiteral("readme."),
                               QStringLiteral("Фото 2024 года 1.jpg"),
                               QStringLiteral("фото 2024 года 2.jpg"),
                               QStringLiteral("Notes.")};
    for (const QString& n : names)
        AddMemoryFile(files, kRoot, n, 1);
    files.CreateDirW(kRoot, QStringLiteral("notes"));
    // Twelve alike folders push the numbering past one digit, so the part kept of the name must
    // get shorter for the number to fit.
    for (int i = 0; i < 12; ++i)
        files.CreateDirW(kRoot, QStringLiteral("Folder with a long name %1").arg(i));
    const QByteArray h = Header();
    const QList<DirRecord> r = ReadDirectory(h, files.FileDirDescriptorExtent, files.RootDir->DirSize);
    // Counts "." and "..", nine files, the folder "notes" and the twelve numbered folders, 24
    // records.
    ASSERT_EQ(r.size(), 2 + names.size() + 1 + 12);
    QSet<QString> seen;
    for (const DirRecord& d : r.mid(2)) {
        EXPECT_LE(d.name.size(), 14);
        // Readers compare ISO names ignoring case and the dot of a name without extension.
        QString key = cdfiles::FoldName(AnsiToUnicode(d.name));
        if (key.endsWith(QLatin1Char('.')))
            key.chop(1);
        EXPECT_FALSE(seen.contains(key)) << d.name.toStdString();
        seen.insert(key);
    }
    // Path-table names match the directory records.
    for (size_t i = 1; i < files.PathTableEntries.size(); ++i) {
        const pDirEntry d = files.PathTableEntries[i];
        EXPECT_EQ(QByteArray(d->ShortName), d->NameEntry->IsoName);
    }
}

TEST_F(IsoLayout, LongNamesFitTheirRecords)
{
    const QString base = QString(70, QLatin1Char('n'));
    // With the extension this is 75 characters, over Joliet's 64. The cut keeps the extension: 59
    // letters and ".mpeg".
    AddMemoryFile(files, kRoot, base + QStringLiteral(".mpeg"), 1);
    // Cut the same way, this name would equal the one above, so it gets a number and gives up two
    // more letters: 57 + 2 + 5 = 64.
    AddMemoryFile(files, kRoot, base + QStringLiteral("X.mpeg"), 1);
    // The extension alone is longer than 64 characters here, so cutting only the part before the
    // dot would not be enough.
    AddMemoryFile(files, kRoot, QStringLiteral("x.") + QString(80, QLatin1Char('e')), 1);
    AddMemoryFile(files, kRoot, QString(217, QLatin1Char('z')), 1);
    files.CreateDirW(kRoot, QString(100, QLatin1Char('D')));
    files.ISO9660v1999FS = true;
    const QByteArray h = Header();

    QSet<QString> joliet;
    for (const DirRecord& d :
         ReadDirectory(h, files.file_and_dir_descriptor_extent_j, files.RootDir->DirSizeJ).mid(2)) {
        const QString name = JolietName(d.name);
        EXPECT_LE(name.size(), 64);
        EXPECT_LE(d.length, 255);
        // Folded to upper case before counting, so names that differ only in case would count as a
        // clash.
        joliet.insert(name.toUpper());
    }
    EXPECT_EQ(joliet.size(), 5) << "no two Joliet names alike after shortening";
    EXPECT_TRUE(joliet.contains((QString(59, QLatin1Char('n')) + QStringLiteral(".mpeg")).toUpper()));
    EXPECT_TRUE(joliet.contains((QString(57, QLatin1Char('n')) + QStringLiteral("~1.mpeg")).toUpper()));

    for (const DirRecord& d : ReadDirectory(h, files.FileDirDescriptorExtent, files.RootDir->DirSize).mid(2)) {
        EXPECT_LE(d.length, 255);
        // A length above 255 would wrap in the record's single length byte. The pad rule gives the
        // 217-byte name 33 + 217 = 250.
        EXPECT_EQ(d.length, 33 + d.name.size() + (d.name.size() % 2 == 0 ? 1 : 0));
    }
    const pFileEntry longest = files.Files[3];
    // The longest name goes into the ISO tree uncut with the ISO 9660:1999 switch on.
    EXPECT_EQ(longest->IsoName.size(), 217);
}

TEST_F(IsoLayout, CrowdedFolderNumbersEveryCutNameOnceSkippingNamesTaken)
{
    // 150 names alike in their first 70 characters: cut to 64 for Joliet
    // they all meet, and so do their 8.3 names. One name that needs no cut
    // holds what would be "~2" already; the numbers run past 9 and 99, where
    // the "~N" takes more room from the name.
    const QString p = QString(70, QLatin1Char('p'));
    // Exactly 64 characters, 58 + 2 + 4, so it needs no cut and is in the folder under its own
    // name.
    const QString taken = p.left(58) + QStringLiteral("~2.jpg");
    AddMemoryFile(files, kRoot, taken, 1);
    constexpr int kCount = 150;
    for (int i = 0; i < kCount; ++i)
        AddMemoryFile(files, kRoot, p + QStringLiteral(" %1.jpg").arg(i, 3, 10, QLatin1Char('0')), 1);
    const QByteArray h = Header();

    QSet<QString> expected{taken, p.left(60) + QStringLiteral(".jpg")};
    for (int n = 1; n < kCount; ++n) {
        // The first of the 150 names is cut without a number, so 149 numbers remain. Number 2 is
        // taken, which shifts those after it: n = 1 gives "~1", n = 2 gives "~3" and n = 149 gives
        // "~150".
        const QString tilde = QStringLiteral("~%1").arg(n == 1 ? 1 : n + 1);
        // The name, the number and ".jpg" share 64 characters: 58 letters stay before "~3", 57
        // before "~10" and 56 before "~100".
        expected.insert(p.left(64 - 4 - tilde.size()) + tilde + QStringLiteral(".jpg"));
    }
    QSet<QString> joliet;
    for (const DirRecord& d : ReadDirectory(h, files.file_and_dir_descriptor_extent_j, files.RootDir->DirSizeJ).mid(2))
        joliet.insert(JolietName(d.name));
    EXPECT_EQ(joliet, expected);

    // The short names: all different, numbered 1 to the count with none
    // left out.
    QSet<QString> iso;
    QSet<int> numbers;
    for (const DirRecord& d : ReadDirectory(h, files.FileDirDescriptorExtent, files.RootDir->DirSize).mid(2)) {
        iso.insert(QString::fromLatin1(d.name));
        const qsizetype tilde = d.name.indexOf('~');
        // A short name without "~" is counted in iso but has no number to collect.
        if (tilde >= 0)
            numbers.insert(d.name.mid(tilde + 1, d.name.indexOf('.') - tilde - 1).toInt());
    }
    EXPECT_EQ(iso.size(), kCount + 1);
    EXPECT_EQ(numbers.size(), kCount);
    // 150 different numbers with 150 as the largest leave no gap when counting from 1.
    EXPECT_EQ(*std::max_element(numbers.begin(), numbers.end()), kCount);
}

TEST_F(IsoLayout, Iso9660v1999NamesStayDistinctInTheCodePage)
{
    files.ISO9660v1999FS = true;
    // Characters Windows-1251 lacks all become "?".
    AddMemoryFile(files, kRoot, QStringLiteral("日本.txt"), 1);
    AddMemoryFile(files, kRoot, QStringLiteral("中国.txt"), 1);
    const QByteArray h = Header();
    const QList<DirRecord> r = ReadDirectory(h, files.FileDirDescriptorExtent, 2048);
    ASSERT_EQ(r.size(), 4);
    EXPECT_NE(r[2].name, r[3].name);
}

// A directory record has a 32-bit size, so a larger file is split over several records with the
// same name. Each section but the last has 0xFFFFF800 bytes, the largest multiple of 2,048 that
// fits, so that the next one starts on a sector boundary.
TEST_F(IsoLayout, FilesOf4GiBAndMoreGetSeveralSections)
{
    struct Case {
        qint64 size;
        std::vector<quint32> lengths;
    } cases[] = {
        {0xFFFFFFFFLL, {0xFFFFFFFFu}},
        {0x100000000LL, {0xFFFFF800u, 0x800u}},
        {5LL * 1024 * 1024 * 1024 + 7, {0xFFFFF800u, 0x40000807u}},
        {3 * 0xFFFFF800LL, {0xFFFFF800u, 0xFFFFF800u, 0xFFFFF800u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        ResetTree(files);
        AddMemoryFile(files, kRoot, QStringLiteral("small"), 10);
        const pFileEntry big = AddMemoryFile(files, kRoot, QStringLiteral("big.bin"), c.size);
        const QByteArray h = Header();
        // The small file takes one sector and the big one its size rounded up: 4 GiB gives 1 +
        // 2,097,152.
        EXPECT_EQ(files.FilesSize, 1 + quint32((c.size + 2047) / 2048));
        for (bool joliet : {false, true}) {
            const quint32 extent = joliet ? files.file_and_dir_descriptor_extent_j : files.FileDirDescriptorExtent;
            QList<DirRecord> r = ReadDirectory(h, extent, 2048);
            // Keeps the records of the big file in directory order, which is the order of its
            // sections.
            r.removeIf([&](const DirRecord& d) {
                return joliet ? JolietName(d.name) != QStringLiteral("big.bin") : d.name != "BIG.BIN";
            });
            ASSERT_EQ(size_t(r.size()), c.lengths.size());
            quint32 next = files.FirstDataSector + big->Address;
            for (size_t i = 0; i < c.lengths.size(); ++i) {
                EXPECT_EQ(r[int(i)].size, c.lengths[i]);
                EXPECT_EQ(r[int(i)].extent, next);
                // The flag says that another record of the same file follows, so it is set on each
                // section except the last.
                EXPECT_EQ(r[int(i)].flags, i + 1 < c.lengths.size() ? 0x80 : 0) << "multi-extent flag";
                // A full section moves the next extent on by 2,097,151 sectors. The division is
                // exact for all sections that have a successor.
                next += c.lengths[i] / 2048;
            }
        }
    }
}

TEST_F(IsoLayout, SharedAndImportedExtents)
{
    const pFileEntry first = AddMemoryFile(files, kRoot, QStringLiteral("first.bin"), 5000);
    const pFileEntry copy = AddMemoryFile(files, kRoot, QStringLiteral("copy.bin"), 5000);
    const pFileEntry last = AddMemoryFile(files, kRoot, QStringLiteral("last.bin"), 10);
    // The copy points at the first file's data, so it gets the same address and takes no sectors
    // of its own.
    copy->ReferenceEntry = first;
    WIN32_FIND_DATAW old;
    old.cFileName = QStringLiteral("old.bin");
    old.nFileSizeLow = 100;
    const pFileEntry imported = files.InsertEntry(files.RootDir, old, true, 777, QString());
    ASSERT_GT(LayoutImage(files), 0u);
    EXPECT_EQ(first->Address, 0u);
    EXPECT_EQ(copy->Address, 0u);
    // The 5,000 bytes of the first file fill sectors 0 to 2 and the copy adds nothing, so the next
    // file starts at 3.
    EXPECT_EQ(last->Address, 3u);
    EXPECT_EQ(imported->Address, 777u);
    // 3 sectors for the shared data and 1 for the last file; the imported file's data is not part
    // of this image.
    EXPECT_EQ(files.FilesSize, 4u);
}

TEST_F(IsoLayout, TooManyParentFoldersAreRefused)
{
    // Path-table parent numbers have 16 bits: a folder numbered above 65,535
    // cannot be anyone's parent there.
    for (int i = 0; i < 65535; ++i) {
        WIN32_FIND_DATAW d;
        d.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
        // Five digits make the text order equal to the numeric order, so d65534 is sorted last.
        // With the root as number 1 it becomes number 65,536.
        d.cFileName = QStringLiteral("d%1").arg(i, 5, 10, QLatin1Char('0'));
        ASSERT_TRUE(files.CreateDirEntry(files.RootDir, d));
    }
    EXPECT_GT(LayoutImage(files), 0u) << "65,536 folders without grandchildren fit";
    // Now the last folder is a parent, and its number 65,536 does not fit in the child's 16-bit
    // parent field. Before this the only parent was the root.
    ASSERT_TRUE(files.CreateDirW(QStringLiteral("\\d65534"), QStringLiteral("child")));
    EXPECT_EQ(LayoutImage(files), 0u);
    EXPECT_FALSE(files.Prepared);
    EXPECT_FALSE(files.LayoutError.isEmpty());
    EXPECT_FALSE(WriteHeader(files));
}

TEST_F(IsoLayout, ImageStreamPutsEveryFileAtItsExtent)
{
    const QByteArray a = PatternBytes(5000, 11), b = PatternBytes(2048, 12);
    files.InsertFileW(kRoot, tmp.Write(QStringLiteral("a.bin"), a));
    files.CreateDirW(kRoot, QStringLiteral("D"));
    files.InsertFileW(QStringLiteral("\\D"), tmp.Write(QStringLiteral("b.bin"), b));
    // Records each request made to the memory file's callback as position and length.
    std::vector<std::pair<qint64, quint32>> asked;
    WIN32_FIND_DATAW fd;
    fd.cFileName = QStringLiteral("mem.txt");
    fd.nFileSizeLow = 5000;
    files.InsertMemoryFileW(kRoot, fd, [&](QObject*, pFileEntry, qint64 pos, void* buf, quint32& size) {
        asked.emplace_back(pos, size);
        std::memset(buf, 'm', size);
    });
    const QString path = tmp.File(QStringLiteral("s.iso"));
    const QByteArray image = BuildImage(files, path);
    ASSERT_EQ(image.size(), qint64(files.TotalImageSize) * 2048);
    EXPECT_EQ(image.left(files.IsoHeaderSize), files.isom);
    // 5,000 bytes need three sectors, 6,144 bytes, so 1,144 zeros follow the content.
    EXPECT_EQ(image.mid(qint64(files.FirstDataSector + files.Files[0]->Address) * 2048, 6144),
              a + QByteArray(6144 - 5000, '\0'))
        << "the file's last sector is padded with zeros";
    // Files also holds an entry for the folder D at index 1, so b.bin is at 2 and mem.txt at 3.
    EXPECT_EQ(image.mid(qint64(files.FirstDataSector + files.Files[2]->Address) * 2048, 2048), b);
    EXPECT_EQ(image.mid(qint64(files.FirstDataSector + files.Files[3]->Address) * 2048, 5000), QByteArray(5000, 'm'));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::make_pair(qint64(0), quint32(6144))) << "asked for whole sectors";
    // Whatever lies between the last file and the end of the image must be zeros.
    EXPECT_EQ(image.mid(qint64(files.FirstDataSector + files.FilesSize) * 2048),
              QByteArray(qint64(files.TotalImageSize - files.FirstDataSector - files.FilesSize) * 2048, '\0'));
}

TEST_F(IsoLayout, ImageStreamReportsBrokenSources)
{
    const QString gone = tmp.Write(QStringLiteral("gone.bin"), PatternBytes(3000));
    const QString shrunk = tmp.Write(QStringLiteral("shrunk.bin"), PatternBytes(9000));
    struct Case {
        QString path;
        void (*breakIt)(const QString&);
    } cases[] = {{gone, [](const QString& p) { QFile::remove(p); }},
                 {shrunk, [](const QString& p) { QFile::resize(p, 100); }}};
    for (const Case& c : cases) {
        ResetTree(files);
        ASSERT_TRUE(files.InsertFileW(kRoot, c.path));
        ASSERT_GT(LayoutImage(files), 0u);
        // Broken after the layout, so the tree still holds the old size and the fault shows only
        // when the stream gets to the file.
        c.breakIt(c.path);
        files.ErrorNumber = 0;
        EXPECT_FALSE(WriteImageFile(files, tmp.File(QStringLiteral("broken.iso")))) << c.path.toStdString();
        // A file that became shorter is reported with the same code as one that is gone, and
        // FileName says which file it was.
        EXPECT_EQ(files.ErrorNumber, eeOpeningFile);
        EXPECT_EQ(files.FileName, c.path);
    }
    ResetTree(files);
    ASSERT_GT(LayoutImage(files), 0u);
    // The tree is fine this time and the target folder does not exist, which gives a different
    // code from a source that cannot be read.
    EXPECT_FALSE(WriteImageFile(files, tmp.File(QStringLiteral("no/such/folder/x.iso"))));
    EXPECT_EQ(files.ErrorNumber, eeCreatingFile);
}

TEST_F(IsoLayout, StreamIsTheSameInAnyPieceSize)
{
    // The sizes are 1, 1,001 and so on to 19,001 bytes. All are odd, so every file ends inside a
    // sector and the comparison covers the padding as well.
    for (int i = 0; i < 20; ++i)
        files.InsertFileW(kRoot, tmp.Write(QStringLiteral("f%1").arg(i), PatternBytes(1000 * i + 1, quint32(i))));
    files.UDFBridge = true;
    ASSERT_GT(LayoutImage(files), 0u);
    ASSERT_TRUE(WriteHeader(files));
    QByteArray whole, pieces;
    {
        TImageSource s(files);
        whole.resize(qint64(s.TotalSectors()) * 2048);
        // Asks for five sectors more than there are; Read returns the number it delivered and
        // stops at the end.
        EXPECT_EQ(s.Read(reinterpret_cast<quint8*>(whole.data()), s.TotalSectors() + 5), s.TotalSectors());
    }
    {
        TImageSource s(files);
        // Pieces of 7 sectors do not line up with the files, so single reads run from one file
        // into the next.
        QByteArray buf(7 * 2048, '\0');
        // Read returns 0 at the end of the stream. The last piece can be shorter than 7 sectors,
        // so only the delivered part of the buffer is added.
        while (quint32 n = s.Read(reinterpret_cast<quint8*>(buf.data()), 7))
            pieces += buf.left(qint64(n) * 2048);
    }
    EXPECT_EQ(whole.size(), qint64(files.TotalImageSize) * 2048);
    // Compared as a bool, so a failure does not print two whole images.
    EXPECT_TRUE(whole == pieces);
}

} // namespace
