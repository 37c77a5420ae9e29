#pragma once

// The virtual writers' folder: the folder VELMORA_VIRTUAL_DRIVES names holds
// one sub-folder per drive, listed in name order:
//
//   <drive>/drive.json   what the drive is (every key optional):
//       "vendor", "product", "revision"   INQUIRY identity (8, 16, 4 characters)
//       "writes": ["CD-R", "DVD+RW", ...]  media it writes; it also reads them, the
//                                          pressed discs of their families and CD-ROM
//       "reads": [...]                      further media it reads
//       "bufferSize": bytes                 drive buffer (READ BUFFER CAPACITY)
//       "bufferUnderrunFree": bool          capabilities page 2Ah byte 4 bit 7
//       "testWrite": bool                   simulation writes offered
//       "modePage30": bool                  MODE SENSE of page 30h answered (most drives refuse it)
//       "unsupportedCommands": ["46", ...]  operation codes it answers with 05/20/00
//       "address": "h:c:t:l"                a SCSI address; without one the drive is
//                                          listed like a drive whose address cannot be read
//       "busyMs": {"blank", "format", "close", "sync"}  how long an immediate
//                                          operation keeps the drive busy (02/04/07)
//       "writeSpeeds": {"CD": [KB/s...], "DVD": [...], "BD": [...]}
//       "readSpeeds": {"CD": KB/s, "DVD": KB/s, "BD": KB/s}
//   <drive>/medium.json  the disc in the tray (absent: no disc); see VirtualMedium.h
//       "type" ("CD-R", "DVD+RW", ...), "capacity", "tracks" [{"session", "start",
//       "size", "written", "state": incomplete|reserved|complete, "mode"}],
//       "closedSessions", "finalized", "formatted", "restrictedOverwrite", "dataFile"
//   <drive>/medium.img   the disc's user data, block n at byte n * 2048; sparse.
//                        It is a flat image that outside readers open as it is.
//   <drive>/faults.json  faults to inject: [{"command": "2A" or "*", "sense": "03/0C/00",
//                        "after": n, "times": n (-1: always), "from": lba, "to": lba}]
//
// User data reaches medium.img at each WRITE. medium.json is rewritten when
// another process must see the disc as it is (see VirtualWriter.h); a reader in
// this process (LoadMedium) sees it as the drive left it at once. An empty
// folder gets one writer, "writer0", with a blank DVD+R.

#include "platform/ScsiPassThrough.h"
#include "platform/VirtualMedium.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vdrive {

struct BusyTimes {
    int blankMs = 0;
    int formatMs = 0;
    int closeMs = 0;
    int syncMs = 0;
};

struct DriveConfig {
    QString vendor = QStringLiteral("VELMORA");
    QString product = QStringLiteral("VIRTUAL WRITER");
    QString revision = QStringLiteral("1.00");
    std::vector<MediumKind> writes; // empty list in the file: a reader only
    std::vector<MediumKind> reads;
    uint32_t bufferSize = 4 * 1024 * 1024;
    bool bufferUnderrunFree = true;
    bool testWrite = true;
    bool modePage30 = false;
    std::vector<uint8_t> unsupportedCommands;
    bool hasAddress = false;
    int host = 0, channel = 0, target = 0, lun = 0;
    BusyTimes busy;
    std::vector<uint16_t> cdWriteSpeeds, dvdWriteSpeeds, bdWriteSpeeds; // KB/s, ascending
    uint16_t cdReadSpeed = 0, dvdReadSpeed = 0, bdReadSpeed = 0;

    // A writer of every recordable medium with common speeds.
    static DriveConfig Writer();

    bool Writes(MediumKind kind) const;
    bool Reads(MediumKind kind) const;
    bool Supports(uint8_t opcode) const;
    const std::vector<uint16_t>& WriteSpeeds(MediumFamily family) const; // CD speeds without a disc
    uint16_t ReadSpeed(MediumFamily family) const;

    QJsonObject ToJson() const;
    static DriveConfig FromJson(const QJsonObject& json);
};

struct Fault {
    int opcode = -1; // -1: any command
    SenseCode sense;
    int after = 0; // matching commands that still succeed first
    int times = 1; // how often it strikes; -1 for always
    uint32_t from = 0;
    uint32_t to = 0xFFFFFFFF; // READ/WRITE: strikes only when the blocks touch from..to

    QJsonObject ToJson() const;
    static std::optional<Fault> FromJson(const QJsonObject& json);
};

// One drive folder. A light handle: every call reads or writes the files.
class VirtualDrive {
public:
    explicit VirtualDrive(const QString& folder);

    QString Folder() const { return FFolder; }
    QString Name() const;
    QString DevicePath() const { return QStringLiteral("virtual:") + Name(); }
    bool Exists() const; // the folder has a drive.json

    DriveConfig Config() const;
    bool SetConfig(const DriveConfig& config) const;

    // The disc in the tray, or none, as a drive open on the folder in this
    // process has left it.
    std::optional<Medium> LoadMedium(QString* error = nullptr) const;
    // The disc as medium.json describes it: what another process sees.
    std::optional<Medium> ReadMediumFile(QString* error = nullptr) const;
    bool SaveMedium(const Medium& medium) const;
    // Takes the disc out: its files are deleted.
    void RemoveMedium() const;
    // Puts a new blank disc of that kind in (capacity 0: the kind's usual one).
    bool InsertBlank(MediumKind kind, uint32_t capacity = 0) const;
    // Puts a pressed disc in whose data is the image file (CD-ROM, DVD-ROM, BD-ROM).
    bool InsertImage(MediumKind kind, const QString& imagePath) const;
    // Records data as one closed session on the sequential disc in the tray,
    // leaving the disc appendable or, with finalize, complete.
    MediumError AppendSession(const QByteArray& data, bool finalize) const;

    QString DataFilePath(const Medium& medium) const;
    bool WriteBlocks(const Medium& medium, uint32_t lba, const uint8_t* data, uint32_t blocks) const;
    bool ReadBlocks(const Medium& medium, uint32_t lba, uint8_t* data, uint32_t blocks) const;
    // The same on a data file already open.
    static bool WriteBlocksTo(int fd, uint32_t lba, const uint8_t* data, uint32_t blocks);
    static bool ReadBlocksFrom(int fd, uint32_t lba, uint8_t* data, uint32_t blocks);
    bool TruncateData(const Medium& medium) const;
    // Copies the recorded area, from block 0, into a flat image file.
    bool DumpImage(const QString& target) const;

    std::vector<Fault> Faults() const;
    bool SetFaults(const std::vector<Fault>& faults) const;
    bool AddFault(const Fault& fault) const;
    bool ClearFaults() const { return SetFaults({}); }

    QString ConfigFile() const;
    QString MediumFile() const;
    QString FaultsFile() const;

    // Makes the folder of a new drive in root and describes it.
    static std::optional<VirtualDrive> Create(const QString& root, const QString& name,
                                              const DriveConfig& config = DriveConfig::Writer());

private:
    QString FFolder;
};

// A drive open in this process may know the disc better than medium.json
// does (it writes the file when another process must see it). The drive sets
// this so that LoadMedium first has it write what it knows; folder is the
// drive's cleaned absolute folder.
void SetPendingMediumWriter(void (*writePending)(const QString& folder));

// The folder VELMORA_VIRTUAL_DRIVES names; empty when it is not set.
QString VirtualDrivesRoot();

// The drives of root in name order, as the scans list them. An empty or
// missing root is given the default writer first.
std::vector<ScsiDriveInfo> ListVirtualDrives(const QString& root);

} // namespace vdrive
