// SPDX-License-Identifier: MIT
#include "ToolRunner.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace ombrel::test {

namespace {

// The test program's scratch folder in the temporary folder: the process
// id keeps apart the files of the same test run from two builds at once.
// It is removed when the tests end, so that nothing is left behind.
std::string scratchRoot() {
    static const std::string root = ::testing::TempDir() + "ombrel_cli_" + std::to_string(::getpid());
    return root;
}

class ScratchCleanup : public ::testing::Environment {
public:
    void TearDown() override {
        std::error_code ignored;
        // Owner permissions first: a test may leave a file or folder that
        // its owner may not read.
        for (auto it = std::filesystem::recursive_directory_iterator(scratchRoot(), ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
        std::filesystem::remove_all(scratchRoot(), ignored);
    }
};

const ::testing::Environment* const cleanup = ::testing::AddGlobalTestEnvironment(new ScratchCleanup);

} // namespace

std::string tempPath(const std::string& name) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::create_directories(scratchRoot());
    return scratchRoot() + "/" + test->test_suite_name() + "." + test->name() + "_" + name;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<uint8_t> readBytes(const std::string& path) {
    const std::string text = readText(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string shellQuote(const std::string& arg) {
    std::string out = "'";
    for (char c : arg) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

std::string shown(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& a : args) {
        text += a + " ";
    }
    return text;
}

ToolRun runTool(const std::vector<std::string>& args, const std::string& input, const std::string& prefix) {
    const std::string outPath = tempPath("stdout");
    const std::string errPath = tempPath("stderr");
    std::string command = prefix + " " + shellQuote(OMBREL_TOOL);
    for (const std::string& a : args) {
        command += ' ';
        command += shellQuote(a);
    }
    command += " <" + shellQuote(input.empty() ? std::string("/dev/null") : input);
    command += " >" + shellQuote(outPath) + " 2>" + shellQuote(errPath);
    const std::string shell = "sh -c " + shellQuote(command);
    const int raw = std::system(shell.c_str());
    ToolRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = readText(outPath);
    run.err = readText(errPath);
    return run;
}

Audio readAudio(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    Audio audio;
    if (file == nullptr) {
        return audio;
    }
    audio.rate = info.samplerate;
    audio.channels = info.channels;
    audio.format = info.format;
    if (const char* t = sf_get_string(file, SF_STR_TITLE)) {
        audio.title = t;
    }
    if (const char* c = sf_get_string(file, SF_STR_COMMENT)) {
        audio.comment = c;
    }
    if ((info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT) {
        audio.floats.resize(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
        sf_readf_float(file, audio.floats.data(), info.frames);
    } else {
        audio.samples.resize(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
        sf_readf_short(file, audio.samples.data(), info.frames);
    }
    sf_close(file);
    return audio;
}

std::vector<uint8_t> wavData(const std::vector<uint8_t>& file) {
    auto little32 = [&](size_t at) {
        return static_cast<uint32_t>(file[at]) | static_cast<uint32_t>(file[at + 1]) << 8 |
               static_cast<uint32_t>(file[at + 2]) << 16 | static_cast<uint32_t>(file[at + 3]) << 24;
    };
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0) {
        return {};
    }
    size_t at = 12;
    while (at + 8 <= file.size()) {
        const uint32_t length = little32(at + 4);
        if (std::memcmp(file.data() + at, "data", 4) == 0) {
            const size_t size = std::min<size_t>(length, file.size() - at - 8);
            return std::vector<uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                        file.begin() + static_cast<std::ptrdiff_t>(at + 8 + size));
        }
        at += 8 + length + (length & 1);
    }
    return {};
}

std::string valueOf(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + ": ", 0) == 0) {
            return line.substr(key.size() + 2);
        }
    }
    return "<missing " + key + ">";
}

} // namespace ombrel::test
