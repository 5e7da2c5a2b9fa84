// SPDX-License-Identifier: MIT
#pragma once

// The operating-system services the plug-in uses: file reads (FileReading.h),
// one worker thread with a timed wait and a forced end, sleeping, message
// boxes and posted window messages. One implementation sits on Win32 (the
// DLL), one on POSIX (Linux). Nothing above this layer includes a system
// header. Only the file reads are part of the engine and its libraries; the
// rest is linked into the plug-in alone.

#include "platform/FileReading.h"

#include <cstdint>
#include <string>

namespace ombrel::platform {

// --- Threads ---------------------------------------------------------------

using ThreadHandle = void*;
using ThreadEntry = int (*)(void* argument);

enum class WaitResult { Ended, TimedOut };

// Starts a thread with the default stack size; null when it cannot start.
ThreadHandle startThread(ThreadEntry entry, void* argument);
WaitResult waitForThread(ThreadHandle thread, uint32_t timeoutMs);
// Ends the thread by force (only after a timed-out wait).
void terminateThread(ThreadHandle thread);
// Releases the handle; the thread must have ended.
void closeThread(ThreadHandle thread);
void sleepMs(uint32_t ms);

// --- Windows and messages ----------------------------------------------------

using WindowHandle = void*;

// A modal box with an OK button, owned by the given window.
void showMessageBox(WindowHandle owner, const char* text, const char* caption);
// Posts a message to the window's queue and returns at once.
void postMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// --- Names -------------------------------------------------------------------

// The UTF-8 name (in which the engine opens files) of a file name the host
// gives: Winamp's are in the system's code page on Windows.
std::string hostFileName(const char* name);

} // namespace ombrel::platform
