// SPDX-License-Identifier: MIT
// What outputs do alike on every system: writes gathered into large blocks
// in order, reads back, copies; each system's side (posix/, win32/) gives
// the raw writes and reads, the temporary file and its naming.

#include "cli/platform/OutputFile.h"

#include <algorithm>

namespace ombrel::cli::system {

OutputFile::~OutputFile() { discard(); }

bool OutputFile::flush() {
    if (!buffer_.empty() && failure().empty()) {
        writeRaw(buffer_.data(), buffer_.size(), bufferAt_);
    }
    bufferAt_ += buffer_.size();
    buffer_.clear();
    return failure().empty();
}

bool OutputFile::append(const void* data, size_t size) {
    if (!isOpen() || !failure().empty()) {
        return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (buffer_.size() + size > kBufferBytes && !flush()) {
        return false;
    }
    if (size >= kBufferBytes) {
        if (!writeRaw(bytes, size, bufferAt_)) {
            return false;
        }
        bufferAt_ += size;
    } else {
        buffer_.insert(buffer_.end(), bytes, bytes + size);
    }
    size_ += size;
    return true;
}

bool OutputFile::writeAt(uint64_t offset, const void* data, size_t size) {
    if (!isOpen() || !flush() || !writeRaw(static_cast<const uint8_t*>(data), size, offset)) {
        return false;
    }
    size_ = std::max<uint64_t>(size_, offset + size);
    bufferAt_ = size_;
    return true;
}

size_t OutputFile::readAt(uint64_t offset, void* data, size_t size) {
    if (!isOpen() || !flush()) {
        return 0;
    }
    std::string error;
    return readRaw(offset, data, size, error);
}

bool OutputFile::copyTo(OutputSink& out, std::string& reason) {
    bool ok = isOpen() && flush();
    std::vector<uint8_t> chunk(ok ? kBufferBytes : 0);
    for (uint64_t at = 0; ok && at < size_;) {
        std::string error;
        const size_t n =
            readRaw(at, chunk.data(), static_cast<size_t>(std::min<uint64_t>(chunk.size(), size_ - at)), error);
        if (n == 0) {
            fail("cannot read the rendered file back: " + error);
            break;
        }
        ok = out.append(chunk.data(), n);
        at += n;
    }
    reason = !failure().empty() ? failure() : out.failure();
    discard();
    return reason.empty();
}

StandardOutput::StandardOutput() { buffer_.reserve(kBufferBytes); }

bool StandardOutput::append(const void* data, size_t size) {
    if (!failure().empty()) {
        return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (buffer_.size() + size > kBufferBytes && !flush()) {
        return false;
    }
    buffer_.insert(buffer_.end(), bytes, bytes + size);
    size_ += size;
    return true;
}

bool StandardOutput::flush() {
    if (!buffer_.empty() && failure().empty()) {
        sendRaw(buffer_.data(), buffer_.size());
    }
    buffer_.clear();
    return failure().empty();
}

} // namespace ombrel::cli::system
