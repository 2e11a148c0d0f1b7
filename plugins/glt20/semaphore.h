#pragma once

#include <atomic>
#include <cstdint>

#include "platform/futex.h"

namespace GLT20::Sorrelby {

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

    // Takes one, for a post that tends to come sooner than a sleeper could be woken. Polls briefly
    // first, unless the last wait showed that to be in vain.
    void PollThenWait();

    int32_t Value() const { return mValue.load(std::memory_order_acquire); }

private:
    std::atomic<int32_t> mValue;  // negative while the waiter is owed that many
    bool mPollingPays = false;    // the waiter's
};

}  // namespace GLT20::Sorrelby
