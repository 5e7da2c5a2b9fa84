// SPDX-License-Identifier: MIT
#pragma once

#include <cmath>
#include <cstdint>

namespace ombrel {

// Rounds to an integer: a fractional part (with the value's sign) below 0.5
// rounds down, otherwise up. For non-negative values: nearest, halves up.
inline int64_t roundHalfUp(double value) {
    double whole = 0.0;
    const double fraction = std::modf(value, &whole);
    return static_cast<int64_t>(fraction < 0.5 ? std::floor(value) : std::ceil(value));
}

} // namespace ombrel
