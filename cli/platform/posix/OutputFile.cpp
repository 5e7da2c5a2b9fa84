// SPDX-License-Identifier: MIT
#include "cli/platform/OutputFile.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrel::cli::system {

namespace {

// Temporary names: ".ombrel-render.HOST.PID.XXXXXX", so that a later render
// can tell whether the process that made one still runs.
constexpr char kTempPrefix[] = ".ombrel-render.";

std::string writeReason(int error) {
    switch (error) {
    case ENOSPC: return "cannot write: the disk is full";
    case EDQUOT: return "cannot write: over the disk quota";
    case EFBIG: return "cannot write: the file is too large";
    case EPIPE: return "cannot write: the reader has gone";
    default: return std::string("cannot write: ") + std::strerror(error);
    }
}

std::string createReason(int error) { return std::string("cannot create the file: ") + std::strerror(error); }

std::string hostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    for (char* c = name; *c != '\0'; ++c) {
        if (*c == '/' || *c == '.') {
            *c = '_';
        }
    }
    return name;
}

std::string tempPattern(const std::string& folder) {
    return folder + "/" + kTempPrefix + hostName() + "." + std::to_string(getpid()) + ".XXXXXX";
}

// A named temporary file in the folder, readable and writable, with the
// permissions any new file gets. -1 with errno on failure.
int createNamed(const std::string& folder, std::string& path) {
    std::string pattern = tempPattern(folder);
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    path = pattern;
    return fd;
}

bool writeAll(int fd, const uint8_t* data, size_t size, int64_t offset, int& error) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = offset < 0 ? ::write(fd, data + done, size - done)
                                     : pwrite(fd, data + done, size - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Gives a name that is free in the folder to the open file, by a link
// from /proc's view of the descriptor (or the descriptor itself, which
// needs a capability). False with errno.
bool linkDescriptor(int fd, const std::string& target) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
    if (errno != ENOENT) {
        return false;
    }
    return linkat(fd, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0;
}

} // namespace

std::string temporaryFolder() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

void removeStaleTemporaries(const std::string& folder) {
    // Once a folder a run: many songs rendered into one folder look once.
    static std::mutex looking;
    static std::set<std::string> looked;
    {
        const std::lock_guard<std::mutex> lock(looking);
        if (!looked.insert(folder).second) {
            return;
        }
    }
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    const std::string host = hostName();
    const std::string prefix = kTempPrefix + host + ".";
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // PREFIX HOST . PID . XXXXXX
        if (name.compare(0, prefix.size(), prefix) != 0 || name.size() < prefix.size() + 8) {
            continue;
        }
        const std::string rest = name.substr(prefix.size());
        const size_t dot = rest.find('.');
        if (dot == 0 || dot == std::string::npos || rest.size() - dot - 1 != 6 ||
            rest.find_first_not_of("0123456789") != dot) {
            continue;
        }
        const long pid = std::strtol(rest.substr(0, dot).c_str(), nullptr, 10);
        if (pid <= 0 || pid == getpid() || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) {
            continue; // its process still runs (or cannot be told)
        }
        struct stat info {};
        const std::string path = folder + "/" + name;
        if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            unlink(path.c_str());
        }
    }
    closedir(dir);
}

bool OutputFile::create(const std::string& folder, std::string& reason, Naming naming) {
    discard();
    folder_ = folder.empty() ? std::string(".") : folder;
    removeStaleTemporaries(folder_);
    if (naming == Naming::Unnamed) {
        fd_ = open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            reason = createReason(errno);
            return false;
        }
    }
    if (fd_ < 0) {
        // No unnamed files here: a hidden name until the file is complete.
        fd_ = createNamed(folder_, tempPath_);
        if (fd_ < 0) {
            reason = createReason(errno);
            return false;
        }
    }
    buffer_.reserve(kBufferBytes);
    bufferAt_ = 0;
    size_ = 0;
    return true;
}

bool OutputFile::isOpen() const { return fd_ >= 0; }

bool OutputFile::writeRaw(const uint8_t* data, size_t size, uint64_t offset) {
    int error = 0;
    if (!writeAll(fd_, data, size, static_cast<int64_t>(offset), error)) {
        fail(writeReason(error));
        return false;
    }
    return true;
}

size_t OutputFile::readRaw(uint64_t offset, void* data, size_t size, std::string& error) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(fd_, static_cast<uint8_t*>(data) + done, size - done,
                                static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = std::strerror(errno);
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

bool OutputFile::linkInPlace(const std::string& target, bool replace, std::string& reason) {
    const std::string exists = "the file exists (--force replaces it)";
    if (!replace) {
        // A link never replaces a file that appeared meanwhile.
        const bool linked = tempPath_.empty() ? linkDescriptor(fd_, target) : link(tempPath_.c_str(), target.c_str()) == 0;
        if (linked) {
            return true;
        }
        if (errno == EEXIST) {
            reason = exists;
            return false;
        }
        if (tempPath_.empty()) {
            reason = createReason(errno);
            return false;
        }
        // A file system without hard links: a rename, unless the target is
        // there already.
        struct stat info {};
        if (lstat(target.c_str(), &info) == 0) {
            reason = exists;
            return false;
        }
    } else if (tempPath_.empty()) {
        // A name in the folder first; the rename replaces the target at once.
        std::string pattern;
        for (int attempt = 0; attempt < 100 && tempPath_.empty(); ++attempt) {
            pattern = tempPattern(folder_);
            const int probe = mkstemp(pattern.data());
            if (probe < 0) {
                reason = createReason(errno);
                return false;
            }
            close(probe);
            unlink(pattern.c_str());
            if (linkDescriptor(fd_, pattern)) {
                tempPath_ = pattern;
            } else if (errno != EEXIST) {
                reason = createReason(errno);
                return false;
            }
        }
    }
    if (std::rename(tempPath_.c_str(), target.c_str()) != 0) {
        reason = createReason(errno);
        return false;
    }
    tempPath_.clear();
    return true;
}

bool OutputFile::commit(const std::string& target, bool replace, std::string& reason) {
    if (fd_ < 0) {
        reason = "cannot write: the file was not created";
        return false;
    }
    bool ok = flush();
    // On a file system that cannot sync (a pipe-like device, read-only
    // media), the data is as durable as it gets.
    if (ok && fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
        fail(writeReason(errno));
        ok = false;
    }
    if (!ok) {
        reason = failure();
    } else {
        ok = linkInPlace(target, replace, reason);
    }
    discard();
    return ok;
}

void OutputFile::discard() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty()) {
        unlink(tempPath_.c_str());
        tempPath_.clear();
    }
    buffer_.clear();
}

void StandardOutput::sendRaw(const uint8_t* data, size_t size) {
    int error = 0;
    if (!writeAll(STDOUT_FILENO, data, size, -1, error)) {
        fail(writeReason(error));
    }
}

} // namespace ombrel::cli::system
