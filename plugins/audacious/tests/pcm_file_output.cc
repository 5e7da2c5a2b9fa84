// SPDX-License-Identifier: MIT
// An Audacious output plug-in for tests: writes the 16-bit PCM it gets,
// raw, to the file named by OMBREL_AUD_PCM, as fast as it comes.
// - open_audio starts the file anew, flush (a seek) too, so the file holds
//   what was played since the last start or seek;
// - close_audio touches "<file>.closed", which the test waits for;
// - while the file named by OMBREL_AUD_HOLD exists nothing is taken, so a
//   test can seek before the song has run away;
// - when the file named by OMBREL_AUD_SET holds "NAME=VALUE,...@BYTES" as
//   the output opens, it sets the input plug-in's settings (section
//   "ombrel") as its preferences would, once the bytes taken since reach
//   BYTES: the input plug-in's write that brought them returns after that,
//   so it renders its next block with them.

#include <libaudcore/audstrings.h>
#include <libaudcore/plugin.h>
#include <libaudcore/runtime.h>

#include <algorithm>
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
        settings_.clear();
        const char* set = std::getenv("OMBREL_AUD_SET");
        if (FILE* file = set != nullptr ? std::fopen(set, "r") : nullptr) {
            char line[256] = "";
            settings_ = std::fgets(line, sizeof line, file) != nullptr ? line : "";
            std::fclose(file);
        }
        const size_t at = settings_.rfind('@');
        set_at_ = at == std::string::npos ? 0 : std::strtoll(settings_.c_str() + at + 1, nullptr, 10);
        settings_ = settings_.substr(0, at);
        taken_ = 0;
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
        const int taken = int(std::fwrite(data, 1, size_t(size), file_));
        taken_ += taken;
        if (!settings_.empty() && taken_ >= set_at_) {
            apply_settings();
        }
        return taken;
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
    void apply_settings()
    {
        for (size_t from = 0; from < settings_.size();) {
            const size_t comma = std::min(settings_.find(',', from), settings_.size());
            const std::string setting = settings_.substr(from, comma - from);
            const size_t equals = setting.find('=');
            aud_set_int("ombrel", setting.substr(0, equals).c_str(), std::atoi(setting.c_str() + equals + 1));
            from = comma + 1;
        }
        settings_.clear();
    }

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
    std::string settings_; // to set once taken_ reaches set_at_
    int64_t set_at_ = 0;
    int64_t taken_ = 0;
    FILE* file_ = nullptr;
    std::atomic<bool> flushed_{false};
};

LIBAUDCORE_PUBLIC PcmFileOutput aud_plugin_instance;
