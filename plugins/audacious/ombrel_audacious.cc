// SPDX-License-Identifier: MIT
// An Audacious input plug-in for DTM modules (also packed with Pack-Ice) on
// libombrel: recognised by content (the library's probe), title, length and
// the module's details for the playlist and the song-info window, playback
// with seeking at 44100 Hz, 16-bit stereo, the loader's reason for a file it
// refuses, and two settings in its preferences: the stereo separation and
// the repeats of the song's loop.

#include <libaudcore/i18n.h>
#include <libaudcore/interface.h>
#include <libaudcore/plugin.h>
#include <libaudcore/preferences.h>
#include <libaudcore/runtime.h>
#include <libaudcore/audstrings.h>
#include <ombrel/ombrel.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr size_t kFramesPerBlock = 1024;
// The largest file the library takes by default, packed or not.
constexpr int kMaxFileBytes = 64 << 20;
constexpr int kReadBytes = 1 << 16;

// The settings, in Audacious' configuration (section "ombrel"), set in the
// plug-in's preferences; values outside the preferences' ranges are taken
// as the nearest within them.
constexpr const char* kSection = "ombrel";
constexpr const char* kSeparationKey = "stereo_separation";
constexpr const char* kRepeatsKey = "repeats";
constexpr int kMostRepeats = 100;
constexpr const char* const kDefaults[] = {kSeparationKey, "100", kRepeatsKey, "0", nullptr};

struct Settings {
    int separation = 100; // per cent
    int repeats = 0;      // OMBREL_REPEAT_FOREVER or more

    static Settings read()
    {
        Settings settings;
        settings.separation = std::clamp(aud_get_int(kSection, kSeparationKey), OMBREL_MIN_SEPARATION,
                                         OMBREL_MAX_SEPARATION);
        settings.repeats = std::clamp(aud_get_int(kSection, kRepeatsKey), OMBREL_REPEAT_FOREVER, kMostRepeats);
        return settings;
    }
};

constexpr PreferencesWidget kWidgets[] = {
    WidgetSpin(N_("Stereo separation:"), WidgetInt(kSection, kSeparationKey),
               {OMBREL_MIN_SEPARATION, OMBREL_MAX_SEPARATION, 5, N_("% (0: mono, 100: as the song pans)")}),
    WidgetSpin(N_("Repeats of the song's loop:"), WidgetInt(kSection, kRepeatsKey),
               {OMBREL_REPEAT_FOREVER, kMostRepeats, 1, N_("(-1: for ever)")}),
};
constexpr PluginPreferences kPreferences = {{kWidgets}, nullptr, nullptr, nullptr};

// One song held while the plug-in uses it.
class Song {
public:
    ~Song() { ombrel_close(song_); }
    ombrel_song* get() const { return song_; }
    const std::string& reason() const { return reason_; }

    // Reads the file up to one byte past the largest the library takes, so
    // that the library refuses any file it cannot play with its reason, and
    // opens it to play its loop `repeats` more times.
    bool open(VFSFile& file, int repeats)
    {
        if (file.fseek(0, VFS_SEEK_SET) != 0) {
            reason_ = "cannot read the file";
            return false;
        }
        Index<char> data;
        while (data.len() <= kMaxFileBytes) {
            const int have = data.len();
            const int want = std::min(kReadBytes, kMaxFileBytes + 1 - have);
            data.insert(have, want);
            const int got = int(std::clamp<int64_t>(file.fread(data.begin() + have, 1, want), 0, want));
            data.remove(have + got, want - got);
            if (got < want) {
                break;
            }
        }
        ombrel_settings settings;
        ombrel_settings_init(&settings);
        settings.repeats = repeats;
        char why[256] = "";
        if (ombrel_open_memory(data.begin(), size_t(data.len()), &settings, &song_, why, sizeof why) != OMBREL_OK) {
            reason_ = why;
            return false;
        }
        return true;
    }

private:
    ombrel_song* song_ = nullptr;
    std::string reason_;
};

void describe(const Song& song, Tuple& tuple)
{
    ombrel_info info;
    ombrel_get_info(song.get(), &info);
    if (info.title[0] != '\0') {
        tuple.set_str(Tuple::Title, info.title);
    }
    double ms = ombrel_length_ms(song.get());
    if (ms >= 0) {
        // Whole milliseconds, cut as `ombrel info` and the media player's
        // plug-in cut them.
        tuple.set_int(Tuple::Length, int(ms));
    }
    tuple.set_str(Tuple::Codec, info.packed ? "Digital Tracker module (Pack-Ice)" : "Digital Tracker module");
    tuple.set_str(Tuple::Quality, str_printf("%d tracks, stereo, 44 kHz", info.tracks));
    tuple.set_int(Tuple::Channels, 2);
    // The song-info window shows the comment: the module's layout, then
    // its instruments by number and name, as a tracker lists them.
    std::string details = std::to_string(info.tracks) + " tracks, " + std::to_string(info.positions) +
                          " positions, " + std::to_string(info.patterns) + " patterns, " +
                          std::to_string(info.instruments) + " instruments; speed " + std::to_string(info.speed) +
                          ", tempo " + std::to_string(info.tempo);
    for (int i = 0; i < info.instruments; ++i) {
        ombrel_instrument instrument;
        if (ombrel_get_instrument(song.get(), i, &instrument) != OMBREL_OK) {
            continue;
        }
        char number[16];
        std::snprintf(number, sizeof number, "\n%02d ", i + 1);
        details += number;
        details += instrument.name;
    }
    tuple.set_str(Tuple::Comment, details.c_str());
}

} // namespace

class OmbrelInput : public InputPlugin {
public:
    static constexpr const char* about = N_("Plays Digital Tracker (DTM) modules, also packed with Pack-Ice, "
                                            "with libombrel.");
    static constexpr const char* const exts[] = {"dtm", nullptr};
    static constexpr const char* const mimes[] = {"audio/x-dtm", nullptr};
    static constexpr PluginInfo info = {N_("Ombrel DTM Decoder"), "ombrel", about, &kPreferences, 0};

    constexpr OmbrelInput() : InputPlugin(info, InputInfo().with_exts(exts).with_mimes(mimes)) {}

    bool init() override
    {
        aud_config_set_defaults(kSection, kDefaults);
        return true;
    }

    // What the library's probe finds in the first bytes (a shorter file
    // whole): a DTM image or a Pack-Ice one, whatever it packs (opening it
    // says whether it holds a module).
    bool is_our_file(const char* /*filename*/, VFSFile& file) override
    {
        char head[OMBREL_PROBE_BYTES];
        const int64_t got = file.fread(head, 1, sizeof head);
        ombrel_content content = OMBREL_CONTENT_NONE;
        return ombrel_probe(head, size_t(std::max<int64_t>(got, 0)), &content) == OMBREL_OK &&
               content != OMBREL_CONTENT_NONE;
    }

    // The length is that of the song with the repeats set.
    bool read_tag(const char* filename, VFSFile& file, Tuple& tuple, Index<char>* /*image*/) override
    {
        Song song;
        if (!song.open(file, Settings::read().repeats)) {
            AUDERR("%s: %s\n", filename, song.reason().c_str());
            return false;
        }
        describe(song, tuple);
        return true;
    }

    // The settings as they stand when the song starts, and each change made
    // while it plays from the next block on.
    bool play(const char* filename, VFSFile& file) override
    {
        Settings applied = Settings::read();
        Song song;
        if (!song.open(file, applied.repeats)) {
            AUDERR("%s: %s\n", filename, song.reason().c_str());
            aud_ui_show_error(str_printf(_("Cannot play %s: %s"), filename, song.reason().c_str()));
            return false;
        }
        ombrel_set_int(song.get(), OMBREL_KEY_SEPARATION, applied.separation);
        open_audio(FMT_S16_NE, OMBREL_DEFAULT_RATE, 2);
        int16_t pcm[2 * kFramesPerBlock];
        while (!check_stop()) {
            const Settings now = Settings::read();
            if (now.separation != applied.separation) {
                ombrel_set_int(song.get(), OMBREL_KEY_SEPARATION, now.separation);
            }
            if (now.repeats != applied.repeats) {
                ombrel_set_repeats(song.get(), now.repeats);
            }
            applied = now;
            int seek = check_seek();
            if (seek >= 0) {
                ombrel_seek(song.get(), seek);
            }
            size_t rendered = 0;
            if (ombrel_render_s16(song.get(), pcm, kFramesPerBlock, &rendered) != OMBREL_OK || rendered == 0) {
                break;
            }
            write_audio(pcm, int(rendered * 4));
        }
        return true;
    }
};

LIBAUDCORE_PUBLIC OmbrelInput aud_plugin_instance;
