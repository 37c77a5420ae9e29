#include "engine/dbeErase.h"

#include "engine/EngineMessages.h"
#include "engine/MmcCommands.h"
#include "platform/Clock.h"

#include <array>
#include <cstring>

namespace {

constexpr uint8_t kFormatUnitByte1 = 0x11; // format data, format code 1
constexpr uint32_t kZeroPacketBlocks = 32;
constexpr uint32_t kZeroPacketBytes = kZeroPacketBlocks * 2048;

// Format types and subtypes of the FORMAT UNIT descriptors the erase sends.
constexpr uint8_t kFullFormat = 0x00;            // DVD-RAM
constexpr uint8_t kDvdPlusRwFormat = 0x26;       // DVD+RW
constexpr uint8_t kBdReSpareAreas = 0x30;        // BD-RE with spare areas
constexpr uint8_t kBdReQuickReformat = 0x00;     // subtype of 30h
constexpr uint8_t kBdReFullCertification = 0x02; // subtype of 30h

// Packets of zeros over the start of the disc: 1 MiB, 8 MiB, 128 MiB.
constexpr int kQuickClearWrites = 16;
constexpr int kDvdRamClearWrites = 128;
constexpr int kFullClearWrites = 2048;

} // namespace

bool BecomingReady(const TSENSE& Sense)
{
    if ((Sense.SenseKey & 0x0F) != 0x02 || Sense.AddSenseCode != 0x04)
        return false;
    switch (Sense.AddSenQual) {
    case 0x01: // becoming ready
    case 0x04: // format in progress
    case 0x07: // operation in progress
    case 0x08: // long write in progress
        return true;
    default:
        return false;
    }
}

TEraseThread::TEraseThread(TCDFiles* CDFiles_, TSCSIDevice& Device_)
    : CDFiles(CDFiles_), Device(Device_), FQuick(Device_.QuickErase), FCallback(Device_.cbEraseDone),
      FWindow(Device_.hWNDFE), FZeros(kZeroPacketBytes, 0)
{
}

std::unique_ptr<TEraseThread> TEraseThread::CreateA(TSCSIDevice& Device)
{
    return std::make_unique<TEraseThread>(nullptr, Device);
}

TEraseThread::~TEraseThread()
{
    Abort();
    FThread.Join();
}

void TEraseThread::Start()
{
    FThread.Start([this] { Run(); }, TWorkerThread::TPriority::Normal);
}

void TEraseThread::Abort()
{
    FAbort = true;
}

bool TEraseThread::AbortRequested() const
{
    return FAbort || (CDFiles && LoadShared(CDFiles->Aborted));
}

void TEraseThread::SetStatus(quint16 Status)
{
    if (CDFiles)
        StoreShared(CDFiles->ComponentStatus, Status);
}

void TEraseThread::Run()
{
    const TMedium medium = DiscIs(Device);
    SetCDSpeed(Device, Device.ReadSpeed, Device.WriteSpeed);
    SetWriteParameters(Device, false, false, medium, false);

    TEraseResult result;
    switch (medium) {
    case mtBDRE:
        // A full erase certifies the whole surface; a quick one only
        // reformats, and the zeros at the start make the old volume unreadable.
        result = FQuick ? FormatAndClear(kBdReSpareAreas, kBdReQuickReformat, false, kQuickClearWrites)
                        : FormatAndClear(kBdReSpareAreas, kBdReFullCertification, true, kFullClearWrites);
        break;
    case mtDVDPLUSRW:
        result = FQuick ? FormatAndClear(kDvdPlusRwFormat, 0, false, kQuickClearWrites)
                        : FormatAndClear(kDvdPlusRwFormat, 0, true, kFullClearWrites);
        break;
    case mtDVDRAM:
        result = FQuick ? ClearDVDRAM() : FullFormatDVDRAM();
        break;
    default:
        // CD-RW and DVD-RW; any other disc refuses the BLANK and so is reported.
        result = Blank();
        break;
    }
    Report(result);
    SetStatus(csIdle);
}

TEraseResult TEraseThread::Blank()
{
    if (!::Blank(Device, FQuick))
        return erRefused;
    return WaitWhileBusy(false) == TWait::Ready ? erSucceeded : erFailed;
}

TEraseResult TEraseThread::FormatAndClear(uint8_t FormatType, uint8_t Subtype, bool Full, int Writes)
{
    const bool formatted = SendFormat(FormatType, Subtype);
    if (!formatted && Full)
        return erRefused;
    // A quick erase goes on when the drive would not reformat: the zeros
    // decide then.
    if (formatted && WaitWhileBusy(false) != TWait::Ready)
        return erFailed;
    if (Full)
        SetStatus(csFormatting);
    const bool cleared = WriteZeros(Writes);
    SynchronizeCache(Device, false);
    if (!Full)
        CloseTrackSession(Device, false, 3, 0, 0, 0);
    Device.CloseFH = true;
    return cleared ? erSucceeded : erFailed;
}

TEraseResult TEraseThread::ClearDVDRAM()
{
    const bool cleared = WriteZeros(kDvdRamClearWrites);
    Device.CloseFH = true;
    SynchronizeCache(Device, false);
    return cleared ? erSucceeded : erFailed;
}

TEraseResult TEraseThread::FullFormatDVDRAM()
{
    if (!SendFormat(kFullFormat, 0))
        return erRefused;
    return WaitWhileBusy(true) == TWait::Ready ? erSucceeded : erFailed;
}

bool TEraseThread::SendFormat(uint8_t FormatType, uint8_t Subtype)
{
    // The number of blocks and the type parameter are the drive's own for
    // this disc: discs of one kind differ in size (single and dual layer,
    // 8 cm, spare areas), and a drive refuses a count it did not offer.
    std::array<uint8_t, 124> capacities{};
    if (!ReadFormatCapacities(Device, capacities.data()))
        return false;
    const int listBytes = std::min<int>(capacities[3], int(capacities.size()) - 4);
    const uint8_t* found = nullptr;
    // The first descriptor is the current capacity; formattable ones follow.
    for (int at = 4 + 8; at + 8 <= 4 + listBytes; at += 8) {
        if (capacities[size_t(at) + 4] >> 2 == FormatType) {
            found = capacities.data() + at;
            break;
        }
    }
    if (!found)
        return false;
    uint8_t list[12] = {0x00, 0x82, 0x00, 0x08}; // format options valid, immediate; one descriptor
    std::memcpy(list + 4, found, 4);             // the number of blocks, as the drive gave it
    list[8] = uint8_t(FormatType << 2 | (Subtype & 0x03));
    std::memcpy(list + 9, found + 5, 3);
    return FormatUnit(Device, kFormatUnitByte1, list, sizeof list).Ok;
}

TEraseThread::TWait TEraseThread::WaitWhileBusy(bool TestUnitReadyPoll)
{
    const qint64 deadline = Clock::NowMs() + WaitLimitMs;
    uint8_t discInformation[42];
    for (;;) {
        if (Clock::WaitUntil([this] { return AbortRequested(); }, kErasePollIntervalMs, 100))
            return TWait::Aborted;
        const TCommandResult poll = TestUnitReadyPoll
                                        ? TestUnitReady(Device)
                                        : ReadDiscInformation(Device, discInformation, sizeof discInformation);
        if (poll)
            return TWait::Ready;
        // A missing disc, a hardware error or a refused poll does not mean
        // the disc was emptied.
        if (!BecomingReady(poll.Sense) || Clock::NowMs() >= deadline)
            return TWait::Failed;
    }
}

bool TEraseThread::WriteZeros(int Count)
{
    Device.CloseFH = false; // the drive stays open across the writes
    for (int i = 0; i < Count; ++i) {
        if (AbortRequested() || !Write10(Device, uint32_t(i) * kZeroPacketBlocks, uint16_t(kZeroPacketBlocks),
                                         FZeros.data(), kZeroPacketBytes)) {
            Device.CloseFH = true;
            return false;
        }
    }
    return true;
}

void TEraseThread::Report(TEraseResult Result)
{
    if (!FCallback)
        return;
    if (FWindow)
        EngineMessages::PostEngineMessage(FWindow, EngineMessages::WM_ERASE_DONE, 0, Result);
    else
        FCallback(this, 0, Result != erSucceeded);
}

std::unique_ptr<TEraseThread> EraseStart(TCDFiles& CDFiles, TSCSIDevice& Device, bool Quick,
                                         const TEraseDoneEvent& OnEraseDone)
{
    StoreShared(CDFiles.ComponentStatus, csErasing);
    // A new run is not stopped by the abort of an earlier one.
    StoreShared(CDFiles.Aborted, false);
    Device.cbEraseDone = OnEraseDone;
    Device.QuickErase = Quick;
    auto thread = std::make_unique<TEraseThread>(&CDFiles, Device);
    thread->Start();
    return thread;
}
