// SPDX-License-Identifier: MIT
// ombrel_console_driver interrupt|close FOLDER COMMAND [ARGUMENT...]
//
// Starts the command, waits until a render's temporary file shows in
// FOLDER, then ends it the way a user does: "interrupt" presses Ctrl-C on
// the console the two share; "close" runs the command in a console of its
// own and closes that console's window. Prints the
// command's exit status ("exit N") and exits 0, or 1 when the command did
// not start, write or end in time.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr DWORD kPatienceMs = 60000;

std::wstring quoted(const std::wstring& argument) {
    std::wstring out = L"\"";
    for (wchar_t c : argument) {
        if (c == L'"') {
            out += L'\\';
        }
        out += c;
    }
    return out + L"\"";
}

bool temporaryShows(const std::wstring& folder) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((folder + L"\\.ombrel-render.*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    FindClose(search);
    return true;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4 || (std::wstring(argv[1]) != L"interrupt" && std::wstring(argv[1]) != L"close")) {
        std::fprintf(stderr, "usage: ombrel_console_driver interrupt|close FOLDER COMMAND [ARGUMENT...]\n");
        return 2;
    }
    const bool close = std::wstring(argv[1]) == L"close";
    const std::wstring folder = argv[2];
    std::wstring command;
    for (int i = 3; i < argc; ++i) {
        command += (i > 3 ? L" " : L"") + quoted(argv[i]);
    }
    // A console of our own to share (the one Wine gives a program started
    // without a terminal takes no control events).
    if (!close) {
        FreeConsole();
        AllocConsole();
    }
    // Ctrl-C reaches every process of the console: this one lets it pass
    // (by a handler, which the command does not inherit).
    SetConsoleCtrlHandler([](DWORD) -> BOOL { return TRUE; }, TRUE);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, close ? CREATE_NEW_CONSOLE : 0, nullptr,
                        nullptr, &startup, &process)) {
        std::fprintf(stderr, "cannot start the command: error %lu\n", GetLastError());
        return 1;
    }
    DWORD waited = 0;
    while (!temporaryShows(folder) && WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
        if (waited >= kPatienceMs) {
            std::fprintf(stderr, "no temporary file in time\n");
            TerminateProcess(process.hProcess, 1);
            return 1;
        }
        Sleep(20);
        waited += 20;
    }
    if (close) {
        // The command's console window is closed, as by its close button.
        FreeConsole();
        HWND window = nullptr;
        if (AttachConsole(process.dwProcessId)) {
            window = GetConsoleWindow();
            FreeConsole();
        }
        std::fprintf(stderr, "console window %p\n", static_cast<void*>(window));
        if (window != nullptr) {
            PostMessageW(window, WM_CLOSE, 0, 0);
        }
    } else {
        if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
            std::fprintf(stderr, "cannot press Ctrl-C: error %lu\n", GetLastError());
        }
    }
    if (WaitForSingleObject(process.hProcess, kPatienceMs) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "the command did not end in time\n");
        TerminateProcess(process.hProcess, 1);
        return 1;
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    std::printf("exit %lu\n", status);
    return 0;
}
