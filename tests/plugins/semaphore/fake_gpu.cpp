/*
 * Stands in for the GPU by replacing two driver calls, so that fences complete only as a test
 * allows. Creating a native fence stores its sync file, and each CPU wait that succeeds uses up
 * one allowance from completeFences(). The counters and the files share one mutex.
 */
#include "tests/plugins/semaphore/fake_gpu.h"

#include <gtest/gtest.h>
#include <poll.h>

namespace test {
namespace {

// Kept per thread, so a blocking wait finds the file of the fence that its own thread created
// last.
thread_local int latest_sync_file = -1;

}  // namespace

bool isReleased(int sync_file, int timeout) {
    pollfd request = {sync_file, POLLIN, 0};
    return poll(&request, 1, timeout) == 1 && (request.revents & POLLIN) != 0;
}

FakeGpu::FakeGpu() {
    fake::on("eglCreateSyncKHR", [this](fake::Call& call) { return createSync(call); });
    fake::on("eglClientWaitSyncKHR", [this](fake::Call& call) { return clientWait(call); });
}

void FakeGpu::completeFences(size_t count) {
    const std::lock_guard lock(mutex_);
    allowed_ += count;
    changed_.notify_all();
}

size_t FakeGpu::completedFences() {
    const std::lock_guard lock(mutex_);
    return completed_;
}

int FakeGpu::syncFile(size_t position) {
    const std::lock_guard lock(mutex_);
    return sync_files_.at(position).get();
}

void FakeGpu::dropSyncFiles() {
    const std::lock_guard lock(mutex_);
    sync_files_.clear();
}

void FakeGpu::waitByBlocking() {
    fake::on("eglWaitSyncKHR", [](fake::Call&) { return isReleased(latest_sync_file, -1); });
}

fake::Bits FakeGpu::createSync(fake::Call& call) {
    if (call.arg<EGLenum>(1) == EGL_SYNC_NATIVE_FENCE_ANDROID) {
        const EGLint* attributes = call.arg<const EGLint*>(2);
        EXPECT_EQ(attributes[0], EGL_SYNC_NATIVE_FENCE_FD_ANDROID);
        EXPECT_EQ(attributes[2], EGL_NONE);
        latest_sync_file = attributes[1];
        const std::lock_guard lock(mutex_);
        // The deque owns the descriptor from here on and closes it in dropSyncFiles().
        sync_files_.emplace_back(latest_sync_file);
    }
    return fake::behave(call);
}

fake::Bits FakeGpu::clientWait(const fake::Call& call) {
    const std::chrono::nanoseconds timeout(call.arg<int64_t>(3));
    std::unique_lock lock(mutex_);
    // After completeFences(2) two waits succeed and a third times out, whichever fences they name.
    if (!changed_.wait_for(lock, timeout, [this] { return completed_ < allowed_; })) {
        return EGL_TIMEOUT_EXPIRED_KHR;
    }
    ++completed_;
    return EGL_CONDITION_SATISFIED_KHR;
}

}  // namespace test
