// SPDX-License-Identifier: MIT
#pragma once

#include "loader/NoteCell.h"
#include "loader/RowFlow.h"

#include <cstdint>
#include <memory>

namespace ombrel {

// What decides, at the start of a row, every row and every tick time that
// follow, but for the rows marked as played and the repeats played: the
// order position and row, speed, tempo and pattern delay, the pattern loop
// (its start row and position; its row and count, which count while it is
// armed), a jump or break still pending (with its targets; the state is
// taken as the row is entered, once the jump or break that led to it has
// been taken, so none is) and, where the song plays a pattern without rows,
// what the cells the tracks keep would do to the song (their effects begin
// again there).
// Taken as the sequencer holds it; the fields that count only in some cases
// are left out of comparisons and hashes otherwise, since they are written
// again before anything reads them, so that two row starts with the same
// future compare equal.
struct FlowState {
    // (The row and the position apart: comparisons read them one by one, as
    // they were written, which is quicker than one wider read.)
    int32_t row = 0;
    int32_t speed = 0;
    int32_t position = 0;
    int32_t patternDelay = 0;
    int32_t loopStartRow = 0;
    int32_t loopPosition = 0;
    int32_t loopRow = 0;
    int32_t loopCount = 0;
    int32_t jumpPosition = 0;
    int32_t breakRow = 0;
    bool loopActive = false;
    bool jumpPending = false;
    bool breakPending = false;
    double tickRate = 0.0;
    // Where a pattern without rows is played: the row whose cells the tracks
    // keep (null: none), its movers and their flow; where none is, null, 0
    // and no flow. Two such rows count the same where the cells that move
    // the song are the same, track by track.
    const NoteCell* keptRow = nullptr;
    uint32_t keptMovers = 0;
    RowFlow keptFlow;

    // The same future: the fields that count are equal.
    bool sameFlowAs(const FlowState& other) const;
    // Whether the kept cells that move the song are the same.
    bool sameKeptCells(const FlowState& other) const;
    // Of the fields that count.
    uint64_t hash() const;
};

// The flow states of the row starts since the marks of the rows played last
// changed (a stretch: the rows marked only grow, so no state before it can
// come back), to recognise a song that can never end: when a row start has
// the state of an earlier one, the song would play the stretch between them
// for ever, and the first such row start is where it ends.
//
// The first kKept states of a stretch are kept whole, found by their hashes
// in an open-addressed table whose slots carry the stretch's number (a new
// stretch empties it at once); a hash that matches is compared whole. A
// stretch that outgrows them without a repeat is worked out ahead (see
// FlowLookAhead): a copy of the sequencer plays it on, comparing each row
// start with the states kept and searching for a cycle among the later
// ones (Brent's); given the cycle's length, two more copies, that far
// apart, play from where the states kept ran out until they meet, where the
// cycle first began. The row start at which the stretch first repeats (or
// that it does not) is then known. Memory is fixed when the history is
// made; nothing allocates afterwards.
class FlowHistory {
public:
    static constexpr int32_t kKept = 2048;

    FlowHistory();
    ~FlowHistory();
    FlowHistory(const FlowHistory&) = delete;
    FlowHistory& operator=(const FlowHistory&) = delete;

    // Forgets every state: the next row start begins a stretch.
    void clear() { startStretch(0, false); }
    // Whether the next row start begins a stretch whatever it marks.
    bool empty() const { return rowStarts_ == 0; }
    // A row start that begins a stretch (it has changed the marks of the
    // rows played, or comes first after clear): returns where its state
    // goes, for the caller to fill in.
    FlowState& beginStretch() {
        startStretch(1, true);
        return first_;
    }
    // The same for a row start whose state can never come back in the
    // stretch: one on a row it marks, with no pattern loop armed. Coming
    // back to it would mean a marked row without a loop, which ends the
    // song (or repeats it, which forgets the stretch) before the states are
    // compared. Most row starts are such: nothing is kept.
    void beginStretchPastEnd() { startStretch(1, false); }
    // The state of a row start within the stretch: true when an earlier row
    // start of the stretch had it.
    bool seenBefore(const FlowState& state);
    // The same for the row start at `position` and `row` where its state is
    // not needed to tell (the stretch's first repeat is known, or a search
    // where no state kept lies there and the state held does not): 1 or 0
    // for what seenBefore would say, the row start counted; -1 where it is
    // needed, nothing counted: seenBefore says it.
    int seenBeforeByPlace(int32_t position, int32_t row) {
        if (rowStarts_ == 0) {
            return -1;
        }
        if (mode_ == Mode::Known) {
            rowStarts_ += 1;
            return rowStarts_ == repeatAt_ ? 1 : 0;
        }
        if (mode_ == Mode::Search && found_.rowStart == 0 && steps_ + 1 != power_ &&
            !(row == held_.row && position == held_.position) && !placeKept(position, row)) {
            rowStarts_ += 1;
            steps_ += 1;
            return 0;
        }
        return -1;
    }

    // Of a run of row starts at `position`, one row after another from `row`
    // on: how many, up to `most`, would each be told 0 by seenBeforeByPlace
    // but for the places of the states kept (searchesAt says those).
    // passQuietly(n) counts them.
    int64_t quietRowStarts(int32_t position, int32_t row, int64_t most) const;
    bool searchesAt(int32_t position, int32_t row) const {
        return mode_ == Mode::Search && placeKept(position, row);
    }
    void passQuietly(int64_t rowStarts) {
        rowStarts_ += rowStarts;
        if (mode_ == Mode::Search) {
            steps_ += rowStarts;
        }
    }

    // The row starts of the stretch so far, its first counted as 1.
    int64_t rowStarts() const { return rowStarts_; }
    // Whether the stretch has outgrown the states kept with its first
    // repeat unknown: the caller works it out ahead and says what it found
    // with repeatsAt before the next row start.
    bool needsLookAhead() const { return mode_ == Mode::Outgrown; }
    // The stretch first repeats at row start `rowStart` (as rowStarts
    // counts them), or, for -1, not at all.
    void repeatsAt(int64_t rowStart);
    // For a copy that works an outgrown stretch out ahead. search: from
    // here on each row start is compared with the states kept and searched
    // for a cycle among those from the first not kept on; seenBefore is
    // true, and found() says how, where one is found. follow: nothing is
    // compared; last() is each row start's state.
    void search();
    void follow();
    // Whether it searches or follows the stretch it was asked to (a new
    // stretch keeps its states again).
    bool lookingAhead() const { return mode_ == Mode::Search || mode_ == Mode::Follow; }
    // Whether each row start is to be seen on its own: one that follows,
    // or one that has found what it searched.
    bool rowStartByRowStart() const { return mode_ == Mode::Follow || found_.rowStart != 0; }
    struct Found {
        int64_t rowStart = 0; // 0: nothing found
        // 0: the state of a row start kept; else the cycle's length.
        int64_t cycle = 0;
    };
    const Found& found() const { return found_; }
    // The state of the stretch's last row start (while it outgrew the
    // states kept or follows).
    const FlowState& last() const { return last_; }
    // The state of the first row start not kept.
    const FlowState& firstNotKept() const { return firstNotKept_; }

    // Takes over what `from` remembers.
    void copyFrom(const FlowHistory& from);
    // Whether this history remembers what `other` does (whatever either's
    // table holds of earlier stretches).
    bool sameAs(const FlowHistory& other) const;

private:
    enum class Mode : uint8_t {
        Keeping,  // the states are kept whole
        Outgrown, // kept all it can; what comes after is not known yet
        Known,    // the row start of the first repeat is known (or none)
        Search,   // a copy working out what comes after
        Follow,   // a copy following the stretch
    };
    static constexpr int32_t kSlots = 2 * kKept;
    static constexpr uint32_t kPlaceBits = 16;
    static constexpr uint32_t kIndexBits = 12; // kKept + 1 slot values
    static constexpr uint32_t kIndexMask = (uint32_t{1} << kIndexBits) - 1;

    // A stretch of `rowStarts` row starts so far (0 or 1), whose first
    // state is kept (in first_, filled in by the caller) or not.
    void startStretch(int64_t rowStarts, bool keepFirst);
    // Empties the table: a new stretch number, or zeroed slots when the
    // numbers run out.
    void emptyTable();
    // Whether a state kept is the same as `state` (of hash `hash`).
    bool keeps(const FlowState& state, uint64_t hash) const;
    // Keeps the state after the stretch's others.
    void keep(const FlowState& state, uint64_t hash);
    // While it searches: whether a state kept may lie at the position and
    // row (some of those kept lie in their bit of places_).
    static uint32_t placeBit(int32_t position, int32_t row) {
        return (static_cast<uint32_t>(position) * 0x9E3779B1u ^ static_cast<uint32_t>(row) * 0x85EBCA77u) >>
               (32 - kPlaceBits);
    }
    bool placeKept(int32_t position, int32_t row) const {
        const uint32_t bit = placeBit(position, row);
        return (places_[bit >> 6] >> (bit & 63) & 1) != 0;
    }
    // seenBefore in a copy that searches.
    bool searchedBefore(const FlowState& state);

    Mode mode_ = Mode::Keeping;
    // Row starts of the stretch so far (0: none).
    int64_t rowStarts_ = 0;
    // The stretch's first state, when it can come back, until it is kept
    // with the second.
    bool hasFirst_ = false;
    FlowState first_;
    // The states kept (from the stretch's second row start on, and its
    // first state with them), in order, their hashes, and the slots that
    // index them: stretch number << kIndexBits | (index + 1); a slot of
    // another stretch's number is empty.
    int32_t stored_ = 0;
    std::unique_ptr<FlowState[]> states_;
    std::unique_ptr<uint64_t[]> hashes_;
    std::unique_ptr<uint32_t[]> slots_;
    // While it searches, the places of the states kept (see placeKept).
    std::unique_ptr<uint64_t[]> places_;
    uint32_t stretch_ = 1;
    // Known: the row start of the first repeat (-1: none).
    int64_t repeatAt_ = -1;
    FlowState firstNotKept_;
    FlowState last_;
    // Search: Brent's, the state held, the steps since it was taken and the
    // steps after which the next is taken; what was found.
    FlowState held_;
    int64_t steps_ = 0;
    int64_t power_ = 1;
    Found found_;
};

} // namespace ombrel
