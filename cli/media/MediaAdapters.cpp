// SPDX-License-Identifier: MIT
// The media module's C entry points as the commands' sound writer, sound
// device and terminfo lookup.

#include "cli/media/Media.h"
#include "cli/media/MediaApi.h"

namespace ombrel::cli {

namespace {

const OmbrelMediaApi* api = nullptr;

constexpr size_t kReasonBytes = 512;

class FlacOverApi final : public SoundWriter {
public:
    explicit FlacOverApi(OutputSink& sink) : sink_(sink) {
        cSink_.user = &sink_;
        cSink_.size = [](void* user) { return static_cast<OutputSink*>(user)->size(); };
        cSink_.append = [](void* user, const void* data, size_t size) {
            return static_cast<OutputSink*>(user)->append(data, size) ? 1 : 0;
        };
        cSink_.writeAt = [](void* user, uint64_t offset, const void* data, size_t size) {
            return static_cast<OutputSink*>(user)->writeAt(offset, data, size) ? 1 : 0;
        };
        cSink_.readAt = [](void* user, uint64_t offset, void* data, size_t size) {
            return static_cast<OutputSink*>(user)->readAt(offset, data, size);
        };
    }
    ~FlacOverApi() override {
        if (flac_ != nullptr) {
            api->flacClose(flac_);
        }
    }

    bool open(const SoundFormat& format, std::string& reason) {
        char why[kReasonBytes] = {};
        flac_ = api->flacOpen(&cSink_, format.rate, format.sample == SampleType::Pcm24 ? 24 : 16, format.level,
                              format.title.c_str(), format.comment.c_str(), why, sizeof why);
        if (flac_ == nullptr) {
            reason = sink_.failure().empty() ? why : sink_.failure();
        }
        return flac_ != nullptr;
    }

    bool write(const int16_t* frames, size_t count) override {
        return failure_.empty() && check(api->flacWrite(flac_, frames, count, why_, sizeof why_));
    }
    bool write(const float*, size_t) override {
        failure_ = "FLAC holds integer samples";
        return false;
    }
    bool finish() override { return failure_.empty() && check(api->flacFinish(flac_, why_, sizeof why_)); }
    std::string failure() const override { return sink_.failure().empty() ? failure_ : sink_.failure(); }

private:
    bool check(int ok) {
        if (ok == 0 && failure_.empty()) {
            failure_ = why_;
        }
        return ok != 0;
    }

    OutputSink& sink_;
    OmbrelMediaSink cSink_{};
    void* flac_ = nullptr;
    char why_[kReasonBytes] = {};
    std::string failure_;
};

class DeviceOverApi final : public SoundDevice {
public:
    explicit DeviceOverApi(void* device) : device_(device) {}
    ~DeviceOverApi() override { api->deviceFree(device_); }
    bool open(const std::string& name, int rate, int channels, std::string& error) override {
        char why[kReasonBytes] = {};
        const bool ok = api->deviceOpen(device_, name.c_str(), rate, channels, why, sizeof why) != 0;
        if (!ok) {
            error = why;
        }
        return ok;
    }
    void close() override { api->deviceClose(device_); }
    bool isOpen() const override { return api->deviceIsOpen(device_) != 0; }
    int rate() const override { return api->deviceRate(device_); }
    int bufferFrames() const override { return api->deviceBufferFrames(device_); }
    int periodFrames() const override { return api->devicePeriodFrames(device_); }
    bool write(const int16_t* frames, int count) override { return api->deviceWrite(device_, frames, count) != 0; }
    int delay() override { return api->deviceDelay(device_); }
    void kick() override { api->deviceKick(device_); }
    void pause(bool pause) override { api->devicePause(device_, pause ? 1 : 0); }
    void drop() override { api->deviceDrop(device_); }

private:
    void* device_;
};

std::unique_ptr<SoundWriter> openFlac(OutputSink& sink, const SoundFormat& format, std::string& reason) {
    if (!sink.seekable()) {
        reason = "a FLAC file needs a file to be written to";
        return nullptr;
    }
    auto writer = std::make_unique<FlacOverApi>(sink);
    return writer->open(format, reason) ? std::move(writer) : nullptr;
}

std::unique_ptr<SoundDevice> newDevice() {
    void* device = api->deviceNew();
    if (device == nullptr) {
        throw std::bad_alloc();
    }
    return std::make_unique<DeviceOverApi>(device);
}

std::vector<SoundDevice::Entry> listDevices() {
    std::vector<SoundDevice::Entry> entries;
    api->listDevices(
        [](void* user, const char* name, const char* description) {
            static_cast<std::vector<SoundDevice::Entry>*>(user)->push_back({name, description});
        },
        &entries);
    return entries;
}

int terminfo(const char* name, int fallback) { return api->terminfoNumber(name, fallback); }

constexpr MediaModule kModule = {openFlac, newDevice, listDevices, terminfo};

} // namespace

const MediaModule* mediaModuleOver(const OmbrelMediaApi* entryPoints) {
    api = entryPoints;
    return &kModule;
}

} // namespace ombrel::cli
