// SPDX-License-Identifier: MIT
#include "cli/play/ScreenText.h"

#include <algorithm>

namespace ombrel::cli {

int textWidth(const std::string& text) {
    int count = 0;
    for (const char c : text) {
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

std::string fitFields(const std::string& indent, std::vector<Field> fields, int room) {
    while (true) {
        std::string line = indent;
        for (size_t i = 0; i < fields.size(); ++i) {
            line += (i == 0 ? "" : fields[i].gap) + fields[i].text;
        }
        if (textWidth(line) <= room || fields.empty()) {
            return textWidth(line) <= room ? line : std::string();
        }
        const auto least = std::max_element(fields.begin(), fields.end(),
                                            [](const Field& a, const Field& b) { return a.drop < b.drop; });
        fields.erase(least);
    }
}

std::string fitWords(const std::string& indent, const std::string& text, int room) {
    if (textWidth(indent + text) <= room) {
        return indent + text;
    }
    std::string line = indent;
    for (size_t from = 0; from < text.size();) {
        const size_t space = std::min(text.find(' ', from), text.size());
        const std::string word = text.substr(from, space - from);
        if (textWidth(line + word + "...") > room) {
            break;
        }
        line += word + " ";
        from = space + 1;
    }
    while (!line.empty() && line.back() == ' ' && line.size() > indent.size()) {
        line.pop_back();
    }
    return line.size() > indent.size() ? line + "..." : std::string();
}

std::string meterText(double fraction, int width, char fill, char rest) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    const int filled = static_cast<int>(fraction * width + 0.5);
    return std::string(static_cast<size_t>(filled), fill) + std::string(static_cast<size_t>(width - filled), rest);
}

std::string padTo(const std::string& text, int width) {
    const int room = width - textWidth(text);
    return room > 0 ? text + std::string(static_cast<size_t>(room), ' ') : text;
}

} // namespace ombrel::cli
