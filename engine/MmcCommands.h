#pragma once

// The MMC commands the engine sends, one builder per command, and the queries
// built on them: which medium is in the drive (DiscIs), what the drive can do
// (ReadCapabilities, DeviceCan), capacities, sessions, speeds, the transfer
// timing behind the speed display, and the write parameters page that every
// write, erase and capacity query sends first.
//
// Every builder fills a zeroed request block, sends it to the current drive
// through ExecSCSICommand (ScsiDevice.h) and returns whether it completed.
// Numbers in command blocks, parameter lists and responses are big-endian.

#include <QString>

#include <cstdint>

struct TSCSIDevice;

#pragma pack(push, 1)
// Fixed-format sense data.
struct TSENSE {
    uint8_t ErrorCode;
    uint8_t SegmentNum;
    uint8_t SenseKey;
    uint8_t InfoByte0, InfoByte1, InfoByte2, InfoByte3;
    uint8_t AddSenLen;
    uint8_t ComSpecInf0, ComSpecInf1, ComSpecInf2, ComSpecInf3;
    uint8_t AddSenseCode;
    uint8_t AddSenQual;
    uint8_t FieldRepUCode;
    uint8_t SenKeySpec15, SenKeySpec16, SenKeySpec17;
    uint8_t AddSenseBytes[14];
};
static_assert(sizeof(TSENSE) == 32);
#pragma pack(pop)

// What one command brought back: whether it completed, and the drive's sense
// and busy flag as this very command left them. The drive record keeps the
// sense of whatever command any thread sent last, so a caller that acts on the
// reason of its own command reads it here.
struct TCommandResult {
    bool Ok = false;
    TSENSE Sense{};
    bool TargetBusy = false;

    explicit operator bool() const { return Ok; }
    quint8 Asc() const { return Sense.AddSenseCode; }
    quint8 Ascq() const { return Sense.AddSenQual; }
    // The drive is getting ready or busy with an operation (additional sense code 04h).
    bool NotReadyYet() const { return Sense.AddSenseCode == 0x04; }
};

enum TMedium : uint8_t {
    mtUNKNOWN,
    mtCDROM,
    mtCDR,
    mtCDRW,
    mtDVDROM,
    mtDVDR,
    mtDVDRAM,
    mtDVDRW,
    mtDVDRWRO,
    mtDVDRWSR,
    mtDVDPLUSRW,
    mtDVDPLUSR,
    mtDVDPLUSRDL,
    mtBDROM,
    mtBDRSR,
    mtBDRRR,
    mtBDRE,
    mtHDDVDROM,
    mtHDDVDR,
    mtHDDVDRAM,
    mtDDCDROM,
    mtDDCDR,
    mtDDCDRW,
};

#pragma pack(push, 1)

// The READ TRACK INFORMATION response; after a successful read the 16- and
// 32-bit fields hold host-order values.
struct TTrackInformation {
    uint16_t DataLength;
    uint8_t TrackNumber;
    uint8_t SessionNumber;
    uint8_t Reserved1;
    uint8_t info1;     // damage, copy, track mode
    uint8_t info2;     // RT, blank, packet/incremental, fixed packet (bit 4), data mode
    uint8_t Reserved2; // NWA_V (bit 0), LRA_V (bit 1)
    uint32_t TrackStartAddress;
    uint32_t NextWritableAddress;
    uint32_t FreeBlocks;
    uint32_t FixedPacketSize;
    uint32_t TrackSize;
    uint32_t LastRecordedAddress;
    uint8_t TrackNumber2;
    uint8_t SessionNumber2;
    uint8_t Res3, Res4, Res5, Res6;
};
static_assert(sizeof(TTrackInformation) == 38);

// The READ DISC INFORMATION response, kept as the drive sent it.
struct TDiscInformation {
    uint16_t DataLen;
    uint8_t info; // erasable (bit 4), state of last session (bits 3..2), disc status (bits 1..0)
    uint8_t FirstTrack;
    uint8_t Sessions;
    uint8_t FirstTrackOfLastSession;
    uint8_t LastTrackOfLastSession;
    uint8_t info2;
    uint8_t DiscType;
    uint8_t Resvd1, Resvd2, Resvd3;
    uint32_t DiscIdentification;
    uint8_t Resvd4[48];
};
static_assert(sizeof(TDiscInformation) == 64);

// A GET CONFIGURATION response with its first feature descriptor.
struct TConfigHeader {
    uint32_t DataLength;
    uint16_t Reseverd1;
    uint16_t CurrentProfile; // host order after DiscIs, as sent otherwise
    uint16_t FeatureCode;
    uint8_t Version;
    uint8_t AdditionalLength;
    uint8_t info; // the first feature-dependent byte
    uint8_t OtherData[101];
};
static_assert(sizeof(TConfigHeader) == 114);

// The first 64 bytes of the capabilities page 2Ah, then two values of the engine.
struct TModePage2A {
    uint8_t PageCode;
    uint8_t PageLen;
    uint8_t ReadInfo;
    uint8_t WriteInfo;
    uint8_t OtherInfo; // bit 7: buffer-underrun-free recording
    uint8_t CDDASupported;
    uint8_t Lock;
    uint8_t SepChanVol;
    uint16_t MaxReadSpeed;
    uint16_t NumVolLevels;
    uint16_t BufferSize;
    uint16_t CurReadSpeed;
    uint8_t Reserved16;
    uint8_t BCK;
    uint16_t MaxWriteSpeed;
    uint16_t CurWriteSpeed;
    uint8_t Others[50];
    uint16_t DeviceMaxReadSpeed;  // KB/s, from the default values
    uint16_t DeviceMaxWriteSpeed; // KB/s, from the default values
};
static_assert(sizeof(TModePage2A) == 76);

// The write parameters page image.
struct TModePage05 {
    uint8_t PageCode;
    uint8_t PageLen;
    uint8_t WriteType; // BUFE 40h, LS_V 20h, test write 10h, write type in bits 3..0
    uint8_t TrackMode; // multi-session bits 7..6, FP 20h, copy 10h, track mode in bits 3..0
    uint8_t DBType;    // data block type in bits 3..0
    uint8_t LinkSize;
    uint8_t Res6;
    uint8_t Init_App_Code;
    uint8_t SessionFormat;
    uint8_t Res9;
    uint32_t PacketSize;  // big-endian, as sent
    uint16_t PauseLength; // big-endian, as sent
    uint8_t MediaCatNo[16];
    uint8_t ISRC[16];
    uint8_t SubHeader[4];
    uint8_t Vendors[20];
};
static_assert(sizeof(TModePage05) == 72);

#pragma pack(pop)

// What the drive can do, as of the last ReadCapabilities.
struct TDC {
    bool Read_CDR, Read_CDRW, Read_Method2, Read_DVDR, Read_DVDRW, Read_DVDRAM, Read_DVDPLUSR, Read_DVDPLUSRDL,
        Read_DVDPLUSRW, Read_DVDROM, Read_BDROM, Read_BDR, Read_BDRE, Read_HDDVDROM, Read_HDDVDR, Read_HDDVDRAM;
    bool Write_CDR, Write_CDRW, Write_DVDR, Write_DVDRW, Write_DVDRAM, Write_DVDPLUSR, Write_DVDPLUSRDL,
        Write_DVDPLUSRW, Write_BDR, Write_BDRE, Write_HDDVDR, Write_HDDVDRAM;
    bool TestWrite, UnderRunProtection;
};

// ---- command builders ------------------------------------------------------
// Ok when the command completed (request status 1); the builders marked "1/0"
// also take status 0. [[nodiscard]] marks the commands whose failure leaves
// their data unread or unwritten: a caller that ignores one says why.

TCommandResult TestUnitReady(TSCSIDevice& Device);
TCommandResult RewindUnit(TSCSIDevice& Device);
// FORMAT UNIT with byte 1 as given (the engine passes 11h) and the parameter list. 1/0.
[[nodiscard]] TCommandResult FormatUnit(TSCSIDevice& Device, uint8_t Byte1, const uint8_t* List, uint32_t Length);
// INQUIRY of 64 bytes into Buffer.
[[nodiscard]] TCommandResult Inquiry(TSCSIDevice& Device, uint8_t* Buffer);
TCommandResult LoadMedium(TSCSIDevice& Device, bool Immediate);
TCommandResult EjectMedium(TSCSIDevice& Device, bool Immediate);
TCommandResult LockMedium(TSCSIDevice& Device);
TCommandResult UnlockMedium(TSCSIDevice& Device);
// Sends TEST UNIT READY and is content with any answer.
bool UnlockDrive(TSCSIDevice& Device);
// SYNCHRONIZE CACHE, immediate. 1/0.
TCommandResult FlushCache(TSCSIDevice& Device);
// READ FORMAT CAPACITIES, 124 bytes into Buffer.
[[nodiscard]] TCommandResult ReadFormatCapacities(TSCSIDevice& Device, uint8_t* Buffer);
// READ (10) of Blocks 2048-byte blocks into Buffer, timed for the speed display.
[[nodiscard]] TCommandResult Read10(TSCSIDevice& Device, uint32_t LBA, uint16_t Blocks, uint8_t* Buffer);
// WRITE (10) of ByteCount bytes from Buffer as Blocks blocks at LBA, timed.
[[nodiscard]] TCommandResult Write10(TSCSIDevice& Device, uint32_t LBA, uint16_t Blocks, const uint8_t* Buffer,
                                     uint32_t ByteCount);
TCommandResult SynchronizeCache(TSCSIDevice& Device, bool Immediate); // 1/0
[[nodiscard]] TCommandResult ReadTOC(TSCSIDevice& Device, bool MSF, uint8_t Format, uint8_t TrackSession,
                                     uint8_t* Buffer, uint16_t AllocationLength);
// GET CONFIGURATION of one feature into ConfigHeader (at most 114 bytes).
[[nodiscard]] TCommandResult GetConfiguration(TSCSIDevice& Device, uint16_t StartingFeature, uint16_t AllocationLength);
// READ DISC INFORMATION: 64 bytes into DiscInformation, or Length bytes into Buffer.
[[nodiscard]] TCommandResult ReadDiscInformation(TSCSIDevice& Device);
[[nodiscard]] TCommandResult ReadDiscInformation(TSCSIDevice& Device, void* Buffer, uint16_t Length);
// READ TRACK INFORMATION of a track number (FFh: the invisible track) into TrackInformation.
[[nodiscard]] TCommandResult ReadTrackInformation(TSCSIDevice& Device, uint8_t Track);
[[nodiscard]] TCommandResult ReserveTrack(TSCSIDevice& Device, uint32_t Blocks);
[[nodiscard]] TCommandResult ModeSelect10(TSCSIDevice& Device, const uint8_t* List, uint16_t Length); // 1/0
[[nodiscard]] TCommandResult ModeSense10(TSCSIDevice& Device, uint8_t PageCode, bool DefaultValues, uint8_t* Buffer,
                                         uint16_t AllocationLength); // 1/0
// CLOSE TRACK/SESSION, general form: byte 2 the close function, bytes 3..5 as given. 1/0.
TCommandResult CloseTrackSession(TSCSIDevice& Device, bool Immediate, uint8_t CloseFunction, uint8_t Byte3,
                                 uint8_t Byte4, uint8_t Byte5);
// CLOSE TRACK/SESSION, track (function 1) or session (function 2) of a track number.
TCommandResult CloseTrackOrSession(TSCSIDevice& Device, bool Immediate, bool Session, uint8_t Track);
// READ BUFFER CAPACITY into tmpBuffer; sets DeviceBufferSize and DeviceBufferPosition (free bytes).
TCommandResult ReadBufferCapacity(TSCSIDevice& Device);
// BLANK, immediate; minimal when Quick. 1/0.
[[nodiscard]] TCommandResult Blank(TSCSIDevice& Device, bool Quick);
// SET STREAMING with one performance descriptor from LBA 0 to EndLBA.
TCommandResult SetStreaming(TSCSIDevice& Device, uint32_t EndLBA, uint32_t ReadSize, uint32_t ReadTime,
                            uint32_t WriteSize, uint32_t WriteTime);
// SET CD SPEED; 0 asks for the fastest speed.
TCommandResult SetCDSpeed(TSCSIDevice& Device, uint16_t ReadSpeed, uint16_t WriteSpeed);
TCommandResult SendDVDStructure(TSCSIDevice& Device, uint8_t Format, const uint8_t* List, uint16_t Length);
// SEND DVD STRUCTURE format 0Fh with the present date and time.
TCommandResult SendDVDTimeStamp(TSCSIDevice& Device);

// ---- queries ---------------------------------------------------------------

bool ReadCapabilities(TSCSIDevice& Device);
TMedium DiscIs(TSCSIDevice& Device);
int SessionsOnDisc(TSCSIDevice& Device);
uint8_t LastTrackOfLastSession(TSCSIDevice& Device);
bool Erasable(TSCSIDevice& Device);
bool Writable(TSCSIDevice& Device);
bool DeviceIsBurner(TSCSIDevice& Device);
uint32_t FormatCapacity(TSCSIDevice& Device);
uint32_t ISOVolumeSize(TSCSIDevice& Device);
uint32_t FreeBlocksOnDisc(TSCSIDevice& Device);
uint32_t TotalBlocksOnDisc(TSCSIDevice& Device);
uint16_t DeviceMaxReadSpeed(TSCSIDevice& Device);
uint16_t DeviceMaxWriteSpeed(TSCSIDevice& Device);
uint16_t ReadSpeed(TSCSIDevice& Device);
uint16_t WriteSpeed(TSCSIDevice& Device);
uint16_t MaxWriteSpeed(TSCSIDevice& Device);
void SetDeviceSpeed(TSCSIDevice& Device, uint16_t ReadSpeed, uint16_t WriteSpeed);
bool DeviceCan(TSCSIDevice& Device, uint8_t DeviceCapabilityID);
bool SetWriteParameters(TSCSIDevice& Device, bool TestWrite, bool BurnProof, TMedium Medium, bool MultiSession);
int RingSpeed(TSCSIDevice& Device);
void ResetSpeedRing(TSCSIDevice& Device);

// The medium of a GET CONFIGURATION current profile.
TMedium MediumOfProfile(uint16_t Profile);

// The folder where DeviceCan(72) opens its command log "voduz.elg"; by
// default the per-user log folder (GetLogFolder).
void SetCommandLogFolder(const QString& folder);
QString CommandLogFolder();
