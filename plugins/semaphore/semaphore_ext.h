#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/hook_table.h"
#include "platform/ref_base.h"
#include "plugins/semaphore/timeline_ext.h"
#include "tables/khronos.h"

namespace TAVI {

using EGLSemaphoreQVX = void*;

// One EGL semaphore. Its n-th wait holds back the later GPU work of the caller's context until the
// work before its n-th successful signal has completed. Work that an engine behind this plugin has
// deferred counts as issued where the application issued it.
//
// Every function is for any application thread. The table of live handles owns the semaphore, and
// shares it with the calls in progress.
class SemaphoreExt {
public:
    // Null for any type but EGL_SYNC_NATIVE_FENCE_ANDROID, without the driver's fence syncs, or
    // without a timeline or a thread. `hook` is the raw table, which tells what the driver has.
    static std::shared_ptr<SemaphoreExt> Create(const TAVI_hook_t* hook, EGLenum type);
    // Null unless the handle is live. It is never read through.
    static std::shared_ptr<SemaphoreExt> GetFrom(EGLSemaphoreQVX handle);
    // Ends the handle's life and the semaphore's thread. False unless the handle was live.
    static bool Destroy(EGLSemaphoreQVX handle);
    // Ends every semaphore's thread. The handles stay live, but signals and waits fail.
    static void CloseAll();
    // The same, and frees the semaphores: for unload, after which no handle can be used.
    static void ReleaseAll();

    SemaphoreExt(const SemaphoreExt&) = delete;
    SemaphoreExt& operator=(const SemaphoreExt&) = delete;

    bool Signal(EGLDisplay display);
    bool Wait(EGLDisplay display, EGLint flags);

    EGLenum GetType() const { return type; }
    int32_t GetCounter() const { return counter; }
    EGLSemaphoreQVX ToEGLSemaphoreQVX() { return this; }

private:
    explicit SemaphoreExt(EGLenum sync_type);

    const EGLenum type;
    const platform::StrongRef<TimelineExt> timeline;
    // Signals minus waits, the failed ones included. Nothing depends on it.
    std::atomic<int32_t> counter = 0;
};

}  // namespace TAVI
