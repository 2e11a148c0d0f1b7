#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

#include "platform/fine_timer.h"
#include "platform/spin.h"
#include "platform/work_pace.h"
#include "plugins/glt/action_memory.h"

// What passes between a worker's thread and its owner besides the actions: how far the worker has
// got, and what is bound to the worker's thread when that thread ends.
namespace TAVI::glt {

// About what it costs to block and be woken, so spinning in vain at most doubles that.
inline constexpr std::chrono::microseconds kSpin(40);

using TAVI::platform::WorkPace;

// The read position: everything before it has run and been deleted. The worker reports it; the
// owner waits for it, and so may any thread that waits for the worker to end. All who block do so
// under the worker's queue mutex, which also guards whether the worker has ended.
class ReadPosition {
public:
    // The worker's.

    // Where the worker goes on.
    QueuePosition next() const { return tail.load(std::memory_order_relaxed); }

    // Publishes `position`, and wakes an owner blocked for it.
    void report(QueuePosition position, std::mutex& queue_mutex) {
        // The owner stores `awaited`, then reads `tail`; this side does the reverse, and one of the
        // two must see the other's store. Plain seq_cst stores promise that, but qemu-user on
        // x86-64, where the AArch64 build is tested, lets the host move a later load-acquire ahead
        // of a store-release, and the owner then sleeps for good. An exchange it keeps in order;
        // this one comes once a report.
        tail.exchange(position);
        if (position < awaited) return;
        // Taking the mutex makes sure that the owner is waiting by now, or will see the new tail.
        { const std::lock_guard lock(queue_mutex); }
        changed.notify_all();
    }

    // The owner's.

    // Reads the position into `seen`, and answers whether it has reached `target`.
    bool reached(QueuePosition target, QueuePosition& seen) const {
        return (seen = tail) >= target;
    }

    // Spins while the queue before `target` is short. With `pace`, sleeps through a longer one
    // until a little before the worker is foreseen to reach `target`, and then polls. Then blocks
    // until the position reaches `target` or `ended()` holds. Leaves the last position read in
    // `seen`.
    template <class Ended>
    void await(QueuePosition target, QueuePosition& seen, bool may_spin, std::mutex& queue_mutex,
               Ended ended, WorkPace* pace = nullptr) {
        const auto has_reached = [&] { return reached(target, seen); };
        if (has_reached()) return;
        if (may_spin) {
            const bool is_short = target <= seen + kLongestSpunQueue;
            if (is_short ? TAVI::platform::spinUntil(has_reached, kSpin)
                         : pace && sleepThenPoll(target, seen, queue_mutex, ended, *pace)) {
                return;
            }
        }
        block(target, queue_mutex, [&] { return has_reached() || ended(); });
    }

    // Anyone's, under the queue mutex.

    // Wakes all who block, to look again whether the worker has ended.
    void wakeAll() { changed.notify_all(); }
    template <class Predicate>
    bool waitFor(std::unique_lock<std::mutex>& lock, std::chrono::seconds limit, Predicate done) {
        return changed.wait_for(lock, limit, done);
    }

private:
    template <class Done>
    void block(QueuePosition target, std::mutex& queue_mutex, Done done) {
        std::unique_lock lock(queue_mutex);
        awaited.exchange(target);  // as report() stores `tail`
        changed.wait(lock, done);
        awaited = kNever;
    }

    // The worker wakes a sleeper that it overtakes, so that a sleep foreseen too long ends with the
    // work; one foreseen well ends by its timer, and the worker enters no kernel for it.
    template <class Ended>
    bool sleepThenPoll(QueuePosition target, QueuePosition& seen, std::mutex& queue_mutex,
                       Ended ended, WorkPace& pace) {
        const auto has_reached = [&] { return reached(target, seen); };
        const QueuePosition actions = target - seen;
        const auto sleep = pace.sleepBefore(actions);
        const auto start = std::chrono::steady_clock::now();
        bool overtaken = false;
        if (sleep > sleep.zero()) {
            const TAVI::platform::FineTimer fine;
            std::unique_lock lock(queue_mutex);
            awaited.exchange(target);
            changed.wait_for(lock, sleep, [&] { return has_reached() || ended(); });
            awaited = kNever;
            overtaken = has_reached();
            if (!overtaken && ended()) return false;
        }
        const bool done =
            overtaken || TAVI::platform::spinUntil(has_reached, pace.pollAfterWaking(actions));
        if (done) pace.learn(actions, std::chrono::steady_clock::now() - start, overtaken);
        return done;
    }

    static constexpr QueuePosition kNever = UINT64_MAX;
    // Behind a longer queue the owner does not spin from the start.
    static constexpr QueuePosition kLongestSpunQueue = 256;

    // Written at every report; the owner reads it while it waits.
    alignas(TAVI::platform::kCacheLineSeparation) std::atomic<QueuePosition> tail = 0;
    std::atomic<QueuePosition> awaited = kNever;  // the tail for which the owner is blocked
    std::condition_variable changed;              // `awaited` is reached, or the worker has ended
};

// Moves whatever is bound to the worker's thread over to the owner when that thread ends.
class ThreadHandover {
public:
    // The first runs last on the worker's thread, the second on the owner before the first action
    // that it runs itself.
    struct Hooks {
        std::function<void()> last_on_worker = [] {};
        std::function<void()> first_on_owner = [] {};
    };

    explicit ThreadHandover(Hooks given) : hooks(std::move(given)) {}

    // On the worker's thread, after its last action.
    void leaveWorker() const { hooks.last_on_worker(); }
    // On the owner, each time before it runs actions itself.
    void enterOwner() {
        if (!std::exchange(taken_over, true)) hooks.first_on_owner();
    }

private:
    const Hooks hooks;
    bool taken_over = false;  // the owner's alone
};

}  // namespace TAVI::glt
