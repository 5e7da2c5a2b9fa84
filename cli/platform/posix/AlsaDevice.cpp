// SPDX-License-Identifier: MIT
#include "cli/platform/posix/AlsaDevice.h"

#include "cli/media/ModuleParts.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace ombrel::cli {

namespace {

// ALSA prints its own diagnostics to stderr; the caller reports the
// failure in one line of its own instead.
void quietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

void silenceAlsa() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(quietAlsaErrors); });
}

// Frames of the device buffer asked for: 40 ms keeps pause and seek quick.
constexpr unsigned kDeviceLatencyUs = 40000;

} // namespace

std::vector<AlsaDevice::Entry> AlsaDevice::list() {
    silenceAlsa();
    std::vector<Entry> entries;
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || hints == nullptr) {
        return entries;
    }
    for (void** hint = hints; *hint != nullptr; ++hint) {
        char* name = snd_device_name_get_hint(*hint, "NAME");
        char* description = snd_device_name_get_hint(*hint, "DESC");
        char* io = snd_device_name_get_hint(*hint, "IOID");
        const bool output = io == nullptr || std::string(io) == "Output";
        if (name != nullptr && output) {
            Entry entry{name, description != nullptr ? description : ""};
            for (char& c : entry.description) {
                if (c == '\n') {
                    c = ' ';
                }
            }
            entries.push_back(std::move(entry));
        }
        std::free(name);
        std::free(description);
        std::free(io);
    }
    snd_device_name_free_hint(hints);
    return entries;
}

AlsaDevice::~AlsaDevice() { close(); }

bool AlsaDevice::open(const std::string& name, int rate, int channels, std::string& error) {
    close();
    silenceAlsa();
    rate_ = rate;
    channels_ = channels;
    int result = snd_pcm_open(&pcm_, name.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (result < 0) {
        pcm_ = nullptr;
        error = result == -ENOENT ? "no such device (see 'ombrel devices')" : snd_strerror(result);
        return false;
    }
    result = snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED,
                                static_cast<unsigned>(channels), static_cast<unsigned>(rate),
                                1, kDeviceLatencyUs);
    if (result < 0) {
        error = snd_strerror(result);
        close();
        return false;
    }
    snd_pcm_uframes_t buffer = 0;
    snd_pcm_uframes_t period = 0;
    snd_pcm_get_params(pcm_, &buffer, &period);
    bufferFrames_ = static_cast<int>(buffer);
    periodFrames_ = static_cast<int>(std::max<snd_pcm_uframes_t>(period, 1));

    // Start as soon as one period is queued, not only when the buffer is full.
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    if (snd_pcm_sw_params_current(pcm_, sw) == 0) {
        snd_pcm_sw_params_set_start_threshold(pcm_, sw, period);
        snd_pcm_sw_params(pcm_, sw);
    }

    paced_ = snd_pcm_type(pcm_) == SND_PCM_TYPE_NULL;
    pacerPaused_ = false;
    pacedQueued_ = 0.0;
    pacedLast_ = std::chrono::steady_clock::now();
    hardwarePaused_ = false;
    droppedForPause_ = false;
    return true;
}

void AlsaDevice::close() {
    if (pcm_ != nullptr) {
        snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
        pcm_ = nullptr;
    }
}

void AlsaDevice::advancePacer() {
    const auto now = std::chrono::steady_clock::now();
    if (!pacerPaused_) {
        const double seconds = std::chrono::duration<double>(now - pacedLast_).count();
        pacedQueued_ = std::max(0.0, pacedQueued_ - seconds * rate_);
    }
    pacedLast_ = now;
}

bool AlsaDevice::write(const int16_t* frames, int count) {
    if (pcm_ == nullptr) {
        return false;
    }
    if (paced_) {
        // Wait until the imaginary buffer has room, then let ALSA have the
        // frames too, as a real device would.
        advancePacer();
        const double excess = pacedQueued_ + count - bufferFrames_;
        if (excess > 0) {
            std::this_thread::sleep_for(std::chrono::duration<double>(excess / rate_));
            advancePacer();
        }
        pacedQueued_ += count;
    }
    int done = 0;
    while (done < count) {
        const snd_pcm_sframes_t n =
            snd_pcm_writei(pcm_, frames + static_cast<size_t>(done) * channels_,
                           static_cast<snd_pcm_uframes_t>(count - done));
        if (n >= 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n == -EAGAIN) {
            snd_pcm_wait(pcm_, 10);
            continue;
        }
        if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) {
            return false;
        }
    }
    return true;
}

int AlsaDevice::delay() {
    if (pcm_ == nullptr) {
        return 0;
    }
    if (paced_) {
        advancePacer();
        return static_cast<int>(pacedQueued_ + 0.5);
    }
    const snd_pcm_state_t state = snd_pcm_state(pcm_);
    if (state == SND_PCM_STATE_XRUN || state == SND_PCM_STATE_SETUP) {
        return 0; // everything queued has been played (or dropped)
    }
    snd_pcm_sframes_t frames = 0;
    if (snd_pcm_delay(pcm_, &frames) < 0 || frames < 0) {
        return 0;
    }
    return static_cast<int>(frames);
}

void AlsaDevice::kick() {
    if (pcm_ == nullptr || paced_ || snd_pcm_state(pcm_) != SND_PCM_STATE_PREPARED) {
        return;
    }
    snd_pcm_sframes_t queued = 0;
    if (snd_pcm_delay(pcm_, &queued) == 0 && queued > 0) {
        snd_pcm_start(pcm_);
    }
}

void AlsaDevice::pause(bool pause) {
    if (pcm_ == nullptr) {
        return;
    }
    if (paced_) {
        advancePacer();
        pacerPaused_ = pause;
        return;
    }
    if (pause) {
        if (snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING && snd_pcm_pause(pcm_, 1) == 0) {
            hardwarePaused_ = true;
        } else {
            // A device that cannot pause loses the few milliseconds it holds.
            snd_pcm_drop(pcm_);
            droppedForPause_ = true;
        }
        return;
    }
    if (hardwarePaused_) {
        if (snd_pcm_pause(pcm_, 0) < 0) {
            snd_pcm_drop(pcm_);
            snd_pcm_prepare(pcm_);
        }
        hardwarePaused_ = false;
    }
    if (droppedForPause_) {
        snd_pcm_prepare(pcm_);
        droppedForPause_ = false;
    }
}

void AlsaDevice::drop() {
    if (pcm_ == nullptr) {
        return;
    }
    if (paced_) {
        pacedQueued_ = 0.0;
        pacedLast_ = std::chrono::steady_clock::now();
        return;
    }
    snd_pcm_drop(pcm_);
    snd_pcm_prepare(pcm_);
    hardwarePaused_ = false;
    droppedForPause_ = false;
}

std::unique_ptr<SoundDevice> media::newAlsaDevice() { return std::make_unique<AlsaDevice>(); }

std::vector<SoundDevice::Entry> media::listAlsaDevices() { return AlsaDevice::list(); }

} // namespace ombrel::cli
