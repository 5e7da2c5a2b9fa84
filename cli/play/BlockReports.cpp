// SPDX-License-Identifier: MIT
#include "cli/play/BlockReports.h"

#include <algorithm>

namespace ombrel::cli {

void BlockReports::add(double startMs, const Session& session) {
    Report report;
    report.startMs = startMs;
    report.position = session.position();
    report.timing = session.timing();
    const int32_t tracks = std::min(session.details().tracks, kMaxTracks);
    for (int32_t t = 0; t < tracks; ++t) {
        report.tracks[static_cast<size_t>(t)] = session.track(t);
    }
    reports_.push_back(report);
    if (reports_.size() > kMaxReports) {
        reports_.pop_front();
    }
}

const BlockReports::Report* BlockReports::at(double heardMs) const {
    auto it = std::upper_bound(reports_.begin(), reports_.end(), heardMs,
                               [](double t, const Report& r) { return t < r.startMs; });
    if (it != reports_.begin()) {
        return &*(it - 1);
    }
    return !reports_.empty() && heardMs + 1.0 >= it->startMs ? &*it : nullptr;
}

} // namespace ombrel::cli
