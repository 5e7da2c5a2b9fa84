#pragma once

// The Out_Module record of the sound-device output. Its entry points are
// plain functions, so they all reach the one DeviceOutput of the process,
// soundDevice().

#include "cli/play/DeviceOutput.h"
#include "host/OutModule.h"

namespace ombrel::cli {

DeviceOutput& soundDevice();
Out_Module* soundOutModule();

} // namespace ombrel::cli
