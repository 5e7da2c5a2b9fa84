// SPDX-License-Identifier: MIT
#pragma once

// The plug-in DLL's one export: the address of its In_Module record, the
// same record on every call.

#include "host/InModule.h"

#if defined(_WIN32)
#define OMBREL_EXPORT __declspec(dllexport)
#else
#define OMBREL_EXPORT __attribute__((visibility("default")))
#endif

extern "C" OMBREL_EXPORT ombrel::In_Module* OMBREL_CDECL winampGetInModule2();
