// SPDX-License-Identifier: MIT
#pragma once

// The playback entry points of the record and the decode thread.

#include "host/OutModule.h"

namespace ombrel {

void OMBREL_CDECL Init();
void OMBREL_CDECL Quit();
// 0: playing; 1: the file cannot be played.
int OMBREL_CDECL Play(const char* fileName);
void OMBREL_CDECL Stop();
int OMBREL_CDECL GetLength();
int OMBREL_CDECL GetOutputTime();
void OMBREL_CDECL SetOutputTime(int timeMs);

// The decode thread: renders blocks into the output, performs seeks,
// drains the output at the song's end and posts the end-of-file message.
int runDecodeThread(void* unused);

} // namespace ombrel
