// SPDX-License-Identifier: MIT
#include "HostWindows.h"

#include "RecordingHost.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>

namespace ombrel::wintest {

namespace {

constexpr UINT kEndOfFileMessage = WM_USER + 2; // 1026

RecordingHost* windowHost = nullptr;
int endOfFileMessages = 0;

LRESULT CALLBACK hostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kEndOfFileMessage) {
        ++endOfFileMessages;
        // Without a host the message is still counted, but leaves no event.
        if (windowHost != nullptr) {
            windowHost->endOfFile(wParam, lParam);
        }
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND createMessageWindow(const char* className, const char* title) {
    return CreateWindowExA(0, className, title, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

HHOOK boxHook = nullptr;
std::vector<SeenBox> seenBoxes;

BOOL CALLBACK noteChild(HWND child, LPARAM parameter) {
    auto* box = reinterpret_cast<SeenBox*>(parameter);
    char className[64] = {};
    GetClassNameA(child, className, sizeof className);
    char text[1024] = {};
    GetWindowTextA(child, text, sizeof text);
    int id = GetDlgCtrlID(child);
    if (std::strcmp(className, "Button") == 0) {
        box->buttonIds.push_back(id);
        box->buttonTexts.push_back(text);
    } else if (std::strcmp(className, "Static") == 0 && id == 0xFFFF) {
        box->text = text;
    }
    return TRUE;
}

LRESULT CALLBACK boxHookProc(int code, WPARAM wParam, LPARAM lParam) {
    // On activation the dialog's controls already exist, so they can be read here.
    if (code == HCBT_ACTIVATE) {
        HWND window = reinterpret_cast<HWND>(wParam);
        char className[64] = {};
        GetClassNameA(window, className, sizeof className);
        // The system's class for dialogs, which message boxes use. Other windows are left alone.
        if (std::strcmp(className, "#32770") == 0) {
            SeenBox box;
            box.owner = GetWindow(window, GW_OWNER);
            char caption[1024] = {};
            GetWindowTextA(window, caption, sizeof caption);
            box.caption = caption;
            EnumChildWindows(window, noteChild, reinterpret_cast<LPARAM>(&box));
            seenBoxes.push_back(box);
            // Posted, not sent: the box is still being activated, and its own message loop takes
            // the click after the hook returns.
            PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        }
    }
    return CallNextHookEx(boxHook, code, wParam, lParam);
}

} // namespace

HostWindows::HostWindows(RecordingHost& host) {
    windowHost = &host;
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = hostWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "OmbrelTestHost";
    // On failure both handles stay null and ready() reports false.
    if (RegisterClassA(&windowClass) == 0) {
        return;
    }
    mainWindow_ = createMessageWindow("OmbrelTestHost", "Ombrel test host");
    otherWindow_ = createMessageWindow("OmbrelTestHost", "Ombrel test owner");
}

HostWindows::~HostWindows() {
    if (otherWindow_ != nullptr) {
        DestroyWindow(static_cast<HWND>(otherWindow_));
    }
    if (mainWindow_ != nullptr) {
        DestroyWindow(static_cast<HWND>(mainWindow_));
    }
    windowHost = nullptr;
}

bool HostWindows::waitForEndOfFile(unsigned timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageA(&message);
        }
        // The queue is drained first, so even a timeout of 0 sees a message already waiting. If
        // two arrive in one drain, this call consumes one and the next call returns at once with
        // the other.
        if (endOfFileMessages > consumed_) {
            ++consumed_;
            return true;
        }
        // Unsigned subtraction stays right when the tick counter wraps.
        if (GetTickCount() - start >= timeoutMs) {
            return false;
        }
        // Wakes on new input, or after 10 ms to look at the clock again.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

void HostWindows::pump(unsigned ms) {
    DWORD start = GetTickCount();
    // Runs at least once, even for 0 ms. An end-of-file message dispatched here is not consumed,
    // so a later waitForEndOfFile still finds it.
    do {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageA(&message);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    } while (GetTickCount() - start < ms);
}

int HostWindows::endOfFileCount() const {
    return endOfFileMessages;
}

BoxWatcher::BoxWatcher() {
    boxHook = SetWindowsHookExA(WH_CBT, boxHookProc, nullptr, GetCurrentThreadId());
}

BoxWatcher::~BoxWatcher() {
    if (boxHook != nullptr) {
        UnhookWindowsHookEx(boxHook);
        boxHook = nullptr;
    }
}

bool BoxWatcher::ready() const {
    return boxHook != nullptr;
}

std::vector<SeenBox> BoxWatcher::take() {
    std::vector<SeenBox> boxes;
    // The swap empties the shared list, so each box is handed out once.
    boxes.swap(seenBoxes);
    return boxes;
}

} // namespace ombrel::wintest
