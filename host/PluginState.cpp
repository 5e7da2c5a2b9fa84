// SPDX-License-Identifier: MIT
#include "host/PluginState.h"

#include "host/EntryPoints.h"
#include "host/PlaybackControl.h"
#include "host/PluginExport.h"

namespace ombrel {

namespace {

// Static storage: the record keeps bare pointers to these arrays.
char description[] = "Ombrel v1.0(x86)";
// "DTM", its description, and the empty string that ends the list.
char fileExtensions[] = "DTM\0DTM Audio File (*.DTM)\0";

} // namespace

// The braces value-initialise the record before the assignments below.
PluginState::PluginState() : record{} {
    record.version = 0x100;
    record.description = description;
    // The host fills in both handles before it calls Init.
    record.hMainWindow = nullptr;
    record.hDllInstance = nullptr;
    record.FileExtensions = fileExtensions;
    record.is_seekable = 1;
    record.UsesOutputPlug = 1;
    record.Config = Config;
    record.About = About;
    record.Init = Init;
    record.Quit = Quit;
    record.GetFileInfo = GetFileInfo;
    record.InfoBox = InfoBox;
    record.IsOurFile = IsOurFile;
    record.Play = Play;
    record.Pause = Pause;
    record.UnPause = UnPause;
    record.IsPaused = IsPaused;
    record.Stop = Stop;
    record.GetLength = GetLength;
    record.GetOutputTime = GetOutputTime;
    record.SetOutputTime = SetOutputTime;
    record.SetVolume = SetVolume;
    record.SetPan = SetPan;
    record.EQSet = EQSet;
}

PluginState& pluginState() {
    // Built once, on the first call, even if threads race; the record's address then stays the
    // same.
    static PluginState state;
    return state;
}

} // namespace ombrel

// C linkage keeps the name unmangled for the host's lookup by name.
extern "C" ombrel::In_Module* OMBREL_CDECL winampGetInModule2() {
    return &ombrel::pluginState().record;
}
