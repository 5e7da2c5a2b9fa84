// SPDX-License-Identifier: MIT
// ombrel render FILE|FOLDER... -o OUT|DIR/|- [options]: a session's frames
// from the start (or a start time) to the song's end (or an end time), as
// WAV or FLAC. Each file is written beside its target under a temporary
// name and renamed into place when it is complete.

#include "cli/AudioFile.h"
#include "cli/Commands.h"
#include "cli/Common.h"
#include "cli/Fade.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ombrel::cli {

namespace {

// The song is rendered in pieces of this many frames, about 372 ms of sound at 44100 Hz. An ending
// signal is looked for between pieces, so a larger value also means a slower reaction to Ctrl-C.
constexpr size_t kChunkFrames = 16384;

// Number of the signal that asked the run to end, 0 for none. Written by the handler and read by
// all the rendering threads, hence atomic.
std::atomic<int> endingSignal{0};

// Stores the number and nothing more, since printing, locking or removing files is not allowed
// inside a handler. Renderer::run() sees the value and cleans up.
void onEndingSignal(int signal) { endingSignal.store(signal); }

// Filled by parse() and only read afterwards, so the worker threads can share one copy without a
// lock.
struct RenderOptions {
    std::vector<std::string> inputs;
    std::string output;
    // The output names a folder: one file per song goes into it.
    bool toFolder = false;
    bool force = false;
    bool recursive = false;
    // Empty means the option was not given, which differs from 0: only a given start causes a
    // seek, and only a given end sets a frame limit.
    std::optional<double> startMs;
    std::optional<double> endMs;
    double fadeMs = 0.0;
    int rate = kDefaultRate;
    bool floating = false;
    int bits = 16;
    int level = 5;
    // Extra rounds of the loop; -1 is for ever, which parse() accepts only together with an end
    // time.
    int repeats = 0;
    bool tags = true;
    bool flac = false;
    unsigned jobs = 1;
};

struct Job {
    std::string input;
    std::string target; // "-": stdout
};

// Ignores case by lowering the text but not the suffix, so the suffix must be passed in lower
// case: "SONG.WAV" ends with ".wav". The cast to unsigned char is needed because tolower is
// undefined for negative values.
bool endsWith(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) {
        return false;
    }
    for (size_t i = 0; i < suffix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[text.size() - suffix.size() + i])) != suffix[i]) {
            return false;
        }
    }
    return true;
}

// The temporary file is made in this folder so that it can be renamed onto the target, which does
// not work across file systems. "out/a.wav" gives "out", "a.wav" gives "." and "/a.wav" gives "/".
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Used for stdout, which has no target folder of its own. A TMPDIR that is set but empty counts as
// not set.
std::string temporaryFolder() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

// Redraws one line by starting with a carriage return and ending without a newline; the caller
// ends the line. At 15000 of 60000 ms the fraction is 0.25, which gives 7 '#' (7.5 cut down), 23
// '-' and 25%.
void drawProgress(double timeMs, double lengthMs) {
    constexpr int kWidth = 30;
    // A length of 0 counts as finished, which avoids a division by zero.
    double fraction = lengthMs > 0 ? timeMs / lengthMs : 1.0;
    fraction = std::clamp(fraction, 0.0, 1.0);
    const int filled = static_cast<int>(fraction * kWidth);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), '-');
    std::fprintf(stderr, "\r[%s] %3d%%  %s / %s", bar.c_str(), static_cast<int>(fraction * 100),
                 formatDuration(timeMs).c_str(), formatDuration(lengthMs).c_str());
    std::fflush(stderr);
}

// One object serves all threads at once. That works because run() keeps its state in local
// variables and only reads the options; a member that run() changes would need a lock.
class Renderer {
public:
    explicit Renderer(const RenderOptions& options) : options_(options) {}

    // Renders one job; false with the reason.
    bool run(const Job& job, bool progress, double& renderedMs, std::string& subject, std::string& reason) {
        // The subject is what an error message names. It starts as the input and is switched to
        // the output wherever the output is at fault.
        subject = job.input;
        if (endingSignal.load() != 0) {
            // Jobs taken after a signal end here without opening anything. The worker loop in
            // renderCommand() compares against this exact text to stay silent, so the two must
            // match.
            reason = "interrupted";
            return false;
        }
        if (job.target != "-") {
            struct stat target {};
            // When stat fails, the target is taken as not there yet and the checks inside are
            // passed over.
            if (stat(job.target.c_str(), &target) == 0) {
                struct stat input {};
                // Device and inode are compared rather than names, so the input is recognised
                // through a link or another spelling of its path. The test comes before the
                // --force one, so --force cannot override it.
                if (job.input != "-" && stat(job.input.c_str(), &input) == 0 && input.st_dev == target.st_dev &&
                    input.st_ino == target.st_ino) {
                    subject = job.target;
                    reason = "is the input: refused";
                    return false;
                }
                if (S_ISDIR(target.st_mode)) {
                    subject = job.target;
                    reason = "is a folder";
                    return false;
                }
                // Refusing here saves a whole render. The same flag is handed to commit() at the
                // end as well, as a file can appear in the meantime.
                if (!options_.force) {
                    subject = job.target;
                    reason = "the file exists (--force replaces it)";
                    return false;
                }
            }
        }

        Session::Settings settings;
        settings.rate = options_.rate;
        settings.repeats = options_.repeats;
        std::unique_ptr<Session> session = openSong(job.input, settings, reason);
        if (!session) {
            return false;
        }
        const bool known = session->lengthKnown();
        const double length = session->lengthMs();
        const double start = options_.startMs.value_or(0.0);
        // A start exactly at the end is refused too, as no frame would be left to write.
        if (options_.startMs && known && start >= length) {
            reason = "the start " + formatDuration(start) + " is past the song's end (" + formatDuration(length) + ")";
            return false;
        }
        if (options_.startMs) {
            session->seek(start);
        }
        double end = options_.endMs.value_or(known ? length : 0.0);
        // An end past the song is pulled back: with a length of 180000 ms, --end 200000 becomes
        // 180000.
        if (known) {
            end = std::min(end, length);
        }
        int64_t framesLeft = -1; // no limit: to the song's end
        if (options_.endMs) {
            // From 90000 to 120000 ms at 44100 Hz this is 1323000 frames. The lower bound of 0
            // matters because a negative count would be read below as "no limit".
            framesLeft = std::max<int64_t>(0, std::llround((end - start) * options_.rate / 1000.0));
        }
        // The fade works in song time, not in time since the start of the output. With an end of
        // 120000 ms and a fade of 5000 ms, the gain begins to fall at 115000 ms even when --start
        // is given.
        Fade fade;
        fade.endMs = end;
        fade.lengthMs = options_.fadeMs;
        fade.rate = options_.rate;

        AudioFormat format;
        format.flac = options_.flac;
        format.rate = options_.rate;
        format.floating = options_.floating;
        format.bits = options_.bits;
        format.flacLevel = options_.level;
        AudioFile file;
        // The file is created before any sound is rendered, so a folder that cannot be written to
        // fails at once.
        const std::string folder = job.target == "-" ? temporaryFolder() : folderOf(job.target);
        if (!file.create(folder, format, reason)) {
            subject = job.target == "-" ? folder : job.target;
            return false;
        }
        if (options_.tags) {
            std::string comment;
            for (const InstrumentDetails& in : session->details().instruments) {
                // Names that are empty or all spaces are left out; the others are joined with one
                // name per line.
                if (in.name.find_first_not_of(' ') != std::string::npos) {
                    comment += (comment.empty() ? "" : "\n") + in.name;
                }
            }
            file.setTags(session->details().title, comment);
        }

        // Two samples per frame, left and right interleaved. The float buffer stays empty unless
        // --float asks for it.
        std::vector<int16_t> pcm(2 * kChunkFrames);
        std::vector<float> floats(options_.floating ? 2 * kChunkFrames : 0);
        // Measured from the start time, because the progress below counts rendered frames: from
        // 90000 ms into a song of 180000 ms the bar runs to 90000.
        const double shownLength = options_.endMs || !known ? end - start : length - start;
        int64_t framesDone = 0;
        int lastDrawn = -1;
        // A limit counts down to 0 and ends the loop; without one the value stays -1 and the loop
        // ends when the session gives no more frames.
        while (framesLeft != 0) {
            if (endingSignal.load() != 0) {
                file.discard();
                reason = "interrupted";
                return false;
            }
            size_t want = kChunkFrames;
            if (framesLeft > 0) {
                want = static_cast<size_t>(std::min<int64_t>(framesLeft, static_cast<int64_t>(want)));
            }
            // Must be read before render(), which moves the position on; the fade needs the song
            // time of the first frame of this piece.
            const double atMs = session->position().timeMs;
            size_t got = 0;
            bool written = false;
            if (options_.floating) {
                got = session->render(floats.data(), want);
                fade.apply(floats.data(), got, atMs);
                // No frames counts as written, so that the end of the song reaches the break below
                // instead of the failure branch.
                written = got == 0 || file.write(floats.data(), got);
            } else {
                got = session->render(pcm.data(), want);
                fade.apply(pcm.data(), got, atMs);
                written = got == 0 || file.write(pcm.data(), got);
            }
            if (!written) {
                subject = job.target == "-" ? "stdout" : job.target;
                reason = file.failure();
                file.discard();
                return false;
            }
            if (got == 0) {
                break;
            }
            framesDone += static_cast<int64_t>(got);
            if (framesLeft > 0) {
                framesLeft -= static_cast<int64_t>(got);
            }
            const double doneMs = static_cast<double>(framesDone) * 1000.0 / options_.rate;
            // Draws at most once per 250 ms of song. At 44100 Hz each piece crosses such a step;
            // at 192000 Hz a piece is about 85 ms, so roughly every third one draws.
            if (progress && static_cast<int>(doneMs / 250) != lastDrawn) {
                lastDrawn = static_cast<int>(doneMs / 250);
                drawProgress(doneMs, shownLength);
            }
        }
        renderedMs = static_cast<double>(framesDone) * 1000.0 / options_.rate;
        if (progress) {
            // Passing the same time twice shows a full bar, even if the song stopped short of the
            // length expected.
            drawProgress(renderedMs, renderedMs);
            std::fputc('\n', stderr);
        }
        // For stdout the sound has so far gone to a temporary file and is handed over only now, so
        // a render that fails earlier sends nothing down the pipe.
        const bool ok = job.target == "-" ? file.commitTo(STDOUT_FILENO, reason)
                                          : file.commit(job.target, options_.force, reason);
        if (!ok) {
            subject = job.target == "-" ? "stdout" : job.target;
        }
        return ok;
    }

private:
    // A reference, not a copy: the options must outlive the renderer.
    const RenderOptions& options_;
};

// Parses the options; returns -1 to go on, or the exit status.
int parse(int argc, char** argv, RenderOptions& options) {
    CLI::App app{"ombrel render"};
    app.set_help_flag();
    bool help = false;
    // Times are taken as text so that parseTime() can read their units; an empty text means the
    // option was not given.
    std::string start, end, fade, format;
    // Signed, so that a negative count can be refused below; 0 stands for "not given" and picks
    // the number of cores.
    int jobs = 0;
    bool noTags = false;
    bool withTags = false;
    app.add_flag("-h,--help", help);
    app.add_option("-o,--output", options.output);
    app.add_flag("-f,--force", options.force);
    app.add_flag("-r,--recursive", options.recursive);
    app.add_option("--start", start);
    app.add_option("--end", end);
    app.add_option("--fade", fade);
    app.add_option("--rate", options.rate);
    app.add_flag("--float", options.floating);
    app.add_option("--bits", options.bits);
    app.add_option("--level", options.level);
    app.add_option("--repeat", options.repeats);
    app.add_flag("--tags", withTags);
    app.add_flag("--no-tags", noTags);
    app.add_option("--format", format);
    app.add_option("-j,--jobs", jobs);
    app.add_option("files", options.inputs);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return usageError(std::string("render: ") + e.what());
    }
    if (help) {
        std::fputs(commandHelp("render"), stdout);
        return 0;
    }
    if (options.inputs.empty()) {
        return usageError("render: no FILE given");
    }
    if (options.output.empty()) {
        return usageError("render: no output given (-o OUT.wav, -o DIR/ or -o -)");
    }
    auto time = [](const std::string& name, const std::string& text, std::optional<double>& out) {
        if (!text.empty() || false) {
            out = parseTime(text);
            if (!out) {
                return false;
            }
        }
        (void)name;
        return true;
    };
    if (!time("--start", start, options.startMs)) {
        return usageError("render: --start needs a time (90 ms, 90.5s, 1:30, 1:30.250)");
    }
    if (!time("--end", end, options.endMs)) {
        return usageError("render: --end needs a time (90 ms, 90.5s, 1:30, 1:30.250)");
    }
    if (!fade.empty()) {
        // A value ending in a digit gets an "s", as a bare number would otherwise be read as
        // milliseconds: "5" becomes "5s", which is 5000 ms. "500ms" ends in a letter and is passed
        // on as it is.
        std::optional<double> seconds = parseTime(fade + (std::isdigit(static_cast<unsigned char>(fade.back())) ? "s" : ""));
        if (!seconds) {
            return usageError("render: --fade needs a number of seconds");
        }
        options.fadeMs = *seconds;
    }
    if (options.startMs && options.endMs && *options.endMs <= *options.startMs) {
        return usageError("render: --end must come after --start");
    }
    if (!Session::rateSupported(options.rate)) {
        return usageError("render: --rate must be from " + std::to_string(kLowestRate) + " to " +
                          std::to_string(kHighestRate));
    }
    if (options.bits != 16 && options.bits != 24) {
        return usageError("render: --bits must be 16 or 24");
    }
    if (options.level < 0 || options.level > 8) {
        return usageError("render: --level must be from 0 to 8");
    }
    if (options.repeats < -1) {
        return usageError("render: --repeat must be a count, or -1 for ever");
    }
    if (options.repeats == -1 && !options.endMs) {
        return usageError("render: --repeat -1 never ends: give --end");
    }

    std::error_code folderCheck;
    // A folder is meant when the text ends in a slash or names an existing folder. The error code
    // form of is_directory returns false for a path it cannot look at instead of throwing; back()
    // relies on the check above that the output is not empty.
    options.toFolder = options.output != "-" && (options.output.back() == '/' ||
                                                 std::filesystem::is_directory(options.output, folderCheck));
    const bool toFolder = options.toFolder;
    if (format.empty()) {
        // A folder and stdout have no file ending to go by, so they default to WAV.
        if (toFolder || options.output == "-" || endsWith(options.output, ".wav")) {
            format = "wav";
        } else if (endsWith(options.output, ".flac")) {
            format = "flac";
        } else {
            return usageError("render: the output must end in .wav or .flac (or give --format)");
        }
    } else if (format != "wav" && format != "flac") {
        return usageError("render: --format must be wav or flac");
    } else if (!toFolder && options.output != "-" &&
               ((format == "wav" && endsWith(options.output, ".flac")) ||
                (format == "flac" && endsWith(options.output, ".wav")))) {
        // Only a direct contradiction is refused, such as --format wav with "a.flac"; any other
        // ending is accepted once the format is given.
        return usageError("render: --format " + format + " does not match the output's name");
    }
    // Set before the checks below, which decide on tags, sample type and level by it.
    options.flac = format == "flac";
    if (withTags && noTags) {
        return usageError("render: --tags and --no-tags exclude each other");
    }
    // A FLAC carries its tags by default; a WAV only when asked, so that by
    // default it is the plain file every earlier render wrote.
    options.tags = withTags || (options.flac && !noTags);
    if (options.flac && options.floating) {
        return usageError("render: FLAC holds integer samples: --float needs a WAV output");
    }
    if (options.floating && options.bits != 16) {
        return usageError("render: --float and --bits exclude each other");
    }
    if (!options.flac && options.level != 5) {
        return usageError("render: --level is for FLAC outputs");
    }
    // The system may report 0 cores when it does not know the number; at least one song must still
    // be rendered at a time.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    if (jobs < 0) {
        return usageError("render: --jobs must be 1 or more");
    }
    options.jobs = jobs == 0 ? cores : static_cast<unsigned>(jobs);
    return -1;
}

} // namespace

// Checks arguments and collects inputs first, then plans one job per song, and only after that
// installs the signal handlers and starts the threads. A single file or stdout is a run with one
// job.
int renderCommand(int argc, char** argv) {
    RenderOptions options;
    if (const int status = parse(argc, argv, options); status >= 0) {
        return status;
    }
    const bool toFolder = options.toFolder;
    const InputList inputs = collectInputs(options.inputs, options.recursive);
    int status = 0;
    for (const auto& [path, reason] : inputs.problems) {
        reportError(path, reason);
        status = kExitFailure;
    }
    for (const auto& [path, reason] : inputs.skipped) {
        reportError(path, reason);
    }
    // Counts files after the folders have been walked, so one folder holding two songs also needs
    // an output folder.
    if (!toFolder && inputs.files.size() > 1) {
        return usageError("render: several songs need an output folder (-o DIR/)");
    }
    if (options.output == "-" && isatty(STDOUT_FILENO) != 0) {
        reportError("stdout", "is a terminal: sound is not written there (redirect it, or pipe it to a player)");
        return kExitFailure;
    }
    // The first job would use stdin up and leave nothing for a second.
    if (std::count(inputs.files.begin(), inputs.files.end(), "-") > 1) {
        return usageError("render: stdin can be read once");
    }

    std::vector<Job> jobs;
    std::set<std::string> targets;
    std::vector<std::pair<std::string, std::string>> refused;
    if (toFolder) {
        std::error_code code;
        // Makes missing parent folders too, and an existing folder is no error.
        std::filesystem::create_directories(options.output, code);
        if (code) {
            reportError(options.output, "cannot create the folder: " + code.message());
            return kExitFailure;
        }
        std::string folder = options.output;
        // Cuts trailing slashes, "wav//" to "wav", but leaves a lone "/" so that the root does not
        // become an empty path.
        while (folder.size() > 1 && folder.back() == '/') {
            folder.pop_back();
        }
        for (const std::string& input : inputs.files) {
            // Drops the folder and the last ending: "a/song.dtm" becomes "song".
            std::string stem = input == "-" ? "stdin" : std::filesystem::path(input).stem().string();
            if (stem.empty()) {
                stem = "song";
            }
            const std::string target = folder + "/" + stem + (options.flac ? ".flac" : ".wav");
            // The first song to claim a name keeps it. With a/song.dtm and b/song.dtm both lead to
            // song.wav, and without this test two threads could be producing the same target at
            // the same time.
            if (!targets.insert(target).second) {
                refused.emplace_back(input, "another song of this run is written to " + escapeControls(target));
                continue;
            }
            jobs.push_back({input, target});
        }
    } else if (!inputs.files.empty()) {
        jobs.push_back({inputs.files[0], options.output});
    }

    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    sigemptyset(&action.sa_mask);
    struct sigaction oldInt {}, oldTerm {}, oldHup {}, oldPipe {}, oldSize {};
    // The earlier handlers are saved here and put back after the last thread has ended.
    sigaction(SIGINT, &action, &oldInt);
    sigaction(SIGTERM, &action, &oldTerm);
    sigaction(SIGHUP, &action, &oldHup);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    // Writing to a pipe whose reader has gone then returns an error instead of ending the process,
    // so the failure can be reported and the temporary file dealt with.
    sigaction(SIGPIPE, &ignore, &oldPipe);
    // Past a file size limit a write fails (EFBIG) instead of ending the
    // process, so that the partial file is removed.
    sigaction(SIGXFSZ, &ignore, &oldSize);

    for (const auto& [path, reason] : refused) {
        reportError(path, reason);
        status = kExitFailure;
    }

    Renderer renderer(options);
    std::mutex printMutex;
    // Index of the next job to take. Each thread draws its own number from it, so no job is
    // rendered twice.
    std::atomic<size_t> next{0};
    std::atomic<size_t> done{0};
    // Starts with the songs refused above, which never become jobs but belong in the summary.
    std::atomic<size_t> failed{refused.size()};
    // The bar redraws a single line, so it is kept to single-file runs; threads drawing at once
    // would overwrite each other.
    const bool progress = !toFolder && jobs.size() == 1 && jobs[0].target != "-" && isatty(STDERR_FILENO) != 0;
    auto work = [&] {
        while (true) {
            const size_t i = next.fetch_add(1);
            if (i >= jobs.size()) {
                return;
            }
            double renderedMs = 0.0;
            std::string subject;
            std::string reason;
            bool ok = false;
            try {
                ok = renderer.run(jobs[i], progress, renderedMs, subject, reason);
            } catch (const std::bad_alloc&) {
                // On a worker thread an exception would end the process.
                reason = "out of memory";
            } catch (const std::exception& e) {
                reason = e.what();
            }
            // Taken after the render has finished, so songs run in parallel and only the reporting
            // is one at a time.
            std::lock_guard<std::mutex> lock(printMutex);
            if (ok) {
                ++done;
                if (toFolder) {
                    std::printf("%s -> %s (%s)\n", escapeControls(jobs[i].input).c_str(),
                                escapeControls(jobs[i].target).c_str(), formatDuration(renderedMs).c_str());
                    std::fflush(stdout);
                }
            } else {
                ++failed;
                // After a signal many jobs can end this way; one message at the end covers them
                // all.
                if (reason != "interrupted") {
                    reportError(subject, reason);
                }
            }
        }
    };
    std::vector<std::thread> workers;
    // No more threads than songs: -j 8 with 3 songs gives 3. Without jobs this is 0, no worker
    // starts, and work() returns at once.
    const size_t threads = std::min<size_t>(options.jobs, jobs.size());
    // Counts from 1 because the calling thread does its own share by running work() itself.
    for (size_t t = 1; t < threads; ++t) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // fewer workers: the ones started and this thread share the songs
        }
    }
    work();
    for (std::thread& worker : workers) {
        // The workers use this function's local variables by reference, so they must have ended
        // before it returns; the counters are final from here on.
        worker.join();
    }

    // Put back only after all the threads have ended, so that a signal during a render is still
    // handled by the cleanup above.
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGHUP, &oldHup, nullptr);
    sigaction(SIGPIPE, &oldPipe, nullptr);
    sigaction(SIGXFSZ, &oldSize, nullptr);
    // A signal outweighs any other result: SIGINT is 2 and gives 130, SIGTERM is 15 and gives 143.
    if (const int signal = endingSignal.load(); signal != 0) {
        std::fprintf(stderr, "ombrel: render interrupted; unfinished files removed\n");
        return 128 + signal;
    }
    if (toFolder) {
        // The failed count takes in folder problems as well as songs, so it can be above 0
        // although each song found was rendered.
        std::printf("%zu rendered, %zu failed\n", done.load(), failed.load() + inputs.problems.size());
    }
    if (failed.load() > 0) {
        status = kExitFailure;
    }
    return status;
}

} // namespace ombrel::cli
