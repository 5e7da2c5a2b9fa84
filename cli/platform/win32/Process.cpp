// SPDX-License-Identifier: MIT
#include "cli/platform/Process.h"

#include "platform/win32/Win32Text.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace ombrel::cli::system {

std::vector<std::string> startProcess(int argc, char** argv) {
    for (FILE* stream : {stdin, stdout, stderr}) {
        _setmode(_fileno(stream), _O_BINARY);
    }
    // The console shows the UTF-8 the tool writes (names, titles).
    SetConsoleOutputCP(CP_UTF8);
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        arguments.push_back(platform::narrow(wide[i]));
    }
    LocalFree(wide);
    return arguments;
}

} // namespace ombrel::cli::system
