// SPDX-License-Identifier: MIT
#include "cli/play/RingBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <thread>
#include <vector>

namespace ombrel::cli {
namespace {

// Distinct starting values tell apart the bytes of different writes; values past 255 start again
// at 0.
std::vector<uint8_t> counting(size_t n, uint8_t first = 0) {
    std::vector<uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

TEST(RingBuffer, FillsToCapacityAndDrainsInOrderAcrossTheWrap) {
    RingBuffer ring(10);
    EXPECT_EQ(ring.writable(), 10u);
    EXPECT_EQ(ring.readable(), 0u);

    // Move the ends near the wrap, then write across it.
    const auto first = counting(7);
    EXPECT_EQ(ring.write(first.data(), first.size()), 7u);
    std::vector<uint8_t> out(10);
    EXPECT_EQ(ring.read(out.data(), 6), 6u);

    const auto second = counting(12, 100);
    // Seven bytes in and six out leave one, so 9 of the 12 offered fit. The read below returns the
    // leftover 6 and then 100 to 108; 109 to 111 were refused.
    EXPECT_EQ(ring.write(second.data(), second.size()), 9u); // only the room there is
    EXPECT_EQ(ring.writable(), 0u);
    EXPECT_EQ(ring.readable(), 10u);
    EXPECT_EQ(ring.write(second.data(), 1), 0u);

    EXPECT_EQ(ring.read(out.data(), out.size()), 10u);
    const std::vector<uint8_t> expected = {6, 100, 101, 102, 103, 104, 105, 106, 107, 108};
    EXPECT_EQ(out, expected);
    EXPECT_EQ(ring.read(out.data(), 1), 0u);
    EXPECT_EQ(ring.writable(), 10u);
}

TEST(RingBuffer, DiscardDropsFromTheReadSide) {
    RingBuffer ring(8);
    const auto bytes = counting(6);
    ring.write(bytes.data(), bytes.size());
    EXPECT_EQ(ring.discard(2), 2u);
    uint8_t next = 0;
    ring.read(&next, 1);
    EXPECT_EQ(next, 2);
    // Six written, two discarded and one read leave three.
    EXPECT_EQ(ring.discardAll(), 3u);
    EXPECT_EQ(ring.readable(), 0u);
    EXPECT_EQ(ring.discard(5), 0u);
    EXPECT_EQ(ring.writable(), 8u);

    ring.write(bytes.data(), 4);
    ring.clearAll();
    EXPECT_EQ(ring.readable(), 0u);
    EXPECT_EQ(ring.writable(), 8u);
}

// One producer and one consumer at full speed, with odd chunk sizes so that
// every wrap position occurs: the consumer sees every byte once, in order.
TEST(RingBuffer, OneProducerOneConsumerPassEveryByteInOrder) {
    RingBuffer ring(1000);
    constexpr size_t kTotal = 3'000'000;
    std::thread producer([&] {
        std::vector<uint8_t> chunk(333);
        size_t sent = 0;
        while (sent < kTotal) {
            const size_t n = std::min(chunk.size(), kTotal - sent);
            for (size_t i = 0; i < n; ++i) {
                // The value follows from the position in the stream, so the consumer can work it
                // out alone. As 7 is odd, 256 positions in a row give 256 different values, and a
                // short slip shows.
                chunk[i] = static_cast<uint8_t>((sent + i) * 7);
            }
            size_t done = 0;
            // A full ring takes only part of the chunk or nothing, so the rest is offered again.
            while (done < n) {
                done += ring.write(chunk.data() + done, n - done);
            }
            sent += n;
        }
    });
    std::vector<uint8_t> chunk(257);
    size_t received = 0;
    size_t mismatches = 0;
    while (received < kTotal) {
        const size_t n = ring.read(chunk.data(), chunk.size());
        for (size_t i = 0; i < n; ++i) {
            mismatches += chunk[i] != static_cast<uint8_t>((received + i) * 7);
        }
        received += n;
    }
    producer.join();
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(ring.readable(), 0u);
}

} // namespace
} // namespace ombrel::cli
