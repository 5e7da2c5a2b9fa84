// SPDX-License-Identifier: MIT
// Message boxes and posted messages on POSIX: a window handle points at the
// host's PortableWindow, whose callbacks deliver them.

#include "platform/Platform.h"
#include "platform/PortableWindow.h"

namespace ombrel::platform {

void showMessageBox(WindowHandle owner, const char* text, const char* caption) {
    auto* window = static_cast<PortableWindow*>(owner);
    if (window != nullptr && window->messageBox != nullptr) {
        window->messageBox(window, text != nullptr ? text : "", caption != nullptr ? caption : "");
    }
}

void postMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    auto* target = static_cast<PortableWindow*>(window);
    if (target != nullptr && target->postMessage != nullptr) {
        target->postMessage(target, message, wParam, lParam);
    }
}

std::string hostFileName(const char* name) { return name != nullptr ? name : ""; }

} // namespace ombrel::platform
