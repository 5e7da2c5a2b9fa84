// SPDX-License-Identifier: MIT
// ombrel info FILE|FOLDER... [-r] [--patterns] [--json | --json-lines]:
// what a session reads of each module, and with --patterns the song as
// written.

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/Common.h"
#include "cli/PatternDump.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace ombrel::cli {

namespace {

// The version of the JSON shape: every entry carries it.
constexpr int kJsonFormatVersion = 1;

using Json = nlohmann::ordered_json;

// The JSON type keeps keys in the order they are first set, so the order of these assignments is
// the order in the output.
Json instrumentJson(const InstrumentDetails& in) {
    Json j;
    j["name"] = in.name;
    j["length"] = in.lengthBytes;
    j["bits"] = in.bits;
    j["stereo"] = in.stereo;
    // A loop length of 0 or less means no loop. The key is still written, as null, so a reader
    // finds "loop" in both cases; start 100 and length 50 give {"start":100,"length":50}.
    if (in.loopLength > 0) {
        j["loop"] = {{"start", in.loopStart}, {"length", in.loopLength}};
    } else {
        j["loop"] = nullptr;
    }
    j["volume"] = in.volume;
    j["finetune"] = in.finetune;
    j["sample_rate"] = in.sampleRate;
    return j;
}

// Why the song ends where it ends: the kind, and the text that says it.
struct EndText {
    const char* kind;
    std::string text;
};

std::string rowAt(int position, int row) {
    return "position " + std::to_string(position) + ", row " + std::to_string(row);
}

EndText endText(const SongMap::Ending& end) {
    switch (end.kind) {
    case SongEndKind::PastLastPosition:
        return {"past_last_position", "plays past its last position (the last row played: " +
                                          rowAt(end.position, end.row) + ")"};
    case SongEndKind::ComesBack:
        return {"comes_back", "comes back to " + rowAt(end.position, end.row) + ", first played at " +
                                  formatDuration(end.firstMs)};
    case SongEndKind::RepeatsForEver:
        return {"repeats_for_ever", "its flow repeats for ever from " + rowAt(end.position, end.row) +
                                        " (the stretch from " + formatDuration(end.firstMs) + " to " +
                                        formatDuration(end.endMs) + ")"};
    case SongEndKind::Cut:
        return {"cut", "cut after 24 hours (at " + rowAt(end.position, end.row) + ")"};
    case SongEndKind::None: break;
    }
    return {"nothing", "nothing to play"};
}

Json endJson(const SongMap::Ending& end) {
    Json j;
    j["kind"] = endText(end).kind;
    j["position"] = end.position;
    j["row"] = end.row;
    // Whole milliseconds, cut as the length is.
    j["first_ms"] = end.firstMs >= 0.0 ? Json(static_cast<int64_t>(end.firstMs)) : Json(nullptr);
    // Where the first pass ends (the end of the stretch that repeats).
    j["end_ms"] = static_cast<int64_t>(end.endMs);
    j["text"] = endText(end).text;
    return j;
}

Json songJson(const std::string& path, const Session& session) {
    const SongDetails& d = session.details();
    Json j;
    j["format_version"] = kJsonFormatVersion;
    j["file"] = path;
    j["title"] = d.title;
    j["length_ms"] = lengthMsOf(session);
    j["length"] = formatDuration(lengthMsOf(session));
    j["tracks"] = d.tracks;
    j["positions"] = d.positions;
    j["restart_position"] = d.restartPosition;
    j["patterns"] = d.patterns;
    j["speed"] = d.speed;
    j["tempo"] = d.tempo;
    j["panoramic"] = d.panoramic;
    j["packed"] = d.packed;
    j["cell_format"] = d.cellFormat;
    j["end"] = endJson(session.ending());
    j["instrument_count"] = d.instruments.size();
    Json instruments = Json::array();
    for (const InstrumentDetails& in : d.instruments) {
        instruments.push_back(instrumentJson(in));
    }
    j["instruments"] = std::move(instruments);
    return j;
}

// Carries the same version and file keys as a song's entry, but "error" in place of the song's
// fields; a reader tells the two apart by that key.
Json failureJson(const std::string& path, const std::string& reason) {
    Json j;
    j["format_version"] = kJsonFormatVersion;
    j["file"] = path;
    j["error"] = reason;
    return j;
}

void printPlain(const std::string& path, const Session& session) {
    const SongDetails& d = session.details();
    const char* yes = "true";
    const char* no = "false";
    std::printf("file: %s\n", escapeControls(path).c_str());
    std::printf("title: %s\n", oneLine(d.title).c_str());
    std::printf("length_ms: %d\n", lengthMsOf(session));
    std::printf("length: %s\n", formatDuration(lengthMsOf(session)).c_str());
    std::printf("tracks: %d\n", d.tracks);
    std::printf("positions: %d\n", d.positions);
    std::printf("restart_position: %d\n", d.restartPosition);
    std::printf("patterns: %d\n", d.patterns);
    std::printf("speed: %d\n", d.speed);
    std::printf("tempo: %d\n", d.tempo);
    std::printf("panoramic: %s\n", d.panoramic ? yes : no);
    std::printf("packed: %s\n", d.packed ? yes : no);
    std::printf("cell_format: %s\n", d.cellFormat.c_str());
    std::printf("end: %s\n", endText(session.ending()).text.c_str());
    std::printf("instruments: %zu\n", d.instruments.size());
    for (size_t i = 0; i < d.instruments.size(); ++i) {
        const InstrumentDetails& in = d.instruments[i];
        std::string loop = "no loop";
        if (in.loopLength > 0) {
            loop = "loop " + std::to_string(in.loopStart) + "+" + std::to_string(in.loopLength);
        }
        std::printf("  %2zu. %-22s %8d bytes, %2d-bit %s, %s, volume %d, finetune %+d\n", i + 1,
                    oneLine(in.name).c_str(), in.lengthBytes, in.bits, in.stereo ? "stereo" : "mono",
                    loop.c_str(), in.volume, in.finetune);
    }
}

// An indent of -1 puts the whole value on one line, which --json-lines depends on; 2 gives the
// indented form used for --json.
std::string dump(const Json& j, int indent) {
    // File names need not be UTF-8: what is not is replaced, never thrown.
    return j.dump(indent, ' ', false, Json::error_handler_t::replace);
}

} // namespace

int infoCommand(int argc, char** argv) {
    CLI::App app{"ombrel info"};
    app.set_help_flag();
    std::vector<std::string> arguments;
    bool json = false;
    bool jsonLines = false;
    bool recursive = false;
    bool patterns = false;
    bool help = false;
    app.add_flag("-h,--help", help);
    app.add_flag("--json", json);
    app.add_flag("--json-lines", jsonLines);
    app.add_flag("-r,--recursive", recursive);
    app.add_flag("-p,--patterns", patterns);
    app.add_option("files", arguments);
    std::string message;
    if (!parseArguments(app, argc, argv, message)) {
        return usageError("info", message);
    }
    if (help) {
        std::fputs(commandHelp("info"), stdout);
        return 0;
    }
    if (arguments.empty()) {
        return usageError("info", "no FILE given");
    }
    if (json && jsonLines) {
        return usageError("info", "--json and --json-lines exclude each other");
    }

    int status = 0;
    const InputList inputs = collectInputs(arguments, recursive);
    Json entries = Json::array();
    auto emit = [&](Json entry) {
        if (jsonLines) {
            std::printf("%s\n", dump(entry, -1).c_str());
            std::fflush(stdout);
        } else {
            entries.push_back(std::move(entry));
        }
    };
    for (const auto& [path, reason] : inputs.problems) {
        reportError(path, reason);
        if (json || jsonLines) {
            emit(failureJson(path, reason));
        }
        status = kExitFailure;
    }
    for (const auto& [path, reason] : inputs.skipped) {
        reportError(path, reason);
    }

    bool first = true;
    for (const std::string& path : inputs.files) {
        std::string reason;
        std::unique_ptr<Session> session = openSong(path, Session::Settings{}, reason);
        if (!session) {
            reportError(path, reason);
            if (json || jsonLines) {
                emit(failureJson(path, reason));
            }
            status = kExitFailure;
            continue;
        }
        if (json || jsonLines) {
            Json entry = songJson(path, *session);
            if (patterns) {
                addPatternJson(session->written(), entry);
            }
            emit(std::move(entry));
        } else {
            if (!first) {
                std::printf("\n");
            }
            printPlain(path, *session);
            if (patterns) {
                std::printf("\n%s", patternDump(session->written(), outputWidth()).c_str());
            }
        }
        first = false;
    }
    if (json) {
        std::printf("%s\n", dump(entries, 2).c_str());
    }
    return status;
}

} // namespace ombrel::cli
