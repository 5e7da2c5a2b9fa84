/*
 * Walks through the module's pattern data without making sound and lists the rows played, each
 * with its start time and length. The constructor does this once: each pass of its loop settles a
 * pending jump or break, stops on a row already played, reads the cells for strikes and then for
 * flow effects, and adds the row's length to elapsed. The const methods then search by startMs,
 * which works because elapsed never decreases. rows_ and strikes_ run in parallel, with
 * trackCount_ strike entries to each row.
 */
#include "cli/play/SongTimeline.h"

#include <algorithm>
#include <array>

namespace ombrel::cli {

namespace {

const Pattern* patternOf(const DigitalTrackerModule& module, int position) {
    if (position < 0 || position >= module.positionCount || !module.orderList ||
        !module.patterns) {
        return nullptr;
    }
    const int number = module.orderList[position];
    if (number < 0 || number >= kPatternSlots) {
        return nullptr;
    }
    return &module.patterns[number];
}

} // namespace

SongTimeline::SongTimeline(const DigitalTrackerModule& module) {
    trackCount_ = std::clamp(module.trackCount, 0, kMaxTracks);
    if (!module.loaded || module.patternCount <= 0 || module.positionCount <= 0 ||
        !module.patterns || !module.orderList) {
        return;
    }

    int position = 0;
    int row = 0;
    int speed = std::clamp(module.speed, 1, 31);
    // Ticks per second: a tempo of 125 gives 50, so a row of 6 ticks lasts 6 * 1000 / 50 = 120 ms.
    double tickRate = module.tempo * 2 / 5.0;
    int patternDelay = 0;
    bool jumpPending = false;
    int jumpPosition = 0;
    bool breakPending = false;
    int breakRow = 0;
    int loopStartRow = 0;
    int loopRow = 0;
    int loopPosition = 0;
    int loopCount = 0;
    bool loopActive = false;
    std::vector<uint8_t> visited(256 * 256, 0);
    std::array<int, kMaxTracks> trackVolume{};
    trackVolume.fill(64);
    double elapsed = 0.0;

    // Only the low 8 bits decide: 0 gives speed 1, 1 to 31 set the speed, and 32 to 255 set the
    // tempo.
    auto setSpeedOrTempo = [&](int value) {
        const int v = value & 255;
        if (v == 0) {
            speed = 1;
        } else if (v < 32) {
            speed = v;
        } else {
            tickRate = (v + v) / 5.0;
        }
    };

    while (true) {
        if (rows_.size() >= kMaxRows) {
            complete_ = false;
            break;
        }
        // The head of the row: pending jump and break, song-end check.
        if (jumpPending) {
            position = jumpPosition;
            row = 0;
            jumpPending = false;
        }
        // With a jump and a break on the same row, in either track order, both count: the position
        // comes from the jump and the row from the break.
        if (breakPending) {
            position = jumpPosition;
            // A break on the last position arrives here as positionCount and goes on at position
            // 0; the song then ends if that row has been played.
            if (position >= module.positionCount) {
                position = 0;
            }
            const Pattern* target = patternOf(module, position);
            const int targetRows = target != nullptr ? target->rows : 0;
            // A break beyond the target's end lands on its last row. With 0 rows this gives -1,
            // which the next test raises to 0.
            if (breakRow >= targetRows) {
                breakRow = targetRows - 1;
            }
            if (breakRow < 0) {
                breakRow = 0;
            }
            row = breakRow;
            breakPending = false;
        }
        if (position < 0 || position >= module.positionCount) {
            break; // a restart position beyond the order list
        }
        if (row >= 0 && row < 256 && position < 256) {
            uint8_t& seen = visited[static_cast<size_t>(position) * 256 + row];
            // A running pattern loop repeats rows on purpose, so marks already set must not end
            // the song.
            if (seen != 0 && !loopActive) {
                break; // a row played before: the song has ended
            }
            seen = 1;
        }
        const Pattern* pattern = patternOf(module, position);
        Row entry;
        entry.startMs = elapsed;
        entry.position = position;
        entry.pattern = module.orderList[position];
        entry.row = row;
        // A missing pattern counts as 0 rows but still makes one entry with a length; ++row then
        // exceeds 0 and the walk moves to the next position.
        entry.rows = pattern != nullptr ? pattern->rows : 0;

        // The cells of the row, track by track: notes, then the flow effects.
        const size_t strikeBase = strikes_.size();
        // A row without cells gets its block too, or the index i * trackCount_ + track would go
        // out of step with rows_.
        strikes_.resize(strikeBase + static_cast<size_t>(trackCount_), 0);
        const bool hasCells = pattern != nullptr && pattern->cells && row >= 0 &&
                              row < pattern->rows;
        const int tracks = hasCells ? std::min(pattern->tracks, kMaxTracks) : 0;
        for (int t = 0; t < tracks; ++t) {
            const NoteCell& cell = pattern->cells[static_cast<size_t>(row) * pattern->tracks + t];
            const bool delayed = cell.effect == 14 && (cell.param & 0xF0) == 0xD0;
            const bool trigger = cell.effect != 3 && cell.effect != 5 && !delayed;
            // The last writer wins: the cell's volume replaces the instrument's, and effect 12
            // replaces both. The result stays in trackVolume for later notes that set neither.
            if (cell.volume > 0) {
                trackVolume[t] = std::min(cell.volume, 64);
            }
            // Instrument numbers start at 1, with 0 for none. A number above the count would index
            // past the instruments, so the cell strikes nothing, but its flow effect is still
            // followed in the second loop.
            if (cell.instrument > module.instrumentCount()) {
                continue;
            }
            if (cell.instrument > 0 && !delayed) {
                trackVolume[t] = std::min(module.instruments[cell.instrument - 1].volume, 64);
                if (cell.volume > 0) {
                    trackVolume[t] = std::min(cell.volume, 64);
                }
            }
            if (cell.effect == 12) {
                trackVolume[t] = std::clamp(cell.param, 0, 64);
            }
            if ((trigger || delayed) && cell.period > 0 && t < trackCount_) {
                // 0 means no strike, so a note at volume 0 is stored as 1.
                strikes_[strikeBase + t] = static_cast<uint8_t>(std::max(trackVolume[t], 1));
            }
        }
        for (int t = 0; t < tracks; ++t) {
            const NoteCell& cell = pattern->cells[static_cast<size_t>(row) * pattern->tracks + t];
            const int param = cell.param & 255;
            switch (cell.effect & 15) {
            case 11: // position jump
                jumpPosition = param < module.positionCount ? param : 0;
                jumpPending = true;
                loopActive = false;
                loopCount = 0;
                loopRow = 0;
                break;
            case 13: // pattern break, the row in decimal digits
                // A param of 0x32 means row 3 * 10 + 2 = 32, not 50.
                breakRow = (param >> 4) * 10 + (param & 15);
                if (!jumpPending) {
                    jumpPosition = position + 1;
                }
                breakPending = true;
                loopActive = false;
                loopCount = 0;
                loopRow = 0;
                break;
            case 14:
                if ((param >> 4) == 6) { // pattern loop
                    if ((param & 15) == 0) {
                        loopStartRow = row;
                        loopPosition = position;
                    } else if (!loopActive) {
                        loopCount = param & 15;
                        loopRow = row;
                        loopActive = true;
                    }
                } else if ((param >> 4) == 14) { // pattern delay
                    // Uses the speed as it stands at this track, so a speed change on an earlier
                    // track counts and one on a later track does not. At speed 6 a param of 0xE2
                    // adds 12 ticks, making the row 18 ticks long.
                    patternDelay = (param & 15) * speed;
                }
                break;
            case 15:
                setSpeedOrTempo(param);
                break;
            default:
                break;
            }
        }

        const int ticks = speed + patternDelay;
        entry.lengthMs = tickRate > 0.0 ? ticks * (1000.0 / tickRate) : 0.0;
        elapsed += entry.lengthMs;
        rows_.push_back(entry);
        patternDelay = 0;

        // The end of the row: loop back, or advance.
        if (loopActive && loopPosition == position && row == loopRow) {
            // The count drops before the test: a param of 0x62 leads back twice, at counts 1 and
            // 0, so the section plays three times in all.
            --loopCount;
            if (loopCount >= 0) {
                row = loopStartRow;
                continue;
            }
            loopActive = false;
        }
        ++row;
        if (row >= entry.rows) {
            ++position;
            row = 0;
            if (position >= module.positionCount) {
                break; // past the last position
            }
        }
    }
    lengthMs_ = elapsed;
}

// upper_bound finds the first row that starts after ms, and the one before it is the answer: with
// starts 0, 120 and 240, 130 gives index 1. Times past the end give the last row. An empty rows_
// also gives 0, so callers must rule that out before indexing.
size_t SongTimeline::indexAt(double ms) const {
    // The last row that starts at or before `ms`.
    auto it = std::upper_bound(rows_.begin(), rows_.end(), ms,
                               [](double t, const Row& r) { return t < r.startMs; });
    if (it == rows_.begin()) {
        return 0;
    }
    return static_cast<size_t>(it - rows_.begin()) - 1;
}

const SongTimeline::Row* SongTimeline::rowAt(double ms) const {
    if (rows_.empty()) {
        return nullptr;
    }
    return &rows_[indexAt(ms)];
}

// Looks back from the row at ms for the track's newest strike and stops at rows fadeMs old or
// older. A strike of 32 that began 150 ms ago with fadeMs 600 gives 0.5 * 0.75 = 0.375.
double SongTimeline::trackActivity(int track, double ms, double fadeMs) const {
    if (rows_.empty() || track < 0 || track >= trackCount_ || ms < 0.0 ||
        ms >= lengthMs_ + fadeMs) {
        return 0.0;
    }
    // The test comes before the decrement, so the body still runs for index 0 and the unsigned i
    // never enters it wrapped.
    for (size_t i = indexAt(ms) + 1; i-- > 0;) {
        const Row& r = rows_[i];
        const double age = ms - r.startMs;
        if (age >= fadeMs) {
            break;
        }
        const uint8_t strike = strikes_[i * static_cast<size_t>(trackCount_) + track];
        if (strike != 0) {
            return (strike / 64.0) * (1.0 - std::max(age, 0.0) / fadeMs);
        }
    }
    return 0.0;
}

} // namespace ombrel::cli
