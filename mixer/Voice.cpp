// SPDX-License-Identifier: MIT
#include "mixer/Voice.h"

#include "mixer/Periods.h"
#include "mixer/SampleElements.h"
#include "mixer/VoiceMixing.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ombrel {

namespace {

constexpr int32_t kFullVolume = 64 * 256;
constexpr double kSemitoneRatio = 1.059463094;

int32_t readElement(const VoiceSample& s, int64_t index) {
    return s.bits == 8 ? ombrel::readElement<8>(s.data, index) : ombrel::readElement<16>(s.data, index);
}

} // namespace

bool Voice::samePlaybackAs(const Voice& other) const {
    auto owesNothing = [](const Voice& v) { return v.owedFrames() == 0 && v.fadingOwed == 0 && v.positionOwed == 0; };
    return owesNothing(*this) && owesNothing(other) &&
           static_cast<const VoicePlayback&>(*this) == static_cast<const VoicePlayback&>(other);
}

void Voice::setPan(int32_t pan) {
    if (pan < 0) {
        leftGain = 256;
        rightGain = 0;
        return;
    }
    pan = std::min(pan, 512);
    if (pan < 256) {
        leftGain = 256;
        rightGain = pan;
    } else {
        leftGain = 512 - pan;
        rightGain = 256;
    }
}

namespace {

// Stepping over frames in parts leaves a voice as stepping over them at once.
template <class Advance>
void inParts(int64_t frames, Advance advance) {
    while (frames > 0) {
        const int32_t part = static_cast<int32_t>(std::min<int64_t>(frames, std::numeric_limits<int32_t>::max()));
        advance(part);
        frames -= part;
    }
}

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

} // namespace

void Voice::playOwedFrames(bool withFading) {
    const int64_t owed = owedFrames();
    silentFramesPlayed = *silentFrames;
    // The frames a position lags behind come first: while the current
    // sample's ramp runs, they move its position alone; otherwise they go
    // with the rest, mostly in one step.
    int64_t currentBefore = positionOwed;
    positionOwed = 0;
    if (currentBefore > 0 && isRamping(currentSample)) {
        inParts(currentBefore, [this](int32_t part) { advancePositionAlone(*this, currentSample, part); });
        currentBefore = 0;
    }
    const int64_t fadingBefore = withFading ? fadingOwed : 0;
    if (withFading) {
        fadingOwed = 0;
    }
    if (owed + fadingBefore + currentBefore <= kInt32Max) {
        advanceVoice(*this, static_cast<int>(owed), static_cast<int>(fadingBefore), static_cast<int>(currentBefore));
        return;
    }
    inParts(fadingBefore, [this](int32_t part) { advanceSampleAlone(*this, fadingSample, part); });
    inParts(currentBefore, [this](int32_t part) { advanceSampleAlone(*this, currentSample, part); });
    inParts(owed, [this](int32_t part) { advanceVoice(*this, part); });
}

void Voice::catchUpCurrent() {
    // The fading sample, which nothing but a render reads (and a restart
    // replaces), keeps owing its frames.
    if (owedFrames() == 0 && positionOwed == 0) {
        return;
    }
    // Without a cross-fade the fading sample does not move: the voice
    // catches up as a whole, but for what the fading sample owes.
    if (!isCrossfading(*this)) {
        playOwedFrames(false);
        return;
    }
    // With a cross-fade running, the fading sample's part of the frames is
    // added to what it owes and the current position plays alone.
    if (positionOwed + owedFrames() > kInt32Max || !catchUpAllButPositions(*this)) {
        catchUp();
        return;
    }
    advancePositionAlone(*this, currentSample, static_cast<int>(positionOwed));
    positionOwed = 0;
}

void Voice::applyTargetVolume(int32_t target) {
    // A volume change reads and restarts the ramp, not the positions.
    if (!catchUpAllButPositions(*this)) {
        catchUp();
    }
    VoiceSample& s = currentSample;
    s.targetVolume = target;
    if (rampVolumeChanges) {
        s.rampStartVolume = s.volume;
        s.rampCount = 0;
        s.rampState = 2;
    } else {
        s.rampState = 0;
        s.volume = target;
        s.rampStartVolume = target;
    }
}

void Voice::setVolume(int32_t volume) {
    const int64_t t = static_cast<int64_t>(volume) * 256;
    applyTargetVolume(static_cast<int32_t>(std::clamp<int64_t>(t, 0, kFullVolume)));
}

void Voice::slideVolume(int32_t delta) {
    int64_t t = currentSample.targetVolume + static_cast<int64_t>(delta) * 256;
    t &= ~static_cast<int64_t>(255); // down to a multiple of 256
    applyTargetVolume(static_cast<int32_t>(std::clamp<int64_t>(t, 0, kFullVolume)));
}

void Voice::setOffset(int32_t offset) {
    catchUpCurrent();
    VoiceSample& s = currentSample;
    if (s.bits == 16) {
        offset >>= 1;
    }
    if (offset < 0 || offset >= s.length) {
        offset = 0;
    }
    // On interleaved stereo data the offset counts elements of both sides,
    // the position frames of two elements.
    const int64_t frame = s.stereoSide == 0 ? offset : (offset >> 1);
    s.position = frame * 4096;
}

void Voice::setPeriod(int32_t period, int32_t mixRate) {
    catchUpCurrent();
    currentSample.setPeriod(period, mixRate);
}

void Voice::slidePeriod(int32_t delta, int32_t mixRate) {
    const int64_t period = static_cast<int64_t>(currentSample.period) + delta;
    setPeriod(static_cast<int32_t>(std::clamp<int64_t>(period, kMinPeriod, kMaxPeriod)), mixRate);
}

void Voice::setPeriodShifted(int32_t period, int32_t semitones, int32_t mixRate) {
    setPeriod(shiftedPeriod(period, semitones), mixRate);
}

int32_t Voice::shiftedPeriod(int32_t period, int32_t semitones) {
    const double q = kAmigaClock / (2.0 * period);
    const int64_t count = semitones < 0 ? -static_cast<int64_t>(semitones) : semitones;
    double factor = 1.0;
    double base = kSemitoneRatio;
    for (int64_t bits = count; bits != 0; bits >>= 1) {
        if (bits & 1) {
            factor *= base;
        }
        base *= base;
    }
    const double t = semitones >= 0 ? q * factor : q * (1.0 / factor);
    const double shifted = kAmigaClock / (t + t);
    // Anything beyond the period range ends up clamped by setPeriod; limit it
    // first so the conversion to an integer is always defined.
    const double bounded = std::isnan(shifted) ? kMaxPeriod : std::clamp(shifted, -1.0e9, 1.0e9);
    return static_cast<int32_t>(bounded);
}

void Voice::startSample(const uint8_t* data, int32_t length, int32_t loopStart, int32_t loopLength,
                        int32_t sampleRate, int32_t bits, int32_t stereoSide) {
    // The new sample replaces the current one's position: the current
    // sample's copy, the fading sample, can play the owed frames later.
    if (!startCrossfadeAllButPositions(*this)) {
        restartSample();
    }
    VoiceSample& s = currentSample;
    s.data = data;
    s.length = length;
    s.loopStart = loopStart;
    s.loopLength = loopLength;
    s.sampleRate = sampleRate;
    s.bits = bits;
    s.stereoSide = stereoSide;
    s.position = 0;
    if (bits == 16) {
        s.length >>= 1;
        s.loopStart >>= 1;
        s.loopLength >>= 1;
    }
}

void Voice::restartSample() {
    // The fading sample is replaced: what it owes goes with it.
    catchUpCurrent();
    fadingSample = currentSample;
    fadingOwed = 0;
    crossfadeCount = 0;
    crossfadeState = 2;
}

void Voice::reset(int32_t mixRate) {
    // Silent samples at the default period (and its step at the rate).
    static_cast<VoicePlayback&>(*this) = VoicePlayback{};
    currentSample.setPeriod(kDefaultPeriod, mixRate);
    fadingSample.setPeriod(kDefaultPeriod, mixRate);
    silentFramesPlayed = silentFrames == nullptr ? 0 : *silentFrames;
    fadingOwed = 0;
    positionOwed = 0;
}

int32_t Voice::renderSample(VoiceSample& s) {
    if (s.data == nullptr) {
        return 0;
    }
    const int64_t frame = s.position >> 12;
    const int64_t e = elementOfFrame(s.stereoSide, frame);
    const int64_t p = s.stereoSide == 0 ? e + 1 : e + 2;
    // A position before the start (only reachable through a hostile loop
    // start or a negative step) is as silent as one past the end.
    if (e < 0 || e >= s.length) {
        return 0;
    }
    if (s.bits != 8 && s.bits != 16) {
        return 0;
    }
    const int32_t a = readElement(s, e);
    const int32_t b = readElement(s, p);
    const int32_t v = a + static_cast<int32_t>((static_cast<int64_t>(b - a) * (s.position & 4095)) >> 12);

    s.position += s.step;
    if (s.loopLength > 1) {
        const int64_t n = elementOfFrame(s.stereoSide, s.position >> 12);
        if (n >= static_cast<int64_t>(s.loopStart) + s.loopLength || n >= s.length) {
            s.position = static_cast<int64_t>(s.loopStart) * (s.stereoSide == 0 ? 4096 : 2048);
        }
    }

    const int32_t out = static_cast<int32_t>((static_cast<int64_t>(s.volume) * v) >> 14);

    if (s.rampState == 2 && s.rampCount < kRampSamples) {
        s.volume = s.rampStartVolume + (s.targetVolume - s.rampStartVolume) * s.rampCount / kRampSamples;
        s.rampCount += 1;
        if (s.rampCount == kRampSamples) {
            s.volume = s.targetVolume;
            s.rampState = 0;
            s.rampCount = 0;
        }
    }
    return out;
}

int32_t Voice::render() {
    catchUp();
    const int32_t cur = renderSample(currentSample);
    if (crossfadeState != 2 || crossfadeCount >= kCrossfadeSamples) {
        return cur;
    }
    const int32_t old = renderSample(fadingSample);
    const int32_t k = crossfadeCount;
    const int32_t result = (kCrossfadeSamples - k) * old / kCrossfadeSamples + k * cur / kCrossfadeSamples;
    crossfadeCount = k + 1;
    if (crossfadeCount == kCrossfadeSamples) {
        crossfadeCount = 0;
        crossfadeState = 0;
    }
    return result;
}

} // namespace ombrel
