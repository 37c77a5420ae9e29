#pragma once

// The records of the engine's file tree: one TFileEntry per name on the disc,
// one TDirEntry per folder, and the UDF positions the bridge keeps for them.
// The tree (TCDFiles) owns every entry; callers hold plain pointers that stay
// valid until ClearAll.

#include "platform/WinTypes.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>

class QObject;

struct TFileEntry;
struct TDirEntry;
using pFileEntry = TFileEntry*;
using pDirEntry = TDirEntry*;

// Called by every insert before its entry is made; the handler may change the
// find data or veto the name. Path is null for folders.
using TAddFileEvent = std::function<void(QObject* Sender, const QString& Path, WIN32_FIND_DATAW& fd, bool& Skip)>;

// The data source of a memory file: fill Buffer with Size bytes of the file
// from Position on.
using TGetDataEvent =
    std::function<void(QObject* Sender, pFileEntry FileEntry, qint64 Position, void* Buffer, quint32& Size)>;

// UDF position of a file's entry.
struct UDFFileInformation {
    quint32 FileICB_LSOffsetWRTSession = 0;
};

// UDF data of a folder.
struct UDFDirectoryInformation {
    quint16 FileLinkCount = 0;
    qint64 InformationLength = 0;
    pFileEntry CurrentFileEntry = nullptr;
    quint32 DirICB_LSOffsetWRTSession = 0;
    quint32 DirData_LSOffsetWRTSession = 0;
};

// One name of a folder: a file, or the name of a subfolder.
struct TFileEntry {
    char ShortName[16] = {}; // ISO 9660 name in the ANSI code page, NUL-terminated
    QString LongName;        // name on the disc (Joliet and ISO 9660:1999)
    QString LongNameWIN32;   // the long name as first inserted
    QString Path;            // source file; null for folders, memory and imported files
    SYSTEMTIME Time;         // local time written into the directory records
    int FileId = 0;
    qint64 FileSize = 0;
    qint64 SpaceRequired = 0;
    quint32 Address = 0; // data area relative, or absolute when Imported
    bool Imported = false;
    int attributes = 0;
    char ResetArchiveBit = 0;
    char Extended = 0;
    quint8 FileNameLength = 0;  // characters in ShortName
    quint8 FileNameLengthJ = 0; // characters in the long name
    bool Unicode = false;
    TGetDataEvent mfcbFunction;
    pFileEntry NextFile = nullptr;
    pDirEntry DirRecord = nullptr;
    QByteArray Hash;
    pFileEntry ReferenceEntry = nullptr;
    UDFFileInformation UDFFileInfo;

    // Names the layout writes, fixed by LayoutImage so that every name fits
    // its record and no two names of one folder read alike.
    QByteArray IsoName; // ISO 9660 (or ISO 9660:1999) file identifier bytes
    QString JolietName; // at most 64 characters
    QString UDFName;    // at most 127 characters

    bool IsFolder() const { return DirRecord != nullptr; }
};

// One folder of the tree.
struct TDirEntry {
    pDirEntry Parent = nullptr; // the root is its own parent
    QString LongName;           // null for the root
    char ShortName[16] = {};
    qint32 DirSize = 0;  // bytes of the ISO 9660 directory
    qint32 DirSizeJ = 0; // bytes of the Joliet directory
    quint32 Address = 0; // sector of the ISO directory, relative to the directory area
    quint32 AddressJ = 0;
    quint16 depth = 0;
    quint16 order = 0;
    quint32 number = 0; // 1-based place in the path table
    quint8 DirNameLength = 0;
    quint8 DirNameLengthJ = 0;
    char extended = 0;
    pFileEntry Files = nullptr; // first name of the folder
    UDFDirectoryInformation UDFDirInfo;

    // Bookkeeping of the tree, not part of any disc structure.
    pFileEntry NameEntry = nullptr;       // this folder's name in its parent; null for the root
    pFileEntry LastFile = nullptr;        // end of the list, for appending
    QHash<QString, pFileEntry> NameIndex; // exact long name -> entry
    int Index = 0;                        // place in the folder table
};

// An insert that skipped its name by rule returns this value: not nil (the
// insert did not fail) and not an entry.
inline pFileEntry SkippedFileEntry()
{
    return reinterpret_cast<pFileEntry>(std::uintptr_t(1));
}
inline pDirEntry SkippedDirEntry()
{
    return reinterpret_cast<pDirEntry>(std::uintptr_t(1));
}
inline bool IsSkipped(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p) == 1;
}

// UDF recording time: ECMA-167 timestamp.
struct timestamp {
    quint16 typeAndTimezone = 0;
    qint16 year = 0;
    quint8 month = 0;
    quint8 day = 0;
    quint8 hour = 0;
    quint8 minute = 0;
    quint8 second = 0;
    quint8 centiseconds = 0;
    quint8 hundredsOfMicroseconds = 0;
    quint8 microseconds = 0;
};

// The sector plan of the UDF bridge. Sector numbers are relative to the start
// of the session unless the name says otherwise. The generator that streams
// the file-structure area keeps its own state (TUDFGenerator), so the plan
// stays read-only while a run streams it.
struct UDFBridgeInformation {
    quint8 VolumeIdentifier[31] = {};
    qint8 UDFVolumeIdentifierLength = 0;
    quint32 NumberOfDirectories = 0;
    quint32 NumberOfFiles = 0;
    quint32 VolumeRecognitionSequence_LSAWRTSession = 0;
    quint32 AnchorVolumeDescriptorPointer_LSAWRTSession = 0;
    quint32 MainVolumeDescriptorSequenceExtent_LSAWRTSession = 0;
    quint32 ReserveVolumeDescriptorSequenceExtent_LSAWRTSession = 0;
    quint32 LogicalVolumeIntegrityDescriptor_LSAWRTSession = 0;
    quint32 PartitionStarting_LSA = 0;
    quint32 LengthOfPartitionPortionInSession_LBS = 0;
    quint32 FileSetDescriptor_LSAWRTSession = 0;
    quint32 RootDirectoryICB_LSAWRTSession = 0;
    quint32 NumberOfBlocksRequiredForFileDirStructures = 0;
    quint32 NextAvailableLSOffsetWRTSession = 0;
    quint32 ISODataPortionStarting_LSAWRTSession = 0;
    quint32 LastAnchorVolumeDescriptorPointer_LSAWRTSession = 0;
    quint32 SessionStarting_LSA = 0;
    // A volume appended on an overwritable disc: readers find only what is at
    // the disc's start, so the anchors point at copies of the descriptor
    // sequences and integrity descriptor recorded there (at 32, 48 and 64).
    bool DescriptorsAtDiscStart = false;
    qint64 ICB_UniqueID = 0;
    bool IsNewPacketRequiredForLastAVDP = false;
    timestamp UDFTimeStamp;
};
