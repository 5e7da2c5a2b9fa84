// ombrel: hosts the Ombrel plug-in as the media player would, to describe,
// render and play DTM modules.

#include "cli/Commands.h"

#include <cstdio>
#include <cstring>

#if __has_include("play/PlayCommand.h")
#include "play/PlayCommand.h"
#define OMBREL_HAVE_PLAY 1
#endif

int main(int argc, char** argv) {
    using namespace ombrel;
    using namespace ombrel::cli;
    if (argc < 2) {
        return usageError("no command given");
    }
    const char* command = argv[1];
    if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0 ||
        std::strcmp(command, "help") == 0) {
        std::fputs(usageText(), stdout);
        return 0;
    }
    if (std::strcmp(command, "info") == 0) {
        return infoCommand(argc - 1, argv + 1);
    }
    if (std::strcmp(command, "render") == 0) {
        return renderCommand(argc - 1, argv + 1);
    }
    if (std::strcmp(command, "play") == 0 || std::strcmp(command, "devices") == 0) {
#ifdef OMBREL_HAVE_PLAY
        if (std::strcmp(command, "play") == 0) {
            return playCommand(argc - 1, argv + 1);
        }
        return devicesCommand(argc - 1, argv + 1);
#else
        std::fprintf(stderr, "ombrel: %s: not available\n", command);
        return 1;
#endif
    }
    char message[128];
    std::snprintf(message, sizeof(message), "unknown command \"%.80s\"", command);
    return usageError(message);
}
