#pragma once

// ombrel play FILE... [--device NAME] [--start MS] [--volume N]
// ombrel devices
//
// argv[0] is the sub-command's name. The result is the exit status: 0 all
// played, 1 a file could not be played or the device could not be opened,
// 2 a usage error, 130 when an interactive run was ended by a signal.

namespace ombrel::cli {

int playCommand(int argc, char** argv);
int devicesCommand(int argc, char** argv);

} // namespace ombrel::cli
