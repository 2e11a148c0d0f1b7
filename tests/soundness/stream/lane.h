#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace soundness {

// A thread that makes the calls of one context. Whoever holds the stream hands it work and waits
// for it, so the calls of all lanes keep one order while each context stays current on a thread of
// its own, and an engine's threads for them run side by side.
class Lane {
public:
    Lane() { start(); }
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;
    ~Lane() { stop(); }

    // Runs `work` on the lane and returns when it is done. On the lane itself it runs at once.
    void run(const std::function<void()>& work);

    // The thread ends and another takes its place. Its context must no longer be current on it.
    void replaceThread() {
        stop();
        start();
    }

private:
    void start();
    void stop();
    void serve();

    std::mutex mutex_;
    std::condition_variable changed_;
    const std::function<void()>* work_ = nullptr;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace soundness
