// SPDX-License-Identifier: MIT
// The tool's component installs the program, its man page and its bash
// completion, and the two documents name every option the help names.

#include "ToolRunner.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <string>

namespace ombrel::test {
namespace {

// The long options a text names ("--json-lines", ...).
std::set<std::string> longOptions(const std::string& text) {
    std::set<std::string> found;
    const std::regex option("--[a-z][a-z0-9-]*");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it) {
        found.insert(it->str());
    }
    return found;
}

// The man page writes "\-" for a dash.
std::string unescapeRoff(const std::string& text) {
    std::string plain;
    plain.reserve(text.size());
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\\' && at + 1 < text.size() && text[at + 1] == '-') {
            ++at;
        }
        plain += text[at];
    }
    return plain;
}

TEST(ToolInstall, TheToolComponentInstallsTheProgramManPageAndCompletion) {
    const std::string prefix = tempPath("prefix");
    std::filesystem::remove_all(prefix);
    const std::string command = shellQuote(OMBREL_CMAKE) + " --install " + shellQuote(OMBREL_BINARY_DIR) +
                                " --component tool --prefix " + shellQuote(prefix) + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(std::filesystem::exists(prefix + "/bin/ombrel"));
    const std::string man = prefix + "/share/man/man1/ombrel.1";
    const std::string completion = prefix + "/share/bash-completion/completions/ombrel";
    ASSERT_TRUE(std::filesystem::exists(man));
    ASSERT_TRUE(std::filesystem::exists(completion));

    const std::string manText = unescapeRoff(readText(man));
    const std::string completionText = readText(completion);
    for (const char* command : {"info", "render", "play"}) {
        SCOPED_TRACE(command);
        const ToolRun help = runTool({"help", command});
        for (const std::string& option : longOptions(help.out)) {
            if (option == "--help") {
                continue;
            }
            EXPECT_NE(manText.find(option), std::string::npos) << option << " is not in the man page";
            EXPECT_NE(completionText.find(option), std::string::npos) << option << " is not completed";
        }
    }
    // The installed program runs.
    const ToolRun version = runTool({"--version"});
    const std::string installed = tempPath("installed-version");
    ASSERT_EQ(std::system((shellQuote(prefix + "/bin/ombrel") + " --version >" + shellQuote(installed)).c_str()), 0);
    EXPECT_EQ(readText(installed), version.out);
    // The program itself does without the sound-file codecs and ALSA; a
    // FLAC output loads them with the media module from the library folder.
    const std::string needed = tempPath("needed");
    ASSERT_EQ(std::system(("readelf -d " + shellQuote(prefix + "/bin/ombrel") + " >" + shellQuote(needed)).c_str()), 0);
    const std::string libraries = readText(needed);
    EXPECT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
    for (const char* library : {"libsndfile", "libasound", "libtinfo"}) {
        EXPECT_EQ(libraries.find(library), std::string::npos) << library;
    }
    const std::string flac = tempPath("installed.flac");
    std::filesystem::remove(flac);
    const std::string render = shellQuote(prefix + "/bin/ombrel") + " render " +
                               shellQuote(std::string(OMBREL_SOURCE_DIR) + "/examples/demo.dtm") + " --end 1 -o " +
                               shellQuote(flac);
    EXPECT_EQ(std::system(render.c_str()), 0);
    EXPECT_EQ(readAudio(flac).rate, 44100);
    std::filesystem::remove(flac);
    std::filesystem::remove(needed);
    std::filesystem::remove(installed);
    std::filesystem::remove_all(prefix);
}

} // namespace
} // namespace ombrel::test
