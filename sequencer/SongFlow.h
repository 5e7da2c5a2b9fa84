// SPDX-License-Identifier: MIT
#pragma once

#include "loader/NoteCell.h"
#include "sequencer/FlowHistory.h"

#include <array>
#include <cstdint>
#include <memory>

namespace ombrel {

class ChannelState;
class FlowLookAhead;
class StateMachine;

// Told of the row starts a sequencer plays (see SongFlow::listener).
class RowStartListener {
public:
    // A row start, once the flow has taken it in (the song may have ended
    // at it): its position and row are the sequencer's playing ones.
    virtual void rowStarted(const StateMachine& sequencer) = 0;

protected:
    ~RowStartListener() = default;
};

// The song's flow: what takes it from row to row and gives its time (jumps,
// breaks, speed and tempo, pattern loops and delays), as against what its
// tracks play. The sequencer plays the flow; this keeps what rests on it:
//
// - The rows played (the first 256 rows of the first 256 positions), by
//   which a song that comes back to a row ends, and the flow states of the
//   row starts since they last changed (see FlowHistory), by which a song
//   that can never end is recognised: a row start whose state an earlier
//   one had would repeat the stretch between them for ever.
// - The length computation's shortcut. A length computation needs the
//   song's time, and of the rest only what playback reads afterwards, so it
//   works out the tracks of fullTracks() in full and the others by their
//   flow alone: on a track left out only a cell that moves the song begins
//   its effect, and the track keeps only such cells. While it leaves every
//   track out it also follows, from the cells alone, which tracks leave an
//   arpeggio running and which have ever moved the song.
class SongFlow {
public:
    static constexpr int kVisitedPositions = 256;
    static constexpr int kVisitedRows = 256;

    // 1 when the cell's effect moves the song rather than its track: a
    // position jump (11), a pattern break (13), speed or tempo (15), a
    // pattern loop (E6) or a pattern delay (EE).
    static uint32_t movesTheSong(const NoteCell& cell);
    // 1 when the cell's effect is a running arpeggio (effect 0 with a param).
    static uint32_t runsAnArpeggio(const NoteCell& cell);

    SongFlow();
    ~SongFlow();
    SongFlow(const SongFlow&) = delete;
    SongFlow& operator=(const SongFlow&) = delete;

    // Forgets the rows played, the row starts and the cells the tracks keep.
    void reset();
    // Forgets the rows played and the row starts (a repeat plays on as if
    // every row were new).
    void forgetRowsPlayed() {
        visitedRows.fill(0);
        history.clear();
    }
    // Takes over the rows played, the flow states and the mode (and what a
    // length computation follows) of another sequencer's flow.
    void copyFrom(const SongFlow& from);
    // From here on only the song's flow is played, as in a length
    // computation that leaves every track out.
    void playFlowOnly();
    // Works out ahead where the history's outgrown stretch first repeats
    // (see FlowLookAhead); true when `sequencer` took over the state of
    // the copy that did.
    bool lookAhead(StateMachine& sequencer);
    bool sameAs(const SongFlow& other) const;

    // The length computation. Between begin and end the song is not heard:
    // the tracks of `fullTracks` are worked out in full, the others by their
    // flow alone. startRun comes before each run over the song, with the
    // tracks whose arpeggios run as it starts.
    void beginLengthRun(uint32_t fullTracks);
    void startRun(uint32_t runningArpeggios);
    void endLengthRun();
    bool lengthRun() const { return lengthRun_; }
    // ~0 outside a length computation.
    uint32_t fullTracks() const { return fullTracks_; }
    // After a run that left every track out: the tracks whose arpeggio the
    // cells left running at its end.
    uint32_t runningArpeggios();

    // A row start: no cell of the row has moved the song yet.
    void beginRow() { rowMovers_ = 0; }
    // In a length computation that works out some tracks in full, the cells
    // of the row (`tracks` of them): on the tracks left out, those that move
    // the song are stored into the tracks' channels for their effects to
    // begin. rowMovers, when given: the row's tracks whose cells move the
    // song (see Pattern::movers).
    void noteRow(const NoteCell* cells, int32_t tracks, ChannelState* channels, const uint32_t* rowMovers);
    // In a length computation that leaves every track out, the cells of a
    // row (`tracks` of them, whose movers are `movers`): which tracks leave
    // an arpeggio running after the row (every cell's effect begins, and an
    // arpeggio runs after its row exactly when the row's effect is one with
    // a param: any other stops it first), and which tracks have moved the
    // song. (The cells the tracks keep are the row's: the sequencer keeps
    // the row itself, see SequencerState::keptRow.)
    // (With rows played at once, the last of them, and the movers of all.)
    void noteFlowRow(const NoteCell* cells, int32_t tracks, uint32_t movers, uint32_t allMovers);
    // A row the pattern does not have (of a pattern of `tracks` tracks): the
    // tracks' effects begin again with the cells they keep.
    void noteRowWithoutCells(int32_t tracks);
    // Of the tracks whose cells change something (`changed`), those whose
    // effects begin on the row's first tick.
    uint32_t begunTracks(uint32_t changed) const {
        return lengthRun_ ? changed & (fullTracks_ | rowMovers_) : changed;
    }

    // The rows played, by position and row: 1 once played.
    std::array<uint8_t, kVisitedPositions * kVisitedRows> visitedRows{};
    // The flow states of the row starts since the rows played last changed.
    FlowHistory history;
    // Told of each row start (null: none), for a walk over the song's flow
    // that notes where and when its rows begin. The copies that play a
    // stretch ahead (FlowLookAhead) tell it of theirs too: those before the
    // song's end are the song's own, the others lie beyond it. Kept through
    // resets and copies (a copy's own is its own).
    RowStartListener* listener = nullptr;

private:
    // Takes the arpeggios of arpeggioRow_ into arpeggios_.
    void foldArpeggios();

    // Made when a stretch first outgrows the history.
    std::unique_ptr<FlowLookAhead> lookAhead_;
    bool lengthRun_ = false;
    uint32_t fullTracks_ = ~uint32_t{0};
    // In a length computation, bit t set: the current row's cell on track t,
    // which the computation leaves out, moves the song (its effect begins).
    uint32_t rowMovers_ = 0;
    // In a length computation that leaves tracks out, bit t set: the cell
    // that track t last had moves the song (the track keeps it).
    uint32_t keptMovers_ = 0;
    // In a run that leaves every track out, bit t set while track t's
    // arpeggio runs, as the cells the song has played tell it.
    uint32_t arpeggios_ = 0;
    // The row whose cells say last which arpeggios run (null: arpeggios_
    // says it), and its width.
    const NoteCell* arpeggioRow_ = nullptr;
    int32_t arpeggioTracks_ = 0;
    // In a run that leaves every track out, bit t set once a cell of track
    // t has moved the song.
    uint32_t movers_ = 0;
};

} // namespace ombrel
