// SPDX-License-Identifier: MIT
#pragma once

// A sound file being written: interleaved stereo frames in, the file's bytes
// out to a sink. The WAV writer is the tool's own; the FLAC writer sits in
// the tool's media module (libsndfile).

#include <cstddef>
#include <cstdint>
#include <string>

namespace ombrel::cli {

// Where a writer's bytes go: a file (which can be written at any offset and
// read back) or a stream (standard output: written once, in order). The
// first failed write is kept as the reason and every write after it fails.
class OutputSink {
public:
    virtual ~OutputSink() = default;
    // Appends at the end.
    virtual bool append(const void* data, size_t size) = 0;
    // Files only: writes at an offset (within or at the end of what is
    // written), and reads back what was written.
    virtual bool seekable() const = 0;
    virtual bool writeAt(uint64_t offset, const void* data, size_t size) = 0;
    virtual size_t readAt(uint64_t offset, void* data, size_t size) = 0;
    // The bytes written so far (the end).
    virtual uint64_t size() const = 0;
    const std::string& failure() const { return failure_; }

protected:
    void fail(const std::string& reason) {
        if (failure_.empty()) {
            failure_ = reason;
        }
    }

private:
    std::string failure_;
};

enum class SampleType { Pcm16, Pcm24, Float };

struct SoundFormat {
    int rate = 44100;
    SampleType sample = SampleType::Pcm16;
    int level = 5; // FLAC compression 0..8
    // The frames that will be written: exactly, or about as many (a WAV's
    // header is chosen by them and holds their sizes from the start; a
    // stream needs them exact, a file gets its sizes put right at the end).
    uint64_t frames = 0;
    bool framesExact = false;
    // Tags: empty for none.
    std::string title;
    std::string comment;
};

class SoundWriter {
public:
    virtual ~SoundWriter() = default;
    // Interleaved stereo frames; false once a write has failed.
    virtual bool write(const int16_t* frames, size_t count) = 0;
    virtual bool write(const float* frames, size_t count) = 0;
    // Completes the file (sizes, tags). False with failure().
    virtual bool finish() = 0;
    // Why writing failed; empty while all is well.
    virtual std::string failure() const = 0;
};

} // namespace ombrel::cli
