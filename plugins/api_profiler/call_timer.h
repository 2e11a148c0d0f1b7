#pragma once

#include <cstdint>

namespace TAVI::profiler {

// Measures its own life, then logs it. Timers may nest, and run on any number of threads.
class CallTimer {
public:
    // `format` takes the milliseconds, a double, and the cycles, a long long.
    explicit CallTimer(const char* format);
    ~CallTimer();

    CallTimer(const CallTimer&) = delete;
    CallTimer& operator=(const CallTimer&) = delete;

private:
    const char* format_;
    uint64_t start_nanoseconds_;
    uint64_t start_cycles_;
};

}  // namespace TAVI::profiler
