// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

namespace ombrel::test {

// The largest single request made through operator new (any form) since
// the last resetLargestAllocation(); operator new is replaced for the whole
// loader test executable. Requests that fail count too.
void resetLargestAllocation();
size_t largestAllocation();

} // namespace ombrel::test
