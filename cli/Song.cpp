// SPDX-License-Identifier: MIT
#include "cli/Commands.h"
#include "cli/platform/Files.h"

#include "loader/LoadOptions.h"

#include <algorithm>
#include <climits>
#include <new>

namespace ombrel::cli {

bool readSongSource(const std::string& path, SongSource& source, std::string& reason) {
    source.path = path;
    source.bytes.clear();
    if (path != "-") {
        return true;
    }
    // Standard input read whole, within the module size limit; a file is
    // read by the loader, which refuses it by its size before reading it.
    bool tooLarge = false;
    if (!system::readStandardInput(source.bytes, kDefaultMaxModuleBytes, tooLarge, reason)) {
        if (tooLarge) {
            LoadFailure failure{LoadFailureKind::TooLarge, 0, 0};
            failure.limit = kDefaultMaxModuleBytes;
            reason = describeLoadFailure(failure);
        } else {
            reason = "cannot read stdin: " + reason;
        }
        return false;
    }
    if (source.bytes.empty()) {
        reason = "stdin is empty";
        return false;
    }
    return true;
}

std::unique_ptr<Session> openSong(const SongSource& source, const Session::Settings& settings, std::string& reason) {
    try {
        auto session = std::make_unique<Session>(settings);
        const OpenStatus status = source.path == "-" ? session->open(source.bytes.data(), source.bytes.size(), reason)
                                                     : session->openFile(source.path.c_str(), reason);
        if (status != OpenStatus::Ok) {
            return nullptr;
        }
        return session;
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
        return nullptr;
    }
}

std::unique_ptr<Session> openSong(const std::string& path, const Session::Settings& settings,
                                  std::string& reason) {
    SongSource source;
    if (!readSongSource(path, source, reason)) {
        return nullptr;
    }
    return openSong(source, settings, reason);
}

int lengthMsOf(const Session& session) {
    return static_cast<int>(std::clamp(session.lengthMs(), 0.0, static_cast<double>(INT_MAX)));
}

} // namespace ombrel::cli
