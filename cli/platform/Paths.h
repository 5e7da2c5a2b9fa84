// SPDX-License-Identifier: MIT
#pragma once

// Paths as the tool holds them: UTF-8 text on every system. A path of the
// standard library is made from it and read back as UTF-8 (its narrow
// form is the system's code page on Windows, which cannot name every
// file); folders are separated by '/', and on Windows by '\' too.

#include <filesystem>
#include <string>

namespace ombrel::cli::system {

inline std::filesystem::path pathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string textOf(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

inline bool isSeparator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// The position of the last separator, or npos.
inline size_t lastSeparator(const std::string& path) {
#ifdef _WIN32
    return path.find_last_of("/\\");
#else
    return path.rfind('/');
#endif
}

} // namespace ombrel::cli::system
