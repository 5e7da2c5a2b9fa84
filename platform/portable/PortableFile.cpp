// Whole-file reads on POSIX.

#include "platform/Platform.h"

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

} // namespace

FileHandle openFileForReading(const char* path) {
    if (path == nullptr) {
        return nullptr;
    }
    int fd = -1;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return reinterpret_cast<FileHandle>(static_cast<intptr_t>(fd) + 1);
}

uint32_t fileSize(FileHandle file) {
    struct stat info {};
    if (file == nullptr || ::fstat(descriptorOf(file), &info) != 0 || info.st_size < 0) {
        return 0;
    }
    // The size is a 32-bit value; a file of 4 GiB or more reports the
    // largest one, so that it is refused rather than read in part.
    if (static_cast<uint64_t>(info.st_size) > UINT32_MAX) {
        return UINT32_MAX;
    }
    return static_cast<uint32_t>(info.st_size);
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
