/*
 * Runs a loop on a pthread that shares ownership of its object, with a mutex guarding the handle
 * between starting and joining.
 */
#include "platform/thread.h"

#include <sys/resource.h>

#include <utility>

namespace TAVI::platform {

Thread::~Thread() {
    // The last reference may be dropped by the thread itself, which cannot join itself, so it is
    // detached.
    if (joinable_) pthread_detach(handle_);
}

bool Thread::run(const char* name, int priority) {
    const std::lock_guard lock(join_mutex_);
    name_ = name;
    priority_ = priority;
    // Taken before the thread exists, since it may finish and drop this reference before
    // pthread_create returns.
    incStrong();
    joinable_ = pthread_create(&handle_, nullptr, start, this) == 0;
    if (joinable_) return true;

    decStrong();
    return false;
}

void Thread::join() {
    const std::lock_guard lock(join_mutex_);
    if (std::exchange(joinable_, false)) pthread_join(handle_, nullptr);
}

void* Thread::start(void* self) {
    auto& thread = *static_cast<Thread*>(self);
    pthread_setname_np(pthread_self(), thread.name_);
    setpriority(PRIO_PROCESS, 0, thread.priority_);  // of this thread alone
    while (!thread.exit_pending_ && thread.threadLoop()) {
    }
    thread.decStrong();
    return nullptr;
}

}  // namespace TAVI::platform
