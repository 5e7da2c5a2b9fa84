// SPDX-License-Identifier: MIT
#include "mixer/Mixer.h"

#include "loader/DigitalTrackerModule.h"
#include "mixer/VoiceMixing.h"

#include <algorithm>
#include <cstring>

namespace ombrel {

Mixer::Mixer(int rate, int frames, bool withOutput)
    : MixerState{.mixRate = rate}, sequencer(voices, *this), mixBuffer(new int32_t[2 * static_cast<size_t>(std::max(frames, 0))]),
      blockFrames(std::max(frames, 0)) {
    if (withOutput) {
        softClipTable.allocate();
    }
    resetVoices();
}

void Mixer::copyPlaybackStateFrom(const Mixer& from) {
    if (&from == this) {
        return;
    }
    state() = from.state();
    silentFrames = from.silentFrames;
    soundEnded_ = from.soundEnded_;
    songFramesMixed_ = from.songFramesMixed_;
    for (int i = 0; i < kVoiceCount; ++i) {
        // Each voice counts the frames it owes by its own Mixer's clock,
        // which now reads what the other's did.
        voices[i] = from.voices[i];
        voices[i].silentFrames = from.voices[i].silentFrames == nullptr ? nullptr : &silentFrames;
    }
    sequencer.copyStateFrom(from.sequencer);
}

Mixer::~Mixer() = default;

void Mixer::resetVoices() {
    tickRate = 50.0;
    if (levelsHeld_) {
        emitLevels(false);
    }
    for (int i = 0; i < kVoiceCount; ++i) {
        // Only the voices of the tracks play, heard or not.
        voices[i].silentFrames = i < trackCount ? &silentFrames : nullptr;
        voices[i].reset(mixRate);
    }
    std::fill_n(mixBuffer.get(), 2 * static_cast<size_t>(blockFrames), 0);
    zeroedFrames = blockFrames;
    for (int i = 0; i < kVoiceCount; ++i) {
        const bool left = i % 4 == 0 || i % 4 == 3;
        voices[i].leftGain = left ? 256 : 76;
        voices[i].rightGain = left ? 76 : 256;
    }
    panoramic = 0;
}

void Mixer::prepareSong() {
    sequencer.reset();
    soundEnded_ = false;
    resetVoices();
    sequencer.setSpeedOrTempo(module->speed);
    sequencer.setSpeedOrTempo(module->tempo);
    if (module->panoramic) {
        for (int i = 0; i < trackCount; ++i) {
            voices[i].setPan(2 * module->trackPan[i] + 76);
        }
        panoramic = 1;
    }
    // A song without patterns or positions never advances: it has ended as
    // soon as it is bound, and its length is 0.
    if (!StateMachine::songCanAdvance(module)) {
        sequencer.songEnded = true;
    }
}

bool Mixer::setModule(const DigitalTrackerModule* m) {
    if (m == nullptr || !m->loaded || m->trackCount > kVoiceCount) {
        return false;
    }
    module = m;
    trackCount = std::max(m->trackCount, 0);
    sequencer.bind(m);
    prepareSong();
    return true;
}

void Mixer::stop() {
    sequencer.running = false;
    sequencer.reset();
    sequencer.bind(nullptr);
    soundEnded_ = false;
    module = nullptr;
    resetVoices();
}

void Mixer::start() {
    if (module != nullptr) {
        sequencer.running = true;
    }
}

bool Mixer::songEnded() const {
    return sequencer.songEnded;
}

void Mixer::setRepeatCount(int32_t repeats) {
    sequencer.repeatCount = repeats;
}

double Mixer::computeLength() {
    if (module == nullptr) {
        return 0.0;
    }
    double length = 0.0;
    catchUpVoices();
    if (StateMachine::songCanAdvance(module)) {
        // Nothing is rendered and the voices are reset afterwards, so their
        // steps are never used: at a rate of 0 setting a period computes
        // none.
        const int32_t rate = mixRate;
        mixRate = 0;
        // Nothing of a length computation is heard and the voices are reset
        // afterwards, so the sequencer keeps up only what it and the effects
        // read back from a voice (its period; nothing reads a volume back):
        // it starts no sample playback and sets no volume.
        SongFlow& flow = sequencer.flow;
        if (sequencer.ticked) {
            // From wherever the song stands: every track in full.
            flow.beginLengthRun(~uint32_t{0});
            length = runLength(rate);
        } else {
            // From the song's start, first its flow alone, which gives its
            // time. What the length computation leaves that playback reads
            // is the arpeggios still running at the end (the other effect
            // memories are written before they are read); those tracks are
            // worked out in full in a second run, with the track before an
            // odd one where a stereo note may start the odd track's voice.
            flow.beginLengthRun(0);
            length = runLength(rate);
            const uint32_t running = flow.runningArpeggios();
            uint32_t full = 0;
            if (running != 0) {
                full = running | (hasStereoInstrument() ? (running & 0xAAAA'AAAAu) >> 1 : 0);
                flow.beginLengthRun(full);
                // From the state the first run started from.
                mixRate = rate;
                prepareSong();
                mixRate = 0;
                runLength(rate);
            }
            sequencer.settleArpeggiosBut(full);
        }
        flow.endLengthRun();
        mixRate = rate;
    }
    lengthEnd_ = sequencer.end;
    prepareSong();
    return length;
}

double Mixer::runLength(int32_t rate) {
    sequencer.running = true;
    sequencer.flow.startRun(sequencer.activeArpeggios());
    // The frames the song's ticks will get from the next render on.
    TickFrames frames;
    frames.begin(rate, blockFrames, samplesSinceTick, tickRate);
    sequencer.followTickFrames(frames);
    // Ends at the song's end (its own, or where its flow first repeats),
    // at the latest after 24 hours of song time.
    while (!sequencer.songEnded) {
        sequencer.tick();
    }
    lengthFrames_ = sequencer.tickFrames().frames;
    sequencer.followTickFrames(TickFrames{});
    return sequencer.elapsedMs;
}

bool Mixer::hasStereoInstrument() const {
    const int32_t count = module->instruments == nullptr ? 0 : module->instrumentCount();
    for (int32_t i = 0; i < count; ++i) {
        if (module->instruments[i].stereo) {
            return true;
        }
    }
    return false;
}

void Mixer::setMixRate(int rate) {
    catchUpVoices();
    mixRate = rate;
    for (int i = 0; i < trackCount; ++i) {
        voices[i].currentSample.setPeriod(voices[i].currentSample.period, rate);
        voices[i].fadingSample.setPeriod(voices[i].fadingSample.period, rate);
    }
}

void Mixer::catchUpVoices() {
    for (int i = 0; i < trackCount; ++i) {
        voices[i].catchUp();
    }
}

bool Mixer::samePlaybackStateAs(const Mixer& other) const {
    bool same = state() == other.state() && soundEnded_ == other.soundEnded_;
    for (int i = 0; i < kVoiceCount && same; ++i) {
        same = (voices[i].silentFrames == nullptr) == (other.voices[i].silentFrames == nullptr) &&
               voices[i].samePlaybackAs(other.voices[i]);
    }
    return same && sequencer.sameStateAs(other.sequencer);
}

int32_t Mixer::firstTickFrame() {
    // As the frame loop runs up to the next tick.
    return samplesSinceTick == 0 ? 0 : std::max(framesPerTick() - samplesSinceTick, 1);
}

int Mixer::framesPerTick() {
    // Worked out again only when the rate or the tempo has changed.
    if (mixRate != framesPerTickRate_ || tickRate != framesPerTickTempo_) {
        framesPerTickRate_ = mixRate;
        framesPerTickTempo_ = tickRate;
        framesPerTick_ = framesPerTickAt(mixRate, tickRate);
    }
    return framesPerTick_;
}

void Mixer::mixFrames(int frames, bool audible) {
    const int framesPerTick = this->framesPerTick();
    int32_t* sums = mixBuffer.get();
    // A run of silent renders zeroes the buffer once.
    if (frames > zeroedFrames) {
        std::fill_n(sums + 2 * static_cast<size_t>(zeroedFrames), 2 * static_cast<size_t>(frames - zeroedFrames), 0);
    }
    zeroedFrames = audible ? 0 : std::max(zeroedFrames, frames);
    if (audible) {
        catchUpVoices();
    }
    songFramesMixed_ = soundEnded_ ? 0 : frames;
    const bool plain = mixesPlainly();
    if (audible && controls_.measureLevels) {
        levelsHeld_ = true;
        levelsMeasured_ = true;
    }
    int frame = 0;
    while (frame < frames) {
        if (samplesSinceTick == 0) {
            tickAt(frame);
        }
        // Up to the next tick only the voices' own playback changes them.
        // A tempo raised since the last call can put the count beyond the
        // new frames per tick; it wraps after one frame all the same.
        const int run = std::min(frames - frame, std::max(framesPerTick - samplesSinceTick, 1));
        if (audible && plain) {
            mixVoices(voices, trackCount, sums + 2 * frame, run);
        } else if (audible) {
            mixTracks(sums + 2 * frame, run);
        } else {
            // Unheard frames: each voice steps over them all at once, when
            // it is next used (a voice the sequencer leaves alone for a
            // whole seek steps once, at the end).
            silentFrames += run;
        }
        samplesSinceTick += run;
        if (samplesSinceTick >= framesPerTick) {
            samplesSinceTick = 0;
        }
        frame += run;
    }
    if (audible && !controls_.plainSums()) {
        separateAndScale(sums, frames, controls_.separation, MixControls::gainFactor(controls_.gainSteps));
    }
}

void Mixer::emitLevels(bool withOutput) {
    for (int t = 0; t < kVoiceCount; ++t) {
        emittedLevels_[t] = withOutput && levelsMeasured_ ? levelMeters_[t].level() : TrackLevel{};
        levelMeters_[t] = LevelMeter{};
    }
    levelsHeld_ = withOutput && levelsMeasured_;
    levelsMeasured_ = false;
}

bool Mixer::everyTrackHeard() const {
    const uint32_t tracks = trackCount >= kVoiceCount ? ~uint32_t{0} : (uint32_t{1} << std::max(trackCount, 0)) - 1;
    return (controls_.audibleTracks & tracks) == tracks;
}

bool Mixer::mixesPlainly() const {
    return everyTrackHeard() && !controls_.measureLevels;
}

void Mixer::mixTracks(int32_t* sums, int frames) {
    if (controls_.measureLevels && everyTrackHeard()) {
        mixVoicesMeasured(voices, trackCount, sums, frames, levelMeters_);
        return;
    }
    for (int i = 0; i < trackCount; ++i) {
        const bool heard = (controls_.audibleTracks >> i & 1) != 0;
        if (controls_.measureLevels) {
            // An unheard voice is mixed apart, to be measured.
            int32_t* into = heard ? sums : unheardSums_.get();
            if (!heard) {
                std::fill_n(into, 2 * static_cast<size_t>(frames), 0);
            }
            mixVoiceMeasured(voices[i], into, frames, levelMeters_[i]);
        } else if (heard) {
            mixVoice(voices[i], sums, frames);
        } else {
            // It moves on as mixing would move it.
            advanceVoice(voices[i], frames);
        }
    }
}

void Mixer::setTrackAudible(int track, bool audible) {
    if (track < 0 || track >= kVoiceCount) {
        return;
    }
    const uint32_t bit = uint32_t{1} << track;
    controls_.audibleTracks = audible ? controls_.audibleTracks | bit : controls_.audibleTracks & ~bit;
    if (!unheardSums_ && !audible) {
        unheardSums_.reset(new int32_t[2 * static_cast<size_t>(blockFrames)]);
    }
}

void Mixer::setStereoSeparation(int32_t percent) {
    controls_.separation = std::clamp(percent, MixControls::kMinSeparation, MixControls::kMaxSeparation);
}

void Mixer::setGainSteps(int32_t halfDecibels) {
    controls_.gainSteps = std::clamp(halfDecibels, MixControls::kMinGainSteps, MixControls::kMaxGainSteps);
}

void Mixer::setLevelsMeasured(bool measured) {
    controls_.measureLevels = measured;
}

void Mixer::tickAt(int frame) {
    const bool endedBefore = sequencer.songEnded;
    const double songMs = sequencer.elapsedMs;
    sequencer.tick();
    // A tick that ends the song without adding to its time found the end at
    // its row start: it is not part of the song.
    if (!soundEnded_ && sequencer.songEnded && (endedBefore || sequencer.elapsedMs == songMs)) {
        soundEnded_ = true;
        songFramesMixed_ = frame;
    }
}

void Mixer::emitMixed(int16_t* out, int bytes) {
    const int frames = std::clamp(bytes >> 2, 0, blockFrames);
    if (levelsHeld_) {
        emitLevels(true);
    }
    softClipTable.prepare(trackCount);
    softClipTable.convert(mixBuffer.get(), out, 2 * frames);
}

void Mixer::render(int16_t* out, int bytes) {
    const int frames = std::clamp(bytes >> 2, 0, blockFrames);
    // The buffer holds the sums the last calls mixed, or zeros where they
    // mixed without output: they go out through the soft clip (which gives
    // 0 for 0), of the track count they were mixed with, since binding a
    // module clears the buffer.
    if (out != nullptr) {
        softClipTable.prepare(trackCount);
        softClipTable.convertAndClear(mixBuffer.get(), out, 2 * frames);
        zeroedFrames = std::max(zeroedFrames, frames);
    }
    if (levelsHeld_) {
        emitLevels(out != nullptr);
    }
    mixFrames(frames, out != nullptr);
}

void Mixer::renderSilent(int bytes) {
    render(nullptr, bytes);
}

} // namespace ombrel
