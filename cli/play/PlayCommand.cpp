// ombrel play: the plug-in driven through its record as the media player
// drives it, with the sound-device output in its outMod field. On a
// terminal a one-screen display follows the song and keys control it;
// without one, a line per file is printed and the files play on.

#include "cli/play/PlayCommand.h"

#include "cli/Commands.h"
#include "cli/PluginHost.h"
#include "cli/play/AlsaDevice.h"
#include "cli/play/PcmLevels.h"
#include "cli/play/PlayList.h"
#include "cli/play/PlayerScreen.h"
#include "cli/play/SongTimeline.h"
#include "cli/play/SoundOutModule.h"
#include "cli/play/Terminal.h"
#include "host/PluginExport.h"
#include "loader/ModuleFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::cli {

namespace {

constexpr int kSeekStepMs = 5000;
constexpr int kRedrawMs = 50;
// Left / right presses within this time step from the target of the
// previous press, which the decode thread may not have reached yet.
constexpr int kSeekChainMs = 400;

struct PlayOptions {
    std::vector<std::string> files;
    std::string device = "default";
    int startMs = -1;
    int volume = -1;
};

bool parseNumber(const char* text, int low, int high, int& out) {
    if (text == nullptr || !std::isdigit(static_cast<unsigned char>(*text))) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high) {
        return false;
    }
    out = static_cast<int>(value);
    return true;
}

enum class Next { Forward, Backward, Quit };

using Clock = std::chrono::steady_clock;

int elapsedMs(Clock::time_point since) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

class Player {
public:
    Player(const PlayOptions& options, bool interactive)
        : options_(options), interactive_(interactive) {}

    int run() {
        soundDevice().setDeviceName(options_.device);
        PluginHost::Hooks hooks;
        hooks.visualisation = [this](const void* pcm, int channels, int bits, int timestamp) {
            levels_.add(pcm, channels, bits, timestamp);
        };
        hooks.messageBox = [](const std::string& text, const std::string& caption) {
            reportError(caption.c_str(), text.c_str());
        };
        PluginHost host(winampGetInModule2(), soundOutModule(), hooks);
        std::optional<Terminal> terminal;
        if (interactive_) {
            terminal.emplace();
        }

        const int count = static_cast<int>(options_.files.size());
        int index = 0;
        bool forward = true;
        bool firstFile = true;
        while (index >= 0 && index < count && !Terminal::interrupted()) {
            const std::string& path = options_.files[static_cast<size_t>(index)];
            LoadFailure failure;
            std::unique_ptr<DigitalTrackerModule> module = openModuleFile(path.c_str(), failure);
            if (!module) {
                report(path, describeLoadFailure(failure));
                status_ = 1;
                index = step(index, forward);
                continue;
            }
            const SongTimeline timeline(*module);

            const bool start = firstFile && options_.startMs >= 0;
            if (start) {
                soundDevice().holdUntilFlush();
            }
            firstFile = false;
            if (host.play(path) != 0) {
                soundDevice().releaseHold();
                const std::string& deviceError = soundDevice().lastError();
                report(path, deviceError.empty() ? "the plug-in cannot play it" : deviceError);
                status_ = 1;
                if (!deviceError.empty()) {
                    return 1; // no device: nothing else will play either
                }
                index = step(index, forward);
                continue;
            }
            if (options_.volume >= 0) {
                host.setVolume(options_.volume);
            }
            if (start) {
                host.seek(options_.startMs);
            }

            ScreenState state;
            state.fileIndex = index;
            state.fileCount = count;
            state.path = path;
            const PluginHost::FileInfo info = host.fileInfo(nullptr);
            state.title = info.titleSet ? info.title : std::string(module->name);
            state.lengthMs = host.lengthMs();
            state.positionCount = module->positionCount;

            Next next = Next::Forward;
            if (terminal) {
                next = playInteractive(host, *terminal, timeline, state);
            } else {
                std::printf("%s\n", PlayerScreen::summaryLine(state).c_str());
                std::fflush(stdout);
                while (!host.waitForEndOfFile(100) && !Terminal::interrupted()) {
                }
            }
            host.stop();
            levels_.clear();
            if (next == Next::Quit) {
                break;
            }
            forward = next == Next::Forward;
            index = forward ? index + 1 : std::max(index - 1, 0);
        }
        if (terminal) {
            screen_.finish();
        }
        return status_;
    }

private:
    // A message about one file; on a terminal it replaces the display of
    // the previous file, and the next display is drawn below it.
    void report(const std::string& path, const std::string& reason) {
        if (interactive_) {
            screen_.clear();
        }
        reportError(path.c_str(), reason.c_str());
    }

    // The next index after a file that could not be played, keeping the
    // direction; going back past the first file turns forward again.
    static int step(int index, bool& forward) {
        if (!forward && index == 0) {
            forward = true;
        }
        return forward ? index + 1 : index - 1;
    }

    Next playInteractive(PluginHost& host, Terminal& terminal, const SongTimeline& timeline,
                         ScreenState& state) {
        int seekTarget = -1;
        Clock::time_point seekAt{};
        Clock::time_point drawnAt{};
        bool redraw = true;
        while (true) {
            if (Terminal::interrupted()) {
                return Next::Quit;
            }
            if (host.endOfFile()) {
                return Next::Forward;
            }
            const Key key = terminal.readKey(10);
            switch (key) {
            case Key::Space:
                if (host.paused()) {
                    host.unpause();
                } else {
                    host.pause();
                }
                redraw = true;
                break;
            case Key::Left:
            case Key::Right: {
                const bool chained = seekTarget >= 0 && elapsedMs(seekAt) < kSeekChainMs;
                const int base = chained ? seekTarget : host.outputTimeMs();
                int target = base + (key == Key::Left ? -kSeekStepMs : kSeekStepMs);
                target = std::clamp(target, 0, std::max(state.lengthMs, 0));
                host.seek(target);
                seekTarget = target;
                seekAt = Clock::now();
                redraw = true;
                break;
            }
            case Key::Next:
                return Next::Forward;
            case Key::Previous:
                return Next::Backward;
            case Key::Quit:
                return Next::Quit;
            default:
                break;
            }
            if (redraw || elapsedMs(drawnAt) >= kRedrawMs) {
                draw(host, terminal, timeline, state);
                drawnAt = Clock::now();
                redraw = false;
            }
        }
    }

    void draw(PluginHost& host, Terminal& terminal, const SongTimeline& timeline,
              ScreenState& state) {
        const DeviceOutput& device = soundDevice();
        state.timeMs = host.outputTimeMs();
        state.paused = host.paused();
        state.volume = device.volume();
        // The device's own clock is the exact song time of what is heard.
        const double heardMs = device.exactOutputTime();
        state.row = timeline.rowAt(heardMs);
        const PcmLevels::Level level = levels_.at(state.timeMs);
        state.left = level.left;
        state.right = level.right;
        state.tracks.assign(static_cast<size_t>(timeline.trackCount()), 0.0);
        for (int t = 0; t < timeline.trackCount(); ++t) {
            state.tracks[static_cast<size_t>(t)] = timeline.trackActivity(t, heardMs);
        }
        screen_.draw(PlayerScreen::render(state, terminal.columns()));
    }

    const PlayOptions& options_;
    bool interactive_;
    int status_ = 0;
    PcmLevels levels_;
    PlayerScreen screen_;
};

} // namespace

int playCommand(int argc, char** argv) {
    PlayOptions options;
    std::vector<std::string> arguments;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            std::fputs(usageText(), stdout);
            return 0;
        } else if (!optionsEnded && arg == "--device") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                return usageError("play: --device needs a device name");
            }
            options.device = argv[++i];
        } else if (!optionsEnded && arg == "--start") {
            if (i + 1 >= argc || !parseNumber(argv[i + 1], 0, INT_MAX, options.startMs)) {
                return usageError("play: --start needs a time in milliseconds");
            }
            ++i;
        } else if (!optionsEnded && arg == "--volume") {
            if (i + 1 >= argc || !parseNumber(argv[i + 1], 0, 255, options.volume)) {
                return usageError("play: --volume needs a number from 0 to 255");
            }
            ++i;
        } else if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            return usageError(("play: unknown option " + arg).c_str());
        } else {
            arguments.push_back(arg);
        }
    }
    if (arguments.empty()) {
        return usageError("play: no FILE given");
    }
    std::vector<PlayListProblem> problems;
    options.files = expandPlayList(arguments, problems);
    for (const PlayListProblem& problem : problems) {
        reportError(problem.path.c_str(), problem.reason.c_str());
    }
    int status = problems.empty() ? 0 : 1;
    if (!options.files.empty()) {
        Player player(options, Terminal::interactive());
        status = std::max(status, player.run());
    }
    return Terminal::interrupted() ? 130 : status;
}

int devicesCommand(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usageText(), stdout);
            return 0;
        }
        return usageError(("devices: unexpected argument " + arg).c_str());
    }
    const std::vector<AlsaDevice::Entry> devices = AlsaDevice::list();
    if (devices.empty()) {
        reportError("devices", "no sound output devices found");
        return 1;
    }
    for (const AlsaDevice::Entry& device : devices) {
        if (device.description.empty()) {
            std::printf("%s\n", device.name.c_str());
        } else {
            std::printf("%-24s %s\n", device.name.c_str(), device.description.c_str());
        }
    }
    return 0;
}

} // namespace ombrel::cli
