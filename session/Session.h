// SPDX-License-Identifier: MIT
#pragma once

#include "loader/DigitalTrackerModule.h"
#include "loader/LoadFailure.h"
#include "loader/LoadOptions.h"
#include "mixer/Mixer.h"
#include "session/EngineTiming.h"
#include "session/SeekIndex.h"
#include "session/SongMap.h"
#include "session/TrackLife.h"
#include "session/WrittenSong.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {

// What a host shows of a song. Texts are UTF-8, read from the module's
// Latin-1 bytes.
struct InstrumentDetails {
    std::string name;
    int32_t lengthBytes = 0;
    int32_t bits = 8;
    bool stereo = false;
    int32_t loopStart = 0;
    int32_t loopLength = 0; // 0: no loop
    int32_t volume = 0;
    int32_t finetune = 0; // -8..7
    int32_t sampleRate = 0;
};

struct SongDetails {
    std::string title;
    int32_t tracks = 0;
    int32_t positions = 0;
    int32_t restartPosition = 0;
    int32_t patterns = 0;
    int32_t speed = 0;
    int32_t tempo = 0;
    bool panoramic = false;
    bool packed = false;
    // "classic" or "2.04".
    std::string cellFormat;
    std::vector<InstrumentDetails> instruments;
};

// Why a song could not be opened.
enum class OpenStatus {
    Ok,
    Unreadable,    // the file cannot be read
    NotPlayable,   // not a module, or a damaged one
    TooManyTracks, // more than 32 tracks
    TooLarge,      // beyond the module size limit
    OutOfMemory,
};

// One song and one engine: the door through which every host plays a
// module. It binds the song, works out its length, renders it at its rate
// in the engine's fixed blocks and hands out any number of frames, seeks
// (with a seek index), repeats the song's loop, and reports where the song
// stands.
//
// Opening builds only what a play needs: the engine, the song's length.
// The seek index and the engine that keeps the song's start state for
// seeks are built on the first seek (or the first slice of the index);
// for the media player's plug-in, which always works out its index while
// it plays, the index is made with the song.
//
// At 44100 Hz its 16-bit frames are exactly the blocks the engine emits on
// a fresh play: the first block is silence, and the song's frames follow up
// to its last one (the end of the last tick its length counts), so that
// the output is the starting block plus the song's ticks, each as many
// frames as the engine gives it at the rate; after a seek, the starting
// block and the rest of them.
class Session {
public:
    struct Settings {
        int32_t rate = kDefaultRate; // kLowestRate..kHighestRate
        // How many times the song plays its loop again: 0 ends the song at
        // its end, -1 never ends it.
        int32_t repeats = 0;
        // Largest module accepted (after unpacking), in bytes; 0: the
        // loader's default.
        size_t maxModuleBytes = 0;
        // The media player's plug-in seeks from the engine as it stands:
        // what earlier plays and seeks left in the effects' memories and in
        // the tick count carries over, and its seek index is worked out by
        // the caller, a slice at a time. Otherwise every seek starts from
        // the song's start state, so that it depends only on its target.
        bool seeksFromEngineAsItStands = false;
    };

    // Where the song stands after the frames last handed out.
    struct Position {
        double timeMs = 0.0; // song time of the next frame
        int64_t frames = 0;  // frames handed out since the open or last seek
        int32_t order = 0;   // the order position, pattern and row heard
        int32_t pattern = 0;
        int32_t row = 0;
        int32_t repeat = 0; // repeats of the song's loop begun so far
    };

    static bool rateSupported(int32_t rate) { return rate >= kLowestRate && rate <= kHighestRate; }

    // The rate must be supported (rateSupported).
    explicit Session(const Settings& settings);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Loads a module image (packed or not; the image is not kept) or file
    // and binds it, in place of any song held. On failure `reason` receives
    // the loader's one-line reason and no song is held.
    OpenStatus open(const uint8_t* image, size_t size, std::string& reason);
    OpenStatus openFile(const char* path, std::string& reason);
    // Reads and loads a module file as openFile does (the same limits and
    // reasons) without binding it: the song held stays as it is. For a host
    // that only describes a file. Null when the loader refuses the file;
    // `reason` then says why.
    std::unique_ptr<DigitalTrackerModule> loadFile(const char* path, std::string& reason) const;
    // Binds a loaded module, which the session takes over: the song at its
    // start, its length worked out, ready to play. A module the engine
    // refuses (more than 32 tracks) is dropped: false.
    bool bind(std::unique_ptr<DigitalTrackerModule> module, bool packed);
    // Binds the module held once more, from the song's start.
    bool replay();
    // Stops the song; the module stays held (for replay and details).
    void stop();
    // Stops and lets go of the module.
    void close();

    const DigitalTrackerModule* module() const { return module_.get(); }
    // Valid while a module is held.
    const SongDetails& details() const { return details_; }
    // The song as written: its order list and patterns' cells (none without
    // a module). Valid while the module is held.
    WrittenSong written() const { return WrittenSong(module_.get()); }
    // The song's length with its repeats, in milliseconds of its sound at
    // the rate (the frames of its ticks, the starting block not counted); 0
    // without a song. Unknown (lengthKnown false) when it repeats for ever.
    double lengthMs() const { return lengthMs_; }
    bool lengthKnown() const { return settings_.repeats >= 0; }
    // The length where known, +infinity where not.
    double knownLengthMs() const { return lengthKnown() ? lengthMs_ : std::numeric_limits<double>::infinity(); }
    // The frames a play from the song's start hands out: the starting block
    // and the song's length in frames at the rate (each tick's whole
    // frames, summed); -1 when the song repeats for ever, 0 without a song.
    int64_t frameCount() const;
    // The frames still to be handed out before the song's end (after a
    // seek, the starting block and the rest of the song): those of the
    // block being handed out and of the one mixed ahead, and what the
    // engine mixes of the song from here on (a copy of it run silently to
    // the song's end, as a seek runs); -1 when the song repeats for ever.
    int64_t framesLeft() const;
    int32_t rate() const { return settings_.rate; }
    int32_t repeats() const { return settings_.repeats; }

    // Up to `frames` interleaved stereo frames; fewer only at the song's
    // end. Returns the frames written. Float frames are the 16-bit values /
    // 32768.
    size_t render(int16_t* out, size_t frames);
    size_t render(float* out, size_t frames);
    // True once every frame of the song has been handed out.
    bool ended() const;

    // Seeks to a song time (at or past the end: the song has ended). The
    // stop flag, when set, cuts the seek short. Returns the silent renders
    // the seek stands for, or -1 for a seek refused (see seekRefused), which
    // changes nothing.
    int32_t seek(double targetMs, const std::atomic<int32_t>& stop);
    int32_t seek(double targetMs);
    // A song that repeats for ever is sought at most 24 hours of song time
    // in (kMaxSongMs): a seek costs time in proportion to its target.
    bool seekRefused(double targetMs) const { return !lengthKnown() && !(targetMs <= kMaxSongMs); }
    // What the last seek since the song was bound or played again did: the
    // silent renders it stands for and how it went (the renders it made).
    struct LastSeek {
        int32_t silentRenders = 0;
        SeekIndex::Report report;
    };
    const LastSeek& lastSeek() const { return lastSeek_; }
    // Works out up to `renders` more silent renders of the seek index; true
    // while work is left.
    bool buildSeekIndex(int32_t renders);
    bool seekIndexComplete() const;

    // A new repeat count (-1: for ever). The song plays on; its length and
    // the state seeks start from follow the new count.
    void setRepeats(int32_t repeats);

    Position position() const;

    // Why the song ends where it ends, on its first pass (repeats aside),
    // worked out when first asked for (a walk over the song's flow).
    const SongMap::Ending& ending() const { return songMap().ending(); }
    // When the song's flow first reaches an order position (at whatever row
    // it enters it; with a row of 0 or more, that position and row), in ms
    // of its sound from its start on its first pass; none where it never
    // does.
    std::optional<double> firstReachMs(int32_t position, int32_t row = -1) const;
    // Seeks to firstReachMs(position, row) when there is one: the time
    // sought, or none (the song playing on as it was).
    std::optional<double> jump(int32_t position, int32_t row = -1);

    // What each track plays in the frames last handed out (as position()
    // tells where the song stands), tracks 0 .. details().tracks - 1: taken
    // as the engine finished mixing them; their levels only while levels
    // are measured (setLevelsMeasured).
    TrackNow track(int32_t track) const;
    // The speed and tempo of the frames last handed out.
    const TimingNow& timing() const { return heard_->timing; }

    // The listener's controls of the mix (see MixControls). Each applies to
    // the engine's next mix: since the engine mixes one block ahead of what
    // it hands out, a change made between two renders is heard from the
    // second block handed out after it. They stay through seeks, replays
    // and songs. Tracks 0..31: a muted track plays on unheard; where any
    // track is soloed, exactly the soloed ones are heard.
    struct Controls {
        uint32_t muted = 0;  // bit t: track t muted
        uint32_t soloed = 0; // bit t: track t soloed
        int32_t separation = MixControls::kPlainSeparation;
        int32_t gainSteps = 0; // half decibels
        bool levels = false;
        // Bit t: track t is heard.
        uint32_t heard() const { return soloed != 0 ? soloed : ~muted; }
    };
    const Controls& controls() const { return controls_; }
    void setTrackMuted(int32_t track, bool muted);
    void setTrackSoloed(int32_t track, bool soloed);
    // 0..200 per cent, and half decibels -48..24 (both limited to them).
    void setStereoSeparation(int32_t percent);
    void setGainSteps(int32_t halfDecibels);
    // Whether the tracks' levels are measured: mixing costs a little more.
    void setLevelsMeasured(bool measured);

    // The engine, for tests and benchmarks.
    const Mixer& mixer() const { return *mixer_; }

private:
    // Where the song stands and what its tracks play.
    struct Heard {
        int32_t order = 0;
        int32_t pattern = 0;
        int32_t row = 0;
        int32_t repeat = 0;
        TimingNow timing;
        std::array<TrackNow, Mixer::kVoiceCount> tracks{};
    };
    // Where and when the song's flow goes (made when first asked for).
    SongMap& songMap() const;
    // The controls into the engine that plays.
    void applyControls();
    // New controls, in force; on a failure (out of memory) the old ones.
    void setControls(const Controls& controls);
    // A track's bit of the muted or soloed tracks set or cleared.
    void setTrackBit(uint32_t Controls::*tracks, int32_t track, bool on);
    LoadOptions loadOptions() const;
    // Binds what the loader gave, or says why there is nothing to bind.
    OpenStatus bindLoaded(std::unique_ptr<DigitalTrackerModule> module, const LoadFailure& failure, bool packed,
                          std::string& reason);
    // Length, start state and seek index of the bound song.
    void prepareBoundSong();
    // The output and the reports at the song's start, the engine there.
    void atSongStart();
    // Once the song's last frame has gone out, or after a seek at or past
    // its end: the position heard is the last row the song plays (not one
    // the engine entered past it, nor the row the last block began in).
    void heardAtSongEnd();
    // The frames handed out from here on start at song time `ms`, with the
    // engine standing there.
    void handOutFrom(double ms);
    // Whether the engine has no frame of the song left to hand out but
    // those of block_.
    bool engineDone() const;
    // Puts a fresh engine (one that has played nothing) at the song's start
    // for the repeat count: bound, its length worked out, running. Returns
    // the length.
    double bringToStart(Mixer& engine) const;
    // The length of the song's sound that the engine's last length
    // computation found, in milliseconds at the rate.
    double soundMs(const Mixer& engine) const;
    // The song's length as the engine's last length computation found it.
    void takeLength(const Mixer& engine);
    // The engine as the song starts, which seeks and replays start from
    // (unless seeks go from the engine as it stands); made when first asked.
    const Mixer& startState();
    // Makes it anew (for the repeat count); the song's length.
    double makeStartState();
    // The seek index, begun for the song held when first asked.
    SeekIndex& seekIndex();
    // Where the song stands and what its tracks play as the engine stands,
    // into `h`.
    void takeHeard(Heard& h) const;
    // One Heard into another, the song's tracks alone.
    void copyHeard(const Heard& from, Heard& to) const;
    // The next block of the song into block_: the engine emits the block it
    // mixed last and mixes the next, or, for the song's last, only emits
    // it. False once every frame of the song has been handed out.
    bool nextBlock();
    template <class Sample, class Convert>
    size_t hand(Sample* out, size_t frames, Convert convert);

    Settings settings_;
    std::optional<Mixer> mixer_;
    // Whether mixer_ has played nothing since it was made (binding a module
    // aside).
    bool mixerFresh_ = true;
    std::unique_ptr<SeekIndex> index_;
    // Whether index_ is begun for the song held.
    bool indexBegun_ = false;
    std::unique_ptr<DigitalTrackerModule> module_;
    SongDetails details_;
    double lengthMs_ = 0.0;
    int64_t lengthFrames_ = 0; // of the song's sound, the starting block not counted
    SongEnd lengthEnd_;        // where the song's length ends (its last pass)
    // See startState; null until it is first asked for.
    std::unique_ptr<Mixer> start_;

    int16_t block_[2 * kBlockFrames] = {};
    int32_t blockPos_ = kBlockFrames; // frames of block_ handed out
    int32_t blockEnd_ = kBlockFrames; // frames of block_ that are the song's
    // Frames of the song in the engine's block mixed ahead (kBlockFrames
    // for the starting block; fewer in the song's last block).
    int32_t aheadFrames_ = kBlockFrames;
    bool ended_ = false;
    double baseMs_ = 0.0;
    int64_t framesOut_ = 0;
    LastSeek lastSeek_;
    // Where the block mixed last ends, and where the block being handed out
    // ends (with its levels): two that change places.
    Heard heards_[2];
    Heard* pending_ = &heards_[0];
    Heard* heard_ = &heards_[1];
    Controls controls_;
    // See songMap: for the module held, or null.
    mutable std::unique_ptr<SongMap> songMap_;
};

// A module's 8-bit text (up to the first NUL or `size` bytes) as UTF-8,
// each byte a Latin-1 character.
std::string latin1ToUtf8(const char* text, size_t size);

} // namespace ombrel
