#pragma once

#include <sys/prctl.h>

// Within a microsecond of its time, a sleep for a time of its own ends while one of these lives on
// the sleeping thread: within the thread's timer slack, which is fifty microseconds by default, it
// would end long after the work that it sleeps through. The thread's own slack is back once it has
// woken, unless the system has given it another meanwhile.
namespace TAVI::platform {

class FineTimer {
public:
    FineTimer() : slack_(prctl(PR_GET_TIMERSLACK)) {
        if (slack_ > kFine) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(kFine));
    }
    FineTimer(const FineTimer&) = delete;
    FineTimer& operator=(const FineTimer&) = delete;
    ~FineTimer() {
        if (slack_ > kFine && prctl(PR_GET_TIMERSLACK) == kFine) {
            prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack_));
        }
    }

private:
    static constexpr long kFine = 1000;  // ns
    const long slack_;
};

}  // namespace TAVI::platform
