// SPDX-License-Identifier: MIT
#include "sequencer/SongFlow.h"

#include "sequencer/ChannelState.h"
#include "sequencer/FlowLookAhead.h"
#include "sequencer/StateMachine.h"

#include <bit>

namespace ombrel {

namespace {

// Bits 0 to tracks - 1 (tracks at most 32).
uint32_t tracksBelow(int32_t tracks) {
    return tracks >= 32 ? ~uint32_t{0} : (uint32_t{1} << tracks) - 1;
}

} // namespace

uint32_t SongFlow::movesTheSong(const NoteCell& cell) {
    return cell.movesTheSong();
}

uint32_t SongFlow::runsAnArpeggio(const NoteCell& cell) {
    return static_cast<uint32_t>((cell.effect & 15) == kArpeggioEffect) & static_cast<uint32_t>(cell.param != 0);
}

void SongFlow::reset() {
    rowMovers_ = 0;
    keptMovers_ = 0;
    forgetRowsPlayed();
}

SongFlow::SongFlow() = default;

SongFlow::~SongFlow() = default;

void SongFlow::copyFrom(const SongFlow& from) {
    visitedRows = from.visitedRows;
    history.copyFrom(from.history);
    lengthRun_ = from.lengthRun_;
    fullTracks_ = from.fullTracks_;
    rowMovers_ = from.rowMovers_;
    keptMovers_ = from.keptMovers_;
    arpeggios_ = from.arpeggios_;
    arpeggioRow_ = from.arpeggioRow_;
    arpeggioTracks_ = from.arpeggioTracks_;
    movers_ = from.movers_;
}

void SongFlow::playFlowOnly(const ChannelState* channels) {
    lengthRun_ = true;
    fullTracks_ = 0;
    keptMovers_ = 0;
    for (int32_t t = 0; t < StateMachine::kTracks; ++t) {
        keptMovers_ |= movesTheSong(channels[t].cell) << t;
    }
    rowMovers_ = 0;
}

bool SongFlow::lookAhead(StateMachine& sequencer) {
    if (!lookAhead_) {
        lookAhead_ = std::make_unique<FlowLookAhead>();
    }
    return lookAhead_->run(sequencer);
}

bool SongFlow::sameAs(const SongFlow& other) const {
    return lengthRun_ == other.lengthRun_ && visitedRows == other.visitedRows && history.sameAs(other.history);
}

void SongFlow::beginLengthRun(uint32_t fullTracks) {
    lengthRun_ = true;
    fullTracks_ = fullTracks;
}

void SongFlow::startRun(uint32_t runningArpeggios) {
    if (fullTracks_ == 0) {
        arpeggios_ = runningArpeggios;
        arpeggioRow_ = nullptr;
        movers_ = 0;
    }
}

void SongFlow::endLengthRun() {
    lengthRun_ = false;
    fullTracks_ = ~uint32_t{0};
}

void SongFlow::noteRow(const NoteCell* cells, int32_t tracks, ChannelState* channels, const uint32_t* rowMovers) {
    const uint32_t inPattern = tracksBelow(tracks);
    // The tracks whose cells move the song, of those asked about.
    auto moversAmong = [&](uint32_t asked) {
        if (rowMovers != nullptr) {
            return *rowMovers & asked;
        }
        uint32_t movers = 0;
        for (uint32_t left = asked; left != 0; left &= left - 1) {
            const int32_t t = std::countr_zero(left);
            movers |= movesTheSong(cells[t]) << t;
        }
        return movers;
    };
    uint32_t movers = 0;
    if (fullTracks_ == 0) {
        // Every track left out: which cells run an arpeggio (the last row's,
        // worked out when asked for or when a pattern of another width
        // comes), which move the song, and which tracks ever have a cell
        // that does.
        if (arpeggioRow_ != nullptr && tracks != arpeggioTracks_) {
            foldArpeggios();
        }
        arpeggioRow_ = cells;
        arpeggioTracks_ = tracks;
        movers = moversAmong(inPattern);
        movers_ |= movers;
    } else {
        // A run over the same rows: only the tracks left out that have a
        // cell that moves the song somewhere.
        movers = moversAmong(movers_ & ~fullTracks_ & inPattern);
    }
    keptMovers_ = (keptMovers_ & ~inPattern) | movers;
    // The tracks left out keep only the cells that move the song; those
    // worked out in full store theirs later.
    rowMovers_ = movers & ~fullTracks_;
    for (uint32_t left = rowMovers_; left != 0; left &= left - 1) {
        const int32_t t = std::countr_zero(left);
        NoteCell cell = cells[t];
        cell.effect &= 15;
        channels[t].cell = cell;
    }
}

void SongFlow::foldArpeggios() {
    uint32_t arpeggios = 0;
    for (int32_t t = 0; t < arpeggioTracks_; ++t) {
        arpeggios |= runsAnArpeggio(arpeggioRow_[t]) << t;
    }
    arpeggios_ = (arpeggios_ & ~tracksBelow(arpeggioTracks_)) | arpeggios;
    arpeggioRow_ = nullptr;
}

uint32_t SongFlow::runningArpeggios() {
    if (arpeggioRow_ != nullptr) {
        foldArpeggios();
    }
    return arpeggios_;
}

void SongFlow::noteRowWithoutCells(int32_t tracks) {
    if (lengthRun_) {
        rowMovers_ = keptMovers_ & tracksBelow(tracks) & ~fullTracks_;
    }
}

void SongFlow::takeState(FlowState& s, const StateMachine& sequencer) const {
    s.position = sequencer.position;
    s.row = sequencer.row;
    s.speed = sequencer.speed;
    s.patternDelay = sequencer.patternDelay;
    s.loopStartRow = sequencer.loopStartRow;
    s.loopPosition = sequencer.loopPosition;
    s.loopRow = sequencer.loopRow;
    s.loopCount = sequencer.loopCount;
    s.jumpPosition = sequencer.jumpPosition;
    s.breakRow = sequencer.breakRow;
    s.loopActive = sequencer.loopActive;
    s.jumpPending = sequencer.jumpPending;
    s.breakPending = sequencer.breakPending;
    s.tickRate = sequencer.tickRate();
    s.keptCells = sequencer.keptCellsInFlow ? keptCellsHash(sequencer.channels.data()) : 0;
}

uint64_t SongFlow::keptCellsHash(const ChannelState* channels) const {
    uint64_t h = 0;
    for (int32_t t = 0; t < StateMachine::kTracks; ++t) {
        const uint32_t bit = uint32_t{1} << t;
        const NoteCell& cell = channels[t].cell;
        const bool moves = (fullTracks_ & bit) != 0 ? movesTheSong(cell) != 0 : (keptMovers_ & bit) != 0;
        if (moves) {
            const uint64_t key = uint64_t{static_cast<uint32_t>(t)} | uint64_t{static_cast<uint32_t>(cell.effect & 15)} << 8 |
                                 uint64_t{static_cast<uint32_t>(cell.param)} << 16;
            h = (h ^ key) * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
            h ^= h >> 29;
        }
    }
    return h;
}

} // namespace ombrel
