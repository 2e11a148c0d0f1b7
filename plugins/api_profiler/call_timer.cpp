/*
 * Each timer reads the clock first and the cycle counter last at its start, and the other way
 * round at its end. The cycle span therefore lies inside the time span and leaves out both clock
 * reads.
 */
#include "plugins/api_profiler/call_timer.h"

#include <ctime>

#include "platform/cycle_counter.h"
#include "plugins/api_profiler/descriptor.h"

namespace TAVI::profiler {
namespace {

constexpr uint64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr double kNanosecondsPerMillisecond = 1'000'000.0;

uint64_t rawClockNanoseconds() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    // Two seconds and 5 ns give 2,000,000,005.
    return now.tv_sec * kNanosecondsPerSecond + now.tv_nsec;
}

}  // namespace

CallTimer::CallTimer(const char* format)
    : format_(format), start_nanoseconds_(rawClockNanoseconds()) {
    platform::enableCycleCounter();
    start_cycles_ = platform::readCycleCounter();
}

CallTimer::~CallTimer() {
    // Signed, because after a move to another core the second reading may be the smaller.
    const auto cycles = static_cast<long long>(platform::readCycleCounter() - start_cycles_);
    const auto nanoseconds = static_cast<double>(rawClockNanoseconds() - start_nanoseconds_);
    // A span of 1,500,000 ns goes out as 1.5.
    logLine(format_, nanoseconds / kNanosecondsPerMillisecond, cycles);
}

}  // namespace TAVI::profiler
