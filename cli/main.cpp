// SPDX-License-Identifier: MIT
// ombrel: describes, renders and plays DTM modules through the playback
// session.

#include "cli/Commands.h"
#include "cli/Common.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "play/PlayCommand.h"

namespace {

int dispatch(int argc, char** argv) {
    using namespace ombrel::cli;
    if (argc < 2) {
        return usageError("no command given");
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h") {
        std::fputs(helpText(), stdout);
        return 0;
    }
    if (command == "--version" || command == "-V") {
        std::printf("%s\n", versionText().c_str());
        return 0;
    }
    if (command == "help") {
        if (argc < 3) {
            std::fputs(helpText(), stdout);
            return 0;
        }
        const char* text = commandHelp(argv[2]);
        if (text == nullptr) {
            return usageError("help: unknown command \"" + escapeControls(argv[2]) + "\"");
        }
        std::fputs(text, stdout);
        return 0;
    }
    if (command == "info") {
        return infoCommand(argc - 1, argv + 1);
    }
    if (command == "render") {
        return renderCommand(argc - 1, argv + 1);
    }
    if (command == "play" || command == "devices") {
        if (command == "play") {
            return playCommand(argc - 1, argv + 1);
        }
        return devicesCommand(argc - 1, argv + 1);
    }
    return usageError("unknown command \"" + escapeControls(command) + "\"");
}

} // namespace

int main(int argc, char** argv) {
    // Every failure has its own message; this is the last line for what
    // none foresaw.
    try {
        return dispatch(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "ombrel: out of memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ombrel: %s\n", e.what());
    }
    return ombrel::cli::kExitFailure;
}
