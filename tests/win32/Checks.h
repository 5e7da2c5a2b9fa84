// SPDX-License-Identifier: MIT
#pragma once

// Pass/fail reporting for the Wine test host: one line per check,
// "PASS name" or "FAIL name: detail", counted for the closing summary.

#include <string>

namespace ombrel::wintest {

bool check(bool ok, const std::string& name, const std::string& detail = {});
void note(const std::string& text);
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
// Text with control characters written as \n, \t or \xNN.
std::string escaped(const std::string& text);

int passedCount();
int failedCount();

} // namespace ombrel::wintest
