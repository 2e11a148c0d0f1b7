#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/at_exit.h"
#include "plugins/glt20/backend.h"
#include "plugins/glt20/context_registry.h"
#include "plugins/glt20/frame_memory.h"
#include "plugins/glt20/state/state.h"
#include "tables/program_inputs.h"

namespace GLT20::Sorrelby {

// Both are on unless "persist.glt.conformance" is 1.
enum class Feature {
    FrontEglError,   // eglGetError knows nothing of the calls that the back end makes
    AsyncEglResult,  // swaps, destructions and sync waits answer EGL_TRUE at once
};

// The engine on one application thread. It owns the thread's back end and frame memory, and always
// has a State: its own default one unless a registered context is current.
//
// Threads: the application thread makes it, uses it and, at its end, deletes it; only at the
// library's unload does the unloading thread delete the Dispatchers of threads that are still
// alive. The back end reads the frame memory that its records point at, and adds to mEglMessages,
// which keeps its own lock; it reads and writes no field here. The fields are grouped by the
// thread that writes them.
//
// Its Context holds what the application made current. While there is a back end to record for,
// Call goes to that context's second context.
class alignas(TAVI::platform::kCacheLineSeparation) Dispatcher : public Context {
public:
    // No more than this is copied for one array, or for the vertices of one draw. Next to copying
    // so much, waiting for the back end costs little.
    static constexpr uint64_t kLargestCopy = 8 << 20;

    // The calling thread's, null until it has one.
    [[gnu::always_inline]] static Dispatcher* FindMade() {
        return static_cast<Dispatcher*>(*Util::GetTls());
    }
    [[gnu::always_inline]] static Dispatcher* GetCurrent() {
        void* current = *Util::GetTls();
        return current ? static_cast<Dispatcher*>(current) : Create();
    }
    // The same without making one: null on a thread that has never called the engine or has no
    // object of the host, and while the engine is not loaded.
    static Dispatcher* FindCurrent();
    static void ReleaseCurrent();
    static EGLContextInfoManager* GetEGLContextInfoManager();

    bool IsEanbled(Feature aFeature) const { return mFeatures >> static_cast<int>(aFeature) & 1; }

    // Where the driver's EGL debug messages of this thread's calls wait for the end of the call.
    TAVI::EglMessages& GetEglMessages() { return mEglMessages; }

    // The back end to record for: mBackend while a registered context is current and split, its
    // second context current here and its own on the back end. Null otherwise, and the driver is
    // then called on this thread: for an unregistered context, for none, and while a fork has the
    // context joined back on this thread.
    Backend* GetBackend() const { return mBackendIfSplit; }
    // The same question put as one: whether the current context is a registered one, split.
    bool IsContextSplit() const { return mBackendIfSplit != nullptr; }
    // Whether calls may go their usual ways: not unless the context is split, nor while debug
    // output needs something at the end of each call.
    bool RecordsFreely() const { return mBackendIfFree != nullptr; }
    // Follows a change of the State's debug output.
    void UpdateFreedom() {
        mBackendIfFree = GetState()->Debug().IsOn() ? nullptr : mBackendIfSplit;
    }
    // mBackend, whatever is current, started if need be. Null when it cannot be started.
    Backend* StartedBackend();
    // Follows SetCurrent. Records for that context, which the back end has made current or, with
    // null, calls the driver on this thread in the GL table of whatever is current.
    void SetupBackendAndState(const EGLContextInfo* aInfo);
    void DestroyBackendAndState();
    // For the thread that forks, while the application's context is back on it: calls go to the
    // driver here, and the State stays.
    void RecordNothing() {
        mBackendIfSplit = nullptr;
        UpdateFreedom();
    }
    // In a forked child, which has the back end's object but not its thread. The object is left to
    // the memory of the child, as the thread's locks may be held.
    void ForgetBackendInChild() {
        std::ignore = mBackend.release();
        mBackendIfSplit = mBackendIfFree = nullptr;
    }

    // Follows a successful eglBindAPI on this thread, and repeats it on the back end's.
    void SetApi(EGLenum aApi);
    EGLenum GetApi() const { return mApi; }

    // Memory for a record to point at; null when there is none. It lasts until the record has been
    // replayed, provided that this is placed before the next call of the two functions below.
    void* Allocate(uint64_t aSize) {
        return aSize <= kLargestCopy ? mFrameMemory[mFrame].Allocate(aSize) : nullptr;
    }
    // At each swap, after the back end has replayed the swap before.
    void AdvanceFrameMemory();
    // At the end of a call that allocated. Bounds the memory of a thread that does not swap.
    void RecycleFrameMemoryIfFull();
    // What the arenas hold, in use or not.
    size_t FrameMemoryKept() const;

    // What the share state's programs last said of a uniform location's values to this thread.
    TAVI::UniformValuesSeen& SeenUniformValues() { return mSeenUniformValues; }

    // Copies what a draw reads of the enabled client arrays, and points the back end at the copies.
    // `aCount` and `aInstanceCount` are positive. False, with nothing placed, when the draw has to
    // be awaited instead.
    bool PrepareForDraw(int64_t aFirst, uint64_t aCount, uint32_t aInstanceCount);
    // Follows the record of a prepared draw, and puts the application's pointers back in force.
    void FinishDraw();

    // Makes the calling thread's.
    [[gnu::cold]] static Dispatcher* Create();

private:
    Dispatcher();

    // The application thread's, and read by every recorder: mBackend or null, as their names say.
    Backend* mBackendIfSplit = nullptr;
    Backend* mBackendIfFree = nullptr;

    // Fixed when it is made.
    const uint64_t mFeatures;
    const std::shared_ptr<State> mDefaultState;

    // The application thread's.
    EGLenum mApi = EGL_OPENGL_ES_API;
    // The application is at most one frame ahead, so the frame before the last has been replayed.
    std::array<FrameMemory, 3> mFrameMemory;
    uint32_t mFrame = 0;
    RecentNeed mFrameNeed;
    uint64_t mPreparedArrays = 0;  // those that the last prepared draw copied
    TAVI::UniformValuesSeen mSeenUniformValues;

    // Has the thread's work replayed before any exit handler takes the driver apart.
    std::optional<TAVI::platform::ThreadEndHook> mEndHook;

    // Written by both threads: the back end adds to it until it ends.
    TAVI::EglMessages mEglMessages;

    // The application thread's. Last, so that it ends before the memory that its records point at.
    struct BackendDeleter {
        void operator()(Backend* aBackend) const;
    };
    std::unique_ptr<Backend, BackendDeleter> mBackend;
};

}  // namespace GLT20::Sorrelby
