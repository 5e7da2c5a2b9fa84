// SPDX-License-Identifier: MIT
#include "cli/Common.h"

#include "cli/platform/Paths.h"
#include "loader/LoadFailure.h"
#include "platform/FileReading.h"
#include "session/ContentProbe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>

namespace ombrel::cli {

namespace {

// Length of the UTF-8 sequence at text[i], 0 when it is not one.
size_t utf8Length(const std::string& text, size_t i) {
    // C0 and C1 could only start overlong forms, and F5 upwards would pass U+10FFFF, so none of
    // them is taken as a lead byte.
    const auto c = static_cast<unsigned char>(text[i]);
    size_t n = 0;
    uint32_t code = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        code = c & 0x07;
    } else {
        return 0;
    }
    if (i + n > text.size()) {
        return 0;
    }
    for (size_t k = 1; k < n; ++k) {
        const auto d = static_cast<unsigned char>(text[i + k]);
        if ((d & 0xC0) != 0x80) {
            return 0;
        }
        // Each following byte adds six bits: E2 82 AC goes from 0x02 to 0x82 to 0x20AC.
        code = (code << 6) | (d & 0x3F);
    }
    // A code spelled with more bytes than it needs is refused: E0 80 AF gives 0x2F, below 0x800.
    // Two-byte forms need no check, as C2 already starts at U+0080.
    const bool overlong = (n == 3 && code < 0x800) || (n == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // These controls are valid UTF-8, but a terminal may act on them. Refusing them here makes
    // escapeControls() spell them out.
    const bool c1 = code >= 0x80 && code <= 0x9F;
    if (overlong || surrogate || code > 0x10FFFF || c1) {
        return 0;
    }
    return n;
}

// The reason a folder walk gives for what it skips, in the loader's words.
std::string notRegularReason(std::filesystem::file_type type) {
    LoadFailure failure{LoadFailureKind::NotARegularFile, 0, 0};
    switch (type) {
    case std::filesystem::file_type::fifo: failure.fileType = FileType::Pipe; break;
    case std::filesystem::file_type::socket: failure.fileType = FileType::Socket; break;
    case std::filesystem::file_type::character:
    case std::filesystem::file_type::block: failure.fileType = FileType::Device; break;
    default: break;
    }
    return describeLoadFailure(failure);
}

// Whether the file's first bytes say it holds a module, packed or not (a
// packed image shows what it holds once unpacked: opening it says).
bool isModuleFile(const std::filesystem::path& path) {
    platform::FileHandle file = platform::openFileForReading(system::textOf(path).c_str());
    if (file == nullptr) {
        return false;
    }
    uint8_t head[kProbeBytes] = {};
    const uint32_t n = platform::readFile(file, head, sizeof head);
    platform::closeFile(file);
    return probeContent(head, n) != Content::None;
}

// The folders a walk has entered (by their canonical paths), so that a link
// back up is not followed round and round.
using FolderIds = std::set<std::filesystem::path>;

void walkFolder(const std::filesystem::path& folder, bool recursive, InputList& list,
                size_t& found, std::string& error, FolderIds& entered) {
    std::error_code code;
    const std::filesystem::path self = std::filesystem::canonical(folder, code);
    if (!code && !entered.insert(self).second) {
        return;
    }
    std::vector<std::filesystem::directory_entry> entries;
    for (std::filesystem::directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
        entries.push_back(*it);
    }
    if (code) {
        error = code.message();
        return;
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& entry : entries) {
        std::error_code statError;
        const std::filesystem::file_status status = entry.status(statError); // follows links
        if (statError) {
            continue; // a dangling link
        }
        if (std::filesystem::is_directory(status)) {
            if (recursive) {
                std::string inner;
                walkFolder(entry.path(), recursive, list, found, inner, entered);
                if (!inner.empty()) {
                    list.problems.emplace_back(system::textOf(entry.path()), "cannot read the folder: " + inner);
                }
            }
            continue;
        }
        if (!std::filesystem::is_regular_file(status)) {
            list.skipped.emplace_back(system::textOf(entry.path()), notRegularReason(status.type()) + ", skipped");
            continue;
        }
        if (isModuleFile(entry.path())) {
            list.files.push_back(system::textOf(entry.path()));
            ++found;
        }
    }
}

} // namespace

// Puts one space for each control character, so the two bytes of U+0085 also become a single
// space. Other bytes pass unchanged, valid UTF-8 or not.
std::string oneLine(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto u = static_cast<unsigned char>(text[i]);
        if (u < 0x20 || u == 0x7F) {
            out += ' ';
        } else if (u == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            // U+0080..U+009F (the byte after 0xC2 is at least 0x80 in UTF-8).
            out += ' ';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string escapeControls(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A backslash is escaped where it could be read as an escape; on
        // Windows it separates folders (and no name holds a control).
        if (c >= 0x20 && c < 0x7F && (c != '\\' || system::isSeparator('\\'))) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        if (c >= 0x80) {
            const size_t n = utf8Length(text, i);
            if (n > 0) {
                out.append(text, i, n);
                i += n;
                continue;
            }
        }
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
        }
        ++i;
    }
    return out;
}

void reportError(const std::string& subject, const std::string& reason) {
    std::fprintf(stderr, "ombrel: %s: %s\n", escapeControls(subject).c_str(), reason.c_str());
}

// Rounds down, so 59999.9 gives 0:59.999 and not a full minute; negative values and NaN give
// 0:00.000. Hours appear from 3600 seconds on: 3723500 gives 1:02:03.500.
std::string formatDuration(double ms) {
    const auto total = static_cast<int64_t>(std::max(0.0, std::floor(ms)));
    const int64_t milli = total % 1000;
    const int64_t seconds = total / 1000;
    char text[48];
    if (seconds >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60),
                      static_cast<long long>(milli));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60), static_cast<long long>(milli));
    }
    return text;
}

InputList collectInputs(const std::vector<std::string>& arguments, bool recursive) {
    InputList list;
    for (const std::string& argument : arguments) {
        std::error_code code;
        if (argument == "-" || !std::filesystem::is_directory(system::pathOf(argument), code)) {
            list.files.push_back(argument);
            continue;
        }
        size_t found = 0;
        std::string error;
        FolderIds entered;
        walkFolder(system::pathOf(argument), recursive, list, found, error, entered);
        if (!error.empty()) {
            list.problems.emplace_back(argument, "cannot read the folder: " + error);
        } else if (found == 0) {
            list.problems.emplace_back(argument, recursive ? "no modules in the folder or below it"
                                                           : "no modules in the folder (-r looks into sub-folders)");
        }
    }
    return list;
}

std::string baseName(const std::string& path) {
    if (path == "-") {
        return path;
    }
    std::string trimmed = path;
    while (trimmed.size() > 1 && system::isSeparator(trimmed.back())) {
        trimmed.pop_back();
    }
    const size_t slash = system::lastSeparator(trimmed);
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

} // namespace ombrel::cli
