// SPDX-License-Identifier: MIT
// FLAC through libsndfile, on the output sink: libsndfile writes the
// stream and seeks back to complete its header.

#include "cli/media/ModuleParts.h"

#include <sndfile.h>

#include <algorithm>
#include <vector>

namespace ombrel::cli::media {

namespace {

class SndfileFlacWriter final : public FlacWriter {
public:
    explicit SndfileFlacWriter(ByteSink& sink) : sink_(sink) {}
    ~SndfileFlacWriter() override {
        if (file_ != nullptr) {
            sf_close(file_);
        }
    }

    bool open(const FlacFormat& format, std::string& reason) {
        format_ = format;
        SF_INFO info{};
        info.samplerate = format.rate;
        info.channels = 2;
        info.format = SF_FORMAT_FLAC | (format.bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16);
        SF_VIRTUAL_IO io{length, seek, read, write, tell};
        file_ = sf_open_virtual(&io, SFM_WRITE, &info, this);
        if (file_ == nullptr) {
            reason = std::string("cannot start the FLAC file: ") + sf_strerror(nullptr);
            return false;
        }
        double level = std::clamp(format.level, 0, 8) / 8.0;
        sf_command(file_, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
        // FLAC keeps its tags in its header, before the sound data.
        if (!format.title.empty()) {
            sf_set_string(file_, SF_STR_TITLE, format.title.c_str());
        }
        if (!format.comment.empty()) {
            sf_set_string(file_, SF_STR_COMMENT, format.comment.c_str());
        }
        return true;
    }

    bool write(const int16_t* frames, size_t count, std::string& reason) override {
        sf_count_t written = 0;
        if (format_.bits == 24) {
            // libsndfile scales full-range ints to 24 bits: each 16-bit
            // value lands in the top 16 of them.
            wide_.resize(2 * count);
            for (size_t i = 0; i < 2 * count; ++i) {
                wide_[i] = static_cast<int32_t>(frames[i]) * 65536;
            }
            written = sf_writef_int(file_, wide_.data(), static_cast<sf_count_t>(count));
        } else {
            written = sf_writef_short(file_, frames, static_cast<sf_count_t>(count));
        }
        if (written != static_cast<sf_count_t>(count)) {
            reason = "cannot write the sound data";
            return false;
        }
        return true;
    }

    bool finish(std::string& reason) override {
        const bool closed = sf_close(file_) == 0;
        file_ = nullptr;
        if (!closed) {
            reason = "cannot finish the file";
        }
        return closed;
    }

private:
    static SndfileFlacWriter& self(void* user) { return *static_cast<SndfileFlacWriter*>(user); }
    static sf_count_t length(void* user) { return static_cast<sf_count_t>(self(user).sink_.size()); }
    static sf_count_t tell(void* user) { return self(user).position_; }
    static sf_count_t seek(sf_count_t offset, int whence, void* user) {
        SndfileFlacWriter& w = self(user);
        const sf_count_t base = whence == SEEK_CUR ? w.position_ : whence == SEEK_END ? length(user) : 0;
        if (base + offset < 0) {
            return -1;
        }
        w.position_ = base + offset;
        return w.position_;
    }
    static sf_count_t read(void* data, sf_count_t count, void* user) {
        SndfileFlacWriter& w = self(user);
        const size_t n = w.sink_.readAt(static_cast<uint64_t>(w.position_), data, static_cast<size_t>(count));
        w.position_ += static_cast<sf_count_t>(n);
        return static_cast<sf_count_t>(n);
    }
    static sf_count_t write(const void* data, sf_count_t count, void* user) {
        SndfileFlacWriter& w = self(user);
        const auto at = static_cast<uint64_t>(w.position_);
        const bool ok = at == w.sink_.size() ? w.sink_.append(data, static_cast<size_t>(count))
                                             : w.sink_.writeAt(at, data, static_cast<size_t>(count));
        if (!ok) {
            return 0;
        }
        w.position_ += count;
        return count;
    }

    ByteSink& sink_;
    FlacFormat format_;
    SNDFILE* file_ = nullptr;
    sf_count_t position_ = 0;
    std::vector<int32_t> wide_;
};

} // namespace

std::unique_ptr<FlacWriter> openFlacWriter(ByteSink& sink, const FlacFormat& format, std::string& reason) {
    auto writer = std::make_unique<SndfileFlacWriter>(sink);
    if (!writer->open(format, reason)) {
        return nullptr;
    }
    return writer;
}

} // namespace ombrel::cli::media
