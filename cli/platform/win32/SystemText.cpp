// SPDX-License-Identifier: MIT
#include "cli/platform/win32/SystemText.h"

#include "platform/win32/Win32Text.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace ombrel::cli::system {

std::string systemMessage(uint32_t code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = n > 0 && text != nullptr ? platform::narrow(text) : std::string();
    LocalFree(text);
    // One line, without the closing full stop the system's texts have.
    for (char& c : message) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    while (!message.empty() && (message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message.empty() ? "error " + std::to_string(code) : message;
}

} // namespace ombrel::cli::system
