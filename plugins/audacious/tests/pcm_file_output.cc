// SPDX-License-Identifier: MIT
// An Audacious output plug-in for tests: writes the 16-bit PCM it gets,
// raw, to the file named by OMBREL_AUD_PCM, as fast as it comes.
// - open_audio starts the file anew, flush (a seek) too, so the file holds
//   what was played since the last start or seek;
// - close_audio touches "<file>.closed", which the test waits for;
// - while the file named by OMBREL_AUD_HOLD exists nothing is taken, so a
//   test can seek before the song has run away.

#include <libaudcore/audstrings.h>
#include <libaudcore/plugin.h>
#include <libaudcore/runtime.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

class PcmFileOutput : public OutputPlugin {
public:
    static constexpr PluginInfo info = {"Ombrel test PCM file output", "ombrel", nullptr, nullptr, 0};
    constexpr PcmFileOutput() : OutputPlugin(info, 10) {}

    StereoVolume get_volume() override { return {100, 100}; }
    void set_volume(StereoVolume) override {}

    bool open_audio(int format, int rate, int channels, String& error) override
    {
        if (format != FMT_S16_NE || rate != 44100 || channels != 2) {
            error = String(str_printf("the test output takes 44100 Hz 16-bit stereo, not format %d, %d Hz, %d "
                                      "channels",
                                      format, rate, channels));
            return false;
        }
        const char* path = std::getenv("OMBREL_AUD_PCM");
        if (path == nullptr) {
            error = String("OMBREL_AUD_PCM is not set");
            return false;
        }
        path_ = path;
        const char* hold = std::getenv("OMBREL_AUD_HOLD");
        hold_ = hold != nullptr ? hold : "";
        return restart();
    }

    void close_audio() override
    {
        if (file_ != nullptr) {
            std::fclose(file_);
            file_ = nullptr;
        }
        if (FILE* marker = std::fopen((path_ + ".closed").c_str(), "w")) {
            std::fclose(marker);
        }
    }

    void period_wait() override
    {
        while (held() && !flushed_.exchange(false)) {
            usleep(5000);
        }
    }

    int write_audio(const void* data, int size) override
    {
        if (held() || file_ == nullptr) {
            return 0;
        }
        return int(std::fwrite(data, 1, size_t(size), file_));
    }

    void drain() override
    {
        if (file_ != nullptr) {
            std::fflush(file_);
        }
    }
    int get_delay() override { return 0; }
    void pause(bool) override {}

    void flush() override
    {
        restart();
        flushed_ = true;
    }

private:
    bool restart()
    {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
        file_ = std::fopen(path_.c_str(), "wb");
        return file_ != nullptr;
    }
    bool held() const
    {
        struct stat st;
        return !hold_.empty() && stat(hold_.c_str(), &st) == 0;
    }

    std::string path_;
    std::string hold_;
    FILE* file_ = nullptr;
    std::atomic<bool> flushed_{false};
};

LIBAUDCORE_PUBLIC PcmFileOutput aud_plugin_instance;
