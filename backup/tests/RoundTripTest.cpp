// Back up a tree over several volumes through the test page, restore it, and
// find every file byte-identical with its modification time, at its own place
// and below a chosen folder.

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

// Backs up a generated tree into several volumes and restores it with the test page handing over
// the volumes. The fixture's constructor builds the tree on disk and keeps the expected contents
// and times in files, which ExpectRestoredUnder later compares with the result. Tests that alter
// the tree work on a copy of an entry, so files still describes the state at backup time. The last
// test uses one file of 300 MiB instead, made and checked in chunks.
struct TreeFile {
    QString rel;
    QByteArray content;
    QDateTime modified;
};

class RoundTrip : public ArchiveTest {
protected:
    RoundTrip()
    {
        QByteArray text;
        // Each line carries the text's length so far, so no two lines are alike although the text
        // is repetitive.
        while (text.size() < 300000)
            text += "Отчёт за " + QByteArray::number(text.size()) + " год, строка с пробелами.\n";
        // Covers empty files, sizes just below and exactly at 64 KiB, larger files, and names with
        // spaces and Cyrillic letters. One test picks entries 3 and 4 by index, so new entries
        // belong at the end.
        files = {
            {"empty.txt", {}, {}},
            {"exact 65535.bin", PatternBytes(65535, 1), {}},
            {"exact 65536.bin", PatternBytes(65536, 2), {}},
            {"Мои документы/отчёт за год.txt", text, {}},
            {"папка с пробелами/вложенная/файл 1.bin", PatternBytes(200000, 3), {}},
            {"папка с пробелами/пустой файл", {}, {}},
        };
        // The empty name is the source folder itself. The last folder holds no file, so it can
        // come back only through its own folder item.
        folders = {"", "Мои документы", "папка с пробелами", "папка с пробелами/вложенная", "пустая папка"};
        src = tmp.File("src");
        for (const QString& f : folders)
            QDir().mkpath(src + u'/' + f);
        int minute = 0;
        for (TreeFile& f : files) {
            // Each file gets its own minute, from 03:01:05.678 up to 03:06:05.678, so a time given
            // to the wrong file shows.
            f.modified = QDateTime(QDate(2019, 1, 2), QTime(3, ++minute, 5, 678));
            Write(f);
        }
    }

    // A separate void method because gtest's ASSERT macros return from the function they stand in
    // and cannot be used in a constructor. A failure ends this call but not the caller.
    void Write(const TreeFile& f)
    {
        const QString path = src + u'/' + f.rel;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(f.content), f.content.size());
        ASSERT_TRUE(file.setFileTime(f.modified, QFileDevice::FileModificationTime));
    }

    QStringList Items() const
    {
        QStringList items;
        // cleanPath removes the trailing slash that the empty folder name leaves.
        for (const QString& f : folders)
            items << FolderItem(QDir::cleanPath(src + u'/' + f));
        // The second argument is the first part of the relative path: for "папка с
        // пробелами/вложенная/файл 1.bin" it is "папка с пробелами", for a file directly in the
        // source folder its own name.
        for (const TreeFile& f : files)
            items << FileItem(src + u'/' + f.rel, f.rel.section(u'/', 0, 0));
        return items;
    }

    // base is the place that corresponds to src: src itself after a restore in place, target + src
    // after one to a chosen folder. A missing file ends the check at once.
    void ExpectRestoredUnder(const QString& base)
    {
        for (const TreeFile& f : files) {
            const QString path = base + u'/' + f.rel;
            SCOPED_TRACE(path.toStdString());
            ASSERT_TRUE(QFileInfo(path).isFile());
            // EXPECT_TRUE on the comparison, not EXPECT_EQ, keeps a mismatch from printing
            // hundreds of kilobytes.
            EXPECT_TRUE(ReadAll(path) == f.content);
            EXPECT_EQ(QFileInfo(path).lastModified(), f.modified);
        }
        for (const QString& f : folders)
            EXPECT_TRUE(QFileInfo(base + u'/' + f).isDir()) << f.toStdString();
    }

    QString src;
    std::vector<TreeFile> files;
    QStringList folders;
};

} // namespace

TEST_F(RoundTrip, TreeOverSeveralVolumesRestoresToAChosenFolder)
{
    Backup(Items(), 120000);
    ASSERT_GE(restorePage.volumes.size(), 3u);

    const QString target = tmp.File("restored");
    QDir().mkpath(target);
    TArchiver& r = Restore(target);
    EXPECT_TRUE(r.DamagedFiles().isEmpty()) << r.DamagedFiles().join("\n").toStdString();
    EXPECT_TRUE(restorePage.badLists.empty());
    EXPECT_TRUE(r.Complite());
    // One source drive: the archived path continues directly below the target.
    ExpectRestoredUnder(target + src);
    qint64 total = 0;
    for (const TreeFile& f : files)
        total += f.content.size();
    // The announced maximum and the bytes counted during the restore must both equal the sum of
    // the original sizes, not the compressed ones.
    EXPECT_EQ(r.ProgressMAX_Files(), total);
    EXPECT_EQ(r.Progress_Bytes(), total);
    // Nothing but the restored tree appeared in the target.
    EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"tmp"});
}

TEST_F(RoundTrip, PiecesStoredRawRestoreAsWell)
{
    // Only the writing side is told to leave out compression; the test sets nothing for the
    // restore, which has to cope with raw pieces by itself.
    archiver->FUseCompress = false;
    Backup(Items(), 120000);
    ASSERT_GE(restorePage.volumes.size(), 3u);
    // With compression off, the byte at offset 4 of every volume is zero.
    for (const auto& [number, path] : restorePage.volumes)
        EXPECT_EQ(ReadAll(path).at(4), '\0') << number;
    const QString target = tmp.File("restored");
    QDir().mkpath(target);
    TArchiver& r = Restore(target);
    EXPECT_TRUE(r.DamagedFiles().isEmpty()) << r.DamagedFiles().join("\n").toStdString();
    ExpectRestoredUnder(target + src);
}

TEST_F(RoundTrip, TreeRestoresToItsOwnPlaceOverChangedAndMissingFiles)
{
    Backup(Items(), 120000);
    QFile::remove(src + u'/' + files[3].rel);
    // A copy, so that files[4] keeps the backed-up content and time for the comparison at the end.
    TreeFile changed = files[4];
    changed.content = "changed since the backup";
    changed.modified = QDateTime::currentDateTime();
    Write(changed);
    // No file restore would bring this folder back as a side effect, so it tests the folder item
    // itself.
    QDir(src + "/пустая папка").removeRecursively();

    TArchiver& r = Restore();
    EXPECT_TRUE(r.DamagedFiles().isEmpty()) << r.DamagedFiles().join("\n").toStdString();
    ExpectRestoredUnder(src);
    // No temporary copies stay beside the restored files.
    EXPECT_EQ(QDir(src + "/папка с пробелами/вложенная").entryList(QDir::Files | QDir::Hidden),
              QStringList{"файл 1.bin"});
}

TEST_F(RoundTrip, FileOfSeveralHundredMegabytesSpansVolumesAndRestoresIntact)
{
    // Generated, never committed: 4-KB blocks of noise, each stamped with its
    // number so that every piece differs and a piece out of place shows.
    const qint64 size = qint64(300) << 20;
    const QByteArray noise = PatternBytes(4096, 77);
    // Builds any stretch of the file from its offset alone, so nothing has to be kept for the
    // comparison. at must be a multiple of 4096: for at = 1 MiB and i = 4096 the block number is
    // 257. The min shortens the last block if length is not a multiple.
    auto chunk = [&](qint64 at, qint64 length) {
        QByteArray out(length, Qt::Uninitialized);
        for (qint64 i = 0; i < length; i += 4096) {
            QByteArray block = noise;
            const qint64 number = (at + i) / 4096;
            std::memcpy(block.data(), &number, sizeof number);
            std::memcpy(out.data() + i, block.constData(), size_t(std::min<qint64>(4096, length - i)));
        }
        return out;
    };
    const QString big = tmp.File("big.bin");
    {
        // The braces close the file, so all its bytes are written before the backup reads it.
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (qint64 at = 0; at < size; at += 1 << 20)
            ASSERT_EQ(f.write(chunk(at, 1 << 20)), 1 << 20);
    }
    const QString small = tmp.Write("after.txt", "after the big one");
    Backup({FileItem(big), FileItem(small)}, 8 << 20);
    ASSERT_GE(restorePage.volumes.size(), 3u);
    // With the source gone, the restored bytes can come only from the volumes.
    QFile::remove(big);

    const QString target = tmp.File("restored");
    QDir().mkpath(target);
    TArchiver& r = Restore(target);
    EXPECT_TRUE(r.DamagedFiles().isEmpty());
    QFile restored(target + big);
    ASSERT_TRUE(restored.open(QIODevice::ReadOnly));
    ASSERT_EQ(restored.size(), size);
    // Reading in steps of 1 MiB compares the 300 MiB without holding the whole file in memory.
    for (qint64 at = 0; at < size; at += 1 << 20)
        ASSERT_TRUE(restored.read(1 << 20) == chunk(at, 1 << 20)) << "at " << at;
    EXPECT_EQ(ReadAll(target + small), "after the big one");
}
