// SPDX-License-Identifier: MIT
#include "cli/render/Renderer.h"

#include "cli/Commands.h"
#include "cli/Common.h"
#include "cli/Fade.h"
#include "cli/platform/Files.h"
#include "cli/platform/OutputFile.h"
#include "cli/platform/Paths.h"
#include "cli/platform/Signals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace ombrel::cli {

namespace {

constexpr size_t kChunkFrames = 16384;

std::string folderOf(const std::string& path) {
    const size_t slash = system::lastSeparator(path);
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

void drawProgress(double timeMs, double lengthMs) {
    constexpr int kWidth = 30;
    const double fraction = std::clamp(lengthMs > 0 ? timeMs / lengthMs : 1.0, 0.0, 1.0);
    const int filled = static_cast<int>(fraction * kWidth);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), '-');
    std::fprintf(stderr, "\r[%s] %3d%%  %s / %s", bar.c_str(), static_cast<int>(fraction * 100),
                 formatDuration(timeMs).c_str(), formatDuration(lengthMs).c_str());
    std::fflush(stderr);
}

// The instrument names that are not blank, one a line.
std::string instrumentNames(const SongDetails& details) {
    std::string names;
    for (const InstrumentDetails& in : details.instruments) {
        if (in.name.find_first_not_of(' ') != std::string::npos) {
            names += (names.empty() ? "" : "\n") + in.name;
        }
    }
    return names;
}

} // namespace

// The song at its start, what of it is rendered, and the sound file's
// format.
struct Renderer::Song {
    std::unique_ptr<Session> session;
    int64_t framesLeft = -1; // -1: to the song's end
    Fade fade;
    double shownLengthMs = 0.0; // for the progress bar
    SoundFormat format;
};

// Where the file's bytes go, and its writer.
struct Renderer::Output {
    std::unique_ptr<system::OutputFile> file; // the file, or the whole file for standard output
    std::unique_ptr<system::StandardOutput> stream;
    std::unique_ptr<SoundWriter> writer;
};

RenderResult Renderer::run(const RenderJob& job, bool progress) const {
    RenderResult result;
    result.subject = job.input;
    if (system::EndingSignalGuard::caught() != 0) {
        result.interrupted = true;
        return result;
    }
    Song song;
    if (!targetAllowed(job, result) || !openSongAtStart(job, song, result)) {
        return result;
    }
    // From here on, what fails is the output.
    result.subject = job.target == "-" ? "stdout" : job.target;
    Output output;
    result.ok = openOutput(job, song, output, result) && renderFrames(song, output, progress, result) &&
                complete(job, output, result);
    return result;
}

bool Renderer::targetAllowed(const RenderJob& job, RenderResult& result) const {
    std::error_code code;
    if (job.target == "-" || !std::filesystem::exists(std::filesystem::symlink_status(system::pathOf(job.target), code))) {
        return true;
    }
    result.subject = job.target;
    if (job.input != "-" && system::sameFile(job.input, job.target)) {
        result.reason = "is the input: refused";
    } else if (std::filesystem::is_directory(system::pathOf(job.target), code)) {
        result.reason = "is a folder";
    } else if (!options_.force) {
        result.reason = "the file exists (--force replaces it)";
    } else {
        return true;
    }
    return false;
}

bool Renderer::openSongAtStart(const RenderJob& job, Song& song, RenderResult& result) const {
    const SongRange& range = options_.range;
    Session::Settings settings;
    settings.rate = options_.rate;
    settings.repeats = range.repeats;
    SongSource read;
    if (!job.source && !readSongSource(job.input, read, result.reason)) {
        return false;
    }
    const SongSource& source = job.source ? *job.source : read;
    song.session = openSong(source, settings, result.reason);
    if (!song.session) {
        return false;
    }
    Session& session = *song.session;
    if (!options_.mix.applyTo(session, result.reason)) {
        return false;
    }
    if (job.stem >= 0) {
        session.setTrackSoloed(job.stem, true);
    }
    const bool known = session.lengthKnown();
    const double length = session.lengthMs();
    const double start = range.startMs.value_or(0.0);
    if (range.startMs) {
        if (!startAllowed(session, start, result.reason)) {
            return false;
        }
        session.seek(start);
    }
    const double end = known ? std::min(range.endMs.value_or(length), length) : range.endMs.value_or(0.0);
    if (range.endMs) {
        song.framesLeft = std::max<int64_t>(0, std::llround((end - start) * options_.rate / 1000.0));
    }
    song.fade = Fade{end, range.fadeMs, options_.rate};
    song.shownLengthMs = end - start;

    SoundFormat& format = song.format;
    format.rate = options_.rate;
    format.sample = options_.sample;
    format.level = options_.level;
    if (options_.tags) {
        format.title = session.details().title;
        format.comment = instrumentNames(session.details());
    }
    // A song that never ends gives exactly the frames up to the end time;
    // one that ends gives the frames the session counts (from its start,
    // the starting block and its length; after a seek, the starting block
    // and the rest of it), or fewer, up to the end time.
    format.framesExact = true;
    if (!known) {
        format.frames = static_cast<uint64_t>(song.framesLeft);
    } else {
        const int64_t whole = range.startMs ? session.framesLeft() : session.frameCount();
        format.frames = static_cast<uint64_t>(song.framesLeft >= 0 ? std::min(song.framesLeft, whole) : whole);
    }
    return true;
}

bool Renderer::openOutput(const RenderJob& job, const Song& song, Output& output, RenderResult& result) const {
    const bool toStdout = job.target == "-";
    OutputSink* sink = nullptr;
    if (toStdout && options_.format->streams && song.format.framesExact) {
        // The header holds the sizes from the start: the file goes out as
        // it is rendered.
        output.stream = std::make_unique<system::StandardOutput>();
        sink = output.stream.get();
    } else {
        output.file = std::make_unique<system::OutputFile>();
        const std::string folder = toStdout ? system::temporaryFolder() : folderOf(job.target);
        if (!output.file->create(folder, result.reason)) {
            result.subject = toStdout ? folder : job.target;
            return false;
        }
        sink = output.file.get();
    }
    output.writer = options_.format->open(*sink, song.format, result.reason);
    return output.writer != nullptr;
}

bool Renderer::renderFrames(Song& song, Output& output, bool progress, RenderResult& result) const {
    Session& session = *song.session;
    const bool floating = options_.sample == SampleType::Float;
    std::vector<int16_t> pcm(floating ? 0 : 2 * kChunkFrames);
    std::vector<float> floats(floating ? 2 * kChunkFrames : 0);
    int64_t done = 0;
    int lastDrawn = -1;
    for (int64_t left = song.framesLeft; left != 0;) {
        if (system::EndingSignalGuard::caught() != 0) {
            result.interrupted = true;
            return false;
        }
        const size_t want = left > 0 ? static_cast<size_t>(std::min<int64_t>(left, kChunkFrames)) : kChunkFrames;
        const double atMs = session.position().timeMs;
        size_t got = 0;
        bool written = true;
        if (floating) {
            got = session.render(floats.data(), want);
            song.fade.apply(floats.data(), got, atMs);
            written = got == 0 || output.writer->write(floats.data(), got);
        } else {
            got = session.render(pcm.data(), want);
            song.fade.apply(pcm.data(), got, atMs);
            written = got == 0 || output.writer->write(pcm.data(), got);
        }
        if (!written) {
            result.reason = output.writer->failure();
            return false;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<int64_t>(got);
        left -= left > 0 ? static_cast<int64_t>(got) : 0;
        const double doneMs = static_cast<double>(done) * 1000.0 / options_.rate;
        if (progress && static_cast<int>(doneMs / 250) != lastDrawn) {
            lastDrawn = static_cast<int>(doneMs / 250);
            drawProgress(doneMs, song.shownLengthMs);
        }
    }
    result.renderedMs = static_cast<double>(done) * 1000.0 / options_.rate;
    if (progress) {
        drawProgress(result.renderedMs, result.renderedMs);
        std::fputc('\n', stderr);
    }
    return true;
}

bool Renderer::complete(const RenderJob& job, Output& output, RenderResult& result) const {
    const bool toStdout = job.target == "-";
    if (!output.writer->finish()) {
        result.reason = output.writer->failure();
        return false;
    }
    if (output.stream) {
        if (!output.stream->flush()) {
            result.reason = output.stream->failure();
            return false;
        }
        return true;
    }
    if (!toStdout) {
        return output.file->commit(job.target, options_.force, result.reason);
    }
    // The whole file, complete, to standard output.
    system::StandardOutput stream;
    if (!output.file->copyTo(stream, result.reason)) {
        return false;
    }
    if (!stream.flush()) {
        result.reason = stream.failure();
        return false;
    }
    return true;
}

} // namespace ombrel::cli
