// The pieces of the Compressor unit below the archiver: checksums, piece
// compression, date-times, names and the agent's autostart entry.

#include "backup/Compressor.h"
#include "backup/tests/ArchiveTestSupport.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <limits>

using namespace archive_test;
using testing_support::TempFolder;

// CRC-32 keeps an inverted register: it starts as all ones and is inverted once more at the end.
// Crc does both steps, which is why no input at all gives 0, while UpdateCrc32 leaves them to its
// caller.
TEST(Crc32, StandardCheckValueAndSplitUpdates)
{
    const QByteArray check("123456789");
    EXPECT_EQ(Crc(check), 0xCBF43926u);
    EXPECT_EQ(Crc(QByteArray()), 0u);

    // Folding the bytes in two steps gives the same register.
    quint32 crc = 0xFFFFFFFFu;
    // The split at 4 and 5 bytes shows that the register carries over between calls. The inversion
    // belongs after the last call; inverting in between would spoil the next step.
    UpdateCrc32(check.constData(), 4, crc);
    UpdateCrc32(check.constData() + 4, 5, crc);
    EXPECT_EQ(~crc, 0xCBF43926u);
}

TEST(Crc32, FileChecksumStreamsLargeFilesAndReportsMissingOnes)
{
    TempFolder tmp;
    // The 17 extra bytes make the length odd, so with a read buffer of any even size the last read
    // is a partial one.
    const QByteArray big = testing_support::PatternBytes(3 * 1024 * 1024 + 17, 5);
    struct Case {
        const char* name;
        QByteArray content;
    } cases[] = {{"check", "123456789"}, {"empty", {}}, {"big", big}};
    for (const Case& c : cases) {
        quint32 sum = 0;
        // Starts at a non-zero value so that the check for 0 proves the call sets it on success.
        quint16 readError = 7;
        FileCrc32(tmp.Write(c.name, c.content), sum, readError);
        EXPECT_EQ(sum, Crc(c.content)) << c.name;
        EXPECT_EQ(readError, 0) << c.name;
    }
    quint32 sum = 0;
    quint16 readError = 0;
    FileCrc32(tmp.File("missing"), sum, readError);
    // A missing file leaves the sum at all ones, the register before the final inversion, whereas
    // an empty file gives 0. The two cases can therefore be told apart by the sum.
    EXPECT_EQ(sum, 0xFFFFFFFFu);
}

TEST(PieceCompression, StoresRawLengthThenOneLevel9ZlibStream)
{
    QByteArray packed;
    TCompressor::CompressStreamToStream_M("abc", packed);
    // The first 8 bytes are the raw length 3, low byte first. Then come the zlib header 78da, five
    // bytes of deflate data and the Adler-32 of "abc", 024d0127, making 19 bytes in total.
    const QByteArray expected = QByteArray::fromHex("0300000000000000"
                                                    "78da4b4c4a0600024d0127");
    EXPECT_EQ(packed.toHex(), expected.toHex());

    QByteArray raw;
    EXPECT_TRUE(TCompressor::DecompressStreamToStream(packed, raw));
    EXPECT_EQ(raw, "abc");

    const QByteArray full = testing_support::PatternBytes(HolvaneFormat::PieceSize, 9);
    // Packed still holds the piece for "abc", so the round trip below also shows that the output
    // is replaced and not appended to.
    TCompressor::CompressStreamToStream_M(full, packed);
    EXPECT_LE(packed.size(), HolvaneFormat::MaxStoredPiece);
    EXPECT_TRUE(TCompressor::DecompressStreamToStream(packed, raw));
    EXPECT_EQ(raw, full);
}

TEST(PieceCompression, OneDeflaterForManyPiecesGivesEachTheBytesOfAFreshStream)
{
    // What a fresh level-9 stream makes of a piece, after the 8-byte length.
    auto fresh = [](const QByteArray& raw) {
        // compressBound gives the worst-case size for the buffer; compress2 then writes the real
        // size back into the same variable, and the resize cuts the unused tail off.
        uLongf size = compressBound(uLong(raw.size()));
        QByteArray out(qsizetype(size), '\0');
        EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                            reinterpret_cast<const Bytef*>(raw.constData()), uLong(raw.size()), 9),
                  Z_OK);
        out.resize(qsizetype(size));
        return out;
    };
    QByteArray text;
    while (text.size() < HolvaneFormat::PieceSize)
        text += "Строка для сжатия " + QByteArray::number(text.size()) + "\n";
    // The loop stops at or past the piece size, so this cuts the text to exactly one piece. It may
    // split a multi-byte character, which is harmless because the text is compared as bytes.
    text.truncate(HolvaneFormat::PieceSize);
    // A piece after a longer one, the same piece twice, and an empty one
    // between: nothing of one piece may leak into the next.
    const QByteArray pieces[] = {text,
                                 "abc",
                                 testing_support::PatternBytes(HolvaneFormat::PieceSize, 3),
                                 {},
                                 text.left(1000),
                                 text.left(1000),
                                 QByteArray(HolvaneFormat::PieceSize, 'x')};
    // Shared by all the pieces on purpose: its stream state has to be reset between calls, or
    // history from one piece would change the bytes of the next.
    TPieceDeflater deflater;
    QByteArray packed;
    for (const QByteArray& raw : pieces) {
        deflater.Compress(raw, packed);
        // Asserted because the next line reads 8 bytes straight from the buffer.
        ASSERT_GE(packed.size(), 8);
        EXPECT_EQ(qFromLittleEndian<qint64>(packed.constData()), raw.size());
        EXPECT_TRUE(packed.mid(8) == fresh(raw)) << raw.size() << " bytes";
    }
}

TEST(PieceCompression, RefusesDamagedOrLyingPieces)
{
    QByteArray good;
    TCompressor::CompressStreamToStream_M(QByteArray(1000, 'x'), good);
    // Changes the length field alone and leaves the stream intact, so a refusal must come from
    // comparing the two. Writing through data() detaches the copy, and good keeps its bytes.
    auto withLength = [&](qint64 n) {
        QByteArray b = good;
        qToLittleEndian<qint64>(n, b.data());
        return b;
    };
    QByteArray flipped = good;
    // Bytes 0 to 7 are the length and 8 to 9 the zlib header, so byte 12 lies in the deflate data.
    // The shortened case, in contrast, loses three of the four checksum bytes at the end.
    flipped[12] = char(flipped[12] ^ 0x40);
    struct Case {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"shorter than its length field", good.left(5)},
        {"negative raw length", withLength(-1)},
        {"raw length beyond a piece", withLength(qint64(1) << 40)},
        {"raw length above what the stream gives", withLength(1001)},
        {"raw length below what the stream gives", withLength(999)},
        {"stream cut short", good.left(good.size() - 3)},
        {"a flipped bit in the stream", flipped},
    };
    for (const Case& c : cases) {
        // Filled beforehand so that the emptiness check proves a failed call clears its output
        // instead of leaving old or partial data there.
        QByteArray raw("left over");
        EXPECT_FALSE(TCompressor::DecompressStreamToStream(c.bytes, raw)) << c.what;
        EXPECT_TRUE(raw.isEmpty()) << c.what;
    }
}

TEST(ArchiveDateTime, CountsDaysSince18991230InLocalTime)
{
    EXPECT_DOUBLE_EQ(DateTimeToArchive(QDateTime(QDate(1899, 12, 30), QTime(0, 0))), 0.0);
    EXPECT_DOUBLE_EQ(DateTimeToArchive(QDateTime(QDate(1900, 1, 1), QTime(12, 0))), 2.5);
    EXPECT_DOUBLE_EQ(DateTimeToArchive(QDateTime(QDate(2015, 3, 5), QTime(18, 0))), 42068.75);

    // At about 44386 days a double resolves less than a microsecond, so milliseconds survive, but
    // the product can land just below the whole value. The conversion back must round, not
    // truncate.
    const QDateTime t(QDate(2021, 7, 9), QTime(13, 14, 15, 678));
    EXPECT_EQ(ArchiveToDateTime(DateTimeToArchive(t)), t);

    // Zero is refused although the zero day itself converts to 0.0, so that one moment does not
    // survive a round trip. It is also what GetFileDateTime returns for a missing file.
    for (double notADate : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e300})
        EXPECT_FALSE(ArchiveToDateTime(notADate).isValid()) << notADate;
}

TEST(ArchiveDateTime, FilesGiveTheirLastWriteTimeFoldersTheirTimeOrMinusOne)
{
    TempFolder tmp;
    const QString file = tmp.Write("f.txt", "x");
    QFile f(file);
    // The file has to be open for setFileTime to work.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QDateTime when(QDate(2014, 2, 3), QTime(4, 5, 6, 789));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    f.close();
    EXPECT_EQ(ArchiveToDateTime(GetFileDateTime(file)), when);
    EXPECT_EQ(GetFileDateTime(tmp.File("missing")), 0.0);
    // Day 40000 falls in 2009, so a folder created just now must lie above it. A missing folder
    // gives -1.0 where a missing file gives 0.0, and ArchiveToDateTime turns both into an invalid
    // time.
    EXPECT_GT(GetFolderDateTime(tmp.Path()), 40000.0);
    EXPECT_EQ(GetFolderDateTime(tmp.File("missing")), -1.0);
}

TEST(VolumeNames, DayAndMonthWithoutLeadingZeros)
{
    const QString base = BackupBaseName(QDate(2015, 3, 5));
    EXPECT_EQ(base, "Backup 5-3-2015");
    // Volume 1 carries no part number; higher volumes get ".p_N" before the extension.
    EXPECT_EQ(VolumeFileName(base, 1), "Backup 5-3-2015.Holvane");
    EXPECT_EQ(VolumeFileName(base, 2), "Backup 5-3-2015.p_2.Holvane");
    EXPECT_EQ(VolumeFileName(BackupBaseName(QDate(2024, 12, 31)), 12), "Backup 31-12-2024.p_12.Holvane");
}

TEST(VolumeNames, LargestVolumeByDiscType)
{
    // Sizes are in bytes. Types outside 0 to 3, negative ones included, give -1, so callers must
    // check for it before using the result as a limit.
    const qint64 expected[] = {720000000LL, 4683027456LL, 8526386176LL, 25008034816LL, -1, -1};
    const int types[] = {0, 1, 2, 3, 4, -1};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(MaxVolumeSizeForDiscType(types[i]), expected[i]) << types[i];
}

TEST(ArchivePaths, SplitAtBackslashDroppingOnlyATrailingEmptyPart)
{
    // Leading empty parts carry meaning: one stands for the root of a local path, two for a server
    // share. An empty path is a single empty part, which is dropped as trailing, so the list comes
    // out empty.
    struct Case {
        QString path;
        QStringList parts;
    } cases[] = {
        {"C:\\Users\\a.txt", {"C:", "Users", "a.txt"}},
        {"\\home\\u\\", {"", "home", "u"}},
        {"\\\\server\\share", {"", "", "server", "share"}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitArchivePath(c.path), c.parts) << c.path.toStdString();
    EXPECT_EQ(LocalPathToArchive("/home/u/Мои файлы/a b.txt"), "\\home\\u\\Мои файлы\\a b.txt");
}

TEST(AgentAutoRun, DeletingRemovesTheAutostartEntryAndIgnoresAMissingOne)
{
    const QString entry = AgentAutoRunPath();
    EXPECT_TRUE(entry.endsWith("/autostart/VelmoraAgent.desktop"));
    EXPECT_TRUE(entry.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
    // Opening a file for writing does not create its folder, so the folder is made first.
    QDir().mkpath(QFileInfo(entry).absolutePath());
    QFile f(entry);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    DeleteAgentAutoRun();
    EXPECT_FALSE(QFile::exists(entry));
    // The entry is already gone here; the call just has to return quietly.
    DeleteAgentAutoRun();
}
