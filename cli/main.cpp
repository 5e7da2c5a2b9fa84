// SPDX-License-Identifier: MIT
// ombrel: describes, renders and plays DTM modules through the playback
// session.

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/Common.h"
#include "cli/platform/Process.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>

namespace {

using namespace ombrel::cli;

struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
};

constexpr Command kCommands[] = {
    {"info", infoCommand},
    {"render", renderCommand},
    {"play", playCommand},
    {"devices", devicesCommand},
};

std::string unknownCommand(const std::string& given) {
    std::vector<std::string> names = {"help"};
    for (const Command& command : kCommands) {
        names.push_back(command.name);
    }
    std::string message = "unknown command \"" + escapeControls(given) + "\"";
    const std::string guess = closestName(given, names);
    if (!guess.empty()) {
        message += " (did you mean " + guess + "?)";
    }
    return message;
}

int dispatch(int argc, char** argv) {
    if (argc < 2) {
        return usageError("", "no command given");
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || (command == "help" && argc < 3)) {
        std::fputs(helpText(), stdout);
        return 0;
    }
    if (command == "--version" || command == "-V") {
        std::printf("%s\n", versionText().c_str());
        return 0;
    }
    if (command == "help") {
        const char* text = commandHelp(argv[2]);
        if (text == nullptr) {
            return usageError("help", unknownCommand(argv[2]));
        }
        std::fputs(text, stdout);
        return 0;
    }
    for (const Command& known : kCommands) {
        if (command == known.name) {
            return known.run(argc - 1, argv + 1);
        }
    }
    return usageError("", unknownCommand(command));
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments = system::startProcess(argc, argv);
    std::vector<char*> pointers;
    for (std::string& argument : arguments) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    // Every failure has its own message; this is the last line for what
    // none foresaw.
    try {
        return dispatch(static_cast<int>(arguments.size()), pointers.data());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "ombrel: out of memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ombrel: %s\n", e.what());
    }
    return kExitFailure;
}
