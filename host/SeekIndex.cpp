#include "host/SeekIndex.h"

#include "host/PluginState.h"
#include "sequencer/ChannelState.h"

#include <algorithm>
#include <cmath>

namespace ombrel {

namespace {

constexpr int kSeekFrames = kSeekRenderBytes / 4;
// The index's count of frames since the last tick: past the last frame of
// any tick at the seek rate (at most 2756 / 12.8 frames apart), so that its
// first tick comes on the second frame.
constexpr int32_t kPastATick = 1 << 20;
constexpr int32_t kIndexFirstTickFrame = 1;

std::unique_ptr<Mixer> makeSilentMixer() {
    return std::make_unique<Mixer>(kOutputRate, kSeekFrames, /*withOutput=*/false);
}

} // namespace

SeekIndex::SeekIndex() {
    early_.state = makeSilentMixer();
    for (Point& p : points_) {
        p.state = makeSilentMixer();
    }
    pristine_ = std::make_unique<ChannelState>(*early_.state, 0);
}

SeekIndex::~SeekIndex() = default;

void SeekIndex::clear() {
    runner_.reset();
    module_ = nullptr;
    hasEarly_ = false;
    count_ = 0;
    spacing_ = 0;
    renders_ = 0;
    elapsedMs_ = 0.0;
    done_ = true;
}

void SeekIndex::begin(const DigitalTrackerModule* module, double lengthMs) {
    clear();
    if (module == nullptr || !(lengthMs > 0.0)) {
        return;
    }
    // A new runner: its effects start as constructed.
    runner_ = makeSilentMixer();
    if (!runner_->setModule(module)) {
        runner_.reset();
        return;
    }
    runner_->start();
    runner_->setMixRate(kSeekMixRate);
    runner_->samplesSinceTick = kPastATick;
    startTickRate_ = runner_->tickRate;
    steadyTempo_ = true;
    module_ = module;
    // The points split the song's silent renders into kPoints + 1 parts.
    const double renders = std::ceil(std::min(lengthMs, kMaxSongMs) / kBlockMs);
    spacing_ = std::max(1, static_cast<int32_t>(std::ceil(renders / (kPoints + 1))));
    done_ = false;
}

void SeekIndex::keep(Point& point) {
    point.state->copyPlaybackStateFrom(*runner_);
    point.state->catchUpVoices();
    point.renders = renders_;
    point.elapsedMs = elapsedMs_;
    point.steadyTempo = steadyTempo_;
}

bool SeekIndex::advance(int32_t renders) {
    for (int32_t k = 0; k < renders && !done_; ++k) {
        runner_->renderSilent(kSeekRenderBytes);
        renders_ += 1;
        elapsedMs_ += kBlockMs;
        steadyTempo_ = steadyTempo_ && runner_->tickRate == startTickRate_;
        if (runner_->songEnded()) {
            // A seek stops here: no point lies beyond.
            done_ = true;
            break;
        }
        if (renders_ == kEarlyRenders && renders_ < spacing_) {
            keep(early_);
            hasEarly_ = true;
        }
        if (renders_ == spacing_ * (count_ + 1)) {
            keep(points_[count_]);
            count_ += 1;
            done_ = count_ == kPoints;
        }
    }
    if (done_) {
        runner_.reset();
    }
    return !done_;
}

const SeekIndex::Point* SeekIndex::lastBefore(double targetMs) const {
    const Point* found = nullptr;
    for (int32_t i = 0; i < count_ && points_[i].elapsedMs < targetMs; ++i) {
        found = &points_[i];
    }
    return found;
}

const SeekIndex::Point* SeekIndex::lastShiftedBefore(double targetMs, int32_t shift, int32_t& renders,
                                                    double& elapsedMs) const {
    // The seek's render whose end follows the point's state: a point `shift`
    // frames into it, or the one before for a shift of -1.
    const int32_t later = shift <= 0 ? 0 : (shift + kSeekFrames - 1) / kSeekFrames;
    const Point* found = nullptr;
    for (int32_t i = 0; i < count_ && points_[i].steadyTempo; ++i) {
        double elapsed = points_[i].elapsedMs;
        for (int32_t k = 0; k < later; ++k) {
            elapsed += kBlockMs;
        }
        if (!(elapsed < targetMs)) {
            break;
        }
        found = &points_[i];
        renders = points_[i].renders + later;
        elapsedMs = elapsed;
    }
    return found;
}

const SeekIndex::Point* SeekIndex::pointAt(int32_t renders) const {
    if (hasEarly_ && renders == early_.renders) {
        return &early_;
    }
    if (spacing_ > 0 && renders % spacing_ == 0 && renders / spacing_ <= count_) {
        return &points_[renders / spacing_ - 1];
    }
    return nullptr;
}

int32_t SeekIndex::seek(Mixer& mixer, const DigitalTrackerModule* module, int32_t targetMs, const SeekIndex* index,
                        const std::atomic<int32_t>& stop, Report* report) {
    mixer.stop();
    mixer.setModule(module);
    mixer.start();
    mixer.setMixRate(kSeekMixRate);
    Report::Way way = Report::Way::FromStart;
    int32_t renders = 0;
    int32_t made = 0;
    double elapsed = 0.0;
    const double target = targetMs;
    auto goOnFrom = [&](const Point& point) {
        mixer.copyPlaybackStateFrom(*point.state);
        renders = point.renders;
        elapsed = point.elapsedMs;
    };
    // The point to go on from once the seek's state has met one, while
    // probing.
    const Point* last = nullptr;
    if (target > 0.0 && index != nullptr && index->holds(module)) {
        const int32_t shift = mixer.firstTickFrame() - kIndexFirstTickFrame;
        const bool arpeggioRunning = mixer.sequencer.anyArpeggioActive();
        if (shift == 0) {
            last = index->lastBefore(target);
            if (last != nullptr && !arpeggioRunning) {
                goOnFrom(*last);
                way = Report::Way::FromPoint;
                last = nullptr;
            } else if (last != nullptr) {
                // The effects' other memories are written before they are
                // read: they may as well be the index's, so that a point's
                // state can be met.
                mixer.sequencer.copyEffectMemoriesButArpeggiosFrom(*index->pristine_);
            }
        } else if (!arpeggioRunning) {
            int32_t shiftedRenders = 0;
            double shiftedElapsed = 0.0;
            if (const Point* p = index->lastShiftedBefore(target, shift, shiftedRenders, shiftedElapsed)) {
                goOnFrom(*p);
                // The point's state is the seek's `shift` frames later: up
                // to the end of the seek's render that holds them.
                const int32_t frames = (shiftedRenders - p->renders) * kSeekFrames - shift;
                if (frames > 0) {
                    mixer.renderSilent(4 * frames);
                    ++made;
                }
                renders = shiftedRenders;
                elapsed = shiftedElapsed;
                way = Report::Way::FromShiftedPoint;
            }
        }
    }
    // Past the song's end nothing more can change what is heard: the block
    // step stops the song at once. A stop request ends the seek too.
    auto goesOn = [&] { return elapsed < target && !mixer.songEnded() && stop.load() == 0; };
    if (target > 0.0) {
        while (renders == 0 || goesOn()) {
            mixer.renderSilent(kSeekRenderBytes);
            elapsed += kBlockMs;
            ++renders;
            ++made;
            if (last != nullptr && renders < last->renders && goesOn()) {
                if (const Point* met = index->pointAt(renders)) {
                    mixer.catchUpVoices();
                    if (mixer.samePlaybackStateAs(*met->state)) {
                        goOnFrom(*last);
                        way = Report::Way::FromMetPoint;
                        last = nullptr;
                    }
                }
            }
        }
    }
    mixer.setMixRate(kOutputRate);
    // The first block after a seek is silence, as after Play.
    std::fill_n(mixer.mixBuffer.get(), 2 * mixer.blockFrames, 0);
    if (report != nullptr) {
        report->way = way;
        report->rendersMade = made;
    }
    return renders;
}

} // namespace ombrel
