/*
 * Lets a caller that works through an Out_Module table of plain function pointers drive the
 * DeviceOutput object. Each playback function fetches the same object through soundDevice() and
 * passes its arguments on unchanged, while Config, About and Init do nothing. soundOutModule fills
 * the table once and returns the same address on each call.
 */
#include "cli/play/SoundOutModule.h"

namespace ombrel::cli {

namespace {

void OMBREL_CDECL outConfig(void*) {}
void OMBREL_CDECL outAbout(void*) {}
void OMBREL_CDECL outInit() {}
// Quit closes the device just as Close does, so a caller that uses both closes it twice. The
// object itself lives until the process exits.
void OMBREL_CDECL outQuit() { soundDevice().close(); }

int OMBREL_CDECL outOpen(int rate, int channels, int bits, int bufferLenMs, int prebufferMs) {
    return soundDevice().open(rate, channels, bits, bufferLenMs, prebufferMs);
}

void OMBREL_CDECL outClose() { soundDevice().close(); }
int OMBREL_CDECL outWrite(char* data, int length) { return soundDevice().write(data, length); }
int OMBREL_CDECL outCanWrite() { return soundDevice().canWrite(); }
int OMBREL_CDECL outIsPlaying() { return soundDevice().isPlaying(); }
int OMBREL_CDECL outPause(int pause) { return soundDevice().pause(pause); }
void OMBREL_CDECL outSetVolume(int volume) { soundDevice().setVolume(volume); }
void OMBREL_CDECL outSetPan(int pan) { soundDevice().setPan(pan); }
void OMBREL_CDECL outFlush(int t) { soundDevice().flush(t); }
int OMBREL_CDECL outGetOutputTime() { return soundDevice().outputTime(); }
int OMBREL_CDECL outGetWrittenTime() { return soundDevice().writtenTime(); }

} // namespace

// The local static is built on the first call, by one thread only even if several arrive together.
DeviceOutput& soundDevice() {
    static DeviceOutput device;
    return device;
}

Out_Module* soundOutModule() {
    static Out_Module record = [] {
        Out_Module out{};
        out.version = 0x10;
        // The cast only fits the literal to a non-const member; writing through description would
        // be undefined.
        out.description = const_cast<char*>("ombrel sound device (ALSA)");
        out.id = 1;
        out.Config = outConfig;
        out.About = outAbout;
        out.Init = outInit;
        out.Quit = outQuit;
        out.Open = outOpen;
        out.Close = outClose;
        out.Write = outWrite;
        out.CanWrite = outCanWrite;
        out.IsPlaying = outIsPlaying;
        out.Pause = outPause;
        out.SetVolume = outSetVolume;
        out.SetPan = outSetPan;
        out.Flush = outFlush;
        out.GetOutputTime = outGetOutputTime;
        out.GetWrittenTime = outGetWrittenTime;
        return out;
    }();
    return &record;
}

} // namespace ombrel::cli
