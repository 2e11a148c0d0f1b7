// The worker on its own, through the members that the library exports.

#include "plugins/glt/worker.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <numeric>
#include <semaphore>
#include <thread>
#include <vector>

namespace {

constexpr int kRingCapacity = 16383;

class Action : public BaseGLTAction {
public:
    explicit Action(std::function<void()> body) : body_(std::move(body)) {}
    void exec() override { body_(); }

private:
    std::function<void()> body_;
};

TEST(GltWorker, AFullRingBlocksTheOwnerAndLosesNothing) {
    constexpr int kCount = 3 * kRingCapacity;
    std::vector<int> order;
    std::latch ring_is_full(1);
    {
        GLTWorker worker;
        worker.run(new Action([&] { ring_is_full.wait(); }));
        for (int i = 0; i < kCount; ++i) {
            if (i == kRingCapacity - 1) ring_is_full.count_down();
            worker.run(new Action([&order, i] { order.push_back(i); }));
        }
    }
    std::vector<int> expected(kCount);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
}

// Threads that keep every core busy while it lives, so that the worker is preempted anywhere.
class Load {
public:
    Load() {
        for (unsigned i = 0; i < std::max(std::thread::hardware_concurrency(), 2u); ++i) {
            threads.emplace_back([this] {
                while (!done.load(std::memory_order_relaxed)) {
                }
            });
        }
    }
    ~Load() {
        done = true;
        for (std::thread& thread : threads) thread.join();
    }

private:
    std::atomic<bool> done = false;
    std::vector<std::thread> threads;
};

// The pauses order nothing: they put the posts at every point of the worker's way into its sleep,
// the first nap, the second and the sleep without a limit, where a lost wake-up would leave a post
// unrun; the load moves the worker's steps against the posts.
TEST(GltWorker, APostRunsWithoutAFurtherCall) {
    std::binary_semaphore ran(0);
    GLTWorker worker;
    const Load load;
    for (int pause = 0; pause < 3000; pause += 20) {
        std::this_thread::sleep_for(std::chrono::microseconds(pause));
        worker.run(new Action([&] { ran.release(); }));
        ASSERT_TRUE(ran.try_acquire_for(std::chrono::seconds(30))) << pause;
    }
}

// Returns once the worker has run all that was posted before, as a waited call does.
void waitForAll(GLTWorker& worker) {
    worker.prepare2wait();
    worker.run(new Action([] {}));
    worker.wait();
}

// Spends `time` on the calling thread.
void busy(std::chrono::nanoseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) {
    }
}

// Behind a long queue the owner sleeps for the time that it foresees and then polls. The queues
// take less than foreseen, about that, and far more where one action outlasts the poll; each wait
// ends once all before it has run, and in between the queue changes from one to the next.
TEST(GltWorker, AWaitBehindALongQueueEndsOnceAllOfItHasRun) {
    using namespace std::chrono_literals;
    constexpr int kActions = 600;
    GLTWorker worker;
    const Load load;
    int wait = 0;
    for (const std::chrono::nanoseconds each : {0ns, 1000ns, 3000ns, 0ns}) {
        for (int round = 0; round < 12; ++round, ++wait) {
            std::atomic<int> ran = 0;
            for (int i = 0; i < kActions; ++i) {
                worker.run(new Action([&ran, each] { busy(each), ++ran; }));
            }
            if (round % 4 == 3) worker.run(new Action([&ran] { busy(2ms), ++ran; }));
            waitForAll(worker);
            ASSERT_EQ(ran, kActions + (round % 4 == 3 ? 1 : 0)) << "wait " << wait;
        }
    }
}

// After a call that the owner waited for, the worker watches for posts a while, and then rests as
// before: posts at every point of that while, and after it, run without a further call.
TEST(GltWorker, APostAfterAWaitRunsWithoutAFurtherCall) {
    std::binary_semaphore ran(0);
    GLTWorker worker;
    for (int pause = 0; pause < 120; pause += 3) {
        waitForAll(worker);
        std::this_thread::sleep_for(std::chrono::microseconds(pause));
        for (int i = 0; i < pause % 4; ++i) worker.run(new Action([] {}));
        worker.run(new Action([&] { ran.release(); }));
        ASSERT_TRUE(ran.try_acquire_for(std::chrono::seconds(30))) << pause;
    }
}

TEST(GltWorker, SwapsInFlightAreCounted) {
    std::latch go(1);
    std::atomic<int> swaps = 0;
    GLTWorker worker;
    worker.runSwapBuffer(new Action([&] { go.wait(), ++swaps; }), false);
    worker.waitSwapBuffer(2);
    go.count_down();
    worker.waitSwapBuffer(1);
    EXPECT_EQ(swaps, 1);
    worker.runSwapBuffer(new Action([&] { ++swaps; }), true);
    EXPECT_EQ(swaps, 2);
}

TEST(GltWorker, RunsOneStepNicerUntilItEndsAndThenOnTheOwner) {
    const int own = getpriority(PRIO_PROCESS, 0);
    std::vector<int> priorities;
    GLTWorker worker;
    const auto note = [&] {
        worker.prepare2wait();
        worker.run(new Action([&] { priorities.push_back(getpriority(PRIO_PROCESS, 0)); }));
        worker.wait();
    };
    note();
    worker.terminal();
    worker.join();
    note();
    EXPECT_EQ(priorities, std::vector({std::min(own + 1, 19), own}));
}

}  // namespace
