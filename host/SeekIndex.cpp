#include "host/SeekIndex.h"

#include "host/PluginState.h"
#include "sequencer/ChannelState.h"

#include <algorithm>
#include <cmath>

namespace ombrel {

namespace {

constexpr int kSeekFrames = kSeekRenderBytes / 4;
// The index's count of frames since the last tick: past the last frame of
// any tick at the seek rate (at most 2756 / 12.8 frames apart).
constexpr int32_t kPastATick = 1 << 20;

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
}

bool SeekIndex::advance(int32_t renders) {
    for (int32_t k = 0; k < renders && !done_; ++k) {
        runner_->renderSilent(kSeekRenderBytes);
        renders_ += 1;
        elapsedMs_ += kBlockMs;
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
                        const std::atomic<int32_t>& stop, int32_t* made) {
    mixer.stop();
    mixer.setModule(module);
    mixer.start();
    mixer.setMixRate(kSeekMixRate);
    int32_t renders = 0;
    int32_t skipped = 0;
    double elapsed = 0.0;
    const double target = targetMs;
    // The index applies to a seek that starts as it did, but for running
    // arpeggios.
    const Point* last = nullptr;
    if (target > 0.0 && index != nullptr && index->holds(module) && mixer.firstTickComesAsWith(kPastATick)) {
        last = index->lastBefore(target);
    }
    auto goOnFrom = [&](const Point& point) {
        mixer.copyPlaybackStateFrom(*point.state);
        skipped += point.renders - renders;
        renders = point.renders;
        elapsed = point.elapsedMs;
    };
    if (last != nullptr && !mixer.sequencer.anyArpeggioActive()) {
        goOnFrom(*last);
    } else if (last != nullptr) {
        // The effects' other memories are written before they are read:
        // they may as well be the index's, so that a point's state can be
        // met.
        mixer.sequencer.copyEffectMemoriesButArpeggiosFrom(*index->pristine_);
    }
    // Past the song's end nothing more can change what is heard: the block
    // step stops the song at once. A stop request ends the seek too.
    auto goesOn = [&] { return elapsed < target && !mixer.songEnded() && stop.load() == 0; };
    if (target > 0.0) {
        do {
            mixer.renderSilent(kSeekRenderBytes);
            elapsed += kBlockMs;
            ++renders;
            if (last != nullptr && renders < last->renders && goesOn()) {
                if (const Point* met = index->pointAt(renders)) {
                    mixer.catchUpVoices();
                    if (mixer.samePlaybackStateAs(*met->state)) {
                        goOnFrom(*last);
                        last = nullptr;
                    }
                }
            }
        } while (goesOn());
    }
    mixer.setMixRate(kOutputRate);
    // The first block after a seek is silence, as after Play.
    std::fill_n(mixer.mixBuffer.get(), 2 * mixer.blockFrames, 0);
    if (made != nullptr) {
        *made = renders - skipped;
    }
    return renders;
}

} // namespace ombrel
