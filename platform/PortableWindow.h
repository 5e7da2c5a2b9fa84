// SPDX-License-Identifier: MIT
#pragma once

// On the portable platform there are no windows: a window handle given to
// the plug-in points at one of these, which the host fills in. Message boxes
// and posted messages reach the host through its callbacks; a null handle or
// a null callback drops the call.

#include <cstdint>

namespace ombrel::platform {

struct PortableWindow {
    void (*messageBox)(PortableWindow* self, const char* text, const char* caption) = nullptr;
    void (*postMessage)(PortableWindow* self, uint32_t message, uintptr_t wParam,
                        intptr_t lParam) = nullptr;
    void* context = nullptr;
};

} // namespace ombrel::platform
