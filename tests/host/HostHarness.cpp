// SPDX-License-Identifier: MIT
#include "HostHarness.h"

#include "host/PluginExport.h"
#include "host/PluginState.h"
#include "platform/Platform.h"
#include "support/DtmBuilder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace ombrel::test {

// Non-null only during a harness's lifetime; a second harness would take over the callbacks of the
// first.
HostHarness* HostHarness::current_ = nullptr;

struct HarnessCalls {
    static HostHarness& h() { return *HostHarness::current_; }

    static int OMBREL_CDECL open(int rate, int channels, int bits, int bufferMs, int prebufferMs) {
        h().log("Open", {rate, channels, bits, bufferMs, prebufferMs});
        return h().openResult;
    }
    static void OMBREL_CDECL close() { h().log("Close", {}); }
    // The bytes are copied because the buffer belongs to the caller. log() locks the same
    // non-recursive mutex, so it must return before the lock below is taken.
    static int OMBREL_CDECL write(char* buffer, int length) {
        h().log("Write", {length});
        if (h().captureWrites) {
            std::lock_guard<std::mutex> lock(h().mutex_);
            h().writes_.emplace_back(reinterpret_cast<uint8_t*>(buffer),
                                     reinterpret_cast<uint8_t*>(buffer) + length);
        }
        return 0;
    }
    static int OMBREL_CDECL canWrite() {
        // A held call has not logged anything yet, so canWriteHeld is the only sign of it. Nothing
        // here resets that flag on release.
        while (h().holdCanWrite) {
            h().canWriteHeld = true;
            platform::sleepMs(5);
        }
        // Read once, so that the logged and the returned value agree even if a test changes
        // canWrite in between.
        int result = h().canWrite;
        h().log("CanWrite", {result});
        return result;
    }
    // With playingPolls at 3 the answers are 1, 1, 1, 0, which makes four events. While
    // playingForever is set, no polls are used up.
    static int OMBREL_CDECL isPlaying() {
        int result = 0;
        if (h().playingForever) {
            result = 1;
        } else if (h().playingPolls > 0) {
            h().playingPolls -= 1;
            result = 1;
        }
        h().log("IsPlaying", {result});
        return result;
    }
    static int OMBREL_CDECL pause(int paused) {
        h().log("OutPause", {paused});
        return 0;
    }
    static void OMBREL_CDECL setVolume(int volume) { h().log("OutSetVolume", {volume}); }
    static void OMBREL_CDECL setPan(int pan) { h().log("OutSetPan", {pan}); }
    static void OMBREL_CDECL flush(int t) { h().log("Flush", {t}); }
    static int OMBREL_CDECL getOutputTime() {
        h().log("GetOutputTime", {});
        return h().outputTime;
    }
    static int OMBREL_CDECL getWrittenTime() {
        h().log("GetWrittenTime", {});
        return h().writtenTime;
    }

    static void OMBREL_CDECL saVsaInit(int latency, int rate) {
        h().log("SAVSAInit", {latency, rate});
    }
    static void OMBREL_CDECL saVsaDeInit() { h().log("SAVSADeInit", {}); }
    // The sample pointer is left out of the event, so the timestamp is args[2].
    static void OMBREL_CDECL saAddPcmData(void*, int channels, int bits, int timestamp) {
        h().log("SAAddPCMData", {channels, bits, timestamp});
    }
    // The hooks that log "Unexpected" are ones playback is not supposed to call; a test checks
    // them all at once by expecting a count of 0 for that name.
    static int OMBREL_CDECL saGetMode() {
        h().log("Unexpected", {});
        return 0;
    }
    static int OMBREL_CDECL saAdd(void*, int, int) {
        h().log("Unexpected", {});
        return 0;
    }
    static void OMBREL_CDECL vsaAddPcmData(void*, int channels, int bits, int timestamp) {
        h().log("VSAAddPCMData", {channels, bits, timestamp});
    }
    static int OMBREL_CDECL vsaGetMode(int*, int*) {
        h().log("Unexpected", {});
        return 0;
    }
    static int OMBREL_CDECL vsaAdd(void*, int) {
        h().log("Unexpected", {});
        return 0;
    }
    static void OMBREL_CDECL vsaSetInfo(int rate, int channels) {
        h().log("VSASetInfo", {rate, channels});
    }
    // Polling this flag leaves no event, so it cannot disturb the sequences that tests compare.
    static int OMBREL_CDECL dspIsActive() { return h().dspActive; }
    static int OMBREL_CDECL dspDoSamples(short*, int frames, int bits, int channels, int rate) {
        h().log("dsp_dosamples", {frames, bits, channels, rate});
        int result = h().dspFrames;
        // Any negative setting returns the frame count unchanged. Other values pass through
        // unclamped: 5000 is returned even for a block of 576, which lets a test see how the
        // caller limits it.
        return result < 0 ? frames : result;
    }
    static void OMBREL_CDECL setInfo(int bitrate, int rate, int stereo, int synched) {
        h().log("SetInfo", {bitrate, rate, stereo, synched});
    }

    // The box is stored before its event, so whoever sees "MessageBox" in the log also finds the
    // box. The inner scope releases the mutex before log() locks it again.
    static void messageBox(platform::PortableWindow* self, const char* text, const char* caption) {
        {
            std::lock_guard<std::mutex> lock(h().mutex_);
            h().boxes_.push_back({text, caption, self});
        }
        h().log("MessageBox", {});
    }
    static void postMessage(platform::PortableWindow*, uint32_t message, uintptr_t wParam,
                            intptr_t lParam) {
        // The cast is needed because a braced list rejects the narrowing from unsigned uintptr_t
        // to int64_t.
        h().log("PostMessage", {message, static_cast<int64_t>(wParam), lParam});
    }
};

HostHarness::HostHarness() : record_(winampGetInModule2()) {
    current_ = this;
    // Each test starts as a freshly loaded plug-in would.
    PluginState& state = pluginState();
    // The plug-in state outlives each harness, so values left by an earlier test have to be reset
    // here.
    state.lengthMs = 0.0;
    state.paused = 0;
    state.decodePositionMs = 0;
    state.seekRequestMs = -1;
    state.lastFileName.clear();
    window_.messageBox = HarnessCalls::messageBox;
    window_.postMessage = HarnessCalls::postMessage;
    window_.context = this;

    output.version = 0x10;
    output.description = const_cast<char*>("scripted output");
    output.Open = HarnessCalls::open;
    output.Close = HarnessCalls::close;
    output.Write = HarnessCalls::write;
    output.CanWrite = HarnessCalls::canWrite;
    output.IsPlaying = HarnessCalls::isPlaying;
    output.Pause = HarnessCalls::pause;
    output.SetVolume = HarnessCalls::setVolume;
    output.SetPan = HarnessCalls::setPan;
    output.Flush = HarnessCalls::flush;
    output.GetOutputTime = HarnessCalls::getOutputTime;
    output.GetWrittenTime = HarnessCalls::getWrittenTime;

    // The record holds bare pointers to window_ and output, both members of this object, so it
    // must not be used for playback once the harness is gone.
    record_->hMainWindow = &window_;
    record_->SAVSAInit = HarnessCalls::saVsaInit;
    record_->SAVSADeInit = HarnessCalls::saVsaDeInit;
    record_->SAAddPCMData = HarnessCalls::saAddPcmData;
    record_->SAGetMode = HarnessCalls::saGetMode;
    record_->SAAdd = HarnessCalls::saAdd;
    record_->VSAAddPCMData = HarnessCalls::vsaAddPcmData;
    record_->VSAGetMode = HarnessCalls::vsaGetMode;
    record_->VSAAdd = HarnessCalls::vsaAdd;
    record_->VSASetInfo = HarnessCalls::vsaSetInfo;
    record_->dsp_isactive = HarnessCalls::dspIsActive;
    record_->dsp_dosamples = HarnessCalls::dspDoSamples;
    record_->SetInfo = HarnessCalls::setInfo;
    record_->outMod = &output;
    // Comes last, so that Init finds every host field filled in.
    record_->Init();
}

HostHarness::~HostHarness() {
    if (pluginState().decodeThread != nullptr) {
        // Released first, because a thread still held in CanWrite could not react to Stop. This
        // path also covers tests that return early from a failed assertion.
        holdCanWrite = false;
        record_->Stop();
    }
    record_->Quit();
    // A test may have shortened the wait, for example to 100 ms; restoring it here works even if
    // that test failed midway.
    pluginState().stopWaitMs = kStopWaitMs;
    // Cleared only after Stop and Quit, since both may still reach the callbacks.
    current_ = nullptr;
}

// Runs on the test's thread and on the decode thread; the order of entries is the order in which
// they got the mutex. Callers must not hold mutex_.
void HostHarness::log(const char* name, std::vector<int64_t> args) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({name, std::move(args)});
}

std::vector<HostEvent> HostHarness::events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

std::vector<std::string> HostHarness::eventNames() {
    std::vector<std::string> names;
    for (const HostEvent& e : events()) {
        names.push_back(e.name);
    }
    return names;
}

std::vector<std::vector<uint8_t>> HostHarness::writes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
}

std::vector<HostHarness::Box> HostHarness::messageBoxes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return boxes_;
}

// Empties all three records under one lock. The knobs and canWriteHeld keep their values.
void HostHarness::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
    writes_.clear();
    boxes_.clear();
}

int HostHarness::count(const std::string& name) {
    int n = 0;
    for (const HostEvent& e : events()) {
        n += e.name == name ? 1 : 0;
    }
    return n;
}

bool HostHarness::waitFor(const std::function<bool(const std::vector<HostEvent>&)>& condition,
                          int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition gets a fresh copy of the log with no lock held, so it may call other harness
    // methods. It is tested before the deadline, so one that already holds succeeds even with a
    // time-out of 0.
    while (!condition(events())) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Counts everything since the last clear, not just new events; to wait for one more, pass the
// current count plus 1. The test is "at least", as several events may arrive between two polls.
bool HostHarness::waitForCount(const std::string& name, int wanted, int timeoutMs) {
    return waitFor(
        [&](const std::vector<HostEvent>& events) {
            int n = 0;
            for (const HostEvent& e : events) {
                n += e.name == name ? 1 : 0;
            }
            return n >= wanted;
        },
        timeoutMs);
}

namespace {

// The process's folder of temporary files, removed with everything in it
// when the process exits.
class TempFolder {
public:
    TempFolder() : path_(::testing::TempDir() + "ombrel_host_" + std::to_string(::getpid()) + "/") {
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

const std::string& tempFolder() {
    static const TempFolder folder;
    return folder.path();
}

} // namespace

std::string writeTempFile(const std::string& name, const std::vector<uint8_t>& image) {
    // Tests may run in parallel processes: each has its own folder, and the
    // test's own name keeps the files of a process's tests apart.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string owner = test != nullptr ? std::string(test->test_suite_name()) + "." + test->name()
                                        : std::string("global");
    std::string path = tempFolder() + owner + "_" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return path;
}

std::vector<uint8_t> shortSong(int rows, const std::string& name) {
    DtmBuilder b;
    b.setName(name).setTracks(4).setSpeed(6).setTempo(125);
    std::vector<int8_t> square(64);
    for (size_t i = 0; i < square.size(); ++i) {
        // The first 32 samples are 90 and the last 32 are -90: one full period, which the loop
        // below repeats whole.
        square[i] = i < square.size() / 2 ? 90 : -90;
    }
    InstrumentSpec spec = InstrumentSpec::from8(square);
    spec.name = "square";
    spec.loopStart = 0;
    spec.loopLength = 64;
    int ins = b.addInstrument(spec);
    int p = b.addPattern(rows);
    for (int row = 0; row < rows; row += 4) {
        b.setCell(p, row, 0, {.period = 428, .instrument = ins});
        // The second track plays two rows after the first: 16 rows give 0, 4, 8, 12 and 2, 6, 10,
        // 14. Near the end it falls back to the same row, so with 5 rows the note for row 4 stays
        // on row 4 instead of landing outside the pattern on row 6.
        b.setCell(p, row + 2 < rows ? row + 2 : row, 1, {.period = 320, .instrument = ins});
    }
    return b.build();
}

} // namespace ombrel::test
