#pragma once

// The disc in a virtual writer, as MMC sees it: its kind (and so its profile),
// its capacity, its tracks and sessions, and for rewritable discs whether and
// how far they are formatted. The user data lives beside it in a flat file
// (block n at byte n * 2048); this model only keeps the bookkeeping.
//
// Tracks are numbered from 1 in the order of `tracks`. On a sequential disc
// that is still appendable the drive also shows an "invisible" track after
// the last one: the free space, where the next write starts.

#include "platform/ScsiPassThrough.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vdrive {

constexpr uint32_t kBlockSize = 2048;

enum class MediumFamily { None, CD, DVD, BD };

enum class MediumKind {
    None,
    CdRom,
    CdR,
    CdRw,
    DvdRom,
    DvdR,
    DvdRDl,
    DvdRw,
    DvdRam,
    DvdPlusRw,
    DvdPlusR,
    DvdPlusRDl,
    BdRom,
    BdR,
    BdRe,
};

enum class Recording { None, ReadOnly, Sequential, Overwritable };

struct MediumKindInfo {
    MediumKind kind;
    const char* name; // as written in the folder: "DVD+RW"
    uint16_t profile; // MMC current profile
    MediumFamily family;
    Recording recording;
    bool erasable;            // the disc information's Erasable bit
    uint32_t defaultCapacity; // blocks of a common blank disc of the kind
    uint32_t align;           // blocks of one ECC block or cluster; tracks start on it
};

const MediumKindInfo& KindInfo(MediumKind kind);
std::optional<MediumKind> KindFromName(const QString& name);
QString KindName(MediumKind kind);
std::vector<MediumKind> AllKinds(); // every kind but None

// The sense codes the virtual writer answers with.
namespace Sense {
constexpr SenseCode NoMedium{0x02, 0x3A, 0x00};
constexpr SenseCode TrayOpen{0x02, 0x3A, 0x02};
constexpr SenseCode IncompatibleMedium{0x02, 0x30, 0x00};
constexpr SenseCode OperationInProgress{0x02, 0x04, 0x07};
constexpr SenseCode FormatInProgress{0x02, 0x04, 0x04};
constexpr SenseCode LongWriteInProgress{0x02, 0x04, 0x08};
constexpr SenseCode UnrecoveredReadError{0x03, 0x11, 0x00};
constexpr SenseCode WriteError{0x03, 0x0C, 0x00};
constexpr SenseCode ParameterListLengthError{0x05, 0x1A, 0x00};
constexpr SenseCode InvalidOpcode{0x05, 0x20, 0x00};
constexpr SenseCode LbaOutOfRange{0x05, 0x21, 0x00};
constexpr SenseCode InvalidAddressForWrite{0x05, 0x21, 0x02};
constexpr SenseCode InvalidFieldInCdb{0x05, 0x24, 0x00};
constexpr SenseCode InvalidFieldInParameterList{0x05, 0x26, 0x00};
constexpr SenseCode CommandSequenceError{0x05, 0x2C, 0x00};
constexpr SenseCode CannotReadIncompatibleFormat{0x05, 0x30, 0x02};
constexpr SenseCode CannotWriteIncompatibleFormat{0x05, 0x30, 0x05};
constexpr SenseCode SavingNotSupported{0x05, 0x39, 0x00};
constexpr SenseCode RemovalPrevented{0x05, 0x53, 0x02};
constexpr SenseCode IllegalModeForTrack{0x05, 0x64, 0x00};
constexpr SenseCode IncompleteTrackInSession{0x05, 0x72, 0x03};
constexpr SenseCode PowerOnReset{0x06, 0x29, 0x00};
} // namespace Sense

enum class TrackState { Incomplete, Reserved, Complete };

struct Track {
    int session = 1;
    uint32_t start = 0;
    uint32_t size = 0;    // blocks of a reserved or complete track
    uint32_t written = 0; // blocks recorded from start on
    TrackState state = TrackState::Incomplete;
    QString mode = QStringLiteral("data"); // user data of 2048 bytes per block
};

// What an operation on the disc went wrong with; empty when it went well.
using MediumError = std::optional<SenseCode>;

struct Medium {
    MediumKind kind = MediumKind::None;
    uint32_t capacity = 0;
    QString dataFile = QStringLiteral("medium.img");
    std::vector<Track> tracks;
    int closedSessions = 0;
    bool finalized = false;
    // Overwritable discs: blocks formatted, 0 while unformatted. A DVD-RW in
    // restricted-overwrite mode keeps here how far its formatted area has grown.
    uint32_t formatted = 0;
    bool restrictedOverwrite = false; // DVD-RW formatted for overwriting
    bool layerJump = false;           // DVD-R DL in layer-jump recording
    QString timeStamp;                // the last SEND DVD STRUCTURE time stamp
    QJsonObject extra;                // keys this version does not know, kept as they were

    // A fresh disc of that kind: blank, or formatted where such discs come formatted.
    static Medium Blank(MediumKind kind, uint32_t capacity = 0);

    const MediumKindInfo& Info() const { return KindInfo(kind); }
    MediumFamily Family() const { return Info().family; }
    uint16_t Profile() const;
    bool ReadOnly() const { return Info().recording == Recording::ReadOnly; }
    bool Sequential() const { return Info().recording == Recording::Sequential && !restrictedOverwrite; }
    bool Overwritable() const { return Info().recording == Recording::Overwritable || restrictedOverwrite; }
    uint32_t Align() const { return Info().align; }

    // Sequential discs.
    int OpenSession() const { return closedSessions + 1; }
    bool HasInvisibleTrack() const;
    int InvisibleTrackNumber() const { return int(tracks.size()) + 1; }
    uint32_t NextTrackStart() const; // start of the invisible track
    bool Empty() const { return tracks.empty() && closedSessions == 0; }
    const Track* IncompleteTrack() const; // the last track while it is being written

    // Whether blocks [lba, lba + count) hold recorded data that can be read.
    bool Readable(uint32_t lba, uint32_t count) const;
    // The end of the recorded area: one past the highest block that holds data.
    uint32_t RecordedEnd() const;

    // Bookkeeping of a write of `blocks` at `lba`; the caller writes the data.
    MediumError RecordWrite(uint32_t lba, uint32_t blocks);
    MediumError ReserveTrack(uint32_t blocks);
    MediumError CloseTrack(int number);
    // Closes the open session; with allowNext false the disc becomes complete.
    MediumError CloseSession(bool allowNext);
    // Closes what is open and marks the disc complete.
    MediumError Finalize();
    // Back to a blank sequential disc (CD-RW, DVD-RW).
    void MakeBlank();

    QJsonObject ToJson() const;
    static std::optional<Medium> FromJson(const QJsonObject& json, QString* error);
};

uint32_t AlignUp(uint32_t value, uint32_t align);

} // namespace vdrive
