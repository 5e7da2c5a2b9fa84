// SPDX-License-Identifier: MIT
// The entry points of the tool's media module: its parts behind plain C
// functions, every C++ failure turned into a reason at the boundary.

#include "cli/media/MediaApi.h"
#include "cli/media/ModuleParts.h"

#include <cstring>
#include <exception>
#include <new>

namespace ombrel::cli::media {

namespace {

void setReason(char* reason, size_t size, const std::string& text) {
    if (reason != nullptr && size > 0) {
        const size_t n = std::min(text.size(), size - 1);
        std::memcpy(reason, text.data(), n);
        reason[n] = '\0';
    }
}

// Runs `work`, which returns true on success or sets `why`; an exception is
// a failure with its reason.
template <class Work>
int guarded(char* reason, size_t size, Work work) noexcept {
    std::string why;
    bool ok = false;
    try {
        ok = work(why);
    } catch (const std::bad_alloc&) {
        why = "out of memory";
    } catch (const std::exception& e) {
        why = e.what();
    }
    if (!ok) {
        setReason(reason, size, why);
    }
    return ok ? 1 : 0;
}

class CSink final : public ByteSink {
public:
    explicit CSink(const OmbrelMediaSink& sink) : sink_(sink) {}
    uint64_t size() override { return sink_.size(sink_.user); }
    bool append(const void* data, size_t size) override { return sink_.append(sink_.user, data, size) != 0; }
    bool writeAt(uint64_t offset, const void* data, size_t size) override {
        return sink_.writeAt(sink_.user, offset, data, size) != 0;
    }
    size_t readAt(uint64_t offset, void* data, size_t size) override {
        return sink_.readAt(sink_.user, offset, data, size);
    }

private:
    OmbrelMediaSink sink_;
};

struct Flac {
    explicit Flac(const OmbrelMediaSink& s) : sink(s) {}
    CSink sink;
    std::unique_ptr<FlacWriter> writer;
};

void* flacOpen(const OmbrelMediaSink* sink, int rate, int bits, int level, const char* title, const char* comment,
               char* reason, size_t reasonSize) {
    Flac* flac = nullptr;
    guarded(reason, reasonSize, [&](std::string& why) {
        auto made = std::make_unique<Flac>(*sink);
        const FlacFormat format{rate, bits, level, title != nullptr ? title : "", comment != nullptr ? comment : ""};
        made->writer = openFlacWriter(made->sink, format, why);
        if (!made->writer) {
            return false;
        }
        flac = made.release();
        return true;
    });
    return flac;
}

int flacWrite(void* flac, const int16_t* frames, size_t count, char* reason, size_t reasonSize) {
    return guarded(reason, reasonSize,
                   [&](std::string& why) { return static_cast<Flac*>(flac)->writer->write(frames, count, why); });
}

int flacFinish(void* flac, char* reason, size_t reasonSize) {
    return guarded(reason, reasonSize, [&](std::string& why) { return static_cast<Flac*>(flac)->writer->finish(why); });
}

void flacClose(void* flac) { delete static_cast<Flac*>(flac); }

SoundDevice& device(void* d) { return *static_cast<SoundDevice*>(d); }

void* deviceNew() {
    try {
        return newAlsaDevice().release();
    } catch (const std::exception&) {
        return nullptr;
    }
}

void deviceFree(void* d) { delete static_cast<SoundDevice*>(d); }

int deviceOpen(void* d, const char* name, int rate, int channels, char* reason, size_t reasonSize) {
    return guarded(reason, reasonSize, [&](std::string& why) { return device(d).open(name, rate, channels, why); });
}

void deviceClose(void* d) { device(d).close(); }
int deviceIsOpen(void* d) { return device(d).isOpen() ? 1 : 0; }
int deviceRate(void* d) { return device(d).rate(); }
int deviceBufferFrames(void* d) { return device(d).bufferFrames(); }
int devicePeriodFrames(void* d) { return device(d).periodFrames(); }
int deviceWrite(void* d, const int16_t* frames, int count) { return device(d).write(frames, count) ? 1 : 0; }
int deviceDelay(void* d) { return device(d).delay(); }
void deviceKick(void* d) { device(d).kick(); }
void devicePause(void* d, int pause) { device(d).pause(pause != 0); }
void deviceDrop(void* d) { device(d).drop(); }

void listDevices(void (*each)(void* user, const char* name, const char* description), void* user) {
    try {
        for (const SoundDevice::Entry& entry : listAlsaDevices()) {
            each(user, entry.name.c_str(), entry.description.c_str());
        }
    } catch (const std::exception&) {
        // Whatever was listed stands.
    }
}

int terminfo(const char* name, int fallback) {
    try {
        return terminfoNumber(name, fallback);
    } catch (const std::exception&) {
        return fallback;
    }
}

constexpr OmbrelMediaApi kApi = {
    OMBREL_MEDIA_API_VERSION,
    flacOpen, flacWrite, flacFinish, flacClose,
    deviceNew, deviceFree, deviceOpen, deviceClose, deviceIsOpen, deviceRate, deviceBufferFrames, devicePeriodFrames,
    deviceWrite, deviceDelay, deviceKick, devicePause, deviceDrop, listDevices,
    terminfo,
};

} // namespace

} // namespace ombrel::cli::media

extern "C" __attribute__((visibility("default"))) const OmbrelMediaApi* ombrel_media_api(void) {
    return &ombrel::cli::media::kApi;
}
