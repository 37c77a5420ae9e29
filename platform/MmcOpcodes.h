#pragma once

// The operation codes of the MMC commands: the ones the engine sends and the
// virtual writer answers (and a few it refuses as a real drive would). The
// one place these numbers are written.

#include <cstdint>

namespace MmcOp {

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

} // namespace MmcOp
