// SPDX-License-Identifier: MIT
#pragma once

#include "mixer/MixerState.h"
#include "mixer/MixControls.h"
#include "mixer/SoftClipTable.h"
#include "mixer/Voice.h"
#include "mixer/VoiceMixing.h"
#include "sequencer/StateMachine.h"

#include <cstdint>
#include <memory>

namespace ombrel {

class DigitalTrackerModule;

// The audio engine: binds a module, schedules the sequencer's ticks by
// counted output frames, mixes the voices into 16-bit interleaved stereo
// blocks with a logarithmic soft clip, and computes a song's length.
//
// render() emits the block mixed by the previous call and mixes the next
// one, so the first block after binding, stopping or a length computation is
// silence.
class Mixer : public MixerState {
public:
    static constexpr int kVoiceCount = 32;

    // withOutput false: a Mixer that only ever renders silently (for seeks)
    // sets no memory aside for the soft clip's table until it is first
    // asked for output.
    Mixer(int mixRate, int blockFrames, bool withOutput = true);
    virtual ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // Voices to silence and default pans, tick rate 50, mix buffer cleared.
    void resetVoices();
    // Binds a module and puts its song at its start. Refuses (false, nothing
    // changed) a missing or unloaded module and one with more than 32 tracks.
    bool setModule(const DigitalTrackerModule* module);
    // Stops the song, unbinds the module, resets the voices.
    void stop();
    // Lets the sequencer run, if a module is bound.
    void start();
    bool songEnded() const;
    // How many times the song plays its loop again when its end comes: 0
    // ends it there, -1 never. Kept by every reset.
    void setRepeatCount(int32_t repeats);
    // Length of the bound song in milliseconds of song time (0 without a
    // module). Leaves the song at its start, not running.
    double computeLength();
    // The frames of the song's ticks at the mix rate, as the renders from
    // the song's start give them, found by the last computeLength (0
    // before): the sound of the song after the starting block.
    int64_t lengthFrames() const { return lengthFrames_; }
    // Why the song of the last length computation ended, and where (see
    // SongEnd): of its last pass, with repeats.
    const SongEnd& lengthEnd() const { return lengthEnd_; }
    // bytes of 16-bit stereo output (4 per frame, at most blockFrames
    // frames); out may be null, then nothing is emitted or converted.
    void render(int16_t* out, int bytes);
    // Mixes without output; the frames mixed are emitted as silence.
    void renderSilent(int bytes);
    // Changes the output rate and recomputes the steps of the voices in use.
    void setMixRate(int rate);
    // Silent renders step the voices lazily: each voice plays over the frames
    // it owes when it is next used (by the sequencer, a render with output,
    // a rate change). Until then it stands where it was last used; this
    // brings every voice up to date, for whoever reads them in between.
    void catchUpVoices();
    // Takes over the playback state of another Mixer bound to the same
    // module: rate, tick schedule, voices (with the frames they owe) and the
    // whole sequencer, so that this one renders on exactly as that one
    // would. The module binding and the mix buffer stay this Mixer's own.
    void copyPlaybackStateFrom(const Mixer& from);
    // The frame of the next render at which its first tick comes, at the
    // current rate and tempo: 0 when no frame has been rendered since the
    // last tick, 1 when the count lies at or past the last frame of a tick,
    // otherwise the frames the tick still has.
    int32_t firstTickFrame();
    // Whether this Mixer renders on exactly as `other` does: the state that
    // copyPlaybackStateFrom takes over agrees, with the voices of both
    // caught up (see catchUpVoices; owed frames make it false).
    bool samePlaybackStateAs(const Mixer& other) const;

    // Where the song's sound ends: at the first tick that is not part of the
    // song, one that comes after its end or whose own row start finds it (a
    // tick whose row change finds the end plays out whole, as the song's
    // time counts it). Mixing goes on past it as ever; these say how far the
    // song reaches. Whether the frames mixed so far reach past its last one:
    bool soundEnded() const { return soundEnded_; }
    // Of the frames the last render mixed, those up to the song's last one:
    // all of them while its sound goes on, none once it had ended.
    int32_t songFramesMixed() const { return songFramesMixed_; }
    // Emits the frames mixed last, as render does first, and mixes nothing.
    void emitMixed(int16_t* out, int bytes);

    // The listener's controls of the mix (see MixControls). Each applies
    // from the next block this Mixer mixes: since render emits the block the
    // call before mixed, a change made between two renders is heard from the
    // second block emitted after it. The controls stay through every reset
    // and binding, and when another Mixer's playback state is taken over.
    // Tracks 0..31 (others are left alone); the separation is limited to
    // 0..200, the gain to -48..24 half decibels (-24..+12 dB).
    void setTrackAudible(int track, bool audible);
    void setStereoSeparation(int32_t percent);
    void setGainSteps(int32_t halfDecibels);
    void setLevelsMeasured(bool measured);
    const MixControls& controls() const { return controls_; }
    // The peak of each track's own contribution to the block the last render
    // or emitMixed emitted (see TrackLevel): zeros for a block mixed without
    // output or while the levels were not measured, and for no track.
    TrackLevel trackLevel(int track) const {
        return track >= 0 && track < kVoiceCount ? emittedLevels_[track] : TrackLevel{};
    }

    Voice voices[kVoiceCount];
    int32_t trackCount = kVoiceCount;
    StateMachine sequencer;
    const DigitalTrackerModule* module = nullptr;
    std::unique_ptr<int32_t[]> mixBuffer;
    int32_t blockFrames;

private:
    // Sequencer reset, voices reset, initial speed and tempo, track pans.
    void prepareSong();
    // Ticks the song to its end as a length computation (see SongFlow); its
    // song time.
    double runLength(int32_t rate);
    // Whether an instrument of the module plays in stereo (its note starts
    // the next track's voice too).
    bool hasStereoInstrument() const;
    // Mixes (or, without output, only advances) the voices over the frames,
    // a run between two ticks at a time.
    void mixFrames(int frames, bool audible);
    MixerState& state() { return *this; }
    const MixerState& state() const { return *this; }
    // The frames between two ticks at the current rate and tempo.
    int framesPerTick();
    // The sequencer's tick at `frame` of the frames being mixed, noting
    // where the song's sound ends.
    void tickAt(int frame);
    // Whether every track is heard.
    bool everyTrackHeard() const;
    // Whether every track is heard and no level measured: the plain mix.
    bool mixesPlainly() const;
    // Mixes one run of the tracks by the controls.
    void mixTracks(int32_t* sums, int frames);
    // The levels of the block mixed last become those emitted (withOutput
    // and measured), or none; the next block's start from none.
    void emitLevels(bool withOutput);

    // Frames rendered without output since construction: the clock by which
    // the voices of the tracks count the frames they owe.
    int64_t silentFrames = 0;
    SoftClipTable softClipTable;
    // Frames at the start of mixBuffer known to hold zeros since the buffer
    // was last cleared or mixed into.
    int32_t zeroedFrames = 0;
    int32_t framesPerTickRate_ = -1;
    double framesPerTickTempo_ = -1.0;
    int framesPerTick_ = 0;
    bool soundEnded_ = false;
    int64_t lengthFrames_ = 0;
    SongEnd lengthEnd_;
    int32_t songFramesMixed_ = 0;
    MixControls controls_;
    // The levels of the block mixed last (its meters) and of the block
    // emitted last; whether either may hold any, and whether the block mixed
    // last was measured.
    LevelMeter levelMeters_[kVoiceCount];
    TrackLevel emittedLevels_[kVoiceCount];
    bool levelsHeld_ = false;
    bool levelsMeasured_ = false;
    // Where an unheard track's voice is mixed while its level is measured
    // (set aside by the first control that needs it).
    std::unique_ptr<int32_t[]> unheardSums_;
};

} // namespace ombrel
