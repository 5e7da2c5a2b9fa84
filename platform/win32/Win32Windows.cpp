// SPDX-License-Identifier: MIT
// Message boxes and posted messages on Win32: MessageBoxA, PostMessageA;
// the host's file names from the ANSI code page.

#include "platform/Platform.h"
#include "platform/win32/Win32Text.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace ombrel::platform {

void showMessageBox(WindowHandle owner, const char* text, const char* caption) {
    MessageBoxA(static_cast<HWND>(owner), text, caption, MB_OK);
}

void postMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    PostMessageA(static_cast<HWND>(window), message, static_cast<WPARAM>(wParam),
                 static_cast<LPARAM>(lParam));
}

std::string hostFileName(const char* name) { return utf8FromAnsi(name); }

} // namespace ombrel::platform
