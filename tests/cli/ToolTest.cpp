// SPDX-License-Identifier: MIT
// The ombrel tool run as a program: info, render, errors and usage.

#include "ToolRunner.h"
#include "support/DtmBuilder.h"
#include "support/FlowSongs.h"
#include "support/IcePacker.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>
#include <string>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ombrel::test {
namespace {

// The three files hold one song: the packed twin has to describe and render like the plain one,
// and the classic one has to have the same length. Its title, instrument names, the 51692 ms
// length and the rendered 0:51.670 are written out in the tests below, so a changed demo needs
// those expectations changed with it.
const std::string kDemo = std::string(OMBREL_SOURCE_DIR) + "/examples/demo.dtm";
const std::string kPackedDemo = std::string(OMBREL_SOURCE_DIR) + "/examples/demo-packed.dtm";
const std::string kClassicDemo = std::string(OMBREL_SOURCE_DIR) + "/examples/demo-classic.dtm";

// A shell prefix that caps the tool's address space (sanitized builds
// reserve terabytes of it, and run without the cap).
std::string addressSpaceCap(int megabytes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    (void)megabytes;
    return "";
#else
    return "ulimit -v " + std::to_string(megabytes * 1000) + ";";
#endif
}

// A socket bound at the path; its descriptor (-1 on failure).
int boundSocket(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof address.sun_path) {
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A fresh folder for the test.
std::string scratchFolder(const std::string& name) {
    const std::string folder = tempPath(name);
    // A folder left by an earlier run would spoil the tests that count entries, and mkfifo and
    // copy_file fail when their target exists.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// Files of the folder whose names begin with a dot (the temporary files).
std::vector<std::string> hiddenFiles(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // The directory iterator leaves out "." and "..", so a leading dot here means a real
        // entry. The render's temporary files are named .ombrel-render-*, which is how the tests
        // notice one left behind.
        if (entry.path().filename().string().front() == '.') {
            names.push_back(entry.path().string());
        }
    }
    return names;
}

TEST(ToolRender, GivesTheSameBytesRunAfterRun) {
    const std::string first = tempPath("first.wav");
    const std::string second = tempPath("second.wav");
    std::filesystem::remove(first);
    std::filesystem::remove(second);
    ASSERT_EQ(runTool({"render", kDemo, "-o", first}).status, 0);
    const ToolRun again = runTool({"render", kDemo, "-o", second});
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(again.err, ""); // no progress bar when stderr is not a terminal
    EXPECT_EQ(again.out, "");
    const std::vector<uint8_t> a = readBytes(first);
    ASSERT_GT(a.size(), 44u);
    EXPECT_TRUE(a == readBytes(second));

    const Audio audio = readAudio(first);
    EXPECT_EQ(audio.rate, 44100);
    EXPECT_EQ(audio.channels, 2);
    EXPECT_EQ(audio.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // The starting block of 576 silent frames, then the song's length (its
    // ticks' frames, a little shorter than their time at this tempo).
    for (int i = 0; i < 576 * 2; ++i) {
        ASSERT_EQ(audio.samples[static_cast<size_t>(i)], 0) << i;
    }
    const ToolRun info = runTool({"info", kDemo});
    const int lengthMs = std::stoi(valueOf(info.out, "length_ms"));
    const double renderedMs = static_cast<double>(audio.samples.size()) / 2 * 1000.0 / 44100;
    EXPECT_NEAR(renderedMs - 576 * 1000.0 / 44100, lengthMs, 10.0);
}

// Renders the song with and without --tags and compares the two files region by region, so that
// tags can be shown to add bytes after the sound without moving it.
TEST(ToolRender, AWavIsTheCanonicalFileAndTagsFollowItsSoundData) {
    const std::string plain = tempPath("plain.wav");
    const std::string tagged = tempPath("tagged.wav");
    std::filesystem::remove(tagged);
    std::filesystem::remove(plain);
    ASSERT_EQ(runTool({"render", kDemo, "-o", plain}).status, 0);
    ASSERT_EQ(runTool({"render", kDemo, "-o", tagged, "--tags"}).status, 0);
    const std::vector<uint8_t> a = readBytes(tagged);
    const std::vector<uint8_t> b = readBytes(plain);
    // By default: the canonical 44-byte header, then the data.
    ASSERT_GT(b.size(), 44u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    // The RIFF header takes 12 bytes and the fmt chunk 8 + 16, which puts the data chunk's name at
    // 36 and, after its 4-byte size, the first sample at 44.
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    // The data chunk reaching exactly to the end of the file means that no other chunk follows it.
    EXPECT_EQ(wavData(b).size(), b.size() - 44);
    EXPECT_EQ(readAudio(plain).title, "");
    // Tagged: the same header but for the RIFF size, the same data, and
    // the tags after it.
    ASSERT_GT(a.size(), b.size());
    // The first 8 bytes are the RIFF name and the size, and the size grows with the tags, so the
    // comparison starts after them. The size check above also keeps both ranges inside the tagged
    // file.
    EXPECT_TRUE(std::equal(a.begin() + 8, a.begin() + 44, b.begin() + 8));
    EXPECT_TRUE(std::equal(b.begin() + 44, b.end(), a.begin() + 44));
    const Audio audio = readAudio(tagged);
    EXPECT_EQ(audio.title, "Dusk over the Falcon");
    // The comment lists the instrument names one per line: seven lines, matching the seven
    // instruments that info counts for this song.
    EXPECT_EQ(audio.comment, "kick\nsnare\nhat\npluck bass\npulse lead\nwarm pad\nglass bell");
}

// Takes the WAV render as the reference and decodes the FLAC files back to samples: compression is
// lossless, so the level may change the size of the file but not one sample.
TEST(ToolRender, FlacHoldsTheSameSamplesAtEveryLevelAndIn24Bits) {
    const std::string wav = tempPath("song.wav");
    std::filesystem::remove(wav);
    ASSERT_EQ(runTool({"render", kDemo, "-o", wav}).status, 0);
    const Audio reference = readAudio(wav);
    std::vector<long> sizes;
    for (const char* level : {"0", "5", "8"}) {
        SCOPED_TRACE(level);
        // The extension is in capitals and no --format is given, so this also checks that the
        // format is recognised from the name whatever its case.
        const std::string flac = tempPath(std::string("song") + level + ".FLAC");
        std::filesystem::remove(flac);
        ASSERT_EQ(runTool({"render", kDemo, "--output", flac, "--level", level}).status, 0);
        const Audio b = readAudio(flac);
        EXPECT_EQ(b.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
        EXPECT_EQ(b.rate, 44100);
        EXPECT_TRUE(reference.samples == b.samples);
        // No --tags was passed: a FLAC file gets its tags by default, where a WAV needs the
        // option. The --no-tags render below is the opposite case.
        EXPECT_EQ(b.title, "Dusk over the Falcon");
        sizes.push_back(static_cast<long>(std::filesystem::file_size(flac)));
    }
    EXPECT_GT(sizes[0], sizes[2]); // level 8 packs tighter than level 0

    const std::string bare = tempPath("bare.flac");
    std::filesystem::remove(bare);
    ASSERT_EQ(runTool({"render", kDemo, "-o", bare, "--no-tags"}).status, 0);
    EXPECT_EQ(readAudio(bare).title, "");
    EXPECT_TRUE(readAudio(bare).samples == reference.samples);

    const std::string deep = tempPath("deep.flac");
    std::filesystem::remove(deep);
    ASSERT_EQ(runTool({"render", kDemo, "-o", deep, "--bits", "24"}).status, 0);
    SF_INFO info{};
    // Opened with libsndfile directly because Audio has room for 16-bit and float samples but not
    // for 24-bit ones.
    SNDFILE* file = sf_open(deep.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    // sf_readf_int counts in frames and writes one int per channel, so the buffer needs twice the
    // frame count for stereo.
    std::vector<int> wide(static_cast<size_t>(info.frames) * 2);
    sf_readf_int(file, wide.data(), info.frames);
    sf_close(file);
    ASSERT_EQ(wide.size(), reference.samples.size());
    for (size_t i = 0; i < wide.size(); ++i) {
        // libsndfile scales integers to the full 32 bits. A 16-bit sample of 1 is 256 in 24 bits
        // and reads back as 65536; the lowest one, -32768, becomes exactly the smallest int, so
        // the product does not overflow.
        ASSERT_EQ(wide[i], reference.samples[i] * 65536) << i;
    }
}

TEST(ToolRender, FloatIsTheSixteenBitValueOver32768) {
    const std::string wav = tempPath("int.wav");
    const std::string flt = tempPath("float.wav");
    std::filesystem::remove(wav);
    std::filesystem::remove(flt);
    ASSERT_EQ(runTool({"render", kDemo, "-o", wav, "--start", "20s"}).status, 0);
    ASSERT_EQ(runTool({"render", kDemo, "-o", flt, "--start", "20s", "--float"}).status, 0);
    const Audio a = readAudio(wav);
    const Audio b = readAudio(flt);
    EXPECT_EQ(b.format, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT); // the extensible format chunk
    ASSERT_EQ(a.samples.size(), b.floats.size());
    for (size_t i = 0; i < a.samples.size(); ++i) {
        ASSERT_EQ(b.floats[i], static_cast<float>(a.samples[i]) / 32768.0f) << i;
    }
}

TEST(ToolRender, OtherRatesRepeatsEndsAndFades) {
    const ToolRun info = runTool({"info", kDemo});
    const double lengthMs = std::stod(valueOf(info.out, "length_ms"));
    struct Case {
        std::vector<std::string> options;
        int rate;
        double ms; // expected duration
        double slackMs;
    };
    const std::vector<Case> cases = {
        {{"--rate", "22050"}, 22050, lengthMs, 30},
        {{"--rate", "48000"}, 48000, lengthMs, 30},
        {{"--rate", "8000"}, 8000, lengthMs, 350}, // ticks are whole frames at the rate
        {{"--repeat", "1"}, 44100, 2 * lengthMs, 400},
        {{"--end", "10s"}, 44100, 10000, 0.05},
        {{"--start", "5", "--end", "0:07.5"}, 44100, 2500, 0.05},
        {{"--start", "5000ms", "--end", "7.5"}, 44100, 2500, 0.05},
        {{"--repeat", "-1", "--end", "3:00"}, 44100, 180000, 0.05},
        {{"--end", "10s", "--fade", "2"}, 44100, 10000, 0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shown(c.options));
        const std::string out = tempPath("out.wav");
        std::filesystem::remove(out);
        std::vector<std::string> args = {"render", kDemo, "-o", out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun run = runTool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const Audio audio = readAudio(out);
        EXPECT_EQ(audio.rate, c.rate);
        const double ms = static_cast<double>(audio.samples.size()) / 2 * 1000.0 / c.rate;
        EXPECT_NEAR(ms, c.ms, c.slackMs);
    }

    // The fade: the last frames are silent, the second before the fade as
    // loud as without it, the fade itself quieter.
    const std::string plain = tempPath("plain.wav");
    const std::string faded = tempPath("faded.wav");
    std::filesystem::remove(plain);
    std::filesystem::remove(faded);
    ASSERT_EQ(runTool({"render", kDemo, "-o", plain, "--end", "10s"}).status, 0);
    ASSERT_EQ(runTool({"render", kDemo, "-o", faded, "--end", "10s", "--fade", "2"}).status, 0);
    const Audio p = readAudio(plain);
    const Audio f = readAudio(faded);
    ASSERT_EQ(p.samples.size(), f.samples.size());
    const size_t fadeStart = 8 * 44100 * 2;
    EXPECT_TRUE(std::equal(p.samples.begin(), p.samples.begin() + static_cast<long>(fadeStart), f.samples.begin()));
    long long loudPlain = 0;
    long long loudFaded = 0;
    for (size_t i = fadeStart; i < p.samples.size(); ++i) {
        loudPlain += std::abs(p.samples[i]);
        loudFaded += std::abs(f.samples[i]);
        EXPECT_LE(std::abs(f.samples[i]), std::abs(p.samples[i]));
    }
    EXPECT_LT(loudFaded, loudPlain * 6 / 10);
    EXPECT_EQ(f.samples.back(), 0);
}

TEST(ToolRender, StartTimesInEveryFormAndPastTheEnd) {
    const std::string whole = tempPath("whole.wav");
    const std::string tail = tempPath("tail.wav");
    std::filesystem::remove(whole);
    std::filesystem::remove(tail);
    ASSERT_EQ(runTool({"render", kDemo, "-o", whole}).status, 0);
    ASSERT_EQ(runTool({"render", kDemo, "-o", tail, "--start", "30"}).status, 0);
    const Audio w = readAudio(whole);
    const Audio t = readAudio(tail);
    // The seek rendered 2297 silent chunks, each counted as one block of
    // song time; what is left of the song follows a block of silence.
    const size_t blocksWhole = w.samples.size() / 1152;
    const size_t blocksTail = t.samples.size() / 1152;
    EXPECT_NEAR(static_cast<double>(blocksTail), static_cast<double>(blocksWhole) - 2297, 2.0);
    for (int i = 0; i < 1152; ++i) {
        ASSERT_EQ(t.samples[static_cast<size_t>(i)], 0) << i;
    }
    EXPECT_NE(t.samples[1152 * 10], 0);

    // The same time written in every form gives the same bytes.
    for (const char* form : {"30.0", "30s", "30.0s", "0:30", "0:30.000", "0:00:30", "30000ms"}) {
        SCOPED_TRACE(form);
        const std::string out = tempPath("form.wav");
        std::filesystem::remove(out);
        ASSERT_EQ(runTool({"render", kDemo, "-o", out, "--start", form}).status, 0);
        EXPECT_TRUE(readBytes(out) == readBytes(tail));
    }
    // Starting at 0 plays the whole song from its start.
    const std::string zero = tempPath("zero.wav");
    std::filesystem::remove(zero);
    ASSERT_EQ(runTool({"render", "--start", "0", kDemo, "-o", zero}).status, 0);
    EXPECT_TRUE(readAudio(zero).samples == w.samples);

    // Past the end: an error, and no file.
    for (const char* past : {"600", "0:52", "0:51.7", "51.7"}) {
        SCOPED_TRACE(past);
        const std::string out = tempPath("past.wav");
        std::filesystem::remove(out);
        const ToolRun run = runTool({"render", kDemo, "-o", out, "--start", past});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("is past the song's end (0:51.687)"), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    // More than 24 hours into a song that repeats for ever: refused too.
    const std::string endless = tempPath("endless.wav");
    std::filesystem::remove(endless);
    const ToolRun run = runTool({"render", kDemo, "-o", endless, "--repeat", "-1", "--start", "24:00:01", "--end", "24:00:02"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ombrel: " + kDemo + ": the start 24:00:01.000 lies more than 24 hours into a song that repeats for ever\n");
    EXPECT_FALSE(std::filesystem::exists(endless));
}

// Goes from a plain refusal, through a forced replacement, to the case that force may not
// override: writing over the song that is being read.
TEST(ToolRender, OutputsThatExistAndTheInputItself) {
    const std::string folder = scratchFolder("outputs");
    const std::string out = folder + "/song.wav";
    // Four known bytes that are no sound file, so a refused render that still touched the file
    // would show in the read below.
    writeBytes(out, {'k', 'e', 'e', 'p'});
    ToolRun run = runTool({"render", kDemo, "-o", out});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ombrel: " + out + ": the file exists (--force replaces it)\n");
    EXPECT_EQ(readText(out), "keep");
    run = runTool({"render", kDemo, "-o", out, "-f"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readAudio(out).rate, 44100);
    ASSERT_EQ(runTool({"render", kDemo, "-o", out, "--force", "--tags"}).status, 0);

    // An output that is the input is refused, even with --force, and even
    // under another name (a link).
    const std::string song = folder + "/x.wav";
    std::filesystem::copy_file(kDemo, song);
    const std::string link = folder + "/other.wav";
    // The link has a different path but leads to the same file, so comparing the two names as text
    // would not be enough to catch it.
    std::filesystem::create_symlink(song, link);
    const std::vector<uint8_t> before = readBytes(song);
    for (const std::string& target : {song, link}) {
        run = runTool({"render", song, "-o", target, "--force"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "ombrel: " + target + ": is the input: refused\n");
        EXPECT_TRUE(readBytes(song) == before);
    }
    // Covers the refused runs and the successful ones together: neither kind may leave its
    // temporary file in the folder.
    EXPECT_TRUE(hiddenFiles(folder).empty());
}

TEST(ToolRender, AFailedWriteStopsAndRemovesThePartialFile) {
    const std::string folder = scratchFolder("full");
    const std::string out = folder + "/song.wav";
    // A file size limit of 1000 blocks of 512 bytes stands for a full disk.
    const auto start = std::chrono::steady_clock::now();
    // 512000 bytes are reached after about three seconds of 16-bit stereo at 44100 Hz, far from
    // the ten hours asked for. Passing the limit raises SIGXFSZ, which ends a process by default,
    // so the status 1 and the message also need the tool to get the failure back from its write.
    const ToolRun run = runTool({"render", kDemo, "-o", out, "--repeat", "-1", "--end", "10:00:00"}, "",
                                "ulimit -f 1000;");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ombrel: " + out + ": cannot write: the file is too large\n");
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_TRUE(hiddenFiles(folder).empty());
    EXPECT_LT(seconds, 30.0); // it stopped at the failure, not after ten hours of song
}

// A long render into the folder (an endless song at the highest rate),
// sent the signal half a second in; its exit status.
int renderEndedBy(const std::string& folder, const std::string& signal) {
    const std::string command = shellQuote(OMBREL_TOOL) + " render " + shellQuote(kDemo) + " -o " +
                                shellQuote(folder + "/song.wav") +
                                " --rate 192000 --repeat -1 --end 10:00:00 2>/dev/null & pid=$!; sleep 0.5; kill -" +
                                signal + " $pid; wait $pid; exit $?";
    const int raw = std::system(("sh -c " + shellQuote(command)).c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(ToolRender, ASignalOrAKillLeavesNothingAndASignalGivesItsStatus) {
    const std::string folder = scratchFolder("signal");
    for (const auto& [signal, status] :
         {std::pair<std::string, int>{"TERM", 143}, {"INT", 130}, {"HUP", 129}, {"KILL", 128 + 9}}) {
        SCOPED_TRACE(signal);
        EXPECT_EQ(renderEndedBy(folder, signal), status);
        EXPECT_TRUE(std::filesystem::is_empty(folder)); // no output, no temporary file
    }
}

// The name the tool gives its temporary files while it writes them.
std::string temporaryName(pid_t pid, const std::string& tail) {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    std::string name = host;
    for (char& c : name) {
        c = c == '.' || c == '/' ? '_' : c;
    }
    return ".ombrel-render." + name + "." + std::to_string(pid) + "." + tail;
}

TEST(ToolRender, TemporaryFilesOfDeadRendersAreRemovedByTheNextRender) {
    const std::string folder = scratchFolder("leftovers");
    // A process that has ended: its pid names no process now.
    const pid_t dead = fork();
    if (dead == 0) {
        _exit(0);
    }
    waitpid(dead, nullptr, 0);
    const std::string stale = folder + "/" + temporaryName(dead, "AbC123");
    const std::string live = folder + "/" + temporaryName(getpid(), "xYz789");
    const std::string other = folder + "/.ombrel-render.elsewhere." + std::to_string(dead) + ".qwerty";
    const std::string mine = folder + "/notes.txt";
    for (const std::string& path : {stale, live, other, mine}) {
        writeBytes(path, {'x'});
    }
    ASSERT_EQ(runTool({"render", kDemo, "-o", folder + "/song.wav", "--end", "1"}).status, 0);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(live));  // its process runs
    EXPECT_TRUE(std::filesystem::exists(other)); // another machine's
    EXPECT_TRUE(std::filesystem::exists(mine));
    EXPECT_TRUE(std::filesystem::exists(folder + "/song.wav"));
}

TEST(ToolRender, StdinAndStdout) {
    const std::string file = tempPath("file.wav");
    const std::string fromStdin = tempPath("stdin.wav");
    std::filesystem::remove(file);
    std::filesystem::remove(fromStdin);
    ASSERT_EQ(runTool({"render", kDemo, "-o", file}).status, 0);
    ASSERT_EQ(runTool({"render", "-", "-o", fromStdin}, kPackedDemo).status, 0);
    EXPECT_TRUE(readAudio(fromStdin).samples == readAudio(file).samples);

    // To stdout, a regular file and a pipe: the same bytes as the file, sent
    // as they are rendered (no temporary file needed).
    const ToolRun toStdout = runTool({"render", kDemo, "-o", "-"}, "", "TMPDIR=/nonexistent");
    ASSERT_EQ(toStdout.status, 0) << toStdout.err;
    EXPECT_TRUE(toStdout.out == readText(file));
    const std::string piped = tempPath("piped.wav");
    const std::string command = shellQuote(OMBREL_TOOL) + " render " + shellQuote(kDemo) + " -o - | cat > " +
                                shellQuote(piped);
    ASSERT_EQ(std::system(("sh -c " + shellQuote(command)).c_str()), 0);
    EXPECT_TRUE(readText(piped) == readText(file));
    // From stdin to stdout (the song's frames counted from the bytes read
    // once, by the session), with a start (a few frames before the end
    // too), an end before and after the song's, repeats and at other rates.
    for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{
             {}, {"--start", "20", "--rate", "8000"}, {"--start", "51.68"}, {"--end", "5", "--rate", "48000"},
             {"--end", "10:00"}, {"--repeat", "1", "--rate", "22050"},
             {"--start", "1:00", "--end", "1:20", "--repeat", "1", "--rate", "96000"}}) {
        SCOPED_TRACE(shown(options));
        const std::string expected = tempPath("expected.wav");
        std::filesystem::remove(expected);
        std::vector<std::string> toFile = {"render", kDemo, "-o", expected};
        toFile.insert(toFile.end(), options.begin(), options.end());
        ASSERT_EQ(runTool(toFile).status, 0);
        std::vector<std::string> through = {"render", "-", "-o", "-"};
        through.insert(through.end(), options.begin(), options.end());
        const ToolRun both = runTool(through, kPackedDemo);
        ASSERT_EQ(both.status, 0) << both.err;
        EXPECT_TRUE(both.out == readText(expected));
    }
}

// With its length known before the first frame (an end time), a WAV goes to
// standard output as it is rendered: ten hours of an endless song (RF64 by
// its size) start at once, and a reader that has had enough ends it.
TEST(ToolRender, AWavOfKnownLengthStreamsToStdout) {
    const std::string head = tempPath("head.wav");
    const std::string command = "TMPDIR=/nonexistent " + shellQuote(OMBREL_TOOL) + " render " + shellQuote(kDemo) +
                                " --repeat -1 --end 10:00:00 -o - 2>" + shellQuote(head + ".err") +
                                " | head -c 100000 > " + shellQuote(head);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(std::system(("sh -c " + shellQuote(command)).c_str()), 0);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 20.0);
    const std::vector<uint8_t> bytes = readBytes(head);
    ASSERT_EQ(bytes.size(), 100000u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RF64");
    uint64_t dataBytes = 0;
    std::memcpy(&dataBytes, bytes.data() + 28, 8);
    EXPECT_EQ(dataBytes, uint64_t{10} * 3600 * 44100 * 4);
    EXPECT_EQ(readText(head + ".err"), "ombrel: stdout: cannot write: the reader has gone\n");

    // A FLAC is complete only at its end: written to a temporary file first,
    // then sent whole.
    const std::string flac = tempPath("song.flac");
    std::filesystem::remove(flac);
    ASSERT_EQ(runTool({"render", kDemo, "--end", "5", "-o", flac}).status, 0);
    const ToolRun toStdout = runTool({"render", kDemo, "--end", "5", "--format", "flac", "-o", "-"});
    ASSERT_EQ(toStdout.status, 0) << toStdout.err;
    EXPECT_TRUE(toStdout.out == readText(flac));
    std::filesystem::remove(head + ".err");
}

TEST(ToolRender, ManySongsIntoAFolder) {
    const std::string in = scratchFolder("in");
    std::filesystem::create_directories(in + "/sub");
    std::filesystem::copy_file(kDemo, in + "/a.mod"); // recognised by its content
    std::filesystem::copy_file(kPackedDemo, in + "/sub/b");
    writeBytes(in + "/notes.txt", {'h', 'i'});       // left out: not a module
    writeBytes(in + "/fake.dtm", {'D', 'T', 'x', 'x'}); // left out: not a module
    const std::string out = tempPath("out") + "/";
    std::filesystem::remove_all(out);

    // Without -r the sub-folder is left alone.
    ToolRun run = runTool({"render", in, "-o", out, "-j", "2"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, in + "/a.mod -> " + out + "a.wav (0:51.700)\n1 rendered, 0 failed\n");
    std::filesystem::remove_all(out);

    run = runTool({"render", "-r", in, kClassicDemo, "/nonexistent.dtm", "-o", out});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ombrel: /nonexistent.dtm: no such file\n");
    EXPECT_NE(run.out.find(in + "/a.mod -> " + out + "a.wav (0:51.700)\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(in + "/sub/b -> " + out + "b.wav (0:51.700)\n"), std::string::npos);
    EXPECT_NE(run.out.find(kClassicDemo + " -> " + out + "demo-classic.wav"), std::string::npos);
    EXPECT_NE(run.out.find("3 rendered, 1 failed\n"), std::string::npos);
    EXPECT_TRUE(readAudio(out + "a.wav").samples == readAudio(out + "b.wav").samples);

    // Again: the outputs exist now.
    run = runTool({"render", "-r", in, "-o", out});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(out + "a.wav: the file exists (--force replaces it)"), std::string::npos);
    EXPECT_NE(run.out.find("0 rendered, 2 failed"), std::string::npos);

    // Two songs of one name: the second is refused.
    std::filesystem::copy_file(kDemo, in + "/sub/a.dtm");
    run = runTool({"render", "-r", in, "-o", out, "-f"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("another song of this run is written to " + out + "a.wav"), std::string::npos) << run.err;
}

TEST(ToolRender, UnplayableFilesAreReportedWithTheirReason) {
    const std::string folder = scratchFolder("bad");
    const std::string junk = folder + "/junk.dtm";
    writeBytes(junk, std::vector<uint8_t>(64, 'x'));
    const std::string empty = folder + "/empty.dtm";
    writeBytes(empty, {});
    DtmBuilder b;
    b.addPattern(4);
    std::vector<uint8_t> image = b.build();
    image.resize(image.size() - 3); // the last chunk runs past the end
    const std::string cut = folder + "/cut.dtm";
    writeBytes(cut, image);
    const std::string fifo = folder + "/pipe.dtm";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string locked = folder + "/locked.dtm";
    std::filesystem::copy_file(kDemo, locked);
    chmod(locked.c_str(), 0);
    DtmBuilder wide;
    wide.setTracks(33);
    wide.addPattern(4);
    const std::string wideFile = folder + "/wide.dtm";
    writeBytes(wideFile, wide.build());
    // A file over the module size limit is refused by its size, unread.
    const std::string huge = folder + "/huge.dtm";
    writeBytes(huge, {'D', '.', 'T', '.'});
    std::filesystem::resize_file(huge, uint64_t{200} << 20);
    // A module declaring more sample data than a module may hold.
    DtmBuilder greedy;
    InstrumentSpec spec = InstrumentSpec::from8({1, 2, 3});
    spec.length = 0x7FFFFFF0;
    greedy.addInstrument(spec);
    const std::string greedyFile = folder + "/greedy.dtm";
    writeBytes(greedyFile, greedy.build());
    const std::string socketFile = folder + "/socket.dtm";
    const int listener = boundSocket(socketFile);
    ASSERT_GE(listener, 0);

    struct Case {
        std::string file;
        std::string reason; // empty: the loader's own, any
    };
    std::vector<Case> cases = {
        {"/nonexistent/song.dtm", "no such file"},
        {junk, ""},
        {empty, "the file is empty"},
        {cut, ""},
        {fifo, "not a regular file (a pipe)"},
        {wideFile, "more than 32 tracks"},
        {"/dev/null", "not a regular file (a device)"},
        {socketFile, "not a regular file (a socket)"},
        {huge, "the module is too large (over 64 MiB)"},
        {greedyFile, "the module is too large (over 64 MiB)"},
    };
    if (geteuid() != 0) { // root reads it anyway
        cases.push_back({locked, "permission denied"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string out = folder + "/out.wav";
        const auto start = std::chrono::steady_clock::now();
        // 100 MB of address space: the 200 MB file read into memory would
        // not fit.
        const ToolRun run = runTool({"render", c.file, "-o", out}, "", addressSpaceCap(100));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind("ombrel: " + c.file + ": ", 0), 0u) << run.err;
        if (!c.reason.empty()) {
            EXPECT_EQ(run.err, "ombrel: " + c.file + ": " + c.reason + "\n");
        }
        EXPECT_GT(run.err.size(), ("ombrel: " + c.file + ": \n").size());
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1); // one line
        EXPECT_FALSE(std::filesystem::exists(out));
        const ToolRun info = runTool({"info", c.file});
        EXPECT_EQ(info.status, 1);
        EXPECT_EQ(info.err, run.err);
        EXPECT_EQ(info.out, "");
        // Nothing waits on the pipe.
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
    }
    close(listener);

    // Standard input is read up to the limit, and no further.
    const ToolRun fromStdin = runTool({"info", "-"}, huge, addressSpaceCap(200));
    EXPECT_EQ(fromStdin.status, 1);
    EXPECT_EQ(fromStdin.err, "ombrel: -: the module is too large (over 64 MiB)\n");

    // Outputs that cannot be created say why.
    ToolRun run = runTool({"render", kDemo, "-o", "/nonexistent/folder/out.wav"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ombrel: /nonexistent/folder/out.wav: cannot create the file: No such file or directory\n");
    run = runTool({"render", kDemo, "-o", folder + "/"});
    EXPECT_EQ(run.status, 0) << run.err;
    run = runTool({"render", kDemo, "-o", folder, "-f"}); // a folder is an output folder
    EXPECT_EQ(run.status, 0) << run.err;
}

TEST(ToolUsage, ErrorsExitWithStatusTwo) {
    const std::string out = tempPath("out.wav");
    std::filesystem::remove(out);
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"help", "frobnicate"},
        {"info"},
        {"info", "--bogus", kDemo},
        {"info", "--json", "--json-lines", kDemo},
        {"render"},
        {"render", kDemo},
        {"render", kDemo, "-o"},
        {"render", kDemo, "-o", tempPath("out.mp3")},
        {"render", kDemo, "-o", out, "--start"},
        {"render", kDemo, "-o", out, "--start", "-5"},
        {"render", kDemo, "-o", out, "--start", "12 ms"},
        {"render", kDemo, "-o", out, "--start", "1:75"},
        {"render", kDemo, "-o", out, "--start", "1.5.2"},
        {"render", kDemo, "-o", out, "--start", "90 s"},
        {"render", kDemo, "-o", out, "--end", "x"},
        {"render", kDemo, "-o", out, "--start", "10s", "--end", "5s"},
        {"render", kDemo, "-o", out, "--fade", "soon"},
        {"render", kDemo, kDemo, "-o", out},
        {"render", kDemo, "-o", out, "--loud"},
        {"render", kDemo, "-o", out, "--rate", "7999"},
        {"render", kDemo, "-o", out, "--rate", "192001"},
        {"render", kDemo, "-o", out, "--rate", "fast"},
        {"render", kDemo, "-o", tempPath("out.flac"), "--float"},
        {"render", kDemo, "-o", out, "--bits", "20"},
        {"render", kDemo, "-o", out, "--float", "--bits", "24"},
        {"render", kDemo, "-o", tempPath("out.flac"), "--level", "9"},
        {"render", kDemo, "-o", out, "--level", "3"},
        {"render", kDemo, "-o", out, "--repeat", "-2"},
        {"render", kDemo, "-o", out, "--repeat", "-1"},
        {"render", kDemo, "-o", out, "--format", "mp3"},
        {"render", kDemo, "-o", out, "--tags", "--no-tags"},
        {"render", kDemo, "-o", out, "--format", "flac"},
        {"render", kDemo, "-o", out, "-j", "-1"},
        {"render", kDemo, "-o", out, "-j", "0"},
        {"render", kDemo, "-o", out, "--fade", "-1"},
        {"render", "-", "-", "-o", tempPath("dir") + "/"},
        {"devices", "extra"},
    };
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(shown(args));
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.rfind("ombrel: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("usage: ombrel"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("See 'ombrel help"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(out));
}

// The first line of each usage error, exactly: the command, what is wrong
// and, for a typo, what was meant; then the command's usage and its help.
TEST(ToolUsage, ErrorsSayWhatIsWrongInTheToolsOwnWords) {
    const std::string out = tempPath("out.wav");
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{"rendr", kDemo}, "ombrel: unknown command \"rendr\" (did you mean render?)"},
        {{"help", "ifno"}, "ombrel: help: unknown command \"ifno\" (did you mean info?)"},
        {{"render", kDemo, "-o", out, "--levle", "3"}, "ombrel: render: unknown option --levle (did you mean --level?)"},
        {{"render", kDemo, "-o", out, "--froce"}, "ombrel: render: unknown option --froce (did you mean --force?)"},
        {{"info", "--jsonl", kDemo}, "ombrel: info: unknown option --jsonl (did you mean --json?)"},
        {{"play", "--recur", kDemo}, "ombrel: play: unknown option --recur (did you mean --recursive?)"},
        {{"render", kDemo, "-o", out, "--loud"}, "ombrel: render: unknown option --loud"},
        {{"render", kDemo, "-o"}, "ombrel: render: --output needs a value"},
        {{"render", kDemo, "-o", out, "--start", "soon"},
         "ombrel: render: --start needs a time: 90 or 90.5 (seconds), 90s, 500ms, 1:30, 1:30.250 or 1:02:03"},
        {{"play", "--fade", "2 s", kDemo},
         "ombrel: play: --fade needs a time: 90 or 90.5 (seconds), 90s, 500ms, 1:30, 1:30.250 or 1:02:03"},
        {{"render", kDemo, "-o", out, "-j", "0"},
         "ombrel: render: --jobs needs a count of songs rendered at once, 1 or more"},
        {{"render", kDemo, "-o", out, "--rate", "fast"}, "ombrel: render: --rate needs a rate from 8000 to 192000 (Hz)"},
        {{"render", kDemo, "-o", tempPath("out.flac"), "--float"},
         "ombrel: render: flac holds integer samples: --float is for wav outputs"},
        {{"render", kDemo, "-o", tempPath("out.mp3")},
         "ombrel: render: the output's name must end in .wav or .flac (or give --format)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shown(c.args));
        const ToolRun run = runTool(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.line);
        const std::string command = c.args[0] == "rendr" ? "" : c.args[0] == "help" ? "" : " " + c.args[0];
        EXPECT_NE(run.err.find("\nSee 'ombrel help" + command + "'.\n"), std::string::npos) << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(ToolUsage, HelpVersionAndEachCommandsHelp) {
    const std::string toolHelp = runTool({"help"}).out;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"help"}}) {
        SCOPED_TRACE(shown(args));
        const ToolRun help = runTool(args);
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out, toolHelp);
        EXPECT_NE(help.out.find("Exit status:"), std::string::npos);
        EXPECT_EQ(help.err, "");
    }
    // The tool's usage is every command's usage, line for line.
    std::string usages;
    for (const char* command : {"info", "render", "play", "devices"}) {
        const std::string help = runTool({"help", command}).out;
        std::string usage = help.substr(0, help.find("\n\n") + 1);
        usage.replace(0, 7, usages.empty() ? "usage: " : "       ");
        usages += usage;
    }
    EXPECT_EQ(toolHelp.rfind(usages, 0), 0u) << toolHelp;
    struct Case {
        std::string command;
        std::vector<std::string> mentions;
    };
    const std::vector<Case> cases = {
        {"info", {"--json-lines", "--recursive", "format_version", "Exit status:", "Examples:"}},
        {"render",
         {"--output", "--force", "--start", "--end", "--fade", "--repeat", "--rate", "--float", "--bits", "--level",
          "--format", "--tags", "--no-tags", "--jobs", "90 or 90.5 (seconds)", "500ms", "1:30.250", "Exit status:",
          "130", "Examples:"}},
        {"play",
         {"--device", "--volume", "--start", "--end", "--fade", "--repeat", "Keys:", "space", "up, down", "+ or =",
          "m  ", "h or ?", "q or Esc", "Exit status:", "Examples:"}},
        {"devices", {"usage: ombrel devices"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const ToolRun viaHelp = runTool({"help", c.command});
        const ToolRun viaOption = runTool({c.command, "--help"});
        EXPECT_EQ(viaHelp.status, 0);
        EXPECT_EQ(viaOption.status, 0);
        EXPECT_EQ(viaHelp.out, viaOption.out);
        for (const std::string& word : c.mentions) {
            EXPECT_NE(viaHelp.out.find(word), std::string::npos) << word;
        }
    }
    for (const char* flag : {"--version", "-V"}) {
        const ToolRun version = runTool({flag});
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out.rfind("ombrel ", 0), 0u);
        EXPECT_EQ(version.out.back(), '\n');
    }
}

TEST(ToolInfo, DescribesTheDemoAndItsPackedTwin) {
    const ToolRun run = runTool({"info", kDemo, kPackedDemo});
    ASSERT_EQ(run.status, 0) << run.err;
    const size_t split = run.out.find("\n\n");
    ASSERT_NE(split, std::string::npos);
    const std::string plain = run.out.substr(0, split + 1);
    const std::string packed = run.out.substr(split + 2);
    EXPECT_EQ(valueOf(plain, "title"), "Dusk over the Falcon");
    EXPECT_EQ(valueOf(plain, "tracks"), "8");
    EXPECT_EQ(valueOf(plain, "positions"), "7");
    EXPECT_EQ(valueOf(plain, "patterns"), "6");
    EXPECT_EQ(valueOf(plain, "instruments"), "7");
    EXPECT_EQ(valueOf(plain, "speed"), "6");
    EXPECT_EQ(valueOf(plain, "tempo"), "125");
    EXPECT_EQ(valueOf(plain, "panoramic"), "true");
    EXPECT_EQ(valueOf(plain, "packed"), "false");
    EXPECT_EQ(valueOf(plain, "cell_format"), "2.04");
    EXPECT_EQ(valueOf(plain, "length_ms"), "51687");
    EXPECT_EQ(valueOf(plain, "length"), "0:51.687");
    EXPECT_NE(plain.find("   4. pluck bass                14336 bytes, 16-bit mono, loop 12288+2048, volume 52"),
              std::string::npos)
        << plain;
    for (const char* key : {"title", "length_ms", "tracks", "positions", "patterns", "instruments", "speed", "tempo",
                            "panoramic", "cell_format"}) {
        EXPECT_EQ(valueOf(packed, key), valueOf(plain, key)) << key;
    }
    EXPECT_EQ(valueOf(packed, "packed"), "true");

    // The classic sibling is the same song.
    const ToolRun classic = runTool({"info", kClassicDemo});
    ASSERT_EQ(classic.status, 0);
    EXPECT_EQ(valueOf(classic.out, "length_ms"), valueOf(plain, "length_ms"));
    EXPECT_EQ(valueOf(classic.out, "cell_format"), "classic");
}

TEST(ToolInfo, JsonHasOneShapeWhateverTheNumberOfFiles) {
    using nlohmann::json;
    DtmBuilder b;
    b.setName("say \"hi\"\\ \xE9").setTracks(2);
    InstrumentSpec spec = InstrumentSpec::from8(std::vector<int8_t>(100, 10));
    spec.name = "caf\xE9";
    spec.loopStart = 10;
    spec.loopLength = 50;
    b.addInstrument(spec);
    b.addPattern(8);
    // A UTF-8 file name, shown as given.
    const std::string odd = tempPath("\xC3\xBC-odd.dtm");
    writeBytes(odd, b.build());

    const ToolRun one = runTool({"info", "--json", kDemo});
    ASSERT_EQ(one.status, 0);
    const json single = json::parse(one.out);
    ASSERT_TRUE(single.is_array());
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0]["format_version"], 1);
    EXPECT_EQ(single[0]["title"], "Dusk over the Falcon");
    EXPECT_EQ(single[0]["length_ms"], 51687);
    EXPECT_EQ(single[0]["length"], "0:51.687");
    EXPECT_EQ(single[0]["cell_format"], "2.04");
    EXPECT_EQ(single[0]["instruments"].size(), 7u);
    EXPECT_EQ(single[0]["instruments"][3],
              json::parse(R"({"name":"pluck bass","length":14336,"bits":16,"stereo":false,)"
                          R"("loop":{"start":12288,"length":2048},"volume":52,"finetune":0,"sample_rate":33488})"))
        << single[0]["instruments"][3].dump();

    const ToolRun many = runTool({"info", kPackedDemo, "/nonexistent/x.dtm", odd, "--json"});
    EXPECT_EQ(many.status, 1);
    EXPECT_EQ(many.err, "ombrel: /nonexistent/x.dtm: no such file\n");
    const json entries = json::parse(many.out);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0]["packed"], true);
    EXPECT_EQ(entries[1], json::parse(R"({"format_version":1,"file":"/nonexistent/x.dtm","error":"no such file"})"));
    EXPECT_EQ(entries[2]["file"], odd);
    EXPECT_EQ(entries[2]["title"], "say \"hi\"\\ \xC3\xA9");
    EXPECT_EQ(entries[2]["tracks"], 2);
    EXPECT_EQ(entries[2]["instruments"][0]["name"], "caf\xC3\xA9");
    EXPECT_EQ(entries[2]["instruments"][0]["loop"], json::parse(R"({"start":10,"length":50})"));

    // One object per line, the same objects.
    const ToolRun lines = runTool({"info", "--json-lines", kPackedDemo, "/nonexistent/x.dtm", odd});
    EXPECT_EQ(lines.status, 1);
    std::vector<json> parsed;
    size_t from = 0;
    for (size_t nl; (nl = lines.out.find('\n', from)) != std::string::npos; from = nl + 1) {
        parsed.push_back(json::parse(lines.out.substr(from, nl - from)));
    }
    ASSERT_EQ(parsed.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(parsed[i], entries[i]);
    }

    // The plain form keeps the file name too.
    const ToolRun plain = runTool({"info", odd});
    EXPECT_EQ(valueOf(plain.out, "file"), odd);
    EXPECT_EQ(valueOf(plain.out, "title"), "say \"hi\"\\ \xC3\xA9");
}

// Six tracks of 2.04 cells: notes, instruments, the volume column and
// effects beside empty fields; a pattern played twice, one played once, one
// in no position; and the same song in classic cells.
std::vector<uint8_t> writtenSong(bool format204) {
    DtmBuilder b;
    b.setName("written").setTracks(6).setFormat204(format204);
    b.addInstrument(InstrumentSpec::from8(std::vector<int8_t>(64, 20)));
    b.addInstrument(InstrumentSpec::from8(std::vector<int8_t>(64, -20)));
    const int first = b.addPattern(3);
    const int second = b.addPattern(2);
    const int unplayed = b.addPattern(1);
    auto note = [&](int octave, int n, int period) {
        return format204 ? CellSpec{.octave = octave, .note = n} : CellSpec{.period = period};
    };
    CellSpec c = note(4, 1, 428);
    c.instrument = 1;
    c.volume = 0x30;
    b.setCell(first, 0, 0, c);
    b.setCell(first, 0, 5, {.effect = 0xF, .param = 0x06});
    c = note(3, 2, 808);
    c.instrument = 2;
    c.effect = 0xA;
    c.param = 0x0F;
    b.setCell(first, 2, 3, c);
    b.setCell(second, 1, 1, {.instrument = 2, .volume = 0x3F});
    c = note(2, 12, 1712 * 15 / 16);
    b.setCell(unplayed, 0, 2, c);
    b.setOrder({first, second, first});
    return b.build();
}

// Why each song ends where it ends, in words and as data: past its last
// position, back at a row it played, in a flow that repeats for ever, or
// with nothing to play. Rows of 120 ms (speed 6, tempo 125).
TEST(ToolInfo, SaysWhyTheSongEndsWhereItEnds) {
    // Three positions of four rows.
    auto song = [] {
        DtmBuilder b;
        b.setTracks(4);
        for (int p = 0; p < 3; ++p) {
            b.addPattern(4);
        }
        return b;
    };
    DtmBuilder back = song();
    back.setCell(1, 3, 3, {.effect = 0xB, .param = 1}); // to position 1, row 0
    DtmBuilder nothing;
    nothing.setTracks(4).setOrder({});
    struct Case {
        const char* name;
        std::vector<uint8_t> image;
        std::string text;
        std::string json;
    };
    const std::vector<Case> cases = {
        {"past", song().build(), "plays past its last position (the last row played: position 2, row 3)",
         R"({"kind":"past_last_position","position":2,"row":3,"first_ms":null,"end_ms":1440})"},
        {"back", back.build(), "comes back to position 1, row 0, first played at 0:00.480",
         R"({"kind":"comes_back","position":1,"row":0,"first_ms":480,"end_ms":960})"},
        {"loop", longFlowSong(1000, false).image,
         "its flow repeats for ever from position 1, row 255 (the stretch from 0:25.600 to 2:05.600)",
         R"({"kind":"repeats_for_ever","position":1,"row":255,"first_ms":25600,"end_ms":125600})"},
        {"nothing", nothing.build(), "nothing to play",
         R"({"kind":"nothing","position":0,"row":0,"first_ms":null,"end_ms":0})"},
        {"cut", dayLongSong(4), "cut after 24 hours (at position 134, row 31110)",
         R"({"kind":"cut","position":134,"row":31110,"first_ms":null,"end_ms":86329479})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tempPath(std::string(c.name) + ".dtm");
        writeBytes(path, c.image);
        const ToolRun run = runTool({"info", path});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(valueOf(run.out, "end"), c.text);
        nlohmann::json end = nlohmann::json::parse(runTool({"info", "--json", path}).out)[0]["end"];
        EXPECT_EQ(end["text"], c.text);
        end.erase("text");
        EXPECT_EQ(end, nlohmann::json::parse(c.json));
    }
}

// The song as written after the details: the order list and every
// pattern, its tracks side by side as far as the width (COLUMNS, else the
// terminal's) allows, in groups of about the same size beyond it.
TEST(ToolInfo, PatternsAsATrackerShowsThemFittedToTheWidth) {
    const std::string path = tempPath("written.dtm");
    writeBytes(path, writtenSong(true));
    ToolRun run = runTool({"info", "--patterns", path}, "", "COLUMNS=80");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find("\n\norder list")), runTool({"info", path}).out.substr(0, run.out.find("\n\norder list")));
    EXPECT_EQ(run.out.substr(run.out.find("\n\norder list") + 2),
              "order list: 3 positions\n"
              "0:   0   1   0\n"
              "\n"
              "pattern 0: 3 rows, 6 tracks, at positions 0, 2\n"
              "tracks 1-3 of 6\n"
              "   1             2             3\n"
              "00 C-4 01 30 ...|... .. .. ...|... .. .. ...\n"
              "01 ... .. .. ...|... .. .. ...|... .. .. ...\n"
              "02 ... .. .. ...|... .. .. ...|... .. .. ...\n"
              "tracks 4-6 of 6\n"
              "   4             5             6\n"
              "00 ... .. .. ...|... .. .. ...|... .. .. F06\n"
              "01 ... .. .. ...|... .. .. ...|... .. .. ...\n"
              "02 C#3 02 .. A0F|... .. .. ...|... .. .. ...\n"
              "\n"
              "pattern 1: 2 rows, 6 tracks, at position 1\n"
              "tracks 1-3 of 6\n"
              "   1             2             3\n"
              "00 ... .. .. ...|... .. .. ...|... .. .. ...\n"
              "01 ... .. .. ...|... 02 3F ...|... .. .. ...\n"
              "tracks 4-6 of 6\n"
              "   4             5             6\n"
              "00 ... .. .. ...|... .. .. ...|... .. .. ...\n"
              "01 ... .. .. ...|... .. .. ...|... .. .. ...\n"
              "\n"
              "pattern 2: 1 row, 6 tracks, in no position\n"
              "tracks 1-3 of 6\n"
              "   1             2             3\n"
              "00 ... .. .. ...|... .. .. ...|B-2 .. .. ...\n"
              "tracks 4-6 of 6\n"
              "   4             5             6\n"
              "00 ... .. .. ...|... .. .. ...|... .. .. ...\n");

    // Classic cells: all six fit in 80 columns, three in 40; 2.04 cells two
    // in 40. No line is wider than the width.
    const std::string classic = tempPath("written-classic.dtm");
    writeBytes(classic, writtenSong(false));
    run = runTool({"info", "--patterns", classic}, "", "COLUMNS=80");
    EXPECT_NE(run.out.find("\n   1          2          3          4          5          6\n"
                           "00 C-4 01 ...|... .. ...|... .. ...|... .. ...|... .. ...|... .. F06\n"
                           "01 ... .. ...|... .. ...|... .. ...|... .. ...|... .. ...|... .. ...\n"
                           "02 ... .. ...|... .. ...|... .. ...|C#3 02 A0F|... .. ...|... .. ...\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("tracks 1-"), std::string::npos);
    for (const auto& [file, groups] : {std::pair{classic, "tracks 4-6 of 6\n   4          5          6\n"},
                                       std::pair{path, "tracks 5-6 of 6\n   5             6\n"}}) {
        run = runTool({"info", "--patterns", file}, "", "COLUMNS=40");
        EXPECT_NE(run.out.find(groups), std::string::npos) << run.out;
        const std::string dump = run.out.substr(run.out.find("order list"));
        for (size_t from = 0, end; (end = dump.find('\n', from)) != std::string::npos; from = end + 1) {
            EXPECT_LE(end - from, 40u) << dump.substr(from, end - from);
        }
    }
}

// The cells as data: what the builder wrote, empty fields null.
TEST(ToolInfo, PatternsInJsonAreTheCellsAsData) {
    using nlohmann::json;
    const std::string path = tempPath("written.dtm");
    writeBytes(path, writtenSong(true));
    const ToolRun run = runTool({"info", "--json", "--patterns", path});
    ASSERT_EQ(run.status, 0) << run.err;
    const json entry = json::parse(run.out)[0];
    EXPECT_EQ(entry["patterns"], 3); // the count, as without --patterns
    const json& written = entry["written"];
    EXPECT_EQ(written["order"], json::parse("[0, 1, 0]"));
    ASSERT_EQ(written["patterns"].size(), 3u);
    EXPECT_EQ(written["patterns"][2]["pattern"], 2);
    const json& rows = written["patterns"][0]["rows"];
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_EQ(rows[0].size(), 6u);
    EXPECT_EQ(rows[0][0], json::parse(R"({"note":"C-4","period":428,"instrument":1,"volume":48,"effect":0,"param":0})"));
    EXPECT_EQ(rows[0][5], json::parse(R"({"note":null,"period":null,"instrument":null,"volume":null,"effect":15,"param":6})"));
    EXPECT_EQ(rows[2][3]["note"], "C#3");
    EXPECT_EQ(rows[2][3]["instrument"], 2);
    EXPECT_EQ(rows[2][3]["effect"], 10);
    EXPECT_EQ(rows[2][3]["param"], 15);
    EXPECT_EQ(written["patterns"][1]["rows"][1][1]["volume"], 63);
    // Classic cells have no volume column.
    const std::string classic = tempPath("written-classic.dtm");
    writeBytes(classic, writtenSong(false));
    const json cell = json::parse(runTool({"info", "--json", "--patterns", classic}).out)[0]["written"]["patterns"][0]["rows"][0][0];
    EXPECT_EQ(cell, json::parse(R"({"note":"C-4","period":428,"instrument":1,"effect":0,"param":0})"));
    // Without --patterns, nothing of it.
    EXPECT_FALSE(json::parse(runTool({"info", "--json", path}).out)[0].contains("written"));
}

// Uses a file name that would set a terminal's window title if printed as it is, and then one that
// would clear the screen.
TEST(ToolInfo, FileNamesAreShownWithControlCharactersEscaped) {
    const std::string folder = scratchFolder("names");
    // The last byte before the extension, FF, cannot occur in UTF-8, so the name also tests text
    // that is not valid Unicode.
    const std::string name = folder + "/a\x1b]0;pwned\x07\xff.dtm";
    std::filesystem::copy_file(kDemo, name);
    // The doubled backslashes stand for one in the output: the escape byte has to appear as the
    // four characters \x1b, and the bytes 07 and FF likewise.
    const std::string escaped = folder + "/a\\x1b]0;pwned\\x07\\xff.dtm";
    ToolRun run = runTool({"info", name});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(valueOf(run.out, "file"), escaped);
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
    // This file does not exist, so the name passes through the error message on stderr instead of
    // the description.
    run = runTool({"info", folder + "/missing\x1b[2J.dtm"});
    EXPECT_EQ(run.err, "ombrel: " + folder + "/missing\\x1b[2J.dtm: no such file\n");
    // JSON escapes by its own rules and never fails on a name that is not
    // UTF-8.
    run = runTool({"info", "--json", name});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
    EXPECT_NE(run.out.find("\\u001b"), std::string::npos);
}

// A module text with an escape (C0) and a control sequence introducer
// (0x9B, C1 in Latin-1): both become spaces on the terminal.
TEST(ToolInfo, ControlCharactersOfModuleTextsBecomeSpaces) {
    DtmBuilder b;
    // The literal is split because a hex escape takes in as many hex digits as follow it: written
    // together, \x1b and the letter b would be read as one number, and so would \x9b and the 2.
    b.setName("a\x1b" "b\x9b" "2Jc\xe9").setTracks(1);
    b.addInstrument(InstrumentSpec::from8(std::vector<int8_t>(64, 10)));
    b.addPattern(4);
    const std::string path = tempPath("controls.dtm");
    writeBytes(path, b.build());
    const ToolRun run = runTool({"info", path});
    EXPECT_EQ(run.status, 0);
    // Each control byte becomes one space and the harmless rest of the sequence stays, while E9, a
    // printable Latin-1 letter, is turned into UTF-8 rather than replaced.
    EXPECT_EQ(valueOf(run.out, "title"), "a b 2Jc\xC3\xA9");
}

TEST(ToolInfo, FoldersAreWalkedByContentAndWhatIsNotAFileIsSkipped) {
    const std::string folder = scratchFolder("walk");
    std::filesystem::create_directories(folder + "/deeper");
    std::filesystem::copy_file(kDemo, folder + "/b.module");
    std::filesystem::copy_file(kPackedDemo, folder + "/a");
    std::filesystem::copy_file(kClassicDemo, folder + "/deeper/c.dtm");
    writeBytes(folder + "/readme.dtm", {'t', 'e', 'x', 't'});
    // Files that begin as modules do but whose first bytes cannot be true:
    // a first chunk of no length, a packed image of no length, a short one.
    const auto padded = [](std::initializer_list<uint8_t> head) {
        std::vector<uint8_t> bytes(64, 0);
        std::copy(head.begin(), head.end(), bytes.begin());
        return bytes;
    };
    writeBytes(folder + "/zero-chunk.dtm", padded({'D', '.', 'T', '.', 0, 0, 0, 0}));
    writeBytes(folder + "/empty.ice", padded({'I', 'C', 'E', '!', 0, 0, 0, 12, 0, 0, 0, 0}));
    writeBytes(folder + "/short.dtm", {'D', '.', 'T', '.', 0, 0, 0, 10});
    ASSERT_EQ(mkfifo((folder + "/fifo").c_str(), 0600), 0);

    const auto start = std::chrono::steady_clock::now();
    ToolRun run = runTool({"info", "--json", folder});
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "ombrel: " + folder + "/fifo: not a regular file (a pipe), skipped\n");
    nlohmann::json entries = nlohmann::json::parse(run.out);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["file"], folder + "/a");
    EXPECT_EQ(entries[1]["file"], folder + "/b.module");

    // A link back up is not followed round and round.
    std::filesystem::create_directory_symlink(folder, folder + "/deeper/up");
    run = runTool({"info", "--json", "-r", folder});
    entries = nlohmann::json::parse(run.out);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2]["file"], folder + "/deeper/c.dtm");

    const std::string empty = scratchFolder("empty");
    run = runTool({"info", empty});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ombrel: " + empty + ": no modules in the folder (-r looks into sub-folders)\n");
    run = runTool({"info", "-"}, kPackedDemo);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(valueOf(run.out, "file"), "-");
    EXPECT_EQ(valueOf(run.out, "packed"), "true");
}

// `script` gives the tool a terminal of its own; without it these skip.
bool haveScript() { return std::system("command -v script >/dev/null 2>&1") == 0; }

// Runs the shell command inside `script`, with what `keys` prints typed on
// its terminal, returning what the terminal got.
std::string onTerminal(const std::string& command, const std::string& keys, int& status) {
    const std::string log = tempPath("typescript");
    std::filesystem::remove(log);
    // The option -e makes script end with the exit status of the command it runs; without it a
    // failing tool could not be told from one that succeeded. The log file receives the terminal's
    // contents, and the rest is thrown away.
    const std::string line =
        "(" + keys + ") | script -qec " + shellQuote(command) + " " + shellQuote(log) + " >/dev/null 2>&1";
    const int raw = std::system(("sh -c " + shellQuote(line)).c_str());
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return readText(log);
}

// What a terminal of `rows` x `columns` shows after the bytes the tool
// wrote to it (the sequences the display uses: cursor up, erase to the end
// of the line or screen, home, clear).
std::vector<std::string> screenOf(const std::string& bytes, int rows, int columns) {
    std::vector<std::string> grid(static_cast<size_t>(rows), std::string(static_cast<size_t>(columns), ' '));
    int row = 0;
    int column = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            size_t end = i + 2;
            while (end < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == '?' || bytes[end] == ';')) {
                ++end;
            }
            if (end >= bytes.size()) {
                break;
            }
            const std::string number = bytes.substr(i + 2, end - i - 2);
            const int n = number.empty() || number[0] == '?' ? 1 : std::atoi(number.c_str());
            switch (bytes[end]) {
            case 'A': row = std::max(0, row - n); break;
            case 'H': row = column = 0; break;
            case 'K': grid[static_cast<size_t>(row)].replace(static_cast<size_t>(column), std::string::npos, static_cast<size_t>(columns - column), ' '); break;
            case 'J':
                for (int r = number == "2" ? 0 : row; r < rows; ++r) {
                    const int from = r == row && number != "2" ? column : 0;
                    grid[static_cast<size_t>(r)].replace(static_cast<size_t>(from), std::string::npos, static_cast<size_t>(columns - from), ' ');
                }
                break;
            default: break;
            }
            i = end;
        } else if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            if (++row == rows) {
                grid.erase(grid.begin());
                grid.emplace_back(static_cast<size_t>(columns), ' ');
                row = rows - 1;
            }
        } else if (static_cast<unsigned char>(c) >= 0x20 && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            if (column < columns) {
                grid[static_cast<size_t>(row)][static_cast<size_t>(column++)] = c;
            }
        }
    }
    for (std::string& line : grid) {
        line.erase(line.find_last_not_of(' ') + 1);
    }
    return grid;
}

// The screen the tool left: what it drew from its first whole drawing to
// the cursor shown again as it ended (not what script(1) adds after).
std::vector<std::string> finalScreen(const std::string& bytes, int rows, int columns) {
    const size_t from = bytes.find("\x1b[H");
    const size_t to = bytes.rfind("\x1b[?25h");
    if (from == std::string::npos || to == std::string::npos || to < from) {
        return std::vector<std::string>(static_cast<size_t>(rows));
    }
    return screenOf(bytes.substr(from, to - from), rows, columns);
}

// The listener's keys as a user presses them: a digit mutes its track, s
// and a digit solo one, ] and [ go to the next and previous position, > and
// < widen and narrow the stereo, v goes from the pattern view to the
// compact display.
TEST(ToolPlay, TheTrackKeysMuteSoloJumpAndWidenAndVChangesTheView) {
    if (!haveScript()) {
        GTEST_SKIP() << "no script(1) to give the tool a terminal";
    }
    const std::string keys = "sleep 1; printf 3; sleep 0.3; printf s1; sleep 0.3; printf ']'; sleep 0.6; printf ']';"
                             " sleep 0.6; printf '['; sleep 0.6; printf '>>><'; sleep 0.3; printf v; sleep 0.6;"
                             " printf q; sleep 1";
    const std::string command = "stty rows 24 cols 80; " + shellQuote(OMBREL_TOOL) + " play --device null " + shellQuote(kDemo);
    int status = -1;
    const std::string bytes = onTerminal(command, keys, status);
    EXPECT_EQ(status, 0);
    // The pattern view first, the marks of the tracks as they were set.
    EXPECT_NE(bytes.find("\r    1      2      3M     4      5      6      7      8\x1b[K"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("\r    1S     2      3M     4      5      6      7      8\x1b[K"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find(">00 C-4 01|"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("  position   2/7  pattern"), std::string::npos) << bytes;
    // What the terminal shows at the end: the compact display back at the
    // second position, the stereo wider by two steps (three up, one down),
    // track 1 alone and track 3 muted.
    const std::vector<std::string> screen = finalScreen(bytes, 24, 80);
    std::string shown;
    for (const std::string& line : screen) {
        shown += line + "\n";
    }
    EXPECT_EQ(screen[0], "[1/1] demo.dtm") << shown;
    EXPECT_EQ(screen[3].rfind("  position   1/7  pattern   1  row ", 0), 0u) << shown;
    EXPECT_NE(screen[3].find("stereo 120%"), std::string::npos) << shown;
    EXPECT_EQ(screen[4].rfind("  L [", 0), 0u) << shown;
    EXPECT_EQ(screen[6].rfind("   1S [", 0), 0u) << shown;
    EXPECT_EQ(screen[7].rfind("   2  [", 0), 0u) << shown;
    EXPECT_EQ(screen[7].find('|'), std::string::npos) << shown; // unheard: its level in dots
    EXPECT_EQ(screen[8].rfind("   3M [", 0), 0u) << shown;
}

TEST(ToolPlay, TheDisplayFitsTheTerminalFollowsTheKeysAndRestoresIt) {
    if (!haveScript()) {
        GTEST_SKIP() << "no script(1) to give the tool a terminal";
    }
    // Volume down three times in one go (a held key), the keys shown, a
    // seek, a mute, then quit; on terminals from 80x24 down to 40x12.
    const std::string keys = "sleep 1; printf '\\033[B\\033[B-'; sleep 0.3; printf h; sleep 0.3; printf '\\033[C'; "
                             "sleep 0.3; printf m; sleep 0.5; printf q; sleep 1";
    for (const auto& [rows, columns] : {std::pair{24, 80}, std::pair{14, 60}, std::pair{12, 40}}) {
        SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
        const std::string command = "stty rows " + std::to_string(rows) + " cols " + std::to_string(columns) + "; " +
                                    shellQuote(OMBREL_TOOL) + " play --device null " + shellQuote(kDemo);
        int status = -1;
        const std::string bytes = onTerminal(command, keys, status);
        EXPECT_EQ(status, 0);
        EXPECT_NE(bytes.find("[1/1] demo.dtm"), std::string::npos); // the base name
        EXPECT_NE(bytes.find("volume 85%"), std::string::npos);
        EXPECT_EQ(bytes.find("volume 90%"), std::string::npos); // every key counted
        EXPECT_NE(bytes.find("muted"), std::string::npos);
        EXPECT_NE(bytes.find("hide these keys"), std::string::npos);
        EXPECT_NE(bytes.find("\x1b[?25h"), std::string::npos); // the cursor comes back
        // No line wider than the terminal's columns less one, none below
        // its last row less one.
        size_t from = 0;
        for (size_t end; (end = bytes.find("\x1b[K", from)) != std::string::npos; from = end + 3) {
            const size_t start = bytes.rfind('\r', end);
            ASSERT_NE(start, std::string::npos);
            EXPECT_LT(end - start - 1, static_cast<size_t>(columns));
        }
        const std::vector<std::string> screen = finalScreen(bytes, rows, columns);
        EXPECT_EQ(screen[0], "[1/1] demo.dtm");
        EXPECT_EQ(screen[static_cast<size_t>(rows - 1)], "");
        EXPECT_NE(screen[static_cast<size_t>(rows - 2)], "");
    }
}

// Started in the background and brought to the foreground, the player
// takes the terminal; stopped, it gives the terminal back with its own
// settings; in the foreground again, it takes it and its keys once more.
TEST(ToolPlay, AJobBroughtToTheForegroundGetsItsDisplayAndKeys) {
    if (!haveScript()) {
        GTEST_SKIP() << "no script(1) to give the tool a terminal";
    }
    const std::string command = "set -m; " + shellQuote(OMBREL_TOOL) + " play --device null " + shellQuote(kDemo) +
                                " & sleep 1; fg >/dev/null; echo; stty -a | tr ' ;' '\\n\\n' | grep -x -- '-*icanon';"
                                " fg >/dev/null; echo status $?";
    int status = -1;
    const auto start = std::chrono::steady_clock::now();
    const std::string screen =
        onTerminal("bash -c " + shellQuote(command), "sleep 2; printf '\\032'; sleep 1.5; printf q; sleep 1", status);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 20.0);
    const size_t shown = screen.find("[1/1] demo.dtm");
    ASSERT_NE(shown, std::string::npos) << screen;
    const size_t settings = screen.find("icanon", shown);
    ASSERT_NE(settings, std::string::npos) << screen;
    EXPECT_NE(screen[settings - 1], '-') << "the terminal was left without its line editing";
    EXPECT_NE(screen.find("[1/1] demo.dtm", settings), std::string::npos) << screen; // drawn again
    EXPECT_NE(screen.find("status 0"), std::string::npos) << screen;                 // q quit it
}

// Starts the player as a background job on a terminal set to stop such writers, and reads from the
// shell's job list whether it was stopped or ran to its end.
TEST(ToolPlay, ABackgroundJobPlaysOnWithoutTouchingTheTerminal) {
    if (!haveScript()) {
        GTEST_SKIP() << "no script(1) to give the tool a terminal";
    }
    // With tostop, a background job that writes to the terminal or changes
    // its settings is stopped.
    const std::string command = "set -m; stty tostop; " + shellQuote(OMBREL_TOOL) + " play --device null --end 1s " +
                                shellQuote(kDemo) + " & sleep 2; jobs -l; wait; echo status $?";
    int status = -1;
    // bash is named because script may start another shell, and the job list's wording is bash's.
    // The sleep types nothing; it keeps the terminal's input open while the commands run.
    const std::string screen = onTerminal("bash -c " + shellQuote(command), "sleep 3", status);
    EXPECT_EQ(screen.find("Stopped"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Done"), std::string::npos) << screen;
    EXPECT_NE(screen.find("status 0"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Dusk over the Falcon"), std::string::npos); // nothing printed
}

} // namespace
} // namespace ombrel::test
