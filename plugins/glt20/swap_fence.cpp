// The fence behind each swap. It paces the application, and orders what the application thread does
// in its own context after the back end's last frame.

#include <algorithm>

#include "plugins/glt20/backend.h"
#include "plugins/glt20/commands.h"

namespace GLT20::Sorrelby {

// mSwapFence is the back end's from the record that makes it until this has returned.
void Backend::WaitForSwapFence() {
    if (mFencePostOwed) FlushAndWait();
    if (std::exchange(mFenceWaited, true)) return;
    // The semaphore is posted within the replay of mFencePostBuffer. A wait for that which
    // outlasts the back end's lead is slept through by a timer, as a wait for the whole replay is,
    // so that the back end need not enter the kernel to wake this thread.
    const bool handed_over = Progress::IsAtOrPast(mHandedCount, mFencePostBuffer);
    if (mFenceReadySem.Value() <= 0 && handed_over && IsAheadOfLead(mFencePostBuffer)) {
        SleepThroughReplay(mFencePostBuffer);
    }
    mFenceReadySem.Wait(mFenceHabit);
    mReplayedStamp = std::max(mReplayedStamp, mStampAtSwap);
}

bool Backend::DataSync() {
    if (mFencePostOwed) FlushAndWait();
    if (!mFenceWaited) {
        WaitForSwapFence();
        // Had the fence been made, this would have waited for it.
        if (!mSwapFence) mMakeFences = true;
        // Not through Call, which reads a field that is the back-end thread's.
        const auto wait = Util::GetGpuDriver()->function<TAVI::api::eglWaitSyncKHR>();
        const TAVI::EglMessages::Own own;
        if (mSwapFence) wait(CurrentDisplay(), mSwapFence, 0);
    }
    return mSwapFence != EGL_NO_SYNC_KHR;
}

void Backend::DropSwapFence() {
    WaitForSwapFence();
    if (!mSwapFence) return;
    Place<Cmd_EglMessagesTo>({nullptr});
    Place<Cmd_eglDestroySyncKHR>({CurrentDisplay(), std::exchange(mSwapFence, EGL_NO_SYNC_KHR)});
    Place<Cmd_EglMessagesTo>({mEglMessages});
}

// A thread that binds a context between each two swaps, as one that draws two surfaces in turn
// does, drops every fence before anything could wait for it: making them costs the back end a few
// microseconds a frame for nothing.
void Backend::DropSwapFenceWhenMade() {
    if (mFenceWaited) return DropSwapFence();
    mMakeFences = false;
    mFenceWaited = true;
    mFencePostOwed = true;
    Place<Cmd_DropSwapFence>({&mSwapFence});
}

void Backend::PostSwapbuffers() {
    DataSync();
    DropSwapFence();
    if (mMakeFences) {
        Place<Cmd_EglMessagesTo>({nullptr});
        Place<Cmd_eglCreateSyncKHR>({CurrentDisplay(), EGL_SYNC_FENCE_KHR, nullptr})->result =
            &mSwapFence;
        Place<Cmd_EglMessagesTo>({mEglMessages});
    }
    Place<Cmd_SemaphorePost>({&mFenceReadySem});
    mFencePostBuffer = mHandedCount + 1;
    mFenceWaited = false;
    mStampAtSwap = mUseStamp;
}

}  // namespace GLT20::Sorrelby
