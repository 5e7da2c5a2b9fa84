// SPDX-License-Identifier: MIT
#pragma once

// The record's small entry points: boxes, file detection, pause, volume and
// pan, the equaliser, the information box and the file information query.

#include "host/OutModule.h"

namespace ombrel {

void OMBREL_CDECL Config(void* ownerWindow);
void OMBREL_CDECL About(void* ownerWindow);
int OMBREL_CDECL IsOurFile(const char* fileName);
void OMBREL_CDECL Pause();
void OMBREL_CDECL UnPause();
int OMBREL_CDECL IsPaused();
void OMBREL_CDECL SetVolume(int volume);
void OMBREL_CDECL SetPan(int pan);
void OMBREL_CDECL EQSet(int on, char data[10], int preamp);
int OMBREL_CDECL InfoBox(const char* fileName, void* ownerWindow);
void OMBREL_CDECL GetFileInfo(const char* fileName, char* title, int* lengthMs);

} // namespace ombrel
