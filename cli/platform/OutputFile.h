// SPDX-License-Identifier: MIT
#pragma once

// The outputs of a render. A file is written where nobody sees it (an
// unnamed temporary file in its target's folder, or a hidden named one
// where the file system has no unnamed files) and put in place under the
// target's name only when it is complete: a render that fails, is
// interrupted or is killed leaves no half-written file. (Windows has no
// unnamed files: there it is a hidden named one that the system deletes
// with its handle.) Standard output is a stream, written once, in order.
// Both gather writes into large blocks.

#include "cli/render/SoundWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ombrel::cli::system {

// A file that becomes visible at commit().
class OutputFile final : public OutputSink {
public:
    // Unnamed: a file without a name until it is complete, where the file
    // system allows it (else a named one); Named: always the named one.
    enum class Naming { Unnamed, Named };

    OutputFile() = default;
    ~OutputFile() override;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the file in `folder`; the tool's leftover temporary files of
    // processes that have died are removed from it first (once a run for
    // each folder). False with the reason.
    bool create(const std::string& folder, std::string& reason, Naming naming = Naming::Unnamed);
    // True when the file has a (hidden) name while it is written.
    bool named() const { return !tempPath_.empty(); }

    bool append(const void* data, size_t size) override;
    bool seekable() const override { return true; }
    bool writeAt(uint64_t offset, const void* data, size_t size) override;
    size_t readAt(uint64_t offset, void* data, size_t size) override;
    uint64_t size() const override { return size_; }

    // Writes the file out, makes it durable and gives it the target's name:
    // an existing file is replaced only with `replace`. The file is gone
    // from its temporary place either way. False with the reason.
    bool commit(const std::string& target, bool replace, std::string& reason);
    // Copies what was written to `out` (standard output), then discards
    // the file. False with the reason.
    bool copyTo(OutputSink& out, std::string& reason);
    // Drops the file.
    void discard();

private:
    static constexpr size_t kBufferBytes = size_t{1} << 20;

    bool flush();
    // The system's side: whether the file is open; writes all of `data` at
    // `offset` (false with failure() set); reads up to `size` bytes at
    // `offset`, fewer at the end or with the reason in `error`.
    bool isOpen() const;
    bool writeRaw(const uint8_t* data, size_t size, uint64_t offset);
    size_t readRaw(uint64_t offset, void* data, size_t size, std::string& error);
    bool linkInPlace(const std::string& target, bool replace, std::string& reason);
#ifdef _WIN32
    // The written file copied into a new named temporary file, for a file
    // system without hard links.
    bool copyToNamed(std::string& path, std::string& reason);
#endif

#ifdef _WIN32
    void* handle_ = nullptr; // the file's HANDLE
    bool deleteOnClose_ = false; // the system deletes tempPath_ with the handle
#else
    int fd_ = -1;
#endif
    std::string tempPath_; // empty for an unnamed file
    std::string folder_;
    std::vector<uint8_t> buffer_;
    uint64_t bufferAt_ = 0; // the file offset of buffer_[0]
    uint64_t size_ = 0;
};

// Standard output as a sink.
class StandardOutput final : public OutputSink {
public:
    StandardOutput();
    bool append(const void* data, size_t size) override;
    bool seekable() const override { return false; }
    bool writeAt(uint64_t, const void*, size_t) override { return false; }
    size_t readAt(uint64_t, void*, size_t) override { return 0; }
    uint64_t size() const override { return size_; }
    // Sends what is gathered; false with failure().
    bool flush();

private:
    static constexpr size_t kBufferBytes = size_t{1} << 20;

    // The system's side: writes all of it (failure() set when it cannot).
    void sendRaw(const uint8_t* data, size_t size);

    std::vector<uint8_t> buffer_;
    uint64_t size_ = 0;
};

// The folder for outputs that have no folder of their own (standard
// output when the file has to be complete before it is sent): $TMPDIR, or
// /tmp (on Windows, the user's temporary folder).
std::string temporaryFolder();

// Removes the tool's temporary files in `folder` left by processes of this
// machine that no longer run (a render killed outright); a folder is looked
// at once a run.
void removeStaleTemporaries(const std::string& folder);

} // namespace ombrel::cli::system
