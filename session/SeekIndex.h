// SPDX-License-Identifier: MIT
#pragma once

#include "mixer/Mixer.h"
#include "session/EngineTiming.h"

#include <atomic>
#include <limits>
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
// constructed and its first tick on the second frame, as playback leaves
// it most of the time. Of the effects' memories only a running arpeggio is
// read before it is written again (its next call sets the voice to its old
// base period). So:
// - with no arpeggio running and the first tick on the second frame, a
//   seek goes on from the last point before its target at once;
// - with its first tick on another frame, the song runs that many frames
//   later (or one earlier) than the index's; nothing happens before the
//   first tick, and while the tempo stays as it started, it does not matter
//   where the renders split the frames: the seek goes on from a point
//   reached before the tempo first changes, renders the frames up to its
//   own next render's end, and on from there;
// - with an arpeggio running, it renders from the start, and wherever its
//   state meets that of a point (an early one shortly after the start, or
//   an evenly spaced one; with its first tick on another frame, at the
//   frame its song runs later, while the tempo is steady), it goes on from
//   the last point before the target as above.
// Otherwise it renders from the start.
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
    // rendered yet. A song of no length gets no points. With a start state
    // (a Mixer bound to the module), the index starts as a seek from that
    // state does (its effects' memories and tick count); without one, as
    // described above.
    void begin(const DigitalTrackerModule* module, double lengthMs, const Mixer* startState = nullptr);
    // Renders at most `renders` more silent renders, keeping the points it
    // passes. True while work is left.
    bool advance(int32_t renders);
    bool complete() const { return done_; }
    // The song time the index has rendered up to.
    double renderedMs() const { return elapsedMs_; }
    // Whether the index is (being) worked out for this module.
    bool holds(const DigitalTrackerModule* module) const { return module != nullptr && module == module_; }
    // The evenly spaced points kept so far (the early one not counted).
    int32_t points() const { return count_; }
    // The song time of evenly spaced point i (below points()).
    double pointMs(int32_t i) const { return points_[i].elapsedMs; }

    // The seek of the plug-in: rebinds `module` to `mixer`, renders silently
    // at the seek rate until targetMs (or the song's end, or `stop`) and
    // sets the output rate back, taking the index's points where they
    // apply, then sets the output rate. Returns the number of silent renders
    // the seek stands for; `report`, when given, receives how it went.
    // standsAtIndexStart: the caller has put `mixer` into the start state
    // the index was begun from, so its points apply whatever arpeggio runs.
    struct Report {
        enum class Way { FromStart, FromPoint, FromMetPoint, FromShiftedPoint };
        Way way = Way::FromStart;
        int32_t rendersMade = 0; // silent render calls made
        // Frames by which the song ran behind the index's (-1: one ahead).
        int32_t shift = 0;
    };
    //
    // lengthMs: the song's length at the output rate, where known. The
    // silent renders, at their own rate, run the song a little ahead of it:
    // a target below the length that they pass the song's end for is sought
    // at the render before it instead, so that the rest of the song is left.
    static int32_t seek(Mixer& mixer, const DigitalTrackerModule* module, double targetMs, const SeekIndex* index,
                        const std::atomic<int32_t>& stop, Report* report = nullptr,
                        int32_t outputRate = kDefaultRate, bool standsAtIndexStart = false,
                        double lengthMs = std::numeric_limits<double>::infinity());

private:
    class Run;
    struct Point {
        std::unique_ptr<Mixer> state; // voices caught up
        int32_t renders = 0;
        double elapsedMs = 0.0;
        bool steadyTempo = false; // the tick rate has not changed before it
    };
    void keep(Point& point);
    // For a song running `shift` frames later than the index's (0: as the
    // index's; otherwise only points of a steady tempo): the last point from
    // which the seek's next render end lies before targetMs, with that
    // render's count and song time; or null.
    const Point* lastBefore(double targetMs, int32_t shift, int32_t& renders, double& elapsedMs) const;
    // The first point after `previous` (null: the first of all, the early
    // one included) kept before `beforeRenders` renders, of a steady tempo
    // where asked; or null.
    const Point* probeAfter(const Point* previous, bool steadyOnly, int32_t beforeRenders) const;

    std::unique_ptr<Mixer> runner_;
    // The state a seek that may pass the song's end goes from (see seek),
    // made with the index so that a seek with an index allocates nothing.
    std::unique_ptr<Mixer> seekFrom_;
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
    int32_t firstTickFrame_ = 0; // of the runner's first render
    double startTickRate_ = 0.0;
    bool steadyTempo_ = false;
    bool fromStartState_ = false;
    bool done_ = true;
};

} // namespace ombrel
