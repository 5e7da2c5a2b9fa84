// SPDX-License-Identifier: MIT
#pragma once

// The options that choose what of a song plays, the same for render and
// play: --start, --end, --fade and --repeat, read and checked in one place.

#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace ombrel {
class Session;
}

namespace ombrel::cli {

// A time on the command line: a bare number is seconds ("90", "90.5"); also
// "90s", "500ms", "1:30", "1:30.250", "1:02:03.5". In milliseconds; empty
// for anything else (a negative time too).
std::optional<double> parseTime(const std::string& text);
// The forms parseTime takes, for messages and help.
extern const char* const kTimeForms;

// What of a song plays.
struct SongRange {
    std::optional<double> startMs;
    std::optional<double> endMs;
    double fadeMs = 0.0; // the fade-out before the end, 0 for none
    int repeats = 0;     // the song's loop played again this many times, -1 for ever
};

// Whether a song held by the session can start at `startMs`: not at or past
// its end, nor more than 24 hours into a song that repeats for ever (a seek
// the session refuses); false with the reason.
bool startAllowed(const Session& session, double startMs, std::string& reason);

class SongOptions {
public:
    // Adds the four options to the command.
    void addTo(CLI::App& app);
    // The range the options give; false with the message.
    bool read(SongRange& range, std::string& message) const;

private:
    std::string start_;
    std::string end_;
    std::string fade_;
    std::string repeat_;
};

} // namespace ombrel::cli
