// SPDX-License-Identifier: MIT
#pragma once

// The mixing loop written literally, frame by frame: every voice's literal
// render (its ramp, cross-fade and loop tests on every frame), two
// logarithms per frame for the soft clip. It drives the engine's own Mixer (its voices, its
// sequencer, its mix buffer) but never calls the Mixer's render path, so it
// is the yardstick the fast render path must match bit for bit.

#include "mixer/Mixer.h"
#include "mixer/Voice.h"

#include <cstdint>
#include <string>

namespace ombrel::test {

// The levels the literal loop measures: of the block it mixed last, and of
// the block it emitted last (as Mixer::trackLevel gives them).
struct ReferenceLevels {
    TrackLevel mixed[Mixer::kVoiceCount];
    TrackLevel emitted[Mixer::kVoiceCount];
};

// Mixer::render, frame by frame: emits the block mixed by the previous call
// (when out is given) and mixes the next one, by the mixer's controls: every
// voice renders, those of unheard tracks are dropped from the sums, the
// separation and the gain follow their formulas (the gain's factor worked
// out with the maths library), and with `levels` each voice's peak terms
// are measured while the controls ask for levels.
void referenceRender(Mixer& mixer, int16_t* out, int bytes, ReferenceLevels* levels = nullptr);
// Mixer::renderSilent, frame by frame.
void referenceRenderSilent(Mixer& mixer, int bytes);

// Mixer::computeLength as its first form: every tick of the song with every
// operation on the voices, at a rate of 0, then the song back at its start.
double referenceComputeLength(Mixer& mixer);

// The first difference between the memories the effect objects of two
// mixers keep (they survive a rebind and a length computation), or an empty
// string when they agree.
std::string effectMemoryDifference(const Mixer& a, const Mixer& b);

// The first difference between the arpeggios that two mixers leave running
// (their base period included), or an empty string: all of the effect
// objects' memories that playback reads before it writes them.
std::string runningArpeggioDifference(const Mixer& a, const Mixer& b);

// The first difference between the playback state of two mixers (voices,
// tick schedule, song position), or an empty string when they agree.
std::string differenceBetween(const Mixer& a, const Mixer& b);
std::string differenceBetween(const Voice& a, const Voice& b);

} // namespace ombrel::test
