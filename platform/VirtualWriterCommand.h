#pragma once

// Inside the virtual writer (VirtualWriter.h): the state a drive folder keeps
// for the life of the process, the command being answered with what every
// command family shares, and the families' tables of operation codes. Only
// the writer's own units (the audio-CD answers among them) include this.

#include "platform/ScsiPassThrough.h"
#include "platform/VirtualDrive.h"
#include "platform/VirtualMedium.h"

#include <QtEndian>

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include <sys/types.h>

namespace vdrive::writer {

// ---- byte order -------------------------------------------------------------

// Three-byte fields (READ CD lengths, format parameters) have no Qt helper.
inline uint32_t be24(const uint8_t* p)
{
    return uint32_t(p[0]) << 16 | qFromBigEndian<quint16>(p + 1);
}

inline void put24(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 16);
    qToBigEndian<quint16>(quint16(v), p + 1);
}

// A CD address as minute, second and frame, counted from the 2-second pre-gap.
inline void putMsf(uint8_t* p, uint32_t lba)
{
    const uint32_t a = lba + 150;
    p[0] = 0;
    p[1] = uint8_t(a / (60 * 75));
    p[2] = uint8_t((a / 75) % 60);
    p[3] = uint8_t(a % 75);
}

inline void putAddress(uint8_t* p, uint32_t lba, bool msf)
{
    if (msf)
        putMsf(p, lba);
    else
        qToBigEndian<quint32>(lba, p);
}

// ---- the write parameters page ------------------------------------------------

constexpr int kPage05Size = 52; // page code, length 32h and 50 bytes

std::array<uint8_t, kPage05Size> defaultPage05();
std::array<uint8_t, kPage05Size> changeablePage05();

// ---- the drive ----------------------------------------------------------------

// What identifies a file's contents cheaply: a change by anyone shows here.
struct FileSig {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtimeNs = 0;
    bool operator==(const FileSig&) const = default;
};

FileSig sigOf(const QString& path);

// One drive folder as this process sees it; every handle on the folder shares it.
struct DriveState {
    std::mutex lock;
    VirtualDrive drive;

    FileSig configSig, mediumSig, faultsSig;
    DriveConfig config = DriveConfig::Writer();
    std::optional<Medium> medium;
    std::vector<Fault> faults;

    bool trayOpen = false;
    bool prevented = false;
    qint64 busyStart = 0;
    qint64 busyUntil = 0;
    SenseCode busySense;
    uint16_t wishRead = 0xFFFF;
    uint16_t wishWrite = 0xFFFF;
    std::array<uint8_t, kPage05Size> page05 = defaultPage05();

    // The disc's data file stays open while handles are open on the drive.
    int handles = 0;
    int dataFd = -1;
    bool dataWritable = false;
    QString dataPath;
    // WRITEs moved the next writable address in `medium` but not yet in
    // medium.json (see VirtualWriter.h for when it is written).
    bool mediumPending = false;

    explicit DriveState(const QString& folder) : drive(folder) {}
    ~DriveState() { CloseData(); }

    void CloseData();
    // Writes the pending state to medium.json; true when nothing is left pending.
    bool WritePending();
};

ScsiResult good();
ScsiResult check(SenseCode code);
// Hands the host up to allocation bytes of data; the residual tells it the rest.
ScsiResult DataIn(const ScsiRequest& r, const std::vector<uint8_t>& data, uint32_t allocation);

// One command being answered; the drive's lock is held meanwhile. The command
// families derive from it for the helpers they share.
class Command {
public:
    Command(DriveState& s, const ScsiRequest& r) : S(s), R(r), cdb(r.cdb) {}

    // Rereads what another process may have changed in the folder.
    void Refresh();
    // Writes the state of a run of WRITEs to medium.json; false when it could not.
    bool EndWriteRun() { return S.WritePending(); }
    bool Busy() const;
    // The busy sense, with how far the operation has come.
    ScsiResult BusyCheck() const;
    std::optional<SenseCode> StrikeFault();

protected:
    DriveState& S;
    const ScsiRequest& R;
    const uint8_t* cdb;

    // Writes the disc's state to medium.json now.
    bool SaveMedium();
    // The disc's state changed by a WRITE: medium.json follows later.
    void MediumWritten() { S.mediumPending = true; }
    bool ReadData(uint32_t lba, uint8_t* data, uint32_t blocks);
    bool WriteData(uint32_t lba, const uint8_t* data, uint32_t blocks);
    std::optional<SenseCode> NotReady() const;
    void StartBusy(int ms, SenseCode sense);
    // The sense-key specific bytes of a busy drive's sense data: its progress.
    void PutProgress(uint8_t* sense) const;
    ScsiResult DataIn(const std::vector<uint8_t>& data, uint32_t allocation) const;
    const uint8_t* DataOut(uint32_t wanted) const;
    bool TestWriteOn() const { return (S.page05[2] & 0x10) != 0 && S.config.testWrite; }
    MediumFamily Family() const;
    uint16_t CurrentWriteSpeed() const;
    uint16_t MaxWriteSpeed() const;
    uint16_t CurrentReadSpeed() const;
    uint16_t MaxReadSpeed() const;
    uint16_t CurrentProfile() const;
};

// ---- the command families -------------------------------------------------------

struct CommandEntry {
    uint8_t op;
    ScsiResult (*answer)(const Command& command);
    bool whileBusy; // answered while an immediate operation runs
};

// Answers a command with the member Fn of its family F.
template <class F, ScsiResult (F::*Fn)()> ScsiResult Answer(const Command& command)
{
    F family(command);
    return (family.*Fn)();
}

// TEST UNIT READY, REQUEST SENSE, INQUIRY, START STOP UNIT, PREVENT ALLOW
// MEDIUM REMOVAL, GET CONFIGURATION.
std::span<const CommandEntry> IdentityAndTrayCommands();
// READ (10), WRITE (10), SYNCHRONIZE CACHE.
std::span<const CommandEntry> ReadWriteCommands();
// READ TOC/PMA/ATIP, READ DISC INFORMATION, READ TRACK INFORMATION, READ
// FORMAT CAPACITIES, READ BUFFER CAPACITY.
std::span<const CommandEntry> DiscInformationCommands();
// MODE SELECT (10), MODE SENSE (10), and the speeds page 2Ah reports: SET
// STREAMING, SET CD SPEED.
std::span<const CommandEntry> ModePageCommands();
// FORMAT UNIT, BLANK, CLOSE TRACK/SESSION, RESERVE TRACK, SEND DVD STRUCTURE.
std::span<const CommandEntry> RecordingCommands();

} // namespace vdrive::writer
