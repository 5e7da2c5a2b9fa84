// SPDX-License-Identifier: MIT
// A host of our own for in_ombrel.dll, run under Wine.
//
//   ombrel_wine_host prepare DIR [MODULE...]
//       writes the fixture modules and a copy of each example module into
//       DIR and prints one line "render FILE WAV [START_MS]" for every
//       reference render the run compares against. The example named
//       demo.dtm also serves the seek and stop cases; a ProTracker .mod is
//       converted to a DTM with classic cells first.
//   ombrel_wine_host run DIR DLL
//       loads the DLL, fills in the host's fields of its record and drives
//       the entry points as the media player would; the bytes written to the
//       output are compared with the reference renders in DIR.
//
// Every check prints "PASS name" or "FAIL name: detail"; the exit status is
// 0 only when every check passed.

#include "Checks.h"
#include "Fixtures.h"
#include "HostWindows.h"
#include "RecordingHost.h"
#include "WavData.h"

#include "host/InModule.h"
#include "support/ModToDtm.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace ombrel;
using namespace ombrel::wintest;

namespace {

// One block is 576 frames of 2 channels at 2 bytes a sample: 576 * 4 = 2304. With the doubling DSP
// a write is twice that.
constexpr int kBlockBytes = 2304;
// The playing time of 576 frames at 44100 Hz, about 13.06 ms.
constexpr double kBlockMs = 576.0 * 1000.0 / 44100.0;
// Bounds the wait for a song's end, and also the polling loops that wait for a song to reach its
// drain.
constexpr unsigned kSongTimeoutMs = 60000;

// The name must match the base name of a module given to prepare exactly, case included; otherwise
// the demo renders are left out.
constexpr const char* kDemo = "demo.dtm";
// Written by prepare with one module name per line and read back by run, so both modes must agree
// on its format.
constexpr const char* kExampleList = "examples.txt";

// Names one reference render. prepare prints these as render lines, and the cases in run rebuild
// the same file names through wavName.
struct RenderSpec {
    const char* module;
    int startMs; // -1: from the beginning, without --start
};

// The reference renders a run compares against.
const RenderSpec kRenders[] = {
    {kShortFixture, -1}, {kShortFixture, 1000}, {kInfoFixture, -1},
    {kDemo, 0},          {kDemo, 100},          {kDemo, 5000},
};

// Both modes derive the render's name here, so they cannot drift apart. "demo.dtm" with 100 gives
// "demo.dtm.at100.wav" and with -1 gives "demo.dtm.wav". A start of 0 still gets ".at0", which
// keeps it apart from a render without a start time.
std::string wavName(const char* module, int startMs) {
    std::string name = module;
    if (startMs >= 0) {
        name += format(".at%d", startMs);
    }
    return name + ".wav";
}

std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) {
        return name;
    }
    // back() needs a non-empty string, which the early return above provides. Both separators
    // count, so a DIR that ends in either one gets no second slash.
    char last = dir.back();
    return (last == '/' || last == '\\') ? dir + name : dir + "/" + name;
}

// Any attributes will do, so a folder of that name counts as existing too.
bool fileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// --- prepare -----------------------------------------------------------------

std::string baseName(const std::string& path) {
    // The colon is in the set for drive-relative names: "C:song.dtm" gives "song.dtm".
    size_t slash = path.find_last_of("/\\:");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file that cannot be read or written is remembered in ok and the rest still goes on, so one bad
// module costs only its own render. The result is the exit status. Standard output carries the
// render lines alone; errors go to stderr.
int prepare(const std::string& dir, const std::vector<std::string>& modules) {
    CreateDirectoryA(dir.c_str(), nullptr);
    bool ok = true;
    for (const Fixture& fixture : buildFixtures()) {
        // The write stands to the left of && so that it still runs after an earlier failure.
        ok = writeFileBytes(joinPath(dir, fixture.fileName), fixture.bytes) && ok;
    }
    std::string list;
    bool haveDemo = false;
    for (const std::string& module : modules) {
        std::string name = baseName(module);
        std::vector<uint8_t> bytes;
        bool read = readFileBytes(module, bytes);
        // A ProTracker song becomes a DTM with classic cells.
        if (read && name.size() > 4 && name.compare(name.size() - 4, 4, ".mod") == 0) {
            // An empty result means the conversion failed and is then treated like an unreadable
            // file.
            bytes = test::modToDtm(bytes);
            // "x.mod" is stored as "x-mod.dtm", so it does not overwrite an "x.dtm" given in the
            // same call.
            name = name.substr(0, name.size() - 4) + "-mod.dtm";
            read = !bytes.empty();
        }
        // A module that fails here gets neither a list entry nor a render line, so run does not
        // ask for a reference render of it.
        if (!read || !writeFileBytes(joinPath(dir, name), bytes)) {
            std::fprintf(stderr, "cannot copy the module %s\n", module.c_str());
            ok = false;
            continue;
        }
        list += name + "\n";
        haveDemo = haveDemo || name == kDemo;
        std::printf("render %s %s\n", name.c_str(), wavName(name.c_str(), -1).c_str());
    }
    // Written even when no module was given. Every name ends in a newline, and run relies on that
    // to complete the last one.
    std::vector<uint8_t> listBytes(list.begin(), list.end());
    ok = writeFileBytes(joinPath(dir, kExampleList), listBytes) && ok;
    for (const RenderSpec& render : kRenders) {
        bool isDemo = std::strcmp(render.module, kDemo) == 0;
        // The demo without a start time already had its line in the loop over the modules. Without
        // a demo module its other renders are dropped as well, since there would be nothing to
        // render.
        if (isDemo && (!haveDemo || render.startMs < 0)) {
            continue; // rendered above with the examples
        }
        std::printf("render %s %s", render.module, wavName(render.module, render.startMs).c_str());
        if (render.startMs >= 0) {
            std::printf(" %d", render.startMs);
        }
        std::printf("\n");
    }
    return ok ? 0 : 1;
}

// --- the host ------------------------------------------------------------------

struct Host {
    std::string dir;
    // Kept so that restartPlugin can load the same DLL again.
    std::string dllPath;
    HMODULE dll = nullptr;
    // Comes from the loaded DLL and changes with every restartPlugin. A case may keep a copy only
    // while it does not restart the plug-in.
    In_Module* record = nullptr;
    // This and the two pointers below refer to locals of run and are valid only while run is on
    // the stack.
    RecordingHost* output = nullptr;
    HostWindows* windows = nullptr;
    BoxWatcher* boxes = nullptr;

    std::string path(const std::string& name) const { return joinPath(dir, name); }
};

// Shared by all cases. run fills it in, and restartPlugin replaces dll and record between cases.
Host host;

// Returns copies of the matching events in the order in which they were logged.
std::vector<Event> only(const std::vector<Event>& events, Call call) {
    std::vector<Event> found;
    for (const Event& e : events) {
        if (e.call == call) {
            found.push_back(e);
        }
    }
    return found;
}

int countOf(const std::vector<Event>& events, Call call) {
    return static_cast<int>(only(events, call).size());
}

std::string describe(const Event& e) {
    return format("%s(%d, %d, %d, %d, %d)", callName(e.call), e.a, e.b, e.c, e.d, e.e);
}

// Arguments left out must be 0 in the event as well, because all five slots are compared. The last
// parameter is ee because e is the event.
bool sameEvent(const Event& e, Call call, int a = 0, int b = 0, int c = 0, int d = 0, int ee = 0) {
    return e.call == call && e.a == a && e.b == b && e.c == c && e.d == d && e.e == ee;
}

// Compares recorded bytes with the PCM data of a reference render.
void compareWithRender(const std::string& label, const std::vector<uint8_t>& bytes,
                       const std::string& wav) {
    std::vector<uint8_t> expected;
    std::string error;
    // A missing or unsuitable render fails under the same check name as a difference would, so it
    // cannot pass unnoticed.
    if (!readWavData(host.path(wav), expected, error)) {
        check(false, label + ": bytes equal the Linux render", error);
        return;
    }
    if (bytes == expected) {
        check(true, label + format(": bytes equal the Linux render (%u bytes)",
                                   static_cast<unsigned>(bytes.size())));
        return;
    }
    // The bytes stay for a look: LABEL.pcm beside the render.
    std::string dump;
    // Everything but letters and digits becomes '-': "seek demo.dtm to 100 ms" is dumped as
    // "seek-demo-dtm-to-100-ms.pcm". The cast keeps a negative char out of isalnum, which is
    // undefined for it.
    for (char c : label) {
        dump += (std::isalnum(static_cast<unsigned char>(c)) != 0) ? c : '-';
    }
    writeFileBytes(host.path(dump + ".pcm"), bytes);
    // The search stops at the shorter length. If one side is merely a prefix of the other, the
    // reported first difference is that length.
    size_t common = bytes.size() < expected.size() ? bytes.size() : expected.size();
    size_t first = 0;
    while (first < common && bytes[first] == expected[first]) {
        ++first;
    }
    check(false, label + ": bytes equal the Linux render",
          format("%u bytes written, %u in %s, first difference at byte %u",
                 static_cast<unsigned>(bytes.size()), static_cast<unsigned>(expected.size()),
                 wav.c_str(), static_cast<unsigned>(first)));
}

// Passes only for exactly one box with the given owner, caption and text and a lone OK button.
// With none or several, only their number is reported. Callers take the boxes of earlier steps
// first, so that the list holds just those of the call under test.
bool checkSingleBox(const std::string& label, const std::vector<SeenBox>& boxes, void* owner,
                    const std::string& caption, const std::string& text) {
    if (boxes.size() != 1) {
        return check(false, label, format("%u message boxes", static_cast<unsigned>(boxes.size())));
    }
    const SeenBox& box = boxes[0];
    bool okButtonOnly = box.buttonIds.size() == 1 && box.buttonIds[0] == IDOK;
    return check(box.owner == owner && box.caption == caption && box.text == text && okButtonOnly,
                 label,
                 format("owner %p (want %p), caption \"%s\", text \"%s\", %u buttons", box.owner,
                        owner, escaped(box.caption).c_str(), escaped(box.text).c_str(),
                        static_cast<unsigned>(box.buttonIds.size())));
}

// Stops playback and checks that the output is closed and the decode thread
// gone: nothing arrives from it once Stop has returned.
void stopAndCheck(const std::string& label) {
    // The log length splits off the calls that arrive during Stop. The decode thread may still add
    // some before it ends, so only the last two entries of the tail are fixed.
    size_t before = host.output->eventCount();
    host.record->Stop();
    std::vector<Event> events = host.output->events();
    std::vector<Event> tail(events.begin() + static_cast<long>(before), events.end());
    // Close has to come before SAVSADeInit, with nothing logged between or after them. The size
    // test keeps the index from running below 0.
    bool closed = tail.size() >= 2 && tail[tail.size() - 2].call == Call::Close &&
                  tail.back().call == Call::SAVSADeInit;
    // Gives a thread that outlived Stop 60 ms to show itself. Any event logged in that time makes
    // the count differ from the snapshot taken right after Stop.
    host.windows->pump(60);
    size_t after = host.output->eventCount();
    check(closed && after == events.size(), label + ": Stop closes the output and ends the thread",
          format("%u calls during Stop (last %s), %u after it", static_cast<unsigned>(tail.size()),
                 tail.empty() ? "none" : callName(tail.back().call),
                 static_cast<unsigned>(after - events.size())));
}

// The calls of Play before the decode thread starts, in order.
void checkPlayStart(const std::string& label, const std::vector<Event>& events, int latency) {
    // Only the first five events are looked at, since the decode thread may already have added its
    // own calls behind them. The bitrate 1411 is 44100 * 2 * 16 = 1411200 bits a second in
    // thousands, and SAVSAInit must get the latency that Open returned.
    bool ok = events.size() >= 5 && sameEvent(events[0], Call::Open, 44100, 2, 16, -1, -1) &&
              sameEvent(events[1], Call::SetInfo, 1411, 44, 2, 1) &&
              sameEvent(events[2], Call::SAVSAInit, latency, 44100) &&
              sameEvent(events[3], Call::VSASetInfo, 44100, 2) &&
              sameEvent(events[4], Call::OutSetVolume, -666);
    std::string seen;
    for (size_t i = 0; i < events.size() && i < 5; ++i) {
        seen += describe(events[i]) + " ";
    }
    check(ok, label + ": Play opens the output and sets up the visualisation", seen);
}

// The block stream from the start (or from the last flush) to the end of the
// song: block sizes, room asked before each write, visualisation data and
// timestamps, the drain and the end-of-file message.
void checkBlockStream(const std::string& label, const std::vector<Event>& all, int startMs,
                      int blockBytes, int playingPolls) {
    size_t from = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].call == Call::Flush) {
            from = i + 1;
        }
    }
    std::vector<Event> events(all.begin() + static_cast<long>(from), all.end());

    int writes = 0, badSizes = 0, noRoom = 0, badVis = 0, badTimes = 0;
    int roomSeen = 0;
    bool roomAsked = false;
    std::vector<int> timestamps;
    for (size_t i = 0; i < events.size(); ++i) {
        const Event& e = events[i];
        if (e.call == Call::CanWrite) {
            roomAsked = true;
            roomSeen = e.a;
        } else if (e.call == Call::SAAddPCMData) {
            bool pairOk = i + 1 < events.size() && events[i + 1].call == Call::VSAAddPCMData &&
                          events[i + 1].c == e.c && events[i + 1].a == 2 && events[i + 1].b == 16;
            if (!pairOk || e.a != 2 || e.b != 16) {
                ++badVis;
            }
            timestamps.push_back(e.c);
        } else if (e.call == Call::Write) {
            ++writes;
            // The song's last frames may fill only part of a block.
            const bool last = std::none_of(events.begin() + static_cast<long>(i) + 1, events.end(),
                                           [](const Event& later) { return later.call == Call::Write; });
            if (e.a != blockBytes && !(last && e.a > 0 && e.a < blockBytes && e.a % 4 == 0)) {
                ++badSizes;
            }
            if (!roomAsked || roomSeen < blockBytes) {
                ++noRoom;
            }
            roomAsked = false;
        }
    }
    for (size_t k = 0; k < timestamps.size(); ++k) {
        double expected = startMs + static_cast<double>(k) * kBlockMs;
        if (std::fabs(timestamps[k] - expected) > 1.0) {
            ++badTimes;
        }
    }
    check(writes > 0 && badSizes == 0, label + format(": %d-byte writes", blockBytes),
          format("%d writes, %d of another size", writes, badSizes));
    check(noRoom == 0, label + ": every write follows CanWrite with room for it",
          format("%d writes without room", noRoom));
    check(badVis == 0 && static_cast<int>(timestamps.size()) == writes,
          label + ": SAAddPCMData and VSAAddPCMData get each block with its timestamp",
          format("%d bad pairs, %u blocks for %d writes", badVis,
                 static_cast<unsigned>(timestamps.size()), writes));
    check(badTimes == 0, label + format(": timestamps advance by 576000/44100 ms from %d", startMs),
          format("%d timestamps off; first %d, last %d", badTimes,
                 timestamps.empty() ? -1 : timestamps.front(),
                 timestamps.empty() ? -1 : timestamps.back()));

    // The drain: once IsPlaying is asked nothing more is written; 1026
    // arrives only after IsPlaying answered 0.
    int firstPoll = -1, lastPoll = -1, eof = -1, writeAfterPoll = 0, polls = 0, eofCount = 0;
    bool eofParamsZero = false;
    for (size_t i = 0; i < events.size(); ++i) {
        const Event& e = events[i];
        if (e.call == Call::IsPlaying) {
            if (firstPoll < 0) {
                firstPoll = static_cast<int>(i);
            }
            lastPoll = static_cast<int>(i);
            ++polls;
        } else if (e.call == Call::Write && firstPoll >= 0) {
            ++writeAfterPoll;
        } else if (e.call == Call::EndOfFile) {
            ++eofCount;
            eof = static_cast<int>(i);
            eofParamsZero = e.a == 0 && e.b == 0;
        }
    }
    bool pollCountOk = playingPolls < 0 ? polls >= 1 : polls == playingPolls + 1;
    check(firstPoll >= 0 && writeAfterPoll == 0 && pollCountOk && events[lastPoll].a == 0,
          label + (playingPolls < 0
                       ? std::string(": drains until IsPlaying answers 0")
                       : format(": drains until IsPlaying answers 0 (%d polls)", playingPolls + 1)),
          format("%d polls, %d writes after the first", polls, writeAfterPoll));
    check(eofCount == 1 && eof > lastPoll && eofParamsZero,
          label + ": message 1026 (0, 0) reaches the host window after the drain",
          format("%d messages, at %d, last poll at %d", eofCount, eof, lastPoll));
    int unused = countOf(all, Call::SAGetMode) + countOf(all, Call::SAAdd) +
                 countOf(all, Call::VSAGetMode) + countOf(all, Call::VSAAdd);
    check(unused == 0, label + ": SAGetMode, SAAdd, VSAGetMode and VSAAdd are not called",
          format("%d calls", unused));
}

// What playToEnd hands back. If started is false the rest is empty. If only ended is false, events
// and bytes hold what had arrived by the timeout, so callers test ended before judging the stream.
struct Played {
    bool started = false;
    bool ended = false;
    std::vector<Event> events;
    std::vector<uint8_t> bytes;
};

// Plays a file to its end-of-file message. With a start time the output
// accepts nothing until SetOutputTime has been called right after Play.
Played playToEnd(const std::string& label, const std::string& file, Behaviour behaviour,
                 int startMs = -1) {
    Played played;
    if (startMs >= 0) {
        // Holding the output shut keeps the first block from being written before the seek. A
        // start of 0 takes this way too and so also tests a flush.
        behaviour.accepting = false;
    }
    // Comes before Play so that the log begins with Open, which checkPlayStart expects as its
    // first event.
    host.output->reset(behaviour);
    int result = host.record->Play(host.path(file).c_str());
    played.started =
        check(result == 0, label + ": Play returns 0", format("Play returned %d", result));
    if (!played.started) {
        return played;
    }
    if (startMs >= 0) {
        host.record->SetOutputTime(startMs);
        host.output->setAccepting(true);
    }
    played.ended = check(host.windows->waitForEndOfFile(kSongTimeoutMs),
                         label + ": the song plays to its end-of-file message", "no message 1026");
    played.events = host.output->events();
    // The recorder drops its bytes at a flush, so after a seek these are the bytes from the target
    // onwards.
    played.bytes = host.output->written();
    return played;
}

// Unloads and loads the DLL again: a fresh engine, as in a new run of the
// player. The engine keeps its tick phase and the effects' remembered
// parameters from one song to the next, so only the first song after Init
// can be compared with a render by a new process.
bool restartPlugin(const std::string& label) {
    using GetRecord = In_Module*(__cdecl*)();
    // Quit runs code inside the DLL, so it must come before FreeLibrary. Clearing the pointer
    // keeps a stale record from being used if loading fails below.
    if (host.record != nullptr) {
        host.record->Quit();
        host.record = nullptr;
    }
    if (host.dll != nullptr) {
        FreeLibrary(host.dll);
    }
    host.dll = LoadLibraryA(host.dllPath.c_str());
    // A DLL that did not load and an export that is missing both end as a null record, so a single
    // test below covers them.
    auto get = host.dll == nullptr ? nullptr
                                   : reinterpret_cast<GetRecord>(reinterpret_cast<void*>(
                                         GetProcAddress(host.dll, "winampGetInModule2")));
    host.record = get != nullptr ? get() : nullptr;
    if (host.record == nullptr) {
        check(false, label + ": the DLL loads again", format("error %lu", GetLastError()));
        return false;
    }
    // The host's fields are filled in before Init, in the same order as run does it for the first
    // load.
    host.output->attach(host.record, host.windows->mainWindow(), host.dll);
    host.record->Init();
    return true;
}

// --- the cases -------------------------------------------------------------------

void caseRecord() {
    using GetRecord = In_Module*(__cdecl*)();
    auto get = reinterpret_cast<GetRecord>(
        reinterpret_cast<void*>(GetProcAddress(host.dll, "winampGetInModule2")));
    if (!check(get != nullptr, "record: winampGetInModule2 is exported undecorated")) {
        return;
    }
    // Stored for the later cases. If it stays null, run gives up after this case.
    In_Module* record = get();
    host.record = record;
    check(record != nullptr && get() == record, "record: the same record on every call");
    if (record == nullptr) {
        return;
    }
    // The literal's own terminator supplies the second closing NUL, and sizeof includes it. memcmp
    // is needed because a string compare would stop behind the first "DTM".
    static const char extensions[] = "DTM\0DTM Audio File (*.DTM)\0";
    check(record->version == 0x100, "record: version 0x100", format("0x%x", record->version));
    check(record->description != nullptr &&
              std::strcmp(record->description, "Ombrel v1.0(x86)") == 0,
          "record: description \"Ombrel v1.0(x86)\"",
          record->description ? escaped(record->description) : "null");
    check(record->FileExtensions != nullptr &&
              std::memcmp(record->FileExtensions, extensions, sizeof extensions) == 0,
          "record: the extension bytes \"DTM\\0DTM Audio File (*.DTM)\\0\\0\"");
    check(record->is_seekable == 1 && record->UsesOutputPlug == 1,
          "record: seekable and using the output plug-in",
          format("is_seekable %d, UsesOutputPlug %d", record->is_seekable, record->UsesOutputPlug));
    // Holds only before attach has been called, which is why run makes this the first case.
    bool hostFieldsEmpty = record->hMainWindow == nullptr && record->hDllInstance == nullptr &&
                           record->SAVSAInit == nullptr && record->SAVSADeInit == nullptr &&
                           record->SAAddPCMData == nullptr && record->SAGetMode == nullptr &&
                           record->SAAdd == nullptr && record->VSAAddPCMData == nullptr &&
                           record->VSAGetMode == nullptr && record->VSAAdd == nullptr &&
                           record->VSASetInfo == nullptr && record->dsp_isactive == nullptr &&
                           record->dsp_dosamples == nullptr && record->SetInfo == nullptr &&
                           record->outMod == nullptr;
    check(hostFieldsEmpty, "record: the host's fields are empty until the host fills them in");
    // Tests only that the pointers are set; the later cases call them.
    bool entryPoints =
        record->Config && record->About && record->Init && record->Quit && record->GetFileInfo &&
        record->InfoBox && record->IsOurFile && record->Play && record->Pause && record->UnPause &&
        record->IsPaused && record->Stop && record->GetLength && record->GetOutputTime &&
        record->SetOutputTime && record->SetVolume && record->SetPan && record->EQSet;
    check(entryPoints, "record: every entry point of the plug-in is set");
}

void caseSmallEntryPoints() {
    // This case must run before the first successful Play: the "No file." box and the length of 0
    // depend on there being no current module.
    In_Module* m = host.record;
    void* other = host.windows->otherWindow();

    const char* names[] = {"song.dtm", "SONG.DTM", "x.mod", ""};
    int nonZero = 0;
    for (const char* name : names) {
        nonZero += m->IsOurFile(name) != 0;
    }
    check(nonZero == 0, "IsOurFile returns 0 for every name, .dtm too");

    // Drops boxes left from earlier steps so that the next take belongs to InfoBox.
    host.boxes->take();
    int result = m->InfoBox(host.path(kShortFixture).c_str(), other);
    check(result == 0, "InfoBox returns 0", format("%d", result));
    checkSingleBox("InfoBox before any play shows \"No file.\"", host.boxes->take(), other,
                   "DTM Info", "No file.");

    m->Config(other);
    checkSingleBox("Config shows \"Ombrel\" / \"Configuration\"", host.boxes->take(), other,
                   "Configuration", "Ombrel");

    m->About(other);
    std::vector<SeenBox> about = host.boxes->take();
    // The caption and text of the About box are printed as a note and not judged. The check below
    // covers only the number of boxes, the owner and the button.
    for (const SeenBox& box : about) {
        note(format("About box: caption \"%s\", text \"%s\"", escaped(box.caption).c_str(),
                    escaped(box.text).c_str()));
    }
    // Stays true when there is no box at all, which the check accepts.
    bool aboutOk = true;
    for (const SeenBox& box : about) {
        aboutOk =
            aboutOk && box.owner == other && box.buttonIds.size() == 1 && box.buttonIds[0] == IDOK;
    }
    check(about.size() <= 1 && aboutOk, "About shows at most one OK box owned by the given window",
          format("%u boxes", static_cast<unsigned>(about.size())));

    char title[256];
    // The filler shows a write at either end of the buffer, and the NUL in the last byte keeps it
    // a valid string for the messages.
    std::memset(title, '#', sizeof title);
    title[255] = '\0';
    // A value that no expected answer equals, so a length that was not written fails the check.
    int length = 12345;
    m->GetFileInfo(nullptr, title, &length);
    bool untouched = title[0] == '#' && title[254] == '#';
    check(length == 0 && untouched,
          "GetFileInfo of the current song before any play: length 0, title untouched",
          format("length %d", length));
    length = 12345;
    m->GetFileInfo("", title, &length);
    check(length == 0 && title[0] == '#', "GetFileInfo with an empty name is the current song",
          format("length %d", length));
    length = 0;
    // This check and the next rely on the '#' filler still being in title. They must stay ahead of
    // the first call that opens a valid module, which overwrites it.
    m->GetFileInfo(host.path("no-such-file.dtm").c_str(), title, &length);
    check(length == -1000 && title[0] == '#',
          "GetFileInfo of a missing file: -1000, title untouched", format("length %d", length));
    length = 0;
    m->GetFileInfo(host.path(kNotModuleFixture).c_str(), title, &length);
    check(length == -1000 && title[0] == '#',
          "GetFileInfo of a file that is no module: -1000, title untouched",
          format("length %d", length));
    length = 0;
    m->GetFileInfo(host.path(kShortFixture).c_str(), title, &length);
    check(length == -1000 && std::strcmp(title, kShortTitle) == 0,
          "GetFileInfo of a module: its title and -1000",
          format("length %d, title \"%s\"", length, escaped(title).c_str()));
    length = 0;
    m->GetFileInfo(host.path(kPackedFixture).c_str(), title, &length);
    check(length == -1000 && std::strcmp(title, kShortTitle) == 0,
          "GetFileInfo of a packed module: its title and -1000",
          format("length %d, title \"%s\"", length, escaped(title).c_str()));
    // Either output may be absent.
    m->GetFileInfo(host.path(kShortFixture).c_str(), nullptr, nullptr);
    m->GetFileInfo(nullptr, nullptr, nullptr);
    length = 0;
    // The title pointer alone is null here, so the length must not depend on a title being asked
    // for.
    m->GetFileInfo(host.path(kInfoFixture).c_str(), nullptr, &length);
    check(length == -1000, "GetFileInfo without a title buffer still reports the length");

    // Empties the log, so that any event counted after EQSet came from that call.
    host.output->reset(Behaviour{});
    char eq[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    m->EQSet(1, eq, 20);
    check(host.output->eventCount() == 0, "EQSet changes nothing and calls nothing");
}

void casePlayFailures() {
    In_Module* m = host.record;
    // A path and the words that name it in the check's title.
    struct Unplayable {
        std::string what;
        std::string path;
    };
    const Unplayable unplayable[] = {
        {"a missing file", host.path("no-such-file.dtm")},
        {"a folder", host.dir},
        {"an empty file", host.path(kEmptyFixture)},
        {"a file that is no module", host.path(kNotModuleFixture)},
        {"a module of 33 tracks", host.path(kWideFixture)},
    };
    for (const Unplayable& u : unplayable) {
        // Reset for every file, so the count of Open covers this attempt alone.
        host.output->reset(Behaviour{});
        int result = m->Play(u.path.c_str());
        check(result == 1 && countOf(host.output->events(), Call::Open) == 0,
              "Play of " + u.what + " returns 1 without opening the output",
              format("Play returned %d", result));
        // Stop is also called after a Play that failed, so it must cope with there being no song
        // and no thread.
        m->Stop();
    }
    int result = 0;

    Behaviour failing;
    // Any latency below 0 makes Open fail. The module itself is good, so the failure can only come
    // from the output.
    failing.openResult = -1;
    host.output->reset(failing);
    result = m->Play(host.path(kShortFixture).c_str());
    std::vector<Event> events = host.output->events();
    // Open must have been tried exactly once, and neither the visualisation nor a write may follow
    // it.
    check(result == 1 && countOf(events, Call::Open) == 1 && countOf(events, Call::Write) == 0 &&
              countOf(events, Call::SAVSAInit) == 0,
          "Play returns 1 when the output cannot be opened", format("Play returned %d", result));
    m->Stop();
    // The module was dropped with the failed play.
    host.boxes->take();
    m->InfoBox(nullptr, host.windows->otherWindow());
    checkSingleBox("after a failed open there is no current module", host.boxes->take(),
                   host.windows->otherWindow(), "DTM Info", "No file.");
}

// Plays a module to its end with the output's IsPlaying answering 1 a few
// times first; checks the calls, the bytes and the time at the end.
void casePlayToEnd(const std::string& label, const char* module, const std::string& wav,
                   const char* title) {
    // The bytes are compared with a render made by a new process, so the song has to be the first
    // one after Init.
    if (!restartPlugin(label)) {
        return;
    }
    Behaviour behaviour;
    // With 5 answers of 1, checkBlockStream expects 6 polls. A plug-in that posts its message
    // without waiting for the output is caught by this.
    behaviour.playingPolls = 5;
    Played played = playToEnd(label, module, behaviour);
    if (!played.started) {
        return;
    }
    checkPlayStart(label, played.events, behaviour.openResult);
    // A song that timed out is only stopped: the checks below need the complete stream.
    if (played.ended) {
        checkBlockStream(label, played.events, 0, kBlockBytes, behaviour.playingPolls);
        // No DSP is active in this case, so the written bytes must equal those given to the
        // visualisation just before.
        check(host.output->blockMismatches() == 0,
              label + ": the blocks written are those the visualisation saw",
              format("%d blocks differ", host.output->blockMismatches()));
        compareWithRender(label, played.bytes, wav);

        // The position advances by the true length of each block, so the
        // time shown at the end is the audio written: the starting block and
        // the song's length (its ticks' whole frames).
        int lengthMs = host.record->GetLength();
        // Asked before Stop, while the ended song still has its output open. Written and output
        // time are both 0 in this behaviour, so the answer is the plain position.
        int timeMs = host.record->GetOutputTime();
        // A frame has 4 bytes and a millisecond 44.1 frames, so 176400 bytes make 1000 ms.
        double writtenMs = static_cast<double>(played.bytes.size()) / (4 * 44.1);
        check(std::fabs(timeMs - writtenMs) <= 1.0,
              label + ": GetOutputTime at the end is the time of the audio written",
              format("GetOutputTime %d, %.1f ms written", timeMs, writtenMs));
        // The allowance is three blocks plus 80 ms, about 119 ms in all.
        check(lengthMs > 0 && std::fabs(writtenMs - lengthMs) <= 3 * kBlockMs + 80.0,
              label + ": the audio written lasts the song's length",
              format("%.1f ms written, GetLength %d", writtenMs, lengthMs));
        // Prefilled so that a title which is not written fails the comparison.
        char titleBuffer[256] = "untouched";
        int length = 0;
        host.record->GetFileInfo(nullptr, titleBuffer, &length);
        check(length == lengthMs && std::strcmp(titleBuffer, title) == 0,
              label + ": GetFileInfo of the current song gives its title and GetLength",
              format("length %d, title \"%s\"", length, escaped(titleBuffer).c_str()));
        // Filled again, because the title from the call above would otherwise satisfy the next
        // check by itself. The same song must now report -1000 instead of its length, as it is
        // asked for by name.
        std::strcpy(titleBuffer, "untouched");
        length = 0;
        host.record->GetFileInfo(host.path(module).c_str(), titleBuffer, &length);
        check(length == -1000 && std::strcmp(titleBuffer, title) == 0,
              label + ": GetFileInfo of the playing file opens it again: -1000",
              format("length %d, title \"%s\"", length, escaped(titleBuffer).c_str()));
    }
    stopAndCheck(label);
}

void caseInfoBoxes() {
    // A module and the exact text its box must show, line breaks included.
    struct InfoCase {
        const char* module;
        const char* text;
    };
    const InfoCase cases[] = {
        {kInfoFixture, "Tracks: 4\nPositions: 12\nPatterns: 10\nMono: True"},
        {kShortFixture, "Tracks: 4\nPositions: 2\nPatterns: 2\nMono: False"},
    };
    for (const InfoCase& c : cases) {
        Behaviour gated;
        // An output that accepts nothing keeps the song at its start, so it cannot end while the
        // box is being checked.
        gated.accepting = false;
        host.output->reset(gated);
        if (host.record->Play(host.path(c.module).c_str()) != 0) {
            check(false, std::string("InfoBox for ") + c.module, "Play failed");
            continue;
        }
        host.boxes->take();
        // The file name is not used: the box describes the current module.
        int result =
            host.record->InfoBox(host.path(kNotModuleFixture).c_str(), host.windows->otherWindow());
        checkSingleBox(std::string("InfoBox while playing ") + c.module, host.boxes->take(),
                       host.windows->otherWindow(), "DTM Info", c.text);
        check(result == 0, std::string("InfoBox returns 0 while playing ") + c.module);
        host.record->Stop();
        // The box shown during play has been judged already; this clears the list for the one
        // after Stop, where the module must still be known.
        host.boxes->take();
        host.record->InfoBox(nullptr, host.windows->otherWindow());
        checkSingleBox(std::string("InfoBox after Stop still describes ") + c.module,
                       host.boxes->take(), host.windows->otherWindow(), "DTM Info", c.text);
    }
}

// Plays from startMs to the end and compares with the render made for that start time. The plug-in
// is restarted first so that no earlier song can influence the bytes.
void caseSeek(const char* module, int startMs) {
    std::string label = format("seek %s to %d ms", module, startMs);
    if (!restartPlugin(label)) {
        return;
    }
    // The default behaviour has no polls that answer 1, so the drain must consist of a single
    // poll.
    Played played = playToEnd(label, module, Behaviour{}, startMs);
    if (!played.started) {
        return;
    }
    if (played.ended) {
        std::vector<Event> flushes = only(played.events, Call::Flush);
        // A second flush, or one to another time, means that the single SetOutputTime was not
        // carried out exactly once.
        check(flushes.size() == 1 && flushes[0].a == startMs,
              label + ": the output is flushed once to the target",
              format("%u flushes, first to %d", static_cast<unsigned>(flushes.size()),
                     flushes.empty() ? -1 : flushes[0].a));
        checkBlockStream(label, played.events, startMs, kBlockBytes, 0);
        // A startMs of 0 is compared with the ".at0" render and not with the plain one.
        compareWithRender(label, played.bytes, wavName(module, startMs));
    }
    stopAndCheck(label);
}

// A seek while the thread waits for the output to finish plays on from the
// target.
void caseSeekWhileDraining() {
    const std::string label = "seek while draining";
    Behaviour behaviour;
    // So many answers of 1 that the output does not report itself done until the case changes the
    // setting.
    behaviour.playingPolls = 1 << 30;
    host.output->reset(behaviour);
    if (!check(host.record->Play(host.path(kShortFixture).c_str()) == 0,
               label + ": Play returns 0")) {
        return;
    }
    DWORD start = GetTickCount();
    // Three polls in the log show that the thread is in its drain and not still writing. The
    // unsigned tick difference stays right when the counter wraps.
    while (countOf(host.output->events(), Call::IsPlaying) < 3 &&
           GetTickCount() - start < kSongTimeoutMs) {
        Sleep(5);
    }
    host.record->SetOutputTime(1000);
    start = GetTickCount();
    // Without this wait the loop below could find no flush, start at event 0 and take the polls of
    // the first drain for the second.
    while (countOf(host.output->events(), Call::Flush) == 0 && GetTickCount() - start < 5000) {
        Sleep(2);
    }
    // Let the thread reach the end again before the output reports it done.
    start = GetTickCount();
    for (;;) {
        std::vector<Event> events = host.output->events();
        size_t flushAt = 0;
        for (size_t i = 0; i < events.size(); ++i) {
            if (events[i].call == Call::Flush) {
                flushAt = i;
            }
        }
        bool drainingAgain = false;
        // Only polls behind the last flush count; they mean that the song has reached its end a
        // second time.
        for (size_t i = flushAt; i < events.size(); ++i) {
            drainingAgain = drainingAgain || events[i].call == Call::IsPlaying;
        }
        if (drainingAgain || GetTickCount() - start > kSongTimeoutMs) {
            break;
        }
        Sleep(5);
    }
    // From here IsPlaying answers 0, which lets the drain finish and the message be sent.
    host.output->setPlayingPolls(0);
    bool ended = check(host.windows->waitForEndOfFile(kSongTimeoutMs),
                       label + ": the song ends again", "no message 1026");
    if (ended) {
        std::vector<Event> events = host.output->events();
        std::vector<Event> flushes = only(events, Call::Flush);
        check(flushes.size() == 1 && flushes[0].a == 1000,
              label + ": the output is flushed to 1000 ms");
        // The number of polls depends on timing here, so -1 asks only that the last one was
        // answered with 0.
        checkBlockStream(label, events, 1000, kBlockBytes, -1);
        // The tick phase left by the first pass shifts the rows a little
        // against a fresh render from 1000 ms; the length stays.
        std::vector<uint8_t> expected;
        std::string error;
        size_t written = host.output->written().size();
        if (readWavData(host.path(wavName(kShortFixture, 1000)), expected, error)) {
            // Both sizes are unsigned, so the smaller one is subtracted from the larger.
            size_t difference =
                written > expected.size() ? written - expected.size() : expected.size() - written;
            // Up to two blocks, 4608 bytes or about 26 ms, may be missing or extra.
            check(difference <= 2 * kBlockBytes, label + ": plays on from 1000 ms to the end",
                  format("%u bytes, a render from 1000 ms has %u", static_cast<unsigned>(written),
                         static_cast<unsigned>(expected.size())));
        } else {
            check(false, label + ": plays on from 1000 ms to the end", error);
        }
    }
    stopAndCheck(label);
}

void caseDsp() {
    const std::string label = "DSP";
    if (!restartPlugin(label)) {
        return;
    }
    Behaviour behaviour;
    behaviour.dspActive = true;
    // 4607 bytes are one short of a doubled block yet plenty for a plain one. A plug-in that asks
    // for room for 2304 bytes only would write here and fail the next check.
    behaviour.room = 2 * kBlockBytes - 1;
    host.output->reset(behaviour);
    if (!check(host.record->Play(host.path(kShortFixture).c_str()) == 0,
               label + ": Play returns 0")) {
        return;
    }
    // Long enough for the thread to ask for room repeatedly. The check wants at least one
    // CanWrite, so a thread that never ran does not pass.
    host.windows->pump(250);
    std::vector<Event> early = host.output->events();
    check(countOf(early, Call::Write) == 0 && countOf(early, Call::CanWrite) > 0,
          label + ": no block while the output has room for less than 4608 bytes",
          format("%d writes", countOf(early, Call::Write)));
    // Opens the room for doubled blocks, and the song can run to its end.
    host.output->setRoom(1 << 20);
    bool ended = check(host.windows->waitForEndOfFile(kSongTimeoutMs),
                       label + ": the song plays to its end-of-file message", "no message 1026");
    if (ended) {
        std::vector<Event> events = host.output->events();
        // The writes are twice as long, but the timestamps must still advance by 576 frames, the
        // length before the DSP.
        checkBlockStream(label, events, 0, 2 * kBlockBytes, 0);
        std::vector<Event> dsp = only(events, Call::DspDoSamples);
        int badArguments = 0;
        for (const Event& e : dsp) {
            // The event's slots hold frames, bits, channels and sample rate in that order; the
            // unused fifth must be 0.
            badArguments += !sameEvent(e, Call::DspDoSamples, 576, 16, 2, 44100);
        }
        check(!dsp.empty() && static_cast<int>(dsp.size()) == countOf(events, Call::Write) &&
                  badArguments == 0,
              label + ": dsp_dosamples(block, 576, 16, 2, 44100) before every write",
              format("%u calls, %d with other arguments", static_cast<unsigned>(dsp.size()),
                     badArguments));
        // Every frame came back twice: one of each pair is the render.
        std::vector<uint8_t> written = host.output->written();
        std::vector<uint8_t> single;
        bool pairsEqual = true;
        // A frame is 4 bytes and its copy follows directly, so each step of 8 bytes holds one
        // pair. The first half is kept, which halves the stream back to the length of the plain
        // render.
        for (size_t at = 0; at + 8 <= written.size(); at += 8) {
            pairsEqual = pairsEqual && std::memcmp(&written[at], &written[at + 4], 4) == 0;
            single.insert(single.end(), written.begin() + static_cast<long>(at),
                          written.begin() + static_cast<long>(at) + 4);
        }
        check(pairsEqual, label + ": Write gets the block as the DSP returned it");
        // The DSP changes nothing but the number of frames, so the kept halves must equal the
        // render made without it.
        compareWithRender(label, single, wavName(kShortFixture, -1));
    }
    stopAndCheck(label);
}

void casePauseVolumeTime() {
    In_Module* m = host.record;
    Behaviour behaviour;
    // With nothing accepted the decode position stays at 0, which the time computed further down
    // depends on. The thread keeps polling meanwhile.
    behaviour.accepting = false;
    behaviour.writtenTimeMs = 1000;
    behaviour.outputTimeMs = 700;
    host.output->reset(behaviour);
    if (!check(m->Play(host.path(kShortFixture).c_str()) == 0, "pause: Play returns 0")) {
        return;
    }
    check(m->IsPaused() == 0, "pause: not paused after Play");
    // Events from here on belong to the calls below, apart from the polling of the decode thread.
    size_t mark = host.output->eventCount();
    m->Pause();
    int paused = m->IsPaused();
    m->UnPause();
    int unpaused = m->IsPaused();
    m->SetVolume(123);
    m->SetPan(-77);
    std::vector<Event> events = host.output->events();
    std::vector<Event> calls;
    for (size_t i = mark; i < events.size(); ++i) {
        // The decode thread goes on asking for room and for the DSP while this thread makes its
        // calls. Those two are left out, so the remaining order is fixed.
        if (events[i].call != Call::CanWrite && events[i].call != Call::DspIsActive) {
            calls.push_back(events[i]);
        }
    }
    check(paused == 1 && unpaused == 0, "pause: IsPaused follows Pause and UnPause",
          format("%d after Pause, %d after UnPause", paused, unpaused));
    // Exactly four calls, so a pause sent twice or an extra volume call fails as well.
    bool order = calls.size() == 4 && sameEvent(calls[0], Call::OutPause, 1) &&
                 sameEvent(calls[1], Call::OutPause, 0) &&
                 sameEvent(calls[2], Call::OutSetVolume, 123) &&
                 sameEvent(calls[3], Call::OutSetPan, -77);
    std::string seen;
    for (const Event& e : calls) {
        seen += describe(e) + " ";
    }
    check(order, "pause: Pause(1), Pause(0), SetVolume and SetPan reach the output", seen);

    // Nothing written yet: the time is decodePosition 0 + 700 - 1000.
    mark = host.output->eventCount();
    int time = m->GetOutputTime();
    events = host.output->events();
    // Collects just the two time queries, because the decode thread's polls may fall between them.
    std::vector<Call> asked;
    for (size_t i = mark; i < events.size(); ++i) {
        if (events[i].call == Call::OutGetWrittenTime || events[i].call == Call::OutGetOutputTime) {
            asked.push_back(events[i].call);
        }
    }
    // 0 + 700 - 1000 gives -300, so the result must not be cut off at 0.
    check(time == -300 && asked.size() == 2 && asked[0] == Call::OutGetWrittenTime,
          "GetOutputTime is the position plus output time minus written time, written asked first",
          format("%d", time));

    // Stops while paused, so that the next Play finds the pause still set and has to clear it.
    m->Pause();
    host.record->Stop();
    host.output->reset(Behaviour{});
    // Shut again before Play, because the reset above set the output to accepting.
    host.output->setAccepting(false);
    m->Play(host.path(kShortFixture).c_str());
    check(m->IsPaused() == 0, "pause: Play clears the pause");
    host.record->Stop();
}

void caseRepeatedPlay() {
    const std::string label = "repeated play";
    std::vector<uint8_t> bytes;
    // A copy under a name of its own can be deleted below without taking the fixture away from the
    // other cases.
    readFileBytes(host.path(kShortFixture), bytes);
    writeFileBytes(host.path("again.dtm"), bytes);
    if (!restartPlugin(label)) {
        return;
    }
    Played first = playToEnd(label + " (first)", "again.dtm", Behaviour{});
    if (first.ended) {
        compareWithRender(label + " (first)", first.bytes, wavName(kShortFixture, -1));
    }
    host.record->Stop();
    // The same name again does not read the file: it is gone now.
    DeleteFileA(host.path("again.dtm").c_str());
    // Can succeed only if the module is kept in memory and the name is recognised, since the file
    // no longer exists.
    Played second = playToEnd(label + " (same name, file deleted)", "again.dtm", Behaviour{});
    if (first.ended && second.ended) {
        std::vector<Event> blocks = only(second.events, Call::SAAddPCMData);
        // Taken larger minus smaller because the sizes are unsigned.
        size_t difference = first.bytes.size() > second.bytes.size()
                                ? first.bytes.size() - second.bytes.size()
                                : second.bytes.size() - first.bytes.size();
        // The first block must be 2304 zero bytes. The size test comes first because the range
        // would otherwise run past the end of a shorter recording.
        bool silentStart = second.bytes.size() >= kBlockBytes &&
                           std::all_of(second.bytes.begin(), second.bytes.begin() + kBlockBytes,
                                       [](uint8_t b) { return b == 0; });
        // The length may differ by two blocks, 4608 bytes. Equal bytes are not asked for, since
        // the engine carries state over from the first play.
        check(!blocks.empty() && blocks[0].c == 0 && silentStart && difference <= 2 * kBlockBytes,
              label + ": the second play starts again from the beginning",
              format("first timestamp %d, %u bytes against %u", blocks.empty() ? -1 : blocks[0].c,
                     static_cast<unsigned>(second.bytes.size()),
                     static_cast<unsigned>(first.bytes.size())));
        // Reported for information only; either outcome is accepted.
        note(format("%s: the second play's bytes %s the first's", label.c_str(),
                    first.bytes == second.bytes ? "equal" : "differ from"));
    }
    host.record->Stop();
    // Another file replaces the module; the deleted one cannot be opened again.
    Behaviour gated;
    gated.accepting = false;
    host.output->reset(gated);
    // Makes this module the current one, so the name of the deleted file no longer matches.
    check(host.record->Play(host.path(kInfoFixture).c_str()) == 0, label + ": another file plays");
    host.record->Stop();
    // The kept module is gone and the file cannot be read, so Play has to fail.
    int result = host.record->Play(host.path("again.dtm").c_str());
    check(result == 1, label + ": the deleted file fails once another module was played",
          format("Play returned %d", result));
    host.record->Stop();
}

void caseStop() {
    // Stop while blocks are being written, while the output is full and
    // while the thread waits for the output to finish the song.
    enum class When { Writing, OutputFull, Draining };
    struct StopCase {
        When when;
        const char* label;
    };
    const StopCase cases[] = {
        {When::Writing, "stop while writing"},
        {When::OutputFull, "stop while the output is full"},
        {When::Draining, "stop while draining"},
    };
    for (const StopCase& c : cases) {
        std::string label = c.label;
        Behaviour behaviour;
        // Only the OutputFull case refuses all blocks, which holds the thread at its CanWrite
        // polling.
        behaviour.accepting = c.when != When::OutputFull;
        // At 2 ms or more a write, the 80 ms below cover some 40 blocks, about half a second of
        // sound. The demo is therefore still being written when Stop comes.
        behaviour.writeSleepMs = c.when == When::Writing ? 2 : 0;
        // In the Draining case the output goes on claiming to play, so the thread stays in its
        // wait until Stop.
        behaviour.playingPolls = c.when == When::Draining ? 1 << 30 : 0;
        // Lets messages still under way arrive first, so that they are part of messagesBefore and
        // not charged to this case.
        host.windows->pump(20);
        host.output->reset(behaviour);
        int messagesBefore = host.windows->endOfFileCount();
        // Draining needs a song that reaches its end quickly; the other two need one that lasts
        // beyond the 80 ms. They use the demo, so run skips this case without it.
        const char* module = c.when == When::Draining ? kShortFixture : kDemo;
        if (!check(host.record->Play(host.path(module).c_str()) == 0, label + ": Play returns 0")) {
            continue;
        }
        DWORD start = GetTickCount();
        if (c.when == When::Draining) {
            // Pumps rather than sleeps, so that a message sent too early would reach the window
            // and be counted.
            while (countOf(host.output->events(), Call::IsPlaying) < 3 &&
                   GetTickCount() - start < kSongTimeoutMs) {
                host.windows->pump(5);
            }
        } else {
            host.windows->pump(80);
        }
        start = GetTickCount();
        // The time measured includes the 60 ms that stopAndCheck pumps after Stop; the limit of 5
        // s leaves ample room for it.
        stopAndCheck(label);
        DWORD took = GetTickCount() - start;
        check(took < 5000, label + ": Stop returns promptly", format("%lu ms", took));
        host.windows->pump(20);
        std::vector<Event> events = host.output->events();
        int writes = countOf(events, Call::Write);
        int polls = countOf(events, Call::IsPlaying);
        // Confirms from the log that Stop really met the intended stage: blocks but no polls, no
        // block at all, or at least three polls.
        bool stage = c.when == When::Writing      ? writes > 0 && polls == 0
                     : c.when == When::OutputFull ? writes == 0
                                                  : polls >= 3;
        check(stage && host.windows->endOfFileCount() == messagesBefore,
              label + ": stopped there, no end-of-file message",
              format("%d messages, %d writes, %d polls",
                     host.windows->endOfFileCount() - messagesBefore, writes, polls));
        // Uses up any message still noted, so that a later case does not take it for the end of
        // its own song.
        while (host.windows->waitForEndOfFile(0)) {
        }
    }
}

// Plays, seeks, pauses and stops in a random order to bring out races between the host's calls and
// the decode thread. It judges only that every Play succeeds and that no call arrives after the
// last Stop; a crash or hang would end the run.
void caseStress() {
    std::vector<const char*> modules = {kShortFixture, kInfoFixture, kPackedFixture};
    if (fileExists(host.path(kDemo))) {
        modules.push_back(kDemo);
    }
    // A fixed seed gives the same choices in each run. How they interleave with the decode thread
    // still varies.
    uint32_t seed = 2024;
    auto next = [&seed](uint32_t range) {
        // The unsigned arithmetic wraps at 32 bits, which is part of the generator.
        seed = seed * 1664525u + 1013904223u;
        // The low 8 bits are dropped because they repeat after short periods in such a generator.
        // The range must not be 0.
        return (seed >> 8) % range;
    };
    int failedPlays = 0;
    int cycles = 60;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        Behaviour behaviour;
        // One cycle in four, on average, starts with a shut output; step 2 below may open it
        // again.
        behaviour.accepting = next(4) != 0;
        behaviour.dspActive = next(3) == 0;
        host.output->reset(behaviour);
        const char* module = modules[next(static_cast<uint32_t>(modules.size()))];
        if (host.record->Play(host.path(module).c_str()) != 0) {
            ++failedPlays;
        }
        // Between 0 and 4 steps. With 0, Stop follows directly on Play.
        int steps = static_cast<int>(next(5));
        for (int step = 0; step < steps; ++step) {
            switch (next(6)) {
            case 0:
                // A target from 0 to 2999 ms, which may lie beyond the end of a short module.
                host.record->SetOutputTime(static_cast<int>(next(3000)));
                break;
            case 1:
                host.record->Pause();
                host.record->UnPause();
                break;
            case 2:
                host.output->setAccepting(true);
                break;
            case 3: {
                // The host asks about files on its own thread while playing.
                char title[256];
                int length = 0;
                host.record->GetFileInfo(
                    host.path(modules[next(static_cast<uint32_t>(modules.size()))]).c_str(), title,
                    &length);
                // Asks about the current song as well, whose data the decode thread is using at
                // that moment.
                host.record->GetFileInfo(nullptr, title, &length);
                break;
            }
            case 4:
                host.record->SetOutputTime(0);
                break;
            default:
                host.record->GetOutputTime();
                break;
            }
            // Pauses of 0 to 14 ms let the next call meet the thread at different points of its
            // work.
            host.windows->pump(next(15));
        }
        host.record->Stop();
    }
    host.windows->pump(50);
    // After the last Stop the log must stand still for 50 ms; a thread that was left behind would
    // go on adding calls.
    size_t before = host.output->eventCount();
    host.windows->pump(50);
    check(failedPlays == 0 && host.output->eventCount() == before,
          format("stress: %d Play / seek / pause / Stop cycles", cycles),
          format("%d plays failed", failedPlays));
    // Songs that ended during the cycles may have left messages; drain them.
    while (host.windows->waitForEndOfFile(0)) {
    }
}

// A decode thread stuck in the output for more than 10 seconds: Stop shows
// the box owned by the main window and ends the thread by force.
void caseStopTimeout() {
    const std::string label = "stop timeout";
    Behaviour behaviour;
    // Write does not return until releaseWrites, so the thread cannot react to the request to end.
    behaviour.holdWrites = true;
    host.output->reset(behaviour);
    if (!check(host.record->Play(host.path(kShortFixture).c_str()) == 0,
               label + ": Play returns 0")) {
        return;
    }
    DWORD start = GetTickCount();
    // Stop must not be called before the thread is really inside Write, or it would end in the
    // normal way.
    while (host.output->heldWrites() == 0 && GetTickCount() - start < 5000) {
        Sleep(2);
    }
    host.boxes->take();
    start = GetTickCount();
    size_t before = host.output->eventCount();
    host.record->Stop();
    DWORD took = GetTickCount() - start;
    std::vector<Event> events = host.output->events();
    checkSingleBox(label + ": the box \"error asking thread to die!\\n\"", host.boxes->take(),
                   host.windows->mainWindow(), "error killing decode thread",
                   "error asking thread to die!\n");
    // The output is closed and the visualisation ended in the usual order, even though the thread
    // did not end by itself.
    bool closed = events.size() >= before + 2 && events[events.size() - 2].call == Call::Close &&
                  events.back().call == Call::SAVSADeInit;
    // The lower limit is 100 ms under the 10 s to allow for the coarse tick counter. The upper one
    // catches a second full wait.
    check(closed && took >= 9900 && took < 20000,
          label + ": Stop waits 10 s, then ends the thread and closes the output",
          format("Stop took %lu ms", took));
    // Released only after Stop has returned. A thread that was still alive would now leave Write
    // and lower the count checked below.
    host.output->releaseWrites();
    host.windows->pump(50);
    check(host.output->heldWrites() == 1, label + ": the thread did not return from Write");
}

int run(const std::string& dir, const std::string& dllPath) {
    host.dir = dir;
    host.dllPath = dllPath;
    // Declared before the windows, which refer to it, and so destroyed after them. All three
    // locals must outlive the DLL's use of them, which ends with FreeLibrary below.
    RecordingHost output;
    HostWindows windows(output);
    BoxWatcher boxes;
    host.output = &output;
    host.windows = &windows;
    host.boxes = &boxes;
    // Without the box hook nothing would record or answer the message boxes, so the run ends here
    // instead of going on.
    if (!check(windows.ready() && boxes.ready(), "host: message-only windows and the box hook")) {
        return 1;
    }

    host.dll = LoadLibraryA(dllPath.c_str());
    if (!check(host.dll != nullptr, "LoadLibraryA loads " + dllPath,
               format("error %lu", GetLastError()))) {
        return 1;
    }
    // Must come before attach, because it checks that the host's fields are still empty.
    caseRecord();
    if (host.record == nullptr) {
        return 1;
    }
    output.attach(host.record, windows.mainWindow(), host.dll);
    host.record->Init();

    // A missing demo fails this check once; the cases that need it are then skipped.
    bool haveDemo = fileExists(host.path(kDemo));
    check(haveDemo, "the demo module is there");

    // This and the failing plays come before the first song that plays, while there is still no
    // current module.
    caseSmallEntryPoints();
    casePlayFailures();
    casePlayToEnd("short tune", kShortFixture, wavName(kShortFixture, -1), kShortTitle);
    // Compared with the render of the unpacked tune: packing must not change a single byte of the
    // sound.
    casePlayToEnd("packed short tune", kPackedFixture, wavName(kShortFixture, -1), kShortTitle);
    casePlayToEnd("2.04 panoramic song", kInfoFixture, wavName(kInfoFixture, -1), kInfoTitle);
    std::vector<uint8_t> list;
    // If the list cannot be read it stays empty, and no example is played.
    readFileBytes(host.path(kExampleList), list);
    std::string name;
    for (uint8_t c : list) {
        // The newline completes a name, so the body below runs once per line.
        if (c != '\n') {
            name += static_cast<char>(c);
            continue;
        }
        char title[256] = {};
        // The expected title is read through the plug-in from the file itself. The case then
        // checks that the title given for the playing song agrees with it.
        host.record->GetFileInfo(host.path(name).c_str(), title, nullptr);
        casePlayToEnd("example " + name, name.c_str(), wavName(name.c_str(), -1), title);
        name.clear();
    }
    caseInfoBoxes();
    caseSeek(kShortFixture, 1000);
    if (haveDemo) {
        caseSeek(kDemo, 0);
        caseSeek(kDemo, 100);
        caseSeek(kDemo, 5000);
    }
    caseSeekWhileDraining();
    caseDsp();
    casePauseVolumeTime();
    caseRepeatedPlay();
    if (haveDemo) {
        caseStop();
    }
    caseStress();
    // Keep this case last. It leaves a write counted as held, and a thread ended by force may take
    // locks with it that later songs would need.
    caseStopTimeout();

    // Quit has to run while the DLL is still loaded.
    host.record->Quit();
    FreeLibrary(host.dll);
    std::printf("host: %d passed, %d failed\n", passedCount(), failedCount());
    return failedCount() == 0 ? 0 : 1;
}

} // namespace

// Returns 2 for a wrong command line, which a script can tell from the 1 of a failed run. prepare
// accepts an empty list of modules, while run wants exactly two arguments.
int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "prepare") == 0) {
        return prepare(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    }
    if (argc == 4 && std::strcmp(argv[1], "run") == 0) {
        return run(argv[2], argv[3]);
    }
    std::fprintf(stderr, "usage: ombrel_wine_host prepare DIR [MODULE...]\n"
                         "       ombrel_wine_host run DIR DLL\n");
    return 2;
}
