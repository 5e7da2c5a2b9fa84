// SPDX-License-Identifier: MIT
// Writes the fuzz seed corpus into a folder: small modules made by the DTM
// builder, each as a plain image, as a packed image, and marked to be
// packed by the target; songs whose flow first repeats far into a stretch
// of rows played before, plain and packed; random modules of the
// differential tests (every sample kind, every effect); then any module files named after the folder:
// DTM files as they are and packed, ProTracker songs converted to DTM in
// full and, with their samples cut short, also packed.
//
// Usage: ombrel_fuzz_seeds FOLDER [FILE.dtm | FILE.mod]...

#include "FuzzInput.h"

#include "reference/RandomModule.h"
#include "support/DtmBuilder.h"
#include "support/FlowSongs.h"
#include "support/IcePacker.h"
#include "support/ModToDtm.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using ombrel::test::CellSpec;
using ombrel::test::DtmBuilder;
using ombrel::test::InstrumentSpec;

// A rising sawtooth: period 20 climbs from -100 to 90 in steps of 10, then falls back. Multiplying
// before dividing keeps the slope, and the result stays within -100 to 99, so the cast loses
// nothing. The period is a divisor and must not be zero.
std::vector<int8_t> wave8(int count, int period) {
    std::vector<int8_t> v;
    for (int i = 0; i < count; ++i) v.push_back(static_cast<int8_t>((i % period) * 200 / period - 100));
    return v;
}

std::vector<int16_t> wave16(int count, int period) {
    std::vector<int16_t> v;
    for (int i = 0; i < count; ++i) v.push_back(static_cast<int16_t>((i % period) * 50000 / period - 25000));
    return v;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> seedModules() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;

    DtmBuilder header;
    for (const char* id : {"VERS", "SV19", "S.Q.", "PATT", "INST", "DAPT", "DAIT"}) header.omitChunk(id);
    seeds.emplace_back("header", header.setName("header only").setSpeed(3).setTempo(140).build());

    DtmBuilder classic;
    classic.setName("classic").setTracks(4).setPanoramic(true).setTrackPan(0, 30).setTrackPan(3, 150);
    InstrumentSpec a = InstrumentSpec::from8(wave8(120, 20));
    a.name = "saw";
    a.loopStart = 20;
    a.loopLength = 80;
    classic.addInstrument(a);
    InstrumentSpec b = InstrumentSpec::from16(wave16(60, 12));
    b.stereo = true;
    b.loopStart = 8;
    b.loopLength = 20;
    classic.addInstrument(b);
    for (int p = 0; p < 2; ++p) {
        const int pattern = classic.addPattern(8);
        for (int row = 0; row < 8; row += 2) {
            CellSpec cell;
            cell.period = 428 - row * 10;
            cell.instrument = 1 + (row / 2) % 2;
            cell.effect = row % 16;
            cell.param = row * 3;
            classic.setCell(pattern, row, row % 4, cell);
        }
    }
    classic.setOrder({0, 1, 0}, 1);
    seeds.emplace_back("classic", classic.build());

    DtmBuilder v204;
    v204.setName("two-oh-four").setFormat204().setTracks(2).setVersion(0x204);
    v204.addInstrument(InstrumentSpec::from8(wave8(64, 16)));
    const int pattern = v204.addPattern(4);
    CellSpec note;
    note.octave = 3;
    note.note = 1;
    note.volume = 40;
    note.instrument = 1;
    note.effect = 0xC;
    note.param = 32;
    v204.setCell(pattern, 0, 0, note);
    note.octave = 4;
    note.note = 12;
    v204.setCell(pattern, 3, 1, note);
    seeds.emplace_back("v204", v204.build());

    DtmBuilder odd;
    odd.setName("odd").setTracks(1);
    InstrumentSpec oddBytes;
    oddBytes.bits = 16;
    oddBytes.bytes = {1, 2, 3, 4, 5};
    odd.addInstrument(oddBytes);
    InstrumentSpec longer = InstrumentSpec::from8(wave8(16, 4));
    longer.length = 40;
    longer.loopStart = 4;
    longer.loopLength = 30;
    odd.addInstrument(longer);
    odd.addPattern(2);
    odd.addRawChunk("PATN", {'p', 'a', 't'});
    odd.addRawChunk("TEXT", {'h', 'i'});
    odd.addRawChunk("TRKN", {'t'});
    seeds.emplace_back("odd", odd.build());

    for (uint64_t seed = 1; seed <= 12; ++seed) {
        seeds.emplace_back("random-" + std::to_string(seed), ombrel::test::randomModuleImage(0x5EED'0000ull + seed));
    }
    return seeds;
}

// Songs whose flow first repeats far into a stretch of rows played before:
// just past the states the flow history keeps, and with a lead, the cycle
// beginning before and after those run out (the length's second phase).
// Tens of kilobytes each, so only plain and packed.
std::vector<std::pair<std::string, std::vector<uint8_t>>> longFlowSeeds() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
    seeds.emplace_back("flow-2049", ombrel::test::longFlowSong(2049, false).image);
    seeds.emplace_back("flow-4356-lead", ombrel::test::longFlowSong(4356, true).image);
    seeds.emplace_back("flow-5000-lead", ombrel::test::longFlowSong(5000, true).image);
    return seeds;
}

// The targets read the mode from the first byte and take the rest as the image, so the mode goes
// first. If the file could not be opened, the stream stays failed, both writes do nothing and the
// result is false.
bool writeSeed(const std::string& path, uint8_t mode, const std::vector<uint8_t>& image) {
    std::ofstream out(path, std::ios::binary);
    out.put(static_cast<char>(mode));
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return static_cast<bool>(out);
}

} // namespace

// The file's name without its folder and with '.' for any odd character.
std::string seedName(const std::string& path) {
    // Without a '/', find_last_of gives npos, and adding 1 wraps to 0, which keeps the whole path.
    // "songs/My Song.mod" becomes "file-My.Song.mod".
    std::string name = path.substr(path.find_last_of('/') + 1);
    for (char& c : name) {
        // The cast matters: isalnum is undefined for negative char values.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') {
            c = '.';
        }
    }
    // The prefix keeps these names apart from the built-in seeds, such as "classic-plain".
    return "file-" + name;
}

// A ProTracker song with every sample cut to at most `maxBytes` bytes (and
// its loop within it): the song's patterns with little sample data, which
// keeps the fuzzer's runs short. Empty when the song is not as expected.
std::vector<uint8_t> withShortSamples(const std::vector<uint8_t>& mod, size_t maxBytes) {
    constexpr size_t kHeader = 1084;
    if (mod.size() < kHeader) {
        return {};
    }
    // All 128 order entries count, including those past the song's end, because the stored
    // patterns run up to the highest number found. With highest 3, the samples start at 1084 + 4 *
    // 1024 = 5180.
    uint8_t highest = 0;
    for (size_t i = 952; i < 952 + 128; ++i) highest = std::max(highest, mod[i]);
    const size_t sampleStart = kHeader + (size_t(highest) + 1) * 1024;
    if (mod.size() < sampleStart) {
        return {};
    }
    auto word = [](const std::vector<uint8_t>& b, size_t at) { return size_t(b[at]) << 8 | b[at + 1]; };
    auto setWord = [](std::vector<uint8_t>& b, size_t at, size_t v) {
        b[at] = uint8_t(v >> 8);
        b[at + 1] = uint8_t(v);
    };
    // Sample headers are changed in the copy alone; the loop below still needs the original
    // lengths from `mod`.
    std::vector<uint8_t> out(mod.begin(), mod.begin() + static_cast<std::ptrdiff_t>(sampleStart));
    size_t at = sampleStart;
    for (size_t i = 0; i < 31; ++i) {
        const size_t h = 20 + i * 30;
        // Lengths and loops are counted in two-byte words, so a limit of 1024 bytes keeps at most
        // 512 words.
        const size_t words = word(mod, h + 22);
        const size_t keptWords = std::min(words, maxBytes / 2);
        setWord(out, h + 22, keptWords);
        const size_t loopStart = word(mod, h + 26);
        const size_t loopWords = word(mod, h + 28);
        // A loop that starts past the cut, or in an empty sample, becomes start 0 and length 1,
        // ProTracker's form for no loop. Otherwise it is trimmed to the end: with 512 words kept,
        // a loop at 400 of 300 words shrinks to 112.
        if (loopStart >= keptWords) {
            setWord(out, h + 26, 0);
            setWord(out, h + 28, 1);
        } else {
            setWord(out, h + 28, std::min(loopWords, keptWords - loopStart));
        }
        // A file that ends early is filled up with zeros, so the data always matches the lengths
        // just written.
        for (size_t k = 0; k < 2 * keptWords; ++k) {
            out.push_back(at + k < mod.size() ? mod[at + k] : 0);
        }
        // Steps over the original sample, not the kept part; otherwise each later sample would be
        // read from the wrong place.
        at += 2 * words;
    }
    return out;
}

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than the ending. Case counts: ".MOD" does not match ".mod".
bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [FILE.dtm | FILE.mod]...\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    int written = 0;
    for (const auto& [name, image] : seedModules()) {
        const bool ok = writeSeed(folder + "/" + name + "-plain", ombrel::fuzz::kAsIs, image) &&
                        writeSeed(folder + "/" + name + "-packed", ombrel::fuzz::kAsIs,
                                  ombrel::test::icePack(image)) &&
                        writeSeed(folder + "/" + name + "-pack-first", ombrel::fuzz::kPackFirst, image);
        if (!ok) {
            std::fprintf(stderr, "cannot write seeds into %s\n", folder.c_str());
            return 1;
        }
        written += 3;
    }
    for (const auto& [name, image] : longFlowSeeds()) {
        if (!writeSeed(folder + "/" + name + "-plain", ombrel::fuzz::kAsIs, image) ||
            !writeSeed(folder + "/" + name + "-packed", ombrel::fuzz::kAsIs, ombrel::test::icePack(image))) {
            std::fprintf(stderr, "cannot write seeds into %s\n", folder.c_str());
            return 1;
        }
        written += 2;
    }
    for (int i = 2; i < argc; ++i) {
        const std::string path = argv[i];
        const std::vector<uint8_t> bytes = ombrel::test::readFileBytes(path);
        // name suffix, image, and whether it also gets a packed twin
        std::vector<std::pair<std::string, std::vector<uint8_t>>> images;
        if (endsWith(path, ".mod")) {
            // The whole song as it is; packed, only with short samples (a
            // whole packed song takes the fuzzer tens of milliseconds a run).
            images.emplace_back("", ombrel::test::modToDtm(bytes));
            images.emplace_back("-short", ombrel::test::modToDtm(withShortSamples(bytes, 1024)));
        } else {
            images.emplace_back("", bytes);
        }
        for (const auto& [suffix, image] : images) {
            if (image.empty()) {
                std::fprintf(stderr, "%s: not a module the seeds can use\n", path.c_str());
                return 1;
            }
            const std::string name = folder + "/" + seedName(path) + suffix;
            const bool isPacked = image.size() >= 4 && image[0] == 'I' && image[1] == 'C' && image[2] == 'E' &&
                                  image[3] == '!';
            const bool twin = !isPacked && (suffix == "-short" || !endsWith(path, ".mod"));
            bool ok = writeSeed(name, ombrel::fuzz::kAsIs, image);
            if (ok && twin) {
                ok = writeSeed(name + "-packed", ombrel::fuzz::kAsIs, ombrel::test::icePack(image));
            }
            if (!ok) {
                std::fprintf(stderr, "cannot write seeds into %s\n", folder.c_str());
                return 1;
            }
            written += twin ? 2 : 1;
        }
    }
    std::printf("%d seeds in %s\n", written, folder.c_str());
    return 0;
}
