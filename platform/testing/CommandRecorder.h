#pragma once

// The drive commands a test's code sent, as the drive got them: while a
// recorder lives, every drive target the program opens (OpenScsiTarget) is
// wrapped by a pass-through that records each command with its outcome and
// hands it on unchanged.

#include "platform/ScsiPassThrough.h"

#include <QString>
#include <QtEndian>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace testing_support {

struct TRecordedCommand {
    static constexpr size_t kDataKept = 256; // enough for any parameter list and a packet's head

    QString Drive; // the drive's node: a virtual writer's folder or a device node
    uint8_t Op = 0;
    uint8_t Cdb[16] = {};
    int CdbLength = 0;
    ScsiDirection Direction = ScsiDirection::None;
    uint32_t Length = 0;       // bytes of data asked to move
    std::vector<uint8_t> Data; // the first kDataKept bytes sent, or read when the command completed
    bool Completed = false;    // every layer reported it clean
    SenseCode Sense;           // of a command that did not complete

    bool Ok() const { return Completed; }
    // READ/WRITE (10)
    uint32_t Lba() const { return qFromBigEndian<quint32>(Cdb + 2); }
    uint16_t Blocks() const { return qFromBigEndian<quint16>(Cdb + 7); }
};

// Records the commands sent to the drives opened while it lives, of every
// drive or only of those under one folder. Recorders may overlap; each gets
// the commands of the drives opened after it was made.
class TCommandRecorder {
public:
    // Under: only drives whose node lies in that folder; empty: every drive.
    explicit TCommandRecorder(const QString& Under = QString());
    ~TCommandRecorder();
    TCommandRecorder(const TCommandRecorder&) = delete;
    TCommandRecorder& operator=(const TCommandRecorder&) = delete;

    std::vector<TRecordedCommand> Commands() const;
    // The commands from the Mark-th on (a Mark taken from Count()).
    std::vector<TRecordedCommand> CommandsFrom(size_t Mark) const;
    size_t Count() const;

    struct TShared;

private:
    std::shared_ptr<TShared> FShared;
};

// The commands of one operation code, in order.
std::vector<TRecordedCommand> Only(const std::vector<TRecordedCommand>& Commands, uint8_t Op);

} // namespace testing_support
