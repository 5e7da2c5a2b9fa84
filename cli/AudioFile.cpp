// SPDX-License-Identifier: MIT
#include "cli/AudioFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrel::cli {

namespace {

constexpr size_t kBufferBytes = size_t{1} << 20;

// The user pointer is the `this` that create() gives to sf_open_virtual(), so the object has to
// stay at one address while the sound file is open.
AudioFile& self(void* user) { return *static_cast<AudioFile*>(user); }

sf_count_t vLength(void* user) { return self(user).ioLength(); }
sf_count_t vSeek(sf_count_t offset, int whence, void* user) { return self(user).ioSeek(offset, whence); }
sf_count_t vRead(void* data, sf_count_t count, void* user) { return self(user).ioRead(data, count); }
sf_count_t vWrite(const void* data, sf_count_t count, void* user) { return self(user).ioWrite(data, count); }
sf_count_t vTell(void* user) { return self(user).ioTell(); }

std::string writeReason(int error) {
    switch (error) {
    case ENOSPC: return "cannot write: the disk is full";
    case EDQUOT: return "cannot write: over the disk quota";
    case EFBIG: return "cannot write: the file is too large";
    default: return std::string("cannot write: ") + std::strerror(error);
    }
}

} // namespace

AudioFile::~AudioFile() { discard(); }

bool AudioFile::create(const std::string& folder, const AudioFormat& format, std::string& reason) {
    format_ = format;
    std::string pattern = (folder.empty() ? std::string(".") : folder) + "/.ombrel-render-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
        reason = std::string("cannot create the file: ") + std::strerror(errno);
        return false;
    }
    // A new file gets the permissions of any new file (mkostemp gives 0600).
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
    tempPath_ = name.data();
    buffer_.reserve(kBufferBytes);

    SF_INFO info{};
    info.samplerate = format.rate;
    info.channels = 2;
    int sub = SF_FORMAT_PCM_16;
    // floating wins over bits. Together with flac it makes a pair that libsndfile does not
    // support, so the open below fails and create() returns false.
    if (format.floating) {
        sub = SF_FORMAT_FLOAT;
    } else if (format.bits == 24) {
        sub = SF_FORMAT_PCM_24;
    }
    info.format = (format.flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | sub;
    SF_VIRTUAL_IO io{vLength, vSeek, vRead, vWrite, vTell};
    file_ = sf_open_virtual(&io, SFM_WRITE, &info, this);
    if (file_ == nullptr) {
        reason = failure_.empty() ? "cannot start the sound file" : failure_;
        discard();
        return false;
    }
    if (format.flac) {
        // libsndfile takes a level from 0.0 to 1.0: 5 becomes 0.625, and 12 is held at 8 and
        // becomes 1.0. It has to be set before the first frames are encoded.
        double level = std::clamp(format.flacLevel, 0, 8) / 8.0;
        sf_command(file_, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    }
    return true;
}

bool AudioFile::write(const int16_t* frames, size_t count) {
    if (!failure_.empty() || file_ == nullptr) {
        return false;
    }
    sf_count_t written = 0;
    if (format_.bits == 24 && !format_.floating) {
        // libsndfile scales full-range ints to 24 bits: each 16-bit value
        // lands in the top 16 of them.
        wide_.resize(2 * count);
        for (size_t i = 0; i < 2 * count; ++i) {
            // -32768 becomes -2147483648, which just fits an int32_t. 16384 becomes 1073741824,
            // whose top 24 bits are 4194304, or 16384 * 256.
            wide_[i] = static_cast<int32_t>(frames[i]) * 65536;
        }
        written = sf_writef_int(file_, wide_.data(), static_cast<sf_count_t>(count));
    } else {
        written = sf_writef_short(file_, frames, static_cast<sf_count_t>(count));
    }
    // When failure_ is already set, ioWrite() caused the short count, and its system reason must
    // not be overwritten.
    if (written != static_cast<sf_count_t>(count) && failure_.empty()) {
        failure_ = "cannot write the sound data";
    }
    return failure_.empty();
}

bool AudioFile::write(const float* frames, size_t count) {
    if (!failure_.empty() || file_ == nullptr) {
        return false;
    }
    if (sf_writef_float(file_, frames, static_cast<sf_count_t>(count)) != static_cast<sf_count_t>(count) &&
        failure_.empty()) {
        failure_ = "cannot write the sound data";
    }
    return failure_.empty();
}

void AudioFile::setTags(const std::string& title, const std::string& comment) {
    if (format_.flac && file_ != nullptr) {
        // FLAC keeps its tags in the header, before the sound data.
        if (!title.empty()) {
            sf_set_string(file_, SF_STR_TITLE, title.c_str());
        }
        if (!comment.empty()) {
            sf_set_string(file_, SF_STR_COMMENT, comment.c_str());
        }
        return;
    }
    title_ = title;
    comment_ = comment;
}

// The order matters: sf_close() still writes through ioWrite(), so the buffer is flushed after it,
// the data is synced after that, and the descriptor is closed last. The first failure is the one
// kept, but the sound file and the descriptor are closed even after it. On success reason comes
// back empty, which commit() relies on.
bool AudioFile::finish(std::string& reason) {
    if (file_ != nullptr) {
        // Set now, the tags follow the sound data: a WAV's header stays
        // the canonical one.
        if (failure_.empty() && !title_.empty()) {
            sf_set_string(file_, SF_STR_TITLE, title_.c_str());
        }
        if (failure_.empty() && !comment_.empty()) {
            sf_set_string(file_, SF_STR_COMMENT, comment_.c_str());
        }
        sf_write_sync(file_);
        if (sf_close(file_) != 0 && failure_.empty()) {
            failure_ = "cannot finish the file";
        }
        file_ = nullptr;
    }
    if (failure_.empty()) {
        flushBuffer();
    }
    // EINVAL and EROFS mean that this descriptor does not support syncing, not that a write
    // failed.
    if (failure_.empty() && fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
        failure_ = writeReason(errno);
    }
    if (fd_ >= 0 && close(fd_) != 0 && failure_.empty()) {
        failure_ = writeReason(errno);
    }
    fd_ = -1;
    reason = failure_;
    return failure_.empty();
}

bool AudioFile::commit(const std::string& target, bool replace, std::string& reason) {
    if (!finish(reason)) {
        discard();
        return false;
    }
    bool moved = false;
    if (replace) {
        moved = std::rename(tempPath_.c_str(), target.c_str()) == 0;
    } else if (link(tempPath_.c_str(), target.c_str()) == 0) {
        // A link never replaces a file that appeared meanwhile.
        unlink(tempPath_.c_str());
        moved = true;
    } else if (errno == EEXIST) {
        reason = "the file exists (--force replaces it)";
    } else {
        // A file system without hard links.
        struct stat info {};
        // rename() would replace the target silently, so it is tried only when stat() finds
        // nothing there.
        if (stat(target.c_str(), &info) == 0) {
            reason = "the file exists (--force replaces it)";
        } else {
            moved = std::rename(tempPath_.c_str(), target.c_str()) == 0;
        }
    }
    if (!moved) {
        // finish() left reason empty, so text here was set by a case above. errno is read before
        // discard(), whose calls can change it.
        if (reason.empty()) {
            reason = std::string("cannot create the file: ") + std::strerror(errno);
        }
        discard();
        return false;
    }
    tempPath_.clear();
    return true;
}

bool AudioFile::commitTo(int fd, std::string& reason) {
    if (!finish(reason)) {
        discard();
        return false;
    }
    const int in = open(tempPath_.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        reason = std::string("cannot read the rendered file: ") + std::strerror(errno);
        discard();
        return false;
    }
    std::vector<uint8_t> chunk(kBufferBytes);
    bool ok = true;
    while (ok) {
        const ssize_t n = read(in, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        // A pipe can take fewer bytes than offered, so the rest is offered again: when 65536 of
        // 1048576 bytes are taken, the next call starts at 65536 with 983040 left.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(fd, chunk.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w <= 0) {
                reason = errno == EPIPE ? std::string("cannot write: the reader has gone")
                                        : writeReason(w < 0 ? errno : EIO);
                ok = false;
                break;
            }
            done += w;
        }
    }
    close(in);
    discard();
    return ok;
}

// Can be called more than once, as each step resets what it released. The sound file goes first,
// because sf_close() can still write through fd_.
void AudioFile::discard() {
    if (file_ != nullptr) {
        sf_close(file_);
        file_ = nullptr;
    }
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty()) {
        unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}

// Writes the held bytes at bufferAt_, in several calls if the system takes only a part. The buffer
// ends up empty on failure too; failure_ then stops ioWrite() from accepting more.
bool AudioFile::flushBuffer() {
    size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t n = pwrite(fd_, buffer_.data() + done, buffer_.size() - done,
                                 static_cast<off_t>(bufferAt_ + static_cast<int64_t>(done)));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            failure_ = writeReason(n < 0 ? errno : ENOSPC);
            buffer_.clear();
            return false;
        }
        done += static_cast<size_t>(n);
    }
    buffer_.clear();
    return true;
}

int64_t AudioFile::ioLength() { return length_; }

// Only moves position_, with no system call. A position past the end is allowed, a negative one
// leaves position_ as it was, and a whence other than SEEK_CUR or SEEK_END counts from the start.
int64_t AudioFile::ioSeek(int64_t offset, int whence) {
    int64_t to = offset;
    if (whence == SEEK_CUR) {
        to = position_ + offset;
    } else if (whence == SEEK_END) {
        to = length_ + offset;
    }
    if (to < 0) {
        return -1;
    }
    position_ = to;
    return position_;
}

int64_t AudioFile::ioRead(void* data, int64_t count) {
    // Held bytes must reach the file first, or pread() would miss them.
    if (!flushBuffer()) {
        return 0;
    }
    const ssize_t n = pread(fd_, data, static_cast<size_t>(count), static_cast<off_t>(position_));
    if (n <= 0) {
        return 0;
    }
    position_ += n;
    return n;
}

int64_t AudioFile::ioWrite(const void* data, int64_t count) {
    if (!failure_.empty()) {
        return 0;
    }
    // The buffer holds one unbroken run of bytes. With bufferAt_ at 44 and 4096 bytes held, a
    // write at 4140 is appended; one at 0, such as a header update, flushes first and starts a new
    // run there.
    const bool follows = position_ == bufferAt_ + static_cast<int64_t>(buffer_.size());
    if (!follows || buffer_.size() + static_cast<size_t>(count) > kBufferBytes) {
        if (!flushBuffer()) {
            return 0;
        }
        bufferAt_ = position_;
    }
    // A block of at least a full buffer goes straight out. The buffer is empty here, since any
    // held bytes plus this count would have passed the limit above and been flushed.
    if (static_cast<size_t>(count) >= kBufferBytes) {
        buffer_.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + count);
        if (!flushBuffer()) {
            return 0;
        }
        bufferAt_ = position_ + count;
    } else {
        buffer_.insert(buffer_.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + count);
    }
    position_ += count;
    // Rewriting earlier bytes must not shrink the length: 44 bytes written at 0 in a file of 1000
    // leave it at 1000.
    length_ = std::max(length_, position_);
    return count;
}

int64_t AudioFile::ioTell() { return position_; }

} // namespace ombrel::cli
