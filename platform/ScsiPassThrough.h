#pragma once

// The one way the program talks to an optical drive: a SCSI command block goes
// in with its data buffer, direction and time limit; the SCSI status, the sense
// data (always in fixed format) and the residual byte count come out.
//
// Two kinds of drive answer it: real drives through the Linux SG_IO call on
// their device nodes, and the virtual writers of the VELMORA_VIRTUAL_DRIVES
// folder. The caller cannot tell them apart.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

enum class ScsiDirection { None, In, Out };

struct ScsiRequest {
    const uint8_t* cdb = nullptr;
    int cdbLength = 0;
    ScsiDirection direction = ScsiDirection::None;
    uint8_t* buffer = nullptr; // data in or out, `length` bytes
    uint32_t length = 0;
    uint32_t timeoutMs = 0;
};

// A sense key with its additional sense code and qualifier, e.g. 05/20/00.
struct SenseCode {
    uint8_t key = 0;
    uint8_t asc = 0;
    uint8_t ascq = 0;

    bool operator==(const SenseCode&) const = default;
    QString ToString() const; // "05/20/00"
    static bool Parse(const QString& text, SenseCode* out);
};

namespace ScsiStatus {
constexpr uint8_t Good = 0x00;
constexpr uint8_t CheckCondition = 0x02;
constexpr uint8_t Busy = 0x08;
} // namespace ScsiStatus

constexpr int kScsiSenseSize = 32;

struct ScsiResult {
    int osError = 0; // errno of the call itself; 0 when the call reached the drive
    uint8_t scsiStatus = ScsiStatus::Good;
    uint16_t hostStatus = 0;
    uint16_t driverStatus = 0;
    uint8_t sense[kScsiSenseSize] = {}; // fixed format (70h), zero when there is none
    int senseLength = 0;
    int32_t residual = 0; // bytes of the buffer the drive did not transfer

    // Only a command that every layer reports clean counts as done.
    bool Ok() const { return osError == 0 && scsiStatus == ScsiStatus::Good && hostStatus == 0 && driverStatus == 0; }
    SenseCode Sense() const { return {uint8_t(sense[2] & 0x0F), sense[12], sense[13]}; }

    static ScsiResult Check(SenseCode code); // CHECK CONDITION with that sense
};

// Builds fixed-format sense data (response code 70h, 18 bytes used) into out.
void MakeFixedSense(uint8_t out[kScsiSenseSize], SenseCode code);

// Copies sense data of either format into fixed format; descriptor-format
// sense (72h/73h) keeps its key, code and qualifier. Returns the bytes used.
int ToFixedSense(const uint8_t* in, int length, uint8_t out[kScsiSenseSize]);

// An open drive. One command at a time; the object closes the drive when it
// is destroyed.
class ScsiTarget {
public:
    virtual ~ScsiTarget() = default;
    virtual ScsiResult Execute(const ScsiRequest& request) = 0;
};

// A drive as the scans find it.
struct ScsiDriveInfo {
    QString path; // what the program shows and selects by: "/dev/sr0", "virtual:writer0"
    QString node; // what is opened: the device node, or the virtual drive's folder
    bool isVirtual = false;
    bool hasAddress = false; // the host:channel:target:lun below could be read
    int host = 0;
    int channel = 0;
    int target = 0;
    int lun = 0;
    int peripheralType = 5;
    QByteArray vendor; // as the system reports them; empty when unknown
    QByteArray model;
    QByteArray revision;
};

// Real drives: the /dev/sr* nodes in number order.
std::vector<ScsiDriveInfo> ListOpticalDrives();

// The generic-node fallback: /dev/sg* nodes of peripheral type 5 whose device
// none of `covered` already reaches. False in *present when the system has no
// generic SCSI layer at all.
std::vector<ScsiDriveInfo> ListGenericOpticalDrives(const std::vector<ScsiDriveInfo>& covered, bool* present);

// Opens a drive for commands. Real drives are opened read-write and
// non-blocking, and read-only when that is refused. On failure returns null
// and puts the errno of each attempt in *osErrors.
std::unique_ptr<ScsiTarget> OpenScsiTarget(const ScsiDriveInfo& drive, std::vector<int>* osErrors = nullptr);

// Where the scans look for the kernel's view of the devices: "/sys" and
// "/dev" unless a test points them at a tree of its own. Empty restores.
void SetScsiSystemRoots(const QString& sysRoot, const QString& devRoot);
