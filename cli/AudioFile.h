// SPDX-License-Identifier: MIT
#pragma once

// A WAV or FLAC file written through libsndfile into a temporary file
// beside its target, with large buffered writes. Nothing is visible under
// the target's name until commit(), which renames the finished file into
// place; a file that is not committed is removed. The first failed write
// stops the file and keeps the system's reason.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace ombrel::cli {

struct AudioFormat {
    bool flac = false;
    int rate = 44100;
    bool floating = false; // 32-bit float (WAV only)
    int bits = 16;         // 16 or 24 for integer samples
    int flacLevel = 5;     // 0..8
};

class AudioFile {
public:
    AudioFile() = default;
    ~AudioFile();
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    // Creates the temporary file in `folder` (the target's folder) and
    // starts the sound file. False with the reason on failure.
    bool create(const std::string& folder, const AudioFormat& format, std::string& reason);
    // Interleaved stereo frames; false once a write has failed.
    bool write(const int16_t* frames, size_t count);
    bool write(const float* frames, size_t count);
    // Title and comment tags: in a WAV after the sound data (its header
    // stays the canonical one), in a FLAC in its header. Before the first
    // write.
    void setTags(const std::string& title, const std::string& comment);
    // Finishes the file and moves it to `target` (replacing an existing
    // file only with `replace`). False with the reason; the temporary file
    // is removed either way.
    bool commit(const std::string& target, bool replace, std::string& reason);
    // Finishes the file and copies it to the descriptor (stdout), then
    // removes it. False with the reason.
    bool commitTo(int fd, std::string& reason);
    // Removes the temporary file.
    void discard();

    // Why the last write failed; empty while all is well.
    const std::string& failure() const { return failure_; }

    // The libsndfile virtual I/O, on the temporary file's descriptor.
    int64_t ioLength();
    int64_t ioSeek(int64_t offset, int whence);
    int64_t ioRead(void* data, int64_t count);
    int64_t ioWrite(const void* data, int64_t count);
    int64_t ioTell();

private:
    bool flushBuffer();
    bool finish(std::string& reason);

    int fd_ = -1;
    std::string tempPath_;
    SNDFILE* file_ = nullptr;
    AudioFormat format_;
    std::string title_;
    std::string comment_;
    // Bytes waiting to be written at the buffer's file position.
    std::vector<uint8_t> buffer_;
    int64_t bufferAt_ = 0;
    int64_t position_ = 0; // the file position libsndfile sees
    int64_t length_ = 0;
    std::string failure_;
    std::vector<int32_t> wide_;
};

} // namespace ombrel::cli
