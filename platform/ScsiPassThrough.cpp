/*
 * Converts sense data between its text, its three codes and the fixed byte layout, and opens
 * drives behind the ScsiTarget interface. OpenScsiTarget chooses the virtual writer or the SG_IO
 * target by the drive's isVirtual flag, then lets the current decorator, if one is set, replace
 * what was opened. The decorator is shared by the whole process and guarded by a lock.
 */
#include "platform/ScsiPassThrough.h"

#include "platform/ScsiTargetDecorator.h"
#include "platform/SgIo.h"
#include "platform/VirtualWriter.h"

#include <QStringList>

#include <algorithm>
#include <cstring>
#include <mutex>

QString SenseCode::ToString() const
{
    return QStringLiteral("%1/%2/%3")
        .arg(key, 2, 16, QLatin1Char('0'))
        .arg(asc, 2, 16, QLatin1Char('0'))
        .arg(ascq, 2, 16, QLatin1Char('0'))
        .toUpper();
}

// The parts are read as hexadecimal: "05/20/00" gives key 5, asc 20h, ascq 0. *out is written only
// on success.
bool SenseCode::Parse(const QString& text, SenseCode* out)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('/'));
    if (parts.size() != 3)
        return false;
    uint8_t v[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const uint value = parts[i].toUInt(&ok, 16);
        if (!ok || value > 0xFF)
            return false;
        v[i] = uint8_t(value);
    }
    if (v[0] > 0x0F)
        return false;
    *out = {v[0], v[1], v[2]};
    return true;
}

ScsiResult ScsiResult::Check(SenseCode code)
{
    ScsiResult r;
    r.scsiStatus = ScsiStatus::CheckCondition;
    MakeFixedSense(r.sense, code);
    r.senseLength = 18;
    return r;
}

void MakeFixedSense(uint8_t out[kScsiSenseSize], SenseCode code)
{
    std::memset(out, 0, kScsiSenseSize);
    out[0] = 0x70;
    out[2] = code.key & 0x0F;
    out[7] = 10; // additional length: bytes 8..17
    out[12] = code.asc;
    out[13] = code.ascq;
}

int ToFixedSense(const uint8_t* in, int length, uint8_t out[kScsiSenseSize])
{
    std::memset(out, 0, kScsiSenseSize);
    if (length <= 0)
        return 0;
    // The top bit is a validity flag and not part of the response code, so F0h is treated as 70h.
    const uint8_t responseCode = in[0] & 0x7F;
    if (responseCode == 0x72 || responseCode == 0x73) {
        // Descriptor format keeps key, code and qualifier in bytes 1..3.
        SenseCode code;
        code.key = length > 1 ? (in[1] & 0x0F) : 0;
        code.asc = length > 2 ? in[2] : 0;
        code.ascq = length > 3 ? in[3] : 0;
        MakeFixedSense(out, code);
        // 73h marks a deferred error, whose fixed-format code is 71h; MakeFixedSense has just
        // written 70h, the code for a current one.
        if (responseCode == 0x73)
            out[0] = 0x71;
        return 18;
    }
    const int n = std::min(length, kScsiSenseSize);
    std::memcpy(out, in, size_t(n));
    return n;
}

namespace {

std::mutex decoratorLock;
ScsiTargetDecorator currentDecorator;

} // namespace

void SetScsiTargetDecorator(ScsiTargetDecorator decorator)
{
    std::lock_guard<std::mutex> g(decoratorLock);
    currentDecorator = std::move(decorator);
}

std::unique_ptr<ScsiTarget> OpenScsiTarget(const ScsiDriveInfo& drive, std::vector<int>* osErrors)
{
    std::unique_ptr<ScsiTarget> target =
        drive.isVirtual ? OpenVirtualWriter(drive.node, osErrors) : OpenSgIoTarget(drive.node, osErrors);
    ScsiTargetDecorator d;
    {
        // Copied under the lock but called outside it, so a decorator that itself sets another one
        // does not deadlock.
        std::lock_guard<std::mutex> g(decoratorLock);
        d = currentDecorator;
    }
    if (target && d)
        target = d(std::move(target), drive);
    return target;
}
