// SPDX-License-Identifier: MIT
// The decode thread on Win32: CreateThread, WaitForSingleObject,
// TerminateThread, CloseHandle and Sleep.

#include "platform/Platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <new>

namespace ombrel::platform {

namespace {

// CreateThread calls a stdcall function with one pointer; the entry and its
// argument travel to the new thread in this block, which the thread frees.
struct ThreadStart {
    ThreadEntry entry;
    void* argument;
};

DWORD WINAPI threadTrampoline(LPVOID parameter) {
    ThreadStart start = *static_cast<ThreadStart*>(parameter);
    delete static_cast<ThreadStart*>(parameter);
    return static_cast<DWORD>(start.entry(start.argument));
}

} // namespace

ThreadHandle startThread(ThreadEntry entry, void* argument) {
    auto* start = new (std::nothrow) ThreadStart{entry, argument};
    if (start == nullptr) {
        return nullptr;
    }
    DWORD threadId = 0;
    HANDLE thread = CreateThread(nullptr, 0, threadTrampoline, start, 0, &threadId);
    if (thread == nullptr) {
        delete start;
        return nullptr;
    }
    return thread;
}

WaitResult waitForThread(ThreadHandle thread, uint32_t timeoutMs) {
    // Only a wait that ran out of time means the thread is still running; a
    // failed wait (no such thread) is not reported as one.
    DWORD result = WaitForSingleObject(static_cast<HANDLE>(thread), timeoutMs);
    return result == WAIT_TIMEOUT ? WaitResult::TimedOut : WaitResult::Ended;
}

void terminateThread(ThreadHandle thread) {
    TerminateThread(static_cast<HANDLE>(thread), 0);
}

void closeThread(ThreadHandle thread) {
    if (thread != nullptr) {
        CloseHandle(static_cast<HANDLE>(thread));
    }
}

void sleepMs(uint32_t ms) {
    Sleep(ms);
}

} // namespace ombrel::platform
