// SPDX-License-Identifier: MIT
// libFuzzer target over loading alone: the Pack-Ice unpacker (the fast
// decoder against the plain one), the chunk loader, and the module size
// limit. No mixing and no timing, so it runs thousands of times faster than
// the whole-path target and reaches deeper into the loader.

#include "FuzzInput.h"
#include "ModuleChecks.h"

#include "loader/IceUnpacker.h"
#include "loader/ModuleFile.h"
#include "reference/IceUnpackReference.h"
#include "support/IcePacker.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace ombrel {

namespace {

// Streams the two decoders are compared on are unpacked twice more; beyond
// this size the comparison is left out (under the sanitizers it costs
// milliseconds a run).
constexpr uint32_t kLargestCompared = uint32_t(32) << 10;
// The module limit the target loads with: above the largest seed (a real
// song of some 350 KB), far below the default, so that declared sample
// lengths cannot make each run fill megabytes with zeros.
constexpr size_t kFuzzLimit = size_t(1) << 20;
// Inputs the target packs itself; larger ones are loaded as they are.
constexpr size_t kLargestPackedFirst = size_t(16) << 10;

uint32_t bigEndian32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The loader's unpacker must give what the plain decoder gives, outcome for
// outcome, and on success the same bytes.
void compareDecoders(const uint8_t* image, size_t size) {
    if (size < 12 || std::memcmp(image, "ICE!", 4) != 0 || bigEndian32(image + 8) > kLargestCompared) {
        return;
    }
    std::unique_ptr<uint8_t[]> fast;
    size_t fastSize = 0;
    LoadFailure failure;
    const IceOutcome fastOutcome = unpackIceImage(image, size, fast, fastSize, failure);
    std::vector<uint8_t> plain;
    const IceOutcome plainOutcome = iceUnpackReference(image, size, plain);
    if (fastOutcome != plainOutcome) {
        std::abort();
    }
    if (fastOutcome == IceOutcome::Unpacked &&
        (fastSize != plain.size() || std::memcmp(fast.get(), plain.data(), fastSize) != 0)) {
        std::abort();
    }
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
    if ((mode & 1) == fuzz::kPackFirst && imageSize <= kLargestPackedFirst) {
        // Greedy matching over short chains: well-formed streams, cheaply.
        test::IcePackOptions cheap;
        cheap.lazy = false;
        cheap.maxChain = 4;
        cheap.firstByteBits = 7 - ((mode >> 1) & 7);
        try {
            packed = test::icePack(image, imageSize, cheap);
            image = packed.data();
            imageSize = packed.size();
        } catch (const std::runtime_error&) {
            // Not expressible as a Pack-Ice stream: load it as it is.
        }
    }

    compareDecoders(image, imageSize);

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
