#include "platform/VirtualWriter.h"

#include "platform/MmcOpcodes.h"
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

// The drive folders open in this process, by cleaned absolute folder.
struct Registry {
    std::mutex lock;
    std::map<QString, std::shared_ptr<DriveState>> drives;
};

Registry& registry()
{
    static Registry r;
    return r;
}

// What a reader in this process must see before it reads medium.json.
void writePendingMedium(const QString& folder)
{
    std::shared_ptr<DriveState> state;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> g(r.lock);
        const auto it = r.drives.find(folder);
        if (it == r.drives.end())
            return;
        state = it->second;
    }
    std::lock_guard<std::mutex> g(state->lock);
    (void)state->WritePending(); // a failure stays pending; the reader sees the last state written
}

std::shared_ptr<DriveState> stateFor(const QString& folder)
{
    Registry& r = registry();
    const QString key = VirtualDrive(folder).Folder();
    std::lock_guard<std::mutex> g(r.lock);
    auto& slot = r.drives[key];
    if (!slot) {
        slot = std::make_shared<DriveState>(key);
        SetPendingMediumWriter(&writePendingMedium);
    }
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
    // A run of WRITEs ends at the first command that is neither a WRITE nor a
    // poll of the buffer between them: its state must be in the folder by then.
    if (op != MmcOp::Write10 && op != MmcOp::ReadBufferCapacity && op != MmcOp::RequestSense && !command.EndWriteRun())
        return check(Sense::WriteError);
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
    explicit VirtualWriterTarget(std::shared_ptr<DriveState> state) : FState(std::move(state))
    {
        std::lock_guard<std::mutex> g(FState->lock);
        ++FState->handles;
    }

    // The last handle closed ends the drive's use: what is pending goes to the
    // folder and the data file is closed.
    ~VirtualWriterTarget() override
    {
        std::lock_guard<std::mutex> g(FState->lock);
        if (--FState->handles > 0)
            return;
        (void)FState->WritePending(); // nobody is left to tell; the disc keeps its last written state
        FState->CloseData();
    }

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
