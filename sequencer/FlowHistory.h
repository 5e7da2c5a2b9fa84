// SPDX-License-Identifier: MIT
#pragma once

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
    int32_t position = 0;
    int32_t row = 0;
    int32_t speed = 0;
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
    // A hash of the kept cells that move the song (0 when no pattern without
    // rows is played).
    uint64_t keptCells = 0;

    // The same future: the fields that count are equal.
    bool sameFlowAs(const FlowState& other) const;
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
    // Whether a state kept may be: its position and row lie among theirs.
    bool mayKeep(const FlowState& state) const {
        return state.position >= lowestPosition_ && state.position <= highestPosition_ && state.row >= lowestRow_ &&
               state.row <= highestRow_;
    }
    // Keeps the state after the stretch's others.
    void keep(const FlowState& state, uint64_t hash);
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
    // The positions and rows of the states kept lie within these.
    int32_t lowestPosition_ = 0;
    int32_t highestPosition_ = -1;
    int32_t lowestRow_ = 0;
    int32_t highestRow_ = -1;
    std::unique_ptr<FlowState[]> states_;
    std::unique_ptr<uint64_t[]> hashes_;
    std::unique_ptr<uint32_t[]> slots_;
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
