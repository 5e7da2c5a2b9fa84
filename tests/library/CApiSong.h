// SPDX-License-Identifier: MIT
#pragma once

// A song handle of the C API for the tests: opened from an image (the open
// must succeed), closed when it goes.

#include "ombrel/ombrel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace ombrel::test {

struct CApiSong {
    ombrel_song* handle = nullptr;

    explicit CApiSong(const std::vector<uint8_t>& image) {
        char reason[256] = "";
        EXPECT_EQ(ombrel_open_memory(image.data(), image.size(), nullptr, &handle, reason, sizeof reason),
                  OMBREL_OK)
            << reason;
    }
    CApiSong(const CApiSong&) = delete;
    CApiSong& operator=(const CApiSong&) = delete;
    ~CApiSong() { ombrel_close(handle); }

    // Up to `frames` more frames (fewer at the song's end), `chunk` a call.
    std::vector<int16_t> render(size_t frames, size_t chunk = 576) {
        std::vector<int16_t> out;
        std::vector<int16_t> buffer(2 * chunk);
        size_t got = 0;
        while (out.size() / 2 < frames &&
               ombrel_render_s16(handle, buffer.data(), std::min(chunk, frames - out.size() / 2), &got) == OMBREL_OK) {
            out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(2 * got));
        }
        return out;
    }
};

} // namespace ombrel::test
