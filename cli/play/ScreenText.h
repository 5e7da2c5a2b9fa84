// SPDX-License-Identifier: MIT
#pragma once

// Text for the play display's lines: widths in terminal columns, fields
// that give way whole where a line is narrow, meters and bars.

#include <string>
#include <vector>

namespace ombrel::cli {

// The characters of a UTF-8 text (a terminal column each).
int textWidth(const std::string& text);

// One field of a line, after its gap from the field before; the fields
// with the highest `drop` go first when the line does not fit.
struct Field {
    std::string text;
    int drop = 0;
    const char* gap = "  ";
};

// The fields that fit in `room` columns after the indent: the least needed
// are dropped whole until the rest fits (empty when none does).
std::string fitFields(const std::string& indent, std::vector<Field> fields, int room);

// The words of a text that fit, whole, with "..." where some are left out.
std::string fitWords(const std::string& indent, const std::string& text, int room);

// `width` characters: `fill` for the part of 0..1 that `fraction` covers,
// `rest` for the rest.
std::string meterText(double fraction, int width, char fill, char rest);

// The text padded with spaces to `width` columns (a longer one as it is).
std::string padTo(const std::string& text, int width);

} // namespace ombrel::cli
