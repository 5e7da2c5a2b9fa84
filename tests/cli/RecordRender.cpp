// SPDX-License-Identifier: MIT
#include "RecordRender.h"

#include "PluginHost.h"
#include "host/PluginExport.h"

#include <atomic>
#include <mutex>

namespace ombrel::test {

namespace {

struct Capture {
    std::mutex mutex;
    std::vector<uint8_t> bytes;
    std::atomic<bool> accepting{false};
    std::atomic<bool> dropping{false};
    std::atomic<int64_t> timeBaseMs{0};
    std::atomic<int64_t> bytesSinceFlush{0};
};

Capture* capture = nullptr;

int OMBREL_CDECL outOpen(int, int, int, int, int) { return 0; }
void OMBREL_CDECL outClose() {}
int OMBREL_CDECL outWrite(char* buffer, int length) {
    if (length > 0 && !capture->dropping) {
        std::lock_guard<std::mutex> lock(capture->mutex);
        capture->bytes.insert(capture->bytes.end(), buffer, buffer + length);
    }
    capture->bytesSinceFlush += length > 0 ? length : 0;
    return 0;
}
int OMBREL_CDECL outCanWrite() { return capture->accepting ? 65536 : 0; }
int OMBREL_CDECL outIsPlaying() { return 0; }
int OMBREL_CDECL outPause(int) { return 0; }
void OMBREL_CDECL outSetVolume(int) {}
void OMBREL_CDECL outSetPan(int) {}
void OMBREL_CDECL outFlush(int t) {
    capture->dropping = false;
    capture->accepting = true;
    capture->timeBaseMs = t;
    capture->bytesSinceFlush = 0;
}
int OMBREL_CDECL outTime() {
    return static_cast<int>(capture->timeBaseMs + capture->bytesSinceFlush * 1000 / (44100 * 4));
}

} // namespace

RecordRender renderThroughRecord(const std::string& path, int startMs) {
    Capture state;
    state.accepting = startMs < 0;
    state.dropping = startMs >= 0;
    capture = &state;
    Out_Module out{};
    out.version = 0x10;
    out.description = const_cast<char*>("record render");
    out.Open = outOpen;
    out.Close = outClose;
    out.Write = outWrite;
    out.CanWrite = outCanWrite;
    out.IsPlaying = outIsPlaying;
    out.Pause = outPause;
    out.SetVolume = outSetVolume;
    out.SetPan = outSetPan;
    out.Flush = outFlush;
    out.GetOutputTime = outTime;
    out.GetWrittenTime = outTime;

    RecordRender result;
    {
        PluginHost host(winampGetInModule2(), &out);
        if (host.play(path) == 0) {
            result.played = true;
            if (startMs >= 0) {
                host.seek(startMs);
            }
            host.waitForEndOfFile(-1);
            host.stop();
        }
    }
    capture = nullptr;
    result.bytes = std::move(state.bytes);
    return result;
}

} // namespace ombrel::test
