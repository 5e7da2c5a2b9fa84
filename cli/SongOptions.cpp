// SPDX-License-Identifier: MIT
#include "cli/SongOptions.h"

#include "cli/Arguments.h"
#include "cli/Common.h"
#include "session/Session.h"

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <vector>

namespace ombrel::cli {

const char* const kTimeForms = "90 or 90.5 (seconds), 90s, 500ms, 1:30, 1:30.250 or 1:02:03";

namespace {

// Digits with at most one '.' inside them.
std::optional<double> decimal(const std::string& text) {
    if (text.empty() || text.size() > 18 || text.front() == '.' || text.back() == '.' ||
        text.find_first_not_of("0123456789.") != std::string::npos ||
        text.find('.') != text.rfind('.')) {
        return std::nullopt;
    }
    return std::strtod(text.c_str(), nullptr);
}

// "h:mm:ss.s", "m:ss.s": every part after the first is two digits below
// 60, the last may have a fraction.
std::optional<double> clockTime(const std::string& text) {
    std::vector<std::string> parts;
    for (size_t from = 0;;) {
        const size_t colon = text.find(':', from);
        parts.push_back(text.substr(from, colon - from));
        if (colon == std::string::npos) {
            break;
        }
        from = colon + 1;
    }
    if (parts.size() > 3) {
        return std::nullopt;
    }
    double seconds = 0.0;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        const bool last = i + 1 == parts.size();
        const std::optional<double> value = decimal(part);
        const bool fraction = part.find('.') != std::string::npos;
        if (!value || (fraction && !last) ||
            (i > 0 && (*value >= 60.0 || part.substr(0, part.find('.')).size() != 2))) {
            return std::nullopt;
        }
        seconds = seconds * 60.0 + *value;
    }
    return seconds * 1000.0;
}

bool readTime(const std::string& name, const std::string& text, std::optional<double>& out, std::string& message) {
    if (text.empty()) {
        return true;
    }
    out = parseTime(text);
    if (!out) {
        message = name + " needs a time: " + kTimeForms;
        return false;
    }
    return true;
}

} // namespace

std::optional<double> parseTime(const std::string& text) {
    if (text.find(':') != std::string::npos) {
        return clockTime(text);
    }
    if (text.size() > 2 && text.compare(text.size() - 2, 2, "ms") == 0) {
        return decimal(text.substr(0, text.size() - 2));
    }
    if (!text.empty() && text.back() == 's') {
        const std::optional<double> seconds = decimal(text.substr(0, text.size() - 1));
        return seconds ? std::optional<double>(*seconds * 1000.0) : std::nullopt;
    }
    const std::optional<double> seconds = decimal(text);
    return seconds ? std::optional<double>(*seconds * 1000.0) : std::nullopt;
}

void SongOptions::addTo(CLI::App& app) {
    app.add_option("--start", start_);
    app.add_option("--end", end_);
    app.add_option("--fade", fade_);
    app.add_option("--repeat", repeat_);
}

bool SongOptions::read(SongRange& range, std::string& message) const {
    range = SongRange{};
    std::optional<double> fade;
    if (!readTime("--start", start_, range.startMs, message) || !readTime("--end", end_, range.endMs, message) ||
        !readTime("--fade", fade_, fade, message)) {
        return false;
    }
    range.fadeMs = fade.value_or(0.0);
    if (range.startMs && range.endMs && *range.endMs <= *range.startMs) {
        message = "--end must come after --start";
        return false;
    }
    long repeats = 0;
    if (!repeat_.empty() && !parseWholeNumber(repeat_, -1, 1000000, repeats)) {
        message = "--repeat needs a count (0, 1, 2, ...), or -1 for ever";
        return false;
    }
    range.repeats = static_cast<int>(repeats);
    return true;
}

bool startAllowed(const Session& session, double startMs, std::string& reason) {
    const std::string start = "the start " + formatDuration(startMs);
    if (session.lengthKnown() && startMs >= session.lengthMs()) {
        reason = start + " is past the song's end (" + formatDuration(session.lengthMs()) + ")";
        return false;
    }
    if (session.seekRefused(startMs)) {
        reason = start + " lies more than 24 hours into a song that repeats for ever";
        return false;
    }
    return true;
}

} // namespace ombrel::cli
