// SPDX-License-Identifier: MIT
#pragma once

// The engine's fixed block and the silent rendering of a seek, shared by
// every host of the playback session.

#include <cstdint>

namespace ombrel {

// The rate the engine was made for, and the range a session accepts.
inline constexpr int32_t kDefaultRate = 44100;
inline constexpr int32_t kLowestRate = 8000;
inline constexpr int32_t kHighestRate = 192000;
// Frames the engine mixes per render, at any rate.
inline constexpr int32_t kBlockFrames = 576;
// A seek renders silently at a sixteenth of 44100 Hz, 36 frames at a time,
// each render counted as one 576-frame block at 44100 Hz.
inline constexpr int32_t kSeekMixRate = 2756;
inline constexpr int32_t kSeekRenderBytes = 144;
inline constexpr double kBlockMs = 13.061224489795919; // 576 * 1000 / 44100

} // namespace ombrel
