// SPDX-License-Identifier: MIT
// The entry point of the tool's media module.

#include "cli/media/Media.h"

namespace {

constexpr ombrel::cli::MediaModule kModule = {
    ombrel::cli::openFlacWriter,
    ombrel::cli::newAlsaDevice,
    ombrel::cli::listAlsaDevices,
    ombrel::cli::terminfoNumber,
};

} // namespace

extern "C" __attribute__((visibility("default"))) const ombrel::cli::MediaModule* ombrel_media_module() {
    return &kModule;
}
