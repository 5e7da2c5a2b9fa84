#include "reference/ReferenceMixer.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace ombrel::test {

namespace {

constexpr int32_t kRampSamples = 90;
constexpr int32_t kCrossfadeSamples = 90;

int64_t elementAt(const VoiceSample& s, int64_t frame) {
    switch (s.stereoSide) {
    case 1:
        return 2 * frame;
    case 2:
        return 2 * frame + 1;
    default:
        return frame;
    }
}

int32_t readElement(const VoiceSample& s, int64_t index) {
    if (s.bits == 8) {
        return static_cast<int32_t>(static_cast<int8_t>(s.data[index])) * 256;
    }
    const uint8_t* word = s.data + 2 * index;
    return static_cast<int16_t>(static_cast<uint16_t>(word[0] | (word[1] << 8)));
}

void mixFramesLiterally(Mixer& mixer, int frames) {
    const int framesPerTick =
        mixer.tickRate > 0.0 ? static_cast<int>(std::min(mixer.mixRate / mixer.tickRate, 2.0e9)) : 0;
    int32_t* frame = mixer.mixBuffer.get();
    for (int f = 0; f < frames; ++f, frame += 2) {
        if (mixer.samplesSinceTick == 0) {
            mixer.sequencer.tick();
        }
        int32_t left = 0;
        int32_t right = 0;
        for (int i = 0; i < mixer.trackCount; ++i) {
            Voice& voice = mixer.voices[i];
            const int32_t v = referenceRenderVoice(voice);
            left += (voice.leftGain * v) >> 8;
            right += (voice.rightGain * v) >> 8;
        }
        frame[0] = left;
        frame[1] = right;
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

int32_t referenceRenderSample(VoiceSample& s) {
    if (s.data == nullptr) {
        return 0;
    }
    const int64_t frame = s.position >> 12;
    const int64_t e = elementAt(s, frame);
    const int64_t p = s.stereoSide == 0 ? e + 1 : e + 2;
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
        const int64_t n = elementAt(s, s.position >> 12);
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

int32_t referenceRenderVoice(Voice& voice) {
    const int32_t cur = referenceRenderSample(voice.currentSample);
    if (voice.crossfadeState != 2 || voice.crossfadeCount >= kCrossfadeSamples) {
        return cur;
    }
    const int32_t old = referenceRenderSample(voice.fadingSample);
    const int32_t k = voice.crossfadeCount;
    const int32_t result = (kCrossfadeSamples - k) * old / kCrossfadeSamples + k * cur / kCrossfadeSamples;
    voice.crossfadeCount = k + 1;
    if (voice.crossfadeCount == kCrossfadeSamples) {
        voice.crossfadeCount = 0;
        voice.crossfadeState = 0;
    }
    return result;
}

void referenceRender(Mixer& mixer, int16_t* out, int bytes) {
    const int frames = std::clamp(bytes >> 2, 0, mixer.blockFrames);
    if (out != nullptr) {
        for (int j = 0; j < 2 * frames; ++j) {
            out[j] = static_cast<int16_t>(static_cast<uint16_t>(mixer.mixBuffer[j] & 0xFFFF));
        }
    }
    mixFramesLiterally(mixer, frames);
    if (out != nullptr) {
        softClipLiterally(mixer, frames);
    } else {
        std::fill_n(mixer.mixBuffer.get(), 2 * static_cast<size_t>(frames), 0);
    }
}

void referenceRenderSilent(Mixer& mixer, int bytes) {
    referenceRender(mixer, nullptr, bytes);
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
