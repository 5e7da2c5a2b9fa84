// SPDX-License-Identifier: MIT
#include "cli/Commands.h"
#include "cli/platform/Files.h"

#include "loader/LoadOptions.h"

#include <algorithm>
#include <climits>
#include <new>

namespace ombrel::cli {

namespace {

// Standard input read whole, within the module size limit, then opened as
// an image; a file is opened by the loader, which refuses it by its size
// before reading it.
OpenStatus openStandardInput(Session& session, std::string& reason) {
    std::vector<uint8_t> bytes;
    bool tooLarge = false;
    if (!system::readStandardInput(bytes, kDefaultMaxModuleBytes, tooLarge, reason)) {
        if (tooLarge) {
            LoadFailure failure{LoadFailureKind::TooLarge, 0, 0};
            failure.limit = kDefaultMaxModuleBytes;
            reason = describeLoadFailure(failure);
        } else {
            reason = "cannot read stdin: " + reason;
        }
        return OpenStatus::Unreadable;
    }
    if (bytes.empty()) {
        reason = "stdin is empty";
        return OpenStatus::Unreadable;
    }
    return session.open(bytes.data(), bytes.size(), reason);
}

} // namespace

std::unique_ptr<Session> openSong(const std::string& path, const Session::Settings& settings,
                                  std::string& reason) {
    try {
        auto session = std::make_unique<Session>(settings);
        const OpenStatus status =
            path == "-" ? openStandardInput(*session, reason) : session->openFile(path.c_str(), reason);
        if (status != OpenStatus::Ok) {
            return nullptr;
        }
        return session;
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
        return nullptr;
    }
}

int lengthMsOf(const Session& session) {
    return static_cast<int>(std::clamp(session.lengthMs(), 0.0, static_cast<double>(INT_MAX)));
}

} // namespace ombrel::cli
