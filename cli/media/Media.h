// SPDX-License-Identifier: MIT
#pragma once

// The tool's media module: the parts that link the sound-file codecs
// (libsndfile, for FLAC), the sound device (ALSA) and terminfo. Only the
// commands that need them load it (a FLAC output, play, devices), so that
// the others start without loading those libraries. It is a module of the
// tool's own (ombrel-media.so beside the tool, or in its library folder),
// linked against them as any program is, so that packaging tools still
// work out what it depends on; tests link it in.

#include "cli/platform/SoundDevice.h"
#include "cli/render/SoundWriter.h"

#include <memory>
#include <string>
#include <vector>

namespace ombrel::cli {

struct MediaModule {
    // A FLAC writer on the sink (which must be seekable); null with the
    // reason.
    std::unique_ptr<SoundWriter> (*openFlacWriter)(OutputSink& sink, const SoundFormat& format, std::string& reason);
    std::unique_ptr<SoundDevice> (*newSoundDevice)();
    // The playback devices the system knows of.
    std::vector<SoundDevice::Entry> (*listSoundDevices)();
    // A number of the terminal's terminfo entry ("cols", "lines"), or the
    // fallback.
    int (*terminfoNumber)(const char* name, int fallback);
};

// The media module, loaded on the first call; null with the reason when it
// cannot be loaded.
const MediaModule* loadMedia(std::string& reason);

// The module's parts (cli/media, and the system's side of the sound
// device and the terminal).
std::unique_ptr<SoundWriter> openFlacWriter(OutputSink& sink, const SoundFormat& format, std::string& reason);
std::unique_ptr<SoundDevice> newAlsaDevice();
std::vector<SoundDevice::Entry> listAlsaDevices();
int terminfoNumber(const char* name, int fallback);

} // namespace ombrel::cli

// The module's one entry point.
extern "C" const ombrel::cli::MediaModule* ombrel_media_module();
