// SPDX-License-Identifier: MIT
#pragma once

// A byte ring buffer for exactly one producer thread and one consumer
// thread, without locks. The producer calls write() and writable(); the
// consumer calls read(), readable() and discard(). clearAll() may only be
// called while neither side is running (before the threads start or after
// they have ended).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace ombrel::cli {

class RingBuffer {
public:
    explicit RingBuffer(size_t capacity);
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    size_t capacity() const { return capacity_; }

    // Producer side.
    size_t writable() const;
    // Copies up to `size` bytes in; returns the number copied.
    size_t write(const void* data, size_t size);

    // Consumer side.
    size_t readable() const;
    // Copies up to `size` bytes out; returns the number copied.
    size_t read(void* data, size_t size);
    // Drops up to `size` readable bytes; returns the number dropped.
    size_t discard(size_t size);
    // Drops everything that is readable now.
    size_t discardAll() { return discard(readable()); }

    // Both sides idle.
    void clearAll();

private:
    size_t capacity_;
    std::unique_ptr<uint8_t[]> data_;
    // Running byte counts; their difference is the readable amount. Each
    // has one writer: the producer advances written_, the consumer read_.
    alignas(64) std::atomic<uint64_t> written_{0};
    alignas(64) std::atomic<uint64_t> read_{0};
};

} // namespace ombrel::cli
