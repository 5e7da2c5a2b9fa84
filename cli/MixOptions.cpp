// SPDX-License-Identifier: MIT
#include "cli/MixOptions.h"

#include "cli/Arguments.h"
#include "session/Session.h"

#include <CLI/CLI.hpp>
#include <algorithm>

namespace ombrel::cli {

namespace {

// "2,5", "1-4,7": track numbers from 1 to the most a song has.
bool parseTracks(const std::string& text, std::vector<int>& tracks) {
    tracks.clear();
    for (size_t from = 0; from <= text.size();) {
        const size_t comma = std::min(text.find(',', from), text.size());
        const std::string item = text.substr(from, comma - from);
        const size_t dash = item.find('-', 1);
        long first = 0;
        long last = 0;
        if (dash == std::string::npos) {
            if (!parseWholeNumber(item, 1, kMaxTracks, first)) {
                return false;
            }
            last = first;
        } else if (!parseWholeNumber(item.substr(0, dash), 1, kMaxTracks, first) ||
                   !parseWholeNumber(item.substr(dash + 1), 1, kMaxTracks, last) || last < first) {
            return false;
        }
        for (long t = first; t <= last; ++t) {
            tracks.push_back(static_cast<int>(t));
        }
        from = comma + 1;
    }
    return !tracks.empty();
}

bool readTracks(const char* name, const std::string& text, std::vector<int>& tracks, std::string& message) {
    if (text.empty()) {
        return true;
    }
    if (!parseTracks(text, tracks)) {
        message = std::string(name) + " needs track numbers from 1 to " + std::to_string(kMaxTracks) +
                  ", such as 2,5 or 1-4";
        return false;
    }
    return true;
}

} // namespace

bool parseGain(const std::string& text, int& halfDecibels) {
    std::string number = text;
    for (const char* unit : {"dB", "db", "DB"}) {
        if (number.size() > 2 && number.compare(number.size() - 2, 2, unit) == 0) {
            number.resize(number.size() - 2);
            break;
        }
    }
    // A whole number, or one with a fraction of .0 or .5.
    bool half = false;
    if (const size_t point = number.find('.'); point != std::string::npos) {
        const std::string fraction = number.substr(point + 1);
        if (fraction != "0" && fraction != "5") {
            return false;
        }
        half = fraction == "5";
        number.resize(point);
    }
    const bool negative = !number.empty() && number[0] == '-';
    if (number.empty() || number == "-" || number == "+") {
        number += "0"; // ".5", "-.5"
    }
    long whole = 0;
    if (!parseWholeNumber(number, -24, 12, whole)) {
        return false;
    }
    const long steps = 2 * whole + (half ? (negative ? -1 : 1) : 0);
    if (steps < MixControls::kMinGainSteps || steps > MixControls::kMaxGainSteps) {
        return false;
    }
    halfDecibels = static_cast<int>(steps);
    return true;
}

void MixOptions::addTo(CLI::App& app) {
    app.add_option("--mute", mute_);
    app.add_option("--solo", solo_);
    app.add_option("--stereo-separation", separation_);
    app.add_option("--gain", gain_);
}

bool MixOptions::read(MixChoice& choice, std::string& message) const {
    choice = MixChoice{};
    if (!readTracks("--mute", mute_, choice.muted, message) || !readTracks("--solo", solo_, choice.soloed, message)) {
        return false;
    }
    if (!separation_.empty()) {
        std::string percent = separation_;
        if (percent.size() > 1 && percent.back() == '%') {
            percent.pop_back();
        }
        long value = 0;
        if (!parseWholeNumber(percent, MixControls::kMinSeparation, MixControls::kMaxSeparation, value)) {
            message = "--stereo-separation needs a percentage from 0 (mono) to 200 (100: as the song pans)";
            return false;
        }
        choice.separation = static_cast<int>(value);
    }
    if (!gain_.empty() && !parseGain(gain_, choice.gainSteps)) {
        message = "--gain needs decibels from -24 to +12 in steps of 0.5, such as -3 or 1.5";
        return false;
    }
    return true;
}

bool MixChoice::applyTo(Session& session, std::string& reason) const {
    const int tracks = session.details().tracks;
    for (const std::vector<int>* list : {&muted, &soloed}) {
        for (const int track : *list) {
            if (track > tracks) {
                reason = "track " + std::to_string(track) + " is beyond the song's " + std::to_string(tracks) +
                         (tracks == 1 ? " track" : " tracks");
                return false;
            }
        }
    }
    for (const int track : muted) {
        session.setTrackMuted(track - 1, true);
    }
    for (const int track : soloed) {
        session.setTrackSoloed(track - 1, true);
    }
    session.setStereoSeparation(separation);
    session.setGainSteps(gainSteps);
    return true;
}

} // namespace ombrel::cli
