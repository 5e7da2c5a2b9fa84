// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace ombrel {

// The logarithmic soft clip that turns a mix of n tracks into 16-bit
// values: the largest possible sum, n x 32768, maps to 32700.
class SoftClip {
public:
    explicit SoftClip(int32_t trackCount);
    int32_t operator()(int32_t sum) const;

private:
    bool silent_;
    double k_;
    double scale_;
};

} // namespace ombrel
