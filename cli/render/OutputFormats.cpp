// SPDX-License-Identifier: MIT
#include "cli/render/OutputFormats.h"

#include "cli/media/Media.h"
#include "cli/render/WavWriter.h"

#include <cctype>

namespace ombrel::cli {

namespace {

std::unique_ptr<SoundWriter> openWav(OutputSink& sink, const SoundFormat& format, std::string&) {
    return std::make_unique<WavWriter>(sink, format);
}

std::unique_ptr<SoundWriter> openFlac(OutputSink& sink, const SoundFormat& format, std::string& reason) {
    const MediaModule* media = loadMedia(reason);
    return media != nullptr ? media->openFlacWriter(sink, format, reason) : nullptr;
}

// A WAV carries tags only when asked, so that by default it is the plain
// file every earlier render wrote; a FLAC carries them.
constexpr OutputFormat kFormats[] = {
    {"wav", ".wav", openWav, true, false, false, true},
    {"flac", ".flac", openFlac, false, true, true, false},
};

bool endsWith(const std::string& text, const std::string& ending) {
    if (text.size() < ending.size()) {
        return false;
    }
    for (size_t i = 0; i < ending.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[text.size() - ending.size() + i])) != ending[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

std::span<const OutputFormat> outputFormats() { return kFormats; }

const OutputFormat* outputFormatNamed(const std::string& name) {
    for (const OutputFormat& format : kFormats) {
        if (name == format.name) {
            return &format;
        }
    }
    return nullptr;
}

const OutputFormat* outputFormatOfPath(const std::string& path) {
    for (const OutputFormat& format : kFormats) {
        if (endsWith(path, format.extension)) {
            return &format;
        }
    }
    return nullptr;
}

namespace {

std::string listed(const char* OutputFormat::*field) {
    std::string names;
    for (size_t i = 0; i < std::size(kFormats); ++i) {
        names += (i == 0 ? "" : i + 1 == std::size(kFormats) ? " or " : ", ") + std::string(kFormats[i].*field);
    }
    return names;
}

} // namespace

std::string outputFormatNames() { return listed(&OutputFormat::name); }
std::string outputFormatEndings() { return listed(&OutputFormat::extension); }

} // namespace ombrel::cli
