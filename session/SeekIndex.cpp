// SPDX-License-Identifier: MIT
#include "session/SeekIndex.h"

#include "session/EngineTiming.h"
#include "sequencer/ChannelState.h"

#include <algorithm>
#include <cmath>

namespace ombrel {

namespace {

constexpr int kSeekFrames = kSeekRenderBytes / 4;
// The index's count of frames since the last tick: past the last frame of
// any tick at the seek rate (at most 2756 / 12.8 frames apart), so that its
// first tick comes on the second frame, as playback leaves it most often.
constexpr int32_t kPastATick = 1 << 20;

std::unique_ptr<Mixer> makeSilentMixer() {
    return std::make_unique<Mixer>(kDefaultRate, kSeekFrames, /*withOutput=*/false);
}

} // namespace

SeekIndex::SeekIndex() : seekFrom_(makeSilentMixer()) {
    early_.state = makeSilentMixer();
    for (Point& p : points_) {
        p.state = makeSilentMixer();
    }
    pristine_ = std::make_unique<ChannelState>(early_.state->sequencer, 0);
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

void SeekIndex::begin(const DigitalTrackerModule* module, double lengthMs, const Mixer* startState) {
    clear();
    if (module == nullptr || !(lengthMs > 0.0)) {
        return;
    }
    // A new runner: its effects start as constructed, or as the start state
    // left them.
    runner_ = makeSilentMixer();
    if (!runner_->setModule(module)) {
        runner_.reset();
        return;
    }
    if (startState != nullptr) {
        // As a seek from that state starts.
        runner_->copyPlaybackStateFrom(*startState);
        runner_->stop();
        runner_->setModule(module);
    }
    runner_->start();
    runner_->setMixRate(kSeekMixRate);
    if (startState == nullptr) {
        runner_->samplesSinceTick = kPastATick;
    }
    fromStartState_ = startState != nullptr;
    firstTickFrame_ = runner_->firstTickFrame();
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

const SeekIndex::Point* SeekIndex::lastBefore(double targetMs, int32_t shift, int32_t& renders,
                                             double& elapsedMs) const {
    // The seek's song has a point's state `shift` frames after the end of
    // the point's render: the seek goes on from the end of the render that
    // holds that frame, `later` renders on (none for a frame at or before
    // the end, as for a shift of 0 or -1). Where the renders split the
    // frames matters once the tempo has changed, unless they split them as
    // the index's did.
    const int32_t later = shift <= 0 ? 0 : (shift + kSeekFrames - 1) / kSeekFrames;
    const Point* found = nullptr;
    for (int32_t i = 0; i < count_ && (shift == 0 || points_[i].steadyTempo); ++i) {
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

const SeekIndex::Point* SeekIndex::probeAfter(const Point* previous, bool steadyOnly, int32_t beforeRenders) const {
    auto usable = [&](const Point& p) { return p.renders < beforeRenders && (!steadyOnly || p.steadyTempo); };
    // The early point comes first, then the evenly spaced ones in order.
    if (previous == nullptr && hasEarly_ && usable(early_)) {
        return &early_;
    }
    const int32_t next = previous == nullptr || previous == &early_ ? 0 : static_cast<int32_t>(previous - points_) + 1;
    return next < count_ && usable(points_[next]) ? &points_[next] : nullptr;
}

// One seek: the song rebound and rendered silently at the seek rate up to
// the target, from the index's last point before it where one applies.
class SeekIndex::Run {
public:
    Run(Mixer& mixer, const DigitalTrackerModule* module, double targetMs, const SeekIndex* index,
        const std::atomic<int32_t>& stop)
        : mixer_(mixer), index_(index), target_(targetMs), stop_(stop) {
        mixer.stop();
        mixer.setModule(module);
        mixer.start();
        mixer.setMixRate(kSeekMixRate);
        usesIndex_ = targetMs > 0.0 && index != nullptr && index->holds(module);
    }

    // The point the seek goes on from at once, or, while an arpeggio runs,
    // the first whose state it may meet.
    void choosePoint(bool standsAtIndexStart) {
        if (!usesIndex_) {
            return;
        }
        shift_ = mixer_.firstTickFrame() - index_->firstTickFrame_;
        last_ = index_->lastBefore(target_, shift_, lastRenders_, lastElapsed_);
        // From the state the index started from, the seek's song is the
        // index's, running arpeggios and all.
        const bool sameStart = standsAtIndexStart && index_->fromStartState_;
        if (last_ != nullptr && (sameStart || !mixer_.sequencer.anyArpeggioActive())) {
            goOnFrom(*last_);
            way_ = shift_ == 0 ? Report::Way::FromPoint : Report::Way::FromShiftedPoint;
        } else if (last_ != nullptr) {
            // The effects' other memories are written before they are read:
            // they may as well be the index's, so that a point's state can be
            // met.
            mixer_.sequencer.copyEffectMemoriesButArpeggiosFrom(*index_->pristine_);
            probe_ = index_->probeAfter(nullptr, shift_ != 0, last_->renders);
        }
    }

    // Silent renders up to the target, the song's end or a stop request,
    // meeting the probes on the way.
    void renderToTarget() {
        if (!(target_ > 0.0)) {
            return;
        }
        while (renders_ == 0 || goesOn()) {
            const int64_t begin = static_cast<int64_t>(renders_) * kSeekFrames;
            const int64_t split = probe_ == nullptr ? 0 : probeFrame() - begin;
            if (split > 0 && split < kSeekFrames) {
                // The point's state falls inside this render: at a steady
                // tempo the render may stop there and go on after.
                mixer_.renderSilent(static_cast<int>(4 * split));
                ++made_;
                if (meetsProbe()) {
                    continue;
                }
                mixer_.renderSilent(static_cast<int>(4 * (kSeekFrames - split)));
            } else {
                mixer_.renderSilent(kSeekRenderBytes);
            }
            elapsed_ += kBlockMs;
            ++renders_;
            ++made_;
            if (probe_ != nullptr && probeFrame() == begin + kSeekFrames && goesOn()) {
                meetsProbe();
            }
        }
    }

    // The output rate back, the first block silence (as after Play), the
    // report; the silent renders the seek stands for.
    int32_t finish(Report* report, int32_t outputRate) {
        mixer_.setMixRate(outputRate);
        std::fill_n(mixer_.mixBuffer.get(), 2 * mixer_.blockFrames, 0);
        if (report != nullptr) {
            report->way = way_;
            report->rendersMade = made_;
            report->shift = shift_;
        }
        return renders_;
    }

private:
    // From a point's state, up to the end of the seek's render that holds
    // it (`shift` frames after the point's render).
    void goOnFrom(const Point& point) {
        mixer_.copyPlaybackStateFrom(*point.state);
        const int32_t frames = (lastRenders_ - point.renders) * kSeekFrames - shift_;
        if (frames > 0) {
            mixer_.renderSilent(4 * frames);
            ++made_;
        }
        renders_ = lastRenders_;
        elapsed_ = lastElapsed_;
    }
    // At the probe's frame: where the seek's state is the probe's, it goes
    // on from the last point; otherwise the next probe waits.
    bool meetsProbe() {
        mixer_.catchUpVoices();
        if (mixer_.samePlaybackStateAs(*probe_->state)) {
            goOnFrom(*last_);
            way_ = Report::Way::FromMetPoint;
            probe_ = nullptr;
            return true;
        }
        probe_ = index_->probeAfter(probe_, shift_ != 0, last_->renders);
        return false;
    }
    int64_t probeFrame() const { return static_cast<int64_t>(probe_->renders) * kSeekFrames + shift_; }
    // Past the song's end nothing more can change what is heard: the block
    // step stops the song at once. A stop request ends the seek too.
    bool goesOn() const { return elapsed_ < target_ && !mixer_.songEnded() && stop_.load() == 0; }

    Mixer& mixer_;
    const SeekIndex* index_;
    const double target_;
    const std::atomic<int32_t>& stop_;
    bool usesIndex_ = false;
    Report::Way way_ = Report::Way::FromStart;
    int32_t renders_ = 0;
    int32_t made_ = 0;
    double elapsed_ = 0.0;
    // The frames by which the seek's song runs behind the index's (one
    // ahead for -1), and the point it goes on from, with the count and song
    // time of the seek's render that ends after the point's state.
    int32_t shift_ = 0;
    const Point* last_ = nullptr;
    int32_t lastRenders_ = 0;
    double lastElapsed_ = 0.0;
    // While an arpeggio runs, the next point whose state the seek may meet,
    // at the seek's frame `shift` frames after the point's.
    const Point* probe_ = nullptr;
};

int32_t SeekIndex::seek(Mixer& mixer, const DigitalTrackerModule* module, double targetMs, const SeekIndex* index,
                        const std::atomic<int32_t>& stop, Report* report, int32_t outputRate,
                        bool standsAtIndexStart, double lengthMs) {
    // Where the renders may pass the song's end below its length (their
    // song runs at most a few percent ahead), the state they go from, to
    // go again from it.
    std::unique_ptr<Mixer> own;
    Mixer* from = nullptr;
    if (mixer.module != nullptr && targetMs < lengthMs && targetMs > lengthMs * 0.9 - 2.0 * kBlockMs) {
        if (index == nullptr) {
            own = makeSilentMixer();
        }
        from = index != nullptr ? index->seekFrom_.get() : own.get();
        from->setModule(mixer.module);
        from->copyPlaybackStateFrom(mixer);
    }
    double target = targetMs;
    for (;;) {
        Run run(mixer, module, target, index, stop);
        run.choosePoint(standsAtIndexStart);
        run.renderToTarget();
        const int32_t renders = run.finish(report, outputRate);
        if (from == nullptr || renders == 0 || !mixer.songEnded() || stop.load() != 0) {
            return renders;
        }
        // Halfway into the render before the one that passed the end: the
        // seek stops after it.
        target = std::max((renders - 1.5) * kBlockMs, 0.0);
        mixer.copyPlaybackStateFrom(*from);
    }
}

} // namespace ombrel
