// SPDX-License-Identifier: MIT
#include "cli/render/RenderOptions.h"

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/platform/Paths.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace ombrel::cli {

namespace {

// The arguments as given.
struct Arguments {
    std::vector<std::string> inputs;
    std::string output, rate, bits, level, format, jobs;
    bool help = false, force = false, recursive = false, floating = false, tags = false, noTags = false;
    bool stems = false;
    SongOptions song;
    MixOptions mix;
};

void declare(CLI::App& app, Arguments& a) {
    app.set_help_flag();
    app.add_flag("-h,--help", a.help);
    app.add_option("-o,--output", a.output);
    app.add_flag("-f,--force", a.force);
    app.add_flag("-r,--recursive", a.recursive);
    a.song.addTo(app);
    a.mix.addTo(app);
    app.add_flag("--stems", a.stems);
    app.add_option("--rate", a.rate);
    app.add_flag("--float", a.floating);
    app.add_option("--bits", a.bits);
    app.add_option("--level", a.level);
    app.add_flag("--tags", a.tags);
    app.add_flag("--no-tags", a.noTags);
    app.add_option("--format", a.format);
    app.add_option("-j,--jobs", a.jobs);
    app.add_option("files", a.inputs);
}

// The names of the formats that allow something, for messages.
std::string formatsWhere(bool OutputFormat::*allows) {
    std::string names;
    for (const OutputFormat& format : outputFormats()) {
        if (format.*allows) {
            names += (names.empty() ? "" : " or ") + std::string(format.name);
        }
    }
    return names;
}

bool readSong(const Arguments& a, RenderOptions& options, std::string& message) {
    if (!a.song.read(options.range, message)) {
        return false;
    }
    if (options.range.repeats == -1 && !options.range.endMs) {
        message = "--repeat -1 never ends: give --end";
        return false;
    }
    return true;
}

bool readMix(const Arguments& a, RenderOptions& options, std::string& message) {
    if (!a.mix.read(options.mix, message)) {
        return false;
    }
    options.stems = a.stems;
    if (a.stems && a.output == "-") {
        message = "--stems writes a file per track: give -o FILE or -o DIR/, not -o -";
        return false;
    }
    if (a.stems && a.mix.choosesTracks()) {
        message = "--stems and --mute or --solo exclude each other (each stem is one track alone)";
        return false;
    }
    return true;
}

bool readSamples(const Arguments& a, RenderOptions& options, std::string& message) {
    long value = 0;
    if (!a.rate.empty()) {
        if (!parseWholeNumber(a.rate, kLowestRate, kHighestRate, value)) {
            message = "--rate needs a rate from " + std::to_string(kLowestRate) + " to " +
                      std::to_string(kHighestRate) + " (Hz)";
            return false;
        }
        options.rate = static_cast<int>(value);
    }
    if (!a.bits.empty()) {
        if (!parseWholeNumber(a.bits, 16, 24, value) || (value != 16 && value != 24)) {
            message = "--bits needs 16 or 24";
            return false;
        }
        if (a.floating) {
            message = "--float and --bits exclude each other";
            return false;
        }
        options.sample = value == 24 ? SampleType::Pcm24 : SampleType::Pcm16;
    }
    if (a.floating) {
        options.sample = SampleType::Float;
    }
    if (!a.level.empty()) {
        if (!parseWholeNumber(a.level, 0, 8, value)) {
            message = "--level needs a level from 0 to 8";
            return false;
        }
        options.level = static_cast<int>(value);
    }
    return true;
}

// The format: --format, else the output's ending (a folder or standard
// output: the first of the table); then what it allows.
bool chooseFormat(const Arguments& a, RenderOptions& options, std::string& message) {
    const bool named = !options.toFolder && options.output != "-";
    const OutputFormat* byName = named ? outputFormatOfPath(options.output) : nullptr;
    if (!a.format.empty()) {
        options.format = outputFormatNamed(a.format);
        if (options.format == nullptr) {
            message = "--format needs " + outputFormatNames();
            return false;
        }
        if (byName != nullptr && byName != options.format) {
            message = "--format " + a.format + " does not match the output's name";
            return false;
        }
    } else if (named) {
        options.format = byName;
        if (options.format == nullptr) {
            message = "the output's name must end in " + outputFormatEndings() + " (or give --format)";
            return false;
        }
    } else {
        options.format = &outputFormats()[0];
    }
    if (options.sample == SampleType::Float && !options.format->floatAllowed) {
        message = std::string(options.format->name) + " holds integer samples: --float is for " +
                  formatsWhere(&OutputFormat::floatAllowed) + " outputs";
        return false;
    }
    if (!a.level.empty() && !options.format->levelAllowed) {
        message = "--level is for " + formatsWhere(&OutputFormat::levelAllowed) + " outputs";
        return false;
    }
    if (a.tags && a.noTags) {
        message = "--tags and --no-tags exclude each other";
        return false;
    }
    options.tags = a.tags || (options.format->tagsByDefault && !a.noTags);
    return true;
}

bool readJobs(const Arguments& a, RenderOptions& options, std::string& message) {
    options.jobs = std::max(1u, std::thread::hardware_concurrency());
    if (a.jobs.empty()) {
        return true;
    }
    long jobs = 0;
    if (!parseWholeNumber(a.jobs, 1, 4096, jobs)) {
        message = "--jobs needs a count of songs rendered at once, 1 or more";
        return false;
    }
    options.jobs = static_cast<unsigned>(jobs);
    return true;
}

} // namespace

int readRenderOptions(int argc, char** argv, RenderOptions& options) {
    CLI::App app{"ombrel render"};
    Arguments a;
    declare(app, a);
    std::string message;
    if (!parseArguments(app, argc, argv, message)) {
        return usageError("render", message);
    }
    if (a.help) {
        std::fputs(commandHelp("render"), stdout);
        return 0;
    }
    if (a.inputs.empty()) {
        return usageError("render", "no FILE given");
    }
    if (a.output.empty()) {
        return usageError("render", "no output given (-o OUT.wav, -o DIR/ or -o -)");
    }
    options.inputs = a.inputs;
    options.output = a.output;
    options.force = a.force;
    options.recursive = a.recursive;
    std::error_code folderCheck;
    options.toFolder = a.output != "-" && (system::isSeparator(a.output.back()) ||
                                          std::filesystem::is_directory(system::pathOf(a.output), folderCheck));
    if (!readSong(a, options, message) || !readMix(a, options, message) || !readSamples(a, options, message) ||
        !chooseFormat(a, options, message) || !readJobs(a, options, message)) {
        return usageError("render", message);
    }
    return -1;
}

} // namespace ombrel::cli
