#include "plugins/glt20/semaphore.h"

#include <algorithm>
#include <chrono>

namespace GLT20::Sorrelby {

// A waiter that is woken before its mark has been reached was woken ahead, or for no reason, and
// polls for a while. It says so first, so that the raise does not enter the kernel to wake it.
std::chrono::nanoseconds Progress::Sleep(uint32_t aMark) {
    using std::chrono::steady_clock;
    const auto start = steady_clock::now();
    bool polled = false;
    for (;;) {
        mSleepingFor.store(aMark, std::memory_order_seq_cst);
        const int32_t value = mValue.load(std::memory_order_seq_cst);
        if (IsAtOrPast(static_cast<uint32_t>(value), aMark)) break;
        TAVI::platform::futexWait(mValue, value);
        // Only the first wake-up ahead tells of the lead: after it only the raise wakes.
        const bool ahead = !polled && mWokenAheadFor.load(std::memory_order_relaxed) == aMark;
        if (HasReached(aMark)) {
            if (ahead) LearnLead({}, true);
            break;
        }
        mSleepingFor.store(-1, std::memory_order_seq_cst);
        polled = true;
        const auto woken = steady_clock::now();
        const bool reached =
            TAVI::platform::spinUntil([&] { return HasReached(aMark); }, PollAfterWake());
        if (ahead) LearnLead(steady_clock::now() - woken, reached);
        if (reached) break;
    }
    mSleepingFor.store(-1, std::memory_order_relaxed);
    return steady_clock::now() - start;
}

// A lead that leaves no poll is too short by an unknown amount, and grows by a quarter. One that
// leaves a poll moves a quarter of the way to where it would have left a short one. A poll in vain
// says only that the raising thread foretold too short a time, which it learns itself.
void Progress::LearnLead(std::chrono::nanoseconds aPolled, bool aReached) {
    constexpr std::chrono::nanoseconds kGoodPoll{2'000};
    const std::chrono::nanoseconds lead = Lead();
    std::chrono::nanoseconds next = lead + lead / 4;
    if (aPolled > std::chrono::nanoseconds{}) {
        if (!aReached) return;
        next = lead - (aPolled - kGoodPoll) / 4;
    }
    mLead.store(std::clamp(next, kShortestLead, kLongestLead).count(), std::memory_order_relaxed);
}

}  // namespace GLT20::Sorrelby
