#pragma once

#include <ctime>

namespace bench {

// A thread of glt goes over to threaded mode at its 27th swap.
inline constexpr int kSwapsUntilThreaded = 27;
inline constexpr int kDrawsPerFrame = 5000;

inline double seconds(clockid_t clock) {
    timespec time;
    clock_gettime(clock, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

// The processor time that all threads but the calling one have used.
inline double otherThreadsSeconds() {
    return seconds(CLOCK_PROCESS_CPUTIME_ID) - seconds(CLOCK_THREAD_CPUTIME_ID);
}

}  // namespace bench
