// SPDX-License-Identifier: MIT
#pragma once

// Running the built ombrel tool from the tests, and reading what it wrote.

#include <cstdint>
#include <string>
#include <vector>

namespace ombrel::test {

// A path in the test's scratch folder, unique to the running test.
std::string tempPath(const std::string& name);
std::string readText(const std::string& path);
std::vector<uint8_t> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::string shellQuote(const std::string& arg);
// A command line as a test failure shows it: the arguments, each followed by a space.
std::string shown(const std::vector<std::string>& args);

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the tool with the arguments (stdin from `input`, /dev/null when
// empty), capturing its output. `prefix` runs before it in the same shell
// (e.g. "ulimit -f 100;").
ToolRun runTool(const std::vector<std::string>& args, const std::string& input = "",
                const std::string& prefix = "");

// The PCM of a WAV or FLAC file, with its format.
struct Audio {
    int rate = 0;
    int channels = 0;
    int format = 0;
    std::vector<int16_t> samples;
    std::vector<float> floats; // float files only
    std::string title;
    std::string comment;
};
Audio readAudio(const std::string& path);

// The bytes of a WAV file's data chunk (empty when there is none).
std::vector<uint8_t> wavData(const std::vector<uint8_t>& file);

// "key: value" lines: the value of a key, or "<missing key>".
std::string valueOf(const std::string& text, const std::string& key);

} // namespace ombrel::test
