#pragma once

// Virtual drives for the engine's drive tests: a VELMORA_VIRTUAL_DRIVES
// folder of the test's own, and a kernel view with no optical nodes, so that
// the machine's own drives (if it has any) never take part.

#include "engine/ScsiDevice.h"
#include "platform/VirtualDrive.h"
#include "platform/testing/TestSupport.h"

#include <QByteArray>
#include <QDir>

#include <gtest/gtest.h>

#include <memory>

namespace drivetest {

class VirtualDrives {
public:
    VirtualDrives()
        : FOld(qgetenv("VELMORA_VIRTUAL_DRIVES")), FHadOld(qEnvironmentVariableIsSet("VELMORA_VIRTUAL_DRIVES"))
    {
        QDir().mkpath(Root());
        qputenv("VELMORA_VIRTUAL_DRIVES", QFile::encodeName(Root()));
        QDir().mkpath(FSystem.File("sys/class/block"));
        QDir().mkpath(FSystem.File("dev"));
        SetScsiSystemRoots(FSystem.File("sys"), FSystem.File("dev"));
    }

    ~VirtualDrives()
    {
        SetScsiSystemRoots({}, {});
        if (FHadOld)
            qputenv("VELMORA_VIRTUAL_DRIVES", FOld);
        else
            qunsetenv("VELMORA_VIRTUAL_DRIVES");
    }

    QString Root() const { return FFolder.File("drives"); }
    QString SystemFile(const QString& name) const { return FSystem.File(name); }

    vdrive::VirtualDrive Add(const QString& name, const vdrive::DriveConfig& config = vdrive::DriveConfig::Writer())
    {
        auto d = vdrive::VirtualDrive::Create(Root(), name, config);
        EXPECT_TRUE(d.has_value());
        return *d;
    }

private:
    testing_support::TempFolder FFolder;
    testing_support::TempFolder FSystem;
    QByteArray FOld;
    bool FHadOld;
};

// A drive record on the heap (it holds 128 KiB of buffers), initialised and
// with drive `index` selected.
inline std::unique_ptr<TSCSIDevice> Selected(int index = 0, const QString& log = {})
{
    auto d = std::make_unique<TSCSIDevice>();
    EXPECT_TRUE(InitializeASPI(*d, false, {}, log));
    EXPECT_TRUE(SelectDevice(*d, uint8_t(index)));
    return d;
}

} // namespace drivetest
