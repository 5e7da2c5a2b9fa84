// SPDX-License-Identifier: MIT
#include "cli/Commands.h"
#include "cli/Common.h"

#include <algorithm>
#include <climits>
#include <new>

namespace ombrel::cli {

std::unique_ptr<Session> openSong(const std::string& path, const Session::Settings& settings,
                                  std::string& reason) {
    InputBytes input = readInput(path, kMaxInputBytes);
    if (!input.reason.empty()) {
        reason = input.reason;
        return nullptr;
    }
    try {
        auto session = std::make_unique<Session>(settings);
        if (session->open(input.bytes.data(), input.bytes.size(), reason) != OpenStatus::Ok) {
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
