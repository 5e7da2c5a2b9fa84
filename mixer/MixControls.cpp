// SPDX-License-Identifier: MIT
#include "mixer/MixControls.h"

#include <algorithm>
#include <array>

namespace ombrel {

namespace {

// round(65536 * 10^(h / 40)) for h = -48..24 half decibels, worked out once
// in high precision (none lies near a half).
constexpr std::array<int32_t, MixControls::kMaxGainSteps - MixControls::kMinGainSteps + 1> kGainFactors = {
    4135,   4380,   4640,   4915,   5206,   5514,   5841,   6187,   6554,   6942,   7353,   7789,   8250,
    8739,   9257,   9806,   10387,  11002,  11654,  12345,  13076,  13851,  14672,  15541,  16462,  17437,
    18471,  19565,  20724,  21952,  23253,  24631,  26090,  27636,  29274,  31008,  32846,  34792,  36854,
    39037,  41350,  43801,  46396,  49145,  52057,  55142,  58409,  61870,  65536,  69419,  73533,  77890,
    82505,  87394,  92572,  98057,  103868, 110022, 116541, 123447, 130762, 138510, 146717, 155410, 164619,
    174373, 184706, 195650, 207243, 219523, 232531, 246309, 260904};
static_assert(kGainFactors[-MixControls::kMinGainSteps] == MixControls::kPlainGainFactor);

// floor(a / 200).
int64_t floorDiv200(int64_t a) {
    const int64_t q = a / 200;
    return a % 200 < 0 ? q - 1 : q;
}

} // namespace

int32_t MixControls::gainFactor(int32_t halfDecibels) {
    return kGainFactors[static_cast<size_t>(std::clamp(halfDecibels, kMinGainSteps, kMaxGainSteps) - kMinGainSteps)];
}

void separateAndScale(int32_t* sums, int frames, int32_t separation, int32_t gainFactor) {
    const int64_t s = separation;
    const int64_t f = gainFactor;
    for (int j = 0; j < frames; ++j) {
        const int64_t l = sums[2 * j];
        const int64_t r = sums[2 * j + 1];
        const int64_t m = l + r;
        const int64_t d = l - r;
        // The arithmetic shift of a 64-bit product is its floor.
        sums[2 * j] = static_cast<int32_t>((floorDiv200(100 * m + s * d) * f) >> 16);
        sums[2 * j + 1] = static_cast<int32_t>((floorDiv200(100 * m - s * d) * f) >> 16);
    }
}

} // namespace ombrel
