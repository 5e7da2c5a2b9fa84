// SPDX-License-Identifier: MIT
#pragma once

#include "loader/DigitalTrackerModule.h"
#include "loader/LoadFailure.h"
#include "loader/LoadOptions.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ombrel {

// Reads, unpacks (Pack-Ice) and loads a module file. Returns the loaded
// module, or null when the file cannot be played.
std::unique_ptr<DigitalTrackerModule> openModuleFile(const char* path);

// The same, saying why a file was refused and whether it was packed. The
// file is opened without waiting: anything but a regular file is refused at
// once, and so is a file or an unpacked module larger than the options'
// limit, before its buffer is allocated.
std::unique_ptr<DigitalTrackerModule> openModuleFile(const char* path, LoadFailure& failure,
                                                     bool* packed = nullptr,
                                                     const LoadOptions& options = {});

// Loads a module from an image in memory (packed or not). The image is
// read in place (or unpacked into a buffer of the loader's own) and not
// kept: the caller may free it once the call returns. An image larger than
// the options' limit, or a packed image declaring a larger unpacked size,
// is refused as too large.
std::unique_ptr<DigitalTrackerModule> loadModuleImage(const uint8_t* image, size_t size,
                                                      LoadFailure& failure,
                                                      bool* packed = nullptr,
                                                      const LoadOptions& options = {});

// The whole file in a buffer of its size + 16 bytes, the byte after the data
// being 0; null for a null or empty path, a file that cannot be opened or an
// empty file, or one larger than the default module limit.
std::unique_ptr<uint8_t[]> readWholeFile(const char* path);
// The file's size in bytes; 0 for a null path or a file that cannot be opened
// (also anything that is not a regular file).
uint64_t fileSizeOf(const char* path);
// True when the image begins with "D.T.".
bool isDigitalTrackerImage(const uint8_t* image);

} // namespace ombrel
