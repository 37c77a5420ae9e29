/*
 * Records drive commands by wrapping targets as they are opened. The first live recorder installs
 * Decorate and the last one to go removes it. Decorate picks the recorders whose folder holds the
 * drive and gives their shared lists to a TRecordingTarget, which appends one record per command
 * to each. gRecordersLock guards the set of recorders, and each TShared has its own lock for its
 * commands.
 */
#include "platform/testing/CommandRecorder.h"

#include "platform/ScsiTargetDecorator.h"

#include <QDir>

#include <algorithm>
#include <cstring>

namespace testing_support {

// Owned jointly by the recorder and the targets that write to it, so a target may outlive the
// recorder. Under is set before the recorder is registered and stays fixed, which is why Decorate
// reads it without Lock.
struct TCommandRecorder::TShared {
    QString Under;
    mutable std::mutex Lock;
    std::vector<TRecordedCommand> Commands;
    bool Alive = true;
};

namespace {

// The live recorders; the decorator is set while there is one.
std::mutex gRecordersLock;
std::vector<std::shared_ptr<TCommandRecorder::TShared>> gRecorders;

class TRecordingTarget final : public ScsiTarget {
public:
    TRecordingTarget(std::unique_ptr<ScsiTarget> Inner, QString Drive,
                     std::vector<std::shared_ptr<TCommandRecorder::TShared>> To)
        : FInner(std::move(Inner)), FDrive(std::move(Drive)), FTo(std::move(To))
    {
    }

    ScsiResult Execute(const ScsiRequest& Request) override
    {
        TRecordedCommand c;
        c.Drive = FDrive;
        // Cdb holds 16 bytes, so longer lengths are cut and negative ones become 0; with nothing
        // copied, Op stays 0.
        c.CdbLength = std::clamp(Request.cdbLength, 0, 16);
        if (Request.cdb && c.CdbLength > 0)
            std::memcpy(c.Cdb, Request.cdb, size_t(c.CdbLength));
        c.Op = c.Cdb[0];
        c.Direction = Request.direction;
        c.Length = Request.length;
        // Keeps the head of the buffer only: of a 2048-byte block the first 256 bytes.
        const auto keep = [&] {
            const size_t n = std::min<size_t>(TRecordedCommand::kDataKept, Request.length);
            if (Request.buffer && n)
                c.Data.assign(Request.buffer, Request.buffer + n);
        };
        // Outgoing data is copied before the drive runs the command; incoming data exists only
        // after it, and is kept only if the command completed.
        if (Request.direction == ScsiDirection::Out)
            keep();
        const ScsiResult result = FInner->Execute(Request);
        c.Completed = result.Ok();
        if (!c.Completed)
            c.Sense = result.Sense();
        else if (Request.direction == ScsiDirection::In)
            keep();
        // The inner command has already run, so no lock is held while the drive works.
        for (const auto& to : FTo) {
            std::lock_guard<std::mutex> g(to->Lock);
            if (to->Alive)
                to->Commands.push_back(c);
        }
        return result;
    }

private:
    std::unique_ptr<ScsiTarget> FInner;
    QString FDrive;
    std::vector<std::shared_ptr<TCommandRecorder::TShared>> FTo;
};

bool Lies(const QString& Node, const QString& Under)
{
    if (Under.isEmpty())
        return true;
    const QString node = QDir::cleanPath(QDir(Node).absolutePath());
    // The added slash keeps /tmp/ab from counting as inside /tmp/a, while the folder itself still
    // matches.
    return node == Under || node.startsWith(Under + QLatin1Char('/'));
}

std::unique_ptr<ScsiTarget> Decorate(std::unique_ptr<ScsiTarget> Target, const ScsiDriveInfo& Drive)
{
    std::vector<std::shared_ptr<TCommandRecorder::TShared>> to;
    {
        std::lock_guard<std::mutex> g(gRecordersLock);
        for (const auto& r : gRecorders)
            if (Lies(Drive.node, r->Under))
                to.push_back(r);
    }
    if (to.empty())
        return Target;
    return std::make_unique<TRecordingTarget>(std::move(Target), Drive.node, std::move(to));
}

} // namespace

TCommandRecorder::TCommandRecorder(const QString& Under) : FShared(std::make_shared<TShared>())
{
    if (!Under.isEmpty())
        FShared->Under = QDir::cleanPath(QDir(Under).absolutePath());
    // The lock covers both the list and the decorator, so one recorder's start cannot interleave
    // with another's end.
    std::lock_guard<std::mutex> g(gRecordersLock);
    gRecorders.push_back(FShared);
    if (gRecorders.size() == 1)
        SetScsiTargetDecorator(&Decorate);
}

TCommandRecorder::~TCommandRecorder()
{
    {
        // This lock is released before gRecordersLock is taken, so the two are never held
        // together.
        std::lock_guard<std::mutex> g(FShared->Lock);
        FShared->Alive = false; // targets still open stop adding to it
    }
    std::lock_guard<std::mutex> g(gRecordersLock);
    gRecorders.erase(std::remove(gRecorders.begin(), gRecorders.end(), FShared), gRecorders.end());
    if (gRecorders.empty())
        SetScsiTargetDecorator({});
}

std::vector<TRecordedCommand> TCommandRecorder::Commands() const
{
    return CommandsFrom(0);
}

std::vector<TRecordedCommand> TCommandRecorder::CommandsFrom(size_t Mark) const
{
    std::lock_guard<std::mutex> g(FShared->Lock);
    const auto& all = FShared->Commands;
    // A Mark beyond the end yields an empty list. The result is a copy, so the caller reads it
    // without the lock while targets go on recording.
    return std::vector<TRecordedCommand>(all.begin() + std::ptrdiff_t(std::min(Mark, all.size())), all.end());
}

size_t TCommandRecorder::Count() const
{
    std::lock_guard<std::mutex> g(FShared->Lock);
    return FShared->Commands.size();
}

std::vector<TRecordedCommand> Only(const std::vector<TRecordedCommand>& Commands, uint8_t Op)
{
    std::vector<TRecordedCommand> out;
    for (const TRecordedCommand& c : Commands)
        if (c.Op == Op)
            out.push_back(c);
    return out;
}

} // namespace testing_support
