// SPDX-License-Identifier: MIT
// ombrel play: songs played through a session into the sound-device
// output. The player renders the session's frames into the output's ring
// buffer a block at a time and keeps, for each block, what the session
// reported of it (BlockReports); the display shows the report of the block
// the device is playing now. On a terminal keys control it; without one,
// a line per file is printed and the files play on.

#include "cli/play/PlayCommand.h"

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/Common.h"
#include "cli/Fade.h"
#include "cli/media/Media.h"
#include "cli/play/BlockReports.h"
#include "cli/play/DeviceOutput.h"
#include "cli/play/Keys.h"
#include "cli/play/PcmLevels.h"
#include "cli/play/PlayerScreen.h"
#include "cli/platform/Files.h"
#include "cli/platform/Signals.h"
#include "cli/platform/Terminal.h"
#include "session/Session.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ombrel::cli {

namespace {

constexpr int kSeekStepMs = 5000;
constexpr int kRedrawMs = 50;
constexpr int kVolumeStep = 5;
constexpr int kSeparationStep = 10;
// Left / right presses within this time step from the target of the
// previous press rather than from what is heard.
constexpr int kSeekChainMs = 400;
// How long the rest of an escape sequence may take to arrive after its
// Esc; an Esc alone is the quit key.
constexpr int kEscapeWaitMs = 30;

// Why play() ended; run() turns it into the next file index or the end of the run.
enum class Next { Forward, Backward, Quit };

using Clock = std::chrono::steady_clock;

int elapsedMs(Clock::time_point since) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Adding 50 rounds to the nearest step: 50 % gives 12800 / 100 = 128, and 100 % gives 25550 / 100
// = 255, the device's unchanged level.
int deviceVolume(int percent) { return (std::clamp(percent, 0, 100) * 255 + 50) / 100; }

class Player {
public:
    Player(const PlayOptions& options, DeviceOutput& device, PlayView view)
        : options_(options), device_(device), view_(view), volume_(options.volumePercent),
          separation_(options.mix.separation) {}

    int run() {
        device_.setDeviceName(options_.device);
        std::optional<Terminal> terminal;
        if (view_ == PlayView::Display) {
            terminal.emplace();
        }
        const int count = static_cast<int>(options_.files.size());
        int index = 0;
        bool forward = true;
        for (bool first = true; index >= 0 && index < count && !interrupted(); first = false) {
            const std::string& path = options_.files[static_cast<size_t>(index)];
            const Start start = startSong(path, first);
            if (start == Start::NoDevice) {
                return status_; // nothing else will play either
            }
            if (start == Start::Skipped) {
                index = step(index, forward);
                continue;
            }
            ScreenState state = screenFor(index, path, screenView_);
            if (view_ == PlayView::Lines) {
                std::printf("%s\n", PlayerScreen::summaryLine(state, path).c_str());
                std::fflush(stdout);
            }
            const Next next = play(terminal ? &*terminal : nullptr, state);
            screenView_ = state.view;
            session_.reset();
            levels_.clear();
            if (next == Next::Quit) {
                break;
            }
            forward = next == Next::Forward;
            index = forward ? index + 1 : std::max(index - 1, 0);
        }
        device_.close();
        if (terminal) {
            screen_.finish();
        }
        return status_;
    }

private:
    // A message about one file; on a terminal it replaces the display of
    // the previous file, and the next display is drawn below it.
    void report(const std::string& path, const std::string& reason) {
        if (view_ == PlayView::Display) {
            screen_.clear();
        }
        reportError(path, reason);
        status_ = kExitFailure;
    }

    // The next index after a file that could not be played, keeping the
    // direction; going back past the first file turns forward again.
    static int step(int index, bool& forward) {
        // Stepping back from index 0 would give -1 and end the loop in run(); turning forward
        // gives 1.
        if (!forward && index == 0) {
            forward = true;
        }
        return forward ? index + 1 : index - 1;
    }

    static bool interrupted() { return system::EndingSignalGuard::caught() != 0; }

    enum class Start { Playing, Skipped, NoDevice };

    // Opens the song, the device at the first song, and goes to the start
    // time (the first song's). What cannot be played is reported.
    Start startSong(const std::string& path, bool first) {
        Session::Settings settings;
        settings.repeats = options_.range.repeats;
        std::string reason;
        session_ = openSong(path, settings, reason);
        if (!session_) {
            report(path, reason);
            return Start::Skipped;
        }
        MixChoice mix = options_.mix;
        mix.separation = separation_;
        if (!mix.applyTo(*session_, reason)) {
            report(path, reason);
            return Start::Skipped;
        }
        // The display shows each track's level.
        session_->setLevelsMeasured(view_ == PlayView::Display);
        if (!device_.isOpen() && device_.open(session_->rate(), 2, 16, DeviceOutput::kDefaultBufferMs, 0) < 0) {
            report("sound device \"" + options_.device + "\"", device_.lastError());
            return Start::NoDevice;
        }
        applyVolume();
        double start = 0.0;
        if (first && options_.range.startMs) {
            start = *options_.range.startMs;
            if (!startAllowed(*session_, start, reason)) {
                report(path, reason);
                return Start::Skipped;
            }
            session_->seek(start);
        }
        restartOutput(start);
        const bool known = session_->lengthKnown();
        endMs_ = options_.range.endMs.value_or(known ? session_->lengthMs() : -1.0);
        if (known && endMs_ > session_->lengthMs()) {
            endMs_ = session_->lengthMs();
        }
        fade_ = Fade{};
        if (options_.range.fadeMs > 0.0 && endMs_ >= 0.0) {
            fade_ = Fade{endMs_, options_.range.fadeMs, session_->rate()};
        }
        return Start::Playing;
    }

    ScreenState screenFor(int index, const std::string& path, ScreenView view) const {
        ScreenState state;
        state.fileIndex = index;
        state.fileCount = static_cast<int>(options_.files.size());
        state.name = baseName(path);
        state.title = session_->details().title;
        state.lengthMs = session_->lengthKnown() ? lengthMsOf(*session_) : -1;
        state.positionCount = session_->details().positions;
        state.tracks.assign(static_cast<size_t>(std::min(session_->details().tracks, kMaxTracks)), TrackView{});
        state.volumeColumn = session_->written().hasVolumeColumn();
        state.view = view;
        return state;
    }

    void restartOutput(double songMs) {
        device_.flush(static_cast<int>(songMs));
        reports_.clear();
        levels_.clear();
        reachedEnd_ = false;
    }

    // True once the song (or the part asked for) has all been rendered.
    bool renderedAll() const {
        return reachedEnd_ || session_->ended();
    }

    // Renders blocks into the output while it has room.
    void fill() {
        const int blockBytes = kBlockFrames * 4;
        int16_t block[2 * kBlockFrames];
        while (!renderedAll() && device_.canWrite() >= blockBytes) {
            const double at = session_->position().timeMs;
            size_t want = kBlockFrames;
            if (options_.range.endMs) {
                const double left = (endMs_ - at) * session_->rate() / 1000.0;
                if (left < 1.0) {
                    reachedEnd_ = true;
                    break;
                }
                want = std::min(want, static_cast<size_t>(std::ceil(left)));
            }
            const size_t got = session_->render(block, want);
            if (got == 0) {
                break;
            }
            fade_.apply(block, got, at);
            reports_.add(at, *session_);
            levels_.add(block, 2, 16, static_cast<int>(at), static_cast<int>(got));
            device_.write(reinterpret_cast<const char*>(block), static_cast<int>(got * 4));
        }
        if (renderedAll() || device_.canWrite() >= blockBytes) {
            return;
        }
        // The output is full: time to work out seek points for later seeks.
        if (!session_->seekIndexComplete()) {
            session_->buildSeekIndex(64);
        }
    }

    // Rendering runs ahead of the sound by up to the ring buffer's length, so stopping when the
    // last block is rendered would cut off the end of the song.
    bool finished() const { return renderedAll() && device_.isPlaying() == 0; }

    void seekTo(double target) {
        const double length = session_->lengthKnown() ? session_->lengthMs() : 1e300;
        target = std::clamp(target, 0.0, std::max(length, 0.0));
        if (session_->seek(target) < 0) {
            return; // too far into a song that repeats for ever: it plays on
        }
        restartOutput(target);
    }

    // A volume key also ends a mute: what it sets is heard.
    void setVolume(int percent) {
        volume_ = std::clamp(percent, 0, 100);
        muted_ = false;
        applyVolume();
    }

    void applyVolume() { device_.setVolume(muted_ ? 0 : deviceVolume(volume_)); }

    // A digit's track (0-based) muted or unmuted; a track the song has not
    // is left alone.
    void toggleMute(int track) {
        if (track < static_cast<int>(session_->details().tracks)) {
            const bool muted = (session_->controls().muted >> track & 1) != 0;
            session_->setTrackMuted(track, !muted);
        }
    }

    // The track alone (0-based), or every track again when it was alone.
    void solo(int track) {
        if (track >= static_cast<int>(session_->details().tracks)) {
            return;
        }
        const uint32_t alone = uint32_t{1} << track;
        const bool wasAlone = session_->controls().soloed == alone;
        for (int t = 0; t < kMaxTracks; ++t) {
            session_->setTrackSoloed(t, !wasAlone && t == track);
        }
    }

    // To the previous or next position of the order list: where the song
    // first reaches it (the next one on in that direction where it never
    // does).
    void jump(int step, const ScreenState& state) {
        if (!state.haveRow) {
            return;
        }
        for (int position = state.order + step; position >= 0 && position < state.positionCount; position += step) {
            if (const std::optional<double> ms = session_->jump(position)) {
                restartOutput(*ms);
                return;
            }
        }
    }

    // What a key does; a song change or the end of the run to leave the
    // song's loop.
    std::optional<Next> act(Key key, ScreenState& state) {
        if (state.soloPending) {
            // The key after an s: a digit names the track, any other key
            // does what it does.
            state.soloPending = false;
            if (const int track = trackOfKey(key); track > 0) {
                solo(track - 1);
                return std::nullopt;
            }
        }
        if (const int track = trackOfKey(key); track > 0) {
            toggleMute(track - 1);
            return std::nullopt;
        }
        switch (key) {
        case Key::Space: device_.pause(device_.paused() ? 0 : 1); break;
        case Key::Left:
        case Key::Right: {
            const bool chained = seekTarget_ >= 0 && elapsedMs(seekAt_) < kSeekChainMs;
            const double base = chained ? seekTarget_ : device_.exactOutputTime();
            seekTo(base + (key == Key::Left ? -kSeekStepMs : kSeekStepMs));
            seekTarget_ = device_.exactOutputTime();
            seekAt_ = Clock::now();
            break;
        }
        case Key::VolumeDown: setVolume(volume_ - kVolumeStep); break;
        case Key::VolumeUp: setVolume(volume_ + kVolumeStep); break;
        case Key::Mute:
            muted_ = !muted_;
            applyVolume();
            break;
        case Key::Solo: state.soloPending = true; break;
        case Key::PreviousPosition: jump(-1, state); break;
        case Key::NextPosition: jump(1, state); break;
        case Key::SeparationDown:
        case Key::SeparationUp:
            separation_ = std::clamp(separation_ + (key == Key::SeparationUp ? kSeparationStep : -kSeparationStep),
                                     MixControls::kMinSeparation, MixControls::kMaxSeparation);
            session_->setStereoSeparation(separation_);
            break;
        case Key::View: state.view = state.view == ScreenView::Pattern ? ScreenView::Compact : ScreenView::Pattern; break;
        case Key::Help: state.showKeys = !state.showKeys; break;
        case Key::Next: return Next::Forward;
        case Key::Previous: return Next::Backward;
        case Key::Quit: return Next::Quit;
        default: break;
        }
        return std::nullopt;
    }

    // The keys that came in while waiting up to `timeoutMs`; an escape
    // sequence cut short gets a moment more.
    std::vector<Key> keysOf(Terminal& terminal, int timeoutMs) {
        std::vector<Key> keys = keyReader_.read(terminal.read(timeoutMs), false);
        if (keyReader_.waiting()) {
            const std::vector<Key> rest = keyReader_.read(terminal.read(kEscapeWaitMs), true);
            keys.insert(keys.end(), rest.begin(), rest.end());
        }
        return keys;
    }

    Next play(Terminal* terminal, ScreenState& state) {
        seekTarget_ = -1.0;
        Clock::time_point drawnAt{};
        while (true) {
            if (interrupted()) {
                return Next::Quit;
            }
            fill();
            if (finished()) {
                return Next::Forward;
            }
            if (terminal == nullptr) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            bool whole = false;
            const bool holding = terminal->follow(whole);
            bool redraw = whole;
            for (const Key key : keysOf(*terminal, 10)) {
                if (const std::optional<Next> next = act(key, state)) {
                    return *next;
                }
                redraw = true;
            }
            if (holding && (redraw || elapsedMs(drawnAt) >= kRedrawMs)) {
                update(state);
                const std::vector<std::string> lines = PlayerScreen::render(state, terminal->columns(), terminal->rows());
                if (whole) {
                    screen_.drawWhole(lines);
                } else {
                    screen_.draw(lines);
                }
                drawnAt = Clock::now();
            }
        }
    }

    // The state of what is heard now: the device's clock picks the entry.
    void update(ScreenState& state) {
        const double heard = device_.exactOutputTime();
        state.timeMs = static_cast<int>(heard);
        state.paused = device_.paused();
        state.volumePercent = volume_;
        state.muted = muted_;
        state.separation = separation_;
        const PcmLevels::Level level = levels_.at(state.timeMs);
        state.left = level.left;
        state.right = level.right;
        // The marks of the tracks as set now; what they play as heard.
        const Session::Controls& controls = session_->controls();
        const std::vector<InstrumentDetails>& instruments = session_->details().instruments;
        for (size_t t = 0; t < state.tracks.size(); ++t) {
            TrackView& track = state.tracks[t];
            track = TrackView{};
            track.muted = (controls.muted >> t & 1) != 0;
            track.soloed = (controls.soloed >> t & 1) != 0;
            track.heard = (controls.heard() >> t & 1) != 0;
        }
        const BlockReports::Report* report = reports_.at(heard);
        if (report == nullptr) {
            state.haveRow = false;
            return;
        }
        const Session::Position& p = report->position;
        state.haveRow = true;
        state.order = p.order;
        state.row = p.row;
        state.repeat = p.repeat;
        state.speed = report->timing.speed;
        state.tempo = report->timing.tempo;
        for (size_t t = 0; t < state.tracks.size(); ++t) {
            const TrackNow& now = report->tracks[t];
            TrackView& track = state.tracks[t];
            track.note = now.note;
            track.instrument = now.instrument;
            if (now.instrument > 0 && static_cast<size_t>(now.instrument) <= instruments.size()) {
                track.instrumentName = oneLine(instruments[static_cast<size_t>(now.instrument) - 1].name);
            }
            track.level = std::max(now.levelLeft, now.levelRight);
        }
        if (p.pattern != state.pattern || state.cellTracks == 0) {
            showPattern(state, p.pattern);
        }
    }

    // The cells of the pattern playing, for the pattern view.
    void showPattern(ScreenState& state, int pattern) const {
        const WrittenSong song = session_->written();
        state.pattern = pattern;
        state.rows = song.rows(pattern);
        state.cellTracks = song.tracks(pattern);
        state.cells.assign(static_cast<size_t>(state.rows) * static_cast<size_t>(state.cellTracks), WrittenCell{});
        for (int row = 0; row < state.rows; ++row) {
            for (int t = 0; t < state.cellTracks; ++t) {
                song.cell(pattern, row, t, state.cells[static_cast<size_t>(row * state.cellTracks + t)]);
            }
        }
    }

    const PlayOptions& options_;
    DeviceOutput& device_;
    PlayView view_;
    int volume_;
    int status_ = 0;
    std::unique_ptr<Session> session_;
    BlockReports reports_;
    double endMs_ = -1.0;
    bool reachedEnd_ = false;
    Fade fade_;
    PcmLevels levels_;
    PlayerScreen screen_;
    KeyReader keyReader_;
    bool muted_ = false;
    // Kept from song to song, as the volume is.
    int separation_;
    ScreenView screenView_ = ScreenView::Pattern;
    // The target of the last seek key and when it came.
    double seekTarget_ = -1.0;
    Clock::time_point seekAt_{};
};

} // namespace

int playFiles(const PlayOptions& options, DeviceOutput& device, PlayView view) {
    Player player(options, device, view);
    return player.run();
}

int playCommand(int argc, char** argv) {
    CLI::App app{"ombrel play"};
    app.set_help_flag();
    bool help = false;
    bool recursive = false;
    std::vector<std::string> arguments;
    std::string volume;
    SongOptions song;
    MixOptions mix;
    PlayOptions options;
    app.add_flag("-h,--help", help);
    app.add_flag("-r,--recursive", recursive);
    app.add_option("--device", options.device);
    app.add_option("--volume", volume);
    song.addTo(app);
    mix.addTo(app);
    app.add_option("files", arguments);
    std::string message;
    if (!parseArguments(app, argc, argv, message)) {
        return usageError("play", message);
    }
    if (help) {
        std::fputs(commandHelp("play"), stdout);
        return 0;
    }
    if (arguments.empty()) {
        return usageError("play", "no FILE given");
    }
    if (options.device.empty()) {
        return usageError("play", "--device needs a device name");
    }
    long percent = options.volumePercent;
    if (!volume.empty() && !parseWholeNumber(volume, 0, 100, percent)) {
        return usageError("play", "--volume needs a percentage from 0 to 100");
    }
    options.volumePercent = static_cast<int>(percent);
    if (!song.read(options.range, message) || !mix.read(options.mix, message)) {
        return usageError("play", message);
    }
    const InputList inputs = collectInputs(arguments, recursive);
    for (const auto& [path, reason] : inputs.problems) {
        reportError(path, reason);
    }
    for (const auto& [path, reason] : inputs.skipped) {
        reportError(path, reason);
    }
    int status = inputs.problems.empty() ? 0 : kExitFailure;
    options.files = inputs.files;
    if (std::count(options.files.begin(), options.files.end(), "-") > 1) {
        return usageError("play", "stdin can be read once");
    }
    // On a terminal the display and keys, also for a job started in the
    // background, which gets them once in the foreground; standard input
    // as a song leaves no keys.
    PlayView view = PlayView::Lines;
    const bool stdinIsSong = std::find(options.files.begin(), options.files.end(), "-") != options.files.end();
    if (Terminal::available() && !stdinIsSong) {
        view = PlayView::Display;
    } else if (system::isTerminal(system::Stream::Output) && !Terminal::foreground()) {
        view = PlayView::Quiet; // a background job: the terminal is left alone
    }
    if (!options.files.empty()) {
        // The ending signals stop playback in order, the terminal restored.
        const system::EndingSignalGuard guard(Terminal::restoreFromSignal);
        DeviceOutput device;
        status = std::max(status, playFiles(options, device, view));
        if (const int signal = system::EndingSignalGuard::caught(); signal != 0) {
            return 128 + signal;
        }
    }
    return status;
}

int devicesCommand(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(commandHelp("devices"), stdout);
            return 0;
        }
        return usageError("devices", "unexpected argument " + escapeControls(arg));
    }
    std::string reason;
    const MediaModule* media = loadMedia(reason);
    if (media == nullptr) {
        reportError("devices", reason);
        return kExitFailure;
    }
    const std::vector<SoundDevice::Entry> devices = media->listSoundDevices();
    if (devices.empty()) {
        reportError("devices", "no sound output devices found");
        return kExitFailure;
    }
    for (const SoundDevice::Entry& device : devices) {
        if (device.description.empty()) {
            std::printf("%s\n", device.name.c_str());
        } else {
            std::printf("%-24s %s\n", device.name.c_str(), device.description.c_str());
        }
    }
    return 0;
}

} // namespace ombrel::cli
