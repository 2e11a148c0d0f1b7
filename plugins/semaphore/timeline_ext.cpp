#include "plugins/semaphore/timeline_ext.h"

#include <cerrno>
#include <cstring>

#include "core/host_services.h"
#include "platform/sync_timeline.h"
#include "plugins/semaphore/chain_calls.h"
#include "plugins/semaphore/log.h"
#include "tables/api.h"

namespace TAVI {
namespace {

constexpr int kNormalPriority = 0;

// A fence whose context is never flushed never completes. This is the longest that one delays a
// destruction: about a frame, so that the wait for an ordinary fence is seldom cut in two.
constexpr EGLTimeKHR kWaitSliceNanoseconds = 20'000'000;

void destroyFence(TimelineExt::Fence fence) {
    behindSemaphores<api::eglDestroySyncKHR>()(fence.display, fence.sync);
}

}  // namespace

TimelineExt::TimelineExt() : timeline_fd(platform::createTimeline("tiav_semaphore")) {}

// The thread holds a strong reference while it runs, so it has ended by now.
TimelineExt::~TimelineExt() = default;

bool TimelineExt::Start() {
    return IsValid() && run("TAVITimeline", kNormalPriority);
}

bool TimelineExt::IsValid() {
    const std::lock_guard lock(mutex);
    return static_cast<bool>(timeline_fd);
}

bool TimelineExt::SignalBy(Fence fence) {
    const std::lock_guard lock(mutex);
    if (exit_requested) return false;
    pending_syncs.push_back(fence);
    cond.notify_one();
    return true;
}

std::optional<platform::UniqueFd> TimelineExt::GetNextWaitFd() {
    const std::lock_guard lock(mutex);
    if (!timeline_fd) return std::nullopt;
    if (++wait_value <= signal_value) return platform::UniqueFd();

    platform::UniqueFd sync_file = platform::createFence(timeline_fd, wait_value);
    if (sync_file) return sync_file;
    const int error = errno;
    SEMAPHORE_LOGE("TAVITimelineExt: createFence error %d, %d, %s\n", sync_file.get(), error,
                   std::strerror(error));
    return std::nullopt;
}

void TimelineExt::Close() {
    Join();
    std::deque<Fence> abandoned;
    {
        const std::lock_guard lock(mutex);
        abandoned.swap(pending_syncs);
        timeline_fd.reset();
    }
    for (const Fence& fence : abandoned) destroyFence(fence);
}

void TimelineExt::requestExit() {
    Thread::requestExit();
    const std::lock_guard lock(mutex);
    exit_requested = true;
    cond.notify_one();
}

void TimelineExt::Join() {
    requestExit();
    join();
}

bool TimelineExt::threadLoop() {
    const std::optional<Fence> fence = TakeNextFence();
    if (!fence) return false;
    const bool finished = AwaitFence(*fence);
    destroyFence(*fence);
    if (finished) Advance();
    return finished;
}

// Nothing once the exit is requested, whatever is still queued.
std::optional<TimelineExt::Fence> TimelineExt::TakeNextFence() {
    std::unique_lock lock(mutex);
    cond.wait(lock, [this] { return exit_requested || !pending_syncs.empty(); });
    if (exit_requested) return std::nullopt;
    const Fence fence = pending_syncs.front();
    pending_syncs.pop_front();
    return fence;
}

// False when the wait is given up for the exit, which is no time-out. A wait that fails counts as
// finished, or every later signal would release the wrong wait.
bool TimelineExt::AwaitFence(Fence fence) {
    do {
        const EGLint status = behindSemaphores<api::eglClientWaitSyncKHR>()(
            fence.display, fence.sync, 0, kWaitSliceNanoseconds);
        if (status == EGL_FALSE) {
            SEMAPHORE_LOGE("TimelineExt: error waiting for fence: %#x",
                           driverForCallingThread().function<api::eglGetError>()());
        }
        if (status != EGL_TIMEOUT_EXPIRED_KHR) return true;
    } while (!IsExitRequested());
    return false;
}

void TimelineExt::Advance() {
    const std::lock_guard lock(mutex);
    ++signal_value;
    if (!platform::advanceTimeline(timeline_fd)) {
        SEMAPHORE_LOGE("TAVITimelineExt can't increment sync obj\n");
    }
}

bool TimelineExt::IsExitRequested() {
    const std::lock_guard lock(mutex);
    return exit_requested;
}

}  // namespace TAVI
