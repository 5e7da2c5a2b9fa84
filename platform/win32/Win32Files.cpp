// Whole-file reading on Win32: CreateFileA / GetFileSize / ReadFile.

#include "platform/Platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace ombrel::platform {

FileHandle openFileForReading(const char* path) {
    if (path == nullptr) {
        return nullptr;
    }
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    return file;
}

uint32_t fileSize(FileHandle file) {
    SetLastError(NO_ERROR);
    DWORD size = GetFileSize(static_cast<HANDLE>(file), nullptr);
    // The low half of a file of 4 GiB or more is still a size; only the
    // error value of a failed call means nothing can be read.
    if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
        return 0;
    }
    return size;
}

uint32_t readFile(FileHandle file, void* buffer, uint32_t byteCount) {
    DWORD bytesRead = 0;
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
