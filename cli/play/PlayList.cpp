/*
 * Turns the arguments into one flat list of paths to play, in argument order. An argument that is
 * not a directory goes through unchecked; a directory is replaced by its own .dtm entries, without
 * descending into subfolders. A folder that cannot be read or holds no match becomes an entry in
 * problems and the loop goes on, so the result may be empty.
 */
#include "cli/play/PlayList.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace ombrel::cli {

namespace {

bool hasDtmExtension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    // tolower is undefined for negative char values, hence the unsigned char parameter.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".dtm";
}

} // namespace

std::vector<std::string> expandPlayList(const std::vector<std::string>& arguments,
                                        std::vector<PlayListProblem>& problems) {
    std::vector<std::string> files;
    for (const std::string& argument : arguments) {
        std::error_code error;
        if (!std::filesystem::is_directory(argument, error)) {
            files.push_back(argument); // the loader says why, if it cannot be played
            continue;
        }
        std::vector<std::string> found;
        for (std::filesystem::directory_iterator it(argument, error), end; !error && it != end;
             it.increment(error)) {
            std::error_code fileError;
            if (hasDtmExtension(it->path()) && !it->is_directory(fileError)) {
                found.push_back(it->path().string());
            }
        }
        // A folder that fails halfway contributes nothing, even if some names were already found.
        if (error) {
            problems.push_back({argument, "cannot read the folder: " + error.message()});
            continue;
        }
        if (found.empty()) {
            problems.push_back({argument, "no .dtm files in the folder"});
            continue;
        }
        // Directory iteration has no defined order. The comparison is by byte, so "B.dtm" comes
        // before "a.dtm".
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

} // namespace ombrel::cli
