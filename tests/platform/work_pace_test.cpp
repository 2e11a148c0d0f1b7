#include "platform/work_pace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>

namespace {

using namespace std::chrono_literals;
using TAVI::platform::WorkPace;

// A waiter that sleeps by the pace and then polls, behind work whose time varies as `wait` says,
// in waits of 300 units, as a frame of draws is. Its timer ends 8 µs late, as on a busy machine.
// The work overtakes a sleep that ends after it, and outlasts a poll that ends before it; a waiter
// that sleeps again after its poll wakes 20 µs after the end.
struct Waits {
    int overtaken = 0;
    int outlasted = 0;
    std::chrono::nanoseconds slept{};
    std::chrono::nanoseconds waited{};
};
Waits simulate(WorkPace& pace, int count, const std::function<std::chrono::nanoseconds(int)>& wait,
               int first = 0) {
    constexpr uint64_t kUnits = 300;
    Waits waits;
    for (int i = first; i < first + count; ++i) {
        const std::chrono::nanoseconds work = wait(i);
        const auto sleep = pace.sleepBefore(kUnits);
        const auto woken = sleep == sleep.zero() ? sleep : sleep + 8us;
        const auto polled_until = woken + pace.pollAfterWaking(kUnits);
        waits.slept += woken;
        waits.waited += work;
        if (woken > work) {
            ++waits.overtaken;
            pace.learn(kUnits, woken, true);
        } else if (work > polled_until) {
            ++waits.outlasted;
            pace.learn(kUnits, work + 20us, false);
        } else {
            pace.learn(kUnits, work, false);
        }
    }
    return waits;
}

// Steady work is slept through nearly whole; work that varies is slept through less, so that it
// still ends while the waiter polls; after the work speeds up or slows down, the waits fit again
// within a few dozen. A sleep that the work overtakes costs the other thread a wake-up, and the
// waiter's wake-up comes late; a poll that the work outlasts costs the waiter a second sleep.
TEST(WorkPace, TheWorksEndComesWhileTheWaiterPolls) {
    // A spread of pseudo-random numbers from -1 to 1.
    const auto noise = [](int i) {
        uint32_t x = static_cast<uint32_t>(i) * 2654435761u;
        x ^= x >> 15;
        x *= 2246822519u;
        x ^= x >> 13;
        return static_cast<double>(x % 2001) / 1000.0 - 1.0;
    };
    const auto around = [&](std::chrono::nanoseconds mean, double spread) {
        return [=](int i) {
            return std::chrono::duration_cast<std::chrono::nanoseconds>(mean *
                                                                        (1 + spread * noise(i)));
        };
    };
    struct Case {
        const char* name;
        std::function<std::chrono::nanoseconds(int)> before;  // the first 200 waits
        std::function<std::chrono::nanoseconds(int)> after;   // the 200 that are counted
        double least_slept;                                   // of the time waited
    };
    const Case cases[] = {
        {"steady", around(105us, 0), around(105us, 0), 0.85},
        {"within a tenth", around(105us, 0.1), around(105us, 0.1), 0.75},
        {"within a quarter", around(105us, 0.25), around(105us, 0.25), 0.5},
        {"twice as fast", around(210us, 0.05), around(105us, 0.05), 0.6},
        {"twice as slow", around(105us, 0.05), around(210us, 0.05), 0.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkPace pace;
        simulate(pace, 200, c.before);
        // Some of the first waits after a change go wrong, as the pace learns it.
        const Waits settling = simulate(pace, 30, c.after, 200);
        EXPECT_LE(settling.overtaken + settling.outlasted, 12);
        const Waits waits = simulate(pace, 200, c.after, 230);
        EXPECT_LE(waits.overtaken, 4);
        EXPECT_LE(waits.outlasted, 4);
        EXPECT_GE(static_cast<double>(waits.slept.count()) / waits.waited.count(), c.least_slept);
    }
}

// Behind a long wait the waiter polls for 100 µs at most, and sleeps again if the work outlasts
// that: it sleeps through all but the end of the wait, and its sleep still ends before the work.
TEST(WorkPace, ALongWaitIsNotMostlyPolled) {
    WorkPace pace;
    const auto two_ms = [](int i) { return 2ms + (i % 7 - 3) * 30us; };
    simulate(pace, 200, two_ms);
    EXPECT_LE(pace.pollAfterWaking(300), 100us);
    const Waits waits = simulate(pace, 200, two_ms, 200);
    EXPECT_LE(waits.overtaken, 4);
    EXPECT_GE(static_cast<double>(waits.slept.count()) / waits.waited.count(), 0.85);
}

// Waits too short to foresee are not slept through at all.
TEST(WorkPace, ShortWaitsAreNotSlept) {
    WorkPace pace;
    for (int i = 0; i < 50; ++i) pace.learn(10, 5us, false);
    EXPECT_EQ(pace.sleepBefore(10), 0ns);
    EXPECT_GT(pace.sleepBefore(1000), 0ns);
}

}  // namespace
