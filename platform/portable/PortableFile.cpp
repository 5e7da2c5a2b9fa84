// SPDX-License-Identifier: MIT
// Whole-file reads on POSIX.

#include "platform/FileReading.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrel::platform {

namespace {

// The descriptor travels in the handle, offset by one so that descriptor 0
// is not a null handle.
int descriptorOf(FileHandle file) {
    return static_cast<int>(reinterpret_cast<intptr_t>(file) - 1);
}

FileError errorOf(int code) {
    switch (code) {
    case ENOENT:
    case ENOTDIR: return FileError::Missing;
    case EACCES:
    case EPERM: return FileError::NoPermission;
    case EISDIR: return FileError::Folder;
    case ENXIO: return FileError::Socket; // what opening a socket gives
    case ENODEV: return FileError::Device; // a device with nothing behind it
    default: return FileError::Other;
    }
}

FileError typeError(mode_t mode) {
    if (S_ISDIR(mode)) {
        return FileError::Folder;
    }
    if (S_ISFIFO(mode)) {
        return FileError::Pipe;
    }
    if (S_ISSOCK(mode)) {
        return FileError::Socket;
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return FileError::Device;
    }
    return FileError::NotRegular;
}

} // namespace

FileHandle openFileForReading(const char* path, FileError& error) {
    error = FileError::Other;
    if (path == nullptr) {
        return nullptr;
    }
    // O_NONBLOCK: opening a pipe with no writer, or a device, returns at
    // once instead of waiting, and fstat below refuses it.
    int fd = -1;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = errorOf(errno);
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = errorOf(errno);
        ::close(fd);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        error = typeError(info.st_mode);
        ::close(fd);
        return nullptr;
    }
    // Reads of a regular file block as usual.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        error = errorOf(errno);
        ::close(fd);
        return nullptr;
    }
    error = FileError::None;
    return reinterpret_cast<FileHandle>(static_cast<intptr_t>(fd) + 1);
}

FileHandle openFileForReading(const char* path) {
    FileError error = FileError::None;
    return openFileForReading(path, error);
}

uint64_t fileSize(FileHandle file) {
    struct stat info {};
    if (file == nullptr || ::fstat(descriptorOf(file), &info) != 0 || info.st_size < 0) {
        return 0;
    }
    return static_cast<uint64_t>(info.st_size);
}

uint32_t readFile(FileHandle file, void* buffer, uint32_t byteCount) {
    if (file == nullptr || buffer == nullptr) {
        return 0;
    }
    const int fd = descriptorOf(file);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < byteCount) {
        const ssize_t got = ::read(fd, out + done, byteCount - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        done += static_cast<uint32_t>(got);
    }
    return done;
}

void closeFile(FileHandle file) {
    if (file != nullptr) {
        ::close(descriptorOf(file));
    }
}

} // namespace ombrel::platform
