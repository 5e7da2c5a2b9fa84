// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>

namespace ombrel {

// What decides, at the start of a row, every row and every tick time that
// follow, but for the rows marked as played and the repeats played: the
// order position and row, speed, tempo and pattern delay, the pattern loop
// (its start row and position; its row and count, which count while it is
// armed), the jump and break (their targets, which count while they are
// pending) and, where the song plays a pattern without rows, what the cells
// the tracks keep would do to the song (their effects begin again there).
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
// for ever.
//
// The stretch's first state is kept whole, unless it cannot come back (see
// beginStretchPastEnd); from the second row start on, each state is kept as
// a 64-bit hash, up to kHashed of them, in an open-addressed table whose
// slots carry the stretch's number (a new stretch empties it at once). A
// stretch longer than that goes on with Brent's cycle finding alone, which
// keeps two whole states (the one held and the current one): a state seen
// again is then found a few lengths of the repeating stretch after its
// first return (within four of them past the hashes). Memory is fixed when
// the history is made; nothing allocates afterwards.
class FlowHistory {
public:
    static constexpr int32_t kHashed = 2048;

    FlowHistory();
    ~FlowHistory();
    FlowHistory(const FlowHistory&) = delete;
    FlowHistory& operator=(const FlowHistory&) = delete;

    // Forgets every state: the next row start begins a stretch.
    void clear() {
        emptyTableIfUsed();
        rowStarts_ = 0;
    }
    // Whether the next row start begins a stretch whatever it marks.
    bool empty() const { return rowStarts_ == 0; }
    // A row start that begins a stretch (it has changed the marks of the
    // rows played, or comes first after clear): returns where its state
    // goes, for the caller to fill in.
    FlowState& beginStretch() {
        emptyTableIfUsed();
        rowStarts_ = 1;
        hasFirst_ = true;
        return first_;
    }
    // The same for a row start whose state can never come back in the
    // stretch: one on a row it marks, with no pattern loop armed. Coming
    // back to it would mean a marked row without a loop, which ends the
    // song (or repeats it, which forgets the stretch) before the states are
    // compared. Most row starts are such: nothing is kept.
    void beginStretchPastEnd() {
        emptyTableIfUsed();
        rowStarts_ = 1;
        hasFirst_ = false;
    }
    // The state of a row start within the stretch: true when an earlier row
    // start of the stretch had it.
    bool seenBefore(const FlowState& state);

    // Takes over what `from` remembers.
    void copyFrom(const FlowHistory& from);
    // Whether this history remembers what `other` does (whatever either's
    // table holds of earlier stretches).
    bool sameAs(const FlowHistory& other) const;

private:
    static constexpr int32_t kSlots = 2 * kHashed;
    static constexpr uint32_t kIndexBits = 12; // kHashed + 1 slot values
    static constexpr uint32_t kIndexMask = (uint32_t{1} << kIndexBits) - 1;

    void emptyTableIfUsed() {
        if (stored_ != 0) {
            emptyTable();
        }
    }
    // Empties the table: a new stretch number, or zeroed slots when the
    // numbers run out.
    void emptyTable();
    bool contains(uint64_t hash) const;
    // Keeps the hash after the stretch's others.
    void insert(uint64_t hash);

    // Row starts of the stretch so far (0: none).
    int64_t rowStarts_ = 0;
    // The stretch's first state, when it can come back.
    bool hasFirst_ = false;
    FlowState first_;
    // The hashes of the stretch's states (from its second row start, and of
    // its first state once that comes), in order, and the slots that index
    // them: stretch number << kIndexBits | (index + 1); a slot of another
    // stretch's number is empty. At kHashed of them Brent's search runs.
    int32_t stored_ = 0;
    std::unique_ptr<uint64_t[]> hashes_;
    std::unique_ptr<uint32_t[]> slots_;
    uint32_t stretch_ = 1;
    // Brent's search: the state held, the steps since it was taken and the
    // steps after which the next is taken.
    FlowState held_;
    int64_t steps_ = 0;
    int64_t power_ = 1;
};

} // namespace ombrel
