// SPDX-License-Identifier: MIT
#pragma once

// The operating-system services the plug-in uses: whole-file reads, one
// worker thread with a timed wait and a forced end, sleeping, message boxes
// and posted window messages. One implementation sits on Win32 (the DLL),
// one on POSIX (Linux). Nothing above this layer includes a system header.

#include <cstdint>

namespace ombrel::platform {

// --- Files -----------------------------------------------------------------

using FileHandle = void*;

// Why a file could not be opened for reading.
enum class FileError {
    None,
    Missing,      // nothing at that path (or a part of the path is not a folder)
    Folder,       // the path names a folder
    NoPermission, // the system refuses to let it be read
    Pipe,         // a pipe (FIFO)
    Socket,       // a socket
    Device,       // a character or block device (a console on Windows)
    NotRegular,   // anything else that is not a disk file
    Other,        // any other failure of the system
};

// Opens an existing regular file for reading (others may read and write it
// too). It never waits: a pipe or device is refused at once. Null when it
// cannot be opened, with the reason in `error`.
FileHandle openFileForReading(const char* path, FileError& error);
FileHandle openFileForReading(const char* path);
// The file's size in bytes; 0 when it cannot be told.
uint64_t fileSize(FileHandle file);
// Reads up to byteCount bytes in one call; returns the count actually read.
uint32_t readFile(FileHandle file, void* buffer, uint32_t byteCount);
void closeFile(FileHandle file);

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

} // namespace ombrel::platform
