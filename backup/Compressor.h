#pragma once

// The backup archive: TArchiver writes the chosen folders and files into a
// chain of ".Holvane" volumes, has the backup page burn each one, and reads
// the chain back for a restore. TCompressor packs the pieces of file data.
//
// Paths are kept in the archive in the form the volumes have always used:
// parts joined by "\", a drive such as "C:" first when the item came from a
// drive; an item of this system keeps an empty first part ("\home\u\f.txt").
// They turn into paths of this system only when a file is read or restored.

#include "backup/ArchiverPage.h"
#include "backup/VolumeFile.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TPiecePacker;
struct z_stream_s;

// ---- Checksums ----------------------------------------------------------

// One CRC-32 step over count bytes (reflected, polynomial 0xEDB88320). The
// register is used as it stands: start it at 0xFFFFFFFF and invert it at the
// end for the standard CRC-32 that zlib computes.
void UpdateCrc32(const void* data, qint64 count, quint32& crc);

// CRC-32 of a whole file, read in blocks. Returns 0xFFFFFFFF (the value the
// writer takes for "unreadable") when the file cannot be opened; a read error
// on the way sets readError to 1.
void FileCrc32(const QString& fileName, quint32& checksum, quint16& readError);

// ---- Date-times ---------------------------------------------------------

// Date-times are kept as the archive stores them: days since 1899-12-30 with
// the time of day as the fraction, in local time.
double DateTimeToArchive(const QDateTime& localTime);
// The local date-time of an archived value; invalid when the value is not a
// date (zero, negative, not finite or beyond the year 9999).
QDateTime ArchiveToDateTime(double value);

// A file's last-write time in local time, to the millisecond; 0 when the file
// cannot be examined.
double GetFileDateTime(const QString& fileName);
// A folder's creation time in local time (its last change where the file
// system keeps no creation time); -1 when it cannot be examined.
double GetFolderDateTime(const QString& path);

// ---- The scheduling agent -----------------------------------------------

// The agent's autostart entry in the user's XDG autostart folder.
extern const QString AgentAutoRunFileName; // "VelmoraAgent.desktop"
QString AgentAutoRunPath();
// The agent program, "Data/HLV" in the program folder.
QString AgentProgramPath();
// Starts the agent, which puts its autostart entry back and checks the
// schedule from then on; a second agent ends at once.
void StartAgent();
// Removes the agent's autostart entry; failures are ignored.
void DeleteAgentAutoRun();

// ---- Volume names and sizes ---------------------------------------------

// "Backup 5-3-2015" for 5 March 2015: day and month without leading zeros.
QString BackupBaseName(const QDate& day);
// base + ".Holvane" for volume 1, base + ".p_" + N + ".Holvane" after it.
QString VolumeFileName(const QString& baseName, int volume);

// Largest volume in bytes for the disc types of the backup page (CD, DVD5,
// DVD9, Blu-ray); -1 for any other index (FMaxSize is then left alone).
qint64 MaxVolumeSizeForDiscType(int discType);
// Each largest volume lies this far below the capacity the page counts discs by.
constexpr qint64 VolumeSizeReserve = 17280000;

// ---- Archive paths --------------------------------------------------------

// "/home/u/f.txt" -> "\home\u\f.txt".
QString LocalPathToArchive(const QString& localPath);
// The texts between the "\" separators; an empty text after the last one is
// not added.
QStringList SplitArchivePath(const QString& path);

// ---- The index ------------------------------------------------------------

struct TFileBack {
    QString FilePath;
    qint32 FilePartS = 0;
    qint32 FilePartE = 0;
    bool IsFile = false;
    bool Restore = false;
    qint64 SPos = 0;
    qint64 Size = 0;
    double DT = 0;
    QString ParentPath;
    qint64 CRC32 = 0;
};

// ---- Piece compression ----------------------------------------------------

class TCompressor {
public:
    // Kept for the callers that hand it lists; nothing here reads it.
    QStringList CompressList;

    // to = from's size as a signed 64-bit number, then from compressed as one
    // zlib stream at level 9.
    static void CompressStreamToStream_M(const QByteArray& from, QByteArray& to);
    // Reads the raw length N from the start of from and inflates exactly N
    // bytes into to. False when N is negative or above maxRawSize, when the
    // stream is damaged, or when it does not give exactly N bytes.
    static bool DecompressStreamToStream(const QByteArray& from, QByteArray& to,
                                         qint64 maxRawSize = HolvaneFormat::PieceSize);
};

// One deflate state for many pieces: set up once and reset before each piece
// with the same level, window and strategy, so every piece gets exactly the
// bytes a fresh state gives it. A level-9 state is about a quarter of a
// megabyte; setting one up and freeing it again for every 64 KiB piece keeps
// the heap growing and shrinking under several packing threads.
class TPieceDeflater {
public:
    TPieceDeflater();
    ~TPieceDeflater();
    TPieceDeflater(const TPieceDeflater&) = delete;
    TPieceDeflater& operator=(const TPieceDeflater&) = delete;

    // to = the stored form of from, as CompressStreamToStream_M makes it;
    // the room to already has is reused.
    void Compress(const QByteArray& from, QByteArray& to);

private:
    std::unique_ptr<z_stream_s> FStream;
};

// ---- The archiver -----------------------------------------------------------

class TArchiver {
public:
    TArchiver();
    ~TArchiver();
    TArchiver(const TArchiver&) = delete;
    TArchiver& operator=(const TArchiver&) = delete;

    // The pages that own the archiver; set by their form-create handlers.
    void SetBackupPage(IBackupPage* page) { FBackupPage = page; }
    void SetRestorePage(IRestorePage* page) { FRestorePage = page; }

    // Largest volume in bytes; 0: one volume without limit.
    qint64 FMaxSize = 0;
    bool FUseCompress = true;
    // "FOLDER" or "FILE", ":::S:::", the path, ":::S:::", the parent text.
    QStringList FItems;
    std::unique_ptr<TCompressor> Packer;
    std::vector<TFileBack> FileBackList;
    std::vector<TFileBack> RestoreList;
    std::vector<TFileBack> SortRestoreList;
    qint32 FRestoreID = 0;
    // Set from outside (pages, wizard) to stop the backup or the restore.
    bool Stopper = false;
    // Overwrite mode of a restore: 0 replace all, 1 replace none, 2 replace
    // only older files, 3 replace only newer files.
    qint32 RestoreDTType = 0;
    bool RestorePathOriginal = true;
    QString RestorePath;

    qint64 Progress_Files() const { return FProgress_Files; }
    qint64 Progress_Bytes() const { return FProgress_Bytes; }
    qint64 ProgressMAX_Files() const { return FProgressMax_Files; }
    bool Complite() const { return FComplite; }

    // Worker threads packing pieces (0: one per core). The volumes are the
    // same byte for byte whatever the number.
    void SetPackThreads(int threads) { FPackThreads = threads; }

    // ---- Backup (writes, burns and deletes the whole chain) ----
    void StartBackUpData();
    // The data folder the volumes are written to.
    static QString VolumeFolder();
    // Volumes kept in the data folder because their burn did not succeed.
    const QStringList& UnburnedVolumes() const { return FUnburnedVolumes; }
    // Items skipped by the last backup (vanished, unreadable, not storable).
    const QStringList& SkippedItems() const { return FSkipped; }

    // ---- Restore ----
    bool FillRestoreList(const QString& startFileName);
    void PrepareRestore();
    bool RestoreListUpdate(const QString& startFileName);
    bool UpdateRestoreListWidthParams();
    void StartRestoreData(const QString& startFileName);
    // Target paths (or, when none could be formed, archived paths) of the
    // entries the last restore could not restore intact.
    const QStringList& DamagedFiles() const { return FDamaged; }
    // Where an entry is restored; empty when it has no safe place here.
    QString TargetPathOf(const TFileBack& entry, bool oneDrive) const;

private:
    struct TBackupRun;
    struct TRestoreRun;

    // Backup steps.
    void WriteItems(TBackupRun& run);
    void WriteFolderItem(TBackupRun& run, TFileBack& entry, const QString& localPath);
    void WriteFileItem(TBackupRun& run, TFileBack& entry, const QString& localPath);
    void WriteIndexAndTrailer(TBackupRun& run);
    void CheckVolumeChange(TBackupRun& run, qint64 bytesToCome);
    bool SkippedItemsCheck(TBackupRun& run);
    bool BurnAndWait(const QString& volumeFile);
    void FinishBackup(TBackupRun& run);
    QString FreeBaseName(const QDate& day) const;

    // Restore steps.
    bool GetVolume(TRestoreRun& run, qint32 need);
    bool AskForVolume(TRestoreRun& run, const QString& message);
    void RestoreEntry(TRestoreRun& run, const TFileBack& entry);
    bool EntryIsSound(const TFileBack& entry) const;
    bool TargetExists(const TFileBack& entry, bool oneDrive, double& targetDate) const;
    bool StopRequested() const;

    IBackupPage* FBackupPage = nullptr;
    IRestorePage* FRestorePage = nullptr;
    int FPackThreads = 0;
    qint64 FProgress_Files = 0;
    qint64 FProgress_Bytes = 0;
    qint64 FProgressMax_Files = 100;
    bool FComplite = false;
    QStringList FSkipped;
    QStringList FUnburnedVolumes;
    QStringList FDamaged;
    // The volume number of the volume the index was read from: no entry can
    // lie beyond it.
    qint32 FLastVolume = 0;
};
