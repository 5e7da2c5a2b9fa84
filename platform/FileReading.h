// SPDX-License-Identifier: MIT
#pragma once

// Reading files through the operating system: the one service of the
// platform that the loader (and so every library and host) uses. One
// implementation sits on Win32, one on POSIX.

#include <cstdint>

namespace ombrel::platform {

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

} // namespace ombrel::platform
