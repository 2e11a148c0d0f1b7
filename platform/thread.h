#pragma once

#include <pthread.h>

#include <atomic>
#include <mutex>

#include "platform/ref_base.h"

namespace TAVI::platform {

// A thread that calls threadLoop() until that answers false or its exit is requested. It holds a
// strong reference to the object meanwhile.
class Thread : public RefBase {
public:
    // Starts the thread, once; false when it cannot be started. The caller must hold a strong
    // reference, so this is not for a constructor. `name` must outlive the thread, and `priority`
    // is a nice value.
    [[nodiscard]] bool run(const char* name, int priority);

    virtual void requestExit() { exit_pending_ = true; }

    // Waits until the thread, if there is one, has ended. For any thread but that one.
    void join();

protected:
    ~Thread() override;

private:
    virtual bool threadLoop() = 0;

    static void* start(void* self);

    const char* name_ = nullptr;
    int priority_ = 0;
    std::atomic<bool> exit_pending_ = false;

    std::mutex join_mutex_;
    pthread_t handle_ = {};
    bool joinable_ = false;
};

}  // namespace TAVI::platform
