// SPDX-License-Identifier: MIT
#pragma once

// Text between UTF-8, in which everything above the platform layer names
// files, and the UTF-16 of Windows' wide calls, which open any name (the
// narrow calls only those of the system's code page).

#include <string>

namespace ombrel::platform {

// UTF-16 of a UTF-8 text; a byte that is no part of a UTF-8 sequence
// becomes U+FFFD.
std::wstring widen(const std::string& utf8);
std::wstring widen(const char* utf8);
// UTF-8 of a UTF-16 text (an unpaired surrogate becomes U+FFFD).
std::string narrow(const std::wstring& utf16);
std::string narrow(const wchar_t* utf16);
// UTF-8 of a text in the system's ANSI code page (the names the Winamp
// plug-in is given).
std::string utf8FromAnsi(const char* ansi);

} // namespace ombrel::platform
