// SPDX-License-Identifier: MIT
#pragma once

// The sound device on Windows: one WinMM waveOut stream, fed blocks of
// frames that the system plays in turn ("default" is the sound mapper, the
// device the system's settings choose).

#include "cli/platform/SoundDevice.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <mmsystem.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ombrel::cli {

class WinmmDevice final : public SoundDevice {
public:
    // "default" and the output devices the system has.
    static std::vector<Entry> list();

    WinmmDevice() = default;
    ~WinmmDevice() override;
    WinmmDevice(const WinmmDevice&) = delete;
    WinmmDevice& operator=(const WinmmDevice&) = delete;

    bool open(const std::string& name, int rate, int channels, std::string& error) override;
    void close() override;
    bool isOpen() const override { return wave_ != nullptr; }

    int rate() const override { return rate_; }
    int bufferFrames() const override { return periodFrames_ * kBlocks; }
    int periodFrames() const override { return periodFrames_; }

    bool write(const int16_t* frames, int count) override;
    int delay() override;
    void kick() override { start(); }
    void pause(bool pause) override;
    void drop() override;

private:
    static constexpr int kBlocks = 6;
    struct Block {
        std::vector<int16_t> samples;
        WAVEHDR header{};
        bool queued = false;
    };

    bool waitForBlock(Block& block);
    // Lets the held stream play.
    void start();

    HWAVEOUT wave_ = nullptr;
    HANDLE event_ = nullptr; // set by the system as each block is done
    std::array<Block, kBlocks> blocks_;
    int next_ = 0;
    bool started_ = false; // held by open and drop until its blocks are queued
    int rate_ = 44100;
    int channels_ = 2;
    int periodFrames_ = 0;
    uint64_t written_ = 0; // frames queued since the open or the last drop
};

} // namespace ombrel::cli
