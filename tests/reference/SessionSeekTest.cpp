// SPDX-License-Identifier: MIT
// A session's seeks, which go on from its seek index (worked out from the
// song's start state), against seeks from the song's start on a fresh
// engine without an index: random modules sought to random times, played
// in between, must give the same bytes after every seek.

#include "reference/RandomModule.h"

#include "loader/ModuleFile.h"
#include "session/Session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <vector>

namespace ombrel::test {
namespace {

#if !defined(__OPTIMIZE__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kModules = 40;
#else
constexpr int kModules = 200;
#endif
constexpr int kBlocksAfter = 80;

// The frames a fresh engine renders after seeking to `targetMs` without an
// index, as the plug-in does on a fresh play: the starting block and the
// song's frames up to its last one (none at or past its end).
std::vector<int16_t> seekFromTheStart(const DigitalTrackerModule* module, double targetMs, int32_t rate) {
    Mixer mixer(rate, kBlockFrames);
    mixer.setModule(module);
    const double length = mixer.computeLength();
    mixer.start();
    const std::atomic<int32_t> noStop{0};
    SeekIndex::seek(mixer, module, targetMs, nullptr, noStop, nullptr, rate, false,
                    static_cast<double>(mixer.lengthFrames()) * 1000.0 / rate);
    std::vector<int16_t> frames;
    int16_t block[2 * kBlockFrames];
    const bool past = mixer.soundEnded() || (mixer.songEnded() && targetMs >= length);
    int32_t song = past ? 0 : kBlockFrames;
    for (int k = 0; k < kBlocksAfter && song > 0; ++k) {
        mixer.render(block, sizeof block);
        frames.insert(frames.end(), block, block + 2 * song);
        song = song < kBlockFrames ? 0 : mixer.songFramesMixed();
    }
    return frames;
}

std::vector<int16_t> blocksOf(Session& session) {
    std::vector<int16_t> frames(2 * kBlockFrames * kBlocksAfter);
    frames.resize(2 * session.render(frames.data(), kBlockFrames * kBlocksAfter));
    return frames;
}

TEST(SessionSeek, SeeksFromTheIndexGiveTheBytesOfSeeksFromTheStart) {
    std::mt19937_64 random(2026);
    int fromPoints = 0;
    int seeks = 0;
    for (int m = 0; m < kModules; ++m) {
        const std::vector<uint8_t> image = randomModuleImage(9000 + m);
        const int32_t rate = m % 5 == 0 ? 48000 : kDefaultRate;
        Session::Settings settings;
        settings.rate = rate;
        Session session(settings);
        std::string reason;
        ASSERT_EQ(session.open(image.data(), image.size(), reason), OpenStatus::Ok) << reason;
        const double length = session.lengthMs();
        if (!(length > 2000.0)) {
            continue;
        }
        for (int s = 0; s < 6; ++s) {
            // Now and then a later seek first, so that the index reaches
            // beyond the next target; sometimes some frames in between.
            const double target = std::uniform_real_distribution<double>(0.0, length * 1.05)(random);
            if (random() % 3 == 0) {
                session.seek(std::min(length, target + 5000.0));
            }
            if (random() % 2 == 0) {
                std::vector<int16_t> some(2 * 1000);
                session.render(some.data(), random() % 1000);
            }
            session.seek(target);
            ASSERT_TRUE(blocksOf(session) == seekFromTheStart(session.module(), target, rate))
                << "module " << m << ", seek " << s << " to " << target << " ms of " << length;
            fromPoints += session.lastSeek().report.way != SeekIndex::Report::Way::FromStart ? 1 : 0;
            ++seeks;
        }
    }
    // Most seeks lie past the index's first points.
    EXPECT_GT(fromPoints, seeks / 2);
}

} // namespace
} // namespace ombrel::test
