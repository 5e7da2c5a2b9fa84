// SPDX-License-Identifier: MIT
#pragma once

// The listener's controls of the mix on the command line, the same for
// render and play: --mute and --solo (tracks numbered from 1), --stereo-
// separation and --gain, read and checked in one place and given to a
// session.

#include <cstdint>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace ombrel {
class Session;
}

namespace ombrel::cli {

struct MixChoice {
    std::vector<int> muted;  // 1-based track numbers
    std::vector<int> soloed; // 1-based; where any is given, exactly these are heard
    int separation = 100;    // per cent, 0..200
    int gainSteps = 0;       // half decibels, -48..24

    // Gives the controls to a session holding a song; false with the reason
    // when a track given lies beyond the song's tracks (nothing changed).
    bool applyTo(Session& session, std::string& reason) const;
};

class MixOptions {
public:
    // Adds the four options to the command.
    void addTo(CLI::App& app);
    // The controls the options give; false with the message.
    bool read(MixChoice& choice, std::string& message) const;
    // Whether --mute or --solo was given.
    bool choosesTracks() const { return !mute_.empty() || !solo_.empty(); }

private:
    std::string mute_;
    std::string solo_;
    std::string separation_;
    std::string gain_;
};

// A gain in decibels from -24 to +12 in steps of 0.5 ("-3", "+1.5", "6dB")
// as half decibels; false for anything else.
bool parseGain(const std::string& text, int& halfDecibels);

} // namespace ombrel::cli
