#include "plugins/glt20/semaphore.h"

#include <chrono>

namespace GLT20::Sorrelby {

std::chrono::nanoseconds Progress::Sleep(uint32_t aMark) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        mSleepingFor.store(aMark, std::memory_order_seq_cst);
        const int32_t value = mValue.load(std::memory_order_seq_cst);
        if (IsAtOrPast(static_cast<uint32_t>(value), aMark)) break;
        TAVI::platform::futexWait(mValue, value);
    }
    mSleepingFor.store(-1, std::memory_order_relaxed);
    return std::chrono::steady_clock::now() - start;
}

}  // namespace GLT20::Sorrelby
