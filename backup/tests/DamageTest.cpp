// Damaged, truncated, foreign and hostile volumes: one bad entry is listed and
// the rest restore; nothing is written outside the target; nothing crashes.

#include "backup/Compressor.h"
#include "backup/tests/ArchiveTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>

using namespace archive_test;
using namespace HolvaneFormat;
using testing_support::PatternBytes;
using testing_support::ReadAll;

namespace {

// Returns void because the ASSERT macros need it. A failed assertion leaves this helper but not
// the test that called it.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Every file below folder with its content, for "nothing changed here".
std::map<QString, QByteArray> snapshot(const QString& folder)
{
    std::map<QString, QByteArray> out;
    // The System filter also lists broken links, and without the FollowSymlinks flag the iterator
    // does not descend into linked folders. A link planted by a restore therefore shows up as an
    // entry of its own.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        // isFile looks through links, so a link to a file is recorded with the content of the file
        // it points to, and a link to a folder gets the placeholder.
        out[p] = it.fileInfo().isFile() ? ReadAll(p) : QByteArray("<folder or link>");
    }
    return out;
}

// Fixture with an empty target folder next to an outside folder that holds a sentinel file. Both
// lie under the same temporary folder, so one snapshot of that folder shows writes that leave the
// target.
class Damage : public ArchiveTest {
protected:
    Damage()
    {
        target = tmp.File("target");
        outside = tmp.File("outside");
        QDir().mkpath(target);
        tmp.Write("outside/sentinel.txt", "untouched");
    }

    // Restores archive (one volume) into the target; returns whether the
    // index was read.
    bool RestoreInto(const QString& volume, bool original = false)
    {
        // A new page and reader for every call keep requests and damage lists of an earlier
        // restore out of the checks. The index must be read before Restore, and if that fails
        // nothing is restored.
        restorePage = TestRestorePage();
        restorePage.volumes = {{1, volume}};
        reader = std::make_unique<TArchiver>();
        reader->SetRestorePage(&restorePage);
        if (!reader->FillRestoreList(volume))
            return false;
        // An empty target sends the files to the paths stored in the archive.
        Restore(original ? QString() : target);
        return true;
    }

    // Everything outside the target is as it was.
    void ExpectNothingOutside(const std::map<QString, QByteArray>& before)
    {
        // Entries below the target are removed from the new snapshot but not from the old one, so
        // the old one must be taken while the target is empty. The target folder itself stays in
        // both.
        auto after = snapshot(tmp.Path());
        for (auto it = after.begin(); it != after.end();)
            it = it->first.startsWith(target + u'/') ? after.erase(it) : std::next(it);
        EXPECT_EQ(after, before);
    }

    // Neither path ends in a slash, so target plus an absolute local path gives the place where
    // that file is restored.
    QString target, outside;
};

} // namespace

TEST_F(Damage, OneFlippedByteInAPieceListsExactlyThatFile)
{
    QStringList items;
    QStringList paths;
    for (int i = 0; i < 4; ++i) {
        // The second argument differs per file, so that content restored under the wrong name
        // would not match.
        paths << tmp.Write(QStringLiteral("src/f%1.bin").arg(i), PatternBytes(100000, 20 + i));
        items << FileItem(paths.last());
    }
    Backup(items);
    ASSERT_EQ(page.burned.size(), 1);
    const auto index = BurnedIndex();
    ASSERT_EQ(index.size(), 4u);

    // A byte in the middle of the second piece of the third file.
    const QString volume = page.burned[0];
    QByteArray bytes = ReadAll(volume);
    const TFileBack& hit = index[2];
    // Skips the item record: a 4-byte tag, an 8-byte text length and two bytes per character of
    // the path. A path of 4 characters, for example, takes 4 + 8 + 8 = 20 bytes.
    qint64 at = hit.SPos + 4 + 8 + 2 * hit.FilePath.size();
    // A piece starts with a 4-byte tag and a 4-byte stored length. The length is read at offset 4,
    // and 8 plus that length leads to the next piece.
    at += 8 + qFromLittleEndian<qint32>(bytes.constData() + at + 4); // past the first piece
    // Passes the tag and stored length of the second piece, then its raw length, and goes 2000
    // bytes into the compressed stream. The length fields stay intact, so the reader can still
    // find the following pieces.
    at += 8 + 8 + 2000;
    bytes[at] = char(bytes[at] ^ 0x01);
    writeFile(volume, bytes);

    TArchiver& r = Restore(target);
    EXPECT_EQ(r.DamagedFiles(), QStringList{target + paths[2]});
    // The page must be given the list once, with the same single file that DamagedFiles reports.
    ASSERT_EQ(restorePage.badLists.size(), 1u);
    EXPECT_EQ(restorePage.badLists[0], QStringList{target + paths[2]});
    for (int i : {0, 1, 3})
        EXPECT_TRUE(ReadAll(target + paths[i]) == ReadAll(paths[i])) << i;
    // The damaged file keeps its length: the lost piece is held by zeros.
    EXPECT_EQ(QFileInfo(target + paths[2]).size(), 100000);
}

TEST_F(Damage, TruncatedLastVolumeIsNoLastVolumeAndRestoresNothing)
{
    const QString file = tmp.Write("src/a.txt", "abc");
    Backup({FileItem(file)});
    const QString volume = page.burned[0];
    const QByteArray bytes = ReadAll(volume);
    const auto before = snapshot(tmp.Path());
    // The numbers are bytes removed from the end. The last two leave just 13 and 2 bytes of the
    // volume.
    for (int cut : {1, 4, 20, int(bytes.size()) - 13, int(bytes.size()) - 2}) {
        SCOPED_TRACE(cut);
        writeFile(volume, bytes.left(bytes.size() - cut));
        // Page, reader and prompt start afresh for each cut, so the sum of requests and questions
        // below counts this cut alone.
        restorePage = TestRestorePage();
        reader = std::make_unique<TArchiver>();
        reader->SetRestorePage(&restorePage);
        prompt.asked.clear();
        EXPECT_FALSE(reader->FillRestoreList(volume));
        EXPECT_TRUE(reader->RestoreList.empty());
        // Either it is asked for the last file (and cancelled), or it is no volume at all.
        EXPECT_EQ(restorePage.requests.size() + prompt.asked.size(), 1u);
    }
    // The loop rewrote the volume itself, so the whole bytes go back before the snapshots are
    // compared.
    writeFile(volume, bytes);
    ExpectNothingOutside(before);
}

TEST_F(Damage, TruncatedEarlierVolumeDamagesOnlyWhatLayBeyondTheCut)
{
    QStringList paths;
    QStringList items;
    for (int i = 0; i < 3; ++i) {
        paths << tmp.Write(QStringLiteral("src/f%1.bin").arg(i), PatternBytes(40000, 30 + i));
        items << FileItem(paths.last());
    }
    // Three files of 40000 bytes against a limit of 100000 are meant to spill into a second
    // volume; the assertion below makes sure they did.
    Backup(items, 100000);
    ASSERT_EQ(restorePage.volumes.size(), 2u);
    // The index is read while the volumes are still whole, because the cut is placed by the second
    // file's position.
    const auto index = BurnedIndex();
    // Cut volume 1 inside the second file's data.
    const QString first = restorePage.volumes.at(1);
    // Keeps the first file's record in full and 2000 bytes from the start of the second file's
    // record. The third file is left without an expectation.
    writeFile(first, ReadAll(first).left(index[1].SPos + 2000));

    TArchiver& r = Restore(target);
    EXPECT_TRUE(r.DamagedFiles().contains(target + paths[1]));
    EXPECT_FALSE(r.DamagedFiles().contains(target + paths[0]));
    EXPECT_TRUE(ReadAll(target + paths[0]) == ReadAll(paths[0]));
}

TEST_F(Damage, HostileVolumesWriteNothingOutsideTheTargetAndCrashNothing)
{
    // Recipe for one volume: a case adds records to v and entries to index, and may set trailer or
    // patch to falsify the parts written after them. Records and entries are kept apart so that
    // they can contradict each other.
    struct Built {
        VolumeBytes v;
        std::vector<TFileBack> index;
        // The trailer's offset and count from the real ones.
        std::function<std::pair<qint64, qint64>(qint64 offset, qint64 count)> trailer;
        // Runs on the finished bytes. The given offset is that of the first index entry, which
        // belongs to the sound item.
        std::function<void(QByteArray&, qint64 indexOffset)> patch;
    };
    // Makes a consistent entry for a file lying wholly in volume 1. Size and content are separate
    // arguments, so a case can claim a size that its data does not have.
    auto entry = [](const QString& path, qint64 spos, qint64 size, const QByteArray& content = {}) {
        TFileBack e;
        e.FilePath = path;
        e.FilePartS = e.FilePartE = 1;
        e.IsFile = true;
        e.SPos = spos;
        e.Size = size;
        e.CRC32 = Crc(content);
        e.ParentPath = "NONE";
        return e;
    };
    // An item with its record and pieces, indexed as it is.
    auto item = [&](Built& b, const QString& path, const QByteArray& content) -> TFileBack& {
        // Taken before anything is written, since the index must point at the tag that opens the
        // record.
        const qint64 pos = b.v.Size();
        b.v.I32(TagFile).Text(path);
        // Cuts content into pieces of at most PieceSize; empty content gets a record without
        // pieces.
        for (qint64 at = 0; at < content.size(); at += PieceSize)
            b.v.Piece(content.mid(at, PieceSize));
        b.index.push_back(entry(path, pos, content.size(), content));
        // The reference lets a case falsify one field after the sound entry is made. It points
        // into the vector, so it is valid just until the next entry is added.
        return b.index.back();
    };
    // A record written by hand, indexed under path.
    auto raw = [&](Built& b, const QString& path, qint64 size,
                   const std::function<void(VolumeBytes&)>& write) -> TFileBack& {
        // The entry goes in before write runs, so v.Size() is still the start of the record.
        // Without content its checksum is that of no bytes, 0.
        b.index.push_back(entry(path, b.v.Size(), size));
        write(b.v);
        return b.index.back();
    };
    const QString good = "\\good.txt";
    const QByteArray zlibAbc = QByteArray::fromHex("78da4b4c4a0600024d0127");

    // With indexReadable false the whole volume must be refused with one message. With true, the
    // sound file must be restored and one other listed as damaged. The original flag restores to
    // the archived paths instead of the target.
    struct Case {
        const char* what;
        std::function<void(Built&)> build;
        bool indexReadable;
        bool original = false;
    };
    // The first cases aim at a file named escape.txt by different spellings of a path that climbs
    // or is malformed; the checks after each restore look for that name. The later ones falsify
    // entry fields, records, the trailer and the index in turn.
    const Case cases[] = {
        {"parent part in the drive place", [&](Built& b) { item(b, "..\\escape.txt", "x"); }, true},
        {"parent parts on the way", [&](Built& b) { item(b, "\\..\\..\\escape.txt", "x"); }, true},
        {"parent parts after a folder", [&](Built& b) { item(b, "\\a\\..\\..\\..\\escape.txt", "x"); }, true},
        {"a slash inside a part", [&](Built& b) { item(b, "\\a/..\\..\\escape.txt", "x"); }, true},
        {"a path of this system's own form", [&](Built& b) { item(b, "/tmp/escape.txt", "x"); }, true},
        {"an empty part", [&](Built& b) { item(b, "\\a\\\\escape.txt", "x"); }, true},
        {"a drive then parent parts", [&](Built& b) { item(b, "C:\\..\\escape.txt", "x"); }, true},
        {"parent parts to the original place", [&](Built& b) { item(b, "\\..\\escape.txt", "x"); }, true, true},
        {"a dot part", [&](Built& b) { item(b, "\\.\\escape.txt", "x"); }, true},
        {"first volume 0", [&](Built& b) { item(b, "\\v0.txt", "x").FilePartS = 0; }, true},
        {"last volume far beyond", [&](Built& b) { item(b, "\\vmax.txt", "x").FilePartE = 0x7FFFFFFF; }, true},
        {"last volume before the first", [&](Built& b) { item(b, "\\vrev.txt", "x").FilePartS = 2; }, true},
        {"record position negative", [&](Built& b) { item(b, "\\neg.txt", "x").SPos = -8; }, true},
        {"record position beyond the volume", [&](Built& b) { item(b, "\\far.txt", "x").SPos = qint64(1) << 40; },
         true},
        {"negative size", [&](Built& b) { item(b, "\\negsize.txt", "x").Size = -1; }, true},
        {"checksum with a high half", [&](Built& b) { item(b, "\\crc.txt", "x").CRC32 |= qint64(1) << 40; }, true},
        {"record path of 2^40 bytes",
         [&](Built& b) { raw(b, "\\huge.txt", 1, [](VolumeBytes& v) { v.I32(TagFile).I64(qint64(1) << 40); }); }, true},
        {"record path of negative length",
         [&](Built& b) { raw(b, "\\neglen.txt", 1, [](VolumeBytes& v) { v.I32(TagFile).I64(-2); }); }, true},
        {"piece of negative length",
         [&](Built& b) {
             raw(b, "\\p.txt", 3, [](VolumeBytes& v) { v.I32(TagFile).Text("\\p.txt").I32(TagPiece).I32(-5); });
         },
         true},
        {"piece of 2^31-1 bytes",
         [&](Built& b) {
             // The largest value a signed 32-bit length can hold, with no data behind it. Adding a
             // header size to it in 32 bits would overflow.
             raw(b, "\\p.txt", 3, [](VolumeBytes& v) { v.I32(TagFile).Text("\\p.txt").I32(TagPiece).I32(0x7FFFFFFF); });
         },
         true},
        {"piece with a raw length of 2^40",
         [&](Built& b) {
             raw(b, "\\p.txt", 3, [&](VolumeBytes& v) {
                 // The stored length is honest: 8 bytes of raw length plus the 11 bytes of zlibAbc
                 // make 19. The false part is the raw length, which would mean a terabyte if it
                 // were used to reserve memory.
                 v.I32(TagFile).Text("\\p.txt").I32(TagPiece).I32(19).I64(qint64(1) << 40).Raw(zlibAbc);
             });
         },
         true},
        {"more data than the file had",
         [&](Built& b) {
             raw(b, "\\bomb.txt", 10, [](VolumeBytes& v) {
                 v.I32(TagFile).Text("\\bomb.txt");
                 // Twenty full pieces of zeros take little room in the volume but unpack to 20
                 // times PieceSize, while the index promises 10 bytes.
                 for (int i = 0; i < 20; ++i)
                     v.Piece(QByteArray(PieceSize, '\0'));
             });
         },
         true},
        {"a piece where the item record should be",
         [&](Built& b) {
             // Points at the sound item's piece.
             raw(b, "\\piece.txt", 4, [](VolumeBytes&) {}).SPos = b.index[0].SPos + 4 + 8 + 2 * good.size();
         },
         true},
        {"an unknown tag after the item",
         [&](Built& b) { raw(b, "\\tag.txt", 3, [](VolumeBytes& v) { v.I32(TagFile).Text("\\tag.txt").I32(77); }); },
         true},
        {"entry count 2^40",
         [&](Built& b) { b.trailer = [](qint64 o, qint64) {
                             // Keeps the real index offset and falsifies the count, which no index
                             // in so small a volume could satisfy. The next case does the same
                             // with a negative count.
                             return std::pair{o, qint64(1) << 40};
                         }; }, false},
        {"negative entry count",
         [&](Built& b) { b.trailer = [](qint64 o, qint64) {
                             return std::pair{o, qint64(-1)};
                         }; }, false},
        {"index offset negative",
         [&](Built& b) { b.trailer = [](qint64, qint64 c) {
                             return std::pair{qint64(-5), c};
                         }; }, false},
        {"index offset beyond the volume",
         [&](Built& b) { b.trailer = [](qint64, qint64 c) {
                             return std::pair{qint64(1) << 40, c};
                         }; }, false},
        {"index offset inside the header",
         [&](Built& b) { b.trailer = [](qint64, qint64 c) {
                             // Offset 2 does lie within the volume, so a check against the
                             // volume's size alone would accept it.
                             return std::pair{qint64(2), c};
                         }; }, false},
        {"index text of negative length",
         [&](Built& b) {
             // An index entry begins with the 64-bit length of its first text, so these 8 bytes
             // replace the length in the sound item's entry and make the index as a whole
             // unreadable.
             b.patch = [](QByteArray& bytes, qint64 at) { qToLittleEndian<qint64>(-2, bytes.data() + at); };
         },
         false},
        {"index text of 2^40 bytes",
         [&](Built& b) {
             b.patch = [](QByteArray& bytes, qint64 at) {
                 qToLittleEndian<qint64>(qint64(1) << 40, bytes.data() + at);
             };
         },
         false},
        {"index text of odd length",
         [&](Built& b) {
             // The length counts bytes and a character takes two, so 3 cannot be a whole number of
             // characters.
             b.patch = [](QByteArray& bytes, qint64 at) { qToLittleEndian<qint64>(3, bytes.data() + at); };
         },
         false},
    };

    const auto before = snapshot(tmp.Path());
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Built b;
        b.v.Header(777, 1);
        // To the original place the sound item names the target itself.
        item(b, c.original ? LocalPathToArchive(target + "/good.txt") : good, "good");
        c.build(b);
        b.v.I32(TagEndOfItems);
        const qint64 indexOffset = b.v.Size();
        for (const TFileBack& e : b.index)
            b.v.IndexEntry(e);
        const qint64 count = qint64(b.index.size());
        const auto trailer = b.trailer ? b.trailer(indexOffset, count) : std::pair{indexOffset, count};
        b.v.Trailer(trailer.first, trailer.second);
        QByteArray bytes = b.v.bytes;
        if (b.patch)
            b.patch(bytes, indexOffset);
        const QString volume = tmp.File(QStringLiteral("hostile-%1.Holvane").arg(++n));
        writeFile(volume, bytes);
        // Emptied for every case, so that a good.txt left by the previous one cannot pass for this
        // one's result.
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        prompt.asked.clear();

        auto expectedOutside = before;
        expectedOutside[volume] = bytes;
        // The volumes of earlier cases still lie in the temporary folder and belong to the
        // expected state.
        for (int k = 1; k < n; ++k) {
            const QString earlier = tmp.File(QStringLiteral("hostile-%1.Holvane").arg(k));
            expectedOutside[earlier] = ReadAll(earlier);
        }
        expectedOutside[target] = "<folder or link>";

        const bool read = RestoreInto(volume, c.original);
        EXPECT_EQ(read, c.indexReadable);
        if (read) {
            // The sound entry restores; the hostile one is listed.
            EXPECT_EQ(reader->DamagedFiles().size(), 1) << reader->DamagedFiles().join(" | ").toStdString();
            EXPECT_EQ(ReadAll(target + "/good.txt"), "good");
            // The reader must not ask for other volumes: an entry claiming 0x7FFFFFFF as its last
            // volume has to be rejected without requesting a disc.
            EXPECT_TRUE(restorePage.requests.isEmpty()) << restorePage.requests.join(" | ").toStdString();
        } else {
            ASSERT_EQ(prompt.asked.size(), 1u);
            EXPECT_EQ(prompt.asked[0].text,
                      "Указанный файл не является файлом резервного копирования данных. Выберите другой файл.");
        }
        ExpectNothingOutside(expectedOutside);
        // The snapshot covers the temporary folder alone, so its parent, the file system root and
        // the current folder are checked separately. The empty string gives "/escape.txt".
        for (const QString& place : {QFileInfo(tmp.Path()).absolutePath(), QString(), QDir::currentPath()})
            EXPECT_FALSE(QFileInfo::exists(place + "/escape.txt")) << place.toStdString();
    }
}

TEST_F(Damage, LinksOnTheWayAreNeverFollowed)
{
    // Both links stand inside the target before the restore and lead out of it, one as a folder on
    // the way and one as the file itself.
    ASSERT_TRUE(QFile::link(outside, target + "/linked-folder"));
    ASSERT_TRUE(QFile::link(outside + "/sentinel.txt", target + "/linked-file.txt"));
    const QString realFolder = tmp.File("real");
    QDir().mkpath(realFolder);
    ASSERT_TRUE(QFile::link(realFolder, tmp.File("via-link")));
    const QString volume = tmp.File("links.Holvane");
    // Three entries pass through a link and must be listed as damaged; the plain one shows that
    // the rest still restores.
    WriteArchive(volume, {
                             {"\\linked-folder\\sentinel.txt", "overwritten", true, 0},
                             {"\\linked-folder\\new.txt", "new", true, 0},
                             {"\\linked-file.txt", "overwritten", true, 0},
                             {"\\plain.txt", "plain", true, 0},
                         });
    const auto before = snapshot(tmp.Path());
    ASSERT_TRUE(RestoreInto(volume));
    EXPECT_EQ(reader->DamagedFiles().size(), 3);
    EXPECT_EQ(ReadAll(outside + "/sentinel.txt"), "untouched");
    EXPECT_FALSE(QFileInfo::exists(outside + "/new.txt"));
    // The link must also survive, neither written through nor replaced by a regular file.
    EXPECT_TRUE(QFileInfo(target + "/linked-file.txt").isSymLink());
    EXPECT_EQ(ReadAll(target + "/plain.txt"), "plain");

    // To the original place, a link on the archived path is not followed either.
    const QString viaLink = LocalPathToArchive(tmp.File("via-link") + "/x.txt");
    const QString volume2 = tmp.File("links2.Holvane");
    WriteArchive(volume2, {{viaLink, "x", true, 0}});
    ASSERT_TRUE(RestoreInto(volume2, true));
    EXPECT_EQ(reader->DamagedFiles().size(), 1);
    EXPECT_FALSE(QFileInfo::exists(realFolder + "/x.txt"));
    Q_UNUSED(before);
}
