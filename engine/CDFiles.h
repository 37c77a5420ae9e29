#pragma once

// The engine's run record: the file tree of a compilation (every folder and
// name that goes on the disc and where its bytes come from), the results of
// the layout and the state a burn run shares between its threads.
//
// The tree is built on the caller's thread and must not change while a run
// streams it. Every entry belongs to the tree; the pointers handed out stay
// valid until ClearAll.

#include "engine/EngineStatus.h"
#include "engine/SharedFields.h"
#include "engine/dbeTreeTypes.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

// Entries of the tree, made in blocks of many: a compilation of a hundred
// thousand names would otherwise ask the heap once for each. Entries never
// move, so the pointers handed out stay valid until Clear.
template <class T, size_t BlockSize = 1024> class TEntryBlocks {
public:
    TEntryBlocks() = default;
    TEntryBlocks(const TEntryBlocks&) = delete;
    TEntryBlocks& operator=(const TEntryBlocks&) = delete;
    ~TEntryBlocks() { Clear(); }

    T* EmplaceBack()
    {
        if (FCount == FBlocks.size() * BlockSize)
            FBlocks.emplace_back(new Storage[BlockSize]);
        T* e = new (Slot(FCount)) T();
        ++FCount;
        return e;
    }
    void PopBack()
    {
        --FCount;
        Slot(FCount)->~T();
    }
    void Clear()
    {
        while (FCount > 0)
            PopBack();
        FBlocks.clear();
    }

private:
    struct Storage {
        alignas(T) std::byte Bytes[sizeof(T)];
    };
    T* Slot(size_t i) { return std::launder(reinterpret_cast<T*>(FBlocks[i / BlockSize][i % BlockSize].Bytes)); }

    std::vector<std::unique_ptr<Storage[]>> FBlocks;
    size_t FCount = 0;
};

// A name an insert left out by rule, kept so that the caller can tell the
// user instead of taking the compilation as complete.
struct TSkippedName {
    QString Name; // source path, or the long name when there is none
    QString Reason;
};

class TCDFiles {
public:
    TCDFiles();
    ~TCDFiles();
    TCDFiles(const TCDFiles&) = delete;
    TCDFiles& operator=(const TCDFiles&) = delete;

    // ---- The tree -------------------------------------------------------

    // Empties the tree and makes a new root; reads the time zone.
    void ClearAll();

    // The folder DirName under the tree folder DestPath, found or created;
    // nil when DestPath is no folder of the tree or the name is refused.
    pDirEntry CreateDir(const QByteArray& DestPath, const QByteArray& DirName);
    pDirEntry CreateDirW(const QString& DestPath, const QString& DirName);

    // Adds the source file FileName under its own name.
    pFileEntry InsertFile(const QByteArray& DestPath, const QByteArray& FileName);
    pFileEntry InsertFileW(const QString& DestPath, const QString& FileName);

    // Adds the source file FileName under the given names.
    pFileEntry InsertFileWithName(const QByteArray& DestPath, const QByteArray& FileName,
                                  const QByteArray& LongNameOnDisc, const QByteArray& ShortNameOnDisc);
    pFileEntry InsertFileWithNameW(const QString& DestPath, const QString& FileName, const QString& LongNameOnDisc,
                                   const QString& ShortNameOnDisc);

    // Adds a file whose bytes come from OnGetData.
    pFileEntry InsertMemoryFile(const QByteArray& DestPath, const WIN32_FIND_DATAA& FindFileData,
                                const TGetDataEvent& OnGetData);
    pFileEntry InsertMemoryFileW(const QString& DestPath, WIN32_FIND_DATAW FindFileData,
                                 const TGetDataEvent& OnGetData);

    // Adds the files of the source folder DirPath matching FileSpecs (and its
    // subfolders when Recursive); returns the folder that received them.
    pDirEntry InsertDir(const QByteArray& DestPath, const QByteArray& DirPath, const QByteArray& FileSpecs,
                        bool Recursive, bool SavePath);
    pDirEntry InsertDirW(const QString& DestPath, const QString& DirPath, const QString& FileSpecs, bool Recursive,
                         bool SavePath);

    // Index in the file table of the name FileToFind in the tree folder
    // Directory; -1 when either is absent. Found as FindNameIgnoringCase finds.
    qint64 FindFile(const QByteArray& Directory, const QByteArray& FileToFind) const;
    qint64 FindFileIndex(const QString& Directory, const QString& FileToFind) const;

    // El Torito boot image: a file of 2,048, 1,228,800, 1,474,560 or
    // 2,949,120 bytes; anything else (or an unreadable file) empties it.
    // The ANSI form converts the name from the ANSI code page.
    bool SetBootImageFile(const QByteArray& Name);
    bool SetBootImageFileW(const QString& Name);

    // Volume label in both forms, at most 31 characters each.
    void SetVolumeLabel(const QByteArray& Label);
    void SetVolumeLabelW(const QString& Label);

    // The name of a folder spelled exactly so. Names are compared as the
    // source file systems compare them: "Case.txt" and "CASE.txt" are two
    // files, and every insert keeps both.
    pFileEntry FindName(pDirEntry Folder, const QString& Name) const;
    // The exact name when there is one, else the first name that differs from
    // it only in case: for callers that look a name up as a user typed it
    // (tree paths, FindFile).
    pFileEntry FindNameIgnoringCase(pDirEntry Folder, const QString& Name) const;
    // The old session's file that a new file of this name stands for: an
    // imported name is the Joliet form of the name it was written under
    // (cut to 64 characters, forbidden characters made "_"), so a name whose
    // Joliet form differs from it finds its old file under that form.
    pFileEntry FindOldSessionFile(pDirEntry Folder, const QString& Name) const;

    // Tree paths: folder long names separated by backslashes, each found as
    // FindNameIgnoringCase finds it.
    pDirEntry FindDirByPath(const QString& Path) const;
    QString DirPathOf(pDirEntry Dir) const;
    // Creates (or finds) the folders of a "/" path under Folder; an empty
    // path gives the root.
    pDirEntry CreatePath(pDirEntry Folder, const QString& RelativePath);

    // The common steps of every insert; also used by the session import.
    pFileEntry InsertEntry(pDirEntry Folder, WIN32_FIND_DATAW& FindData, bool IsUnicode, quint32 ImportAddress,
                           const QString& SourcePath);
    pDirEntry CreateDirEntry(pDirEntry Parent, WIN32_FIND_DATAW& FindData);

    int FileCounter() const { return int(Files.size()); }
    int DirCounter() const { return int(Dirs.size()); }

    // ---- The record's fields --------------------------------------------

    bool Aborted = false;                    // shared: the stop request every worker looks at
    std::vector<pFileEntry> Files;           // every name, in creation order
    std::vector<pDirEntry> Dirs;             // every folder, in creation order; 0 is the root
    std::vector<pDirEntry> PathTableEntries; // the same folders in path-table order
    int Blank = 0;
    pDirEntry RootDir = nullptr;
    QString VolumeLabelW;
    QByteArray VolumeLabel;
    QByteArray Version;
    quint32 FirstWritableSector = 0;
    quint32 VDImageSize = 0;
    quint32 PathTableWidth = 0;
    quint32 PathTableWidthJ = 0;
    quint32 FileDirDescriptorWidth = 0;
    quint32 FileDirDescriptorExtent = 0;
    quint32 file_and_dir_descriptor_extent_j = 0;
    quint32 file_and_dir_descriptor_width_j = 0;
    quint32 PathTableExtentL = 0;
    quint32 path_table_extent_m = 0;
    quint32 path_table_extent_j_l = 0;
    quint32 path_table_extent_j_m = 0;
    int ReadingFile = 0; // shared
    int WritingFile = 0; // shared
    quint32 FirstDataSector = 0;
    quint32 Cursor = 0;
    quint32 FilesSize = 0;
    quint32 TotalImageSize = 0; // shared
    quint32 BlocksWritten = 0;  // shared
    bool Overwrite = false;
    bool ReplaceFile = false;
    bool Prepared = false;
    bool PostGap = false;
    bool JolietFS = false;
    bool UDFBridge = false;
    bool ISO9660FS = false;
    bool ISO9660v1999FS = false;
    bool UDF12 = false;
    quint16 ComponentStatus = 0; // shared; TComponentStatus
    int TimeZoneDifference = 0;
    int TimeZoneDifference2 = 0;
    TIME_ZONE_INFORMATION TimeZoneInfo;
    TIME_ZONE_INFORMATION TimeZoneInfo2;
    QByteArray isom;          // the header, built by WriteHeader
    qint64 IsoHeaderSize = 0; // bytes of it
    quint32 CacheSize = 0;
    quint32 SmartReferencesProgress = 0; // shared
    quint32 SmartReferencesSize = 0;     // shared
    quint32 VerifySize = 0;              // shared
    quint32 VerifyProgress = 0;          // shared
    int MaxPackets = 0;
    int IndexCount = 0;
    int PacketCount = 0;
    int NoOfFiles = 0;
    char Finished = 0;
    char CanStart = 0;
    QString FileName;     // source or image file of the last error
    QByteArray BootImage; // path of the boot image, ANSI; empty = no boot record
    QString BootImageW;   // the same path as given, the one the image is read from
    qint64 BootImageSize = 0;
    quint32 BootCatalogLocation = 0;
    quint32 BootImageLocation = 0;
    quint32 ErrorNumber = 0; // shared; TEngineError or a drive's sense code
    qint64 BytesAvailable = 0;
    qint64 BufferSize = 0;
    qint64 RemainingBlocks = 0;
    qint64 ISOHeaderSizeW = 0;
    bool BusyInGetFirst = false;
    bool BusyInReading = false;
    QString ISOFileName;
    bool SaveToISOImage = false;
    bool BurnISOImage = false;
    UDFBridgeInformation UDFBridgeInfo;
    TAddFileEvent cbAddFileEvent;
    bool CacheThreadTerminated = false; // shared

    // Why the last LayoutImage refused the tree (empty when it did not).
    QString LayoutError;
    // Names the inserts left out by rule since the last ClearAll.
    std::vector<TSkippedName> SkippedNames;

private:
    pFileEntry NewFileEntry();
    pDirEntry NewDirEntry();
    void DropLastDirEntry();
    void AppendToFolder(pDirEntry Folder, pFileEntry Entry);
    pDirEntry InsertDirTree(pDirEntry Dest, QString DirPath, bool IsUnicode, bool SavePath, bool Recursive,
                            const QString& FileSpecs);
    pFileEntry InsertSourceFile(const QString& DestPath, const QString& FileName, const QString* LongNameOnDisc,
                                const QString* ShortNameOnDisc, bool IsUnicode);
    void ReadTimeZone();

    long FZoneOffsetSeconds = 0; // the zone's offset from UTC when the tree was cleared
    TEntryBlocks<TFileEntry> FFileStore;
    TEntryBlocks<TDirEntry> FDirStore;
};

// Helpers shared by the engine's units.
namespace cdfiles {

// The key under which names compare: each UTF-16 unit upper-cased on its
// own, as the case-insensitive comparison of names does.
QString FoldName(const QString& Name);

// Windows-style wildcard match ("*", "?", "*.*" = everything), ignoring case.
bool MatchesMask(const QString& Name, const QString& Mask);

} // namespace cdfiles
