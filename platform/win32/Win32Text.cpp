// SPDX-License-Identifier: MIT
// UTF-8, UTF-16 and the ANSI code page through MultiByteToWideChar and
// WideCharToMultiByte.

#include "platform/win32/Win32Text.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>

namespace ombrel::platform {

namespace {

std::wstring toWide(UINT codePage, const char* text, size_t size) {
    if (size == 0) {
        return {};
    }
    const int n = MultiByteToWideChar(codePage, 0, text, static_cast<int>(size), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) {
        MultiByteToWideChar(codePage, 0, text, static_cast<int>(size), wide.data(), n);
    }
    return wide;
}

} // namespace

std::wstring widen(const std::string& utf8) { return toWide(CP_UTF8, utf8.data(), utf8.size()); }

std::wstring widen(const char* utf8) { return utf8 != nullptr ? toWide(CP_UTF8, utf8, std::strlen(utf8)) : std::wstring(); }

std::string narrow(const std::wstring& utf16) {
    if (utf16.empty()) {
        return {};
    }
    const int size = static_cast<int>(utf16.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) {
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, text.data(), n, nullptr, nullptr);
    }
    return text;
}

std::string narrow(const wchar_t* utf16) { return utf16 != nullptr ? narrow(std::wstring(utf16)) : std::string(); }

std::string utf8FromAnsi(const char* ansi) {
    return ansi != nullptr ? narrow(toWide(CP_ACP, ansi, std::strlen(ansi))) : std::string();
}

} // namespace ombrel::platform
