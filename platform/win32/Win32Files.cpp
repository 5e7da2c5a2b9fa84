// SPDX-License-Identifier: MIT
// Whole-file reading on Win32: CreateFileW / GetFileType / GetFileSizeEx /
// ReadFile. Paths are UTF-8, opened by their UTF-16 names.

#include "platform/FileReading.h"
#include "platform/win32/Win32Text.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace ombrel::platform {

namespace {

FileError errorOf(DWORD code, const char* path) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH: return FileError::Missing;
    case ERROR_ACCESS_DENIED: {
        // Opening a folder as a file is refused as a missing permission;
        // its attributes tell the two apart.
        const DWORD attributes = GetFileAttributesW(widen(path).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return FileError::Folder;
        }
        return FileError::NoPermission;
    }
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return FileError::NoPermission;
    case ERROR_PIPE_BUSY: return FileError::Pipe;
    default: return FileError::Other;
    }
}

} // namespace

FileHandle openFileForReading(const char* path, FileError& error) {
    error = FileError::Other;
    if (path == nullptr) {
        return nullptr;
    }
    HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = errorOf(GetLastError(), path);
        return nullptr;
    }
    // A pipe, console or other device is not read: only disk files are.
    const DWORD type = GetFileType(file);
    if (type != FILE_TYPE_DISK) {
        CloseHandle(file);
        error = type == FILE_TYPE_PIPE   ? FileError::Pipe
                : type == FILE_TYPE_CHAR ? FileError::Device
                                         : FileError::NotRegular;
        return nullptr;
    }
    error = FileError::None;
    return file;
}

FileHandle openFileForReading(const char* path) {
    FileError error = FileError::None;
    return openFileForReading(path, error);
}

uint64_t fileSize(FileHandle file) {
    LARGE_INTEGER size{};
    // An empty file gives 0 too, so the result alone does not tell it from a failure.
    if (file == nullptr || !GetFileSizeEx(static_cast<HANDLE>(file), &size) || size.QuadPart < 0) {
        return 0;
    }
    return static_cast<uint64_t>(size.QuadPart);
}

uint32_t readFile(FileHandle file, void* buffer, uint32_t byteCount) {
    DWORD bytesRead = 0;
    // At the end of the file ReadFile succeeds with a count of 0, the same result as a failed
    // read.
    if (!ReadFile(static_cast<HANDLE>(file), buffer, byteCount, &bytesRead, nullptr)) {
        return 0;
    }
    return bytesRead;
}

void closeFile(FileHandle file) {
    if (file != nullptr) {
        CloseHandle(static_cast<HANDLE>(file));
    }
}

} // namespace ombrel::platform
