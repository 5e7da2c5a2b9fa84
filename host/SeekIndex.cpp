#include "host/SeekIndex.h"

#include "host/PluginState.h"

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
    for (Point& p : points_) {
        p.state = makeSilentMixer();
    }
}

SeekIndex::~SeekIndex() = default;

void SeekIndex::clear() {
    runner_.reset();
    module_ = nullptr;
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
    // A new runner: its effects start with nothing remembered.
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

bool SeekIndex::advance(int32_t renders) {
    for (int32_t k = 0; k < renders && !done_; ++k) {
        runner_->renderSilent(kSeekRenderBytes);
        renders_ += 1;
        elapsedMs_ += kBlockMs;
        if (runner_->songEnded()) {
            // A seek stops here: no point lies beyond.
            done_ = true;
        } else if (renders_ == spacing_ * (count_ + 1)) {
            Point& p = points_[count_];
            p.state->copyPlaybackStateFrom(*runner_);
            p.renders = renders_;
            p.elapsedMs = elapsedMs_;
            count_ += 1;
            done_ = count_ == kPoints;
        }
    }
    if (done_) {
        runner_.reset();
    }
    return !done_;
}

const SeekIndex::Point* SeekIndex::pointFor(const Mixer& mixer, const DigitalTrackerModule* module,
                                            double targetMs) const {
    if (module == nullptr || module != module_ || count_ == 0 || mixer.sequencer.anyArpeggioActive()) {
        return nullptr;
    }
    const Point* found = nullptr;
    for (int32_t i = 0; i < count_ && points_[i].elapsedMs < targetMs; ++i) {
        found = &points_[i];
    }
    return found;
}

int32_t SeekIndex::seek(Mixer& mixer, const DigitalTrackerModule* module, int32_t targetMs, const SeekIndex* index,
                        const std::atomic<int32_t>& stop, int32_t* made) {
    mixer.stop();
    mixer.setModule(module);
    mixer.start();
    mixer.setMixRate(kSeekMixRate);
    int32_t renders = 0;
    int32_t fromRenders = 0;
    double elapsed = 0.0;
    const double target = targetMs;
    if (target > 0.0) {
        const Point* from = index == nullptr || !mixer.firstTickComesAsWith(kPastATick)
                                ? nullptr
                                : index->pointFor(mixer, module, target);
        if (from != nullptr) {
            mixer.copyPlaybackStateFrom(*from->state);
            renders = from->renders;
            fromRenders = renders;
            elapsed = from->elapsedMs;
        }
        do {
            mixer.renderSilent(kSeekRenderBytes);
            elapsed += kBlockMs;
            ++renders;
            // Past the song's end nothing more can change what is heard: the
            // block step stops the song at once. A stop request ends the
            // seek too.
        } while (elapsed < target && !mixer.songEnded() && stop.load() == 0);
    }
    mixer.setMixRate(kOutputRate);
    // The first block after a seek is silence, as after Play.
    std::fill_n(mixer.mixBuffer.get(), 2 * mixer.blockFrames, 0);
    if (made != nullptr) {
        *made = renders - fromRenders;
    }
    return renders;
}

} // namespace ombrel
