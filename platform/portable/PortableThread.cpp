// SPDX-License-Identifier: MIT
// Threads on POSIX: pthreads with a timed join and cancellation for the
// forced end.

#include "platform/Platform.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <pthread.h>

namespace ombrel::platform {

namespace {

// Shared by the handle and the running thread. Whichever lets go last frees
// it, so a thread that outlives a forced end never touches freed memory.
struct ThreadRecord {
    pthread_t thread{};
    ThreadEntry entry = nullptr;
    void* argument = nullptr;
    std::atomic<int> references{2};
    bool joined = false;   // touched only through the handle
    bool detached = false; // touched only through the handle
};

void release(ThreadRecord* record) {
    if (record->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete record;
    }
}

// The thread lets go of its record through a thread-specific value, whose
// destructor runs when the thread ends, by returning or by cancellation.
pthread_key_t recordKey;
pthread_once_t recordKeyOnce = PTHREAD_ONCE_INIT;

void releaseAtThreadEnd(void* record) { release(static_cast<ThreadRecord*>(record)); }
void createRecordKey() { pthread_key_create(&recordKey, releaseAtThreadEnd); }

void* threadMain(void* argument) {
    auto* record = static_cast<ThreadRecord*>(argument);
    pthread_setspecific(recordKey, record);
    record->entry(record->argument);
    return nullptr;
}

timespec deadlineAfter(uint32_t ms) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    long long nanoseconds = now.tv_nsec + static_cast<long long>(ms % 1000) * 1000000LL;
    now.tv_sec += static_cast<time_t>(ms / 1000) + static_cast<time_t>(nanoseconds / 1000000000LL);
    now.tv_nsec = static_cast<long>(nanoseconds % 1000000000LL);
    return now;
}

bool timedJoin(ThreadRecord* record, uint32_t timeoutMs) {
    timespec deadline = deadlineAfter(timeoutMs);
    for (;;) {
        int result = pthread_timedjoin_np(record->thread, nullptr, &deadline);
        if (result == 0) {
            record->joined = true;
            return true;
        }
        if (result != EINTR) {
            return false;
        }
    }
}

// How long a forced end waits for the cancelled thread to unwind. A thread
// that does not reach a cancellation point by then is left to itself.
constexpr uint32_t kCancelGraceMs = 2000;

} // namespace

ThreadHandle startThread(ThreadEntry entry, void* argument) {
    if (entry == nullptr) {
        return nullptr;
    }
    pthread_once(&recordKeyOnce, createRecordKey);
    auto* record = new ThreadRecord;
    record->entry = entry;
    record->argument = argument;
    if (pthread_create(&record->thread, nullptr, threadMain, record) != 0) {
        delete record;
        return nullptr;
    }
    return record;
}

WaitResult waitForThread(ThreadHandle thread, uint32_t timeoutMs) {
    auto* record = static_cast<ThreadRecord*>(thread);
    if (record == nullptr || record->joined || record->detached) {
        return WaitResult::Ended;
    }
    return timedJoin(record, timeoutMs) ? WaitResult::Ended : WaitResult::TimedOut;
}

void terminateThread(ThreadHandle thread) {
    auto* record = static_cast<ThreadRecord*>(thread);
    if (record == nullptr || record->joined || record->detached) {
        return;
    }
    // Deferred cancellation: the thread ends at its next cancellation point
    // (a sleep, a blocking system call), unwinding its stack on the way.
    pthread_cancel(record->thread);
    if (!timedJoin(record, kCancelGraceMs)) {
        pthread_detach(record->thread);
        record->detached = true;
    }
}

void closeThread(ThreadHandle thread) {
    auto* record = static_cast<ThreadRecord*>(thread);
    if (record == nullptr) {
        return;
    }
    if (!record->joined && !record->detached) {
        // The thread has ended (or is about to): collect it.
        pthread_join(record->thread, nullptr);
        record->joined = true;
    }
    release(record);
}

void sleepMs(uint32_t ms) {
    timespec remaining{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

} // namespace ombrel::platform
