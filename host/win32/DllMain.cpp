// SPDX-License-Identifier: MIT
// Entry point of in_ombrel.dll. The plug-in needs nothing at load or unload:
// the host asks winampGetInModule2 for the record and calls Init and Quit.

extern "C" int __stdcall DllMain(void* instance, unsigned long reason, void* reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return 1;
}
