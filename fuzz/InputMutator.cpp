// SPDX-License-Identifier: MIT
#include "InputMutator.h"

#include "FuzzInput.h"
#include "SongMutator.h"

#include "reference/IceUnpackReference.h"
#include "support/IcePacker.h"

#include <cstring>
#include <stdexcept>
#include <vector>

namespace ombrel::fuzz {

namespace {

// Packed images unpacked to be read as fields: up to this size.
constexpr uint32_t kLargestUnpacked = uint32_t(1) << 20;

// The image as fields, unpacked first when it is packed; whether it was.
bool readImage(const uint8_t* image, size_t size, SongFields& fields, bool& packed) {
    packed = size >= 12 && std::memcmp(image, "ICE!", 4) == 0;
    if (!packed) {
        return readSongFields(image, size, fields);
    }
    const uint32_t unpackedSize = uint32_t(image[8]) << 24 | uint32_t(image[9]) << 16 | uint32_t(image[10]) << 8 |
                                  image[11];
    std::vector<uint8_t> plain;
    return unpackedSize <= kLargestUnpacked && iceUnpackReference(image, size, plain) == IceOutcome::Unpacked &&
           readSongFields(plain.data(), plain.size(), fields);
}

// The fields as an image, packed now and then (more often when they came
// packed), cheaply: a song in well under a millisecond.
std::vector<uint8_t> writeImage(const SongFields& fields, bool wasPacked, SongMutator& dice, bool& packed) {
    std::vector<uint8_t> image = writeSongFields(fields);
    packed = false;
    if (dice.chance(wasPacked ? 60 : 8)) {
        try {
            image = test::icePack(image, cheapPacking(dice.between(0, 7)));
            packed = true;
        } catch (const std::runtime_error&) {
            // A stretch without any match: left plain.
        }
    }
    return image;
}

// Puts the image after the prefix; its new size, or 0 when it does not fit.
size_t place(const std::vector<uint8_t>& image, bool packed, uint8_t* out, size_t maxSize,
             const InputLayout& layout) {
    if (layout.prefix + image.size() > maxSize) {
        return 0;
    }
    if (packed && layout.modeByte) {
        out[0] = static_cast<uint8_t>(out[0] & ~kPackFirst); // packed once is enough
    }
    std::memcpy(out + layout.prefix, image.data(), image.size());
    return layout.prefix + image.size();
}

} // namespace

size_t mutateInput(uint8_t* data, size_t size, size_t maxSize, unsigned seed, const InputLayout& layout,
                   ByteMutator bytes) {
    SongMutator dice(seed);
    SongFields fields;
    bool wasPacked = false;
    if (size <= layout.prefix || dice.chance(25) ||
        !readImage(data + layout.prefix, size - layout.prefix, fields, wasPacked)) {
        return bytes(data, size, maxSize);
    }
    if (dice.chance(10)) {
        // The settings: the mode's packing, or any byte of the prefix.
        const size_t at = size_t(dice.between(0, static_cast<int>(layout.prefix) - 1));
        data[at] = static_cast<uint8_t>(layout.modeByte && at == 0 ? data[0] ^ kPackFirst : dice.between(0, 255));
        return size;
    }
    dice.mutate(fields);
    if (layout.prefix + fields.imageSize() > maxSize) {
        return bytes(data, size, maxSize);
    }
    bool packed = false;
    const std::vector<uint8_t> image = writeImage(fields, wasPacked, dice, packed);
    const size_t placed = place(image, packed, data, maxSize, layout);
    return placed > 0 ? placed : bytes(data, size, maxSize);
}

size_t crossOverInputs(const uint8_t* a, size_t aSize, const uint8_t* b, size_t bSize, uint8_t* out,
                       size_t maxOutSize, unsigned seed, const InputLayout& layout) {
    SongMutator dice(seed);
    SongFields into;
    SongFields from;
    bool aPacked = false;
    bool bPacked = false;
    if (aSize <= layout.prefix || bSize <= layout.prefix || maxOutSize <= layout.prefix ||
        !readImage(a + layout.prefix, aSize - layout.prefix, into, aPacked) ||
        !readImage(b + layout.prefix, bSize - layout.prefix, from, bPacked)) {
        return 0;
    }
    dice.crossOver(into, from);
    if (layout.prefix + into.imageSize() > maxOutSize) {
        return 0;
    }
    bool packed = false;
    const std::vector<uint8_t> image = writeImage(into, aPacked, dice, packed);
    std::memcpy(out, a, layout.prefix);
    return place(image, packed, out, maxOutSize, layout);
}

} // namespace ombrel::fuzz
