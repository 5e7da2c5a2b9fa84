// SPDX-License-Identifier: MIT
#pragma once

namespace ombrel::test {

// Allocations made through operator new since the program started.
long allocationCount();

} // namespace ombrel::test
