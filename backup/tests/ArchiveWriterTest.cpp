// The volumes StartBackUpData writes, byte for byte where the format is fixed,
// and how the writer splits, skips, burns and ends.

#include "backup/Compressor.h"
#include "backup/tests/ArchiveTestSupport.h"
#include "foundation/AppRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace archive_test;
using namespace HolvaneFormat;
using testing_support::PatternBytes;
using testing_support::ReadAll;

namespace {

// The four bytes a tag takes in a volume, for comparing with the end of a file.
QByteArray le32(qint32 v)
{
    return VolumeBytes().I32(v).bytes;
}

// The identifier follows the first five bytes of the header. It differs between backups, so tests
// read it from the volume instead of expecting a fixed value.
qint32 archiveIdOf(const QByteArray& volume)
{
    return qFromLittleEndian<qint32>(volume.constData() + 5);
}

// The file must already hold its final content, since a later write would change the time again. A
// failed ASSERT leaves only this helper, not the calling test.
void setModified(const QString& path, const QDateTime& when)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
}

// Also false when the key itself cannot be opened.
bool settingExists(const QString& name)
{
    TRegistry registry;
    return OpenAppRegistryKey(&registry) && registry.ValueExists(name);
}

// Settings outlive a single archiver, so a value left by an earlier backup would make a check for
// a missing LastBackDate fail.
void clearSettings()
{
    TRegistry registry;
    if (OpenAppRegistryKey(&registry)) {
        registry.DeleteValue("LastBackDate");
        registry.DeleteValue("BackDate");
    }
}

// False can also mean that the key did not open, so a test that expects a stored false has to ask
// settingExists as well.
bool backDate()
{
    TRegistry registry;
    return OpenAppRegistryKey(&registry) && registry.ReadBool("BackDate");
}

} // namespace

class ArchiveWriter : public ArchiveTest {
protected:
    ArchiveWriter() { clearSettings(); }
};

TEST_F(ArchiveWriter, OneSmallFileGivesHeaderItemPieceEndIndexAndTrailer)
{
    const QString file = tmp.Write("a.txt", "abc");
    // A fixed time gives a fixed date in the index: 5 March 2015 is day 42068 counted from 30
    // December 1899, and 18:00 is 0.75 of a day, hence 42068.75 below.
    setModified(file, QDateTime(QDate(2015, 3, 5), QTime(18, 0)));
    Backup({FileItem(file)});

    ASSERT_EQ(page.burned.size(), 1);
    const QByteArray volume = ReadAll(page.burned[0]);
    const qint32 id = archiveIdOf(volume);
    EXPECT_GE(id, 0);
    const QString stored = LocalPathToArchive(file);

    // The constants are spelled out as hex instead of going through EncodeHeader and the tag
    // names, so a change to those shows up here as a changed format.
    VolumeBytes expected;
    expected.Raw(QByteArray::fromHex("48564b0101")).I32(id).Raw(QByteArray::fromHex("01000000"));
    expected.Raw(QByteArray::fromHex("01000000")).Text(stored);
    // Tag -1, then the stored size 0x13 = 19: eight bytes holding the raw length 3, followed by an
    // 11-byte zlib stream of "abc".
    expected.Raw(QByteArray::fromHex("ffffffff"
                                     "13000000"
                                     "0300000000000000"
                                     "78da4b4c4a0600024d0127"));
    expected.Raw(QByteArray::fromHex("fdffffff"));
    const qint64 indexOffset = expected.Size();
    // The item starts right after the header, so its position is HeaderSize. Both part numbers are
    // 1 because record and data lie in volume 1, and 0x352441c2 is the CRC-32 of "abc".
    expected.Text(stored).I32(1).I32(1).Byte(1).I64(HeaderSize).I64(3).I64(0x352441c2).Double(42068.75).Text("NONE");
    expected.I64(indexOffset).I64(1).Raw(QByteArray::fromHex("fcffffff"));
    // Compared as spaced hex so that a failure shows which bytes differ.
    EXPECT_EQ(volume.toHex(' '), expected.bytes.toHex(' '));

    // The volume went onto its disc and left the data folder.
    EXPECT_FALSE(QFile::exists(TArchiver::VolumeFolder() + QFileInfo(page.burned[0]).fileName()));
    EXPECT_TRUE(archiver->Complite());
    EXPECT_EQ(archiver->Progress_Bytes(), 3);
    EXPECT_EQ(archiver->Progress_Files(), 1);
}

TEST_F(ArchiveWriter, FolderRecordCarriesTheTreeSizeAndNoData)
{
    tmp.Write("dir/inner/x.bin", "12345");
    tmp.Write("dir/y.bin", "67");
    const QString folder = tmp.File("dir");
    Backup({FolderItem(folder, "parent text")});

    ASSERT_EQ(page.burned.size(), 1);
    const QByteArray volume = ReadAll(page.burned[0]);
    VolumeBytes expected;
    // The header is copied from the volume itself, because its identifier is not known beforehand;
    // this test checks what follows it.
    expected.Raw(volume.left(HeaderSize)).I32(TagFolder).Text(LocalPathToArchive(folder)).I32(TagEndOfItems);
    const qint64 indexOffset = expected.Size();
    // The size is the sum over the whole tree, 5 + 2 = 7 bytes, though the record has no pieces
    // and the two files inside get no records of their own. The checksum of a folder is 0.
    expected.Text(LocalPathToArchive(folder)).I32(1).I32(1).Byte(0).I64(HeaderSize).I64(7).I64(0);
    expected.Double(GetFolderDateTime(folder)).Text("parent text").Trailer(indexOffset, 1);
    EXPECT_EQ(volume.toHex(' '), expected.bytes.toHex(' '));
}

TEST_F(ArchiveWriter, PiecesHoldAtMost65535BytesAndEmptyFilesHaveNone)
{
    // The sizes sit on both sides of the piece limit: 65536 needs a second piece of one byte, and
    // 3 * 65535 + 2 needs a fourth piece of two.
    struct Case {
        qint64 size;
        std::vector<qint64> pieces;
    } cases[] = {{0, {}}, {1, {1}}, {65535, {65535}}, {65536, {65535, 1}}, {3 * 65535 + 2, {65535, 65535, 65535, 2}}};
    QStringList items;
    for (const Case& c : cases)
        items << FileItem(tmp.Write(QStringLiteral("f%1").arg(c.size), PatternBytes(c.size, 3)));
    Backup(items);

    ASSERT_EQ(page.burned.size(), 1);
    std::vector<std::vector<qint64>> pieces;
    // Each file record opens a new list and the pieces after it go there, so an empty file leaves
    // an empty list. This relies on a file record coming before the first piece.
    for (const Record& r : ReadRecords(page.burned[0])) {
        if (r.tag == TagFile)
            pieces.emplace_back();
        else if (r.tag == TagPiece)
            pieces.back().push_back(r.rawSize);
    }
    ASSERT_EQ(pieces.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(pieces[i], cases[i].pieces) << cases[i].size;

    const auto index = BurnedIndex();
    ASSERT_EQ(index.size(), std::size(cases));
    // A file without data still starts and ends in the same volume, and its checksum is that of
    // empty input, 0.
    EXPECT_EQ(index[0].FilePartS, index[0].FilePartE);
    EXPECT_EQ(index[0].CRC32, 0);
    // Entry 3 is the 65536-byte file, so this shows that the checksum runs on across the piece
    // boundary.
    EXPECT_EQ(index[3].CRC32, qint64(Crc(PatternBytes(65536, 3))));
}

TEST_F(ArchiveWriter, SmallLimitSplitsIntoChainedVolumesThatNeverExceedIt)
{
    // The four files hold 400,006 bytes, so at 150,000 a volume at least three volumes are needed
    // as long as the pattern barely compresses.
    const qint64 limit = 150000;
    QStringList items;
    for (int i = 0; i < 4; ++i)
        items << FileItem(tmp.Write(QStringLiteral("r%1.bin").arg(i), PatternBytes(100000 + i, 10 + i)));
    Backup(items, limit);

    const auto volumes = VolumesByNumber(page.burned);
    ASSERT_GE(volumes.size(), 3u);
    const qint32 id = archiveIdOf(ReadAll(volumes.begin()->second));
    int n = 0;
    for (const auto& [number, path] : volumes) {
        // The map runs in ascending order, so counting along proves that the numbers start at 1
        // without gaps. The test for the last volume below depends on that.
        EXPECT_EQ(number, ++n);
        const QByteArray bytes = ReadAll(path);
        EXPECT_LE(bytes.size(), limit) << number;
        EXPECT_EQ(archiveIdOf(bytes), id) << number;
        const bool last = number == int(volumes.size());
        // Only the last volume ends in the trailer; the others end in the tag that sends the
        // reader on to the next one.
        EXPECT_EQ(bytes.right(4), le32(last ? TagTrailer : TagVolumeChange)) << number;
    }
    // The names of the chain: the first without a number, the next with ".p_N".
    EXPECT_TRUE(QFileInfo(volumes.at(1)).fileName().endsWith(".Holvane"));
    EXPECT_FALSE(QFileInfo(volumes.at(1)).fileName().contains(".p_"));
    EXPECT_TRUE(QFileInfo(volumes.at(2)).fileName().endsWith(".p_2.Holvane"));

    // A file whose pieces went on in the next volume ends there.
    const auto index = BurnedIndex();
    ASSERT_EQ(index.size(), 4u);
    EXPECT_TRUE(std::any_of(index.begin(), index.end(), [](const TFileBack& e) { return e.FilePartE > e.FilePartS; }));
    // FilePartS names the volume that holds the item record itself, so the path must be found
    // there even when the pieces continue elsewhere.
    for (const TFileBack& e : index) {
        const auto records = ReadRecords(volumes.at(e.FilePartS));
        EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const Record& r) { return r.path == e.FilePath; }));
    }
}

TEST_F(ArchiveWriter, IndexThatNoLongerFitsGoesAloneIntoOneMoreVolume)
{
    const QString file = tmp.Write("a.txt", "abc");
    // Header, item record, piece, -3, and room for a -2 tag but not the index.
    const qint64 throughEnd = HeaderSize + 4 + 8 + 2 * LocalPathToArchive(file).size() + 4 + 4 + 19 + 4;
    // The four extra bytes are exactly the volume-change tag. With less room the end-of-items
    // record would no longer fit beside it.
    Backup({FileItem(file)}, throughEnd + 4);

    const auto volumes = VolumesByNumber(page.burned);
    ASSERT_EQ(volumes.size(), 2u);
    const QByteArray first = ReadAll(volumes.at(1));
    EXPECT_EQ(first.size(), throughEnd + 4);
    EXPECT_EQ(first.right(8), le32(TagEndOfItems) + le32(TagVolumeChange));
    const QByteArray second = ReadAll(volumes.at(2));
    // The trailer is 20 bytes: index offset, count and tag. An offset equal to HeaderSize means
    // the second volume holds nothing before its index.
    EXPECT_EQ(qFromLittleEndian<qint64>(second.constData() + second.size() - 20), HeaderSize);
    const auto index = BurnedIndex();
    ASSERT_EQ(index.size(), 1u);
    // The file ended in volume 1, and moving the index must not change that.
    EXPECT_EQ(index[0].FilePartE, 1);
}

TEST_F(ArchiveWriter, LongRunOfItemRecordsStillChangesVolumeBeforeTheLimit)
{
    // A nearly full volume, then many files without data: their item records
    // alone would carry the volume past its limit.
    QStringList items{FileItem(tmp.Write("fill.bin", PatternBytes(15000, 8)))};
    for (int i = 0; i < 30; ++i)
        items << FileItem(tmp.Write(QStringLiteral("empty-%1-with-a-fairly-long-name.txt").arg(i), {}));
    // Each item record costs 12 bytes plus two for each character of the stored path, so a writer
    // that checked the limit only when adding pieces would run past 20,000 here.
    Backup(items, 20000);

    const auto volumes = VolumesByNumber(page.burned);
    ASSERT_GE(volumes.size(), 2u);
    for (const auto& [number, path] : volumes)
        EXPECT_LE(QFileInfo(path).size(), 20000) << number;
    // The fill file and the 30 empty ones; changing volume must not lose an entry.
    EXPECT_EQ(BurnedIndex().size(), 31u);
}

TEST_F(ArchiveWriter, VanishedItemsAskOnceAtEachCheckAndLeaveNoIndexEntry)
{
    const QString kept = tmp.Write("kept.txt", "kept");
    Backup({FileItem(tmp.File("gone.txt")), FolderItem(tmp.File("gone-dir")), FileItem(kept)});

    // Before the end-of-items record and before the last burn.
    ASSERT_EQ(prompt.asked.size(), 2u);
    EXPECT_EQ(prompt.asked[0].text, "Некоторые элементы для резервного копирования не были найдены или были "
                                    "недоступны в процессе резервирования данных. Продолжить запись?");
    EXPECT_EQ(prompt.asked[0].caption, "Велмора");
    EXPECT_EQ(prompt.asked[0].flags, MessageBoxFlags::MB_YESNO | MessageBoxFlags::MB_ICONERROR);
    const auto index = BurnedIndex();
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(index[0].FilePath, LocalPathToArchive(kept));
    // Skipped items are reported by the archiver even though the index holds only the kept file.
    EXPECT_EQ(archiver->SkippedItems().size(), 2);
}

// The two cases end at the first check, one by the answer No and one because nothing is left to
// store, so a single question is expected in each.
TEST_F(ArchiveWriter, AbortEndsWithoutIndexBurnOrLastBackDateButStillSetsTheSchedule)
{
    struct Case {
        const char* what;
        QStringList items;
        int answer;
        QString message;
    } cases[] = {
        {"No to the question",
         {FileItem(tmp.File("gone")), FileItem(tmp.Write("k", "k"))},
         ModalResult::mrNo,
         "Некоторые элементы для резервного копирования не были найдены или были недоступны в процессе "
         "резервирования данных. Продолжить запись?"},
        {"every item skipped",
         {FileItem(tmp.File("gone")), FolderItem(tmp.File("gone2"))},
         ModalResult::mrOk,
         "Все элементы для резервного копировани были удалены или заблокированы. Резервное копирование прервано."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearVolumeFolder();
        clearSettings();
        prompt.asked.clear();
        prompt.Answer(c.answer);
        // The page's schedule box is off, so BackDate is expected to be written as false. That
        // differs from missing, which is why both checks stand below.
        TestBackupPage quiet(tmp.File("other-discs"));
        archiver = std::make_unique<TArchiver>();
        archiver->SetBackupPage(&quiet);
        archiver->FItems = c.items;
        archiver->StartBackUpData();

        ASSERT_EQ(prompt.asked.size(), 1u);
        EXPECT_EQ(prompt.asked[0].text, c.message);
        EXPECT_TRUE(quiet.burned.isEmpty());
        EXPECT_TRUE(archiver->Complite());
        EXPECT_FALSE(settingExists("LastBackDate"));
        EXPECT_TRUE(settingExists("BackDate"));
        EXPECT_FALSE(backDate());
        // The volume in progress stays in the data folder, without an index.
        const QStringList left = QDir(TArchiver::VolumeFolder()).entryList({"*.Holvane"}, QDir::Files);
        ASSERT_EQ(left.size(), 1);
        // The end of the file is checked because a trailer there would make the abandoned volume
        // look like a finished archive.
        EXPECT_NE(ReadAll(TArchiver::VolumeFolder() + left[0]).right(4), le32(TagTrailer));
    }
}

TEST_F(ArchiveWriter, ScheduleBoxStartsTheAgentOrRemovesItsAutostartEntry)
{
    const QString file = tmp.Write("a", "a");
    page.scheduleChecked = true;
    Backup({FileItem(file)});
    ASSERT_EQ(agent.started.size(), 1u);
    EXPECT_EQ(std::get<0>(agent.started[0]), tmp.File("program/Data/HLV"));
    // The agent gets one argument, an empty string, which is not the same as an empty argument
    // list.
    EXPECT_EQ(std::get<1>(agent.started[0]), QStringList{QString()});
    EXPECT_TRUE(backDate());
    EXPECT_TRUE(settingExists("LastBackDate"));

    // The autostart entry is made by hand so that its removal can be seen. The folder must exist
    // first, since opening a file does not create it.
    QDir().mkpath(QFileInfo(AgentAutoRunPath()).absolutePath());
    QFile(AgentAutoRunPath()).open(QIODevice::WriteOnly);
    page.scheduleChecked = false;
    // A fresh archiver runs the second backup; the count of started programs stays at 1 because
    // the launcher keeps its list across both.
    archiver = std::make_unique<TArchiver>();
    archiver->SetBackupPage(&page);
    Backup({FileItem(file)});
    EXPECT_EQ(agent.started.size(), 1u);
    EXPECT_FALSE(backDate());
    EXPECT_FALSE(QFile::exists(AgentAutoRunPath()));
}

TEST_F(ArchiveWriter, FailedOrRefusedBurnKeepsTheVolumeAndWithholdsLastBackDate)
{
    QStringList items;
    for (int i = 0; i < 3; ++i)
        items << FileItem(tmp.Write(QStringLiteral("r%1").arg(i), PatternBytes(60000, i + 1)));
    // Value 0 makes the first burn start and then fail, value 1 makes it refuse to start.
    for (int refuse : {0, 1}) {
        SCOPED_TRACE(refuse ? "burn did not start" : "burn failed");
        ClearVolumeFolder();
        clearSettings();
        TestBackupPage failing(tmp.File(QStringLiteral("discs-%1").arg(refuse)));
        (refuse ? failing.refuseBurn : failing.failBurn) = 1;
        archiver = std::make_unique<TArchiver>();
        archiver->SetBackupPage(&failing);
        archiver->FItems = items;
        // Each file is a single piece of 60000 bytes. Two would need more than 100000, so the
        // three files make three volumes.
        archiver->FMaxSize = 100000;
        archiver->StartBackUpData();

        // Only volume 1 was affected, and its file must remain because no good disc holds it.
        ASSERT_EQ(archiver->UnburnedVolumes().size(), 1);
        EXPECT_TRUE(QFile::exists(archiver->UnburnedVolumes()[0]));
        EXPECT_FALSE(settingExists("LastBackDate"));
        // The chain went on: the later volumes burned and left the data folder.
        EXPECT_EQ(QDir(TArchiver::VolumeFolder()).entryList({"*.Holvane"}, QDir::Files).size(), 1);
        // A failed burn has already left its copy, giving 3; a refused one returns before copying,
        // giving 2.
        EXPECT_EQ(failing.burned.size(), refuse ? 2 : 3);
    }
}

// The page never resets its pause flag, so only Stopper can end the wait. It is set from a timer,
// which needs the archiver to process events while it waits.
TEST_F(ArchiveWriter, StopDuringABurnEndsTheWaitEvenIfThePageNeverClearsIt)
{
    class StuckPage final : public IBackupPage {
    public:
        bool PauseByWrite() const override { return pause; }
        void SetPauseByWrite(bool v) override { pause = v; }
        bool PartBurner(const QString&) override
        {
            ++burns;
            QTimer::singleShot(0, [this] { archiver->Stopper = true; });
            return true;
        }
        bool LastBurnSucceeded() const override { return false; }
        bool ScheduleChecked() const override { return false; }
        void ShowBackupImage(TPageImage) override {}
        void ShowWriteImage(TPageImage) override {}
        bool pause = false;
        int burns = 0;
        TArchiver* archiver = nullptr;
    } stuck;
    stuck.archiver = archiver.get();
    archiver->SetBackupPage(&stuck);
    QStringList items;
    for (int i = 0; i < 3; ++i)
        items << FileItem(tmp.Write(QStringLiteral("r%1").arg(i), PatternBytes(60000, i + 1)));
    // The data would fill three volumes, so a burn count of 1 shows that nothing more was burned
    // after the stop.
    Backup(items, 100000);

    EXPECT_EQ(stuck.burns, 1);
    EXPECT_TRUE(archiver->Complite());
    EXPECT_FALSE(settingExists("LastBackDate"));
}

TEST_F(ArchiveWriter, SecondBackupOfTheDayLeavesTheFirstOnesVolumesAlone)
{
    const QString file = tmp.Write("a", "first");
    // A refused burn leaves the volume in the data folder, where the second backup of the day
    // meets its name.
    page.refuseBurn = 1;
    Backup({FileItem(file)});
    const QStringList first = QDir(TArchiver::VolumeFolder()).entryList({"*.Holvane"}, QDir::Files);
    ASSERT_EQ(first.size(), 1);
    const QDate today = QDate::currentDate();
    EXPECT_EQ(first[0], VolumeFileName(BackupBaseName(today), 1));
    const QByteArray firstBytes = ReadAll(TArchiver::VolumeFolder() + first[0]);

    tmp.Write("a", "second");
    archiver = std::make_unique<TArchiver>();
    archiver->SetBackupPage(&page);
    // The page keeps counting across archivers, so the second backup's only burn is number 2.
    // Refusing it too keeps both volumes in the folder for comparison.
    page.refuseBurn = 2;
    Backup({FileItem(file)});
    const QStringList both = QDir(TArchiver::VolumeFolder()).entryList({"*.Holvane"}, QDir::Files);
    ASSERT_EQ(both.size(), 2);
    EXPECT_EQ(ReadAll(TArchiver::VolumeFolder() + first[0]), firstBytes);
    // The second backup takes a base name with " (2)" added; the volume number stays 1 because it
    // starts a chain of its own.
    EXPECT_TRUE(both.contains(VolumeFileName(BackupBaseName(today) + " (2)", 1)));
}

TEST_F(ArchiveWriter, PackingOnSeveralCoresWritesTheSameBytes)
{
    QStringList items;
    QByteArray text;
    // Compressible text, patterned bytes and a tiny file give packing jobs of differing size, so
    // finishing order with four threads can differ from the order the volume needs.
    while (text.size() < 700000)
        text += "Строка текста для сжатия, номер " + QByteArray::number(text.size()) + "\n";
    items << FileItem(tmp.Write("text.txt", text)) << FileItem(tmp.Write("random.bin", PatternBytes(400000, 4)))
          << FileItem(tmp.Write("small.txt", "small"));
    std::vector<QByteArray> runs;
    for (int threads : {1, 4}) {
        TestBackupPage own(tmp.File(QStringLiteral("discs-%1").arg(threads)));
        archiver = std::make_unique<TArchiver>();
        archiver->SetBackupPage(&own);
        archiver->SetPackThreads(threads);
        archiver->FItems = items;
        archiver->FMaxSize = 300000;
        archiver->StartBackUpData();
        QByteArray all;
        // Skips the five leading bytes and the four-byte identifier, which changes from run to
        // run. The volume number after it is still compared.
        for (const QString& v : own.burned)
            all += ReadAll(v).mid(9); // past the archive identifier
        runs.push_back(all);
    }
    // Guards against two empty or cut-off runs passing as equal.
    EXPECT_GT(runs[0].size(), 400000);
    // EXPECT_TRUE keeps a mismatch from printing hundreds of thousands of bytes.
    EXPECT_TRUE(runs[0] == runs[1]);
}

TEST_F(ArchiveWriter, NamesHoldingABackslashAreSkippedNotMisplaced)
{
    // The C++ literal holds one backslash, which is an ordinary character in a Linux file name.
    const QString odd = tmp.Write("a\\b.txt", "x");
    const QString plain = tmp.Write("plain.txt", "y");
    Backup({FileItem(odd), FileItem(plain)});
    // The skipped name is reported as the local path, and the other file still reaches the index.
    EXPECT_EQ(archiver->SkippedItems(), QStringList{odd});
    EXPECT_EQ(BurnedIndex().size(), 1u);
}

TEST_F(ArchiveWriter, FileWhoseChecksumIsAllOnesIsStoredAndRestored)
{
    const QByteArray allOnes("\xff\xff\xff\xff", 4);
    // Four ff bytes cancel the all-ones start value and leave 0, whose inversion is 0xFFFFFFFF. A
    // writer that took this value as a sign of a failed read would skip a sound file.
    ASSERT_EQ(Crc(allOnes), 0xFFFFFFFFu);
    const QString file = tmp.Write("ones.bin", allOnes);
    Backup({FileItem(file)});
    EXPECT_TRUE(archiver->SkippedItems().isEmpty());
    EXPECT_TRUE(prompt.asked.empty());
    const auto index = BurnedIndex();
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(index[0].CRC32, qint64(0xFFFFFFFFu));

    const QString target = tmp.File("restored");
    QDir().mkpath(target);
    EXPECT_TRUE(Restore(target).DamagedFiles().isEmpty());
    // The full original path is recreated below the target, so the restored file is found at
    // target plus the absolute source path.
    EXPECT_EQ(ReadAll(target + file), allOnes);
}
