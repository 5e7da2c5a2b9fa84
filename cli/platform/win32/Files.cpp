// SPDX-License-Identifier: MIT
#include "cli/platform/Files.h"

#include "cli/platform/win32/SystemText.h"
#include "platform/win32/Win32Text.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace ombrel::cli::system {

namespace {

HANDLE standardHandle(Stream stream) {
    return GetStdHandle(stream == Stream::Input    ? STD_INPUT_HANDLE
                        : stream == Stream::Output ? STD_OUTPUT_HANDLE
                                                   : STD_ERROR_HANDLE);
}

} // namespace

bool readStandardInput(std::vector<uint8_t>& bytes, size_t limit, bool& tooLarge, std::string& reason) {
    tooLarge = false;
    bytes.clear();
    const HANDLE in = standardHandle(Stream::Input);
    uint8_t buffer[1 << 16];
    while (true) {
        DWORD n = 0;
        if (!ReadFile(in, buffer, sizeof buffer, &n, nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
                return true; // the writer has closed its end
            }
            reason = systemMessage(error);
            bytes.clear();
            return false;
        }
        if (n == 0) {
            return true;
        }
        if (bytes.size() + n > limit) {
            tooLarge = true;
            bytes.clear();
            bytes.shrink_to_fit();
            return false;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
}

bool isTerminal(Stream stream) {
    DWORD mode = 0;
    return GetConsoleMode(standardHandle(stream), &mode) != 0;
}

bool sameFile(const std::string& a, const std::string& b) {
    auto identify = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
        // Backup semantics open folders too; no access is asked for.
        const HANDLE file = CreateFileW(platform::widen(path).c_str(), 0,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            return false;
        }
        const bool ok = GetFileInformationByHandle(file, &info) != 0;
        CloseHandle(file);
        return ok;
    };
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return identify(a, first) && identify(b, second) && first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

} // namespace ombrel::cli::system
