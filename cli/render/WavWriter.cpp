// SPDX-License-Identifier: MIT
#include "cli/render/WavWriter.h"

#include <cstring>

namespace ombrel::cli {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr uint32_t kSizeUnknown = 0xFFFFFFFFu; // RF64: the size is in "ds64"
constexpr uint32_t kFrontLeftAndRight = 3;     // the channel mask of stereo
constexpr uint32_t kPlainFormatBytes = 16;
constexpr uint32_t kExtensibleFormatBytes = 40;
constexpr uint32_t kDs64Bytes = 28;
constexpr uint32_t kPadBytes = 24; // where libsndfile would keep a PEAK chunk
// The tail of the sub-format GUIDs KSDATAFORMAT_SUBTYPE_PCM / _IEEE_FLOAT,
// after their first two bytes (the format code).
constexpr uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

int bytesPerSample(SampleType sample) {
    switch (sample) {
    case SampleType::Pcm16: return 2;
    case SampleType::Pcm24: return 3;
    case SampleType::Float: return 4;
    }
    return 2;
}

class Bytes {
public:
    explicit Bytes(std::vector<uint8_t>& out) : out_(out) {}
    Bytes& tag(const char* fourCc) {
        for (int i = 0; i < 4; ++i) {
            out_.push_back(static_cast<uint8_t>(fourCc[i]));
        }
        return *this;
    }
    Bytes& u16(uint16_t v) { return little(v, 2); }
    Bytes& u32(uint32_t v) { return little(v, 4); }
    Bytes& u64(uint64_t v) { return little(v, 8); }
    Bytes& zeros(size_t n) {
        out_.insert(out_.end(), n, 0);
        return *this;
    }

private:
    Bytes& little(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) {
            out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
        return *this;
    }
    std::vector<uint8_t>& out_;
};

// A LIST/INFO entry as libsndfile writes it: the text, its terminating zero,
// and zeros up to an even length.
uint32_t infoEntryBytes(const std::string& text) {
    return static_cast<uint32_t>((text.size() + 2) & ~size_t{1});
}

} // namespace

WavWriter::WavWriter(OutputSink& sink, const SoundFormat& format, uint64_t largestRiffSize)
    : sink_(sink), format_(format) {
    // The RIFF size counts everything after its own 8 bytes.
    const Layout plain = layoutFor(format.frames);
    rf64_ = plain.headerBytes + plain.dataBytes + plain.tagBytes - 8 > largestRiffSize;
}

WavWriter::Layout WavWriter::layoutFor(uint64_t frames) const {
    Layout layout;
    layout.dataBytes = frames * 2 * static_cast<uint64_t>(bytesPerSample(format_.sample));
    if (rf64_) {
        layout.headerBytes = 12 + 8 + kDs64Bytes + 8 + kExtensibleFormatBytes + 8;
    } else if (format_.sample == SampleType::Float) {
        layout.headerBytes = 12 + 8 + kExtensibleFormatBytes + 12 + 8 + kPadBytes + 8;
    } else {
        layout.headerBytes = 12 + 8 + kPlainFormatBytes + 8;
    }
    if (!format_.title.empty() || !format_.comment.empty()) {
        layout.tagBytes = 12;
        for (const std::string* text : {&format_.title, &format_.comment}) {
            if (!text->empty()) {
                layout.tagBytes += 8 + infoEntryBytes(*text);
            }
        }
    }
    return layout;
}

std::vector<uint8_t> WavWriter::header(uint64_t frames) const {
    const Layout layout = layoutFor(frames);
    const uint64_t riffBytes = layout.headerBytes + layout.dataBytes + layout.tagBytes - 8;
    const int sampleBytes = bytesPerSample(format_.sample);
    const uint16_t blockAlign = static_cast<uint16_t>(2 * sampleBytes);
    const uint16_t code = format_.sample == SampleType::Float ? kFormatFloat : kFormatPcm;
    const bool extensible = rf64_ || format_.sample == SampleType::Float;
    std::vector<uint8_t> out;
    Bytes b(out);
    b.tag(rf64_ ? "RF64" : "RIFF").u32(rf64_ ? kSizeUnknown : static_cast<uint32_t>(riffBytes)).tag("WAVE");
    if (rf64_) {
        b.tag("ds64").u32(kDs64Bytes).u64(riffBytes).u64(layout.dataBytes).u64(frames).u32(0);
    }
    b.tag("fmt ").u32(extensible ? kExtensibleFormatBytes : kPlainFormatBytes);
    b.u16(extensible ? kFormatExtensible : code).u16(2).u32(static_cast<uint32_t>(format_.rate));
    b.u32(static_cast<uint32_t>(format_.rate) * blockAlign).u16(blockAlign).u16(static_cast<uint16_t>(8 * sampleBytes));
    if (extensible) {
        b.u16(22).u16(static_cast<uint16_t>(8 * sampleBytes)).u32(kFrontLeftAndRight).u16(code);
        out.insert(out.end(), kGuidTail, kGuidTail + sizeof kGuidTail);
    }
    if (!rf64_ && format_.sample == SampleType::Float) {
        b.tag("fact").u32(4).u32(static_cast<uint32_t>(frames));
        b.tag("PAD ").u32(kPadBytes).zeros(kPadBytes);
    }
    b.tag("data").u32(rf64_ ? kSizeUnknown : static_cast<uint32_t>(layout.dataBytes));
    return out;
}

std::vector<uint8_t> WavWriter::tags() const {
    std::vector<uint8_t> out;
    const Layout layout = layoutFor(0);
    if (layout.tagBytes == 0) {
        return out;
    }
    Bytes b(out);
    b.tag("LIST").u32(static_cast<uint32_t>(layout.tagBytes - 8)).tag("INFO");
    const std::pair<const char*, const std::string*> entries[] = {{"INAM", &format_.title},
                                                                  {"ICMT", &format_.comment}};
    for (const auto& [id, text] : entries) {
        if (text->empty()) {
            continue;
        }
        const uint32_t bytes = infoEntryBytes(*text);
        b.tag(id).u32(bytes);
        out.insert(out.end(), text->begin(), text->end());
        b.zeros(bytes - text->size());
    }
    return out;
}

bool WavWriter::start() {
    if (!started_) {
        started_ = true;
        const std::vector<uint8_t> bytes = header(format_.frames);
        sink_.append(bytes.data(), bytes.size());
    }
    return sink_.failure().empty();
}

bool WavWriter::write(const int16_t* frames, size_t count) {
    if (!start()) {
        return false;
    }
    const size_t samples = 2 * count;
    if (format_.sample == SampleType::Pcm16) {
        buffer_.resize(2 * samples);
        for (size_t i = 0; i < samples; ++i) {
            const auto v = static_cast<uint16_t>(frames[i]);
            buffer_[2 * i] = static_cast<uint8_t>(v);
            buffer_[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
    } else {
        // Each 16-bit value in the top 16 of the 24 bits.
        buffer_.resize(3 * samples);
        for (size_t i = 0; i < samples; ++i) {
            const auto v = static_cast<uint16_t>(frames[i]);
            buffer_[3 * i] = 0;
            buffer_[3 * i + 1] = static_cast<uint8_t>(v);
            buffer_[3 * i + 2] = static_cast<uint8_t>(v >> 8);
        }
    }
    framesWritten_ += count;
    return sink_.append(buffer_.data(), buffer_.size());
}

bool WavWriter::write(const float* frames, size_t count) {
    if (!start()) {
        return false;
    }
    buffer_.resize(8 * count);
    for (size_t i = 0; i < 2 * count; ++i) {
        uint32_t bits = 0;
        std::memcpy(&bits, &frames[i], 4);
        for (int k = 0; k < 4; ++k) {
            buffer_[4 * i + static_cast<size_t>(k)] = static_cast<uint8_t>(bits >> (8 * k));
        }
    }
    framesWritten_ += count;
    return sink_.append(buffer_.data(), buffer_.size());
}

bool WavWriter::finish() {
    if (!start()) {
        return false;
    }
    const std::vector<uint8_t> list = tags();
    if (!list.empty() && !sink_.append(list.data(), list.size())) {
        return false;
    }
    if (format_.frames == framesWritten_) {
        return true;
    }
    // Fewer or more frames than the header says: a file gets its sizes put
    // right; a stream has sent its header already.
    const Layout layout = layoutFor(framesWritten_);
    if (!sink_.seekable()) {
        failure_ = "the song gave " + std::to_string(framesWritten_) + " frames, not the " +
                   std::to_string(format_.frames) + " its header announced";
        return false;
    }
    if (!rf64_ && layout.headerBytes + layout.dataBytes + layout.tagBytes - 8 > kLargestRiffSize) {
        failure_ = "too long for a WAV header";
        return false;
    }
    const std::vector<uint8_t> bytes = header(framesWritten_);
    return sink_.writeAt(0, bytes.data(), bytes.size());
}

} // namespace ombrel::cli
