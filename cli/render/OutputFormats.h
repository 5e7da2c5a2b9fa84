// SPDX-License-Identifier: MIT
#pragma once

// The formats a render writes, in one table: what each is called, its
// file ending, its writer and what it allows.

#include "cli/render/SoundWriter.h"

#include <memory>
#include <span>
#include <string>

namespace ombrel::cli {

struct OutputFormat {
    const char* name;      // as --format takes it
    const char* extension; // the file ending, lower case
    // Opens a writer on the sink; null with the reason.
    std::unique_ptr<SoundWriter> (*open)(OutputSink& sink, const SoundFormat& format, std::string& reason);
    bool floatAllowed;  // --float
    bool levelAllowed;  // --level
    bool tagsByDefault; // without --tags or --no-tags
    // The writer needs nothing but the frames' count before the first
    // frame, so that it can write to a stream as it goes; otherwise it
    // seeks back (standard output then gets the file once it is complete).
    bool streams;
};

std::span<const OutputFormat> outputFormats();
// The format of that name, or null.
const OutputFormat* outputFormatNamed(const std::string& name);
// The format whose ending the path has (any case), or null.
const OutputFormat* outputFormatOfPath(const std::string& path);
// "wav or flac", ".wav or .flac".
std::string outputFormatNames();
std::string outputFormatEndings();

} // namespace ombrel::cli
