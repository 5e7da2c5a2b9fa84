// SPDX-License-Identifier: MIT
#pragma once

// The structure-aware mutation of whole fuzz inputs, for libFuzzer's custom
// mutator and cross-over hooks. An input is a prefix of settings (for the
// targets with a mode byte, FuzzInput.h, its first byte) and a module
// image, plain or packed. Most mutations read the image as fields (a packed
// one unpacked first), change them (SongMutator) and write them back with
// the DTM builder, now and then packed with the test packer; the prefix is
// changed now and then, and the rest are libFuzzer's own byte mutations
// (which also take every input that does not read as fields).

#include <cstddef>
#include <cstdint>

namespace ombrel::fuzz {

struct InputLayout {
    size_t prefix = 1;     // bytes before the image
    bool modeByte = true;  // the first of them is the mode byte
};

// libFuzzer's byte mutation (LLVMFuzzerMutate), or a stand-in in tests.
using ByteMutator = size_t (*)(uint8_t* data, size_t size, size_t maxSize);

// Mutates the input in place; its new size (at most maxSize).
size_t mutateInput(uint8_t* data, size_t size, size_t maxSize, unsigned seed, const InputLayout& layout,
                   ByteMutator bytes);
// A child of two inputs: the first one's prefix and song with a part of
// the second one's song; 0 when either does not read as fields or the
// child would not fit.
size_t crossOverInputs(const uint8_t* a, size_t aSize, const uint8_t* b, size_t bSize, uint8_t* out,
                       size_t maxOutSize, unsigned seed, const InputLayout& layout);

} // namespace ombrel::fuzz
