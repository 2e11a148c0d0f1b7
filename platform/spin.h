#pragma once

#include <sched.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

// For two threads that hand work to each other faster than the scheduler can wake them.
namespace TAVI::platform {

inline constexpr size_t kCacheLine = 64;
// Data that different threads write lies this far apart. Two lines: cores fetch them in pairs.
inline constexpr size_t kCacheLineSeparation = 2 * kCacheLine;

// Whether another thread can run while the calling one spins.
inline bool hasSeveralCores() {
    cpu_set_t cores;
    return sched_getaffinity(0, sizeof cores, &cores) != 0 || CPU_COUNT(&cores) > 1;
}

// Tells the core that it is in a polling loop.
inline void relaxCore() {
#if defined(__aarch64__)
    asm volatile("isb");
#else
    asm volatile("pause");
#endif
}

// Starts taking a line that another core has read, so that a later store to it does not stall. The
// address need not be valid.
inline void prefetchForWrite(uintptr_t address) {
#if defined(__aarch64__)
    __builtin_prefetch(reinterpret_cast<void*>(address), 1);
#else
    asm("prefetchw (%0)" : : "r"(address));  // the builtin only reads unless told the processor
#endif
}

// Starts taking every line of `aBytes` from `aData` for reading, as from a buffer that another core
// has just written.
inline void prefetchForRead(const void* aData, size_t aBytes) {
    const auto* bytes = static_cast<const std::byte*>(aData);
    for (size_t offset = 0; offset < aBytes; offset += kCacheLine) {
        __builtin_prefetch(bytes + offset);
    }
}

// Polls `done` for about `limit`, and answers whether it came true.
template <class Predicate>
bool spinUntil(Predicate done, std::chrono::nanoseconds limit) {
    constexpr int kPollsPerClockRead = 32;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
        for (int poll = 0; poll < kPollsPerClockRead; ++poll) {
            if (done()) return true;
            relaxCore();
        }
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// Whether polling for an event that tends to come sooner than a sleeper could be woken pays for
// itself. It is one waiter's own: a sleep that turned out short turns polling on, a poll in vain
// turns it off.
class PollingHabit {
public:
    template <class Predicate>
    [[gnu::always_inline]] bool poll(Predicate done) {
        return done() || (pays_ && spinUntil(done, kLimit));
    }
    // Follows a sleep that lasted `slept`. A sleep is longer than the wait for the event by the
    // time that it takes to wake up.
    void learn(std::chrono::nanoseconds slept) {
        const bool was_short = slept < 2 * kLimit;
        pays_ = was_short && !pays_ && hasSeveralCores();
    }

    // Somewhat more than a busy application takes to fill a command buffer, or a driver to run a
    // short batch of calls: waking a sleeper for each would cost more than the work itself.
    static constexpr std::chrono::microseconds kLimit{100};

private:
    bool pays_ = false;
};

}  // namespace TAVI::platform
