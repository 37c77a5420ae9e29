#include "platform/VirtualWriter.h"

#include "platform/VirtualAudioCd.h"
#include "platform/VirtualWriterCommand.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <memory>

using namespace vdrive;
using namespace vdrive::writer;

namespace {

std::shared_ptr<DriveState> stateFor(const QString& folder)
{
    static std::mutex registryLock;
    static std::map<QString, std::shared_ptr<DriveState>> registry;
    const QString key = VirtualDrive(folder).Folder();
    std::lock_guard<std::mutex> g(registryLock);
    auto& slot = registry[key];
    if (!slot)
        slot = std::make_shared<DriveState>(key);
    return slot;
}

// The command block length of each operation-code group.
int cdbLengthOf(uint8_t opcode)
{
    switch (opcode >> 5) {
    case 0:
        return 6;
    case 1:
    case 2:
        return 10;
    case 4:
        return 16;
    case 5:
        return 12;
    default:
        return 0;
    }
}

// Every command the writer answers, by operation code, from the families' tables.
const std::array<const CommandEntry*, 256>& dispatchTable()
{
    static const std::array<const CommandEntry*, 256> table = [] {
        std::array<const CommandEntry*, 256> t{};
        for (const auto family :
             {IdentityAndTrayCommands, ReadWriteCommands, DiscInformationCommands, ModePageCommands, RecordingCommands})
            for (const CommandEntry& e : family())
                t[e.op] = &e;
        return t;
    }();
    return table;
}

ScsiResult run(DriveState& state, const ScsiRequest& request)
{
    if (!request.cdb || request.cdbLength < 1)
        return check(Sense::InvalidOpcode);
    const uint8_t op = request.cdb[0];
    const int needed = cdbLengthOf(op);
    if (needed == 0 || request.cdbLength < needed)
        return check(Sense::InvalidOpcode);
    const CommandEntry* entry = dispatchTable()[op];

    Command command(state, request);
    command.Refresh();
    if (!entry || !state.config.Supports(op))
        return check(Sense::InvalidOpcode);
    if (const auto fault = command.StrikeFault())
        return check(*fault);
    if (command.Busy() && !entry->whileBusy)
        return command.BusyCheck();
    return entry->answer(command);
}

class VirtualWriterTarget final : public ScsiTarget {
public:
    explicit VirtualWriterTarget(std::shared_ptr<DriveState> state) : FState(std::move(state)) {}
    ScsiResult Execute(const ScsiRequest& request) override
    {
        std::lock_guard<std::mutex> g(FState->lock);
        return run(*FState, request);
    }

private:
    std::shared_ptr<DriveState> FState;
};

} // namespace

std::unique_ptr<ScsiTarget> OpenVirtualWriter(const QString& folder, std::vector<int>* osErrors)
{
    if (!VirtualDrive(folder).Exists()) {
        if (osErrors)
            osErrors->push_back(ENOENT);
        return nullptr;
    }
    return WithAudioCd(std::make_unique<VirtualWriterTarget>(stateFor(folder)), folder);
}
