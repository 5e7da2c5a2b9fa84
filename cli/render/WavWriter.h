// SPDX-License-Identifier: MIT
#pragma once

// The tool's WAV writer, byte for byte the files libsndfile writes:
// - 16- and 24-bit: the canonical 44-byte header (a plain format chunk);
// - float: the extensible format chunk with the float sub-format, a "fact"
//   chunk and libsndfile's 24-byte "PAD " chunk (libsndfile's WAVEX format
//   without its PEAK chunk, whose time stamp would make every render
//   differ);
// - any file whose RIFF size would not fit in 32 bits: RF64, with the "ds64"
//   chunk and the extensible format chunk, as libsndfile's RF64 format.
// Tags (title, comment) follow the sound data in a LIST/INFO chunk, so that
// the header stays the same with or without them.
//
// The header goes first, with the sizes of the frames the format says will
// come, so that a stream (standard output) gets a complete file as it goes;
// on a file, finish() puts the sizes right if fewer or more came.

#include "cli/render/SoundWriter.h"

#include <vector>

namespace ombrel::cli {

class WavWriter final : public SoundWriter {
public:
    // The largest RIFF size a plain WAV holds; tests lower it to see RF64
    // without writing 4 GiB.
    static constexpr uint64_t kLargestRiffSize = 0xFFFFFFFFu;

    WavWriter(OutputSink& sink, const SoundFormat& format, uint64_t largestRiffSize = kLargestRiffSize);

    bool write(const int16_t* frames, size_t count) override;
    bool write(const float* frames, size_t count) override;
    bool finish() override;
    std::string failure() const override { return sink_.failure().empty() ? failure_ : sink_.failure(); }

    bool rf64() const { return rf64_; }

private:
    struct Layout {
        uint64_t headerBytes = 0; // everything before the sound data
        uint64_t dataBytes = 0;
        uint64_t tagBytes = 0; // the LIST chunk, 0 without tags
    };
    Layout layoutFor(uint64_t frames) const;
    std::vector<uint8_t> header(uint64_t frames) const;
    std::vector<uint8_t> tags() const;
    bool start();

    OutputSink& sink_;
    SoundFormat format_;
    bool rf64_ = false;
    bool started_ = false;
    uint64_t framesWritten_ = 0;
    std::vector<uint8_t> buffer_;
    std::string failure_;
};

} // namespace ombrel::cli
