#include "plugins/glt20/semaphore.h"

#include <chrono>

#include "platform/spin.h"

namespace GLT20::Sorrelby {
namespace {

// Somewhat more than a busy application needs to fill a command buffer. Waking a sleeper for each
// buffer would cost that application more than recording the buffer does.
constexpr std::chrono::microseconds kPollingLimit{100};

}  // namespace

void Semaphore::PollThenWait() {
    const auto isPosted = [this] { return Value() > 0; };
    if (isPosted() || (mPollingPays && TAVI::platform::spinUntil(isPosted, kPollingLimit))) {
        return Wait();
    }
    const auto start = std::chrono::steady_clock::now();
    Wait();
    // A sleep is longer than the wait for the post by the time that it takes to wake up.
    const bool was_short = std::chrono::steady_clock::now() - start < 2 * kPollingLimit;
    mPollingPays = was_short && !mPollingPays && TAVI::platform::hasSeveralCores();
}

}  // namespace GLT20::Sorrelby
