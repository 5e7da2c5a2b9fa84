// SPDX-License-Identifier: MIT
#include "mixer/SoftClip.h"

#include <algorithm>
#include <cmath>

namespace ombrel {

SoftClip::SoftClip(int32_t trackCount)
    : silent_(trackCount <= 0), k_(8.5e-7 * trackCount),
      scale_(silent_ ? 0.0 : 32700.0 / std::log(1.0 + k_ * (trackCount * 32768.0))) {}

int32_t SoftClip::operator()(int32_t sum) const {
    if (silent_) {
        // No tracks: nothing is mixed and the output is silence.
        return 0;
    }
    const double magnitude = std::trunc(scale_ * std::log(1.0 + k_ * std::fabs(static_cast<double>(sum))));
    const int32_t y = static_cast<int32_t>(std::min(magnitude, 32767.0));
    return sum < 0 ? -y : y;
}

} // namespace ombrel
