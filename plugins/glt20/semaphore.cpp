#include "plugins/glt20/semaphore.h"

#include <algorithm>
#include <chrono>

#include "platform/fine_timer.h"

namespace GLT20::Sorrelby {

using TAVI::platform::FineTimer;

// A waiter woken before its mark was woken ahead, or for no reason: it polls for a while, having
// said so, so that the raise does not enter the kernel to wake it, and then sleeps again.
std::chrono::nanoseconds Progress::Sleep(uint32_t aMark) {
    using std::chrono::steady_clock;
    const auto start = steady_clock::now();
    const auto reached = [&] { return HasReached(aMark); };
    // Only the first wake-up ahead tells of the lead: after it only the raise wakes.
    bool learned = false;
    for (;;) {
        mSleepingFor.store(aMark, std::memory_order_seq_cst);
        const int32_t value = mValue.load(std::memory_order_seq_cst);
        if (IsAtOrPast(static_cast<uint32_t>(value), aMark)) break;
        TAVI::platform::futexWait(mValue, value);
        const bool ahead =
            !learned && mWokenAheadFor.load(std::memory_order_relaxed) == int64_t{aMark};
        if (reached()) {
            if (ahead) LearnLead({}, true);
            break;
        }
        // Alone on its core it would keep the raiser from running, and its lead only costs it
        // wake-ups. Elsewhere it polls for no longer than waking it again would take, which the
        // raise does if it comes later.
        if (!TAVI::platform::hasSeveralCores()) {
            if (ahead) LearnLead({}, false);
            learned = true;
            continue;
        }
        mSleepingFor.store(-1, std::memory_order_seq_cst);
        const auto woken = steady_clock::now();
        const bool polled = TAVI::platform::spinUntil(reached, kPollAfterWaking);
        if (ahead) {
            LearnLead(steady_clock::now() - woken, polled);
            learned = true;
        }
        if (polled) break;
    }
    mSleepingFor.store(-1, std::memory_order_relaxed);
    return steady_clock::now() - start;
}

// A sleep that ends for no reason goes on until its time. Alone on its core, a waiter woken by its
// timer would only keep the raiser from running.
Progress::Foreseen Progress::SleepFor(uint32_t aMark, std::chrono::nanoseconds aFor,
                                      std::chrono::nanoseconds aPoll) {
    using std::chrono::steady_clock;
    const auto reached = [&] { return HasReached(aMark); };
    if (!TAVI::platform::hasSeveralCores()) {
        Sleep(aMark);
        return Foreseen::kWell;
    }
    {
        const FineTimer fine;
        const auto until = steady_clock::now() + aFor;
        mSleepingFor.store(kTimed + aMark, std::memory_order_seq_cst);
        for (;;) {
            const int32_t value = mValue.load(std::memory_order_seq_cst);
            const auto left = until - steady_clock::now();
            if (IsAtOrPast(static_cast<uint32_t>(value), aMark) || left <= left.zero()) break;
            TAVI::platform::futexWait(mValue, value, left);
        }
        mSleepingFor.store(-1, std::memory_order_seq_cst);
    }
    if (reached()) return Foreseen::kTooLong;
    if (TAVI::platform::spinUntil(reached, aPoll)) return Foreseen::kWell;
    Sleep(aMark);
    return Foreseen::kTooShort;
}

// A wake-up that found the work done came too late, and the lead grows by a quarter. One that
// polled for longer than a waking takes came too early, and it shrinks by an eighth; by half where
// the work outlasted the poll.
void Progress::LearnLead(std::chrono::nanoseconds aPolled, bool aReached) {
    constexpr uint32_t kShortest = 4;
    constexpr uint32_t kLongest = 512;
    constexpr std::chrono::nanoseconds kLongPoll{5'000};
    uint32_t lead = Lead();
    if (!aReached) {
        lead /= 2;
    } else if (aPolled == std::chrono::nanoseconds{}) {
        lead += lead / 4 + 1;
    } else if (aPolled > kLongPoll) {
        lead -= lead / 8;
    }
    mLead.store(std::clamp(lead, kShortest, kLongest), std::memory_order_relaxed);
}

}  // namespace GLT20::Sorrelby
