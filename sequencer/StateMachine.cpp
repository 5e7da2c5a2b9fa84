// SPDX-License-Identifier: MIT
#include "sequencer/StateMachine.h"

#include "loader/DigitalTrackerModule.h"
#include "sequencer/FinetunedPeriod.h"
#include "sequencer/effects/ArpeggioEffect.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <utility>

namespace ombrel {

namespace {

template <std::size_t... Tracks>
std::array<ChannelState, sizeof...(Tracks)> makeChannels(StateMachine& sequencer, std::index_sequence<Tracks...>) {
    return {ChannelState(sequencer, static_cast<int32_t>(Tracks))...};
}

struct PatternView {
    const NoteCell* cells = nullptr;
    int32_t rows = 0;
    int32_t tracks = 0;
    const Pattern* pattern = nullptr;
};

// The pattern of an order-list entry; an entry beyond the pattern table names
// an empty pattern, like a slot that the file never filled.
PatternView patternAt(const DigitalTrackerModule& module, int32_t number) {
    if (number < 0 || number >= kPatternSlots || module.patterns == nullptr) {
        return {};
    }
    const Pattern& p = module.patterns[number];
    return {p.cells.get(), p.rows, p.tracks, &p};
}

// Instrument number k (1-based) of the module, or null.
const Instrument* instrumentAt(const DigitalTrackerModule& module, int32_t number) {
    if (number < 1 || number > module.instrumentCount() || module.instruments == nullptr) {
        return nullptr;
    }
    return &module.instruments[number - 1];
}

int32_t instrumentTotal(const DigitalTrackerModule& module) {
    return module.instruments == nullptr ? 0 : module.instrumentCount();
}

// Bits 0 to tracks - 1 (tracks at most 32).
uint32_t tracksBelow(int32_t tracks) {
    return tracks >= 32 ? ~uint32_t{0} : (uint32_t{1} << tracks) - 1;
}

// Song time moves by one tick (tickMs, 0 while the tick rate is not
// positive), unless the song has ended; true when it reaches the 24-hour
// bound, which a song that repeats for ever does not have.
bool addTickTime(double& elapsed, bool ended, double tickMs, int32_t repeatCount) {
    if (ended || !(tickMs > 0.0)) {
        return false;
    }
    elapsed += tickMs;
    return elapsed >= kMaxSongMs && repeatCount >= 0;
}

// The tick rate of each tempo (v * 2 / 5 ticks a second) and the song time
// of one of its ticks, as setSpeedOrTempo and tickMs work them out.
struct TempoTimes {
    double rate[256];
    double tickMs[256];
};
constexpr TempoTimes makeTempoTimes() {
    TempoTimes t{};
    for (int32_t v = 0; v < 256; ++v) {
        t.rate[v] = (v + v) / 5.0;
        t.tickMs[v] = t.rate[v] > 0.0 ? 1000.0 / t.rate[v] : 0.0;
    }
    return t;
}
constexpr TempoTimes kTempoTimes = makeTempoTimes();

} // namespace

StateMachine::StateMachine(Voice* voices, MixerState& mixer)
    : voices_(voices), mixer_(&mixer), channels(makeChannels(*this, std::make_index_sequence<kTracks>{})) {
    resetFor(nullptr);
}

StateMachine::~StateMachine() = default;

bool StateMachine::songCanAdvance(const DigitalTrackerModule* module) {
    return module != nullptr && module->loaded && module->patterns != nullptr && module->patternCount > 0 &&
           module->positionCount > 0 && module->orderList != nullptr;
}

void StateMachine::reset() {
    resetFor(module_);
}

void StateMachine::resetFor(const DigitalTrackerModule* module) {
    // The repeat count is a setting, which a reset keeps.
    SequencerState initial;
    initial.repeatCount = repeatCount;
    initial.keptCellsInFlow = playsPatternsWithoutRows(module);
    state() = initial;
    ticksCounted_ = 0;
    for (ChannelState& channel : channels) {
        channel.reset();
    }
    flow.reset();
}

bool StateMachine::playsPatternsWithoutRows(const DigitalTrackerModule* module) {
    if (!songCanAdvance(module)) {
        return false;
    }
    for (int32_t i = 0; i < module->positionCount; ++i) {
        const PatternView p = patternAt(*module, module->orderList[i]);
        if (p.tracks > 0 && (p.rows <= 0 || p.cells == nullptr)) {
            return true;
        }
    }
    return false;
}

void StateMachine::copyStateFrom(const StateMachine& from) {
    state() = from.state();
    for (int t = 0; t < kTracks; ++t) {
        channels[t].copyStateFrom(from.channels[t]);
    }
    flow.copyFrom(from.flow);
    ticksCounted_ = from.ticksCounted_;
    tickFrames_ = from.tickFrames_;
    tickMsRate_ = from.tickMsRate_;
    tickMs_ = from.tickMs_;
}

void StateMachine::copyWithVoicesFrom(const StateMachine& from) {
    if (&from == this) {
        return;
    }
    *mixer_ = *from.mixer_;
    for (int t = 0; t < kTracks; ++t) {
        const int64_t* clock = voices_[t].silentFrames;
        voices_[t] = from.voices_[t];
        voices_[t].silentFrames = clock;
    }
    bind(from.module_);
    copyStateFrom(from);
}

bool StateMachine::sameStateAs(const StateMachine& other) const {
    if (!(state() == other.state())) {
        return false;
    }
    for (int t = 0; t < kTracks; ++t) {
        if (!channels[t].sameStateAs(other.channels[t])) {
            return false;
        }
    }
    return flow.sameAs(other.flow);
}

uint32_t StateMachine::activeArpeggios() const {
    uint32_t tracks = 0;
    for (int t = 0; t < kTracks; ++t) {
        if (static_cast<const ArpeggioEffect&>(*channels[t].effects[kArpeggioEffect]).active) {
            tracks |= uint32_t{1} << t;
        }
    }
    return tracks;
}

void StateMachine::settleArpeggiosBut(uint32_t tracks) {
    for (int t = 0; t < kTracks; ++t) {
        if (!(tracks & (uint32_t{1} << t))) {
            static_cast<ArpeggioEffect&>(*channels[t].effects[kArpeggioEffect]).settle();
        }
    }
}

void StateMachine::copyEffectMemoriesButArpeggiosFrom(const ChannelState& source) {
    for (ChannelState& channel : channels) {
        for (int k = kArpeggioEffect + 1; k < ChannelState::kEffectSlots; ++k) {
            channel.effects[k]->copyStateFrom(*source.effects[k]);
        }
    }
}

inline double StateMachine::tickMs() {
    // Worked out again only when the tick rate has changed.
    if (mixer_->tickRate != tickMsRate_) {
        tickMsRate_ = mixer_->tickRate;
        tickMs_ = tickMsRate_ > 0.0 ? 1000.0 / tickMsRate_ : 0.0;
    }
    return tickMs_;
}

int32_t StateMachine::currentTracks() const {
    return std::clamp(patternAt(*module_, pattern).tracks, 0, kTracks);
}

inline void StateMachine::countTick() {
    const double ms = tickMs();
    if (songEnded || !(ms > 0.0)) {
        return;
    }
    ticksCounted_ += 1;
    if (tickFrames_.mixRate > 0) {
        tickFrames_.tick(mixer_->tickRate);
    }
    if (addTickTime(elapsedMs, songEnded, ms, repeatCount)) {
        songEnded = true;
        end = SongEnd{SongEndKind::Cut, playingPosition, playingRow, playingPosition, playingPattern, playingRow};
    }
}

void StateMachine::tick() {
    if (!running || module_ == nullptr) {
        return;
    }
    if (!songCanAdvance(module_)) {
        // Nothing to play: the song is over as soon as it starts.
        songEnded = true;
        return;
    }
    if (flow.history.needsLookAhead() && flow.lookAhead(*this)) {
        // A length computation took over the state of the copy that played
        // the stretch out ahead: its ticks stand for this one.
        return;
    }
    ticked = true;
    if (flow.fullTracks() == 0) {
        playFlowRows();
        return;
    }
    if (tickCounter == 0) {
        processRow();
    }

    // In a length computation a row's later ticks run at its first one,
    // unless a delayed note, which can start the next track's voice, needs
    // them tick by tick.
    bool laterTicksAtOnce = false;
    if (tickCounter == 0) {
        tickingTracks = 0;
        bool delayedNote = false;
        const int32_t tracks = currentTracks();
        const uint32_t begun = flow.begunTracks(~unchangedTracks & tracksBelow(tracks));
        for (uint32_t left = begun; left != 0; left &= left - 1) {
            const int32_t t = std::countr_zero(left);
            const NoteCell& cell = channels[t].cell;
            Effect& effect = rowEffect(t);
            effect.begin(cell.param, channels[t].notePeriod, cell.period, 0);
            // A length computation reads no volume back: it leaves out the
            // later ticks that change only the volume.
            if (effect.ticks && !(effect.ticksOnlyVolume && flow.lengthRun())) {
                tickingTracks |= uint32_t{1} << t;
            }
            voices_[t].rampVolumeChanges = 1;
            delayedNote = delayedNote || cell.delaysItsNote();
        }
        laterTicksAtOnce = flow.lengthRun() && (tickingTracks == 0 || !delayedNote);
    } else {
        // Only an effect's tick changes a voice on the later ticks of a row;
        // the other tracks' voices still ramp volume changes since the first.
        for (uint32_t left = tickingTracks; left != 0; left &= left - 1) {
            const int32_t t = std::countr_zero(left);
            rowEffect(t).tick(0, 0);
            voices_[t].rampVolumeChanges = 1;
        }
    }

    tickCounter += 1;
    countTick();
    if (laterTicksAtOnce) {
        runLaterTicksAtOnce();
    }
    if (tickCounter < speed + patternDelay) {
        return;
    }
    endRow();
}

void StateMachine::endRow() {
    tickCounter = 0;
    patternDelay = 0;
    if (loopActive && loopPosition == position && row == loopRow) {
        loopCount -= 1;
        if (loopCount >= 0) {
            row = loopStartRow;
            return;
        }
        loopActive = false;
    }
    advanceRow();
}

void StateMachine::playFlowRows() {
    if (tickCounter != 0) {
        // A row begun before (by the sequencer a copy was taken from): its
        // later ticks. Nothing the flow follows acts on them.
        while (!songEnded && tickCounter < speed + patternDelay) {
            tickCounter += 1;
            countTick();
        }
        if (tickCounter < speed + patternDelay) {
            return;
        }
        endRow();
    }
    const DigitalTrackerModule& module = *module_;
    do {
        if (playPlainRows(module) == 0) {
            playFlowRow(module);
        }
    } while (tickCounter == 0 && !songEnded && !flow.history.needsLookAhead() &&
             !flow.history.rowStartByRowStart() && elapsedMs < flowRowsUntil_);
}

int32_t StateMachine::playPlainRows(const DigitalTrackerModule& module) {
    if (jumpPending || breakPending || flow.listener != nullptr || position < 0 || position >= module.positionCount ||
        (position < SongFlow::kVisitedPositions && row < SongFlow::kVisitedRows)) {
        return 0;
    }
    const int32_t number = module.orderList[position];
    const PatternView p = patternAt(module, number);
    if (p.cells == nullptr || p.pattern->flows == nullptr || p.pattern->movers == nullptr) {
        return 0;
    }
    uint32_t moved = 0;
    int32_t played = 0;
    int32_t last = row;
    // Whether `row` names the next row already (a pattern loop went back).
    bool wentBack = false;
    for (;;) {
        if (row < 0 || row >= p.rows || (position < SongFlow::kVisitedPositions && row < SongFlow::kVisitedRows)) {
            break;
        }
        bool back = false;
        const int32_t rows = playPlainStretch(*p.pattern, moved, back);
        if (rows == 0) {
            break;
        }
        played += rows;
        last = back ? loopRow : row;
        wentBack = back;
        if (!back || songEnded) {
            break;
        }
    }
    if (played == 0) {
        return 0;
    }
    pattern = number;
    playingPosition = position;
    playingPattern = number;
    unchangedTracks = 0;
    tickingTracks = 0;
    flow.beginRow();
    const int32_t tracks = std::clamp(p.tracks, 0, kTracks);
    const NoteCell* cells = p.cells + static_cast<int64_t>(last) * p.tracks;
    flow.noteFlowRow(cells, tracks, p.pattern->movers[last], moved);
    if (keptCellsInFlow) {
        keptRow = cells;
        keptRowMovers = p.pattern->movers[last];
        keptRowFlow = p.pattern->flows[last];
    }
    if (tickCounter == 0 && !wentBack) {
        advanceRow();
    }
    return played;
}

int32_t StateMachine::playPlainStretch(const Pattern& pattern, uint32_t& moved, bool& wentBack) {
    const int64_t quiet = flow.history.quietRowStarts(position, row, pattern.rows - row);
    const RowFlow* flows = pattern.flows;
    const int32_t first = row;
    int32_t r = first;
    for (; r < first + quiet && elapsedMs < flowRowsUntil_; ++r) {
        const RowFlow& f = flows[r];
        if ((f.flags & (RowFlow::kJump | RowFlow::kBreak)) != 0 || flow.history.searchesAt(position, r)) {
            break;
        }
        // Its row start: nothing pending, no mark, nothing the history has
        // to see; only its flow and its ticks.
        row = r;
        moved |= pattern.movers[r];
        playFlow(f);
        playingRow = r;
        if (!countRowTicks()) {
            // The 24-hour cut, within the row.
            r += 1;
            break;
        }
        tickCounter = 0;
        patternDelay = 0;
        if (loopActive && loopPosition == position && r == loopRow) {
            // As endRow: back to the loop's start, or on past its end.
            loopCount -= 1;
            if (loopCount >= 0) {
                row = loopStartRow;
                wentBack = true;
                r += 1;
                break;
            }
            loopActive = false;
        }
    }
    flow.history.passQuietly(r - first);
    return r - first;
}

namespace {

// The flow of the row the sequencer has just entered (of `p`, the
// position's pattern): that of its cells, or, where the pattern has no such
// row, of the cells the tracks keep (only the module's order list naming a
// pattern without rows keeps them).
RowFlow flowOfRow(StateMachine& s, const DigitalTrackerModule& module, const PatternView& p) {
    const int32_t tracks = std::clamp(p.tracks, 0, StateMachine::kTracks);
    if (s.row < 0 || s.row >= p.rows || p.cells == nullptr) {
        const uint32_t kept = s.keptRowMovers & tracksBelow(tracks);
        if (s.keptRow == nullptr || kept == 0) {
            return RowFlow{};
        }
        return kept == s.keptRowMovers ? s.keptRowFlow : RowFlow::ofRow(s.keptRow, kept, module.positionCount);
    }
    const NoteCell* cells = p.cells + static_cast<int64_t>(s.row) * p.tracks;
    const Pattern& pattern = *p.pattern;
    uint32_t movers = 0;
    if (pattern.movers != nullptr) {
        movers = pattern.movers[s.row];
    } else {
        for (int32_t t = 0; t < tracks; ++t) {
            movers |= cells[t].movesTheSong() << t;
        }
    }
    s.flow.noteFlowRow(cells, tracks, movers, movers);
    const RowFlow flow = pattern.flows != nullptr ? pattern.flows[s.row] : RowFlow::ofRow(cells, movers, module.positionCount);
    if (s.keptCellsInFlow) {
        s.keptRow = cells;
        s.keptRowMovers = movers;
        s.keptRowFlow = flow;
    }
    return flow;
}

} // namespace

void StateMachine::playFlowRow(const DigitalTrackerModule& module) {
    // As tick plays a row where every track is left out: of its cells only
    // those that move the song begin their effects (and none of those acts
    // on later ticks), so the row is its row start, its flow, and its ticks'
    // song time.
    unchangedTracks = 0;
    tickingTracks = 0;
    flow.beginRow();
    enterRow(module);
    followFlow();
    playFlow(flowOfRow(*this, module, patternAt(module, pattern)));
    if (countRowTicks()) {
        endRow();
    }
}

bool StateMachine::countRowTicks() {
    tickCounter = 1;
    countTick();
    const int32_t ticks = speed + patternDelay;
    while (!songEnded && tickCounter < ticks) {
        tickCounter += 1;
        countTick();
    }
    return tickCounter >= ticks;
}

void StateMachine::runLaterTicksAtOnce() {
    // The later ticks the length computation runs, up to the row's end or
    // to the tick at which the song time runs out, with their song time.
    int32_t later = 0;
    while (!songEnded && tickCounter < speed + patternDelay) {
        tickCounter += 1;
        later += 1;
        countTick();
    }
    // Nothing is heard, on the later ticks each effect changes only its own
    // track, and none reads the tick count or the song time: each effect's
    // calls can run after them, one track after another.
    for (uint32_t left = tickingTracks; left != 0; left &= left - 1) {
        const int32_t t = std::countr_zero(left);
        if (later > 0) {
            rowEffect(t).tickTimes(later);
        }
        voices_[t].rampVolumeChanges = 1;
    }
    tickingTracks = 0;
}

void StateMachine::endOfSong(SongEndKind why) {
    if (songEnded) {
        return;
    }
    // Found at a row start (the row entered, not played) or past the last
    // position (the row just played).
    if (why == SongEndKind::PastLastPosition) {
        end = SongEnd{why, playingPosition, playingRow, playingPosition, playingPattern, playingRow};
    } else {
        end = SongEnd{why, playingPosition, playingRow, rowBeforePosition_, rowBeforePattern_, rowBefore_};
    }
    if (repeatCount >= 0 && repeatsPlayed >= repeatCount) {
        songEnded = true;
        return;
    }
    repeatsPlayed += repeatsPlayed < INT32_MAX ? 1 : 0;
    flow.forgetRowsPlayed();
}

void StateMachine::takeFlowState(FlowState& s) const {
    s.position = position;
    s.row = row;
    s.speed = speed;
    s.patternDelay = patternDelay;
    s.loopStartRow = loopStartRow;
    s.loopPosition = loopPosition;
    s.loopRow = loopRow;
    s.loopCount = loopCount;
    s.jumpPosition = jumpPosition;
    s.breakRow = breakRow;
    s.loopActive = loopActive;
    s.jumpPending = jumpPending;
    s.breakPending = breakPending;
    s.tickRate = mixer_->tickRate;
    // Kept only where the module plays a pattern without rows.
    s.keptRow = keptRow;
    s.keptMovers = keptRowMovers;
    s.keptFlow = keptRowFlow;
}

void StateMachine::advanceRow() {
    const DigitalTrackerModule* module = module_;
    if (module == nullptr || !module->loaded || module->patternCount <= 0 || module->patterns == nullptr) {
        return;
    }
    row += 1;
    if (row >= patternAt(*module, pattern).rows) {
        position += 1;
        row = 0;
        if (position >= module->positionCount) {
            endOfSong(SongEndKind::PastLastPosition);
            const int32_t restart = module->restartPosition;
            position = restart >= 0 && restart < module->positionCount ? restart : 0;
        }
    }
}

namespace {

bool isEmpty(const NoteCell& cell) {
    return (cell.period | cell.instrument | cell.effect | cell.param | cell.volume) == 0;
}

} // namespace

// The steps of processRow, each inlined into it: a length computation runs
// them on every row.
[[gnu::always_inline]] inline void StateMachine::enterRow(const DigitalTrackerModule& module) {
    if (jumpPending) {
        position = jumpPosition;
        row = 0;
        jumpPending = false;
    }
    if (breakPending) {
        position = jumpPosition;
        if (position >= module.positionCount) {
            position = 0;
        }
        const int32_t rows = patternAt(module, module.orderList[position]).rows;
        if (breakRow < 0) {
            breakRow = 0;
        }
        if (breakRow >= rows) {
            breakRow = rows - 1;
        }
        row = breakRow;
        breakPending = false;
    }
    // Positions only ever come from the order list's range, but a position
    // outside it must never index the list.
    if (position < 0 || position >= module.positionCount) {
        position = 0;
    }
    pattern = module.orderList[position];
    rowBeforePosition_ = playingPosition;
    rowBeforePattern_ = playingPattern;
    rowBefore_ = playingRow;
    playingPosition = position;
    playingPattern = pattern;
    playingRow = row;
}

[[gnu::always_inline]] inline void StateMachine::followFlow() {
    uint8_t* visited = nullptr;
    if (row >= 0 && row < SongFlow::kVisitedRows && position >= 0 && position < SongFlow::kVisitedPositions) {
        visited = &flow.visitedRows[position * SongFlow::kVisitedRows + row];
        if (*visited != 0 && !loopActive) {
            endOfSong(SongEndKind::ComesBack);
        }
    }
    // A new row mark begins a new stretch of flow states (so does a repeat,
    // which forgets them all).
    const bool newMark = visited != nullptr && *visited == 0;
    if (visited != nullptr) {
        // Marked again when a repeat has forgotten the rows played.
        *visited = 1;
    }
    if (songEnded) {
        // Nothing more to find.
    } else if (newMark || flow.history.empty()) {
        if (visited != nullptr && !loopActive) {
            flow.history.beginStretchPastEnd();
        } else {
            takeFlowState(flow.history.beginStretch());
        }
    } else if (const int seen = flow.history.seenBeforeByPlace(position, row); seen != 0) {
        FlowState now;
        takeFlowState(now);
        if (seen > 0 || flow.history.seenBefore(now)) {
            // The song would play the stretch since that row start for ever.
            endOfSong(SongEndKind::RepeatsForEver);
            if (!songEnded) {
                // A repeat: on as if every row were new, from here (a row
                // the song comes back to, so a loop is armed or the row is
                // not marked).
                if (visited != nullptr) {
                    *visited = 1;
                }
                flow.history.beginStretch() = now;
            }
        }
    }
    if (flow.listener != nullptr) [[unlikely]] {
        flow.listener->rowStarted(*this);
    }
}

[[gnu::always_inline]] inline void StateMachine::readCells(const DigitalTrackerModule& module) {
    const PatternView p = patternAt(module, pattern);
    if (row < 0 || row >= p.rows || p.cells == nullptr) {
        // No row: the tracks' effects begin again with the cells they keep.
        flow.noteRowWithoutCells(std::clamp(p.tracks, 0, kTracks));
        return;
    }
    const int32_t stride = p.tracks;
    const int32_t tracks = std::clamp(stride, 0, kTracks);
    const int32_t instruments = instrumentTotal(module);
    // Nothing in a length computation reads a volume back: it sets none.
    const bool heard = !flow.lengthRun();
    const uint32_t worked = heard ? ~uint32_t{0} : flow.fullTracks();
    // Held in locals: the stores into the channels below would otherwise
    // make the compiler read the row and the mask back from memory.
    const NoteCell* const rowCells = p.cells + static_cast<int64_t>(row) * stride;
    if (worked != ~uint32_t{0}) {
        flow.noteRow(rowCells, tracks, channels.data(), p.pattern->movers ? &p.pattern->movers[row] : nullptr);
    }
    if (keptCellsInFlow) {
        keptRow = rowCells;
        keptRowMovers = 0;
        if (p.pattern->movers != nullptr) {
            keptRowMovers = p.pattern->movers[row];
        } else {
            for (int32_t t = 0; t < tracks; ++t) {
                keptRowMovers |= rowCells[t].movesTheSong() << t;
            }
        }
        keptRowFlow = p.pattern->flows != nullptr ? p.pattern->flows[row]
                                                  : RowFlow::ofRow(rowCells, keptRowMovers, module.positionCount);
    }
    uint32_t unchanged = 0;
    // Up to the last track worked out in full (none in a length computation
    // that leaves every track out).
    const int32_t workedTracks = std::min(tracks, 32 - std::countl_zero(worked));
    for (int32_t t = 0; t < workedTracks; ++t) {
        const uint32_t bit = uint32_t{1} << t;
        if (!(worked & bit)) {
            continue;
        }
        ChannelState& ch = channels[t];
        Voice& voice = voices_[t];
        const NoteCell& source = rowCells[t];
        // An empty cell, where the effect column was empty before and no
        // arpeggio is left to stop, changes nothing on its track but the
        // cell it remembers, nor does its effect's begin (the voice still
        // ramps volume changes since the row before).
        if (isEmpty(source) && ch.lastEffect == kArpeggioEffect &&
            static_cast<const ArpeggioEffect&>(*ch.effects[kArpeggioEffect]).idle()) {
            ch.cell = source;
            unchanged |= bit;
            continue;
        }
        // The cell is worked on in a local copy: reading back fields of the
        // stored one just after storing them in pieces stalls the loads.
        NoteCell cell = source;
        cell.effect &= 15;
        ch.cell = cell;
        if (cell.effect != ch.lastEffect) {
            ch.effects[ch.lastEffect & 15]->end();
            ch.lastEffect = cell.effect;
        }
        const bool delayed = cell.delaysItsNote();
        const bool trigger = !cell.slidesToItsNote() && !delayed;
        if (cell.volume > 0 && heard) {
            voice.setVolume(cell.volume);
        }
        const int32_t number = cell.instrument;
        if (number > instruments || number < 0) {
            continue;
        }
        if (number >= 1) {
            ch.instrument = number;
            if (cell.period > 0 && !delayed) {
                triggerNote(t, trigger, delayed);
            }
            if (!delayed && heard) {
                voice.setVolume(module.instruments[number - 1].volume);
                if (cell.volume > 0) {
                    voice.setVolume(cell.volume);
                }
            }
        } else if (cell.period > 0 && !delayed) {
            triggerNote(t, trigger, delayed);
        }
    }
    unchangedTracks = unchanged;
}

void StateMachine::processRow() {
    unchangedTracks = 0;
    flow.beginRow();
    if (!songCanAdvance(module_)) {
        return;
    }
    enterRow(*module_);
    followFlow();
    readCells(*module_);
}

void StateMachine::triggerNote(int32_t track, bool trigger, bool delayed) {
    if (track < 0 || track >= kTracks) {
        return;
    }
    ChannelState& ch = channels[track];
    if (ch.cell.period <= 0 || delayed) {
        return;
    }
    const DigitalTrackerModule& module = *module_;
    Voice& voice = voices_[track];
    bool touched = false;
    bool paired = false;
    // A length computation starts no sample playback (see SongFlow).
    const bool heard = !flow.lengthRun();

    if (ch.instrument >= 1 && ch.instrument != ch.loadedInstrument) {
        if (const Instrument* i = instrumentAt(module, ch.instrument)) {
            // The voice reads up to length elements and two beyond; the
            // loader pads every block by 8 bytes. Never let a length point
            // past the block it names.
            const int32_t usable = i->data == nullptr ? 0 : std::max(0, i->dataBytes - 8);
            const int32_t length = std::min(i->length, usable);
            const uint8_t* data = i->data.get();
            if (i->stereo) {
                if (heard) {
                    voice.startSample(data, length, i->loopStart, i->loopLength, i->sampleRate, i->bits, 1);
                }
                ch.loadedInstrument = ch.instrument;
                if (track % 2 == 0 && track + 1 < module.trackCount && track + 1 < kTracks) {
                    if (heard) {
                        voices_[track + 1].startSample(data, length, i->loopStart, i->loopLength, i->sampleRate, i->bits,
                                                        2);
                    }
                    channels[track + 1].loadedInstrument = ch.instrument;
                    paired = true;
                }
            } else {
                if (heard) {
                    voice.startSample(data, length, i->loopStart, i->loopLength, i->sampleRate, i->bits, 0);
                }
                ch.loadedInstrument = ch.instrument;
            }
            touched = true;
        }
    }

    const Instrument* loaded = instrumentAt(module, ch.loadedInstrument);
    if (ch.loadedInstrument <= 0 || loaded == nullptr) {
        return;
    }
    ch.notePeriod = finetunedPeriod(ch.cell.period, loaded->finetune);

    if (trigger) {
        if (!touched) {
            if (heard) {
                voice.restartSample();
            }
            touched = true;
        }
        voice.setPeriod(ch.notePeriod, mixer_->mixRate);
        if (heard) {
            voice.setOffset(0);
        }
        if (paired) {
            Voice& second = voices_[track + 1];
            second.setPeriod(ch.notePeriod, mixer_->mixRate);
            if (heard) {
                second.setOffset(0);
            }
        }
    }
    if (touched) {
        voice.rampVolumeChanges = 0;
    }
}

void StateMachine::triggerDelayedNote(int32_t track) {
    if (track < 0 || track >= kTracks || module_ == nullptr) {
        return;
    }
    ChannelState& ch = channels[track];
    Voice& voice = voices_[track];
    const Instrument* i = instrumentAt(*module_, ch.cell.instrument);
    if (i != nullptr && !flow.lengthRun()) {
        voice.setVolume(i->volume);
        if (ch.cell.volume > 0) {
            voice.setVolume(ch.cell.volume);
        }
    }
    triggerNote(track, true, false);
}

void StateMachine::playFlow(const RowFlow& f) {
    if (f.flags & RowFlow::kLoopStart) {
        loopStartRow = row;
        loopPosition = position;
    }
    if (f.flags & (RowFlow::kJump | RowFlow::kBreak)) {
        loopActive = false;
        loopCount = 0;
        loopRow = 0;
    }
    if (f.loopCount != 0 && !loopActive) {
        loopCount = f.loopCount;
        loopRow = row;
        loopActive = true;
    }
    if (f.flags & RowFlow::kJump) {
        jumpPosition = f.jumpTo;
        jumpPending = true;
    } else if ((f.flags & RowFlow::kBreak) && !jumpPending) {
        jumpPosition = position + 1;
    }
    if (f.flags & RowFlow::kBreak) {
        breakRow = f.breakRow;
        breakPending = true;
    }
    if (f.flags & RowFlow::kDelay) {
        patternDelay = f.delay * (f.delaySpeed != 0 ? f.delaySpeed : speed);
    }
    if (f.speed != 0) {
        speed = f.speed;
    }
    if (f.tempo != 0) {
        // From the table: no division where the tempo changes row by row.
        mixer_->tickRate = kTempoTimes.rate[f.tempo];
        tickMsRate_ = mixer_->tickRate;
        tickMs_ = kTempoTimes.tickMs[f.tempo];
    }
}

int32_t StateMachine::portaSpeed(int32_t track) const {
    return static_cast<uint32_t>(track) > 31 ? 0 : channels[track].portaSpeed;
}

int32_t StateMachine::notePeriod(int32_t track) const {
    return static_cast<uint32_t>(track) > 31 ? 0 : channels[track].notePeriod;
}

void StateMachine::setPortaSpeed(int32_t track, int32_t value) {
    if (static_cast<uint32_t>(track) <= 31) {
        channels[track].portaSpeed = value;
    }
}

} // namespace ombrel
