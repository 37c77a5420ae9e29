#pragma once

// The lowest layer of the burning engine: the drive record TSCSIDevice that
// every burner component holds, the drive table found by InitializeASPI, the
// current drive, and ExecSCSICommand, through which every MMC command of the
// engine goes, with its command log.
//
// Drives are reached through the platform's pass-through call: /dev/sr* and
// the virtual writers first, the generic /dev/sg* nodes only when that scan
// finds nothing. The device path stands where a drive letter would.

#include "engine/MmcCommands.h"
#include "engine/SharedFields.h"
#include "platform/ScsiPassThrough.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Request block commands, statuses and flags, as the request layout defines them.
constexpr uint8_t SC_HA_INQUIRY = 0x00;
constexpr uint8_t SC_EXEC_SCSI_CMD = 0x02;
constexpr uint8_t SC_GET_DISK_INFO = 0x06;
constexpr uint8_t SS_PENDING = 0x00;
constexpr uint8_t SS_COMP = 0x01;
constexpr uint8_t SS_ERR = 0x04;
constexpr uint8_t SRB_DIR_IN = 0x08;
constexpr uint8_t SRB_DIR_OUT = 0x10;
constexpr uint8_t SRB_EVENT_NOTIFY = 0x40;
constexpr uint8_t SENSE_LEN = 24;
constexpr uint8_t TARGET_BUSY = 0x08;

// A pass-through command may take this long (a full blank or format does).
constexpr uint32_t kPassThroughTimeoutSeconds = 12000;

// The scratch buffer holds the largest transfer: one 64 KiB packet.
constexpr size_t kScratchBufferSize = 65536;

constexpr int kMaxDevices = 26;

// One command: the execute-command request block. Builders zero it first.
struct TSRB_ExecSCSICmd {
    uint8_t SRB_Cmd;    // SC_EXEC_SCSI_CMD
    uint8_t SRB_Status; // SS_PENDING, SS_COMP, SS_ERR
    uint8_t SRB_HaId;
    uint8_t SRB_Flags; // SRB_DIR_IN, SRB_DIR_OUT, neither; SRB_EVENT_NOTIFY always
    uint32_t SRB_Hdr_Rsvd;
    uint8_t SRB_Target;
    uint8_t SRB_Lun;
    uint16_t SRB_Rsvd1;
    uint32_t SRB_BufLen;
    void* SRB_BufPointer;
    uint8_t SRB_SenseLen;
    uint8_t SRB_CDBLen; // 6, 10 or 12
    uint8_t SRB_HaStat;
    uint8_t SRB_TargStat; // TARGET_BUSY
    uint8_t SRB_Rsvd2[20];
    uint8_t CDBByte[16];
    uint8_t SenseArea[32];
};

// One entry of the drive table.
struct TDeviceEntry {
    QString DriveLetter; // the device path; "?" for a drive without one
    uint8_t DeviceType = 0;
    uint8_t HaId = 0;
    uint8_t Target = 0;
    uint8_t Lun = 0;
    QString Description; // "%d:%d:%d,%s: %s %s %s "
    ScsiDriveInfo Drive; // how the drive is opened
};

using TEraseDoneEvent = std::function<void(QObject* Sender, uint8_t DeviceId, bool EraseFailed)>;

// Every field InitializeASPI fills with zeros.
struct TSCSIDeviceFields {
    QObject* hWNDFE = nullptr; // the owning component's event receiver
    std::vector<uint8_t> tmpBuffer = std::vector<uint8_t>(kScratchBufferSize);
    std::vector<uint8_t> tmpBuffer2 = std::vector<uint8_t>(65537); // no operation uses it
    std::array<QString, 255> cn;                                   // command names for the log, index = operation code
    std::array<TDeviceEntry, kMaxDevices> Devices;
    uint8_t NoOfDevices = 0;
    bool Erasing = false;
    QString DriveLetter; // path of the current drive; "?" when none
    ScsiDriveInfo Drive; // how the current drive is opened
    uint8_t DeviceType = 0;
    uint32_t LastWinError = 0; // errno of the last pass-through call
    bool CloseFH = false;      // close the drive after every command
    bool DoNotUseSPTI = false;
    uint8_t dumm1 = 0;
    void* TheObject = nullptr;
    bool ASPIInitialized = false;
    bool UsingSPTI = false;
    uint8_t SelectedDevice = 0;
    uint8_t HaID = 0; // 255 in HaID or Target: no drive selected
    uint8_t Target = 0;
    uint8_t Lun = 0;
    QByteArray Vendor;    // INQUIRY bytes 8..15
    QByteArray ProductID; // INQUIRY bytes 16..31
    TMedium Medium = mtUNKNOWN;
    TSENSE LastSenseInfo{};
    bool TargetBusy = false;
    bool BurnProof = false;
    uint16_t DeviceError = 0;          // last non-zero ASC * 256 + ASCQ
    uint32_t DeviceBufferSize = 0;     // shared
    uint32_t DeviceBufferPosition = 0; // shared
    TTrackInformation TrackInformation{};
    TDiscInformation DiscInformation{};
    TDiscInformation BGFDI{};
    TConfigHeader ConfigHeader{};
    double bmWStart = 0, bmWStop = 0, bmWTotal = 0, bmWSize = 0;
    uint16_t bmWCounter = 0;
    uint16_t bmWriteSpeed = 0;    // the owner's alone: its last reading of the speed
    uint16_t bmAvgWriteSpeed = 0; // shared
    double bmRStart = 0, bmRStop = 0, bmRTotal = 0, bmRSize = 0;
    uint8_t bmRCounter = 0;
    uint16_t bmAvgReadSpeed = 0; // shared
    uint16_t bmReadSpeed = 0;    // the owner's alone
    TModePage2A ModePage2A{};
    TDC dc{};
    QByteArray ErrStr;
    QString ErrStrW;
    TEraseDoneEvent cbEraseDone;
    bool QuickErase = false;
    TModePage05 ModePage05{};
    char SonyPowerBurn = 0;
    uint16_t WriteSpeed = 0, ReadSpeed = 0; // as last given to SetDeviceSpeed; 0 = fastest
    uint16_t MaxReadSpeed = 0, CurReadSpeed = 0, MaxWriteSpeed = 0, CurWriteSpeed = 0;
    bool TestWrite = false;
    bool PerformOPC = false;
    bool FinalizeDisc = false;
    char ProductRev[5] = {};
    bool FinalizeTrack = false;
    void* pPtr1 = nullptr;
    void* pPtr2 = nullptr;
    uint8_t gPtr[40] = {};
    std::array<int64_t, 65> qTime{};  // shared: performance-counter ticks of the last 64 transfers
    std::array<int64_t, 65> qBytes{}; // shared: their bytes
    int qIndex = 0;
    double QPFreq = 0; // milliseconds per performance-counter tick
};

// The drive record. Only one command is in flight at a time: every command
// and every query holds RequestLock, so a query from the main thread waits for
// the write a worker thread is sending, and the buffers and response records
// are never filled by two at once; every field is the lock's unless it is
// marked shared. The progress figures a run keeps (buffer fill, transfer
// speeds) are shared fields: the owner reads them while a command is in
// flight, without waiting for it. A command's own sense comes back in its
// TCommandResult; LastSenseInfo is that of whichever command went last.
struct TSCSIDevice : TSCSIDeviceFields {
    std::unique_ptr<ScsiTarget> Handle; // the open drive; null when closed
    std::unique_ptr<QFile> fdbg;        // the open command log
    std::recursive_mutex RequestLock;
};

// Holds a drive's request path for a sequence of commands that share its buffers.
inline std::unique_lock<std::recursive_mutex> LockRequests(TSCSIDevice& Device)
{
    return std::unique_lock<std::recursive_mutex>(Device.RequestLock);
}

bool InitializeASPI(TSCSIDevice& Device, bool NoInternalASPI, const QString& ASPIDLLPath, const QString& Reserved1);
bool SelectDevice(TSCSIDevice& Device, uint8_t DeviceIndex);
bool SelectDeviceByLetter(TSCSIDevice& Device, const QString& DevicePath);
QString GetDeviceName(const TSCSIDevice& Device, uint8_t DeviceIndex);
uint8_t DeviceCount(const TSCSIDevice& Device);
uint8_t ExecSCSICommand(TSCSIDevice& Device, TSRB_ExecSCSICmd& Request);
void CloseDevice(TSCSIDevice& Device);
void LoadCommandNames(TSCSIDevice& Device);

// Opens the command log at path, replacing a file there, and writes its first
// line; false when the file cannot be created.
bool OpenCommandLog(TSCSIDevice& Device, const QString& path);
// Writes one line (CR LF added) to the open command log, in the ANSI code page.
void WriteCommandLog(TSCSIDevice& Device, const QString& line);
