// ombrel info FILE... [--json]: what the plug-in and the loader read of
// each file.

#include "cli/Commands.h"
#include "cli/PluginHost.h"
#include "host/PluginExport.h"
#include "loader/ModuleFile.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace ombrel::cli {

namespace {

// An output that never takes data: the decode thread only waits until Stop.
int OMBREL_CDECL silentOpen(int, int, int, int, int) { return 0; }
void OMBREL_CDECL silentClose() {}
int OMBREL_CDECL silentWrite(char*, int) { return 0; }
int OMBREL_CDECL silentCanWrite() { return 0; }
int OMBREL_CDECL silentIsPlaying() { return 0; }
int OMBREL_CDECL silentPause(int) { return 0; }
void OMBREL_CDECL silentSetVolume(int) {}
void OMBREL_CDECL silentSetPan(int) {}
void OMBREL_CDECL silentFlush(int) {}
int OMBREL_CDECL silentTime() { return 0; }

Out_Module makeSilentOutput() {
    Out_Module output{};
    output.version = 0x10;
    output.description = const_cast<char*>("ombrel info");
    output.Open = silentOpen;
    output.Close = silentClose;
    output.Write = silentWrite;
    output.CanWrite = silentCanWrite;
    output.IsPlaying = silentIsPlaying;
    output.Pause = silentPause;
    output.SetVolume = silentSetVolume;
    output.SetPan = silentSetPan;
    output.Flush = silentFlush;
    output.GetOutputTime = silentTime;
    output.GetWrittenTime = silentTime;
    return output;
}

struct FileReport {
    std::string path;
    std::string title;
    int lengthMs = 0;
    int tracks = 0;
    int positions = 0;
    int patterns = 0;
    int instruments = 0;
    int speed = 0;
    int tempo = 0;
    bool panoramic = false;
    bool packed = false;
};

// Module names are 8-bit text; shown as Latin-1 in UTF-8.
std::string toUtf8(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A line-safe rendering for the key: value form: control characters become
// spaces.
std::string plainText(const std::string& text) {
    std::string out = toUtf8(text);
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = ' ';
        }
    }
    return out;
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : toUtf8(text)) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

const char* boolText(bool value) { return value ? "true" : "false"; }

void printPlain(const FileReport& r) {
    std::printf("file: %s\n", plainText(r.path).c_str());
    std::printf("title: %s\n", plainText(r.title).c_str());
    std::printf("length_ms: %d\n", r.lengthMs);
    std::printf("tracks: %d\n", r.tracks);
    std::printf("positions: %d\n", r.positions);
    std::printf("patterns: %d\n", r.patterns);
    std::printf("instruments: %d\n", r.instruments);
    std::printf("speed: %d\n", r.speed);
    std::printf("tempo: %d\n", r.tempo);
    std::printf("panoramic: %s\n", boolText(r.panoramic));
    std::printf("packed: %s\n", boolText(r.packed));
}

std::string jsonObject(const FileReport& r, const char* indent) {
    std::string out = std::string(indent) + "{\n";
    auto field = [&](const char* key, const std::string& value, bool last = false) {
        out += std::string(indent) + "  \"" + key + "\": " + value + (last ? "\n" : ",\n");
    };
    field("file", jsonString(r.path));
    field("title", jsonString(r.title));
    field("length_ms", std::to_string(r.lengthMs));
    field("tracks", std::to_string(r.tracks));
    field("positions", std::to_string(r.positions));
    field("patterns", std::to_string(r.patterns));
    field("instruments", std::to_string(r.instruments));
    field("speed", std::to_string(r.speed));
    field("tempo", std::to_string(r.tempo));
    field("panoramic", boolText(r.panoramic));
    field("packed", boolText(r.packed), true);
    return out + indent + "}";
}

} // namespace

int infoCommand(int argc, char** argv) {
    bool json = false;
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!optionsEnded && arg == "--json") {
            json = true;
        } else if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            std::fputs(usageText(), stdout);
            return 0;
        } else if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            return usageError(("info: unknown option " + arg).c_str());
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        return usageError("info: no FILE given");
    }

    Out_Module output = makeSilentOutput();
    PluginHost::Hooks hooks;
    hooks.messageBox = [](const std::string& text, const std::string& caption) {
        reportError(caption.c_str(), text.c_str());
    };
    PluginHost host(winampGetInModule2(), &output, hooks);

    int status = 0;
    std::vector<FileReport> reports;
    for (const std::string& path : files) {
        LoadFailure failure;
        bool packed = false;
        std::unique_ptr<DigitalTrackerModule> module =
            openModuleFile(path.c_str(), failure, &packed);
        if (!module) {
            reportError(path.c_str(), describeLoadFailure(failure).c_str());
            status = 1;
            continue;
        }
        FileReport report;
        report.path = path;
        report.tracks = module->trackCount;
        report.positions = module->positionCount;
        report.patterns = module->patternCount;
        report.instruments = module->instrumentCount();
        report.speed = module->speed;
        report.tempo = module->tempo;
        report.panoramic = module->panoramic;
        report.packed = packed;
        module.reset();

        PluginHost::FileInfo info = host.fileInfo(path.c_str());
        report.title = info.title;
        if (host.play(path) != 0) {
            reportError(path.c_str(), report.tracks > kMaxTracks ? "more than 32 tracks"
                                                         : "the plug-in cannot play it");
            status = 1;
            continue;
        }
        report.lengthMs = host.lengthMs();
        host.stop();
        reports.push_back(report);
    }

    if (json) {
        if (files.size() == 1) {
            if (!reports.empty()) {
                std::printf("%s\n", jsonObject(reports[0], "").c_str());
            }
        } else {
            std::printf("[\n");
            for (size_t i = 0; i < reports.size(); ++i) {
                std::printf("%s%s\n", jsonObject(reports[i], "  ").c_str(),
                            i + 1 < reports.size() ? "," : "");
            }
            std::printf("]\n");
        }
    } else {
        for (size_t i = 0; i < reports.size(); ++i) {
            if (i > 0) {
                std::printf("\n");
            }
            printPlain(reports[i]);
        }
    }
    return status;
}

} // namespace ombrel::cli
