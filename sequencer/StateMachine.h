// SPDX-License-Identifier: MIT
#pragma once

#include "mixer/MixerState.h"
#include "loader/RowFlow.h"
#include "mixer/Voice.h"
#include "sequencer/ChannelState.h"
#include "sequencer/SongFlow.h"

#include <array>
#include <cstdint>
#include <limits>

namespace ombrel {

class DigitalTrackerModule;
struct Pattern;

// Song time after which a song counts as ended, whatever it does: 24 hours.
// A song ends at its own end, however long, and a song that can never end
// ends where its flow first comes back to the state of an earlier row start
// (see FlowHistory); this bounds only a song whose flow does neither in that
// time. Not with repeats for ever.
inline constexpr double kMaxSongMs = 86'400'000.0;

// Why a song came to its end, and where.
enum class SongEndKind : uint8_t {
    None,
    // It played past its last position: at the row it played last.
    PastLastPosition,
    // It came back to a row it had played (outside a pattern loop): that
    // row.
    ComesBack,
    // Its flow as a row was entered was that of an earlier row start: it
    // would play the stretch since then for ever. The row entered.
    RepeatsForEver,
    // 24 hours of song time without any of these: the row playing then.
    Cut,
};
struct SongEnd {
    SongEndKind kind = SongEndKind::None;
    int32_t position = 0;
    int32_t row = 0;
    // The row the song played last: the one above where the song plays
    // past its last position or is cut, the row before the row start that
    // finds the end otherwise.
    int32_t lastPosition = 0;
    int32_t lastPattern = 0;
    int32_t lastRow = 0;

    bool operator==(const SongEnd&) const = default;
};

// The sequencer's playback state, but for its tracks and the song's flow
// (see SongFlow): plain values, taken over with = and compared with == (a
// reset assigns the initial values).
struct SequencerState {
    int32_t tickCounter = 0;
    int32_t row = 0;
    int32_t pattern = 0;
    int32_t position = 0;
    int32_t speed = 6;
    int32_t patternDelay = 0;
    bool running = false;
    bool jumpPending = false;
    int32_t jumpPosition = 0;
    bool breakPending = false;
    int32_t breakRow = 0;
    int32_t loopStartRow = 0;
    int32_t loopRow = 0;
    int32_t loopPosition = 0;
    int32_t loopCount = 0;
    bool loopActive = false;
    bool songEnded = false;
    // How many times the song plays its loop again when its end comes (see
    // endOfSong): 0 ends it there, -1 never. A setting: reset keeps it.
    int32_t repeatCount = 0;
    // The repeats played since the last reset.
    int32_t repeatsPlayed = 0;
    // The end the song came to last (with a repeat left, it played on).
    SongEnd end;
    // The row being played: the order position, pattern and row that the
    // last row start read (the fields above name the next row once a row's
    // last tick has run).
    int32_t playingPosition = 0;
    int32_t playingPattern = 0;
    int32_t playingRow = 0;
    double elapsedMs = 0.0;
    // Whether tick has run the song since the last reset.
    bool ticked = false;
    // Bit t set: track t's effect of the current row acts on its later ticks
    // (its ticks flag after begin).
    uint32_t tickingTracks = 0;
    // Bit t set: the current row leaves track t as it is (processRow found
    // an empty cell that changes nothing), so its effect does not begin.
    uint32_t unchangedTracks = 0;
    // Whether the bound module's order list names a pattern without rows
    // (see StateMachine::playsPatternsWithoutRows).
    bool keptCellsInFlow = false;
    // Where it does: the last row with cells that a row start read (null:
    // none since the last reset), its movers and its flow. Its cells are
    // those the tracks keep; those that move the song begin again at a row
    // the pattern does not have.
    const NoteCell* keptRow = nullptr;
    uint32_t keptRowMovers = 0;
    RowFlow keptRowFlow;

    bool operator==(const SequencerState&) const = default;
};

// The song sequencer: position, row and tick, row processing and note
// triggering, pattern loops, jumps and breaks, song-end detection and the
// elapsed song time. Driven tick by tick by its Mixer, whose voices (one a
// track) it plays on and whose tick rate the song's tempo sets.
//
// A song ends when a row start comes to a row played before while no
// pattern loop is armed, when it plays past its last position, or when the
// flow state of a row start is one an earlier row start had since the rows
// played last changed (it would play the stretch between them for ever).
// With a repeat left, each of these plays on instead, as if every row were
// new.
class StateMachine : public SequencerState {
    // Set before the channels, whose effects are made with them.
    Voice* voices_;
    MixerState* mixer_;

public:
    static constexpr int kTracks = 32;

    // voices: kTracks of them, track t playing on voices[t]; mixer: the
    // owning Mixer's rates and pan flag.
    StateMachine(Voice* voices, MixerState& mixer);
    virtual ~StateMachine();
    StateMachine(const StateMachine&) = delete;
    StateMachine& operator=(const StateMachine&) = delete;

    // The module played from here on (null: none); the caller resets the song.
    void bind(const DigitalTrackerModule* module) { module_ = module; }
    const DigitalTrackerModule* module() const { return module_; }
    void reset();
    // Takes over the whole state of another Mixer's sequencer bound to the
    // same module: song position, time, loops, end detection, every track's
    // channel and effect memories.
    void copyStateFrom(const StateMachine& from);
    // Takes over the whole state of `from` and of the voices and rates it
    // plays on (each voice but for the clock by which it counts the frames
    // it owes): for a copy that plays the song on ahead, unheard, and for
    // taking back what such a copy played.
    void copyWithVoicesFrom(const StateMachine& from);
    // Whether the whole state is that of `other` (what copyStateFrom takes
    // over but the cached tick length).
    bool sameStateAs(const StateMachine& other) const;
    // The flow state of the row start that processRow has just read.
    void takeFlowState(FlowState& state) const;
    // Whether any track's arpeggio still runs. Its effect object outlives a
    // reset, and its next call sets the voice to its old base period.
    bool anyArpeggioActive() const { return activeArpeggios() != 0; }
    // Bit t set: track t's arpeggio runs.
    uint32_t activeArpeggios() const;
    // The arpeggios of the tracks without a bit in `tracks` at rest, as
    // any stopped arpeggio acts (see ArpeggioEffect::settle).
    void settleArpeggiosBut(uint32_t tracks);
    // Every track's effects but its arpeggio take over what the effects of
    // `source` (a track's channel in another Mixer) remember.
    void copyEffectMemoriesButArpeggiosFrom(const ChannelState& source);
    void tick();
    void processRow();
    void advanceRow();
    // What a row's cells that move the song (or one such cell) do to its
    // flow, as the row's first tick begins their effects (see RowFlow).
    void playFlow(const RowFlow& flow);
    // Low 8 bits: 0 -> speed 1, 1..31 -> speed, 32..255 -> tick rate v*2/5.
    void setSpeedOrTempo(int32_t value) { playFlow(RowFlow::speedOrTempo(value)); }
    // Low 4 bits times the current speed: extra ticks of the current row.
    void setPatternDelay(int32_t param) { playFlow(RowFlow::patternDelay(param)); }

    void triggerNote(int32_t track, bool trigger, bool delayed);
    void triggerDelayedNote(int32_t track);

    // True when the bound module has a song that can advance: a pattern
    // table, patterns and positions. Otherwise its length is 0.
    static bool songCanAdvance(const DigitalTrackerModule* module);

    // What the effects act on besides the track memories: the track's voice,
    // the output rate, whether the module's own track pans are in force.
    Voice& voice(int32_t track) { return voices_[track]; }
    const int32_t& mixRate() const { return mixer_->mixRate; }
    bool tracksPanned() const { return mixer_->panoramic != 0; }
    // Ticks per second, which the tempo sets.
    double tickRate() const { return mixer_->tickRate; }

    // Track memories for the effects (the track is the caller's own).
    bool vibratoActive(int32_t track) const { return channels[track].vibratoActive; }
    int32_t vibratoBase(int32_t track) const { return channels[track].vibratoBase; }
    int32_t vibratoPos(int32_t track) const { return channels[track].vibratoPos; }
    int32_t vibratoSpeed(int32_t track) const { return channels[track].vibratoSpeed; }
    int32_t vibratoDepth(int32_t track) const { return channels[track].vibratoDepth; }
    bool tremoloActive(int32_t track) const { return channels[track].tremoloActive; }
    int32_t tremoloBase(int32_t track) const { return channels[track].tremoloBase; }
    int32_t tremoloPos(int32_t track) const { return channels[track].tremoloPos; }
    int32_t tremoloSpeed(int32_t track) const { return channels[track].tremoloSpeed; }
    int32_t tremoloDepth(int32_t track) const { return channels[track].tremoloDepth; }
    void setVibratoActive(int32_t track, bool value) { channels[track].vibratoActive = value; }
    void setVibratoBase(int32_t track, int32_t value) { channels[track].vibratoBase = value; }
    void setVibratoPos(int32_t track, int32_t value) { channels[track].vibratoPos = value; }
    void setVibratoSpeed(int32_t track, int32_t value) { channels[track].vibratoSpeed = value; }
    void setVibratoDepth(int32_t track, int32_t value) { channels[track].vibratoDepth = value; }
    void setTremoloActive(int32_t track, bool value) { channels[track].tremoloActive = value; }
    void setTremoloBase(int32_t track, int32_t value) { channels[track].tremoloBase = value; }
    void setTremoloPos(int32_t track, int32_t value) { channels[track].tremoloPos = value; }
    void setTremoloSpeed(int32_t track, int32_t value) { channels[track].tremoloSpeed = value; }
    void setTremoloDepth(int32_t track, int32_t value) { channels[track].tremoloDepth = value; }
    // 0 for a track outside 0..31.
    int32_t portaSpeed(int32_t track) const;
    int32_t notePeriod(int32_t track) const;
    // Ignored for a track outside 0..31.
    void setPortaSpeed(int32_t track, int32_t value);

    // The ticks whose song time has been counted since the last reset (the
    // song's ticks so far).
    int64_t ticksCounted() const { return ticksCounted_; }
    // Where only the flow is played, whole rows are played at a time only
    // while the song time is below `ms` (a copy that plays ahead so far).
    void playFlowRowsUntil(double ms) { flowRowsUntil_ = ms; }
    // The frames the mixer's schedule gives the ticks counted from here on
    // (a length computation's; TickFrames{}: none followed).
    void followTickFrames(const TickFrames& frames) { tickFrames_ = frames; }
    const TickFrames& tickFrames() const { return tickFrames_; }

    std::array<ChannelState, kTracks> channels;
    // The rows played, the song's flow states and the length computation's
    // shortcut.
    SongFlow flow;

private:
    SequencerState& state() { return *this; }
    const SequencerState& state() const { return *this; }
    // The three steps of processRow. Where the song goes: a pending jump or
    // break, the position's pattern, the row being played.
    void enterRow(const DigitalTrackerModule& module);
    // The song's flow: the row marked as played, the song's end where it
    // comes back to a row or to the flow state of an earlier row start.
    void followFlow();
    // The cells of the row, track by track: each track's cell, the end of
    // its previous effect, its volumes, instrument and note.
    void readCells(const DigitalTrackerModule& module);
    // In a length computation, the row's later ticks, run at its first: their
    // song time and each effect's calls in one go.
    void runLaterTicksAtOnce();
    // A tick's song time, unless the song has ended; the 24-hour cut.
    void countTick();
    // Where only the song's flow is played (a length computation that
    // leaves every track out, a copy that plays a stretch ahead): whole rows
    // at a time, up to the song's end, a row start the flow's history looks
    // at on its own (see FlowHistory), or flowRowsUntil_.
    void playFlowRows();
    // One such row: its row start, what its cells do to the flow (see
    // RowFlow), its ticks' song time, and what follows it.
    void playFlowRow(const DigitalTrackerModule& module);
    // From a row start past the rows the song marks as played, with nothing
    // pending and no listener: that row and those that follow it in the
    // pattern whose cells neither jump nor break, up to a row start the
    // history has to see (see FlowHistory::quietRowStarts), each played as
    // playFlowRow would, at once, a pattern loop's way back included (the
    // rows played; 0: none).
    int32_t playPlainRows(const DigitalTrackerModule& module);
    // One run of those rows, from the row start at `row` on in `pattern` (the
    // current position's, with its movers and flows), up to a pattern
    // loop's way back at the latest (wentBack set: `row` names the loop's
    // start, the loop's row was the last played): the rows played, their
    // movers into `moved`.
    int32_t playPlainStretch(const Pattern& pattern, uint32_t& moved, bool& wentBack);
    // The song time of the ticks of a row whose first tick has begun its
    // effects, up to the row's last or the song's end: true at its last.
    bool countRowTicks();
    // After a row's last tick: a pattern loop's way back, or the next row.
    void endRow();
    // reset, for the module bound (or none).
    void resetFor(const DigitalTrackerModule* module);
    // The song has come to its end: it ends, or, with a repeat left, plays
    // on as if every row were new (the rows played and the flow states are
    // forgotten).
    void endOfSong(SongEndKind why);
    // Whether the bound module's order list names a pattern with tracks but
    // no rows, where the tracks' effects begin again with their kept cells.
    static bool playsPatternsWithoutRows(const DigitalTrackerModule* module);
    // The song time of one tick at the Mixer's tick rate, in milliseconds;
    // 0 while the rate is not positive (time stands still).
    double tickMs();
    // The tracks of the current pattern that have a channel (at most 32).
    int32_t currentTracks() const;
    // The effect object that the current row names on a track.
    Effect& rowEffect(int32_t track) { return *channels[track].effects[channels[track].cell.effect & 15]; }

    const DigitalTrackerModule* module_ = nullptr;
    // tickMs's last result and the tick rate it was worked out for.
    double tickMsRate_ = -1.0;
    double tickMs_ = 0.0;
    int64_t ticksCounted_ = 0;
    TickFrames tickFrames_;
    double flowRowsUntil_ = std::numeric_limits<double>::infinity();
    // The row played before the row start being read (see SongEnd).
    int32_t rowBeforePosition_ = 0;
    int32_t rowBeforePattern_ = 0;
    int32_t rowBefore_ = 0;
};

} // namespace ombrel
