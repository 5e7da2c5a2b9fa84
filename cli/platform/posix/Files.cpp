// SPDX-License-Identifier: MIT
#include "cli/platform/Files.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrel::cli::system {

bool readStandardInput(std::vector<uint8_t>& bytes, size_t limit, bool& tooLarge, std::string& reason) {
    tooLarge = false;
    bytes.clear();
    uint8_t buffer[1 << 16];
    while (true) {
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Standard input left without blocking by whoever started us:
            // wait until there is more.
            struct pollfd in {STDIN_FILENO, POLLIN, 0};
            poll(&in, 1, -1);
            continue;
        }
        if (n < 0) {
            reason = std::strerror(errno);
            bytes.clear();
            return false;
        }
        if (n == 0) {
            return true;
        }
        if (bytes.size() + static_cast<size_t>(n) > limit) {
            tooLarge = true;
            bytes.clear();
            bytes.shrink_to_fit();
            return false;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
}

bool isTerminal(Stream stream) {
    const int fd = stream == Stream::Input ? STDIN_FILENO : stream == Stream::Output ? STDOUT_FILENO : STDERR_FILENO;
    return isatty(fd) != 0;
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

} // namespace ombrel::cli::system
