// SPDX-License-Identifier: MIT
#include "cli/play/RingBuffer.h"

#include <algorithm>
#include <cstring>

namespace ombrel::cli {

RingBuffer::RingBuffer(size_t capacity)
    : capacity_(capacity), data_(new uint8_t[capacity > 0 ? capacity : 1]) {}

size_t RingBuffer::writable() const {
    const uint64_t r = read_.load(std::memory_order_acquire);
    const uint64_t w = written_.load(std::memory_order_relaxed);
    return capacity_ - static_cast<size_t>(w - r);
}

size_t RingBuffer::write(const void* data, size_t size) {
    const uint64_t w = written_.load(std::memory_order_relaxed);
    const uint64_t r = read_.load(std::memory_order_acquire);
    const size_t room = capacity_ - static_cast<size_t>(w - r);
    const size_t n = std::min(size, room);
    // Also keeps a capacity of 0 away from the modulo below, since room is then 0.
    if (n == 0) {
        return 0;
    }
    const size_t start = static_cast<size_t>(w % capacity_);
    // At capacity 8 with w = 14 and n = 5, start is 6: 2 bytes go to the end and 3 to the front.
    // Without a wrap the second copy has length 0.
    const size_t first = std::min(n, capacity_ - start);
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::memcpy(data_.get() + start, bytes, first);
    std::memcpy(data_.get(), bytes + first, n - first);
    written_.store(w + n, std::memory_order_release);
    return n;
}

size_t RingBuffer::readable() const {
    const uint64_t w = written_.load(std::memory_order_acquire);
    const uint64_t r = read_.load(std::memory_order_relaxed);
    return static_cast<size_t>(w - r);
}

size_t RingBuffer::read(void* data, size_t size) {
    const uint64_t r = read_.load(std::memory_order_relaxed);
    const uint64_t w = written_.load(std::memory_order_acquire);
    const size_t n = std::min(size, static_cast<size_t>(w - r));
    if (n == 0) {
        return 0;
    }
    const size_t start = static_cast<size_t>(r % capacity_);
    const size_t first = std::min(n, capacity_ - start);
    auto* bytes = static_cast<uint8_t*>(data);
    std::memcpy(bytes, data_.get() + start, first);
    std::memcpy(bytes + first, data_.get(), n - first);
    read_.store(r + n, std::memory_order_release);
    return n;
}

size_t RingBuffer::discard(size_t size) {
    const uint64_t r = read_.load(std::memory_order_relaxed);
    const uint64_t w = written_.load(std::memory_order_acquire);
    const size_t n = std::min(size, static_cast<size_t>(w - r));
    // The bytes stay in the array; moving the counter is what lets the producer overwrite them.
    read_.store(r + n, std::memory_order_release);
    return n;
}

void RingBuffer::clearAll() {
    written_.store(0, std::memory_order_relaxed);
    read_.store(0, std::memory_order_relaxed);
}

} // namespace ombrel::cli
