#pragma once

#include "mixer/Mixer.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace ombrel {

class ChannelState;
class DigitalTrackerModule;

// A seek rebinds the song and renders it silently at a sixteenth of the
// output rate from its start to the target. The index keeps the engine's
// state at evenly spaced points of that silent rendering, worked out ahead
// (a slice at a time, while the decode thread would otherwise wait), so
// that a seek renders on from the last point before its target instead.
//
// A state taken from the index is the state the seek would reach itself
// only when the seek starts as the index did. A bound song starts from the
// reset sequencer and voices, but what the effects remember survives a
// rebinding, and so does the count of frames since the last tick (the first
// tick comes when they run out). The index starts with its effects as
// constructed and its count past a whole tick, as playback leaves it most
// of the time; a seek whose count stands within a tick renders from the
// start. Of the effects' memories only a running arpeggio is read before it
// is written again (its next call sets the voice to its old base period):
// with none running, a seek takes the last point before its target at
// once. Otherwise it renders from the start, and wherever the song has
// come to the state of a point (from an early one shortly after the start
// on), it goes on from the last point before the target.
class SeekIndex {
public:
    static constexpr int kPoints = 8;
    // The early point: about five seconds into the song.
    static constexpr int32_t kEarlyRenders = 384;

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
    // The evenly spaced points kept so far (the early one not counted).
    int32_t points() const { return count_; }

    // The seek of the plug-in: rebinds `module` to `mixer`, renders silently
    // at the seek rate until targetMs (or the song's end, or `stop`) and
    // sets the output rate back, taking the index's points where they
    // apply. Returns the number of silent renders the seek stands for;
    // `made`, when given, receives the number it made.
    static int32_t seek(Mixer& mixer, const DigitalTrackerModule* module, int32_t targetMs, const SeekIndex* index,
                        const std::atomic<int32_t>& stop, int32_t* made = nullptr);

private:
    struct Point {
        std::unique_ptr<Mixer> state; // voices caught up
        int32_t renders = 0;
        double elapsedMs = 0.0;
    };
    void keep(Point& point);
    // The last point before targetMs, or null.
    const Point* lastBefore(double targetMs) const;
    // The point (the early one included) kept after exactly `renders`
    // silent renders, or null.
    const Point* pointAt(int32_t renders) const;

    std::unique_ptr<Mixer> runner_;
    Point early_;
    Point points_[kPoints];
    // A channel as constructed: what the index's effects remember at its
    // start.
    std::unique_ptr<ChannelState> pristine_;
    const DigitalTrackerModule* module_ = nullptr;
    bool hasEarly_ = false;
    int32_t count_ = 0;
    int32_t spacing_ = 0;  // silent renders between two points
    int32_t renders_ = 0;  // silent renders made by the runner
    double elapsedMs_ = 0.0;
    bool done_ = true;
};

} // namespace ombrel
