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

void SongFlow::playFlowOnly() {
    lengthRun_ = true;
    fullTracks_ = 0;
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
    // A run over the rows a run that left every track out played: only the
    // tracks left out that have a cell that moves the song somewhere.
    const uint32_t asked = movers_ & ~fullTracks_ & tracksBelow(tracks);
    uint32_t movers = 0;
    if (rowMovers != nullptr) {
        movers = *rowMovers & asked;
    } else {
        for (uint32_t left = asked; left != 0; left &= left - 1) {
            const int32_t t = std::countr_zero(left);
            movers |= movesTheSong(cells[t]) << t;
        }
    }
    keptMovers_ = (keptMovers_ & ~tracksBelow(tracks)) | movers;
    // The tracks left out keep only the cells that move the song; those
    // worked out in full store theirs later.
    rowMovers_ = movers;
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

void SongFlow::noteFlowRow(const NoteCell* cells, int32_t tracks, uint32_t movers, uint32_t allMovers) {
    if (arpeggioRow_ != nullptr && tracks != arpeggioTracks_) {
        foldArpeggios();
    }
    arpeggioRow_ = cells;
    arpeggioTracks_ = tracks;
    movers_ |= allMovers;
    rowMovers_ = movers;
}

void SongFlow::noteRowWithoutCells(int32_t tracks) {
    if (lengthRun_) {
        rowMovers_ = keptMovers_ & tracksBelow(tracks) & ~fullTracks_;
    }
}

} // namespace ombrel
