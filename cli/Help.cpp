// SPDX-License-Identifier: MIT
#include "cli/Commands.h"
#include "cli/platform/SoundDevice.h"

#include <string>

#ifndef OMBREL_VERSION
// Used when the build defines no version. A build that does define it must give a string literal,
// since versionText() appends it to a std::string.
#define OMBREL_VERSION "unknown"
#endif

namespace ombrel::cli {

namespace {

// A plain pointer to a literal is set at compile time, so it is ready before the strings below
// append it during start-up. The block ends in a newline; a page adds one more to get an empty
// line after it.
constexpr const char* kExitCodes =
    "Exit status:\n"
    "  0    done\n"
    "  1    a file could not be read, played or written (the others go on)\n"
    "  2    a usage error\n"
    "  130  ended by Ctrl-C (SIGINT); 143 by SIGTERM; unfinished outputs are removed\n";

constexpr const char* kTimes =
    "Times: 90 or 90.5 (seconds), 90s, 500ms (milliseconds), 1:30 or 1:30.250\n"
    "(minutes:seconds), 1:02:03 (hours:minutes:seconds).\n";

// The usage lines of each command; the tool's usage is made of them.
constexpr const char* kInfoUsage = "usage: ombrel info FILE|FOLDER... [-r] [-p] [--json | --json-lines]\n";
constexpr const char* kRenderUsage =
    "usage: ombrel render FILE -o OUT.wav|OUT.flac|- [options]\n"
    "       ombrel render FILE|FOLDER... -o DIR/ [-r] [-j N] [options]\n";
constexpr const char* kPlayUsage = "usage: ombrel play FILE|FOLDER... [-r] [options]\n";
constexpr const char* kDevicesUsage = "usage: ombrel devices\n";

// The command's usage lines without their "usage: ", aligned under it.
std::string usageBody(const char* usage) {
    std::string text = usage;
    text.replace(0, 7, "       ");
    return text;
}

const std::string kInfo = std::string(kInfoUsage) + (
    "\n"
    "Describes each module: title, length, tracks, positions, patterns, speed,\n"
    "tempo, panning, packing, cell format, why the song ends where it ends (it\n"
    "plays past its last position, comes back to a row it played, its flow\n"
    "repeats for ever, or it is cut after 24 hours) and the instruments. Folders\n"
    "are searched for modules by their content (any file name); '-' reads stdin.\n"
    "\n"
    "Options:\n"
    "  -r, --recursive   look into the sub-folders of the folders given\n"
    "  -p, --patterns    the song as written too: the order list and every\n"
    "                    pattern, rows numbered, tracks side by side in the\n"
    "                    tracker's notation (fitted to the terminal's width, or\n"
    "                    COLUMNS; tracks in groups where they do not fit); in\n"
    "                    JSON the cells as data under \"written\"\n"
    "  --json            one JSON array, one object per file (a file that fails\n"
    "                    gets an object with its \"error\"); each object has a\n"
    "                    \"format_version\"\n"
    "  --json-lines      the same objects, one per line, as each file is read\n"
    "  -h, --help        this help\n"
    "\n") + kExitCodes +
    "\n"
    "Examples:\n"
    "  ombrel info song.dtm\n"
    "  ombrel info --patterns song.dtm | less\n"
    "  ombrel info -r --json ~/modules > modules.json\n";

const std::string kRender = std::string(kRenderUsage) + (
    "\n"
    "Renders songs to WAV or FLAC (the name's ending decides, or --format).\n"
    "With -o DIR/ each song goes to DIR/NAME.wav, several at once, with one line\n"
    "per file and a summary; -o - writes to stdout. A file is written under a\n"
    "temporary name beside its target and renamed when complete: an interrupted\n"
    "or failed render leaves nothing behind. '-' as FILE reads stdin.\n"
    "\n"
    "Options:\n"
    "  -o, --output OUT    the file, a folder (ending in /), or - for stdout\n"
    "  -f, --force         replace existing outputs (an output that is its\n"
    "                      input is always refused)\n"
    "  --start TIME        start at this song time (past the song's end: an error)\n"
    "  --end TIME          stop at this song time\n"
    "  --fade TIME         fade the last stretch out (up to --end or the end)\n"
    "  --repeat N          play the song's loop N more times (-1: for ever, with --end)\n"
    "  --mute TRACKS       tracks left unheard (from 1: 2,5 or 1-4); they play on\n"
    "  --solo TRACKS       only these tracks heard (wins over --mute)\n"
    "  --stereo-separation PERCENT\n"
    "                      0 (mono) to 200 (wider); default 100, as the song pans\n"
    "  --gain DB           -24 to +12 in steps of 0.5 (default 0), before the clip\n"
    "  --stems             one file per track in place of the mix, each that track\n"
    "                      alone, named as the output with -01, -02, ...\n"
    "                      (song.wav: song-01.wav; with -o DIR/: DIR/NAME-01.wav)\n"
    "  --rate HZ           sample rate, 8000..192000 (default 44100)\n"
    "  --float             32-bit float samples (WAV only)\n"
    "  --bits 16|24        integer sample size (default 16)\n"
    "  --level 0..8        FLAC compression level (default 5)\n"
    "  --format wav|flac   the output format when the name does not say it\n"
    "  --tags, --no-tags   write the title and instrument names as tags, or not\n"
    "                      (default: in a FLAC yes, in a WAV no; a WAV's tags\n"
    "                      follow its sound data)\n"
    "  -r, --recursive     look into sub-folders\n"
    "  -j, --jobs N        songs rendered at once, 1 or more (default: the number\n"
    "                      of cores)\n"
    "  -h, --help          this help\n"
    "\n") + kTimes + "\n" + kExitCodes +
    "\n"
    "Examples:\n"
    "  ombrel render song.dtm -o song.wav\n"
    "  ombrel render song.dtm -o song.flac --level 8 --bits 24\n"
    "  ombrel render song.dtm -o loop.wav --repeat 2 --fade 5\n"
    "  ombrel render song.dtm -o part.wav --start 1:30 --end 2:00\n"
    "  ombrel render song.dtm -o drums.wav --solo 1-3 --stereo-separation 50\n"
    "  ombrel render song.dtm -o song.flac --stems\n"
    "  ombrel render -r ~/modules -o wav/ -j 4\n"
    "  ombrel render song.dtm -o - | aplay\n";

const std::string kPlay = std::string(kPlayUsage) + (
    "\n"
    "Plays songs on the sound device, one after the other. On a terminal a\n"
    "display follows the song as it is heard and keys control it: the pattern\n"
    "view (the rows around the one playing, marked, a column per track under its\n"
    "number, instrument and level) or, a key away, the compact display (the\n"
    "time, the levels, a meter per track); otherwise (or as a background job) a\n"
    "line per file is printed and the songs play on.\n"
    "\n"
    "Options:\n") +
    "  --device NAME     the " + kSoundSystem + " device (default \"default\"; see 'ombrel devices')\n" + (
    "  --volume PERCENT  0..100 (default 100)\n"
    "  --start TIME      start the first song at this time\n"
    "  --end TIME        stop each song at this time\n"
    "  --fade TIME       fade the end of each song out\n"
    "  --repeat N        play each song's loop N more times (-1: for ever)\n"
    "  --mute TRACKS     tracks left unheard as each song starts (2,5 or 1-4)\n"
    "  --solo TRACKS     only these tracks heard as each song starts\n"
    "  --stereo-separation PERCENT\n"
    "                    0 (mono) to 200 (wider); default 100, as the song pans\n"
    "  --gain DB         -24 to +12 in steps of 0.5 (default 0), before the clip\n"
    "  -r, --recursive   look into sub-folders\n"
    "  -h, --help        this help\n"
    "\n"
    "Keys:\n"
    "  space           pause / resume\n"
    "  left, right     seek 5 seconds back / on\n"
    "  up, down        volume up / down by 5 % (also + or =, and -)\n"
    "  n, p            next / previous song\n"
    "  m               mute / unmute\n"
    "  1-9, 0          mute / unmute track 1-9, 10 (M marks a muted track)\n"
    "  s, then a digit solo that track (S); the same again: every track heard\n"
    "  [, ]            the previous / next position of the order list\n"
    "  <, >            stereo separation down / up by 10 %\n"
    "  v               the pattern view / the compact display\n"
    "  h or ?          show or hide the keys\n"
    "  q or Esc        quit\n"
    "\n") + kTimes + "\n" + kExitCodes +
    "\n"
    "Examples:\n"
    "  ombrel play song.dtm\n"
    "  ombrel play -r ~/modules --volume 60\n"
    "  ombrel play song.dtm --repeat -1 --stereo-separation 50\n";

const std::string kDevices = std::string(kDevicesUsage) +
    "\n"
    "Lists the " + kSoundSystem + " playback devices that 'ombrel play --device' takes.\n";

const std::string kTool = std::string(kInfoUsage) + usageBody(kRenderUsage) + usageBody(kPlayUsage) +
    usageBody(kDevicesUsage) + (
    "       ombrel help [COMMAND]\n"
    "       ombrel --version\n"
    "\n"
    "Describes, renders and plays DTM modules (Digital Tracker, Atari Falcon;\n"
    "also packed with Pack-Ice 2.4).\n"
    "\n"
    "Commands:\n"
    "  info      describe modules (plain text or JSON)\n"
    "  render    write songs to WAV or FLAC files\n"
    "  play      play songs on the sound device\n"
    "  devices   list the sound devices\n"
    "  help      this help, or a command's ('ombrel help render')\n"
    "\n"
    "Options:\n"
    "  -h, --help      this help\n"
    "  -V, --version   the version\n"
    "\n") + kExitCodes +
    "\n"
    "Examples:\n"
    "  ombrel info song.dtm\n"
    "  ombrel render song.dtm -o song.flac\n"
    "  ombrel play ~/modules\n";

} // namespace

// The pointer stays good until the program's statics are destroyed. It must not be asked for while
// another file's statics are being set up, as the order between files is not fixed.
const char* helpText() { return kTool.c_str(); }

// Names are compared exactly, case included: "info" finds its page, "Info" does not.
const char* commandHelp(const std::string& command) {
    if (command == "info") {
        return kInfo.c_str();
    }
    if (command == "render") {
        return kRender.c_str();
    }
    if (command == "play") {
        return kPlay.c_str();
    }
    if (command == "devices") {
        return kDevices.c_str();
    }
    // Null rather than an empty text, so that a caller can tell an unknown command from a page.
    return nullptr;
}

// Starts from a std::string because two literals cannot be added with +. Without a version from
// the build the result is "ombrel unknown".
std::string versionText() { return std::string("ombrel ") + OMBREL_VERSION; }

} // namespace ombrel::cli
