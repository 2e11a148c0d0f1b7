#pragma once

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

    // For the raising thread alone. What it wrote before is visible to the waiter that sees it,
    // `aNote` among it.
    void Raise(uint32_t aValue, uint32_t aNote = 0) {
        mNote.store(aNote, std::memory_order_relaxed);
        // Either the waiter sees the new count, or this sees that it sleeps: both are seq_cst.
        mValue.store(static_cast<int32_t>(aValue), std::memory_order_seq_cst);
        const int64_t mark = mSleepingFor.load(std::memory_order_seq_cst);
        if (mark >= 0 && IsAtOrPast(aValue, static_cast<uint32_t>(mark))) {
            TAVI::platform::futexWake(&mValue);
        }
    }

    // For the waiting thread alone. Polls first when that has paid.
    void WaitFor(uint32_t aMark) {
        if (!mHabit.poll([&] { return HasReached(aMark); })) mHabit.learn(Sleep(aMark));
    }
    // The same for a wait that is known to be long. Answers how long it slept.
    std::chrono::nanoseconds SleepUntil(uint32_t aMark) {
        return HasReached(aMark) ? std::chrono::nanoseconds{} : Sleep(aMark);
    }
    // The same for a wait whose length the waiter foresees: it sleeps for `aFor` by a timer of its
    // own and then polls for up to `aPoll`, so that the raiser need not enter the kernel to wake
    // it; a wake-up ahead leaves it asleep meanwhile. A raise that comes first wakes it. A wait
    // that outlasts the poll ends in a sleep as SleepUntil's. Answers how well the wait was
    // foreseen: kWell for a waiter alone on its core, which sleeps as SleepUntil's does.
    enum class Foreseen { kWell, kTooLong, kTooShort };
    Foreseen SleepFor(uint32_t aMark, std::chrono::nanoseconds aFor,
                      std::chrono::nanoseconds aPoll);

    // For the raising thread, as it nears `aMark`: wakes a waiter that sleeps until then, as long
    // ahead of the raise as its waking takes, so that it polls for the rest. Whether or not it
    // sleeps, the raise still wakes it if it has gone back to sleep by then.
    void WakeAhead(uint32_t aMark) {
        if (!IsSleepingUntil(aMark)) return;
        mWokenAheadFor.store(aMark, std::memory_order_relaxed);
        TAVI::platform::futexWake(&mValue);
    }
    bool IsSleepingUntil(uint32_t aMark) const {
        return mSleepingFor.load(std::memory_order_relaxed) == int64_t{aMark};
    }
    // How far ahead, in units of the raising thread's work: the waiter learns it from its waits.
    uint32_t Lead() const { return mLead.load(std::memory_order_relaxed); }
    // For the waiter, once it has seen a raise: the note of that raise or of a later one.
    uint32_t Note() const { return mNote.load(std::memory_order_relaxed); }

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
    // The same as the raiser wrote them, for the waiter once it has seen the raise.
    const std::byte* PayloadBytes() const { return mPayload; }
    // A call's result, of any type that GL returns, or the values of a uniform: a mat4's 16, the
    // most that any has. All but the last 8 bytes share the count's line.
    static constexpr size_t kPayloadSize = 64;
    static constexpr size_t kPayloadInLine = 56;

    // Whether a count of `aValue` has reached `aMark`, for any count that wraps as this one does.
    static bool IsAtOrPast(uint32_t aValue, uint32_t aMark) {
        return static_cast<int32_t>(aValue - aMark) >= 0;
    }

private:
    // Answers how long it slept.
    std::chrono::nanoseconds Sleep(uint32_t aMark);
    // Follows a wake-up ahead of the raise, after which the waiter polled for `aPolled`, if at all,
    // and saw the raise or not.
    void LearnLead(std::chrono::nanoseconds aPolled, bool aReached);

    static constexpr uint32_t kFirstLead = 32;
    // About what a sleeper takes to wake.
    static constexpr std::chrono::microseconds kPollAfterWaking{20};

    // The count's line holds what comes with a raise; the waiter writes the next one only when it
    // sleeps or learns, and the raiser's own word there is written only to wake ahead.
    alignas(TAVI::platform::kCacheLineSeparation) std::atomic<int32_t> mValue = 0;
    std::atomic<uint32_t> mNote = 0;
    alignas(uint64_t) std::byte mPayload[kPayloadSize];
    // The mark of a waiter that sleeps, and kTimed above it while it sleeps for a time of its own:
    // the raise wakes it then, but a wake-up ahead does not.
    std::atomic<int64_t> mSleepingFor = -1;
    static constexpr int64_t kTimed = int64_t{1} << 32;
    PollingHabit mHabit;
    std::atomic<int64_t> mWokenAheadFor = -1;  // the raiser's
    std::atomic<uint32_t> mLead = kFirstLead;  // the waiter's
};

}  // namespace GLT20::Sorrelby
