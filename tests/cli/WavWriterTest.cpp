// SPDX-License-Identifier: MIT
// The tool's WAV writer against libsndfile, byte for byte, and the output
// file that takes its target's name only once it is complete.

#include "ToolRunner.h"
#include "cli/platform/OutputFile.h"
#include "cli/render/WavWriter.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <sndfile.h>
#include <vector>

namespace ombrel::test {
namespace {

using cli::SampleType;
using cli::SoundFormat;
using cli::WavWriter;

// Bytes in memory: a file (seekable) or a stream.
class MemorySink final : public cli::OutputSink {
public:
    explicit MemorySink(bool seekable) : seekable_(seekable) {}
    bool append(const void* data, size_t size) override {
        const auto* b = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), b, b + size);
        return true;
    }
    bool seekable() const override { return seekable_; }
    bool writeAt(uint64_t offset, const void* data, size_t size) override {
        if (!seekable_ || offset + size > bytes.size()) {
            return false;
        }
        std::memcpy(bytes.data() + offset, data, size);
        return true;
    }
    size_t readAt(uint64_t, void*, size_t) override { return 0; }
    uint64_t size() const override { return bytes.size(); }
    std::vector<uint8_t> bytes;

private:
    bool seekable_;
};

std::vector<int16_t> noise(size_t frames) {
    std::mt19937 random(1234);
    std::vector<int16_t> samples(2 * frames);
    for (int16_t& s : samples) {
        s = static_cast<int16_t>(random());
    }
    samples[0] = -32768;
    samples[1] = 32767;
    return samples;
}

std::vector<float> floatsOf(const std::vector<int16_t>& samples) {
    std::vector<float> floats;
    for (int16_t s : samples) {
        floats.push_back(static_cast<float>(s) / 32768.0f);
    }
    return floats;
}

struct Case {
    const char* name;
    SampleType sample;
    int sndfileFormat;
    bool rf64;
    bool tags;
};

// What libsndfile writes for the samples: without a PEAK chunk (it holds a
// time stamp), the tags set after the data, as the tool asks.
std::vector<uint8_t> libsndfileBytes(const Case& c, const std::vector<int16_t>& samples, int rate,
                                     const SoundFormat& format) {
    const std::string path = tempPath(std::string(c.name) + ".sndfile.wav");
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = c.sndfileFormat;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (file == nullptr) {
        return {};
    }
    if (!c.rf64) {
        // RF64 has none unless asked (this very command adds one there).
        sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    }
    const sf_count_t frames = static_cast<sf_count_t>(samples.size() / 2);
    if (c.sample == SampleType::Float) {
        const std::vector<float> floats = floatsOf(samples);
        sf_writef_float(file, floats.data(), frames);
    } else if (c.sample == SampleType::Pcm24) {
        std::vector<int> wide;
        for (int16_t s : samples) {
            wide.push_back(s * 65536);
        }
        sf_writef_int(file, wide.data(), frames);
    } else {
        sf_writef_short(file, samples.data(), frames);
    }
    if (c.tags) {
        sf_set_string(file, SF_STR_TITLE, format.title.c_str());
        sf_set_string(file, SF_STR_COMMENT, format.comment.c_str());
    }
    sf_close(file);
    std::vector<uint8_t> bytes = readBytes(path);
    std::filesystem::remove(path);
    return bytes;
}

void writeAll(WavWriter& writer, const Case& c, const std::vector<int16_t>& samples) {
    // In uneven pieces, as a render hands them over.
    for (size_t at = 0; at < samples.size() / 2;) {
        const size_t n = std::min<size_t>(samples.size() / 2 - at, 333);
        if (c.sample == SampleType::Float) {
            const std::vector<float> floats = floatsOf(std::vector<int16_t>(samples.begin() + 2 * at,
                                                                            samples.begin() + 2 * (at + n)));
            ASSERT_TRUE(writer.write(floats.data(), n));
        } else {
            ASSERT_TRUE(writer.write(samples.data() + 2 * at, n));
        }
        at += n;
    }
}

TEST(WavWriter, WritesLibsndfilesBytesAsAStreamAndAsAFileWhoseSizesArePutRight) {
    const std::vector<Case> cases = {
        {"pcm16", SampleType::Pcm16, SF_FORMAT_WAV | SF_FORMAT_PCM_16, false, false},
        {"pcm24", SampleType::Pcm24, SF_FORMAT_WAV | SF_FORMAT_PCM_24, false, false},
        {"float", SampleType::Float, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, false, false},
        {"pcm16 tags", SampleType::Pcm16, SF_FORMAT_WAV | SF_FORMAT_PCM_16, false, true},
        {"float tags", SampleType::Float, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, false, true},
        {"rf64 pcm16", SampleType::Pcm16, SF_FORMAT_RF64 | SF_FORMAT_PCM_16, true, false},
        {"rf64 pcm24 tags", SampleType::Pcm24, SF_FORMAT_RF64 | SF_FORMAT_PCM_24, true, true},
        {"rf64 float", SampleType::Float, SF_FORMAT_RF64 | SF_FORMAT_FLOAT, true, false},
    };
    const std::vector<int16_t> samples = noise(5000);
    for (const Case& c : cases) {
        for (const char* title : {"Odd", "Even"}) { // both paddings of a tag
            SCOPED_TRACE(std::string(c.name) + ", title " + title);
            SoundFormat format;
            format.rate = 22050;
            format.sample = c.sample;
            if (c.tags) {
                format.title = title;
                format.comment = "kick\nsnare \xC3\xA9";
            }
            const std::vector<uint8_t> expected = libsndfileBytes(c, samples, format.rate, format);
            // A lower RIFF limit stands for 4 GiB: RF64 without writing it.
            const uint64_t limit = c.rf64 ? 1000 : WavWriter::kLargestRiffSize;

            format.frames = samples.size() / 2;
            format.framesExact = true;
            MemorySink stream(false);
            WavWriter streamed(stream, format, limit);
            EXPECT_EQ(streamed.rf64(), c.rf64);
            writeAll(streamed, c, samples);
            ASSERT_TRUE(streamed.finish()) << streamed.failure();
            EXPECT_TRUE(stream.bytes == expected);

            // Announced a little more than came (a song's own end): the
            // file's sizes are put right.
            format.frames = samples.size() / 2 + 700;
            format.framesExact = false;
            MemorySink file(true);
            WavWriter patched(file, format, limit);
            writeAll(patched, c, samples);
            ASSERT_TRUE(patched.finish()) << patched.failure();
            EXPECT_TRUE(file.bytes == expected);
        }
    }
}

TEST(WavWriter, Rf64FromTheFirstFrameWhereTheRiffSizeWouldNotFit) {
    // 16-bit stereo: 36 bytes of header after the RIFF size, 4 a frame.
    const uint64_t largestPlain = (WavWriter::kLargestRiffSize - 36) / 4;
    for (const auto& [frames, rf64] : {std::pair<uint64_t, bool>{largestPlain, false}, {largestPlain + 1, true},
                                       {uint64_t{7} * 3600 * 192000, true}}) {
        SCOPED_TRACE(frames);
        SoundFormat format;
        format.frames = frames;
        format.framesExact = true;
        MemorySink stream(false);
        WavWriter writer(stream, format);
        EXPECT_EQ(writer.rf64(), rf64);
        ASSERT_TRUE(writer.write(static_cast<const int16_t*>(nullptr), 0));
        ASSERT_GE(stream.bytes.size(), 44u);
        EXPECT_EQ(std::string(stream.bytes.begin(), stream.bytes.begin() + 4), rf64 ? "RF64" : "RIFF");
        if (rf64) {
            // ds64: the RIFF size, the data size and the frames in 64 bits.
            uint64_t data = 0;
            std::memcpy(&data, stream.bytes.data() + 28, 8);
            EXPECT_EQ(data, 4 * frames);
            EXPECT_EQ(std::string(stream.bytes.begin() + 96, stream.bytes.begin() + 100), "data");
        }
    }
}

TEST(WavWriter, AStreamThatGetsOtherFramesThanItsHeaderSaidFails) {
    SoundFormat format;
    format.frames = 100;
    format.framesExact = true;
    MemorySink stream(false);
    WavWriter writer(stream, format);
    const std::vector<int16_t> samples = noise(99);
    ASSERT_TRUE(writer.write(samples.data(), 99));
    EXPECT_FALSE(writer.finish());
    EXPECT_EQ(writer.failure(), "the song gave 99 frames, not the 100 its header announced");
}

std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

TEST(OutputFile, IsSeenUnderItsNameOnlyWhenCompleteAndReplacesOnlyWhenAsked) {
    for (auto naming : {cli::system::OutputFile::Naming::Unnamed, cli::system::OutputFile::Naming::Named}) {
        const bool named = naming == cli::system::OutputFile::Naming::Named;
        SCOPED_TRACE(named ? "named" : "unnamed");
        const std::string folder = tempPath(named ? "named" : "unnamed");
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        const std::string target = folder + "/song.wav";
        std::string reason;
        {
            cli::system::OutputFile file;
            ASSERT_TRUE(file.create(folder, reason, naming)) << reason;
            EXPECT_EQ(file.named(), named);
            ASSERT_TRUE(file.append("abc", 3));
            // Unnamed: nothing in the folder; named: one hidden file.
            const std::vector<std::string> names = entriesOf(folder);
            ASSERT_EQ(names.size(), named ? 1u : 0u);
            if (named) {
                EXPECT_EQ(names[0].rfind(".ombrel-render.", 0), 0u);
            }
            ASSERT_TRUE(file.writeAt(1, "X", 1));
            ASSERT_TRUE(file.commit(target, false, reason)) << reason;
            EXPECT_EQ(entriesOf(folder), std::vector<std::string>{"song.wav"});
            EXPECT_EQ(readText(target), "aXc");
        }
        {
            cli::system::OutputFile file;
            ASSERT_TRUE(file.create(folder, reason, naming));
            file.append("new", 3);
            EXPECT_FALSE(file.commit(target, false, reason));
            EXPECT_EQ(reason, "the file exists (--force replaces it)");
            EXPECT_EQ(readText(target), "aXc");
            EXPECT_EQ(entriesOf(folder), std::vector<std::string>{"song.wav"});
        }
        {
            cli::system::OutputFile file;
            ASSERT_TRUE(file.create(folder, reason, naming));
            file.append("new", 3);
            ASSERT_TRUE(file.commit(target, true, reason)) << reason;
            EXPECT_EQ(readText(target), "new");
        }
        {
            cli::system::OutputFile file; // dropped without a commit
            ASSERT_TRUE(file.create(folder, reason, naming));
            file.append("lost", 4);
        }
        EXPECT_EQ(entriesOf(folder), std::vector<std::string>{"song.wav"});
        std::filesystem::remove_all(folder);
    }
}

} // namespace
} // namespace ombrel::test
