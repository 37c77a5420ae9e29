/*
 * Writes backups into a chain of volume files and restores them, with the checksums, date numbers,
 * names and piece compression this needs. A backup runs from StartBackUpData through WriteItems,
 * which stores files as pieces, to WriteIndexAndTrailer, which ends the last volume with the
 * index. CheckVolumeChange comes before item records, pieces and the index and may switch volumes,
 * so positions and volume numbers are taken after it. A restore reads the index (FillRestoreList),
 * builds the sorted work list (PrepareRestore) and then runs StartRestoreData, where RestoreEntry
 * checks and writes one entry at a time.
 */
#include "backup/Compressor.h"

#include "backup/HolvaneProj.h"
#include "backup/PiecePacker.h"
#include "backup/RestorePlace.h"
#include "foundation/AppRegistry.h"
#include "foundation/OtherBuns.h"
#include "foundation/ProgramFolder.h"
#include "foundation/UserFolders.h"
#include "foundation/VLTypes.h"
#include "foundation/ZelLocalization.h"
#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "platform/Prompt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <zlib.h>

using namespace HolvaneFormat;

namespace {

const QString ItemSeparator = QStringLiteral(":::S:::");
const QDate ArchiveEpoch(1899, 12, 30);
constexpr qint64 MsecsPerDay = 86400000;
// 9999-12-31 as an archive date-time.
constexpr double LastArchiveDay = 2958466.0;

// Sizes of what the writer is about to put into a volume, for the
// volume-change check.
qint64 itemRecordSize(const QString& storedPath)
{
    // Four bytes for the tag, then a text counted as 8 bytes plus two per UTF-16 unit: a path of
    // 10 units needs 32 bytes.
    return 4 + 8 + 2 * qint64(storedPath.size());
}

// Has to count the same fields that WriteIndexAndTrailer writes, or the last volume could outgrow
// its limit. Besides the two texts an entry takes 57 bytes.
qint64 indexEntrySize(const TFileBack& e)
{
    return 8 + 2 * qint64(e.FilePath.size()) + 4 + 4 + 1 + 8 + 8 + 8 + 8 + 8 + 2 * qint64(e.ParentPath.size());
}

void warn(const QString& text)
{
    Prompt().MessageBox(text, sProductName, MessageBoxFlags::MB_OK | MessageBoxFlags::MB_ICONWARNING);
}

// Whole milliseconds remove the rounding noise of the day fractions, so two dates can be compared
// exactly: 0.25 becomes 21600000.
qint64 archiveMsecs(double value)
{
    return std::llround(value * double(MsecsPerDay));
}

// Where one archived entry goes on this system: an absolute folder, the
// folders below it and the entry's own name.
struct TTarget {
    QString root;
    QStringList folders;
    QString name;
    // Stays false until resolveTarget has accepted every part of the path; Path() is meaningful
    // only when it is true.
    bool valid = false;

    QString Path() const
    {
        const QString below = (folders + QStringList{name}).join(u'/');
        // The root "/" already ends with the separator, so "home" and "a" give "/home/a", while
        // the root "/restore" needs one added.
        return root.endsWith(u'/') ? root + below : root + u'/' + below;
    }
};

// Compares first characters only: "C" for "C:\docs", a backslash for a path of this system. An
// empty list counts as one drive. The answer decides whether resolveTarget keeps drives apart by a
// folder of their own.
bool sameDriveForAll(const std::vector<TFileBack>& entries)
{
    if (entries.empty())
        return true;
    const QString first = entries.front().FilePath.left(1);
    return std::all_of(entries.begin(), entries.end(), [&](const TFileBack& e) { return e.FilePath.left(1) == first; });
}

} // namespace

// ---- Checksums ----------------------------------------------------------------

void UpdateCrc32(const void* data, qint64 count, quint32& crc)
{
    // zlib's CRC-32 is the same reflected table step, only faster; it works on
    // the inverted register.
    const auto* p = static_cast<const Bytef*>(data);
    // Callers start with 0xFFFFFFFF and invert the result at the end. Inverted here, that start
    // value becomes 0, which is where zlib begins, and later blocks carry on from the register
    // left by the one before.
    uLong c = ~crc & 0xFFFFFFFFu;
    while (count > 0) {
        const z_size_t n = z_size_t(std::min<qint64>(count, qint64(1) << 30));
        c = crc32_z(c, p, n);
        p += n;
        count -= qint64(n);
    }
    crc = ~quint32(c);
}

// A file that can't be opened leaves 0xFFFFFFFF and no read error, whereas an empty file gives 0.
// After a failed read the checksum covers the bytes before the failure and readError is 1.
void FileCrc32(const QString& fileName, quint32& checksum, quint16& readError)
{
    checksum = 0xFFFFFFFFu;
    readError = 0;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    quint32 crc = 0xFFFFFFFFu;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(block.data(), block.size());
        if (n < 0) {
            readError = 1;
            break;
        }
        if (n == 0)
            break;
        UpdateCrc32(block.constData(), n, crc);
    }
    checksum = ~crc;
}

// ---- Date-times ---------------------------------------------------------------

double DateTimeToArchive(const QDateTime& localTime)
{
    const QDateTime local = localTime.toLocalTime();
    const qint64 days = ArchiveEpoch.daysTo(local.date());
    const double fraction = double(local.time().msecsSinceStartOfDay()) / double(MsecsPerDay);
    // Before the epoch the time of day still counts forward from midnight.
    return days >= 0 ? double(days) + fraction : double(days) - fraction;
}

QDateTime ArchiveToDateTime(double value)
{
    // Zero and negative values mean no usable date, which covers the 0 and -1 that GetFileDateTime
    // and GetFolderDateTime return on failure.
    if (!std::isfinite(value) || value <= 0 || value > LastArchiveDay)
        return {};
    // Rounding comes before the split into days. A value a hair below midnight then moves to the
    // next day at 0:00 instead of yielding 86400000 milliseconds, which is no valid time of day.
    qint64 msecs = archiveMsecs(value);
    const qint64 days = msecs / MsecsPerDay;
    msecs -= days * MsecsPerDay;
    return QDateTime(ArchiveEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(int(msecs)));
}

double GetFileDateTime(const QString& fileName)
{
    const QFileInfo info(fileName);
    if (!info.exists())
        return 0;
    const QDateTime modified = info.lastModified();
    return modified.isValid() ? DateTimeToArchive(modified) : 0;
}

double GetFolderDateTime(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return -1;
    // Not every file system records a creation time; the modification time stands in for it.
    QDateTime created = info.birthTime();
    if (!created.isValid())
        created = info.lastModified();
    return created.isValid() ? DateTimeToArchive(created) : -1;
}

// ---- The scheduling agent -------------------------------------------------------

const QString AgentAutoRunFileName = QStringLiteral("VelmoraAgent.desktop");

QString AgentAutoRunPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/") +
           AgentAutoRunFileName;
}

void DeleteAgentAutoRun()
{
    // The result is ignored, since a missing autostart entry is already the wanted state.
    QFile::remove(AgentAutoRunPath());
}

QString AgentProgramPath()
{
    // Joined without a separator, so ProgramPath has to end with one.
    return ProgramPath + QStringLiteral("Data/HLV");
}

void StartAgent()
{
    // The agent's empty argument is how it has always been started.
    ShellExecuteWithParam(AgentProgramPath(), QString());
}

// ---- Volume names and sizes -------------------------------------------------------

QString BackupBaseName(const QDate& day)
{
    // Day and month carry no leading zeros: 5 March 2024 gives "Backup 5-3-2024".
    return QStringLiteral("Backup %1-%2-%3").arg(day.day()).arg(day.month()).arg(day.year());
}

QString VolumeFileName(const QString& baseName, int volume)
{
    // The first volume has no number in its name, the second ends in ".p_2.Holvane". FreeBaseName
    // searches for both forms and has to follow a change here.
    if (volume <= 1)
        return baseName + QStringLiteral(".Holvane");
    return baseName + QStringLiteral(".p_") + QString::number(volume) + QStringLiteral(".Holvane");
}

qint64 MaxVolumeSizeForDiscType(int discType)
{
    static constexpr qint64 limits[] = {720000000LL, 4683027456LL, 8526386176LL, 25008034816LL};
    // An unknown type gives -1. CheckVolumeChange takes a limit of zero or less in FMaxSize as no
    // limit at all.
    if (discType < 0 || discType >= int(std::size(limits)))
        return -1;
    return limits[discType];
}

// ---- Archive paths ------------------------------------------------------------------

QString LocalPathToArchive(const QString& localPath)
{
    QString path = localPath;
    return path.replace(u'/', u'\\');
}

QStringList SplitArchivePath(const QString& path)
{
    // A path of this system starts with the separator and so gets an empty first part: "\home\a"
    // becomes "", "home", "a". resolveTarget tells it from a drive path by that. One trailing
    // separator is dropped, and an empty path gives an empty list.
    QStringList parts = path.split(u'\\');
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    return parts;
}

// ---- Piece compression -----------------------------------------------------------------

namespace {

[[noreturn]] void ThrowCompressionError(int result)
{
    throw Exception(QStringLiteral("zlib compression failed (%1)").arg(result), QStringLiteral("ECompressionError"));
}

} // namespace

// The stream is created zeroed, which makes zlib use its own allocation functions. One deflater
// can serve many pieces, because Compress resets the stream instead of setting it up again.
TPieceDeflater::TPieceDeflater() : FStream(std::make_unique<z_stream>())
{
    // What compress2 at level 9 sets up: the default window and memory level.
    const int result = deflateInit2(FStream.get(), Z_BEST_COMPRESSION, Z_DEFLATED, MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    if (result != Z_OK) {
        // The destructor doesn't run for an object whose constructor throws, and there is no
        // deflate state to end after a failed initialisation.
        FStream.reset();
        ThrowCompressionError(result);
    }
}

TPieceDeflater::~TPieceDeflater()
{
    if (FStream)
        deflateEnd(FStream.get());
}

// The result is the raw length as 8 little-endian bytes followed by one zlib stream.
// DecompressStreamToStream needs that length to size its buffer, and RestoreEntry uses it to fill
// the gap of a broken piece.
void TPieceDeflater::Compress(const QByteArray& from, QByteArray& to)
{
    const qint64 rawSize = from.size();
    // With room for the worst case a single deflate call can finish the whole piece, so no output
    // loop is needed.
    const uLong bound = deflateBound(FStream.get(), uLong(rawSize));
    to.resize(8 + qsizetype(bound));
    qToLittleEndian<qint64>(rawSize, to.data());
    int result = deflateReset(FStream.get());
    if (result != Z_OK)
        ThrowCompressionError(result);
    FStream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(from.constData()));
    // zlib counts input in an unsigned int, so a piece has to stay below 4 GiB.
    FStream->avail_in = uInt(rawSize);
    FStream->next_out = reinterpret_cast<Bytef*>(to.data() + 8);
    FStream->avail_out = uInt(bound);
    result = deflate(FStream.get(), Z_FINISH);
    // Z_OK after Z_FINISH means that the output space ran out before the stream ended; it is
    // reported as a buffer error, because Z_OK would not read as a failure.
    if (result != Z_STREAM_END)
        ThrowCompressionError(result == Z_OK ? Z_BUF_ERROR : result);
    to.resize(8 + qsizetype(FStream->total_out));
}

void TCompressor::CompressStreamToStream_M(const QByteArray& from, QByteArray& to)
{
    TPieceDeflater().Compress(from, to);
}

bool TCompressor::DecompressStreamToStream(const QByteArray& from, QByteArray& to, qint64 maxRawSize)
{
    // The target is empty after every failure, so a caller never sees half a piece.
    to.clear();
    if (from.size() < 8)
        return false;
    const qint64 rawSize = qFromLittleEndian<qint64>(from.constData());
    // The length comes from the volume and may be damaged. It is checked before the resize, so a
    // wild value can't ask for a huge buffer.
    if (rawSize < 0 || rawSize > maxRawSize)
        return false;
    if (rawSize == 0)
        return true;
    to.resize(rawSize);
    uLongf produced = uLongf(rawSize);
    uLong consumed = uLong(from.size() - 8);
    const int result = uncompress2(reinterpret_cast<Bytef*>(to.data()), &produced,
                                   reinterpret_cast<const Bytef*>(from.constData() + 8), &consumed);
    // A stream that ends early can still return Z_OK, so the number of bytes produced is compared
    // with the stored length as well.
    if (result != Z_OK || qint64(produced) != rawSize) {
        to.clear();
        return false;
    }
    return true;
}

// ---- The archiver: backup -------------------------------------------------------------------

struct TArchiver::TBackupRun {
    QString folder;
    QString baseName;
    // Its Volume is the number of the volume being written. Entries copy it into FilePartS and
    // FilePartE, and CheckVolumeChange raises it.
    THeader header;
    TVolumeWriter volume;
    // The writer's own abort flag (No to the skipped-items question, every
    // item skipped, a stop while a volume burned).
    bool aborted = false;
    // Every volume closed so far went onto its disc.
    bool allBurned = true;
    std::unique_ptr<TPiecePacker> packer;
};

TArchiver::TArchiver() : Packer(std::make_unique<TCompressor>()) {}

TArchiver::~TArchiver() = default;

QString TArchiver::VolumeFolder()
{
    QString folder = GetAppDataSubFolder(QString());
    // Callers append file names directly, so the folder has to end with a separator.
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

QString TArchiver::FreeBaseName(const QDate& day) const
{
    // A second backup of the day must not replace volumes of the first that
    // still wait in the data folder (burn failed, or kept on purpose).
    const QDir folder(VolumeFolder());
    const QString base = BackupBaseName(day);
    for (int n = 1;; ++n) {
        const QString candidate = n == 1 ? base : QStringLiteral("%1 (%2)").arg(base).arg(n);
        // Looking for the first volume alone would not do: it may have been burned and deleted
        // while a ".p_2" volume of the same backup still waits. Either one makes the name taken,
        // and the next try is "Backup 5-3-2024 (2)".
        const QStringList taken =
            folder.entryList({VolumeFileName(candidate, 1), candidate + QStringLiteral(".p_*.Holvane")},
                             QDir::Files | QDir::Hidden | QDir::System);
        if (taken.isEmpty())
            return candidate;
    }
}

// Runs one backup from the item list to its end. The volume gets its index only when nothing
// aborted the run, and FinishBackup is reached on each way out, also when an exception passes
// through.
void TArchiver::StartBackUpData()
{
    FComplite = false;
    FProgress_Files = 0;
    FProgress_Bytes = 0;
    // A backup counts its items here; PrepareRestore puts a sum of bytes into the same field.
    FProgressMax_Files = FItems.size();
    FSkipped.clear();
    FUnburnedVolumes.clear();
    FileBackList.clear();
    TBackupRun run;
    if (FBackupPage)
        FBackupPage->ShowBackupImage(TPageImage::RecImage);

    try {
        run.folder = VolumeFolder();
        run.baseName = FreeBaseName(QDate::currentDate());
        run.header.FormatByte = FormatVersion;
        run.header.Compressed = FUseCompress;
        // Each volume header carries this number, and GetVolume compares it to tell the volumes of
        // this backup from those of another. It lies between 0 and 2147483646, so it is never
        // negative.
        run.header.ArchiveId = qint32(QRandomGenerator::global()->bounded(2147483647));
        run.header.Volume = 1;
        run.packer = std::make_unique<TPiecePacker>(FPackThreads);

        run.volume.Create(run.folder + VolumeFileName(run.baseName, 1));
        run.volume.WriteHeader(run.header);

        WriteItems(run);
        // A stop from outside ends the backup like the writer's own abort: the
        // volume in progress stays without an index and nothing more burns.
        if (run.aborted || Stopper || !SkippedItemsCheck(run)) {
            run.volume.Close();
        } else {
            WriteIndexAndTrailer(run);
            // Making room for the index can itself close a volume and burn it, and the run may be
            // aborted there. Otherwise the last volume is complete and closed at this point and
            // can be burned.
            if (!run.aborted) {
                const QString last = run.volume.FileName();
                if (FBackupPage)
                    FBackupPage->SetPauseByWrite(true);
                if (SkippedItemsCheck(run)) {
                    const bool burned = BurnAndWait(last);
                    // Only a chain that is wholly on its discs counts as the last
                    // completed backup for the schedule.
                    if (burned && run.allBurned && !Stopper)
                        WriteLastBackDate(Clock::Now());
                }
            }
        }
    } catch (...) {
        // The volume is given up and the run finished before the exception goes on, so FComplite
        // is set by the time the caller sees it.
        run.volume.Abandon();
        FinishBackup(run);
        throw;
    }
    FinishBackup(run);
}

void TArchiver::WriteItems(TBackupRun& run)
{
    for (int i = 0; i < FItems.size(); ++i) {
        if (run.aborted || Stopper)
            return;
        const QString& line = FItems[i];
        // A line holds kind, path and parent: "FOLDER:::S:::/home/a:::S:::NONE" gives "FOLDER",
        // "/home/a" and "NONE". Missing parts become empty, and an empty path is counted as
        // skipped.
        const int first = line.indexOf(ItemSeparator);
        const int second = first < 0 ? -1 : line.indexOf(ItemSeparator, first + ItemSeparator.size());
        const QString kind = first < 0 ? line : line.left(first);
        const QString path = first < 0 ? QString()
                             : second < 0
                                 ? line.mid(first + ItemSeparator.size())
                                 : line.mid(first + ItemSeparator.size(), second - first - ItemSeparator.size());
        const QString parent = second < 0 ? QString() : line.mid(second + ItemSeparator.size());

        // A skipped item gets an entry too. Its FilePath stays empty, and the index leaves such
        // entries out.
        FileBackList.emplace_back();
        TFileBack& entry = FileBackList.back();
        entry.SPos = run.volume.Size();
        entry.ParentPath = parent;

        const QString local = path.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        // The archive separates path parts with "\": a name holding one
        // cannot be stored so that it restores to the same place.
        const bool storable = !local.isEmpty() && !local.contains(u'\\');
        if (kind == QLatin1String("FOLDER")) {
            if (storable && QFileInfo(local).isDir())
                WriteFolderItem(run, entry, local);
            else
                FSkipped << path;
        } else {
            if (storable)
                WriteFileItem(run, entry, local);
            else
                FSkipped << path;
        }
        // Skipped items count as done as well, so the progress reaches FItems.size(). The message
        // pump after it is where a stop request can come in before the next item.
        FProgress_Files = i + 1;
        Clock::ProcessMessages();
    }
}

// Records only the folder itself; the files in it are stored only when they are items of their
// own. Size is the sum for the whole tree, and the restore progress doesn't count it.
void TArchiver::WriteFolderItem(TBackupRun& run, TFileBack& entry, const QString& localPath)
{
    const QString stored = LocalPathToArchive(localPath);
    CheckVolumeChange(run, itemRecordSize(stored));
    if (run.aborted)
        return;
    // Taken again after CheckVolumeChange, because the record may have moved to the start of a new
    // volume.
    entry.SPos = run.volume.Size();
    run.volume.WriteInt32(TagFolder);
    run.volume.WriteText(stored);
    entry.FilePath = stored;
    entry.IsFile = false;
    entry.FilePartS = entry.FilePartE = run.header.Volume;
    entry.Size = FolderSize(localPath);
    entry.CRC32 = 0;
    entry.DT = GetFolderDateTime(localPath);
}

// Stores one file as an item record followed by tagged pieces. Reading runs ahead of writing by as
// many pieces as the packer's window allows, and a file may go on into later volumes, with
// FilePartS and FilePartE naming the first and the last.
void TArchiver::WriteFileItem(TBackupRun& run, TFileBack& entry, const QString& localPath)
{
    QFile file(localPath);
    // Only a plain file: reading a pipe or a device would never end.
    const QFileInfo info(localPath);
    // The kind of file is checked before opening, since opening a pipe for reading can already
    // block.
    if (!info.isFile() || !info.permission(QFile::ReadUser) || !file.open(QIODevice::ReadOnly) || file.isSequential()) {
        FSkipped << localPath;
        return;
    }
    const QString stored = LocalPathToArchive(localPath);
    CheckVolumeChange(run, itemRecordSize(stored));
    if (run.aborted)
        return;
    // Has to point at the tag written next: RestoreEntry seeks here and refuses the entry when it
    // finds another tag or path.
    entry.SPos = run.volume.Size();
    run.volume.WriteInt32(TagFile);
    run.volume.WriteText(stored);
    entry.FilePath = stored;
    entry.IsFile = true;
    entry.FilePartS = entry.FilePartE = run.header.Volume;
    entry.DT = GetFileDateTime(localPath);

    // The checksum covers exactly the bytes stored, taken as they are read,
    // so a file that changes meanwhile still restores to what was stored.
    const qint64 size = file.size();
    quint32 crc = 0xFFFFFFFFu;
    qint64 readPos = 0;
    qint64 storedBytes = 0;
    bool readFailed = false;
    bool readEnded = false;
    // Raw lengths in the order the pieces were put. A piece taken back may be compressed and no
    // longer show how many file bytes it stands for, so this queue has to be filled and emptied in
    // step with the packer.
    std::deque<qint64> rawLengths;
    TPiecePacker& packer = *run.packer;

    for (;;) {
        // Fills the packer up to its window. After a failed or early end of reading nothing is
        // added, but the pieces already put are still taken and written below.
        while (!readFailed && !readEnded && readPos < size && packer.Pending() < packer.Window()) {
            const qint64 want = std::min(PieceSize, size - readPos);
            QByteArray raw = packer.RawBuffer();
            raw.resize(want);
            const qint64 got = file.read(raw.data(), want);
            if (got < 0) {
                readFailed = true;
                break;
            }
            if (got == 0) {
                // The file became shorter since it was opened.
                readEnded = true;
                break;
            }
            // A read may return less than asked for. The piece shrinks to what came, and the next
            // one starts right behind it.
            raw.resize(got);
            UpdateCrc32(raw.constData(), got, crc);
            readPos += got;
            rawLengths.push_back(got);
            packer.Put(std::move(raw), FUseCompress);
        }
        // Nothing is left to read or write. An empty file arrives here at once and is stored
        // without pieces, with size 0 and checksum 0.
        if (packer.Pending() == 0)
            break;
        if (run.aborted || Stopper) {
            // The packer belongs to the whole run, so pieces left in it would turn up in the next
            // file.
            packer.Clear();
            return;
        }
        Clock::ProcessMessages();
        QByteArray piece = packer.Take();
        const qint64 rawLength = rawLengths.front();
        rawLengths.pop_front();
        FProgress_Bytes += rawLength;
        // The extra 8 bytes are the piece's tag and length. Checked as one unit, a piece never
        // spans two volumes.
        CheckVolumeChange(run, qint64(piece.size()) + 8);
        if (run.aborted) {
            packer.Clear();
            return;
        }
        run.volume.WriteInt32(TagPiece);
        run.volume.WriteInt32(qint32(piece.size()));
        run.volume.WriteBytes(piece);
        packer.Recycle(std::move(piece));
        storedBytes += rawLength;
        // Follows the volume of the latest piece: a file begun in volume 1 whose last piece lands
        // in volume 3 ends up with parts 1 and 3.
        entry.FilePartE = run.header.Volume;
    }
    if (readFailed) {
        // What was stored of it stays in the volume, unindexed.
        entry.FilePath.clear();
        FSkipped << localPath;
        return;
    }
    // The bytes stored are counted, not the size at opening, so a file that shrank still passes
    // the size check on restore.
    entry.Size = storedBytes;
    // The register is inverted to the final checksum. It fills the low 32 bits only, and
    // EntryIsSound refuses an entry with higher bits set.
    entry.CRC32 = qint64(~crc);
}

void TArchiver::WriteIndexAndTrailer(TBackupRun& run)
{
    // Marks the end of the last item's pieces; RestoreEntry stops reading a file at this tag.
    run.volume.WriteInt32(TagEndOfItems);
    qint64 indexBytes = TrailerSize;
    qint64 count = 0;
    for (const TFileBack& e : FileBackList) {
        if (!e.FilePath.isEmpty()) {
            indexBytes += indexEntrySize(e);
            ++count;
        }
    }
    // The whole index and trailer must fit, so that the last volume fits its disc.
    CheckVolumeChange(run, indexBytes);
    if (run.aborted)
        return;
    // Taken after the volume check, because the index may have moved to a volume of its own.
    const qint64 indexOffset = run.volume.Size();
    for (const TFileBack& e : FileBackList) {
        if (e.FilePath.isEmpty())
            continue;
        // FillRestoreList reads these fields in the same order and widths. A change on one side
        // alone makes existing volumes unreadable.
        run.volume.WriteText(e.FilePath);
        run.volume.WriteInt32(e.FilePartS);
        run.volume.WriteInt32(e.FilePartE);
        run.volume.WriteByte(e.IsFile ? 1 : 0);
        run.volume.WriteInt64(e.SPos);
        run.volume.WriteInt64(e.Size);
        run.volume.WriteInt64(e.CRC32);
        run.volume.WriteDouble(e.DT);
        run.volume.WriteText(e.ParentPath);
    }
    // The trailer is found from the end of the file, so it has a fixed length and its tag has to
    // be the last 4 bytes. A file without that tag is taken for an earlier volume.
    run.volume.WriteInt64(indexOffset);
    run.volume.WriteInt64(count);
    run.volume.WriteInt32(TagTrailer);
    run.volume.Close();
}

// Closes the volume when the coming bytes don't fit, burns it and opens the next one. Callers have
// to look at run.aborted before they write: after an abort the old volume is closed and no new one
// is open.
void TArchiver::CheckVolumeChange(TBackupRun& run, qint64 bytesToCome)
{
    if (FMaxSize <= 0)
        return;
    // Room is kept for the 4-byte volume-change tag, so that no volume grows
    // beyond FMaxSize. A volume holding nothing but its header takes the
    // record whatever its size: a new volume would be no roomier.
    if (run.volume.Size() + bytesToCome + 4 <= FMaxSize || run.volume.Size() <= HeaderSize)
        return;
    run.volume.WriteInt32(TagVolumeChange);
    const QString closed = run.volume.FileName();
    // The file has to be complete and closed before the burner reads it.
    run.volume.Close();
    ++run.header.Volume;
    if (FBackupPage)
        FBackupPage->SetPauseByWrite(true);
    if (!SkippedItemsCheck(run))
        return;
    // A failed burn doesn't end the backup. The volume stays on disk and the chain goes on, but
    // the run no longer counts as wholly burned.
    if (!BurnAndWait(closed))
        run.allBurned = false;
    if (Stopper) {
        run.aborted = true;
        return;
    }
    run.volume.Create(run.folder + VolumeFileName(run.baseName, run.header.Volume));
    run.volume.WriteHeader(run.header);
}

// Answers whether the backup may go on. A Yes isn't remembered, so the question returns at each
// later check while anything is skipped; a No is kept in run.aborted and ends the run.
bool TArchiver::SkippedItemsCheck(TBackupRun& run)
{
    using namespace MessageBoxFlags;
    if (run.aborted || FSkipped.isEmpty())
        return !run.aborted;
    // With every item skipped there is nothing to back up, so this is only announced and not
    // asked.
    if (FSkipped.size() >= FItems.size()) {
        Prompt().MessageBox(sBackupAllItemsSkipped, sProductName, MB_OK | MB_ICONERROR);
        run.aborted = true;
        return false;
    }
    if (Prompt().MessageBox(sBackupSomeItemsSkippedQuestion, sProductName, MB_YESNO | MB_ICONERROR) ==
        ModalResult::mrYes)
        return true;
    run.aborted = true;
    return false;
}

// Returns true only when the page reports a successful burn, and only then is the volume file
// deleted. In the other cases, also without a page, the file is listed in FUnburnedVolumes.
bool TArchiver::BurnAndWait(const QString& volumeFile)
{
    bool burned = false;
    try {
        if (FBackupPage) {
            // Set before the burn starts: a burn that ends quickly clears the flag, and setting it
            // afterwards would leave the loop waiting for an event already past.
            FBackupPage->SetPauseByWrite(true);
            if (FBackupPage->PartBurner(volumeFile)) {
                FBackupPage->ShowWriteImage(TPageImage::RecImage);
                // A burn the user aborted may never clear the flag: the stop
                // request ends the wait as well.
                while (FBackupPage->PauseByWrite() && !Stopper)
                    Clock::SleepPumping(50);
                // The wait may have ended through Stopper with the burn still running. The flag is
                // therefore tested again, as the burn's outcome is valid only once it has cleared.
                if (!FBackupPage->PauseByWrite() && FBackupPage->LastBurnSucceeded()) {
                    burned = true;
                    QFile::remove(volumeFile);
                    FBackupPage->ShowWriteImage(TPageImage::OkImage);
                }
            }
        }
    } catch (...) {
        // The volume stays in the data folder, listed as unburned; the page reports burn failures itself.
        LogSwallowed("TArchiver.BurnAndWait");
        burned = false;
    }
    if (!burned)
        FUnburnedVolumes << volumeFile;
    return burned;
}

void TArchiver::FinishBackup(TBackupRun& run)
{
    try {
        if (FBackupPage && FBackupPage->ScheduleChecked()) {
            StartAgent();
            WriteBackDate(true);
        } else {
            DeleteAgentAutoRun();
            WriteBackDate(false);
        }
    } catch (...) {
        // The schedule switch is best effort; the backup itself is decided.
        LogSwallowed("TArchiver.FinishBackup");
    }
    if (FBackupPage)
        FBackupPage->ShowBackupImage(TPageImage::OkImage);
    Q_UNUSED(run);
    // Set last, when the schedule and the picture have been dealt with.
    FComplite = true;
}

// ---- The archiver: restore ---------------------------------------------------------------------

struct TArchiver::TRestoreRun {
    QString volumePath;
    // Number of the volume now open; 0 while none has been accepted.
    qint32 current = 0;
    TVolumeReader volume;
    bool oneDrive = true;
};

namespace {

// Resolves an archived path against the restore settings.
TTarget resolveTarget(const QString& archivedPath, bool original, const QString& restorePath, bool oneDrive)
{
    TTarget t;
    // An empty path yields no parts and is refused like any other path without a valid beginning.
    // A drive has to be exactly one ASCII letter and a colon.
    const QStringList parts = SplitArchivePath(archivedPath);
    // The first part is a drive ("C:") or, for items of this system, empty;
    // anything else there is no path the writer made.
    if (parts.isEmpty() || !(parts[0].isEmpty() || (parts[0].size() == 2 && parts[0][1] == u':' &&
                                                    parts[0][0].isLetter() && parts[0][0].unicode() < 128)))
        return t;
    QStringList below;
    if (original) {
        // Only items of this system have a place here; a drive of the other
        // system ("C:") has none.
        if (!parts[0].isEmpty())
            return t;
        t.root = QStringLiteral("/");
        below = parts.mid(1);
    } else {
        t.root = QDir::cleanPath(restorePath);
        if (!QDir::isAbsolutePath(t.root))
            return t;
        // Entries of several drives get a folder per drive letter, so that equal paths don't
        // collide: "C:\docs\a.txt" restored to "/restore" becomes "/restore/C/docs/a.txt", but
        // "/restore/docs/a.txt" when all entries share one drive.
        if (!oneDrive && !parts[0].isEmpty())
            below << parts[0].left(1);
        below += parts.mid(1);
    }
    if (below.isEmpty())
        return t;
    // The names come from the volume, so each has to pass before it becomes part of a local path.
    // One bad name refuses the whole path.
    for (const QString& name : below)
        if (!IsSafeName(name))
            return t;
    t.name = below.takeLast();
    t.folders = below;
    t.valid = true;
    return t;
}

} // namespace

// Empty when the entry has no place under the current settings; StartRestoreData then lists it as
// damaged.
QString TArchiver::TargetPathOf(const TFileBack& entry, bool oneDrive) const
{
    const TTarget t = resolveTarget(entry.FilePath, RestorePathOriginal, RestorePath, oneDrive);
    return t.valid ? t.Path() : QString();
}

// Reads the index out of the last volume, asking the page for another file as long as the one
// given has no trailer. RestoreList stays empty when the user cancels or the index is broken.
bool TArchiver::FillRestoreList(const QString& startFileName)
{
    QString fileName = startFileName;
    for (;;) {
        RestoreList.clear();
        TVolumeReader reader;
        THeader header;
        if (!reader.Open(fileName) || !reader.ReadHeader(header)) {
            warn(sNotBackupVolume);
            return false;
        }
        FUseCompress = header.Compressed;
        qint32 lastTag = 0;
        // A file too short for header and trailer leaves lastTag at 0 and is treated as an earlier
        // volume.
        if (reader.Size() >= HeaderSize + TrailerSize) {
            reader.Seek(reader.Size() - 4);
            reader.ReadInt32(lastTag);
        }
        if (lastTag != TagTrailer) {
            // Not the last volume: the index lies in another file.
            QString chosen;
            if (!FRestorePage || !FRestorePage->SelectVolumeFile(sSelectLastVolume, chosen))
                return false;
            FRestorePage->SetArchivePath(chosen);
            fileName = chosen;
            continue;
        }

        qint64 indexOffset = 0, count = 0;
        const qint64 indexEnd = reader.Size() - TrailerSize;
        reader.Seek(indexEnd);
        reader.ReadInt64(indexOffset);
        reader.ReadInt64(count);
        // The index has to lie between header and trailer, and the count can't exceed the number
        // of smallest entries that fit there. This keeps the reserve below within what the file
        // can really hold.
        const bool trailerSound = header.Volume >= 1 && indexOffset >= HeaderSize && indexOffset <= indexEnd &&
                                  count >= 0 && count <= (indexEnd - indexOffset) / MinIndexEntrySize;
        if (!trailerSound || !reader.Seek(indexOffset)) {
            warn(sNotBackupVolume);
            return false;
        }
        RestoreList.reserve(size_t(count));
        for (qint64 i = 0; i < count; ++i) {
            TFileBack e;
            quint8 isFile = 0;
            // The fields follow the order of WriteIndexAndTrailer. The position check catches an
            // entry whose texts run on into the trailer.
            const bool read = reader.ReadText(e.FilePath) && reader.ReadInt32(e.FilePartS) &&
                              reader.ReadInt32(e.FilePartE) && reader.ReadByte(isFile) && reader.ReadInt64(e.SPos) &&
                              reader.ReadInt64(e.Size) && reader.ReadInt64(e.CRC32) && reader.ReadDouble(e.DT) &&
                              reader.ReadText(e.ParentPath) && reader.Pos() <= indexEnd;
            if (!read) {
                // The index is broken: none of it can be trusted to locate data.
                RestoreList.clear();
                warn(sNotBackupVolume);
                return false;
            }
            e.IsFile = isFile != 0;
            e.Restore = true;
            RestoreList.push_back(std::move(e));
        }
        // GetVolume accepts only volumes with this number, and EntryIsSound uses the volume count
        // as the upper bound for parts.
        FRestoreID = header.ArchiveId;
        FLastVolume = header.Volume;
        return true;
    }
}

void TArchiver::PrepareRestore()
{
    SortRestoreList.clear();
    FProgressMax_Files = 0;
    // The chosen entries are copied, so RestoreList keeps the full index and the work list can be
    // built again after the choice changes.
    for (const TFileBack& e : RestoreList) {
        if (!e.Restore)
            continue;
        TFileBack copy = e;
        if (copy.ParentPath == QLatin1String("NONE"))
            copy.ParentPath.clear();
        // The sum stops at the largest 64-bit value instead of overflowing, since sizes read from
        // a damaged index can be absurd.
        if (copy.IsFile && copy.Size > 0)
            FProgressMax_Files = copy.Size > std::numeric_limits<qint64>::max() - FProgressMax_Files
                                     ? std::numeric_limits<qint64>::max()
                                     : FProgressMax_Files + copy.Size;
        SortRestoreList.push_back(std::move(copy));
    }
    // By the last volume, then the first, otherwise in index order: the same
    // order as two stable passes by FilePartS and then FilePartE.
    std::stable_sort(SortRestoreList.begin(), SortRestoreList.end(), [](const TFileBack& a, const TFileBack& b) {
        // Entries with parts 1-1, 1-2 and 2-2 come in just this order: the file running from disc
        // 1 to disc 2 leaves disc 2 in place for the entries after it, which avoids going back.
        return a.FilePartE != b.FilePartE ? a.FilePartE < b.FilePartE : a.FilePartS < b.FilePartS;
    });
}

bool TArchiver::RestoreListUpdate(const QString& startFileName)
{
    SortRestoreList.clear();
    // An index already read is kept, together with the Restore marks set on its entries.
    if (RestoreList.empty())
        FillRestoreList(startFileName);
    PrepareRestore();
    return !SortRestoreList.empty();
}

// Only a target of the same kind counts as existing; a folder in a file's place gives false and is
// left to RestoreEntry. targetDate is written only when the result is true.
bool TArchiver::TargetExists(const TFileBack& entry, bool oneDrive, double& targetDate) const
{
    const QString path = TargetPathOf(entry, oneDrive);
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (entry.IsFile && info.isFile()) {
        targetDate = GetFileDateTime(path);
        return true;
    }
    if (!entry.IsFile && info.isDir()) {
        targetDate = GetFolderDateTime(path);
        return true;
    }
    return false;
}

// Unmarks entries whose existing target is to stay, working on the list PrepareRestore built. The
// result tells whether all entries share one drive, and the restore has to use the same answer so
// that the paths checked here are the paths written.
bool TArchiver::UpdateRestoreListWidthParams()
{
    const bool oneDrive = sameDriveForAll(SortRestoreList);
    if (RestoreDTType < 1 || RestoreDTType > 3)
        return oneDrive;
    for (TFileBack& e : SortRestoreList) {
        if (!e.Restore)
            continue;
        double targetDate = 0;
        if (!TargetExists(e, oneDrive, targetDate))
            continue;
        // With type 2, a local date of 2.5 against an archived 2.25 compares 216000000 with
        // 194400000, and the local file stays. Equal dates are restored under types 2 and 3 alike.
        const qint64 local = archiveMsecs(targetDate);
        const qint64 archived = archiveMsecs(e.DT);
        bool drop = false;
        switch (RestoreDTType) {
        case 1:
            drop = true;
            break;
        // "Replace only older files": a local copy newer than the archived one stays.
        case 2:
            drop = local > archived;
            break;
        // "Replace only newer files": a local copy older than the archived one stays.
        case 3:
            drop = local < archived;
            break;
        }
        if (drop) {
            e.Restore = false;
            // Takes the dropped file out of the expected bytes; the minimum keeps the total from
            // going below zero.
            if (e.IsFile && e.Size > 0)
                FProgressMax_Files -= std::min(e.Size, FProgressMax_Files);
        }
    }
    return oneDrive;
}

bool TArchiver::StopRequested() const
{
    return Stopper || (FRestorePage && FRestorePage->AbortedByUser());
}

bool TArchiver::AskForVolume(TRestoreRun& run, const QString& message)
{
    QString chosen;
    if (FRestorePage && FRestorePage->SelectVolumeFile(message, chosen)) {
        run.volumePath = chosen;
        return true;
    }
    // Cancelling, or having no page to ask, stops the whole restore and not just the current
    // entry.
    Stopper = true;
    return false;
}

// Makes the needed volume the open one. It first tries the path used last: when that still holds
// volume 1 and volume 2 is needed, the number check below leads to the question.
bool TArchiver::GetVolume(TRestoreRun& run, qint32 need)
{
    if (run.volume.IsOpen() && run.current == need)
        return true;
    const QString needPart = sNeedVolumeNumber + QString::number(need);
    for (;;) {
        // Closed before the user is asked, so no file on the old disc is held open during the
        // change.
        run.volume.Close();
        run.current = 0;
        if (Stopper)
            return false;
        THeader header;
        if (!run.volume.Open(run.volumePath) || !run.volume.ReadHeader(header)) {
            run.volume.Close();
            warn(sNotBackupVolume);
            if (!AskForVolume(run, needPart))
                return false;
            continue;
        }
        // The archive is compared before the volume number, because another backup also has a
        // volume with the right number.
        if (header.ArchiveId != FRestoreID) {
            if (!AskForVolume(run, sWrongArchiveId))
                return false;
            continue;
        }
        if (header.Volume != need) {
            if (!AskForVolume(run, needPart))
                return false;
            continue;
        }
        // The header decides whether RestoreEntry decompresses the pieces, whatever was set
        // before.
        FUseCompress = header.Compressed;
        run.current = need;
        return true;
    }
}

bool TArchiver::EntryIsSound(const TFileBack& e) const
{
    // The parts have to run forward inside the known chain, and no record can start before the end
    // of the header. The checksum has to fit in 32 bits.
    return e.FilePartS >= 1 && e.FilePartE >= e.FilePartS && e.FilePartE <= FLastVolume && e.SPos >= HeaderSize &&
           e.Size >= 0 && (e.CRC32 >> 32) == 0;
}

// Restores the entries still marked in SortRestoreList, which RestoreListUpdate has to fill first.
// A bad entry is listed in FDamaged and the loop goes on; a stop or a volume that isn't supplied
// ends it.
void TArchiver::StartRestoreData(const QString& startFileName)
{
    TRestoreRun run;
    run.oneDrive = UpdateRestoreListWidthParams();
    FDamaged.clear();
    FComplite = false;
    FProgress_Files = 0;
    FProgress_Bytes = 0;
    Stopper = false;
    run.volumePath = startFileName;
    try {
        for (size_t i = 0; i < SortRestoreList.size(); ++i) {
            const TFileBack& e = SortRestoreList[i];
            if (!e.Restore)
                continue;
            const QString target = TargetPathOf(e, run.oneDrive);
            if (target.isEmpty() || !EntryIsSound(e)) {
                FDamaged << (target.isEmpty() ? e.FilePath : target);
                continue;
            }
            if (!GetVolume(run, e.FilePartS))
                break;
            if (StopRequested())
                break;
            RestoreEntry(run, e);
            // This is the position in the sorted list, so entries dropped earlier are counted with
            // the rest.
            FProgress_Files = qint64(i);
            Clock::ProcessMessages();
            if (StopRequested())
                break;
        }
        // Reached after a stop too, as the breaks only leave the loop; damage found until then is
        // still shown.
        if (!FDamaged.isEmpty() && FRestorePage)
            FRestorePage->ShowRestoreBadList(FDamaged);
    } catch (...) {
        run.volume.Close();
        FComplite = true;
        throw;
    }
    run.volume.Close();
    FComplite = true;
}

void TArchiver::RestoreEntry(TRestoreRun& run, const TFileBack& e)
{
    // StartRestoreData has already found this path valid with the same settings, so the target can
    // be used without another check.
    const TTarget target = resolveTarget(e.FilePath, RestorePathOriginal, RestorePath, run.oneDrive);
    const QString targetPath = target.Path();
    auto damaged = [&] { FDamaged << targetPath; };

    qint32 tag = 0;
    QString recordPath;
    if (!run.volume.Seek(e.SPos) || !run.volume.ReadInt32(tag) || tag != (e.IsFile ? TagFile : TagFolder) ||
        !run.volume.ReadText(recordPath) || recordPath != e.FilePath) {
        // The index points at something else than this entry's item record.
        damaged();
        return;
    }

    QString error;
    if (!e.IsFile) {
        // For a folder entry it is enough that the folder can be opened; its stored date is not
        // applied.
        if (!TRestoreFolder::Open(target.root, target.folders + QStringList{target.name}, true, error))
            damaged();
        return;
    }
    const auto folder = TRestoreFolder::Open(target.root, target.folders, true, error);
    const TRestoreFolder::TKind kind = folder ? folder->KindOf(target.name) : TRestoreFolder::TKind::Other;
    if (!folder || (kind != TRestoreFolder::TKind::None && kind != TRestoreFolder::TKind::File)) {
        // A folder, a link or a device in the file's place is not replaced.
        damaged();
        return;
    }
    // Decides at the end what happens to a copy that failed its check.
    const bool hadOriginal = kind == TRestoreFolder::TKind::File;
    TRestoredFile copy(*folder, target.name);
    if (!copy.Create(error)) {
        damaged();
        return;
    }

    bool intact = true;
    bool reading = true;
    while (reading) {
        Clock::ProcessMessages();
        // A stop counts as damage, because the rest of the file is missing.
        if (StopRequested()) {
            intact = false;
            break;
        }
        if (!run.volume.ReadInt32(tag)) {
            intact = false;
            break;
        }
        switch (tag) {
        case TagPiece: {
            qint32 n = 0;
            QByteArray bytes;
            const qint64 limit = FUseCompress ? MaxStoredPiece : PieceSize;
            // The length is checked against the limit before anything is read. A wrong length also
            // loses the place of the next tag, so reading ends here, whereas a piece that only
            // fails to decompress leaves the next tag where it is expected.
            if (!run.volume.ReadInt32(n) || n < 0 || n > limit || !run.volume.ReadBytes(bytes, n)) {
                intact = false;
                reading = false;
                break;
            }
            QByteArray raw;
            if (!FUseCompress) {
                raw = std::move(bytes);
            } else if (!TCompressor::DecompressStreamToStream(bytes, raw)) {
                intact = false;
                // Keep the later pieces at their offsets when the lost piece's
                // length is still plain.
                if (bytes.size() >= 8) {
                    const qint64 rawSize = qFromLittleEndian<qint64>(bytes.constData());
                    // Zeros of the same length take the lost piece's place. The file stays marked
                    // as damaged, but everything behind the gap lies where it belongs.
                    if (rawSize > 0 && rawSize <= PieceSize)
                        raw = QByteArray(rawSize, '\0');
                }
            }
            // Pieces adding up to more than the index promised are a sign of damage, and nothing
            // is written beyond that size.
            if (copy.Written() + raw.size() > e.Size || !copy.Write(raw)) {
                intact = false;
                reading = false;
                break;
            }
            FProgress_Bytes += raw.size();
            break;
        }
        case TagVolumeChange:
            // In the entry's last volume a change only means that the next
            // item starts on the next disc: this file is complete.
            if (run.current >= e.FilePartE) {
                reading = false;
                break;
            }
            // The file goes on in the next volume, and reading continues there with the first tag
            // behind the header.
            if (!GetVolume(run, run.current + 1)) {
                intact = false;
                reading = false;
            }
            break;
        // The start of the next item or the end of all items closes this file. The tag consumed
        // here is no loss, as each entry seeks to its own position.
        case TagEndOfItems:
        case TagFolder:
        case TagFile:
            reading = false;
            break;
        default:
            intact = false;
            reading = false;
            break;
        }
    }

    quint32 crc = 0;
    // Catches what the loop can't see, such as a file whose pieces end early at a regular tag. The
    // checksum is compared with the one taken from the original bytes during the backup.
    if (copy.Written() != e.Size || !copy.Crc32(crc) || (e.CRC32 >> 32) != 0 || quint32(e.CRC32) != crc)
        intact = false;
    // An entry without a usable date gives an invalid time, and the copy then gets no time set.
    const QDateTime time = ArchiveToDateTime(e.DT);
    if (time.isValid())
        copy.SetTimes(time.toMSecsSinceEpoch());
    // A copy that failed its check never replaces the file that was there;
    // where there was none, it is kept (and listed) as the best there is.
    if ((intact || !hadOriginal) && !copy.Commit())
        intact = false;
    // Reached for a kept but faulty copy as well, so the user finds it in the list of damaged
    // files.
    if (!intact)
        damaged();
}
