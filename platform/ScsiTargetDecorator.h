#pragma once

// A seam for tests: every drive target OpenScsiTarget opens is handed to the
// decorator set here, which may wrap it (testing_support::TCommandRecorder
// records the commands this way). None is set in the program.

#include "platform/ScsiPassThrough.h"

#include <functional>
#include <memory>

using ScsiTargetDecorator =
    std::function<std::unique_ptr<ScsiTarget>(std::unique_ptr<ScsiTarget> target, const ScsiDriveInfo& drive)>;

// An empty decorator takes the current one away.
void SetScsiTargetDecorator(ScsiTargetDecorator decorator);
