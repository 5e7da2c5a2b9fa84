// SPDX-License-Identifier: MIT
#pragma once

// The tool's media module, as the commands use it: the parts that link the
// sound-file codecs (libsndfile, for FLAC), the sound device (ALSA) and
// terminfo. Only the commands that need them load it (a FLAC output, play,
// devices), so that the others start without those libraries. It is a
// module of the tool's own (ombrel-media.so in the tool's library folder,
// or beside the tool in the build tree), linked against them as any program
// is, so that packaging tools still work out what it depends on; its entry
// points are plain C (MediaApi.h). Tests link it in.

#include "cli/platform/SoundDevice.h"
#include "cli/render/SoundWriter.h"

#include <memory>
#include <string>
#include <vector>

struct OmbrelMediaApi;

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

// The commands' view of the module's C entry points (the module loaded).
const MediaModule* mediaModuleOver(const OmbrelMediaApi* api);

} // namespace ombrel::cli
