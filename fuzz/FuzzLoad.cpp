// SPDX-License-Identifier: MIT
// libFuzzer target over loading alone: the Pack-Ice unpacker (the fast
// decoder against the plain one), the chunk loader, and the module size
// limit. No mixing and no timing, so it runs thousands of times faster than
// the whole-path target and reaches deeper into the loader.

#include "FuzzInput.h"
#include "ModuleChecks.h"
#include "UnpackerCheck.h"

#include "loader/ModuleFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace ombrel {

namespace {

// The module limit the target loads with: above the largest seed (a real
// song of some 350 KB), far below the default, so that declared sample
// lengths cannot make each run fill megabytes with zeros.
constexpr size_t kFuzzLimit = size_t(1) << 20;
// Inputs the target packs itself; larger ones are loaded as they are.
constexpr size_t kLargestPackedFirst = size_t(16) << 10;

uint32_t bigEndian32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

} // namespace

void fuzzOneLoad(const uint8_t* data, size_t size) {
    if (size < 1) {
        return;
    }
    const uint8_t mode = data[0];
    const uint8_t* image = data + 1;
    size_t imageSize = size - 1;
    std::vector<uint8_t> packed;
    fuzz::packFirstIfAsked(mode, kLargestPackedFirst, image, imageSize, packed);

    fuzz::compareUnpackers(image, imageSize);

    LoadFailure failure;
    bool wasPacked = false;
    LoadOptions options;
    options.maxModuleBytes = kFuzzLimit;
    std::unique_ptr<DigitalTrackerModule> module =
        loadModuleImage(image, imageSize, failure, &wasPacked, options);
    if (!module) {
        if (failure.kind == LoadFailureKind::None ||
            (failure.kind == LoadFailureKind::TooLarge && failure.limit != kFuzzLimit)) {
            std::abort(); // every refusal has its reason
        }
        return;
    }
    fuzz::checkLoadedModule(*module);

    // The limit: the same module is refused as too large by a limit one
    // byte below its size.
    const size_t moduleBytes = wasPacked ? bigEndian32(image + 8) : imageSize;
    LoadOptions tight;
    tight.maxModuleBytes = moduleBytes - 1;
    LoadFailure refused;
    if (loadModuleImage(image, imageSize, refused, nullptr, tight) || refused.kind != LoadFailureKind::TooLarge ||
        refused.limit != moduleBytes - 1) {
        std::abort();
    }
}

} // namespace ombrel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ombrel::fuzzOneLoad(data, size);
    return 0;
}
