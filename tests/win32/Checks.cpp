// SPDX-License-Identifier: MIT
#include "Checks.h"

#include <cstdarg>
#include <cstdio>

namespace ombrel::wintest {

namespace {
int passed = 0;
int failed = 0;
} // namespace

bool check(bool ok, const std::string& name, const std::string& detail) {
    if (ok) {
        ++passed;
        std::printf("PASS %s\n", name.c_str());
    } else {
        ++failed;
        std::printf("FAIL %s: %s\n", name.c_str(), detail.empty() ? "failed" : detail.c_str());
    }
    // Flushed per line, so results already reported survive a crash in a later check.
    std::fflush(stdout);
    return ok;
}

void note(const std::string& text) {
    std::printf("NOTE %s\n", text.c_str());
    std::fflush(stdout);
}

std::string format(const char* pattern, ...) {
    char buffer[1024];
    va_list arguments;
    va_start(arguments, pattern);
    // Longer text is cut to 1023 characters plus the terminator.
    std::vsnprintf(buffer, sizeof buffer, pattern, arguments);
    va_end(arguments);
    return buffer;
}

std::string escaped(const std::string& text) {
    std::string out;
    // Unsigned, so bytes from 0x80 up fall in the hexadecimal branch instead of comparing as
    // negative: 0xE9 becomes \xe9.
    for (unsigned char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c >= 0x7f) {
            out += format("\\x%02x", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int passedCount() {
    return passed;
}

int failedCount() {
    return failed;
}

} // namespace ombrel::wintest
