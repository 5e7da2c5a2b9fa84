// SPDX-License-Identifier: MIT
#pragma once

// The sub-commands of the ombrel tool. argv[0] is the sub-command's name;
// each returns the process exit status (see Common.h).

#include "session/Session.h"

#include <memory>
#include <string>
#include <vector>

namespace ombrel::cli {

int infoCommand(int argc, char** argv);
int renderCommand(int argc, char** argv);
int playCommand(int argc, char** argv);
int devicesCommand(int argc, char** argv);

// The help of the whole tool, or of one command (null when there is no
// such command).
const char* helpText();
const char* commandHelp(const std::string& command);
// "ombrel VERSION".
std::string versionText();

// Opens an input ("-": stdin) in a new session with the settings. On
// failure returns null with the reason.
std::unique_ptr<Session> openSong(const std::string& path, const Session::Settings& settings,
                                  std::string& reason);

// An input that can be opened more than once: a file's path, or the bytes
// standard input gave (read once, within the module size limit).
struct SongSource {
    std::string path; // "-": standard input
    std::vector<uint8_t> bytes;
};
bool readSongSource(const std::string& path, SongSource& source, std::string& reason);
std::unique_ptr<Session> openSong(const SongSource& source, const Session::Settings& settings, std::string& reason);

// The song's length in whole milliseconds, as the plug-in reports it.
int lengthMsOf(const Session& session);

} // namespace ombrel::cli
