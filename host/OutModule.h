// SPDX-License-Identifier: MIT
#pragma once

// The host's output plug-in record as an input plug-in sees it. On 32-bit
// Windows it is consecutive 4-byte fields (ints and pointers, in this order),
// every function pointer with the C calling convention.

// Function pointers in the host records use the C calling convention.
#if defined(_WIN32)
#define OMBREL_CDECL __cdecl
#else
#define OMBREL_CDECL
#endif

namespace ombrel {

struct Out_Module {
    int version;
    char* description;
    int id;
    void* hMainWindow;
    void* hDllInstance;

    void(OMBREL_CDECL* Config)(void* hwndParent);
    void(OMBREL_CDECL* About)(void* hwndParent);
    void(OMBREL_CDECL* Init)();
    void(OMBREL_CDECL* Quit)();
    // Returns the output's latency in ms, or a value below 0 on failure.
    int(OMBREL_CDECL* Open)(int samplerate, int numchannels, int bitspersamp, int bufferlenms,
                            int prebufferms);
    void(OMBREL_CDECL* Close)();
    int(OMBREL_CDECL* Write)(char* buf, int len);
    int(OMBREL_CDECL* CanWrite)();  // bytes the output accepts now
    int(OMBREL_CDECL* IsPlaying)(); // non-zero while written audio still plays
    int(OMBREL_CDECL* Pause)(int pause);
    void(OMBREL_CDECL* SetVolume)(int volume);
    void(OMBREL_CDECL* SetPan)(int pan);
    void(OMBREL_CDECL* Flush)(int t);
    int(OMBREL_CDECL* GetOutputTime)();
    int(OMBREL_CDECL* GetWrittenTime)();
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(Out_Module) == 20 * 4, "Out_Module must be 20 four-byte fields");
#endif

} // namespace ombrel
