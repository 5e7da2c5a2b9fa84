// SPDX-License-Identifier: MIT
#include "cli/play/DeviceOutput.h"

#include "cli/media/Media.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>
#include <vector>

namespace ombrel::cli {

DeviceOutput::~DeviceOutput() { close(); }

int DeviceOutput::open(int rate, int channels, int bits, int bufferLenMs, int /*prebufferMs*/) {
    close();
    lastError_.clear();
    if (bits != 16 || (channels != 1 && channels != 2) || rate <= 0) {
        lastError_ = "unsupported format (" + std::to_string(rate) + " Hz, " +
                     std::to_string(channels) + " channels, " + std::to_string(bits) + " bits)";
        return -1;
    }
    std::string error;
    if (!device_) {
        const MediaModule* media = loadMedia(error);
        if (media == nullptr) {
            lastError_ = error;
            return -1;
        }
        device_ = media->newSoundDevice();
    }
    if (!device_->open(deviceName_, rate, channels, error)) {
        lastError_ = "cannot be opened: " + error;
        return -1;
    }
    channels_ = channels;
    frameBytes_ = 2 * channels;
    const int bufferMs = std::clamp(bufferLenMs, kDefaultBufferMs, kMaxBufferMs);
    const int64_t frames = static_cast<int64_t>(rate) * bufferMs / 1000;
    ring_ = std::make_unique<RingBuffer>(static_cast<size_t>(frames * frameBytes_));
    clock_.configure(rate, frameBytes_);
    sentFrames_ = 0;
    flushRequested_ = false;
    stop_ = false;
    paused_ = false;
    underruns_ = 0;
    running_ = true;
    try {
        thread_ = threadStarter_ != nullptr ? threadStarter_(this) : std::thread([this] { run(); });
    } catch (const std::system_error& e) {
        running_ = false;
        device_->close();
        ring_.reset();
        lastError_ = std::string("cannot start the output thread: ") + e.what();
        return -1;
    }
    return bufferMs + deviceLatencyMs();
}

int DeviceOutput::deviceLatencyMs() const {
    return device_ && device_->rate() > 0 ? device_->bufferFrames() * 1000 / device_->rate() : 0;
}

void DeviceOutput::close() {
    if (!running_) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    running_ = false;
    device_->close();
    ring_.reset();
}

int DeviceOutput::write(const char* data, int length) {
    if (!running_ || data == nullptr || length <= 0) {
        return 0;
    }
    const size_t n = ring_->write(data, static_cast<size_t>(length));
    clock_.addWritten(static_cast<int64_t>(n));
    wake_.notify_one();
    return 0;
}

int DeviceOutput::canWrite() const {
    if (!running_ || holding_) {
        return 0;
    }
    const size_t room = ring_->writable();
    return static_cast<int>(room - room % static_cast<size_t>(frameBytes_));
}

int DeviceOutput::isPlaying() const {
    return running_ && clock_.pendingFrames() > 0 ? 1 : 0;
}

int DeviceOutput::pause(int pause) {
    const bool was = paused_.exchange(pause != 0);
    wake_.notify_all();
    return was ? 1 : 0;
}

void DeviceOutput::setVolume(int volume) {
    if (volume == -666) {
        return; // keep the current volume
    }
    volume_ = std::clamp(volume, 0, 255);
}

void DeviceOutput::setPan(int pan) { pan_ = std::clamp(pan, -128, 127); }

void DeviceOutput::flush(int startMs) {
    holding_ = false;
    if (!running_) {
        clock_.restart(startMs);
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    flushRequested_ = true;
    flushStartMs_ = startMs;
    wake_.notify_all();
    flushed_.wait(lock, [this] { return !flushRequested_; });
}

void DeviceOutput::scaleSamples(int16_t* samples, int frames, int channels, int volume,
                                int pan) {
    if (volume == 255 && pan == 0) {
        return;
    }
    // The volume 0..255 scales both sides; the pan fades the opposite side.
    const double gain = std::clamp(volume, 0, 255) / 255.0;
    double left = gain;
    double right = gain;
    if (channels == 2) {
        pan = std::clamp(pan, -128, 127);
        if (pan > 0) {
            left = gain * (128 - pan) / 128.0;
        } else if (pan < 0) {
            right = gain * (128 + pan) / 128.0;
        }
    }
    auto scale = [](int16_t sample, double factor) {
        return static_cast<int16_t>(std::lround(sample * factor));
    };
    for (int i = 0; i < frames; ++i) {
        if (channels == 2) {
            samples[2 * i] = scale(samples[2 * i], left);
            samples[2 * i + 1] = scale(samples[2 * i + 1], right);
        } else {
            samples[i] = scale(samples[i], gain);
        }
    }
}

void DeviceOutput::notePlayed() {
    clock_.setPlayedFrames(sentFrames_ - device_->delay());
}

void DeviceOutput::run() {
    const int chunkFrames = std::max(64, std::min(device_->periodFrames(), device_->rate() / 100));
    std::vector<int16_t> chunk(static_cast<size_t>(chunkFrames) * channels_);
    bool devicePaused = false;
    bool starved = false;
    while (true) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (stop_) {
                break;
            }
            if (flushRequested_) {
                ring_->discardAll();
                device_->drop();
                clock_.restart(flushStartMs_);
                sentFrames_ = 0;
                starved = false;
                flushRequested_ = false;
                flushed_.notify_all();
            }
        }
        if (paused_) {
            if (!devicePaused) {
                device_->pause(true);
                devicePaused = true;
            }
            notePlayed();
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(10),
                           [this] { return stop_ || flushRequested_ || !paused_; });
            continue;
        }
        if (devicePaused) {
            device_->pause(false);
            devicePaused = false;
        }
        const size_t whole = ring_->readable() / static_cast<size_t>(frameBytes_);
        const size_t bytes =
            ring_->read(chunk.data(), std::min(whole, static_cast<size_t>(chunkFrames)) *
                                          static_cast<size_t>(frameBytes_));
        const int frames = static_cast<int>(bytes / static_cast<size_t>(frameBytes_));
        if (frames == 0) {
            // Nothing to play: let a short tail start, keep the played count
            // current, and wait for more.
            if (sentFrames_ > 0) {
                device_->kick();
            }
            notePlayed();
            if (sentFrames_ > 0 && device_->delay() == 0) {
                starved = true;
            }
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(5), [this] {
                return stop_ || flushRequested_ || paused_ || ring_->readable() > 0;
            });
            continue;
        }
        if (starved) {
            underruns_.fetch_add(1);
            starved = false;
        }
        scaleSamples(chunk.data(), frames, channels_, volume_.load(), pan_.load());
        if (!device_->write(chunk.data(), frames)) {
            // The device is gone: count the audio as played so that the
            // song still comes to its end.
            sentFrames_ += frames;
            clock_.setPlayedFrames(sentFrames_);
            std::this_thread::sleep_for(std::chrono::milliseconds(frames * 1000 / device_->rate()));
            continue;
        }
        sentFrames_ += frames;
        notePlayed();
    }
}

} // namespace ombrel::cli
