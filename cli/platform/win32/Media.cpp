// SPDX-License-Identifier: MIT
// The media parts on Windows, linked into the tool: the sound device through
// WinMM, the console's size in place of terminfo. No FLAC library builds for
// Windows from the system's packages, so a FLAC output is refused with a
// reason.

#include "cli/media/Media.h"
#include "cli/platform/win32/WinmmDevice.h"

namespace ombrel::cli {

namespace {

std::unique_ptr<SoundWriter> refuseFlac(OutputSink&, const SoundFormat&, std::string& reason) {
    reason = "this Windows build of ombrel writes no FLAC files (render to a .wav)";
    return nullptr;
}

std::unique_ptr<SoundDevice> newDevice() { return std::make_unique<WinmmDevice>(); }

int terminfoNumber(const char*, int fallback) { return fallback; }

constexpr MediaModule kModule = {refuseFlac, newDevice, WinmmDevice::list, terminfoNumber};

} // namespace

const MediaModule* loadMedia(std::string&) { return &kModule; }

} // namespace ombrel::cli
