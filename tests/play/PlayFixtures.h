// SPDX-License-Identifier: MIT
#pragma once

// Small modules for the playback tests, written with the DTM builder, and a
// scratch folder that removes itself.

#include "support/DtmBuilder.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ombrel::test {

// A looped square wave, loud enough to show on a level meter.
inline InstrumentSpec squareWave() {
    std::vector<int8_t> samples;
    for (int i = 0; i < 64; ++i) {
        samples.push_back(i < 32 ? 100 : -100);
    }
    InstrumentSpec spec = InstrumentSpec::from8(samples);
    spec.loopStart = 0;
    spec.loopLength = 64;
    return spec;
}

// `rows` rows at speed 6, tempo 125 (120 ms a row), a note on track 0 on
// the first row and on track 1 every four rows.
inline std::vector<uint8_t> shortSong(int rows, const std::string& name = "short song") {
    DtmBuilder b;
    b.setName(name).setTracks(4);
    const int ins = b.addInstrument(squareWave());
    const int p = b.addPattern(rows);
    b.setCell(p, 0, 0, {.period = 428, .instrument = ins});
    for (int r = 0; r < rows; r += 4) {
        b.setCell(p, r, 1, {.period = 214, .instrument = ins});
    }
    return b.build();
}

class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes the bytes to a file of that name in the folder; returns its path.
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const;

private:
    std::filesystem::path path_;
};

} // namespace ombrel::test
