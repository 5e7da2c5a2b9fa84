// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

namespace ombrel::test {

// The allocation checks of the test programs that link the allocation watch
// (operator new, every form, is replaced for the whole program).

// Allocations made through operator new since the program started.
long allocationCount();

// The largest single request made through operator new since the last
// resetLargestAllocation(). Requests that fail count too.
void resetLargestAllocation();
size_t largestAllocation();

} // namespace ombrel::test
