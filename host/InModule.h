// SPDX-License-Identifier: MIT
#pragma once

// The record an input plug-in hands to the media player. The player reads
// it as consecutive 4-byte fields on 32-bit Windows (ints and pointers, in
// this order), and every function pointer uses the C calling convention.
// The plug-in fills in its description, file types and entry points; the
// host fills in its window, instance, visualisation, DSP and output fields.

#include "host/OutModule.h"

namespace ombrel {

struct In_Module {
    int version;        // 0x100
    char* description;
    void* hMainWindow;  // filled in by the host
    void* hDllInstance; // filled in by the host
    char* FileExtensions; // "EXT\0Description\0" pairs, ended by an empty string
    int is_seekable;
    int UsesOutputPlug;

    void(OMBREL_CDECL* Config)(void* hwndParent);
    void(OMBREL_CDECL* About)(void* hwndParent);
    void(OMBREL_CDECL* Init)();
    void(OMBREL_CDECL* Quit)();
    void(OMBREL_CDECL* GetFileInfo)(const char* file, char* title, int* length_in_ms);
    int(OMBREL_CDECL* InfoBox)(const char* file, void* hwndParent);
    int(OMBREL_CDECL* IsOurFile)(const char* fn);
    int(OMBREL_CDECL* Play)(const char* fn);
    void(OMBREL_CDECL* Pause)();
    void(OMBREL_CDECL* UnPause)();
    int(OMBREL_CDECL* IsPaused)();
    void(OMBREL_CDECL* Stop)();
    int(OMBREL_CDECL* GetLength)();
    int(OMBREL_CDECL* GetOutputTime)();
    void(OMBREL_CDECL* SetOutputTime)(int time_in_ms);
    void(OMBREL_CDECL* SetVolume)(int volume);
    void(OMBREL_CDECL* SetPan)(int pan);

    // Filled in by the host.
    void(OMBREL_CDECL* SAVSAInit)(int maxlatency_in_ms, int srate);
    void(OMBREL_CDECL* SAVSADeInit)();
    void(OMBREL_CDECL* SAAddPCMData)(void* PCMData, int nch, int bps, int timestamp);
    int(OMBREL_CDECL* SAGetMode)();
    int(OMBREL_CDECL* SAAdd)(void* data, int timestamp, int csa);
    void(OMBREL_CDECL* VSAAddPCMData)(void* PCMData, int nch, int bps, int timestamp);
    int(OMBREL_CDECL* VSAGetMode)(int* specNch, int* waveNch);
    int(OMBREL_CDECL* VSAAdd)(void* data, int timestamp);
    void(OMBREL_CDECL* VSASetInfo)(int srate, int nch);
    int(OMBREL_CDECL* dsp_isactive)();
    int(OMBREL_CDECL* dsp_dosamples)(short* samples, int numsamples, int bps, int nch, int srate);

    // Filled in by the plug-in.
    void(OMBREL_CDECL* EQSet)(int on, char data[10], int preamp);

    // Filled in by the host.
    void(OMBREL_CDECL* SetInfo)(int bitrate, int srate, int stereo, int synched);
    Out_Module* outMod;
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(In_Module) == 38 * 4, "In_Module must be 38 four-byte fields");
#endif

} // namespace ombrel
