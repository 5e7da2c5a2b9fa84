// ombrel render FILE -o OUT.wav [--start MS]: the bytes the plug-in writes
// to its output, from Play to the end-of-file message, as a WAV or FLAC
// file.

#include "cli/Commands.h"
#include "cli/PluginHost.h"
#include "host/PluginExport.h"
#include "loader/ModuleFile.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sndfile.h>
#include <string>
#include <unistd.h>

namespace ombrel::cli {

namespace {

constexpr int kRate = 44100;
constexpr int kBytesPerSecond = kRate * 4;

// The file output. It always has room and plays instantly: everything
// written has been played, so IsPlaying is 0 once the song has ended. With a
// start time it accepts nothing until the decode thread performs the seek
// (its Flush), so that no block is mixed before it: the bytes then do not
// depend on when the thread first looked at the output.
struct FileOutput {
    SNDFILE* file = nullptr;
    std::atomic<bool> accepting{false};
    std::atomic<bool> dropping{false};
    std::atomic<int64_t> timeBaseMs{0};
    std::atomic<int64_t> bytesSinceFlush{0};
    std::atomic<bool> writeFailed{false};
    std::atomic<bool> formatWrong{false};
};

FileOutput* output = nullptr;

int OMBREL_CDECL fileOpen(int rate, int channels, int bits, int, int) {
    if (rate != kRate || channels != 2 || bits != 16) {
        output->formatWrong = true;
        return -1;
    }
    return 0;
}

void OMBREL_CDECL fileClose() {}

int OMBREL_CDECL fileWrite(char* buffer, int length) {
    if (length <= 0) {
        return 0;
    }
    if (!output->dropping) {
        sf_count_t frames = length / 4;
        if (sf_writef_short(output->file, reinterpret_cast<const short*>(buffer), frames) !=
            frames) {
            output->writeFailed = true;
        }
    }
    output->bytesSinceFlush += length;
    return 0;
}

int OMBREL_CDECL fileCanWrite() { return output->accepting ? 65536 : 0; }
int OMBREL_CDECL fileIsPlaying() { return 0; }
int OMBREL_CDECL filePause(int) { return 0; }
void OMBREL_CDECL fileSetVolume(int) {}
void OMBREL_CDECL fileSetPan(int) {}

void OMBREL_CDECL fileFlush(int t) {
    output->dropping = false;
    output->accepting = true;
    output->timeBaseMs = t;
    output->bytesSinceFlush = 0;
}

int OMBREL_CDECL fileTime() {
    return static_cast<int>(output->timeBaseMs + output->bytesSinceFlush * 1000 / kBytesPerSecond);
}

Out_Module makeFileOutput() {
    Out_Module out{};
    out.version = 0x10;
    out.description = const_cast<char*>("ombrel render");
    out.Open = fileOpen;
    out.Close = fileClose;
    out.Write = fileWrite;
    out.CanWrite = fileCanWrite;
    out.IsPlaying = fileIsPlaying;
    out.Pause = filePause;
    out.SetVolume = fileSetVolume;
    out.SetPan = fileSetPan;
    out.Flush = fileFlush;
    out.GetOutputTime = fileTime;
    out.GetWrittenTime = fileTime;
    return out;
}

bool endsWith(const std::string& text, const char* suffix) {
    size_t n = std::strlen(suffix);
    if (text.size() < n) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != suffix[i]) {
            return false;
        }
    }
    return true;
}

bool parseMs(const char* text, int& ms) {
    if (text == nullptr || *text == '\0' || !std::isdigit(static_cast<unsigned char>(*text))) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 0 || value > INT_MAX) {
        return false;
    }
    ms = static_cast<int>(value);
    return true;
}

void drawProgress(int timeMs, int lengthMs) {
    constexpr int kWidth = 30;
    double fraction = lengthMs > 0 ? static_cast<double>(timeMs) / lengthMs : 1.0;
    if (fraction < 0.0) {
        fraction = 0.0;
    }
    if (fraction > 1.0) {
        fraction = 1.0;
    }
    int filled = static_cast<int>(fraction * kWidth);
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i) {
        bar[i] = i < filled ? '#' : '-';
    }
    bar[kWidth] = '\0';
    std::fprintf(stderr, "\r[%s] %3d%%  %d:%02d / %d:%02d", bar, static_cast<int>(fraction * 100),
                 timeMs / 60000, (timeMs / 1000) % 60, lengthMs / 60000, (lengthMs / 1000) % 60);
    std::fflush(stderr);
}

} // namespace

int renderCommand(int argc, char** argv) {
    std::string input;
    std::string outPath;
    bool haveStart = false;
    int startMs = 0;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            std::fputs(usageText(), stdout);
            return 0;
        } else if (!optionsEnded && (arg == "-o" || arg == "--output")) {
            if (i + 1 >= argc) {
                return usageError("render: -o needs a file name");
            }
            outPath = argv[++i];
        } else if (!optionsEnded && arg == "--start") {
            if (i + 1 >= argc || !parseMs(argv[i + 1], startMs)) {
                return usageError("render: --start needs a time in milliseconds");
            }
            haveStart = true;
            ++i;
        } else if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            return usageError(("render: unknown option " + arg).c_str());
        } else if (input.empty()) {
            input = arg;
        } else {
            return usageError("render: only one FILE can be rendered");
        }
    }
    if (input.empty()) {
        return usageError("render: no FILE given");
    }
    if (outPath.empty()) {
        return usageError("render: no output given (-o OUT.wav)");
    }
    bool flac = endsWith(outPath, ".flac");
    if (!flac && !endsWith(outPath, ".wav")) {
        return usageError("render: the output must end in .wav or .flac");
    }

    // Refuse an unplayable file before creating the output.
    int tracks = 0;
    {
        LoadFailure failure;
        std::unique_ptr<DigitalTrackerModule> module = openModuleFile(input.c_str(), failure);
        if (!module) {
            reportError(input.c_str(), describeLoadFailure(failure).c_str());
            return 1;
        }
        tracks = module->trackCount;
    }

    SF_INFO format{};
    format.samplerate = kRate;
    format.channels = 2;
    format.format = (flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
    FileOutput state;
    state.file = sf_open(outPath.c_str(), SFM_WRITE, &format);
    if (state.file == nullptr) {
        reportError(outPath.c_str(), sf_strerror(nullptr));
        return 1;
    }
    state.accepting = !haveStart;
    state.dropping = haveStart;
    output = &state;

    Out_Module out = makeFileOutput();
    int status = 0;
    {
        PluginHost::Hooks hooks;
        hooks.messageBox = [](const std::string& text, const std::string& caption) {
            reportError(caption.c_str(), text.c_str());
        };
        PluginHost host(winampGetInModule2(), &out, hooks);
        if (host.play(input) != 0) {
            reportError(input.c_str(), tracks > kMaxTracks ? "more than 32 tracks"
                                                           : "the plug-in cannot play it");
            status = 1;
        } else {
            if (haveStart) {
                host.seek(startMs);
            }
            bool progress = isatty(STDERR_FILENO) != 0;
            int lengthMs = host.lengthMs();
            while (!host.waitForEndOfFile(progress ? 100 : 1000)) {
                if (progress) {
                    drawProgress(host.outputTimeMs(), lengthMs);
                }
            }
            if (progress) {
                // The song has played to its end.
                drawProgress(lengthMs, lengthMs);
                std::fputc('\n', stderr);
            }
            host.stop();
        }
    }
    output = nullptr;

    if (state.writeFailed) {
        reportError(outPath.c_str(), "cannot write the file");
        status = 1;
    }
    if (sf_close(state.file) != 0 && status == 0) {
        reportError(outPath.c_str(), "cannot finish the file");
        status = 1;
    }
    if (status != 0) {
        std::remove(outPath.c_str());
    }
    return status;
}

} // namespace ombrel::cli
