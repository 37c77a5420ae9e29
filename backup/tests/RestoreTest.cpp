// Reading the index, asking for volumes, the restore order, the overwrite
// modes, where entries of several drives go, and replacing existing files.

#include "backup/Compressor.h"
#include "backup/tests/ArchiveTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace archive_test;
using testing_support::PatternBytes;
using testing_support::ReadAll;

namespace {

// Exercises restoring from two sides. The RestoreVolumes tests make a real three-volume backup and
// watch which volumes the archiver asks for, with the test page answering from its volumes map or
// from a script of replies. The RestoreRules tests write small one-volume archives with chosen
// paths, times and contents, and check where files land and which existing files are replaced.
// Both read the outcome from DamagedFiles, from the page's recorded requests and from the files on
// disk.
const QString NeedPart = QStringLiteral("Для продолжения укажите часть номер ");
const QString SelectLast = QStringLiteral("Для продолжения, выберите последний файл данных");
const QString WrongArchive = QStringLiteral("Неверный идентификатор архива. Выберите другой файл.");
const QString NotBackup =
    QStringLiteral("Указанный файл не является файлом резервного копирования данных. Выберите другой файл.");

// ReadWrite opens the file without truncating it, so the content stays and just the time changes.
// A failed ASSERT leaves this helper, not the test that called it.
void setModified(const QString& path, const QDateTime& when)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
}

class RestoreVolumes : public ArchiveTest {
protected:
    // Volume 1 holds a small file and the start of the filler, which ends in
    // volume 2; the next file starts in volume 2 and ends in volume 3.
    void BackupThreeVolumes()
    {
        small = tmp.Write("src/small.txt", "small");
        filler = tmp.Write("src/filler.bin", PatternBytes(120000, 6));
        spanning = tmp.Write("src/spanning.bin", PatternBytes(60000, 5));
        // The files have 5, 120000 and 60000 bytes. The tests depend on how these fall across the
        // volumes, so the layout is asserted below: after a change of sizes or patterns, it fails
        // here instead of in a confusing place later.
        Backup({FileItem(small), FileItem(filler), FileItem(spanning)}, 100000);
        ASSERT_EQ(restorePage.volumes.size(), 3u);
        const auto index = BurnedIndex();
        ASSERT_EQ(index.size(), 3u);
        ASSERT_EQ(index[0].FilePartE, 1);
        ASSERT_EQ(index[1].FilePartE, 2);
        ASSERT_EQ(index[2].FilePartS, 2);
        ASSERT_EQ(index[2].FilePartE, 3);
        target = tmp.File("target");
        QDir().mkpath(target);
    }

    // The first three are absolute paths of the source files. Since they start with a slash,
    // target + path is where a file lands when restored below target.
    QString small, spanning, filler, target;
};

// Needs no prepared volumes: each test writes its own archive and registers it as volume 1.
class RestoreRules : public ArchiveTest {};

} // namespace

TEST_F(RestoreVolumes, FirstVolumeGivenAsksForTheLastFileAndReadsItsIndex)
{
    BackupThreeVolumes();
    // The index comes from the last volume. Given volume 1, the archiver makes one request, and
    // the page's archive path moves on to volume 3.
    EXPECT_TRUE(reader->FillRestoreList(restorePage.volumes.at(1)));
    EXPECT_EQ(restorePage.requests, QStringList{SelectLast});
    EXPECT_EQ(restorePage.archivePath, restorePage.volumes.at(3));
    EXPECT_EQ(reader->RestoreList.size(), 3u);
    for (const TFileBack& e : reader->RestoreList)
        EXPECT_TRUE(e.Restore);

    // Cancel gives no index.
    auto another = std::make_unique<TArchiver>();
    // This page has neither volumes nor a script, so the request for the last file gets no path.
    TestRestorePage cancelling;
    another->SetRestorePage(&cancelling);
    EXPECT_FALSE(another->FillRestoreList(restorePage.volumes.at(2)));
    EXPECT_EQ(cancelling.requests, QStringList{SelectLast});
    EXPECT_TRUE(another->RestoreList.empty());
}

TEST_F(RestoreVolumes, EachVolumeChangeAsksForItsPartByNumber)
{
    BackupThreeVolumes();
    TArchiver& r = Restore(target);
    EXPECT_TRUE(r.DamagedFiles().isEmpty());
    // Restore order is by last volume: the small file (volume 1), then the
    // filler, then the spanning file from volume 2 on into volume 3.
    EXPECT_EQ(restorePage.requests, (QStringList{NeedPart + "1", NeedPart + "2", NeedPart + "3"}));
    for (const QString& f : {small, filler, spanning})
        EXPECT_EQ(ReadAll(target + f), ReadAll(f));
}

TEST_F(RestoreVolumes, OtherArchivesAndOtherFilesAreRefusedAndAskedAgain)
{
    BackupThreeVolumes();
    // A volume of another backup, made the same way.
    TestBackupPage otherPage(tmp.File("other-discs"));
    // A second archiver with its own page yields a valid volume that belongs to a different
    // archive.
    TArchiver other;
    other.SetBackupPage(&otherPage);
    other.FItems = {FileItem(small)};
    other.StartBackUpData();
    ASSERT_EQ(otherPage.burned.size(), 1);
    const QString notAVolume = tmp.Write("notes.txt", "just some text");

    // The replies are used in order: a foreign volume, a plain text file, then the right volume 1.
    restorePage.script = {otherPage.burned[0], notAVolume, restorePage.volumes.at(1)};
    TArchiver& r = Restore(target);
    EXPECT_TRUE(r.DamagedFiles().isEmpty());
    // The next lines index the first three requests, so a shorter list has to end the test here.
    ASSERT_GE(restorePage.requests.size(), 3);
    EXPECT_EQ(restorePage.requests[0], NeedPart + "1");
    // The two refusals differ. A foreign volume changes the text of the next request to
    // WrongArchive, while a file that is no backup raises a warning box, after which the part is
    // asked for by number again.
    EXPECT_EQ(restorePage.requests[1], WrongArchive);
    EXPECT_EQ(restorePage.requests[2], NeedPart + "1");
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0].text, NotBackup);
    EXPECT_EQ(prompt.asked[0].flags, MessageBoxFlags::MB_OK | MessageBoxFlags::MB_ICONWARNING);
    EXPECT_EQ(ReadAll(target + spanning), ReadAll(spanning));
}

TEST_F(RestoreVolumes, CancellingTheRequestForPartTwoKeepsWhatPartOneRestored)
{
    BackupThreeVolumes();
    // nullopt stands for cancelling, here at the request for part 2.
    restorePage.script = {restorePage.volumes.at(1), std::nullopt};
    TArchiver& r = Restore(target);
    EXPECT_TRUE(r.Stopper);
    // A cancelled restore still counts as finished: Stopper and Complite are both true.
    EXPECT_TRUE(r.Complite());
    EXPECT_EQ(ReadAll(target + small), "small");
    // This file begins in volume 2, which was not reached, so it is neither created nor listed as
    // damaged.
    EXPECT_FALSE(QFileInfo::exists(target + spanning));
    // The filler was cut off at the end of part 1: listed, kept as far as it came.
    EXPECT_EQ(r.DamagedFiles(), QStringList{target + filler});
    EXPECT_LT(QFileInfo(target + filler).size(), 120000);
}

TEST_F(RestoreVolumes, CancellingInsideASpanningFileListsItAndKeepsTheOriginal)
{
    BackupThreeVolumes();
    // The spanning file exists at its place with other content.
    tmp.Write("src/spanning.bin", "the user's newer version");
    // Parts 1 and 2 are supplied and part 3 is cancelled, so the restore stops after the spanning
    // file's first pieces were read and before its end.
    restorePage.script = {restorePage.volumes.at(1), restorePage.volumes.at(2), std::nullopt};
    TArchiver& r = Restore();
    EXPECT_EQ(r.DamagedFiles(), QStringList{spanning});
    // The partly read copy must not take the place of a file that already exists.
    EXPECT_EQ(ReadAll(spanning), "the user's newer version");
}

TEST_F(RestoreRules, OverwriteModesCompareTheLocalFileTheRightWayRound)
{
    const QDateTime archived(QDate(2020, 6, 1), QTime(12, 0));
    const QString dir = tmp.File("place");
    QDir().mkpath(dir);
    // The values index names, items and Case::restored, so all four must keep the same order.
    enum Local { Missing, Older, Same, Newer };
    const QString names[] = {"missing", "older", "same", "newer"};
    std::vector<ItemSpec> items;
    for (const QString& n : names)
        items.push_back(
            {LocalPathToArchive(dir + u'/' + n), "archived " + n.toUtf8(), true, DateTimeToArchive(archived)});
    const QString volume = tmp.File("modes.Holvane");
    WriteArchive(volume, items);
    restorePage.volumes = {{1, volume}};

    // A file with the archived time is replaced in both modes 2 and 3: mode 2 spares just the
    // newer local file, mode 3 just the older one. Mode 1 writes only what is missing, and mode 0
    // writes everything.
    struct Case {
        int mode;
        bool restored[4]; // Missing, Older, Same, Newer
    } cases[] = {
        {0, {true, true, true, true}},
        {1, {true, false, false, false}},
        {2, {true, true, true, false}}, // replace only older files
        {3, {true, false, true, true}}, // replace only newer files
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // The local files are reset for each mode, since the previous mode may have replaced them.
        // The loop starts at Older because Missing must have no local file.
        for (int l = Older; l <= Newer; ++l) {
            const QString path = tmp.Write("place/" + names[l], "local");
            // With the archived time at 12:00, the local files get 11:00, 12:00 and 13:00.
            setModified(path, archived.addSecs(l == Older ? -3600 : l == Newer ? 3600 : 0));
        }
        // Every mode restores the missing file, so it has to be removed again before the next one.
        QFile::remove(dir + "/missing");
        reader = std::make_unique<TArchiver>();
        reader->SetRestorePage(&restorePage);
        TArchiver& r = Restore(QString(), c.mode);
        qint64 expectedTotal = 0;
        for (int l = Missing; l <= Newer; ++l) {
            const QByteArray content = ReadAll(dir + u'/' + names[l]);
            EXPECT_EQ(content, c.restored[l] ? "archived " + names[l].toUtf8() : "local") << names[l].toStdString();
            if (c.restored[l])
                expectedTotal += items[l].content.size();
        }
        // The progress maximum counts just the files that will be written. In mode 1 that is
        // "archived missing", 16 bytes; in mode 2 it is 16 + 14 + 13 = 43.
        EXPECT_EQ(r.ProgressMAX_Files(), expectedTotal);
        EXPECT_TRUE(r.DamagedFiles().isEmpty());
    }
}

TEST_F(RestoreRules, EntriesOfSeveralDrivesGetADriveFolderOneDriveNone)
{
    const QString target = tmp.File("R");
    // stored and expected run in parallel. With C: and D: in one archive, C:\Docs\a.txt goes to
    // /C/Docs/a.txt; with C: alone it goes to /Docs/a.txt. A path without a drive letter gets no
    // drive folder even beside C:.
    struct Case {
        const char* what;
        std::vector<QString> stored;
        std::vector<QString> expected;
    } cases[] = {
        {"C: and D:", {"C:\\Docs\\a.txt", "D:\\b.txt"}, {"/C/Docs/a.txt", "/D/b.txt"}},
        {"all on C:", {"C:\\Docs\\a.txt", "C:\\b.txt"}, {"/Docs/a.txt", "/b.txt"}},
        {"this system's and C:", {"\\home\\a.txt", "C:\\b.txt"}, {"/home/a.txt", "/C/b.txt"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Files left by the previous case could otherwise satisfy this one's checks.
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        // Each entry's content is its own stored path, so a file restored to the wrong place
        // shows.
        std::vector<ItemSpec> items;
        for (const QString& s : c.stored)
            items.push_back({s, s.toUtf8(), true, 0});
        const QString volume = tmp.File(QStringLiteral("drives%1.Holvane").arg(++n));
        WriteArchive(volume, items);
        restorePage.volumes = {{1, volume}};
        reader = std::make_unique<TArchiver>();
        reader->SetRestorePage(&restorePage);
        TArchiver& r = Restore(target);
        EXPECT_TRUE(r.DamagedFiles().isEmpty()) << r.DamagedFiles().join(", ").toStdString();
        for (size_t i = 0; i < c.stored.size(); ++i)
            EXPECT_EQ(ReadAll(target + c.expected[i]), c.stored[i].toUtf8()) << c.expected[i].toStdString();
    }
}

TEST_F(RestoreRules, ADriveOfTheOtherSystemHasNoOriginalPlaceHere)
{
    const QString volume = tmp.File("c.Holvane");
    WriteArchive(volume, {{"C:\\Windows\\win.ini", "[fonts]", true, 0}});
    restorePage.volumes = {{1, volume}};
    const QString cwdBefore = QDir::currentPath();
    TArchiver& r = Restore();
    // With no local path to name, the list shows the archived path unchanged.
    EXPECT_EQ(r.DamagedFiles(), QStringList{"C:\\Windows\\win.ini"});
    EXPECT_EQ(restorePage.badLists.size(), 1u);
    // Where a colon is allowed in file names, C: would pass as a relative folder and land below
    // the working folder.
    EXPECT_FALSE(QFileInfo::exists(cwdBefore + "/C:"));
}

TEST_F(RestoreRules, DamagedCopyNeverReplacesAnExistingFileButStandsInForAMissingOne)
{
    const QString dir = tmp.File("place");
    const QString present = tmp.Write("place/present.bin", "the user's own copy");
    const QString absent = dir + "/absent.bin";
    const QByteArray content = PatternBytes(5000, 3);
    const QString volume = tmp.File("bad.Holvane");
    const auto index = WriteArchive(
        volume, {{LocalPathToArchive(present), content, true, 0}, {LocalPathToArchive(absent), content, true, 0}});
    // Spoil the second half of each zlib stream.
    QByteArray bytes = ReadAll(volume);
    for (const TFileBack& e : index) {
        // Skips 28 bytes of fixed fields and two bytes per path character to reach the piece's
        // data. For a path of 30 characters that is SPos + 88.
        const qint64 pieceData = e.SPos + 4 + 8 + 2 * e.FilePath.size() + 4 + 4 + 8;
        // XOR with a nonzero value is certain to change the byte, whatever it held.
        bytes[pieceData + 100] = char(bytes[pieceData + 100] ^ 0x55);
    }
    QFile f(volume);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    // Closing flushes the buffered bytes before the restore opens the volume by its path.
    f.close();
    restorePage.volumes = {{1, volume}};

    TArchiver& r = Restore();
    EXPECT_EQ(r.DamagedFiles(), (QStringList{present, absent}));
    ASSERT_EQ(restorePage.badLists.size(), 1u);
    EXPECT_EQ(ReadAll(present), "the user's own copy");
    // Where there was nothing, the damaged copy is kept, as long as the file.
    EXPECT_EQ(QFileInfo(absent).size(), content.size());
    // Hidden files are counted too, so a temporary copy left behind would make more than two.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(RestoreRules, EmptyFileRestoresEmptyWithItsTimeAndIsNotListed)
{
    // The milliseconds are set on purpose: they must survive the conversion to the archive's time
    // and back.
    const QDateTime when(QDate(2018, 8, 8), QTime(8, 8, 8, 888));
    const QString path = tmp.File("place/empty");
    const QString volume = tmp.File("e.Holvane");
    WriteArchive(volume, {{LocalPathToArchive(path), {}, true, DateTimeToArchive(when)}});
    restorePage.volumes = {{1, volume}};
    TArchiver& r = Restore();
    EXPECT_TRUE(r.DamagedFiles().isEmpty());
    EXPECT_TRUE(QFileInfo(path).isFile());
    EXPECT_EQ(QFileInfo(path).size(), 0);
    EXPECT_EQ(QFileInfo(path).lastModified(), when);
}
