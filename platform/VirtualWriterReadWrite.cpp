// The user data: reading and writing blocks, and the flush that ends a track
// written at once on CD.

#include "platform/MmcOpcodes.h"
#include "platform/VirtualWriterCommand.h"

#include <algorithm>
#include <cstring>

namespace vdrive::writer {

namespace {

class ReadWriteFamily : Command {
public:
    explicit ReadWriteFamily(const Command& command) : Command(command) {}

    ScsiResult Read10();
    ScsiResult Write10();
    ScsiResult SynchronizeCache();
};

} // namespace

ScsiResult ReadWriteFamily::Read10()
{
    if (const auto e = NotReady())
        return check(*e);
    const Medium& m = *S.medium;
    const uint32_t lba = qFromBigEndian<quint32>(cdb + 2);
    const uint32_t count = qFromBigEndian<quint16>(cdb + 7);
    if (count == 0)
        return good();
    if (m.Overwritable() && !m.restrictedOverwrite && m.formatted == 0)
        return check(Sense::CannotReadIncompatibleFormat);
    if (!m.Readable(lba, count))
        return check(Sense::LbaOutOfRange);
    if (R.direction != ScsiDirection::In || !R.buffer || R.length < count * kBlockSize)
        return check(Sense::InvalidFieldInCdb);
    if (!ReadData(lba, R.buffer, count))
        return check(Sense::UnrecoveredReadError);
    ScsiResult r;
    r.residual = int32_t(R.length - count * kBlockSize);
    return r;
}

ScsiResult ReadWriteFamily::Write10()
{
    if (const auto e = NotReady())
        return check(*e);
    if (!S.config.Writes(S.medium->kind))
        return check(Sense::CannotWriteIncompatibleFormat);
    const uint32_t lba = qFromBigEndian<quint32>(cdb + 2);
    const uint32_t count = qFromBigEndian<quint16>(cdb + 7);
    if (count == 0)
        return good();
    const uint8_t* data = DataOut(count * kBlockSize);
    if (!data)
        return check(Sense::InvalidFieldInCdb);
    Medium next = *S.medium;
    if (next.Family() == MediumFamily::CD && next.Sequential()) {
        // Track at once (or packets) with mode 1 blocks is what this drive writes on CD;
        // session at once would need a cue sheet first.
        const int writeType = S.page05[2] & 0x0F;
        if (writeType != 0 && writeType != 1)
            return check(Sense::CommandSequenceError);
        if ((S.page05[4] & 0x0F) != 8)
            return check(Sense::IllegalModeForTrack);
    }
    if (TestWriteOn()) {
        // A simulation goes through the motions and records nothing.
        if (uint64_t(lba) + count > next.capacity)
            return check(Sense::LbaOutOfRange);
        return good();
    }
    if (const auto e = next.RecordWrite(lba, count))
        return check(*e);
    if (!WriteData(lba, data, count))
        return check(Sense::WriteError);
    if (next.Sequential() || next.restrictedOverwrite) {
        S.medium = next;
        MediumWritten();
    }
    return good();
}

ScsiResult ReadWriteFamily::SynchronizeCache()
{
    if (const auto e = NotReady())
        return check(*e);
    Medium& m = *S.medium;
    // A track written at once on CD ends when the host flushes it.
    if (m.Family() == MediumFamily::CD && m.Sequential() && (S.page05[2] & 0x0F) == 1 && !TestWriteOn() &&
        m.IncompleteTrack()) {
        m.CloseTrack(int(m.tracks.size()));
        if (!SaveMedium())
            return check(Sense::WriteError);
    }
    if (cdb[1] & 0x02)
        StartBusy(S.config.busy.syncMs, Sense::OperationInProgress);
    return good();
}

std::span<const CommandEntry> ReadWriteCommands()
{
    static const CommandEntry table[] = {
        {MmcOp::Read10, &Answer<ReadWriteFamily, &ReadWriteFamily::Read10>, false},
        {MmcOp::Write10, &Answer<ReadWriteFamily, &ReadWriteFamily::Write10>, false},
        {MmcOp::SynchronizeCache, &Answer<ReadWriteFamily, &ReadWriteFamily::SynchronizeCache>, false},
    };
    return table;
}

} // namespace vdrive::writer
