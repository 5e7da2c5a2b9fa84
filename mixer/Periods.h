// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace ombrel {

// Amiga PAL clock: period p plays at kAmigaClock / (2 p) Hz.
inline constexpr int32_t kAmigaClock = 7093789;
// Sample rate at which a period plays at its nominal pitch.
inline constexpr int32_t kBaseSampleRate = 8363;
// Every period a voice uses lies within this range.
inline constexpr int32_t kMinPeriod = 40;
inline constexpr int32_t kMaxPeriod = 4000;
inline constexpr int32_t kDefaultPeriod = 428;

} // namespace ombrel
