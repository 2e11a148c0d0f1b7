#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

// How long another thread takes for a unit of its work, and how much that varies, learned from the
// waits for it, so that a waiter sleeps through most of a long wait by a timer of its own: it spins
// only at the end of work that it could not overlap, and the other thread need not enter the
// kernel to wake it. Work whose time varies more is slept through less of, so that its end still
// comes while the waiter polls rather than while it sleeps.
namespace TAVI::platform {

class WorkPace {
public:
    // How long to sleep before polling for `units` more of the work; zero where the wait is too
    // short to foresee.
    std::chrono::nanoseconds sleepBefore(uint64_t units) const {
        const auto sleep = foreseen(units) - spread(units) - kWaking;
        return sleep < kWaking ? std::chrono::nanoseconds{} : sleep;
    }
    // How long to poll once that sleep has ended: until as late after the foreseen end as the
    // sleep ended before it, but not for long. Work that outlasts the poll is slept through as one
    // that cannot be foreseen.
    std::chrono::nanoseconds pollAfterWaking(uint64_t units) const {
        return std::clamp<std::chrono::nanoseconds>(2 * (spread(units) + kWaking), kLeastPoll,
                                                    kLongestPoll);
    }
    // After a wait for `units`, at least one, that took `took`. One that the work `overtook` in
    // its sleep tells only that the other thread was faster than the spread allowed for: the pace
    // shortens, and the spread widens.
    void learn(uint64_t units, std::chrono::nanoseconds took, bool overtook) {
        if (overtook) {
            per_unit_ -= per_unit_ / 8;
            deviation_ += per_unit_ / 16;
            return;
        }
        const auto measured = took / static_cast<int64_t>(units);
        const auto error = measured > per_unit_ ? measured - per_unit_ : per_unit_ - measured;
        deviation_ = (3 * deviation_ + error) / 4;
        per_unit_ = std::max((3 * per_unit_ + measured) / 4, std::chrono::nanoseconds{1});
    }

private:
    std::chrono::nanoseconds foreseen(uint64_t units) const {
        return per_unit_ * static_cast<int64_t>(units);
    }
    // Three mean deviations of the pace, at least a sixteenth of the work and at most
    // kLongestSpread beyond that, so that a long wait is not mostly polled.
    std::chrono::nanoseconds spread(uint64_t units) const {
        const auto least = foreseen(units) / 16;
        const auto deviations = 3 * deviation_ * static_cast<int64_t>(units);
        return std::clamp<std::chrono::nanoseconds>(deviations, least, least + kLongestSpread);
    }

    // About what a thread takes to wake from its own timer.
    static constexpr std::chrono::microseconds kWaking{8};
    static constexpr std::chrono::microseconds kLeastPoll{20};
    static constexpr std::chrono::microseconds kLongestPoll{100};
    static constexpr std::chrono::microseconds kLongestSpread{50};
    std::chrono::nanoseconds per_unit_{300};
    std::chrono::nanoseconds deviation_{0};  // of the pace, a quarter-weighted mean
};

}  // namespace TAVI::platform
