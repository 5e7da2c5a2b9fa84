#pragma once

#include "mixer/Mixer.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace ombrel {

class DigitalTrackerModule;

// A seek rebinds the song and renders it silently at a sixteenth of the
// output rate from its start to the target. The index keeps the engine's
// state at evenly spaced points of that silent rendering, worked out ahead
// (a slice at a time, while the decode thread would otherwise wait), so
// that a seek renders on from the last point before its target instead.
//
// A state taken from the index is the state the seek would reach itself
// only when the seek starts as the index did. A bound song starts from the
// reset sequencer and voices, but two things survive a rebinding and can
// change what the song does: an arpeggio left running on a track (it sets
// its old base period at its next call), and the frames since the last
// tick (the first tick comes when they run out). The index starts with
// every arpeggio at rest and its count of frames past a whole tick, as
// playback leaves it most of the time; a seek that starts otherwise renders
// from the start.
class SeekIndex {
public:
    static constexpr int kPoints = 8;

    SeekIndex();
    ~SeekIndex();
    SeekIndex(const SeekIndex&) = delete;
    SeekIndex& operator=(const SeekIndex&) = delete;

    // Forgets every point and lets go of the module (before it goes).
    void clear();
    // Starts over for a module whose song lasts lengthMs: nothing is
    // rendered yet. A song of no length gets no points.
    void begin(const DigitalTrackerModule* module, double lengthMs);
    // Renders at most `renders` more silent renders, keeping the points it
    // passes. True while work is left.
    bool advance(int32_t renders);
    bool complete() const { return done_; }
    // Whether the index is (being) worked out for this module.
    bool holds(const DigitalTrackerModule* module) const { return module != nullptr && module == module_; }
    int32_t points() const { return count_; }

    // The seek of the plug-in: rebinds `module` to `mixer`, renders silently
    // at the seek rate until targetMs (or the song's end, or `stop`) and
    // sets the output rate back. With an index for the module that applies
    // to the Mixer's state, it renders on from the index's last point before
    // the target. Returns the number of silent renders the seek stands for;
    // `made`, when given, receives the number it made.
    static int32_t seek(Mixer& mixer, const DigitalTrackerModule* module, int32_t targetMs, const SeekIndex* index,
                        const std::atomic<int32_t>& stop, int32_t* made = nullptr);

private:
    struct Point {
        std::unique_ptr<Mixer> state;
        int32_t renders = 0;
        double elapsedMs = 0.0;
    };
    // The last point before targetMs usable from the Mixer's state, or null.
    const Point* pointFor(const Mixer& mixer, const DigitalTrackerModule* module, double targetMs) const;

    std::unique_ptr<Mixer> runner_;
    Point points_[kPoints];
    const DigitalTrackerModule* module_ = nullptr;
    int32_t count_ = 0;
    int32_t spacing_ = 0;  // silent renders between two points
    int32_t renders_ = 0;  // silent renders made by the runner
    double elapsedMs_ = 0.0;
    bool done_ = true;
};

} // namespace ombrel
