// SPDX-License-Identifier: MIT
// ombrel render FILE|FOLDER... -o OUT|DIR/|- [options]: the jobs planned
// from the inputs, then rendered (several at once into a folder) while the
// ending signals are held back, so that an interrupted render removes what
// it had not finished.

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/Common.h"
#include "cli/platform/Files.h"
#include "cli/platform/Paths.h"
#include "cli/platform/Signals.h"
#include "cli/render/Renderer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

namespace ombrel::cli {

namespace {

struct RenderPlan {
    std::vector<RenderJob> jobs;
    int failures = 0; // inputs that cannot be rendered, reported already
};

// The name of a stem: the song's target without its extension, a dash and
// the two-digit track number ("song.wav", track 0: "song-01.wav").
std::string stemTarget(const std::string& target, int track) {
    const std::filesystem::path path = system::pathOf(target);
    char number[16];
    std::snprintf(number, sizeof number, "-%02d", track + 1);
    return system::textOf(path.parent_path() /
                          system::pathOf(system::textOf(path.stem()) + number + system::textOf(path.extension())));
}

// The jobs of one song: its target, or with --stems one for each of its
// tracks (the song opened to count them). False when the song cannot be
// opened (reported).
bool songJobs(const RenderOptions& options, const std::string& input, const std::string& target,
              std::vector<RenderJob>& jobs) {
    if (!options.stems) {
        jobs.push_back({input, target, -1, nullptr});
        return true;
    }
    auto source = std::make_shared<SongSource>();
    std::string reason;
    std::unique_ptr<Session> session;
    if (readSongSource(input, *source, reason)) {
        session = openSong(*source, Session::Settings{}, reason);
    }
    if (!session) {
        reportError(input, reason);
        return false;
    }
    for (int track = 0; track < session->details().tracks; ++track) {
        jobs.push_back({input, stemTarget(target, track), track, input == "-" ? source : nullptr});
    }
    return true;
}

// One job per song (or per track of each song, for stems): into the output
// folder under the song's name, or the one song to the output. Returns -1
// to go on, or the exit status.
int planJobs(const RenderOptions& options, RenderPlan& plan) {
    const InputList inputs = collectInputs(options.inputs, options.recursive);
    for (const auto& [path, reason] : inputs.problems) {
        reportError(path, reason);
        ++plan.failures;
    }
    for (const auto& [path, reason] : inputs.skipped) {
        reportError(path, reason);
    }
    if (!options.toFolder && inputs.files.size() > 1) {
        return usageError("render", "several songs need an output folder (-o DIR/)");
    }
    if (std::count(inputs.files.begin(), inputs.files.end(), "-") > 1) {
        return usageError("render", "stdin can be read once");
    }
    if (options.output == "-" && system::isTerminal(system::Stream::Output)) {
        reportError("stdout", "is a terminal: sound is not written there (redirect it, or pipe it to a player)");
        return kExitFailure;
    }
    if (!options.toFolder) {
        if (!inputs.files.empty() && !songJobs(options, inputs.files[0], options.output, plan.jobs)) {
            ++plan.failures;
        }
        return -1;
    }
    std::error_code code;
    std::filesystem::create_directories(system::pathOf(options.output), code);
    if (code) {
        reportError(options.output, "cannot create the folder: " + code.message());
        return kExitFailure;
    }
    std::string folder = options.output;
    while (folder.size() > 1 && system::isSeparator(folder.back())) {
        folder.pop_back();
    }
    std::set<std::string> targets;
    for (const std::string& input : inputs.files) {
        std::string stem = input == "-" ? "stdin" : system::textOf(system::pathOf(input).stem());
        const std::string target = folder + "/" + (stem.empty() ? "song" : stem) + options.format->extension;
        std::vector<RenderJob> jobs;
        if (!songJobs(options, input, target, jobs)) {
            ++plan.failures;
            continue;
        }
        if (!targets.insert(jobs.empty() ? target : jobs[0].target).second) {
            reportError(input, "another song of this run is written to " + escapeControls(jobs[0].target));
            ++plan.failures;
            continue;
        }
        for (size_t i = 1; i < jobs.size(); ++i) {
            targets.insert(jobs[i].target);
        }
        plan.jobs.insert(plan.jobs.end(), jobs.begin(), jobs.end());
    }
    return -1;
}

struct Totals {
    std::atomic<size_t> done{0};
    std::atomic<size_t> failed{0};
};

// Renders the jobs on up to options.jobs threads (this one among them);
// each song's line and each failure is printed as it comes.
void runJobs(const RenderOptions& options, const std::vector<RenderJob>& jobs, Totals& totals) {
    const Renderer renderer(options);
    std::mutex printing;
    std::atomic<size_t> next{0};
    const bool progress = !options.toFolder && !options.stems && jobs.size() == 1 && jobs[0].target != "-" &&
                          system::isTerminal(system::Stream::Error);
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < jobs.size();) {
            RenderResult result;
            try {
                result = renderer.run(jobs[i], progress);
            } catch (const std::bad_alloc&) {
                // On a worker thread an exception would end the process.
                result.reason = "out of memory";
            } catch (const std::exception& e) {
                result.reason = e.what();
            }
            std::lock_guard<std::mutex> lock(printing);
            if (result.ok) {
                ++totals.done;
                if (options.toFolder || options.stems) {
                    std::printf("%s -> %s (%s)\n", escapeControls(jobs[i].input).c_str(),
                                escapeControls(jobs[i].target).c_str(), formatDuration(result.renderedMs).c_str());
                    std::fflush(stdout);
                }
                continue;
            }
            ++totals.failed;
            if (!result.interrupted) {
                reportError(result.subject.empty() ? jobs[i].input : result.subject, result.reason);
            }
        }
    };
    std::vector<std::thread> workers;
    for (size_t t = 1; t < std::min<size_t>(options.jobs, jobs.size()); ++t) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // fewer workers: the ones started and this thread share the songs
        }
    }
    work();
    for (std::thread& worker : workers) {
        worker.join();
    }
}

} // namespace

int renderCommand(int argc, char** argv) {
    RenderOptions options;
    if (const int status = readRenderOptions(argc, argv, options); status >= 0) {
        return status;
    }
    RenderPlan plan;
    if (const int status = planJobs(options, plan); status >= 0) {
        return status;
    }
    Totals totals;
    {
        const system::EndingSignalGuard guard;
        runJobs(options, plan.jobs, totals);
        if (const int signal = system::EndingSignalGuard::caught(); signal != 0) {
            std::fprintf(stderr, "ombrel: render interrupted; unfinished files removed\n");
            return 128 + signal;
        }
    }
    const size_t failed = totals.failed.load() + static_cast<size_t>(plan.failures);
    if (options.toFolder || options.stems) {
        std::printf("%zu rendered, %zu failed\n", totals.done.load(), failed);
    }
    return failed > 0 ? kExitFailure : 0;
}

} // namespace ombrel::cli
