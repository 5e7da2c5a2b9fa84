// SPDX-License-Identifier: MIT
// libFuzzer target over the C API: open from memory with settings the input
// chooses, render, seek to times the input chooses, change the repeats. A
// song handle must keep its promises: the frames asked for while the song
// has not ended, float frames equal to the 16-bit ones / 32768, seeks that
// depend only on their target.
//
// Input: byte 0 the rate (of a short list), byte 1 the repeat count (0..2,
// or 3 for ever), bytes 2..9 four seek targets (16 bits each, in units of
// 20 ms), the rest the module image.

#include "ombrel/ombrel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kRates[] = {44100, 8000, 22050, 48000, 96000, 192000, 11025, 32000};
// Frames rendered after each step: about 0.2 s at 44100 Hz.
constexpr size_t kFrames = 9000;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Renders up to kFrames frames in calls of uneven sizes; the frames.
std::vector<int16_t> renderSome(ombrel_song* song) {
    std::vector<int16_t> all;
    int16_t buffer[2 * 1500];
    size_t asked = 1;
    while (all.size() / 2 < kFrames) {
        size_t got = 99;
        const ombrel_status status = ombrel_render_s16(song, buffer, asked, &got);
        if (status == OMBREL_ENDED) {
            require(got == 0 && ombrel_ended(song) == 1);
            break;
        }
        require(status == OMBREL_OK && got > 0 && got <= asked);
        // Fewer frames than asked only at the song's end.
        require(got == asked || ombrel_ended(song) == 1);
        all.insert(all.end(), buffer, buffer + 2 * got);
        asked = asked * 7 % 1499 + 1;
    }
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 10) {
        return 0;
    }
    ombrel_settings settings;
    ombrel_settings_init(&settings);
    settings.rate = kRates[data[0] % 8];
    settings.repeats = data[1] % 4 == 3 ? OMBREL_REPEAT_FOREVER : data[1] % 4;
    std::array<double, 4> targets{};
    for (size_t i = 0; i < targets.size(); ++i) {
        targets[i] = 20.0 * (data[2 + 2 * i] | (data[3 + 2 * i] << 8));
    }

    ombrel_song* song = nullptr;
    char reason[128];
    const ombrel_status opened = ombrel_open_memory(data + 10, size - 10, &settings, &song, reason, sizeof reason);
    if (opened != OMBREL_OK) {
        require(song == nullptr && reason[0] != '\0' && opened < 0);
        return 0;
    }
    ombrel_info info;
    require(ombrel_get_info(song, &info) == OMBREL_OK && info.title != nullptr);
    for (int i = 0; i < info.instruments; ++i) {
        ombrel_instrument instrument;
        require(ombrel_get_instrument(song, i, &instrument) == OMBREL_OK && instrument.name != nullptr);
    }
    const double length = ombrel_length_ms(song);
    require(settings.repeats < 0 ? length == -1.0 : length >= 0.0);

    renderSome(song);
    for (size_t i = 0; i < targets.size(); ++i) {
        const double target = length > 0.0 ? targets[i] - static_cast<int>(targets[i] / (length * 1.1)) * length * 1.1
                                            : targets[i];
        const ombrel_status sought = ombrel_seek(song, target);
        require(sought == OMBREL_OK || sought == OMBREL_ENDED);
        const std::vector<int16_t> after = renderSome(song);
        if (i == 1) {
            // The same seek again, now rendered as float: the same frames.
            require(ombrel_seek(song, target) == sought);
            std::vector<float> floats(after.size() + 2);
            size_t got = 0;
            size_t at = 0;
            while (at < after.size() / 2 &&
                   ombrel_render_f32(song, floats.data() + 2 * at, after.size() / 2 - at, &got) == OMBREL_OK) {
                at += got;
            }
            require(at == after.size() / 2);
            for (size_t k = 0; k < after.size(); ++k) {
                require(floats[k] == static_cast<float>(after[k]) / 32768.0f);
            }
        }
        if (i == 2) {
            require(ombrel_set_repeats(song, (data[1] / 4) % 3) == OMBREL_OK);
        }
    }
    ombrel_close(song);
    return 0;
}
