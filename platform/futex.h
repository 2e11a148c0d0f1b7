#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>

// Sleeping on a word of memory, between the threads of one process.
namespace TAVI::platform {

// Sleeps while `word` holds `expected`. May return for no reason.
inline void futexWait(const std::atomic<int32_t>& word, int32_t expected) {
    syscall(SYS_futex, &word, FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

// The same, for at most `timeout`, which is positive.
inline void futexWait(const std::atomic<int32_t>& word, int32_t expected,
                      std::chrono::nanoseconds timeout) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    const timespec relative = {.tv_sec = static_cast<time_t>(seconds.count()),
                               .tv_nsec = static_cast<long>((timeout - seconds).count())};
    syscall(SYS_futex, &word, FUTEX_WAIT_PRIVATE, expected, &relative, nullptr, 0);
}

// Wakes one sleeper. The word is not read, so it may be gone already.
inline void futexWake(const std::atomic<int32_t>* word) {
    syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace TAVI::platform
