// SPDX-License-Identifier: MIT
// The record's small entry points.

#include "host/EntryPoints.h"

#include "host/PlaybackControl.h"
#include "host/PluginState.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace ombrel {

namespace {

// Copies a module name with its terminator into the host's 256-byte title.
void copyTitle(char* title, const SoundtrackerModule& module) {
    // The search stops one short of the array's size, so a name without a terminator is cut there
    // and the zero written below still has its place.
    size_t length = strnlen(module.name, sizeof(module.name) - 1);
    std::memcpy(title, module.name, length);
    title[length] = '\0';
}

// The module of the last play, kept after Stop; null before any.
const DigitalTrackerModule* currentModule(const PluginState& state) {
    // Init makes the session and Quit drops it, so there may be none at all.
    return state.session ? state.session->module() : nullptr;
}

} // namespace

void OMBREL_CDECL Config(void* ownerWindow) {
    platform::showMessageBox(ownerWindow, "Ombrel", "Configuration");
}

void OMBREL_CDECL About(void* ownerWindow) {
    platform::showMessageBox(ownerWindow, "Ombrel v1.0(x86)", "About");
}

// Answers 0 without looking at the name.
int OMBREL_CDECL IsOurFile(const char*) { return 0; }

// Only the output is halted. The decode thread does not read this flag; it goes on until the
// output accepts no more. Play clears the flag again.
void OMBREL_CDECL Pause() {
    PluginState& state = pluginState();
    state.paused = 1;
    state.record.outMod->Pause(1);
}

void OMBREL_CDECL UnPause() {
    PluginState& state = pluginState();
    state.paused = 0;
    state.record.outMod->Pause(0);
}

int OMBREL_CDECL IsPaused() { return pluginState().paused.load(); }

void OMBREL_CDECL SetVolume(int volume) { pluginState().record.outMod->SetVolume(volume); }

void OMBREL_CDECL SetPan(int pan) { pluginState().record.outMod->SetPan(pan); }

void OMBREL_CDECL EQSet(int, char[10], int) {}

// The file name is ignored: the box describes the module of the last play, or says there is none.
// The text is built in the shared state's buffer and cut to its size.
int OMBREL_CDECL InfoBox(const char*, void* ownerWindow) {
    PluginState& state = pluginState();
    const DigitalTrackerModule* module = currentModule(state);
    if (module != nullptr) {
        std::snprintf(state.infoText, sizeof(state.infoText),
                      "Tracks: %d\nPositions: %d\nPatterns: %d\nMono: %s",
                      static_cast<int>(module->trackCount),
                      static_cast<int>(module->positionCount),
                      static_cast<int>(module->patternCount), module->panoramic ? "True" : "False");
    } else {
        std::snprintf(state.infoText, sizeof(state.infoText), "No file.");
    }
    platform::showMessageBox(ownerWindow, state.infoText, "DTM Info");
    return 0;
}

void OMBREL_CDECL GetFileInfo(const char* fileName, char* title, int* lengthMs) {
    PluginState& state = pluginState();
    if (fileName != nullptr && fileName[0] != '\0') {
        // A named file is read as a module of its own, whatever is playing.
        if (lengthMs != nullptr) {
            *lengthMs = -1000;
        }
        std::string reason;
        std::unique_ptr<DigitalTrackerModule> module =
            state.session ? state.session->loadFile(platform::hostFileName(fileName).c_str(), reason) : nullptr;
        if (title != nullptr && module) {
            copyTitle(title, *module);
        }
        return;
    }
    if (lengthMs != nullptr) {
        *lengthMs = GetLength();
    }
    if (title != nullptr && currentModule(state) != nullptr) {
        copyTitle(title, *currentModule(state));
    }
}

} // namespace ombrel
