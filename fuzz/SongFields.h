// SPDX-License-Identifier: MIT
#pragma once

// A DTM image as the fields its chunks hold: the song's header, order list,
// track pans, instruments with their sample bytes, patterns with their
// cells, and the chunks the loader passes over. The structure-aware mutator
// changes these and writes them back with the test DTM builder, so every
// mutant is a well-formed image whose values are what changed.
//
// Reading follows the chunk walk: an image the builder wrote reads back to
// fields that write the very same bytes. Anything else is read as far as
// it goes and written back in the builder's chunk order (a chunk cut short
// by the image's end holds what is there; a pattern or sample chunk that
// addresses nothing is kept as an other chunk).

#include "support/DtmBuilder.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ombrel::fuzz {

// One "DAPT" chunk: its pattern number, rows and cells, row by row, `width`
// cells a row (the track count when it was read). Cells past the end of
// `cells` are empty.
struct PatternFields {
    int number = 0;
    int rows = 0;
    int width = 0;
    std::vector<test::CellSpec> cells;

    test::CellSpec cell(int row, int track) const;
    // Sets a cell, growing `cells` (empty ones) to reach it; row and track
    // inside the pattern's rows and width.
    void setCell(int row, int track, const test::CellSpec& value);
};

struct SongFields {
    // "D.T."
    std::string name;
    int speed = 6;
    int tempo = 125;
    int stereoMode = 0;
    int stereoNext = 0;
    // "VERS"
    uint32_t version = 0;
    // "SV19"
    int trackPan[32];
    int trackValues[32] = {};
    // "S.Q."
    std::vector<int> order;
    int restart = 0;
    // "PATT"
    int tracks = 4;
    int patternCount = 0;
    uint32_t patternFormat = 0;
    // "INST" (with each instrument's "DAIT" bytes) and "DAPT"
    std::vector<test::InstrumentSpec> instruments;
    std::vector<PatternFields> patterns;
    // Chunks the loader passes over, and chunks that address nothing.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> otherChunks;
    // The regular chunks the image lacks ("VERS", "SV19", "S.Q.", "PATT",
    // "INST").
    std::set<std::string> missing;

    SongFields();

    bool is204() const { return patternFormat == kFormat204; }
    // The image's size as written, without building it.
    size_t imageSize() const;

    static constexpr uint32_t kFormat204 = 0x322E3034u;
};

// False for an image that does not begin with a "D.T." chunk.
bool readSongFields(const uint8_t* image, size_t size, SongFields& fields);
// The image, through the DTM builder.
std::vector<uint8_t> writeSongFields(const SongFields& fields);

} // namespace ombrel::fuzz
