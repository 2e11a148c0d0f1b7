/*
 * Hands work to one dedicated thread through a single slot: `work_` is set by the caller and
 * cleared by the thread once the work has returned, and one condition variable carries the news
 * both ways.
 */
#include "tests/soundness/stream/lane.h"

namespace soundness {

void Lane::run(const std::function<void()>& work) {
    if (std::this_thread::get_id() == thread_.get_id()) return work();
    std::unique_lock lock(mutex_);
    work_ = &work;
    changed_.notify_all();
    changed_.wait(lock, [&] { return work_ == nullptr; });
}

void Lane::start() {
    stopping_ = false;
    thread_ = std::thread([this] { serve(); });
}

void Lane::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void Lane::serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return work_ != nullptr || stopping_; });
        // Work already handed over still runs after a stop is asked for, since the loop ends only
        // with an empty slot.
        if (work_ == nullptr) return;
        // Unlocked, since the work may hand some of itself to another lane.
        lock.unlock();
        (*work_)();
        lock.lock();
        work_ = nullptr;
        changed_.notify_all();
    }
}

}  // namespace soundness
