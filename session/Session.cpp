// SPDX-License-Identifier: MIT
#include "session/Session.h"

#include "loader/ModuleFile.h"
#include "session/Notation.h"

#include <algorithm>
#include <cstring>

namespace ombrel {

namespace {

// Silent renders of the seek index worked out at a time while a seek waits
// for the points up to its target.
constexpr int32_t kIndexStep = 256;

// Folds the loader's finer failure kinds into the few a host tells apart; a kind not named here
// counts as not playable.
OpenStatus statusOf(const LoadFailure& failure) {
    switch (failure.kind) {
    case LoadFailureKind::CannotRead:
    case LoadFailureKind::NoSuchFile:
    case LoadFailureKind::IsAFolder:
    case LoadFailureKind::NoPermission:
    case LoadFailureKind::NotARegularFile: return OpenStatus::Unreadable;
    case LoadFailureKind::TooLarge: return OpenStatus::TooLarge;
    case LoadFailureKind::OutOfMemory: return OpenStatus::OutOfMemory;
    default: return OpenStatus::NotPlayable;
    }
}

SongDetails detailsOf(const DigitalTrackerModule& m, bool packed) {
    SongDetails d;
    d.title = latin1ToUtf8(m.name, sizeof m.name);
    d.tracks = m.trackCount;
    d.positions = m.positionCount;
    d.restartPosition = m.restartPosition;
    d.patterns = m.patternCount;
    d.speed = m.speed;
    d.tempo = m.tempo;
    d.panoramic = m.panoramic;
    d.packed = packed;
    d.cellFormat = m.patternFormat == kPatternFormat204 ? "2.04" : "classic";
    // A module without an instrument table gives an empty list, and its instrument count is not
    // asked for.
    const int32_t count = m.instruments == nullptr ? 0 : m.instrumentCount();
    d.instruments.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const Instrument& in = m.instruments[i];
        InstrumentDetails id;
        id.name = latin1ToUtf8(in.name, sizeof in.name);
        id.lengthBytes = in.length;
        id.bits = in.bits;
        id.stereo = in.stereo;
        id.loopStart = in.loopStart;
        id.loopLength = in.loopLength;
        id.volume = in.volume;
        // The low four bits, signed.
        id.finetune = ((in.finetune & 15) ^ 8) - 8;
        id.sampleRate = in.sampleRate;
        d.instruments.push_back(std::move(id));
    }
    return d;
}

} // namespace

// Stops at the first NUL or after size bytes, so a name that fills its whole field needs no
// terminator.
std::string latin1ToUtf8(const char* text, size_t size) {
    std::string out;
    for (size_t i = 0; i < size && text[i] != '\0'; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Latin-1 codes from 0x80 up take two bytes: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 |
            // 0x29 = 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

Session::Session(const Settings& settings) : settings_(settings) {
    mixer_.emplace(settings.rate, kBlockFrames);
}

Session::~Session() = default;

OpenStatus Session::open(const uint8_t* image, size_t size, std::string& reason) {
    // The held song goes before loading starts, so a failed open leaves the session empty instead
    // of on the old song.
    close();
    LoadFailure failure;
    bool packed = false;
    std::unique_ptr<DigitalTrackerModule> module = loadModuleImage(image, size, failure, &packed, loadOptions());
    return bindLoaded(std::move(module), failure, packed, reason);
}

OpenStatus Session::openFile(const char* path, std::string& reason) {
    close();
    LoadFailure failure;
    bool packed = false;
    std::unique_ptr<DigitalTrackerModule> module = openModuleFile(path, failure, &packed, loadOptions());
    return bindLoaded(std::move(module), failure, packed, reason);
}

std::unique_ptr<DigitalTrackerModule> Session::loadFile(const char* path, std::string& reason) const {
    LoadFailure failure;
    std::unique_ptr<DigitalTrackerModule> module = openModuleFile(path, failure, nullptr, loadOptions());
    if (!module) {
        reason = describeLoadFailure(failure);
    }
    return module;
}

LoadOptions Session::loadOptions() const {
    LoadOptions options;
    if (settings_.maxModuleBytes > 0) {
        options.maxModuleBytes = settings_.maxModuleBytes;
    }
    return options;
}

OpenStatus Session::bindLoaded(std::unique_ptr<DigitalTrackerModule> module, const LoadFailure& failure, bool packed,
                               std::string& reason) {
    if (!module) {
        reason = describeLoadFailure(failure);
        return statusOf(failure);
    }
    if (!bind(std::move(module), packed)) {
        reason = "more than 32 tracks";
        return OpenStatus::TooManyTracks;
    }
    return OpenStatus::Ok;
}

bool Session::bind(std::unique_ptr<DigitalTrackerModule> module, bool packed) {
    if (module_ && module.get() != module_.get()) {
        close();
    }
    if (!module || !mixer_->setModule(module.get())) {
        // The engine keeps what it had; the module goes.
        return false;
    }
    module_ = std::move(module);
    details_ = detailsOf(*module_, packed);
    songMap_.reset();
    prepareBoundSong();
    return true;
}

bool Session::replay() {
    if (!module_ || !mixer_->setModule(module_.get())) {
        return false;
    }
    if (settings_.seeksFromEngineAsItStands) {
        // The points of a module played again still hold.
        prepareBoundSong();
    } else {
        mixer_->copyPlaybackStateFrom(startState());
        atSongStart();
    }
    return true;
}

void Session::prepareBoundSong() {
    if (settings_.seeksFromEngineAsItStands) {
        // The engine goes on from whatever it holds, as the plug-in's does,
        // but for the frames of its tick in progress: the song's first tick
        // comes with its first frame, as on a fresh engine (else a song
        // played after another, or again, began with up to a tick's
        // silence more than its length).
        mixer_->samplesSinceTick = 0;
        mixer_->setRepeatCount(settings_.repeats);
        mixer_->computeLength();
        takeLength(*mixer_);
        mixer_->start();
        // The plug-in works out the index while it plays, on its decode
        // thread: it is made here, so that the thread allocates nothing.
        seekIndex();
    } else {
        // A fresh engine, so that nothing an earlier song or seek left in
        // the effects or the tick count reaches the start state.
        if (!mixerFresh_) {
            mixer_.emplace(settings_.rate, kBlockFrames);
            applyControls();
        }
        bringToStart(*mixer_);
        takeLength(*mixer_);
        start_.reset();
        indexBegun_ = false;
    }
    mixerFresh_ = false;
    atSongStart();
}

void Session::atSongStart() {
    lastSeek_ = LastSeek{};
    handOutFrom(0.0);
    // A song that cannot advance has nothing to hand out, not even the
    // starting block.
    ended_ = mixer_->songEnded();
}

void Session::handOutFrom(double ms) {
    blockPos_ = kBlockFrames;
    blockEnd_ = kBlockFrames;
    // The engine's buffer holds the starting block of silence.
    aheadFrames_ = kBlockFrames;
    ended_ = false;
    baseMs_ = ms;
    framesOut_ = 0;
    // A seek leaves voices that owe the frames it rendered silently.
    mixer_->catchUpVoices();
    takeHeard(*pending_);
    copyHeard(*pending_, *heard_);
}

double Session::soundMs(const Mixer& engine) const {
    // The length heard: the frames the song's ticks get at the rate (a tick
    // that is not a whole number of frames gets the whole ones), not the
    // song time of the ticks.
    return static_cast<double>(engine.lengthFrames()) * 1000.0 / settings_.rate;
}

void Session::takeLength(const Mixer& engine) {
    lengthFrames_ = engine.lengthFrames();
    lengthMs_ = soundMs(engine);
    lengthEnd_ = engine.lengthEnd();
}

void Session::heardAtSongEnd() {
    if (!lengthKnown() || lengthEnd_.kind == SongEndKind::None) {
        return;
    }
    for (Heard* h : {pending_, heard_}) {
        h->order = lengthEnd_.lastPosition;
        h->pattern = lengthEnd_.lastPattern;
        h->row = lengthEnd_.lastRow;
        h->repeat = std::max(settings_.repeats, 0);
    }
}

int64_t Session::frameCount() const {
    if (!module_) {
        return 0;
    }
    return lengthKnown() ? kBlockFrames + lengthFrames_ : -1;
}

int64_t Session::framesLeft() const {
    if (!lengthKnown()) {
        return -1;
    }
    int64_t left = std::max(blockEnd_ - blockPos_, 0);
    if (engineDone()) {
        return left;
    }
    left += aheadFrames_;
    if (aheadFrames_ < kBlockFrames) {
        return left; // the song's last frame lies in the block mixed ahead
    }
    const auto rest = std::make_unique<Mixer>(settings_.rate, kBlockFrames, /*withOutput=*/false);
    rest->setModule(module_.get());
    rest->copyPlaybackStateFrom(*mixer_);
    for (int32_t mixed = kBlockFrames; mixed == kBlockFrames;) {
        rest->renderSilent(kBlockFrames * 4);
        mixed = rest->songFramesMixed();
        left += mixed;
    }
    return left;
}

double Session::bringToStart(Mixer& engine) const {
    // A song that repeats for ever is measured without repeats (for the
    // index's spacing).
    engine.setModule(module_.get());
    engine.setRepeatCount(std::max(settings_.repeats, 0));
    engine.computeLength();
    const double length = soundMs(engine);
    engine.setRepeatCount(settings_.repeats);
    engine.start();
    return length;
}

double Session::makeStartState() {
    // What the engine played from when the song was bound: a fresh engine
    // brought to the start gets there again, the same in every value.
    start_ = std::make_unique<Mixer>(settings_.rate, kBlockFrames, /*withOutput=*/false);
    return bringToStart(*start_);
}

const Mixer& Session::startState() {
    if (!start_) {
        makeStartState();
    }
    return *start_;
}

SeekIndex& Session::seekIndex() {
    if (!index_) {
        index_ = std::make_unique<SeekIndex>();
    }
    if (!indexBegun_) {
        if (settings_.seeksFromEngineAsItStands) {
            index_->begin(module_.get(), lengthMs_);
        } else {
            index_->begin(module_.get(), lengthMs_, &startState());
        }
        indexBegun_ = true;
    }
    return *index_;
}

void Session::stop() {
    mixer_->stop();
    blockPos_ = kBlockFrames;
    blockEnd_ = kBlockFrames;
    ended_ = true;
}

void Session::close() {
    if (mixer_->module != nullptr) {
        mixer_->stop();
    }
    if (index_) {
        index_->clear();
    }
    indexBegun_ = false;
    start_.reset();
    module_.reset();
    details_ = SongDetails{};
    songMap_.reset();
    lengthMs_ = 0.0;
    lengthFrames_ = 0;
    lengthEnd_ = SongEnd{};
    blockPos_ = kBlockFrames;
    blockEnd_ = kBlockFrames;
    ended_ = true;
    baseMs_ = 0.0;
    framesOut_ = 0;
    *pending_ = Heard{};
    *heard_ = Heard{};
}

void Session::copyHeard(const Heard& from, Heard& to) const {
    to.order = from.order;
    to.pattern = from.pattern;
    to.row = from.row;
    to.repeat = from.repeat;
    to.timing = from.timing;
    std::copy_n(from.tracks.begin(), std::clamp(mixer_->trackCount, 0, Mixer::kVoiceCount), to.tracks.begin());
}

void Session::takeHeard(Heard& h) const {
    const StateMachine& s = mixer_->sequencer;
    h.order = 0;
    h.pattern = 0;
    h.row = 0;
    h.repeat = s.repeatsPlayed;
    h.timing = captureTiming(*mixer_);
    captureTracks(*mixer_, h.tracks.data());
    if (s.ticked) {
        h.order = s.playingPosition;
        h.pattern = s.playingPattern;
        h.row = s.playingRow;
    } else if (module_ && module_->orderList != nullptr && s.position >= 0 && s.position < module_->positionCount) {
        // Not a row played yet: the song's first.
        h.order = s.position;
        h.pattern = module_->orderList[s.position];
        h.row = s.row;
    }
}

bool Session::engineDone() const {
    return ended_ || aheadFrames_ == 0 || !module_ || mixer_->module == nullptr;
}

bool Session::nextBlock() {
    if (engineDone()) {
        ended_ = true;
        return false;
    }
    std::swap(pending_, heard_);
    blockEnd_ = aheadFrames_;
    if (aheadFrames_ < kBlockFrames) {
        // The song's last frame lies in the block mixed last: it goes out,
        // and nothing more is mixed.
        mixer_->emitMixed(block_, kBlockFrames * 4);
        aheadFrames_ = 0;
    } else {
        mixer_->render(block_, kBlockFrames * 4);
        aheadFrames_ = mixer_->songFramesMixed();
    }
    if (controls_.levels) {
        capturePeaks(*mixer_, heard_->tracks.data());
    }
    if (aheadFrames_ < kBlockFrames) {
        // The song ends in the block mixed last, at a tick that is not the
        // song's (it enters the row that finds the end, or plays past it):
        // that block tells where the one before it ended.
        copyHeard(*heard_, *pending_);
    } else {
        takeHeard(*pending_);
    }
    blockPos_ = 0;
    return true;
}

template <class Sample, class Convert>
size_t Session::hand(Sample* out, size_t frames, Convert convert) {
    size_t done = 0;
    while (done < frames) {
        if (blockPos_ >= blockEnd_ && !nextBlock()) {
            break;
        }
        const size_t n = std::min(frames - done, static_cast<size_t>(blockEnd_ - blockPos_));
        const int16_t* from = block_ + 2 * static_cast<size_t>(blockPos_);
        convert(from, out + 2 * done, 2 * n);
        blockPos_ += static_cast<int32_t>(n);
        done += n;
    }
    framesOut_ += static_cast<int64_t>(done);
    if (ended()) {
        // The last frame of the song has gone out.
        heardAtSongEnd();
    }
    return done;
}

size_t Session::render(int16_t* out, size_t frames) {
    return hand(out, frames, [](const int16_t* from, int16_t* to, size_t n) { std::memcpy(to, from, n * sizeof(int16_t)); });
}

size_t Session::render(float* out, size_t frames) {
    return hand(out, frames, [](const int16_t* from, float* to, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            // Full scale maps to -1.0 for -32768 and just below 1.0 for 32767.
            to[i] = static_cast<float>(from[i]) / 32768.0f;
        }
    });
}

bool Session::ended() const {
    return blockPos_ >= blockEnd_ && engineDone();
}

int32_t Session::seek(double targetMs, const std::atomic<int32_t>& stop) {
    if (!module_) {
        return 0;
    }
    if (seekRefused(targetMs)) {
        return -1;
    }
    const double target = std::max(targetMs, 0.0);
    if (!settings_.seeksFromEngineAsItStands && lengthKnown() && target >= lengthMs_) {
        // Nothing of the song lies there: no need to render up to its end.
        lastSeek_ = LastSeek{};
        handOutFrom(target);
        ended_ = true;
        heardAtSongEnd();
        return 0;
    }
    int32_t renders = 0;
    lastSeek_ = LastSeek{};
    SeekIndex::Report* report = &lastSeek_.report;
    SeekIndex& index = seekIndex();
    if (settings_.seeksFromEngineAsItStands) {
        renders = SeekIndex::seek(*mixer_, module_.get(), target, &index, stop, report, settings_.rate,
                                  /*standsAtIndexStart=*/false, knownLengthMs());
    } else {
        if (mixer_->module != module_.get()) {
            mixer_->setModule(module_.get());
        }
        mixer_->copyPlaybackStateFrom(startState());
        // The index's points up to the target, worked out now where the
        // index has not got that far.
        while (!index.complete() && index.renderedMs() < target && stop.load() == 0) {
            index.advance(kIndexStep);
        }
        renders = SeekIndex::seek(*mixer_, module_.get(), target, &index, stop, report, settings_.rate,
                                  /*standsAtIndexStart=*/true, knownLengthMs());
    }
    lastSeek_.silentRenders = renders;
    handOutFrom(target);
    // The rest of the song after the target: nothing at or past its end
    // (the seek stops where the song ends, in its last tick or after it).
    ended_ = mixer_->soundEnded() || (mixer_->songEnded() && (!lengthKnown() || target >= lengthMs_));
    if (ended_) {
        heardAtSongEnd();
    }
    return renders;
}

int32_t Session::seek(double targetMs) {
    const std::atomic<int32_t> noStop{0};
    return seek(targetMs, noStop);
}

bool Session::buildSeekIndex(int32_t renders) {
    return module_ && seekIndex().advance(renders);
}

bool Session::seekIndexComplete() const {
    // An index not begun has work left, but for no song.
    return indexBegun_ ? index_->complete() : !module_;
}

void Session::setRepeats(int32_t repeats) {
    settings_.repeats = repeats;
    mixer_->setRepeatCount(repeats);
    if (module_ && !settings_.seeksFromEngineAsItStands) {
        // The song's length and its start state follow the new count; the
        // song being played goes on.
        makeStartState();
        takeLength(*start_);
        indexBegun_ = false;
    }
}

SongMap& Session::songMap() const {
    if (!songMap_) {
        songMap_ = std::make_unique<SongMap>(module_.get(), settings_.rate);
    }
    return *songMap_;
}

std::optional<double> Session::firstReachMs(int32_t position, int32_t row) const {
    const std::optional<SongMap::Reach> reach = songMap().reach(position, row);
    if (!reach) {
        return std::nullopt;
    }
    return reach->ms;
}

std::optional<double> Session::jump(int32_t position, int32_t row) {
    const std::optional<double> ms = firstReachMs(position, row);
    if (ms) {
        seek(*ms);
    }
    return ms;
}

TrackNow Session::track(int32_t track) const {
    TrackNow now = heard_->tracks[static_cast<size_t>(track) & 31];
    // Named and scaled when asked for, not for every block.
    now.note = noteOfPeriod(now.period);
    now.levelLeft = levelOf(now.peakLeft);
    now.levelRight = levelOf(now.peakRight);
    return now;
}

void Session::applyControls() {
    const uint32_t heard = controls_.heard();
    for (int32_t t = 0; t < Mixer::kVoiceCount; ++t) {
        mixer_->setTrackAudible(t, (heard >> t & 1) != 0);
    }
    mixer_->setStereoSeparation(controls_.separation);
    mixer_->setGainSteps(controls_.gainSteps);
    mixer_->setLevelsMeasured(controls_.levels);
}

void Session::setControls(const Controls& controls) {
    const Controls before = controls_;
    controls_ = controls;
    try {
        applyControls();
    } catch (...) {
        // Only the memory for an unheard track's mix can fail to come;
        // the controls before had theirs.
        controls_ = before;
        applyControls();
        throw;
    }
}

void Session::setTrackMuted(int32_t track, bool muted) {
    setTrackBit(&Controls::muted, track, muted);
}

void Session::setTrackSoloed(int32_t track, bool soloed) {
    setTrackBit(&Controls::soloed, track, soloed);
}

void Session::setTrackBit(uint32_t Controls::*tracks, int32_t track, bool on) {
    if (track < 0 || track >= Mixer::kVoiceCount) {
        return;
    }
    Controls c = controls_;
    const uint32_t bit = uint32_t{1} << track;
    c.*tracks = on ? c.*tracks | bit : c.*tracks & ~bit;
    setControls(c);
}

void Session::setStereoSeparation(int32_t percent) {
    Controls c = controls_;
    c.separation = std::clamp(percent, MixControls::kMinSeparation, MixControls::kMaxSeparation);
    setControls(c);
}

void Session::setGainSteps(int32_t halfDecibels) {
    Controls c = controls_;
    c.gainSteps = std::clamp(halfDecibels, MixControls::kMinGainSteps, MixControls::kMaxGainSteps);
    setControls(c);
}

void Session::setLevelsMeasured(bool measured) {
    Controls c = controls_;
    c.levels = measured;
    setControls(c);
}

Session::Position Session::position() const {
    Position p;
    p.frames = framesOut_;
    p.timeMs = baseMs_ + static_cast<double>(framesOut_) * 1000.0 / settings_.rate;
    p.order = heard_->order;
    p.pattern = heard_->pattern;
    p.row = heard_->row;
    p.repeat = heard_->repeat;
    return p;
}

} // namespace ombrel
