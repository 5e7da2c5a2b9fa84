// SPDX-License-Identifier: MIT
#include "reference/ReferenceMixer.h"

#include "sequencer/effects/ArpeggioEffect.h"
#include "sequencer/effects/DelayNoteEffect.h"
#include "sequencer/effects/ExtentedEffects.h"
#include "sequencer/effects/NoteCutEffect.h"
#include "sequencer/effects/PortaDownEffect.h"
#include "sequencer/effects/PortaUpEffect.h"
#include "sequencer/effects/PortaVolumeSlideEffect.h"
#include "sequencer/effects/RetrigNoteEffect.h"
#include "sequencer/effects/VibratoVolumeSlideEffect.h"
#include "sequencer/effects/VolumeSlideEffect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace ombrel::test {

namespace {

// floor(a / b) for b > 0.
int64_t floorOf(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// peaks: where every voice's terms are measured (null: none are).
void mixFramesLiterally(Mixer& mixer, int frames, TrackLevel* peaks) {
    const int framesPerTick =
        mixer.tickRate > 0.0 ? static_cast<int>(std::min(mixer.mixRate / mixer.tickRate, 2.0e9)) : 0;
    const MixControls& controls = mixer.controls();
    const int64_t s = controls.separation;
    const int64_t gain = std::llround(65536.0 * std::pow(10.0, controls.gainSteps / 40.0));
    int32_t* frame = mixer.mixBuffer.get();
    for (int f = 0; f < frames; ++f, frame += 2) {
        if (mixer.samplesSinceTick == 0) {
            mixer.sequencer.tick();
        }
        int32_t left = 0;
        int32_t right = 0;
        for (int i = 0; i < mixer.trackCount; ++i) {
            Voice& voice = mixer.voices[i];
            // The voice's own literal form, one frame at a time; an unheard
            // track's voice plays all the same.
            const int32_t v = voice.render();
            const int32_t leftTerm = (voice.leftGain * v) >> 8;
            const int32_t rightTerm = (voice.rightGain * v) >> 8;
            if (peaks != nullptr) {
                peaks[i].left = std::max(peaks[i].left, std::abs(leftTerm));
                peaks[i].right = std::max(peaks[i].right, std::abs(rightTerm));
            }
            if ((controls.audibleTracks >> i & 1) != 0) {
                left += leftTerm;
                right += rightTerm;
            }
        }
        // The stereo separation and the gain, by their formulas.
        const int64_t m = int64_t{left} + right;
        const int64_t d = int64_t{left} - right;
        frame[0] = static_cast<int32_t>(floorOf(floorOf(100 * m + s * d, 200) * gain, 65536));
        frame[1] = static_cast<int32_t>(floorOf(floorOf(100 * m - s * d, 200) * gain, 65536));
        mixer.samplesSinceTick += 1;
        if (mixer.samplesSinceTick >= framesPerTick) {
            mixer.samplesSinceTick = 0;
        }
    }
}

void softClipLiterally(Mixer& mixer, int frames) {
    const int values = 2 * frames;
    if (mixer.trackCount <= 0) {
        std::fill_n(mixer.mixBuffer.get(), values, 0);
        return;
    }
    const double n = mixer.trackCount;
    const double k = 8.5e-7 * n;
    const double scale = 32700.0 / std::log(1.0 + k * (n * 32768.0));
    for (int j = 0; j < values; ++j) {
        const int32_t x = mixer.mixBuffer[j];
        const double magnitude = std::trunc(scale * std::log(1.0 + k * std::fabs(static_cast<double>(x))));
        const int32_t y = static_cast<int32_t>(std::min(magnitude, 32767.0));
        mixer.mixBuffer[j] = x < 0 ? -y : y;
    }
}

} // namespace

void referenceRender(Mixer& mixer, int16_t* out, int bytes, ReferenceLevels* levels) {
    const int frames = std::clamp(bytes >> 2, 0, mixer.blockFrames);
    if (out != nullptr) {
        for (int j = 0; j < 2 * frames; ++j) {
            out[j] = static_cast<int16_t>(static_cast<uint16_t>(mixer.mixBuffer[j] & 0xFFFF));
        }
    }
    TrackLevel* peaks = nullptr;
    if (levels != nullptr) {
        // The block emitted now is the one mixed last; the levels of the one
        // mixed now start from 0, measured only with output.
        for (int i = 0; i < Mixer::kVoiceCount; ++i) {
            levels->emitted[i] = out != nullptr ? levels->mixed[i] : TrackLevel{};
            levels->mixed[i] = TrackLevel{};
        }
        peaks = out != nullptr && mixer.controls().measureLevels ? levels->mixed : nullptr;
    }
    mixFramesLiterally(mixer, frames, peaks);
    if (out != nullptr) {
        softClipLiterally(mixer, frames);
    } else {
        std::fill_n(mixer.mixBuffer.get(), 2 * static_cast<size_t>(frames), 0);
    }
}

void referenceRenderSilent(Mixer& mixer, int bytes) {
    referenceRender(mixer, nullptr, bytes);
}

double referenceComputeLength(Mixer& mixer) {
    if (mixer.module == nullptr) {
        return 0.0;
    }
    mixer.catchUpVoices();
    double length = 0.0;
    if (StateMachine::songCanAdvance(mixer.module)) {
        mixer.sequencer.running = true;
        const int32_t rate = mixer.mixRate;
        mixer.mixRate = 0;
        while (!mixer.sequencer.songEnded) {
            mixer.sequencer.tick();
        }
        mixer.mixRate = rate;
        length = mixer.sequencer.elapsedMs;
    }
    // Binding again puts the song at its start and leaves the effect objects.
    mixer.setModule(mixer.module);
    return length;
}

namespace {

// Compares one field of two effect objects of the same class.
template <typename Kind>
bool sameMemory(std::ostringstream& out, const Effect& a, const Effect& b, const char* name,
                int32_t Kind::*field) {
    const auto* x = dynamic_cast<const Kind*>(&a);
    const auto* y = dynamic_cast<const Kind*>(&b);
    if (x == nullptr || y == nullptr || x->*field == y->*field) {
        return true;
    }
    out << name << ": " << x->*field << " != " << y->*field;
    return false;
}

void compareEffect(std::ostringstream& out, const Effect& a, const Effect& b) {
    if (a.ticks != b.ticks) {
        out << "ticks: " << a.ticks << " != " << b.ticks;
        return;
    }
    const auto* arpeggioA = dynamic_cast<const ArpeggioEffect*>(&a);
    const auto* arpeggioB = dynamic_cast<const ArpeggioEffect*>(&b);
    if (arpeggioA != nullptr && arpeggioB != nullptr && arpeggioA->active != arpeggioB->active) {
        out << "arpeggio active: " << arpeggioA->active << " != " << arpeggioB->active;
        return;
    }
    sameMemory(out, a, b, "arpeggio basePeriod", &ArpeggioEffect::basePeriod) &&
        sameMemory(out, a, b, "arpeggio step", &ArpeggioEffect::step) &&
        sameMemory(out, a, b, "arpeggio firstShift", &ArpeggioEffect::firstShift) &&
        sameMemory(out, a, b, "arpeggio secondShift", &ArpeggioEffect::secondShift) &&
        sameMemory(out, a, b, "porta up speed", &PortaUpEffect::speed) &&
        sameMemory(out, a, b, "porta down speed", &PortaDownEffect::speed) &&
        sameMemory(out, a, b, "volume slide", &VolumeSlideEffect::slide) &&
        sameMemory(out, a, b, "porta volume slide", &PortaVolumeSlideEffect::slide) &&
        sameMemory(out, a, b, "vibrato volume slide", &VibratoVolumeSlideEffect::slide) &&
        sameMemory(out, a, b, "retrig counter", &RetrigNoteEffect::counter) &&
        sameMemory(out, a, b, "retrig interval", &RetrigNoteEffect::interval) &&
        sameMemory(out, a, b, "note cut counter", &NoteCutEffect::counter) &&
        sameMemory(out, a, b, "note cut tick", &NoteCutEffect::cutTick) &&
        sameMemory(out, a, b, "delay counter", &DelayNoteEffect::counter) &&
        sameMemory(out, a, b, "delay ticks", &DelayNoteEffect::delayTicks) &&
        sameMemory(out, a, b, "delay cell period", &DelayNoteEffect::cellPeriod) &&
        sameMemory(out, a, b, "extended current", &ExtentedEffects::current);
    const auto* extendedA = dynamic_cast<const ExtentedEffects*>(&a);
    const auto* extendedB = dynamic_cast<const ExtentedEffects*>(&b);
    if (extendedA == nullptr || extendedB == nullptr) {
        return;
    }
    for (int k = 0; k < ExtentedEffects::kSubEffects && out.tellp() == 0; ++k) {
        compareEffect(out, *extendedA->subEffects[k], *extendedB->subEffects[k]);
        if (out.tellp() != 0) {
            const std::string detail = out.str();
            out.str("");
            out << "E" << std::hex << k << std::dec << ": " << detail;
        }
    }
}

} // namespace

std::string effectMemoryDifference(const Mixer& a, const Mixer& b) {
    std::ostringstream out;
    for (int t = 0; t < StateMachine::kTracks; ++t) {
        for (int k = 0; k < ChannelState::kEffectSlots; ++k) {
            compareEffect(out, *a.sequencer.channels[t].effects[k], *b.sequencer.channels[t].effects[k]);
            if (out.tellp() != 0) {
                const std::string detail = out.str();
                out.str("");
                out << "track " << t << ", effect " << std::hex << k << std::dec << ": " << detail;
                return out.str();
            }
        }
    }
    return out.str();
}

std::string runningArpeggioDifference(const Mixer& a, const Mixer& b) {
    std::ostringstream out;
    for (int t = 0; t < StateMachine::kTracks; ++t) {
        const auto& x = static_cast<const ArpeggioEffect&>(*a.sequencer.channels[t].effects[0]);
        const auto& y = static_cast<const ArpeggioEffect&>(*b.sequencer.channels[t].effects[0]);
        if (x.active != y.active) {
            out << "track " << t << ": arpeggio active " << x.active << " != " << y.active;
            break;
        }
        if (x.active && x.basePeriod != y.basePeriod) {
            out << "track " << t << ": running arpeggio's base period " << x.basePeriod << " != " << y.basePeriod;
            break;
        }
    }
    return out.str();
}

namespace {

void compareSample(std::ostringstream& out, const char* which, const VoiceSample& a, const VoiceSample& b) {
#define OMBREL_COMPARE(field)                                                                      \
    if (out.tellp() == 0 && a.field != b.field) {                                                \
        out << which << "." #field ": " << a.field << " != " << b.field;                          \
    }
    if (out.tellp() == 0 && a.data != b.data) {
        out << which << ".data differs";
    }
    OMBREL_COMPARE(length)
    OMBREL_COMPARE(loopStart)
    OMBREL_COMPARE(loopLength)
    OMBREL_COMPARE(sampleRate)
    OMBREL_COMPARE(bits)
    OMBREL_COMPARE(stereoSide)
    OMBREL_COMPARE(step)
    OMBREL_COMPARE(position)
    OMBREL_COMPARE(rampState)
    OMBREL_COMPARE(targetVolume)
    OMBREL_COMPARE(volume)
    OMBREL_COMPARE(rampStartVolume)
    OMBREL_COMPARE(rampCount)
    OMBREL_COMPARE(period)
#undef OMBREL_COMPARE
}

void compareVoice(std::ostringstream& out, const Voice& a, const Voice& b) {
    compareSample(out, "currentSample", a.currentSample, b.currentSample);
    compareSample(out, "fadingSample", a.fadingSample, b.fadingSample);
#define OMBREL_COMPARE(field)                                                                      \
    if (out.tellp() == 0 && a.field != b.field) {                                                \
        out << #field ": " << +a.field << " != " << +b.field;                                     \
    }
    OMBREL_COMPARE(rampVolumeChanges)
    OMBREL_COMPARE(crossfadeState)
    OMBREL_COMPARE(crossfadeCount)
    OMBREL_COMPARE(leftGain)
    OMBREL_COMPARE(rightGain)
#undef OMBREL_COMPARE
}

} // namespace

std::string differenceBetween(const Voice& a, const Voice& b) {
    std::ostringstream out;
    compareVoice(out, a, b);
    return out.str();
}

std::string differenceBetween(const Mixer& a, const Mixer& b) {
    std::ostringstream out;
#define OMBREL_COMPARE(field)                                                                      \
    if (out.tellp() == 0 && a.field != b.field) {                                                \
        out << #field ": " << a.field << " != " << b.field;                                       \
    }
    OMBREL_COMPARE(mixRate)
    OMBREL_COMPARE(tickRate)
    OMBREL_COMPARE(samplesSinceTick)
    OMBREL_COMPARE(trackCount)
    OMBREL_COMPARE(sequencer.position)
    OMBREL_COMPARE(sequencer.row)
    OMBREL_COMPARE(sequencer.tickCounter)
    OMBREL_COMPARE(sequencer.songEnded)
    OMBREL_COMPARE(sequencer.elapsedMs)
#undef OMBREL_COMPARE
    for (int i = 0; i < Mixer::kVoiceCount && out.tellp() == 0; ++i) {
        compareVoice(out, a.voices[i], b.voices[i]);
        if (out.tellp() != 0) {
            std::string detail = out.str();
            out.str("");
            out << "voice " << i << ": " << detail;
            break;
        }
    }
    return out.str();
}

} // namespace ombrel::test
