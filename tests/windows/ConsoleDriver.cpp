// SPDX-License-Identifier: MIT
// ombrel_console_driver MODE FOLDER COMMAND [ARGUMENT...]
//
// Runs the command (a render into FOLDER) and ends it the way a user or
// the system does, once its temporary file shows in FOLDER:
//   interrupt  presses Ctrl-C on a console the two share;
//   close      runs it in a console of its own and closes that console's
//              window;
//   kill       ends it outright (TerminateProcess).
//   leftovers  first leaves two temporary files of the tool's naming in
//              FOLDER, one of a process that has ended and one of this
//              running one, then runs the command to its end, and says
//              which of them are still there.
// Prints "exit N" (the command's status) and, for leftovers, "dead: gone|
// kept" and "running: gone|kept"; exits 0, or 1 when the command did not
// start, write or end in time.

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

bool start(std::wstring command, DWORD flags, PROCESS_INFORMATION& process) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "cannot start the command: error %lu\n", GetLastError());
        return false;
    }
    return true;
}

// A temporary file as a render of process `pid` names it.
std::wstring plant(const std::wstring& folder, DWORD pid) {
    wchar_t host[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    GetComputerNameW(host, &size);
    for (wchar_t* c = host; *c != 0; ++c) {
        if (*c == L'.' || *c == L'/' || *c == L'\\') {
            *c = L'_';
        }
    }
    const std::wstring path = folder + L"\\.ombrel-render." + host + L"." + std::to_wstring(pid) + L".Xy12Zq";
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN,
                                    nullptr);
    DWORD written = 0;
    WriteFile(file, "half a render", 13, &written, nullptr);
    CloseHandle(file);
    return path;
}

const char* presence(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES ? "gone" : "kept";
}

bool waitForEnd(PROCESS_INFORMATION& process, DWORD& status) {
    if (WaitForSingleObject(process.hProcess, kPatienceMs) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "the command did not end in time\n");
        TerminateProcess(process.hProcess, 1);
        return false;
    }
    GetExitCodeProcess(process.hProcess, &status);
    return true;
}

BOOL WINAPI passOn(DWORD) { return TRUE; }

} // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring mode = argc >= 4 ? argv[1] : L"";
    if (mode != L"interrupt" && mode != L"close" && mode != L"kill" && mode != L"leftovers") {
        std::fprintf(stderr, "usage: ombrel_console_driver interrupt|close|kill|leftovers FOLDER COMMAND [ARGUMENT...]\n");
        return 2;
    }
    const std::wstring folder = argv[2];
    std::wstring command;
    for (int i = 3; i < argc; ++i) {
        command += (i > 3 ? L" " : L"") + quoted(argv[i]);
    }
    PROCESS_INFORMATION process{};
    DWORD status = 0;
    if (mode == L"leftovers") {
        // A process that has ended: the command, started and ended at once.
        if (!start(command, CREATE_SUSPENDED, process)) {
            return 1;
        }
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        const std::wstring dead = plant(folder, process.dwProcessId);
        const std::wstring running = plant(folder, GetCurrentProcessId());
        if (!start(command, 0, process) || !waitForEnd(process, status)) {
            return 1;
        }
        std::printf("exit %lu\ndead: %s\nrunning: %s\n", status, presence(dead), presence(running));
        DeleteFileW(running.c_str());
        return 0;
    }
    if (mode == L"interrupt") {
        // A console of our own to share (the one Wine gives a program started
        // without a terminal takes no control events); Ctrl-C reaches every
        // process of it, and this one lets it pass (by a handler, which the
        // command does not inherit).
        FreeConsole();
        AllocConsole();
        SetConsoleCtrlHandler(passOn, TRUE);
    }
    if (!start(command, mode == L"close" ? CREATE_NEW_CONSOLE : 0, process)) {
        return 1;
    }
    for (DWORD waited = 0; !temporaryShows(folder) && WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT;
         waited += 20) {
        if (waited >= kPatienceMs) {
            std::fprintf(stderr, "no temporary file in time\n");
            TerminateProcess(process.hProcess, 1);
            return 1;
        }
        Sleep(20);
    }
    if (mode == L"close") {
        // The command's console window is closed, as by its close button.
        FreeConsole();
        HWND window = nullptr;
        if (AttachConsole(process.dwProcessId)) {
            window = GetConsoleWindow();
            FreeConsole();
        }
        if (window == nullptr || !PostMessageW(window, WM_CLOSE, 0, 0)) {
            std::fprintf(stderr, "cannot close the command's console\n");
        }
    } else if (mode == L"kill") {
        TerminateProcess(process.hProcess, 9);
    } else if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
        std::fprintf(stderr, "cannot press Ctrl-C: error %lu\n", GetLastError());
    }
    if (!waitForEnd(process, status)) {
        return 1;
    }
    std::printf("exit %lu\n", status);
    return 0;
}
