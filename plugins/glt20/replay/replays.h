/*
 * Carries out recorded calls. ReplayCall copies a record's arguments into a call object, runs its
 * On and stores the result if a place for it was given. The templates before it are ways to make a
 * driver call together with the bookkeeping it needs in the back end's state, and the structs
 * after it serve records that need more than one plain driver call. ReplayPreset reads its record
 * directly instead.
 */
#pragma once

#include <cstring>
#include <span>
#include <type_traits>
#include <utility>

#include "plugins/glt20/backend.h"
#include "plugins/glt20/state/state.h"

// The ways of replaying a call, which the "replay" column of recorders.table names. They run on the
// back-end thread.
namespace GLT20::Sorrelby::BackendImpl {

template <class Cmd, class... A>
auto Plain(Backend& aBackend, A... aArgs) {
    return aBackend.Call<Cmd>(aArgs...);
}

// The guard is the one UploadTexture holds while it uploads on the application thread, so the two
// cannot overlap. The call's result is dropped, which suits void commands only.
template <class Cmd, class... A>
void ShareLocked(Backend& aBackend, A... aArgs) {
    const auto guard = aBackend.GetState()->LockShareGuard();
    aBackend.Call<Cmd>(aArgs...);
}

template <class Cmd, class... A>
EGLBoolean Swap(Backend& aBackend, A... aArgs) {
    const EGLBoolean swapped = aBackend.Call<Cmd>(aArgs...);
    aBackend.GetState()->UpdateQuery(aBackend, false);
    return swapped;
}

template <class Cmd>
void Finish(Backend& aBackend) {
    aBackend.Call<Cmd>();
    // True here, unlike after a swap: once glFinish returns, the GPU has completed all earlier
    // work.
    aBackend.GetState()->UpdateQuery(aBackend, true);
}

template <class Cmd>
void EndQuery(Backend& aBackend, GLenum aTarget) {
    aBackend.Call<Cmd>(aTarget);
    // Noted only after the driver's call, so the state never counts a query as ended too early.
    aBackend.GetState()->NoteEndQueryReplayed();
}

// A negative count is never recorded.
template <class Cmd, GLenum Kind>
void GenDDK(Backend& aBackend, GLsizei aCount, const GLuint* aNames) {
    aBackend.GetState()->Names<Kind>().GenDDK(aBackend, {aNames, aNames + aCount});
}

template <class Cmd, GLenum Kind>
void DeleteDDK(Backend& aBackend, GLsizei aCount, const GLuint* aNames) {
    aBackend.GetState()->Names<Kind>().DeleteDDK(aBackend, {aNames, aNames + aCount});
}

template <class Cmd, GLenum Kind>
void BindDDK(Backend& aBackend, GLuint aName) {
    aBackend.GetState()->Names<Kind>().BindDDK(aBackend, aName);
}

// The record has the target first, the table takes it last. Both are unsigned integers, so
// exchanging them would still compile.
template <class Cmd, GLenum Kind>
void BindDDK(Backend& aBackend, GLenum aTarget, GLuint aName) {
    aBackend.GetState()->Names<Kind>().BindDDK(aBackend, aName, aTarget);
}

// Takes the cell of the "renames" column.
inline void Rename(Backend& aBackend, GLenum aKind, GLuint& aName) {
    // Overwrites the argument in place, which the copy made by ReplayCall allows without changing
    // the record.
    aName = aBackend.GetState()->DriverName(aKind, aName);
}

// `Call` is the record's arguments, with a member On that makes the call.
template <class Cmd, class Call>
void ReplayCall(Backend& aBackend, const void* aRecord) {
    const Cmd& record = *static_cast<const Cmd*>(aRecord);
    Call call = {record.args};
    if constexpr (std::is_void_v<typename Cmd::ReturnType>) {
        call.On(aBackend);
    } else {
        const auto result = call.On(aBackend);
        if (record.result) *record.result = result;
    }
}

// Records are replayed in order, so whoever waits on the semaphore wakes after everything recorded
// before it has been replayed.
struct Call_SemaphorePost : Args_SemaphorePost {
    void On(Backend&) const { semaphore->Post(); }
};

struct Call_ThreadExit : Args_ThreadExit {
    void On(Backend&) const { *exitFlag = true; }
};

// Makes the GPU wait, not this thread. The fence is destroyed right after, so one fence may be
// recorded only once.
struct Call_FenceWait : Args_FenceWait {
    void On(Backend& aBackend) const {
        const TAVI::EglMessages::Own own;
        aBackend.Call<Cmd_eglWaitSyncKHR>(aBackend.CurrentDisplay(), fence, 0);
        aBackend.Call<Cmd_eglDestroySyncKHR>(aBackend.CurrentDisplay(), fence);
    }
};

struct Call_SetGles20 : Args_SetGles20 {
    void On(Backend& aBackend) const { aBackend.SetGles20(gles20); }
};

// The bytes lie behind the record, which this takes whole.
inline void ReplayPreset(Backend& aBackend, const void* aRecord) {
    // Adding 1 to the typed pointer skips the whole record, header and arguments. A copy of the
    // arguments, as ReplayCall makes, would lose that position.
    const auto* preset = static_cast<const Cmd_Preset*>(aRecord);
    aBackend.Preset(preset + 1, preset->args.bytes);
}

struct Call_SyncRelease : Args_SyncRelease {
    void On(Backend& aBackend) const { release(aBackend, sync); }
};

struct Call_EglMessagesTo : Args_EglMessagesTo {
    void On(Backend&) const {
        messages ? TAVI::EglMessages::CollectOnThisThread(messages)
                 : TAVI::EglMessages::DiscardOnThisThread();
    }
};

struct Call_EglMark : Args_EglMark {
    void On(Backend&) const { *engine = messages->MarkNow().engine; }
};

struct Call_DropSwapFence : Args_DropSwapFence {
    void On(Backend& aBackend) const {
        // The fence is read at replay, not when recorded, and may be null by then. The exchange
        // below leaves null behind, so a second such record does nothing.
        if (!*fence) return;
        const TAVI::EglMessages::Own own;
        aBackend.Call<Cmd_eglDestroySyncKHR>(aBackend.CurrentDisplay(),
                                             std::exchange(*fence, nullptr));
    }
};

struct Call_DebugMessages : Args_DebugMessages {
    void On(Backend&) const { debug->Merge(static_cast<DebugOutput::Mark>(mark), count); }
};

}  // namespace GLT20::Sorrelby::BackendImpl
