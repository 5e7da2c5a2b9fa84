// The ombrel tool run as a program: info, render, errors and usage.

#include "support/DtmBuilder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace ombrel::test {
namespace {

const std::string kDemo = std::string(OMBREL_SOURCE_DIR) + "/examples/demo.dtm";
const std::string kPackedDemo = std::string(OMBREL_SOURCE_DIR) + "/examples/demo-packed.dtm";
const std::string kClassicDemo = std::string(OMBREL_SOURCE_DIR) + "/examples/demo-classic.dtm";

std::string tempPath(const std::string& name) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return ::testing::TempDir() + "ombrel_cli_" + test->test_suite_name() + "." + test->name() +
           "_" + name;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<uint8_t> readBytes(const std::string& path) {
    std::string text = readText(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string quote(const std::string& arg) {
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

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the tool with the arguments, stdin empty, capturing its output.
ToolRun runTool(const std::vector<std::string>& args) {
    std::string outPath = tempPath("stdout");
    std::string errPath = tempPath("stderr");
    std::string command = quote(OMBREL_TOOL);
    for (const std::string& a : args) {
        command += ' ';
        command += quote(a);
    }
    command += " </dev/null >";
    command += quote(outPath);
    command += " 2>";
    command += quote(errPath);
    int raw = std::system(command.c_str());
    ToolRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = readText(outPath);
    run.err = readText(errPath);
    return run;
}

// The PCM of a WAV or FLAC file, with its format.
struct Audio {
    int rate = 0;
    int channels = 0;
    int format = 0;
    std::vector<int16_t> samples;
};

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
    audio.samples.resize(static_cast<size_t>(info.frames) * info.channels);
    sf_readf_short(file, audio.samples.data(), info.frames);
    sf_close(file);
    return audio;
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

TEST(ToolRender, GivesTheSameBytesRunAfterRun) {
    std::string first = tempPath("first.wav");
    std::string second = tempPath("second.wav");
    ASSERT_EQ(runTool({"render", kDemo, "-o", first}).status, 0);
    ToolRun again = runTool({"render", kDemo, "-o", second});
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(again.err, ""); // no progress bar when stderr is not a terminal
    std::vector<uint8_t> a = readBytes(first);
    std::vector<uint8_t> b = readBytes(second);
    ASSERT_GT(a.size(), 44u);
    EXPECT_TRUE(a == b);

    Audio audio = readAudio(first);
    EXPECT_EQ(audio.rate, 44100);
    EXPECT_EQ(audio.channels, 2);
    EXPECT_EQ(audio.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // Whole blocks of 576 frames, the first one silent, about the song's
    // length.
    ASSERT_EQ(audio.samples.size() % (576 * 2), 0u);
    for (int i = 0; i < 576 * 2; ++i) {
        ASSERT_EQ(audio.samples[i], 0) << i;
    }
    ToolRun info = runTool({"info", kDemo});
    int lengthMs = std::stoi(valueOf(info.out, "length_ms"));
    double renderedMs = audio.samples.size() / 2 * 1000.0 / 44100;
    EXPECT_NEAR(renderedMs, lengthMs, 30.0);
}

TEST(ToolRender, FlacHoldsTheSameSamples) {
    std::string wav = tempPath("song.wav");
    std::string flac = tempPath("song.FLAC");
    ASSERT_EQ(runTool({"render", kDemo, "-o", wav}).status, 0);
    ASSERT_EQ(runTool({"render", kDemo, "--output", flac}).status, 0);
    Audio a = readAudio(wav);
    Audio b = readAudio(flac);
    EXPECT_EQ(b.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    EXPECT_EQ(b.rate, 44100);
    EXPECT_TRUE(a.samples == b.samples);
}

TEST(ToolRender, StartSkipsToTheGivenTime) {
    std::string whole = tempPath("whole.wav");
    std::string tail = tempPath("tail.wav");
    std::string zero = tempPath("zero.wav");
    ASSERT_EQ(runTool({"render", kDemo, "-o", whole}).status, 0);
    ASSERT_EQ(runTool({"render", kDemo, "-o", tail, "--start", "30000"}).status, 0);
    ASSERT_EQ(runTool({"render", "--start", "0", kDemo, "-o", zero}).status, 0);
    Audio w = readAudio(whole);
    Audio t = readAudio(tail);
    // The seek rendered 2297 silent chunks, each counted as one block of
    // song time; what is left of the song follows a block of silence.
    size_t blocksWhole = w.samples.size() / 1152;
    size_t blocksTail = t.samples.size() / 1152;
    EXPECT_NEAR(static_cast<double>(blocksTail), static_cast<double>(blocksWhole) - 2297, 2.0);
    for (int i = 0; i < 1152; ++i) {
        ASSERT_EQ(t.samples[i], 0) << i;
    }
    EXPECT_NE(t.samples[1152 * 10], 0);
    // Starting at 0 plays the whole song from its start.
    EXPECT_TRUE(readAudio(zero).samples == w.samples);
    // Again, the same bytes.
    std::string tail2 = tempPath("tail2.wav");
    ASSERT_EQ(runTool({"render", kDemo, "-o", tail2, "--start", "30000"}).status, 0);
    EXPECT_TRUE(readBytes(tail) == readBytes(tail2));

    // Past the end: the song ends at once.
    std::string past = tempPath("past.wav");
    ASSERT_EQ(runTool({"render", kDemo, "-o", past, "--start", "600000"}).status, 0);
    EXPECT_LE(readAudio(past).samples.size(), 4u * 1152);
}

TEST(ToolRender, UnplayableFilesAreReported) {
    std::string junk = tempPath("junk.dtm");
    writeBytes(junk, std::vector<uint8_t>(64, 'x'));
    std::string empty = tempPath("empty.dtm");
    writeBytes(empty, {});
    DtmBuilder b;
    b.addPattern(4);
    std::vector<uint8_t> image = b.build();
    image.resize(image.size() - 3); // the last chunk runs past the end
    std::string cut = tempPath("cut.dtm");
    writeBytes(cut, image);

    for (const std::string& file : {std::string("/nonexistent/song.dtm"), junk, empty, cut}) {
        SCOPED_TRACE(file);
        std::string out = tempPath("out.wav");
        std::filesystem::remove(out);
        ToolRun run = runTool({"render", file, "-o", out});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind("ombrel: " + file + ": ", 0), 0u) << run.err;
        EXPECT_GT(run.err.size(), ("ombrel: " + file + ": \n").size());
        EXPECT_EQ(run.err.back(), '\n');
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1); // one line
        EXPECT_FALSE(std::filesystem::exists(out));

        ToolRun info = runTool({"info", file});
        EXPECT_EQ(info.status, 1);
        EXPECT_EQ(info.err, run.err);
        EXPECT_EQ(info.out, "");
    }

    // A module the engine refuses.
    DtmBuilder wide;
    wide.setTracks(33);
    wide.addPattern(4);
    std::string wideFile = tempPath("wide.dtm");
    writeBytes(wideFile, wide.build());
    std::string wideOut = tempPath("wide.wav");
    ToolRun refused = runTool({"render", wideFile, "-o", wideOut});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "ombrel: " + wideFile + ": more than 32 tracks\n");
    EXPECT_FALSE(std::filesystem::exists(wideOut));
    EXPECT_EQ(runTool({"info", wideFile}).err, refused.err);

    // An output that cannot be created.
    ToolRun run = runTool({"render", kDemo, "-o", "/nonexistent/folder/out.wav"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("ombrel: /nonexistent/folder/out.wav: ", 0), 0u) << run.err;
}

TEST(ToolUsage, ErrorsExitWithStatusTwoAndTheUsage) {
    std::string out = tempPath("out.wav");
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"info"},
        {"info", "--bogus", kDemo},
        {"render"},
        {"render", kDemo},
        {"render", kDemo, "-o"},
        {"render", kDemo, "-o", tempPath("out.mp3")},
        {"render", kDemo, "-o", out, "--start"},
        {"render", kDemo, "-o", out, "--start", "-5"},
        {"render", kDemo, "-o", out, "--start", "12ms"},
        {"render", kDemo, kDemo, "-o", out},
        {"render", kDemo, "-o", out, "--loud"},
    };
    for (const std::vector<std::string>& args : cases) {
        std::string shown;
        for (const std::string& a : args) {
            shown += a + " ";
        }
        SCOPED_TRACE(shown);
        ToolRun run = runTool(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("usage: ombrel"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(out));

    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"render", "--help"}}) {
        ToolRun help = runTool(args);
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find("usage: ombrel info FILE... [--json]"), std::string::npos);
        EXPECT_NE(help.out.find("ombrel render FILE -o OUT.wav"), std::string::npos);
        EXPECT_EQ(help.err, "");
    }
}

TEST(ToolInfo, DescribesTheDemoAndItsPackedTwin) {
    ToolRun run = runTool({"info", kDemo, kPackedDemo});
    ASSERT_EQ(run.status, 0) << run.err;
    size_t split = run.out.find("\n\n");
    ASSERT_NE(split, std::string::npos);
    std::string plain = run.out.substr(0, split + 1);
    std::string packed = run.out.substr(split + 2);
    EXPECT_EQ(valueOf(plain, "title"), "Dusk over the Falcon");
    EXPECT_EQ(valueOf(plain, "tracks"), "8");
    EXPECT_EQ(valueOf(plain, "positions"), "7");
    EXPECT_EQ(valueOf(plain, "patterns"), "6");
    EXPECT_EQ(valueOf(plain, "instruments"), "7");
    EXPECT_EQ(valueOf(plain, "speed"), "6");
    EXPECT_EQ(valueOf(plain, "tempo"), "125");
    EXPECT_EQ(valueOf(plain, "panoramic"), "true");
    EXPECT_EQ(valueOf(plain, "packed"), "false");
    int length = std::stoi(valueOf(plain, "length_ms"));
    EXPECT_GE(length, 30000);
    EXPECT_LE(length, 60000);
    for (const char* key : {"title", "length_ms", "tracks", "positions", "patterns",
                            "instruments", "speed", "tempo", "panoramic"}) {
        EXPECT_EQ(valueOf(packed, key), valueOf(plain, key)) << key;
    }
    EXPECT_EQ(valueOf(packed, "packed"), "true");

    // The classic sibling is the same song.
    ToolRun classic = runTool({"info", kClassicDemo});
    ASSERT_EQ(classic.status, 0);
    EXPECT_EQ(valueOf(classic.out, "length_ms"), valueOf(plain, "length_ms"));
}

TEST(ToolInfo, JsonAndPartialFailures) {
    ToolRun one = runTool({"info", "--json", kDemo});
    ASSERT_EQ(one.status, 0);
    EXPECT_EQ(one.out.front(), '{');
    EXPECT_NE(one.out.find("\"title\": \"Dusk over the Falcon\","), std::string::npos);
    EXPECT_NE(one.out.find("\"panoramic\": true,"), std::string::npos);
    EXPECT_NE(one.out.find("\"packed\": false\n"), std::string::npos);

    // Several files: an array; a file that fails is reported and skipped.
    DtmBuilder b;
    b.setName("say \"hi\"\\ \xE9").setTracks(2);
    b.addPattern(8);
    std::string odd = tempPath("odd.dtm");
    writeBytes(odd, b.build());
    ToolRun many = runTool({"info", kPackedDemo, "/nonexistent/x.dtm", odd, "--json"});
    EXPECT_EQ(many.status, 1);
    EXPECT_EQ(many.err.rfind("ombrel: /nonexistent/x.dtm: ", 0), 0u);
    EXPECT_EQ(many.out.front(), '[');
    EXPECT_NE(many.out.find("\"packed\": true"), std::string::npos);
    EXPECT_NE(many.out.find("\"title\": \"say \\\"hi\\\"\\\\ \xC3\xA9\""), std::string::npos)
        << many.out;
    EXPECT_NE(many.out.find("\"tracks\": 2,"), std::string::npos);
}

} // namespace
} // namespace ombrel::test
