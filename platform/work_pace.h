#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

// How long another thread takes for a unit of its work, learned from the waits for it, so that a
// waiter sleeps through most of a long wait by a timer of its own: it spins only at the end of work
// that it could not overlap, and the other thread need not enter the kernel to wake it.
namespace TAVI::platform {

class WorkPace {
public:
    // How long to sleep before polling for `units` more of the work; zero where the wait is too
    // short to foresee.
    std::chrono::nanoseconds sleepBefore(uint64_t units) const {
        const auto foreseen = per_unit_ * static_cast<int64_t>(units);
        // A sixteenth of it for the spread of the pace.
        const auto sleep = foreseen - foreseen / 16 - kWaking;
        return sleep < kWaking ? std::chrono::nanoseconds{} : sleep;
    }
    // After a wait for `units`, at least one, that took `took`. One that the work `overtook` in
    // its sleep tells only that the other thread was faster.
    void learn(uint64_t units, std::chrono::nanoseconds took, bool overtook) {
        if (overtook) {
            per_unit_ -= per_unit_ / 8;
        } else {
            const auto measured = took / static_cast<int64_t>(units);
            per_unit_ = std::max((3 * per_unit_ + measured) / 4, std::chrono::nanoseconds{1});
        }
    }

private:
    // About what a thread takes to wake from its own timer.
    static constexpr std::chrono::microseconds kWaking{8};
    std::chrono::nanoseconds per_unit_{300};
};

}  // namespace TAVI::platform
