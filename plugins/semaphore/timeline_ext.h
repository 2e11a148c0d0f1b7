#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/thread.h"
#include "platform/unique_fd.h"
#include "tables/khronos.h"

namespace TAVI {

// Pairs the waits of one semaphore with its signals. A thread waits for each signal's fence in turn
// and then advances a sync timeline by one; the n-th wait gets a sync file for the value n.
//
// The public functions are for any application thread. No driver call is made under the mutex.
class TimelineExt final : public platform::Thread {
public:
    struct Fence {
        EGLDisplay display;
        EGLSyncKHR sync;
    };

    // Opens the timeline. The thread's EGL calls go along a chain of its own, behind this plugin,
    // since the fences may be an engine's.
    TimelineExt();

    // Starts the thread; the caller holds a strong reference. False without a timeline or a thread.
    [[nodiscard]] bool Start();

    // Whether the timeline is open.
    bool IsValid();

    // Takes the fence over. False once the thread has been asked to stop: the caller keeps it.
    [[nodiscard]] bool SignalBy(Fence fence);

    // Takes the next wait value, and answers its sync file: an empty descriptor when the value has
    // been reached already, and nothing on failure.
    std::optional<platform::UniqueFd> GetNextWaitFd();

    // Stops the thread, destroys the queued fences without waiting for them, and closes the
    // timeline. A started timeline needs this, since its thread holds a reference.
    void Close();

    void requestExit() override;

private:
    ~TimelineExt() override;

    void Join();
    bool threadLoop() override;
    std::optional<Fence> TakeNextFence();
    bool AwaitFence(Fence fence);
    void Advance();
    bool IsExitRequested();

    std::mutex mutex;              // guards what follows, and the requests to the timeline
    std::condition_variable cond;  // a fence was queued, or the exit requested
    platform::UniqueFd timeline_fd;
    uint32_t wait_value = 0;    // the value of the latest wait
    uint32_t signal_value = 0;  // how many fences the thread has finished with
    std::deque<Fence> pending_syncs;
    bool exit_requested = false;
};

}  // namespace TAVI
