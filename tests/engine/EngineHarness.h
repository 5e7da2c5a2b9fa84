// SPDX-License-Identifier: MIT
#pragma once

// Builds a module with the test DTM builder, binds it to a Mixer and plays it
// tick by tick, so that tests can look at the voices after every tick:
// tick() runs the sequencer's tick alone (the voices keep their positions),
// renderTick() renders one tick's frames through Mixer::render. A test uses
// one or the other, since a render also ticks when a tick is due.

#include "loader/DigitalTrackerModule.h"
#include "loader/ModuleFile.h"
#include "mixer/Mixer.h"
#include "support/DtmBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace ombrel::test {

inline std::unique_ptr<DigitalTrackerModule> loadBuilt(const DtmBuilder& builder) {
    const std::vector<uint8_t> image = builder.build();
    LoadFailure failure;
    auto module = loadModuleImage(image.data(), image.size(), failure);
    EXPECT_NE(module, nullptr) << describeLoadFailure(failure);
    return module;
}

// A looping 8-bit ramp, long enough for offsets and sample positions.
inline InstrumentSpec loopingInstrument(int length = 4096, int volume = 64) {
    std::vector<int8_t> values(length);
    for (int i = 0; i < length; ++i) {
        values[i] = static_cast<int8_t>((i * 7) % 200 - 100);
    }
    InstrumentSpec spec = InstrumentSpec::from8(values);
    spec.volume = volume;
    spec.loopStart = 0;
    spec.loopLength = length;
    return spec;
}

class Engine {
public:
    static constexpr int kRate = 44100;
    static constexpr int kBlock = 4096;

    explicit Engine(const DtmBuilder& builder) : module(loadBuilt(builder)), mixer(kRate, kBlock) {
        if (module) {
            EXPECT_TRUE(mixer.setModule(module.get()));
            mixer.start();
        }
    }

    void tick() { mixer.sequencer.tick(); }
    // Renders exactly one tick's worth of frames: the tick runs at the first
    // frame of the call.
    void renderTick() {
        const int frames = static_cast<int>(mixer.mixRate / mixer.tickRate);
        ASSERT_LE(frames, kBlock);
        mixer.render(out.data(), frames * 4);
    }
    void ticks(int count) {
        for (int i = 0; i < count; ++i) {
            tick();
        }
    }

    // The voice's period after each of the next `count` ticks.
    std::vector<int> periods(int track, int count) {
        std::vector<int> result;
        for (int i = 0; i < count; ++i) {
            tick();
            result.push_back(voice(track).currentSample.period);
        }
        return result;
    }
    // The voice's target volume (0..64) after each of the next `count` ticks.
    std::vector<int> volumes(int track, int count) {
        std::vector<int> result;
        for (int i = 0; i < count; ++i) {
            tick();
            result.push_back(voice(track).currentSample.targetVolume / 256);
        }
        return result;
    }

    Voice& voice(int track) { return mixer.voices[track]; }
    StateMachine& sequencer() { return mixer.sequencer; }

    std::unique_ptr<DigitalTrackerModule> module;
    Mixer mixer;
    std::vector<int16_t> out = std::vector<int16_t>(2 * kBlock);
};

// A one-pattern, `tracks`-track song of `rows` rows with one looping
// instrument (number 1), speed 6 and tempo 125 unless changed.
inline DtmBuilder simpleSong(int rows = 8, int tracks = 4) {
    DtmBuilder b;
    b.setTracks(tracks).setSpeed(6).setTempo(125);
    b.addInstrument(loopingInstrument());
    b.addPattern(rows);
    return b;
}

} // namespace ombrel::test
