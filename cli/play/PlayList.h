#pragma once

// The files an `ombrel play` command line names: files as given, and for a
// folder its .dtm files (any letter case) in name order.

#include <string>
#include <vector>

namespace ombrel::cli {

struct PlayListProblem {
    std::string path;
    std::string reason;
};

std::vector<std::string> expandPlayList(const std::vector<std::string>& arguments,
                                        std::vector<PlayListProblem>& problems);

} // namespace ombrel::cli
