/*
 * Gives the command codes names for use in code and pairs codes with printable names for the log.
 * The constants serve wherever a command is built or recognised; the table reuses them and adds,
 * as plain numbers, further codes that need only a name.
 */
#pragma once

// The operation codes of the MMC commands: the ones the engine sends and the
// virtual writer answers (and a few it refuses as a real drive would). The
// one place these numbers are written.

#include <cstdint>

namespace MmcOp {

// The top three bits of a code tell the length of its command block: 0x1B is in group 0 with 6
// bytes, 0x28 in group 1 and 0x5A in group 2 with 10, 0xA8 in group 5 with 12. Picking the wrong
// one of a pair such as Read10 and Read12 therefore changes the layout of the block too.
constexpr uint8_t TestUnitReady = 0x00;
constexpr uint8_t RewindUnit = 0x01; // a tape command; drives refuse it
constexpr uint8_t RequestSense = 0x03;
constexpr uint8_t FormatUnit = 0x04;
constexpr uint8_t Inquiry = 0x12;
constexpr uint8_t StartStopUnit = 0x1B;
constexpr uint8_t PreventAllowMediumRemoval = 0x1E;
constexpr uint8_t ReadFormatCapacities = 0x23;
constexpr uint8_t Read10 = 0x28;
constexpr uint8_t Write10 = 0x2A;
constexpr uint8_t SynchronizeCache = 0x35;
constexpr uint8_t ReadToc = 0x43;
constexpr uint8_t GetConfiguration = 0x46;
constexpr uint8_t GetEventStatusNotification = 0x4A;
constexpr uint8_t ReadDiscInformation = 0x51;
constexpr uint8_t ReadTrackInformation = 0x52;
constexpr uint8_t ReserveTrack = 0x53;
constexpr uint8_t ModeSelect10 = 0x55;
constexpr uint8_t ModeSense10 = 0x5A;
constexpr uint8_t CloseTrackSession = 0x5B;
constexpr uint8_t ReadBufferCapacity = 0x5C;
constexpr uint8_t Blank = 0xA1;
constexpr uint8_t Read12 = 0xA8;
constexpr uint8_t Write12 = 0xAA;
constexpr uint8_t SetStreaming = 0xB6;
constexpr uint8_t SetCdSpeed = 0xBB;
constexpr uint8_t ReadCd = 0xBE;
constexpr uint8_t SendDvdStructure = 0xBF;

// The names the command log writes beside each command.
struct TOpcodeName {
    uint8_t Code;
    const char* Name;
};
// Rows are in ascending order of code with no code twice, and each constant above has its row, so
// a new constant should get one at its place. There is no closing row: a search must stop at the
// array's size and be ready to find nothing, as for 0xA9.
inline constexpr TOpcodeName kOpcodeNames[] = {
    {TestUnitReady, "TEST UNIT READY"},
    {RewindUnit, "REWIND UNIT"},
    {RequestSense, "REQUEST SENSE"},
    {FormatUnit, "FORMAT UNIT"},
    {Inquiry, "INQUIRY"},
    {StartStopUnit, "START STOP UNIT"},
    {PreventAllowMediumRemoval, "PREVENT/ALLOW REMOVAL"},
    {ReadFormatCapacities, "READ FORMAT CAPACITIES"},
    {0x25, "READ CAPACITY"},
    {Read10, "READ (10)"},
    {Write10, "WRITE (10)"},
    {0x2B, "SEEK (10)"},
    {0x2E, "WRITE AND VERIFY (10)"},
    {0x2F, "VERIFY (10)"},
    {SynchronizeCache, "SYNCHRONIZE CACHE"},
    {0x42, "READ SUB-CHANNEL"},
    {ReadToc, "READ TOC/PMA/ATIP"},
    {0x45, "PLAY AUDIO (10)"},
    {GetConfiguration, "GET CONFIGURATION"},
    {0x47, "PLAY AUDIO MSF"},
    {GetEventStatusNotification, "GET EVENT/STATUS NOTIF"},
    {0x4B, "PAUSE/RESUME"},
    {0x4E, "STOP PLAY/SCAN"},
    {ReadDiscInformation, "READ DISC INFORMATION"},
    {ReadTrackInformation, "READ TRACK INFORMATION"},
    {ReserveTrack, "RESERVE TRACK"},
    {0x54, "SEND OPC INFORMATION"},
    {ModeSelect10, "MODE SELECT (10)"},
    {0x58, "REPAIR TRACK"},
    {ModeSense10, "MODE SENSE (10)"},
    {CloseTrackSession, "CLOSE TRACK/SESSION"},
    {ReadBufferCapacity, "READ BUFFER CAPACITY"},
    {0x5D, "SEND CUE SHEET"},
    {Blank, "BLANK"},
    {0xA2, "SEND EVENT"},
    {0xA3, "SEND KEY"},
    {0xA4, "REPORT KEY"},
    {0xA5, "PLAY AUDIO (12)"},
    {0xA6, "LOAD/UNLOAD CD/DVD"},
    {0xA7, "SET READ AHEAD"},
    {Read12, "READ (12)"},
    {Write12, "WRITE (12)"},
    {0xAC, "GET PERFORMANCE"},
    {0xAD, "READ DVD STRUCTURE"},
    {SetStreaming, "SET STREAMING"},
    {0xB9, "READ CD MSF"},
    {0xBA, "SCAN"},
    {SetCdSpeed, "SET CD SPEED"},
    {0xBD, "MECHANISM STATUS"},
    {ReadCd, "READ CD"},
    {SendDvdStructure, "SEND DVD STRUCTURE"},
};

} // namespace MmcOp
