#pragma once

// The real-drive side of the pass-through call: the Linux SG_IO ioctl on a
// drive's device node, and the drive's identity as sysfs reports it.

#include "platform/ScsiPassThrough.h"

#include <QString>

#include <memory>
#include <vector>

class SgIoTarget final : public ScsiTarget {
public:
    // Takes over an open descriptor of a device node.
    SgIoTarget(int fd, bool readOnly);
    ~SgIoTarget() override;

    ScsiResult Execute(const ScsiRequest& request) override;
    bool ReadOnly() const { return FReadOnly; }

private:
    int FFd;
    bool FReadOnly;
};

// Opens a node read-write and non-blocking, read-only when that is refused
// (enough for the queries); the errno of every failed attempt goes to *osErrors.
std::unique_ptr<ScsiTarget> OpenSgIoTarget(const QString& node, std::vector<int>* osErrors);

// The sysfs root ("/sys") and device root ("/dev") the scans read.
QString ScsiSysRoot();
QString ScsiDevRoot();

// Fills host, channel, target and lun from the name of the device folder that
// sysfs links a block or generic node to ("2:0:0:0"); false when unreadable.
bool ReadScsiAddress(const QString& sysDeviceLink, ScsiDriveInfo* drive);
