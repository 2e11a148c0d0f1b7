#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "platform/futex.h"
#include "platform/spin.h"

namespace GLT20::Sorrelby {

using TAVI::platform::PollingHabit;

// A counting semaphore that any thread may post and one thread at a time waits on. Neither side
// enters the kernel unless the waiter sleeps. A waiter may destroy it as soon as its wait returns.
class Semaphore {
public:
    explicit Semaphore(int32_t aValue = 0) : mValue(aValue) {}

    void Post(int32_t aCount = 1) {
        const int32_t before = mValue.fetch_add(aCount, std::memory_order_release);
        if (before < 0 && before + aCount >= 0) TAVI::platform::futexWake(&mValue);
    }

    // Takes `aCount` at once, and sleeps until all of them are there.
    void Wait(int32_t aCount = 1) {
        int32_t value = mValue.fetch_sub(aCount, std::memory_order_acquire) - aCount;
        while (value < 0) {
            TAVI::platform::futexWait(mValue, value);
            value = mValue.load(std::memory_order_acquire);
        }
    }

    // The same for one, polling first while that has paid.
    void Wait(PollingHabit& aHabit) {
        if (aHabit.poll([&] { return Value() > 0; })) return Wait();
        const auto start = std::chrono::steady_clock::now();
        Wait();
        aHabit.learn(std::chrono::steady_clock::now() - start);
    }

    int32_t Value() const { return mValue.load(std::memory_order_acquire); }

private:
    std::atomic<int32_t> mValue;  // negative while the waiter is owed that many
};

// A count that one thread raises and one other thread waits to see reach a mark. The waiter only
// reads it while it polls, so a raise costs one transfer of one line between the cores, and a wait
// that polls costs no second one to take what the count says, as a semaphore's would. Counts wrap:
// a mark is compared with the count within half of their range.
class Progress {
public:
    uint32_t Value() const { return mValue.load(std::memory_order_acquire); }
    // The same, in the single order of all seq_cst operations, for a reader that wrote a flag which
    // the raising thread reads after a raise: one of the two sees what the other wrote.
    uint32_t ValueInOrder() const { return mValue.load(std::memory_order_seq_cst); }
    bool HasReached(uint32_t aMark) const { return IsAtOrPast(Value(), aMark); }

    // For the raising thread alone. What it wrote before is visible to the waiter that sees it.
    void Raise(uint32_t aValue) {
        // Either the waiter sees the new count, or this sees that it sleeps: both are seq_cst.
        mValue.store(static_cast<int32_t>(aValue), std::memory_order_seq_cst);
        const int64_t mark = mSleepingFor.load(std::memory_order_seq_cst);
        if (mark >= 0 && IsAtOrPast(aValue, static_cast<uint32_t>(mark))) {
            TAVI::platform::futexWake(&mValue);
        }
    }

    // For the raising thread, while it works towards a raise: the mark of a waiter that sleeps,
    // or a negative number.
    int64_t SleepingFor() const { return mSleepingFor.load(std::memory_order_relaxed); }
    // How long ahead of a raise the waiter would like to be woken: as long as its waking takes.
    std::chrono::nanoseconds Lead() const {
        return std::chrono::nanoseconds(mLead.load(std::memory_order_relaxed));
    }
    // Wakes the waiter that sleeps for `aMark` ahead of the raise that reaches it, so that the
    // waiter's waking overlaps the work that remains. Whether or not it was asleep, the raise still
    // wakes it if it is asleep by then.
    void WakeAhead(uint32_t aMark) {
        mWokenAheadFor.store(aMark, std::memory_order_relaxed);
        TAVI::platform::futexWake(&mValue);
    }

    // For the raising thread, before a raise: how much work it has done in all, and how long a
    // unit of it has lately taken.
    void Publish(uint64_t aDone, std::chrono::duration<float, std::nano> aEach) {
        mDone.store(aDone, std::memory_order_relaxed);
        mEach.store(aEach.count(), std::memory_order_relaxed);
    }

    // For the waiting thread alone. Polls first when that has paid.
    void WaitFor(uint32_t aMark) {
        if (!mHabit.poll([&] { return HasReached(aMark); })) mHabit.learn(Sleep(aMark));
    }
    // The same for a mark that `aWork` units of work in all reach, for a raising thread that
    // publishes its work and wakes ahead. Polls while the work left is foretold to end sooner than
    // a waking would, and otherwise sleeps until it is about to end.
    void WaitFor(uint32_t aMark, uint64_t aWork, bool aMayPoll) {
        if (HasReached(aMark)) return;
        const auto left =
            static_cast<float>(aWork - mDone.load(std::memory_order_relaxed)) *
            std::chrono::duration<float, std::nano>(mEach.load(std::memory_order_relaxed));
        const auto reached = [&] { return HasReached(aMark); };
        if (aMayPoll && left < Lead() && TAVI::platform::spinUntil(reached, PollAfterWake())) {
            return;
        }
        Sleep(aMark);
    }
    // The same for a wait that is known to be long.
    void SleepUntil(uint32_t aMark) {
        if (!HasReached(aMark)) Sleep(aMark);
    }

    // A few bytes in the count's own line, which the raising thread writes before a raise and the
    // waiter reads once its wait has returned: they come with the count, and cost no transfer of
    // their own. The waiter leaves them unwritten, so that the line stays with the raiser.
    template <class T>
    T* Payload() {
        // T may be a pointer, which is what is meant to be sized.
        static_assert(std::is_trivially_copyable_v<T> &&
                      sizeof(T) <= kPayloadSize &&  // NOLINT(bugprone-sizeof-expression)
                      alignof(T) <= alignof(uint64_t));
        return ::new (static_cast<void*>(mPayload)) T;
    }
    static constexpr size_t kPayloadSize = 16;  // a call's result, of any type that GL returns

private:
    static bool IsAtOrPast(uint32_t aValue, uint32_t aMark) {
        return static_cast<int32_t>(aValue - aMark) >= 0;
    }
    // Answers how long it slept.
    std::chrono::nanoseconds Sleep(uint32_t aMark);

    // Polls after a wake-up ahead of the raise: where the lead was right, this is the time that the
    // waiter spends polling, and otherwise the lead is moved.
    void LearnLead(std::chrono::nanoseconds aPolled, bool aReached);

    // The longest that a waiter polls for work that is about to end: twice its lead, and long
    // enough that the end of a frame, which takes longer to foretell, is seldom missed.
    std::chrono::nanoseconds PollAfterWake() const {
        constexpr std::chrono::nanoseconds kLeast{50'000};
        return std::max(2 * Lead(), kLeast);
    }

    // The range of the lead. Waking a thread takes this machine 15 to 20 µs.
    static constexpr std::chrono::nanoseconds kShortestLead{10'000};
    static constexpr std::chrono::nanoseconds kFirstLead{25'000};
    static constexpr std::chrono::nanoseconds kLongestLead{50'000};

    // What the raiser writes at every raise comes first, in one line with the count. The waiter
    // writes only when it sleeps.
    alignas(TAVI::platform::kCacheLineSeparation) std::atomic<int32_t> mValue = 0;
    std::atomic<float> mEach = 0;  // ns
    alignas(uint64_t) std::byte mPayload[kPayloadSize];
    std::atomic<uint64_t> mDone = 0;
    std::atomic<int64_t> mSleepingFor = -1;           // the mark of a waiter that sleeps
    std::atomic<int64_t> mLead = kFirstLead.count();  // in ns, the waiter's
    std::atomic<uint32_t> mWokenAheadFor = 0;
    PollingHabit mHabit;
};

}  // namespace GLT20::Sorrelby
