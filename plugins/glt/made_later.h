#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace TAVI::glt {

// A driver object that a worker makes after the call that asked for it has returned. The worker
// fills it once; any thread may wait until it is made. Made at once, it is ready from the start.
template <class Handle>
class MadeLater {
public:
    MadeLater() = default;
    explicit MadeLater(Handle made) : handle_(made), ready_(true) {}
    MadeLater(const MadeLater&) = delete;
    MadeLater& operator=(const MadeLater&) = delete;

    // On the worker that made it.
    void fill(Handle made) {
        const std::lock_guard lock(mutex_);
        handle_ = made;
        ready_.store(true, std::memory_order_release);
        filled_.notify_all();
    }

    bool isReady() const { return ready_.load(std::memory_order_acquire); }

    // Waits at most `timeout` nanoseconds for it to be made, and takes the time spent from a
    // timeout that is not `kForever`.
    bool awaitReady(uint64_t& timeout) {
        using Clock = std::chrono::steady_clock;
        constexpr uint64_t kAsGoodAsForever = uint64_t{1} << 62;  // a deadline still fits
        if (isReady()) return true;

        const Clock::time_point start = Clock::now();
        const std::chrono::nanoseconds limit(std::min(timeout, kAsGoodAsForever));
        std::unique_lock lock(mutex_);
        if (!filled_.wait_until(lock, start + limit, [this] { return isReady(); })) return false;
        const auto spent = std::min<std::chrono::nanoseconds>(Clock::now() - start, limit);
        if (timeout != kForever) timeout -= spent.count();
        return true;
    }

    // The driver's handle, once made; null when the driver could make none.
    Handle get() {
        uint64_t forever = kForever;
        awaitReady(forever);
        return handle_;
    }

    // EGL_FOREVER_KHR and GL_TIMEOUT_IGNORED alike.
    static constexpr uint64_t kForever = ~uint64_t{0};

protected:
    // For the owner's destructor, when no thread waits any more.
    Handle made() const { return handle_; }

private:
    Handle handle_{};
    std::atomic<bool> ready_ = false;
    std::mutex mutex_;
    std::condition_variable filled_;
};

}  // namespace TAVI::glt
