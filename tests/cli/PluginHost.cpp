// SPDX-License-Identifier: MIT
#include "PluginHost.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace ombrel::test {

PluginHost* PluginHost::active_ = nullptr;

PluginHost::PluginHost(In_Module* record, Out_Module* output, Hooks hooks)
    : record_(record), hooks_(std::move(hooks)) {
    if (active_ != nullptr) {
        std::fprintf(stderr, "ombrel: only one plug-in host at a time\n");
        std::abort();
    }
    active_ = this;

    window_.messageBox = windowMessageBox;
    window_.postMessage = windowPostMessage;
    window_.context = this;

    record_->hMainWindow = &window_;
    record_->hDllInstance = nullptr;
    record_->SAVSAInit = saVsaInit;
    record_->SAVSADeInit = saVsaDeInit;
    record_->SAAddPCMData = saAddPcmData;
    record_->SAGetMode = saGetMode;
    record_->SAAdd = saAdd;
    record_->VSAAddPCMData = vsaAddPcmData;
    record_->VSAGetMode = vsaGetMode;
    record_->VSAAdd = vsaAdd;
    record_->VSASetInfo = vsaSetInfo;
    record_->dsp_isactive = dspIsActive;
    record_->dsp_dosamples = dspDoSamples;
    record_->SetInfo = setInfo;
    record_->outMod = output;
    if (output != nullptr) {
        output->hMainWindow = &window_;
        output->hDllInstance = nullptr;
    }
    record_->Init();
}

PluginHost::~PluginHost() {
    stop();
    record_->Quit();
    active_ = nullptr;
}

int PluginHost::play(const std::string& path) {
    stop();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        endOfFile_ = false;
    }
    int result = record_->Play(path.c_str());
    playing_ = result == 0;
    return result;
}

void PluginHost::stop() {
    if (playing_) {
        record_->Stop();
        playing_ = false;
    }
}

void PluginHost::pause() { record_->Pause(); }
void PluginHost::unpause() { record_->UnPause(); }
bool PluginHost::paused() { return record_->IsPaused() != 0; }
void PluginHost::seek(int ms) { record_->SetOutputTime(ms); }
int PluginHost::lengthMs() { return record_->GetLength(); }
int PluginHost::outputTimeMs() { return record_->GetOutputTime(); }
void PluginHost::setVolume(int volume) { record_->SetVolume(volume); }
void PluginHost::setPan(int pan) { record_->SetPan(pan); }
void PluginHost::config() { record_->Config(&window_); }
void PluginHost::about() { record_->About(&window_); }
int PluginHost::infoBox(const char* path) { return record_->InfoBox(path, &window_); }

PluginHost::FileInfo PluginHost::fileInfo(const char* path) {
    // A marker in the first byte tells whether the plug-in wrote a title.
    char title[256];
    title[0] = '\x01';
    title[1] = '\0';
    FileInfo info;
    info.lengthMs = 0;
    record_->GetFileInfo(path, title, &info.lengthMs);
    title[sizeof(title) - 1] = '\0';
    info.titleSet = !(title[0] == '\x01' && title[1] == '\0');
    if (info.titleSet) {
        info.title = title;
    }
    return info;
}

bool PluginHost::endOfFile() {
    std::lock_guard<std::mutex> lock(mutex_);
    return endOfFile_;
}

bool PluginHost::waitForEndOfFile(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (timeoutMs < 0) {
        endOfFileSignal_.wait(lock, [this] { return endOfFile_; });
        return true;
    }
    return endOfFileSignal_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                     [this] { return endOfFile_; });
}

void OMBREL_CDECL PluginHost::saVsaInit(int, int) {}
void OMBREL_CDECL PluginHost::saVsaDeInit() {}

void OMBREL_CDECL PluginHost::saAddPcmData(void* pcm, int channels, int bits, int timestamp) {
    if (active_ != nullptr && active_->hooks_.visualisation) {
        active_->hooks_.visualisation(pcm, channels, bits, timestamp);
    }
}

int OMBREL_CDECL PluginHost::saGetMode() { return 0; }
int OMBREL_CDECL PluginHost::saAdd(void*, int, int) { return 0; }

void OMBREL_CDECL PluginHost::vsaAddPcmData(void* pcm, int channels, int bits, int timestamp) {
    if (active_ != nullptr && active_->hooks_.visualisation) {
        active_->hooks_.visualisation(pcm, channels, bits, timestamp);
    }
}

int OMBREL_CDECL PluginHost::vsaGetMode(int* specChannels, int* waveChannels) {
    if (specChannels != nullptr) {
        *specChannels = 0;
    }
    if (waveChannels != nullptr) {
        *waveChannels = 0;
    }
    return 0;
}

int OMBREL_CDECL PluginHost::vsaAdd(void*, int) { return 0; }
void OMBREL_CDECL PluginHost::vsaSetInfo(int, int) {}

int OMBREL_CDECL PluginHost::dspIsActive() {
    return active_ != nullptr && active_->hooks_.dsp ? 1 : 0;
}

int OMBREL_CDECL PluginHost::dspDoSamples(short* samples, int frames, int bits, int channels,
                                          int rate) {
    if (active_ != nullptr && active_->hooks_.dsp) {
        return active_->hooks_.dsp(samples, frames, bits, channels, rate);
    }
    return frames;
}

void OMBREL_CDECL PluginHost::setInfo(int, int, int, int) {}

void PluginHost::windowMessageBox(platform::PortableWindow* self, const char* text,
                                  const char* caption) {
    auto* host = static_cast<PluginHost*>(self->context);
    if (host->hooks_.messageBox) {
        host->hooks_.messageBox(text, caption);
    }
}

void PluginHost::windowPostMessage(platform::PortableWindow* self, uint32_t message, uintptr_t,
                                   intptr_t) {
    auto* host = static_cast<PluginHost*>(self->context);
    if (message == kEndOfFileMessage) {
        std::lock_guard<std::mutex> lock(host->mutex_);
        host->endOfFile_ = true;
        host->endOfFileSignal_.notify_all();
    }
}

} // namespace ombrel::test
