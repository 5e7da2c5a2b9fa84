// SPDX-License-Identifier: MIT
#include "cli/Arguments.h"

#include "cli/Commands.h"
#include "cli/Common.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>

namespace ombrel::cli {

namespace {

// Edits (insert, delete, replace, swap two neighbours) from a to b.
size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

std::vector<std::string> optionNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& name : option->get_lnames()) {
            names.push_back("--" + name);
        }
        for (const std::string& name : option->get_snames()) {
            names.push_back("-" + name);
        }
    }
    return names;
}

std::string unknownOption(const CLI::App& app, const std::string& given) {
    const std::string name = given.substr(0, given.find('='));
    std::string message = "unknown option " + escapeControls(name);
    const std::string guess = closestName(name, optionNames(app));
    if (!guess.empty()) {
        message += " (did you mean " + guess + "?)";
    }
    return message;
}

// The usage lines at the head of a command's help.
std::string usageLines(const std::string& command) {
    const char* help = command.empty() ? nullptr : commandHelp(command);
    const std::string text = help != nullptr ? help : helpText();
    return text.substr(0, text.find("\n\n") + 1);
}

} // namespace

std::string closestName(const std::string& given, const std::vector<std::string>& names) {
    std::string best;
    size_t bestDistance = SIZE_MAX;
    std::vector<std::string> extending;
    for (const std::string& name : names) {
        if (name.size() > given.size() && name.compare(0, given.size(), given) == 0 && given.size() >= 3) {
            extending.push_back(name);
        }
        const size_t distance = editDistance(given, name);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = name;
        }
    }
    // A letter or two off, in a name long enough that this means a typo.
    const size_t allowed = best.size() >= 6 ? 2 : 1;
    if (bestDistance > 0 && bestDistance <= allowed) {
        return best;
    }
    return extending.size() == 1 ? extending[0] : std::string();
}

bool parseArguments(CLI::App& app, int argc, char** argv, std::string& message) {
    app.allow_extras();
    // Options start with - on every system: on Windows a path such as
    // /music/song.dtm stays a path.
    app.allow_windows_style_options(false);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ArgumentMismatch& e) {
        // "--output: 1 required TEXT missing"
        const std::string what = e.what();
        message = what.substr(0, what.find(':')) + " needs a value";
        return false;
    } catch (const CLI::ParseError& e) {
        message = e.what();
        return false;
    }
    for (const std::string& extra : app.remaining()) {
        if (extra != "--") {
            message = extra.size() > 1 && extra[0] == '-' ? unknownOption(app, extra)
                                                          : "unexpected argument " + escapeControls(extra);
            return false;
        }
    }
    return true;
}

int usageError(const std::string& command, const std::string& message) {
    const std::string subject = command.empty() ? "" : command + ": ";
    const std::string help = commandHelp(command) != nullptr ? "ombrel help " + command : "ombrel help";
    std::fprintf(stderr, "ombrel: %s%s\n%sSee '%s'.\n", subject.c_str(), message.c_str(), usageLines(command).c_str(),
                 help.c_str());
    return kExitUsage;
}

bool parseWholeNumber(const std::string& text, long low, long high, long& value) {
    const size_t digits = text.size() > 0 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (text.size() == digits || text.size() > 12 || text.find_first_not_of("0123456789", digits) != std::string::npos) {
        return false;
    }
    const long parsed = std::stol(text);
    if (parsed < low || parsed > high) {
        return false;
    }
    value = parsed;
    return true;
}

} // namespace ombrel::cli
