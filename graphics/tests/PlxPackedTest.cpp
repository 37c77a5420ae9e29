// The packed template container: its bytes, its checks, and what unpacking
// a hostile container may and may not do.

#include "graphics/PlxPacked.h"
#include "graphics/PlxCrc32.h"
#include "graphics/PlxManagerFolder.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>

#include <functional>

using testing_support::PatternBytes;
using testing_support::ReadAll;
using testing_support::TempFolder;

namespace {

// Numbers in the container are little-endian whatever the machine uses; copying the value's memory
// would tie the expected bytes to the host.
QByteArray U32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian<quint32>(value, bytes.data());
    return bytes;
}

// Low byte first, with neither a byte order mark nor a terminating zero. It works on code units,
// so a character outside the basic plane gives two units and four bytes.
QByteArray Utf16(const QString& text)
{
    QByteArray bytes;
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

// One block's bytes after its type and offset: the payload.
QByteArray FilePayload(const QString& name, const QByteArray& data)
{
    // The name length counts UTF-16 code units, not bytes, while the data size counts bytes. For
    // a.png holding one byte that makes 4 + 10 + 4 + 1 = 19 bytes.
    return U32(quint32(name.size())) + Utf16(name) + U32(quint32(data.size())) + data;
}

// Just what a test wants to choose; Container works out the offset and size fields from it.
struct RawBlock {
    quint32 type;
    QByteArray payload;
};

// A container written the way the format says, independently of TPlxPacked.
QByteArray Container(const QList<RawBlock>& blocks, quint32 version = 0x00010000)
{
    QByteArray body;
    for (const RawBlock& block : blocks) {
        // The block's position in the whole file: 12 bytes of header plus what has been written so
        // far. It must be taken before the block is appended.
        const quint32 start = quint32(12 + body.size());
        // The offset points past the block's own three numbers, to its payload, so the first block
        // starts at 12 and stores 24. The size field is the payload plus four, 23 for a payload of
        // 19 bytes.
        body += U32(block.type) + U32(start + 12) + U32(quint32(4 + block.payload.size())) + block.payload;
    }
    // Covers the body alone. The version and the total size lie outside it, so changing them does
    // not disturb the CRC.
    const quint32 crc = PlxCrc32::CrcUpdate(0xFFFFFFFFu, body.constData(), body.size()) ^ 0xFFFFFFFFu;
    return U32(version) + U32(quint32(12 + body.size())) + U32(crc) + body;
}

// Rewrites the size and CRC of a container whose body was changed, so that
// unpacking gets past its checks.
QByteArray Reseal(QByteArray bytes)
{
    // Expects at least the 12 header bytes. The version is left as it was, and the two
    // replacements keep the length, so the size written is that of the final bytes.
    const QByteArray body = bytes.mid(12);
    const quint32 crc = PlxCrc32::CrcUpdate(0xFFFFFFFFu, body.constData(), body.size()) ^ 0xFFFFFFFFu;
    bytes.replace(4, 4, U32(quint32(bytes.size())));
    bytes.replace(8, 4, U32(crc));
    return bytes;
}

// Folders are listed as well as files, and hidden and system entries too, so an unexpected
// leftover of any kind shows up. Links are listed but not entered.
QStringList FilesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    // The order in which a folder is walked is not fixed; sorting makes the list comparable.
    files.sort();
    return files;
}

// The container is written to a folder apart from out, so a listing of out shows just what
// unpacking made.
bool UnPack(const QByteArray& container, const QString& out, TPlxOwned<TPlxPacked>* keep = nullptr)
{
    TempFolder source;
    const QString file = source.Write(QStringLiteral("t.plxt"), container);
    auto pack = PlxCreate<TPlxPacked>();
    const bool ok = pack->UnPack(file, out);
    // Handed over whether or not unpacking succeeded, so a test can look at the blocks that were
    // read.
    if (keep)
        *keep = std::move(pack);
    return ok;
}

} // namespace

TEST(PlxPacked, CrcIsTheIeeeOne)
{
    const QByteArray check("123456789");
    // The published check value of this CRC for these nine digits. The function takes and returns
    // the running value, so callers supply the starting value and the final inversion themselves.
    EXPECT_EQ(PlxCrc32::CrcUpdate(0xFFFFFFFFu, check.constData(), check.size()) ^ 0xFFFFFFFFu, 0xCBF43926u);
    EXPECT_EQ(PlxCrc32::CrcText(QString()), 0u);
    // The explicit length keeps the zero byte, at which a plain C string would end. The text is
    // hashed as UTF-16 with the low byte first, so the letter a counts as the bytes 61 00.
    const QByteArray a("a\0", 2);
    EXPECT_EQ(PlxCrc32::CrcText(QStringLiteral("a")), PlxCrc32::CrcUpdate(0xFFFFFFFFu, a.constData(), 2) ^ 0xFFFFFFFFu);
}

TEST(PlxPacked, AnEmptyPackIsTwelveBytes)
{
    TempFolder folder;
    auto pack = PlxCreate<TPlxPacked>();
    const QString file = folder.File(QStringLiteral("new/empty.plxt"));
    ASSERT_TRUE(pack->Pack(file));
    // The three header fields alone: version 0x00010000, total size 12 and CRC 0. With no body the
    // starting value is inverted straight back to zero.
    EXPECT_EQ(ReadAll(file), QByteArray("\x00\x00\x01\x00\x0C\x00\x00\x00\x00\x00\x00\x00", 12));
    EXPECT_EQ(pack->FileSize(), 12u);
    EXPECT_EQ(pack->Crc(), 0u);
}

TEST(PlxPacked, TwoFilesPackToTheFormatAndUnpackBack)
{
    TempFolder folder;
    const QByteArray big = PatternBytes(150000, 7); // more than two copy pieces
    const QByteArray small("Здравствуй");
    const QString bigFile = folder.Write(QStringLiteral("src/big.bin"), big);
    const QString smallFile = folder.Write(QStringLiteral("src/small.txt"), small);
    auto pack = PlxCreate<TPlxPacked>();
    pack->AddBlockFile(bigFile, QStringLiteral("big.bin"));
    pack->AddBlockFile(smallFile, QStringLiteral("Images\\Кнопка.txt"));
    const QString file = folder.File(QStringLiteral("t.plxt"));
    ASSERT_TRUE(pack->Pack(file));
    // Compares every byte with the independent writer. The first payload is 4 + 14 + 4 + 150000 =
    // 150022 bytes, so the second block starts at 12 + 12 + 150022 = 150046 and stores the offset
    // 150058.
    EXPECT_EQ(ReadAll(file), Container({{0x80000001u, FilePayload(QStringLiteral("big.bin"), big)},
                                        {0x80000001u, FilePayload(QStringLiteral("Images\\Кнопка.txt"), small)}}));

    const QString out = folder.File(QStringLiteral("out"));
    auto unpacked = PlxCreate<TPlxPacked>();
    ASSERT_TRUE(unpacked->UnPack(file, out));
    EXPECT_EQ(ReadAll(out + QStringLiteral("/big.bin")), big);
    // The backslash in the stored name becomes a folder level on disk, whatever separator the
    // platform uses.
    EXPECT_EQ(ReadAll(out + QStringLiteral("/Images/Кнопка.txt")), small);
    ASSERT_EQ(unpacked->Count(), 2);
    auto* second = dynamic_cast<TPlxPackedBlockFile*>(unpacked->Item(1));
    // Ends the test on a wrong class, before the null pointer would be used below.
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->DstName(), QStringLiteral("Images\\Кнопка.txt"));
    // After unpacking there is no source path to remember, so both names hold the stored one. That
    // is why the search by two equal names succeeds.
    EXPECT_EQ(second->SrcName(), second->DstName());
    EXPECT_TRUE(unpacked->FindBlockFile(QStringLiteral("big.bin")));
    EXPECT_TRUE(unpacked->FindBlockFile(QStringLiteral("big.bin"), QStringLiteral("big.bin")));
    // Names are compared with their case, even on a system whose files are not.
    EXPECT_FALSE(unpacked->FindBlockFile(QStringLiteral("BIG.bin")));
}

TEST(PlxPacked, AMissingSourceTravelsAsAnEmptyFile)
{
    TempFolder folder;
    auto pack = PlxCreate<TPlxPacked>();
    // A source that does not exist is no error: its block keeps the name and a data size of 0, and
    // packing goes on. A source that exists but cannot be read does make packing fail.
    pack->AddBlockFile(folder.File(QStringLiteral("gone.png")), QStringLiteral("gone.png"));
    TPlxObject::Create<TPlxPackedBlock>(pack.get()); // a plain block: header only
    const QString file = folder.File(QStringLiteral("t.plxt"));
    ASSERT_TRUE(pack->Pack(file));
    // The plain block has type 0 and no payload, so its size field holds just the 4 that is added
    // to every block.
    EXPECT_EQ(ReadAll(file), Container({{0x80000001u, FilePayload(QStringLiteral("gone.png"), {})}, {0, {}}}));
    const QString out = folder.File(QStringLiteral("out"));
    auto unpacked = PlxCreate<TPlxPacked>();
    ASSERT_TRUE(unpacked->UnPack(file, out));
    // Reading a missing file could look the same as reading an empty one, so the file's existence
    // is checked on its own.
    EXPECT_TRUE(QFileInfo(out + QStringLiteral("/gone.png")).isFile());
    EXPECT_EQ(ReadAll(out + QStringLiteral("/gone.png")), QByteArray());
    EXPECT_EQ(unpacked->Count(), 2);
}

TEST(PlxPacked, DamagedContainersExtractNothing)
{
    // 48 bytes: 12 of file header, 12 of block header, then 4 + 10 + 4 + 6 of payload.
    const QByteArray good = Container({{0x80000001u, FilePayload(QStringLiteral("a.png"), "pixels")}});
    struct Case {
        const char* what;
        // Takes the bytes by value, so each case damages its own copy and good stays as it is.
        std::function<QByteArray(QByteArray)> damage;
        bool accepted;
    };
    // The size cases leave the body and its CRC intact, so just the comparison of the stored size,
    // 47 or 49, with the real 48 can refuse them. Eight bytes do not even hold the header. The
    // version is the one change accepted: it is outside the CRC and is not compared with a known
    // value.
    const Case cases[] = {
        {"first byte after the header",
         [](QByteArray b) {
             b[12] = char(b[12] ^ 1);
             return b;
         },
         false},
        {"a byte of the data",
         [](QByteArray b) {
             b[b.size() - 2] = char(b[b.size() - 2] ^ 0x40);
             return b;
         },
         false},
        {"the CRC",
         [](QByteArray b) {
             b[8] = char(b[8] ^ 1);
             return b;
         },
         false},
        {"size one less",
         [](QByteArray b) {
             b.replace(4, 4, U32(quint32(b.size() - 1)));
             return b;
         },
         false},
        {"size one more",
         [](QByteArray b) {
             b.replace(4, 4, U32(quint32(b.size() + 1)));
             return b;
         },
         false},
        {"a byte cut off",
         [](QByteArray b) {
             b.chop(1);
             return b;
         },
         false},
        {"shorter than a header", [](QByteArray b) { return b.left(8); }, false},
        {"the version",
         [](QByteArray b) {
             b.replace(0, 4, U32(0x00020007));
             return b;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder out;
        EXPECT_EQ(UnPack(c.damage(good), out.Path()), c.accepted);
        // A refused container leaves nothing, not even an empty folder, so the checks must be
        // complete before the first file is written.
        EXPECT_EQ(FilesBelow(out.Path()), c.accepted ? QStringList{"a.png"} : QStringList{});
    }
}

TEST(PlxPacked, UnpackingOverALongerFileLeavesExactlyThePackedBytes)
{
    TempFolder out;
    out.Write(QStringLiteral("a.png"), QByteArray(1000, 'x'));
    ASSERT_TRUE(UnPack(Container({{0x80000001u, FilePayload(QStringLiteral("a.png"), "short")}}), out.Path()));
    // The old file had 1000 bytes. Without cutting it to length, 995 of them would remain behind
    // the new 5.
    EXPECT_EQ(ReadAll(out.File(QStringLiteral("a.png"))), QByteArray("short"));
}

TEST(PlxPacked, NamesThatLeaveTheFolderAreNotExtracted)
{
    // Several ways out of the target: steps to the parent with either separator, absolute paths,
    // drive letters, names that resolve to a folder instead of a file, and control characters. The
    // third entry enters a, comes back and then climbs one level above the target.
    const QString refused[] = {
        QStringLiteral("..\\escape.png"),
        QStringLiteral("../escape.png"),
        QStringLiteral("a\\..\\..\\escape.png"),
        QStringLiteral("\\abs.png"),
        QStringLiteral("/tmp/abs.png"),
        QStringLiteral("C:escape.png"),
        QStringLiteral("C:\\Windows\\x.png"),
        QString(),
        QStringLiteral(".."),
        QStringLiteral("sub\\.."),
        QStringLiteral("nul") + QChar(0) + QStringLiteral("byte.png"),
        QStringLiteral("bell\a.png"),
        QStringLiteral("line\nbreak.png"),
    };
    for (const QString& name : refused) {
        SCOPED_TRACE(name.toStdString());
        TempFolder root;
        // Three levels below root, so a file that climbs one or two levels still lands where the
        // listing of root finds it.
        const QString out = root.File(QStringLiteral("a/b/out"));
        TPlxOwned<TPlxPacked> pack;
        // One bad name does not fail the container: its block is passed over, the good file behind
        // it is still extracted, and the result is true.
        ASSERT_TRUE(UnPack(Container({{0x80000001u, FilePayload(name, "evil")},
                                      {0x80000001u, FilePayload(QStringLiteral("sub\\ok.png"), "good")}}),
                           out, &pack));
        EXPECT_EQ(FilesBelow(root.Path()), QStringList({"a", "a/b", "a/b/out", "a/b/out/sub", "a/b/out/sub/ok.png"}));
        EXPECT_EQ(ReadAll(out + QStringLiteral("/sub/ok.png")), QByteArray("good"));
        // The refused block is still counted, because it was read; just the writing was left out.
        EXPECT_EQ(pack->Count(), 2);
    }
}

TEST(PlxPacked, LinksInTheTargetFolderAreNotFollowed)
{
    TempFolder root;
    const QString out = root.File(QStringLiteral("out"));
    const QString outside = root.File(QStringLiteral("outside"));
    // Both folders must exist before the links are made.
    QDir().mkpath(out);
    QDir().mkpath(outside);
    root.Write(QStringLiteral("outside/victim.png"), "precious");
    // Asserted, because without the links the rest would pass and prove nothing.
    ASSERT_TRUE(QFile::link(outside, out + QStringLiteral("/dir")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/victim.png"), out + QStringLiteral("/file.png")));
    // Three ways through a link: replacing a file behind a linked folder, adding a new file there,
    // and writing to a name that is itself a link. None may change the other folder, and unpacking
    // still reports success.
    ASSERT_TRUE(UnPack(Container({{0x80000001u, FilePayload(QStringLiteral("dir\\victim.png"), "evil")},
                                  {0x80000001u, FilePayload(QStringLiteral("dir\\new.png"), "evil")},
                                  {0x80000001u, FilePayload(QStringLiteral("file.png"), "evil")}}),
                       out));
    EXPECT_EQ(ReadAll(outside + QStringLiteral("/victim.png")), QByteArray("precious"));
    // The listing catches new.png, which the content of the first file would not reveal.
    EXPECT_EQ(FilesBelow(outside), QStringList({"victim.png"}));
}

TEST(PlxPacked, LengthsBeyondTheEndFailWithoutReadingPastIt)
{
    // A sound block placed in front of each damaged one, to show how far reading gets.
    const QByteArray first = FilePayload(QStringLiteral("first.png"), "1");
    struct Case {
        const char* what;
        QByteArray payload;
    };
    // Doubling the first length to get bytes gives 0xFFFFFFFE, more than a signed 32-bit number
    // holds. In the second row the name asks for 6 bytes and finds exactly 6, the 4 of ab and 2
    // zeros, and then nothing is left for the data size. The fourth row asks for 4 bytes of data
    // where 3 remain.
    const Case cases[] = {
        {"name length", U32(0x7FFFFFFF) + Utf16(QStringLiteral("x"))},
        {"name length one code unit too many", U32(3) + Utf16(QStringLiteral("ab")) + U32(0).left(2)},
        {"data size", U32(1) + Utf16(QStringLiteral("x")) + U32(0xFFFFFFFF) + "abc"},
        {"data size one byte too many", U32(1) + Utf16(QStringLiteral("x")) + U32(4) + "abc"},
        {"no data size", U32(1) + Utf16(QStringLiteral("x"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder out;
        // Container gives these a matching size and CRC, so the checks on the whole file pass and
        // the block reader has to find the fault by comparing each length with what is left.
        EXPECT_FALSE(UnPack(Container({{0x80000001u, first}, {0x80000001u, c.payload}}), out.Path()));
        // What was extracted before the damaged block stays.
        EXPECT_EQ(FilesBelow(out.Path()), QStringList({"first.png"}));
    }
    // A plain block cut off after its type.
    TempFolder out;
    // Eight bytes are added behind a finished empty container, which makes its size and CRC wrong;
    // Reseal corrects both so that the block reader is reached at all.
    EXPECT_FALSE(UnPack(Reseal(Container({}) + U32(0) + U32(16)), out.Path()));
}

TEST(PlxPacked, AnUnknownBlockTypeEndsReadingQuietly)
{
    TempFolder out;
    const QByteArray bytes = Container({{0x80000001u, FilePayload(QStringLiteral("a.png"), "A")},
                                        {0x12345678u, {}},
                                        {0x80000001u, FilePayload(QStringLiteral("b.png"), "B")}});
    TPlxOwned<TPlxPacked> pack;
    // An unknown type is taken as the end and not as an error, so the result is true although
    // b.png, a sound block behind it, is not extracted.
    EXPECT_TRUE(UnPack(bytes, out.Path(), &pack));
    EXPECT_EQ(FilesBelow(out.Path()), QStringList({"a.png"}));
    EXPECT_EQ(pack->Count(), 1);
    // Fewer than four bytes left: the rest is ignored.
    TempFolder tail;
    // Three bytes are too few for a block type, so reading stops there without failing.
    EXPECT_TRUE(
        UnPack(Reseal(Container({{0x80000001u, FilePayload(QStringLiteral("a.png"), "A")}}) + "xyz"), tail.Path()));
    EXPECT_EQ(FilesBelow(tail.Path()), QStringList({"a.png"}));
}

TEST(PlxPacked, AFailedPackKeepsThePreviousTemplate)
{
    TempFolder folder;
    const QString file = folder.Write(QStringLiteral("menu.plxt"), "previous template");
    // Rights that differ from the usual defaults, so that keeping them can be told apart from
    // creating a new file.
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    auto pack = PlxCreate<TPlxPacked>();
    pack->AddBlockFile(folder.Write(QStringLiteral("a.png"), "A"), QStringLiteral("a.png"));
    // Second in order on purpose: by the time it fails, the first block has already been dealt
    // with, so an old file that was being overwritten directly would be damaged.
    pack->AddBlockFile(folder.Path(), QStringLiteral("folder.png")); // a folder cannot be read
    EXPECT_FALSE(pack->Pack(file));
    EXPECT_EQ(ReadAll(file), QByteArray("previous template"));
    // The listing also shows that no half-written temporary file is left beside the template.
    EXPECT_EQ(FilesBelow(folder.Path()), QStringList({"a.png", "menu.plxt"}));

    // A successful pack replaces it and keeps its permissions.
    pack->Clear(true);
    pack->AddBlockFile(folder.File(QStringLiteral("a.png")), QStringLiteral("a.png"));
    ASSERT_TRUE(pack->Pack(file));
    EXPECT_EQ(ReadAll(file), Container({{0x80000001u, FilePayload(QStringLiteral("a.png"), "A")}}));
    // The mask is needed because Qt also reports the rights of the current user as separate bits,
    // which would make a direct comparison fail.
    const QFileDevice::Permissions modeBits = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                              QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFileInfo(file).permissions() & modeBits,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
}

TEST(PlxPacked, StoredNamesFollowTheFolderSets)
{
    TempFolder root;
    TPlxManagerFolder& folders = ManagerFolder();
    // Copies, because the assignments below write through the returned references into an object
    // shared with other tests. The end of the test puts them back.
    const QStringList base = folders.FolderBase(), advance = folders.FolderAdvance(), temp = folders.FolderTemp();
    // The base folder is given without a closing slash and the others with one; both forms must
    // lead to the same kind of relative name.
    folders.FolderBase() = {root.File(QStringLiteral("Data"))};
    folders.FolderAdvance() = {root.File(QStringLiteral("User/"))};
    folders.FolderTemp() = {root.File(QStringLiteral("Temp/"))};

    auto pack = PlxCreate<TPlxPacked>();
    const QString inBase = root.File(QStringLiteral("Data/Images/btn.png"));
    const QString inAdvance = root.File(QStringLiteral("User/frame.png"));
    const QString inTemp = root.File(QStringLiteral("Temp/Images/bg.jpg"));
    const QString foreign = root.File(QStringLiteral("Photos/holiday.JPG"));
    // Inside a folder of the sets, the name is the path relative to that folder, with backslashes.
    EXPECT_EQ(pack->StoredFileName(inBase), QStringLiteral("Images\\btn.png"));
    EXPECT_EQ(pack->StoredFileName(inAdvance), QStringLiteral("frame.png"));
    EXPECT_EQ(pack->StoredFileName(inTemp), QStringLiteral("Images\\bg.jpg"));
    // Outside all the sets there is no relative path, so the name is made from a CRC of the full
    // path.
    const QString crcName = pack->StoredFileName(foreign);
    // The CRC is taken over the folder with backslashes, so the test has to convert its own path
    // before hashing.
    const QString folderText = QString(root.File(QStringLiteral("Photos/"))).replace(u'/', u'\\');
    const quint32 crc = PlxCrc32::CrcText(folderText + QStringLiteral("holiday"));
    // Eight hexadecimal digits, padded with zeros and in upper case. The extension is not part of
    // the hashed text and is added after the change of case, so it keeps its own spelling.
    EXPECT_EQ(crcName, QStringLiteral("%1").arg(crc, 8, 16, QLatin1Char('0')).toUpper() + QStringLiteral(".JPG"));
    EXPECT_EQ(pack->StoredFileName(foreign), crcName); // the same name every time, queued once

    // Four names were asked for and two are queued: files from the temporary folder and from
    // outside have to travel in the pack, while those in the base and advance folders are just
    // referred to.
    ASSERT_EQ(pack->Count(), 2);
    EXPECT_TRUE(pack->FindBlockFile(inTemp, QStringLiteral("Images\\bg.jpg")));
    EXPECT_TRUE(pack->FindBlockFile(foreign, crcName));
    EXPECT_FALSE(pack->FindBlockFile(inBase));

    folders.FolderBase() = base;
    folders.FolderAdvance() = advance;
    folders.FolderTemp() = temp;
}

TEST(PlxPacked, MutatedContainersNeverWriteOutsideTheFolder)
{
    // Valid CRC and size over mutated bodies, so that every path of the
    // block reader is exercised.
    const QByteArray good = Container({{0x80000001u, FilePayload(QStringLiteral("a.png"), PatternBytes(300, 3))},
                                       {0, {}},
                                       {0x80000001u, FilePayload(QStringLiteral("Sub\\b.png"), "B")}});
    // A fixed pattern instead of random numbers, so a failing round can be repeated exactly.
    const QByteArray noise = PatternBytes(4096, 11);
    TempFolder root;
    const QString out = root.File(QStringLiteral("out"));
    for (int round = 0; round < 400; ++round) {
        QByteArray bytes = good;
        // One to four bytes per round. Light damage keeps most fields sound, so the reader gets
        // further in before it meets the fault.
        const int changes = 1 + round % 4;
        for (int k = 0; k < changes; ++k) {
            // Stays within the body: the header is skipped, since Reseal rewrites its size and CRC
            // anyway, and the remainder keeps the position below the end.
            const int at =
                12 + int(quint8(noise[(round * 7 + k * 13) % noise.size()]) * 7 + round) % int(bytes.size() - 12);
            bytes[at] = noise[(round * 5 + k) % noise.size()];
        }
        // Every fifth round also cuts the end off, after the changes, so that their positions were
        // still valid. Round 0 keeps just the 12 header bytes and round 5 keeps 17, which breaks
        // off inside the first block's header.
        if (round % 5 == 0)
            bytes.truncate(12 + round % int(good.size() - 12));
        // The result is ignored on purpose: a mutated container may be accepted or refused, and
        // what counts is where files appear.
        UnPack(Reseal(bytes), out);
        // Keeps the entries without a slash, those directly in root. Whatever the mutated names
        // create inside out is allowed.
        const QStringList top = FilesBelow(root.Path()).filter(QRegularExpression(QStringLiteral("^[^/]+$")));
        ASSERT_EQ(top, QStringList({"out"})) << "round " << round;
    }
}

TEST(PlxPacked, FilesOfFourGibibytesAreRefusedWhenPacking)
{
    // A sparse file: its size is real, its blocks are not.
    TempFolder folder;
    QFile huge(folder.File(QStringLiteral("huge.bin")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // 2 to the power of 32 is one more than the largest value the 32-bit data size can hold; cut
    // to 32 bits it would be stored as 0.
    ASSERT_TRUE(huge.resize(qint64(0x100000000)));
    huge.close();
    const QString file = folder.Write(QStringLiteral("menu.plxt"), "previous");
    auto pack = PlxCreate<TPlxPacked>();
    pack->AddBlockFile(huge.fileName(), QStringLiteral("huge.bin"));
    // Refused instead of being packed with a wrong size, and the template already in place is left
    // as it was.
    EXPECT_FALSE(pack->Pack(file));
    EXPECT_EQ(ReadAll(file), QByteArray("previous"));
}
