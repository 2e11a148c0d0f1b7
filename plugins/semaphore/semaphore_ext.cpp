#include "plugins/semaphore/semaphore_ext.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>

#include "core/host_services.h"
#include "platform/at_exit.h"
#include "platform/immortal.h"
#include "plugins/semaphore/chain_calls.h"
#include "plugins/semaphore/log.h"
#include "tables/api.h"

namespace TAVI {
namespace {

using SemaphoreMap = std::map<EGLSemaphoreQVX, std::shared_ptr<SemaphoreExt>>;

struct Handles {
    SemaphoreMap live;
    // A parent process's semaphores. Their threads are not here, so they can be neither used nor
    // destroyed.
    SemaphoreMap inherited;
};

constinit std::mutex handles_mutex;

Handles& handles() {
    static Immortal<Handles> instance;
    return *instance;
}

void disownInChild() {
    handles().inherited.merge(handles().live);
    handles_mutex.unlock();
}

// For the first semaphore. The driver is in use by then, so this exit handler runs before those
// that take the driver down.
void watchExitAndFork() {
    platform::atExit(SemaphoreExt::CloseAll);
    pthread_atfork([] { handles_mutex.lock(); }, [] { handles_mutex.unlock(); }, disownInChild);
}

SemaphoreMap copyLiveHandles() {
    const std::lock_guard lock(handles_mutex);
    return handles().live;
}

SemaphoreMap::node_type takeHandle(EGLSemaphoreQVX handle) {
    const std::lock_guard lock(handles_mutex);
    return handles().live.extract(handle);
}

// A function that the driver lacks answers nothing defined: a wait would pass at once, unordered,
// and report success.
bool hasSyncFunctions(const TAVI_hook_t& driver) {
    void* const needed[] = {
        driver.egl[api::eglGetCurrentDisplay::index], driver.egl[api::eglCreateSyncKHR::index],
        driver.egl[api::eglDestroySyncKHR::index],    driver.egl[api::eglClientWaitSyncKHR::index],
        driver.egl[api::eglWaitSyncKHR::index],
    };
    return std::all_of(std::begin(needed), std::end(needed), isImplemented);
}

// Makes the calling thread's context wait for a sync file. The driver's error stays for the
// application, since a failure is the application's.
bool waitOnGpu(EGLDisplay display, platform::UniqueFd sync_file, EGLint flags) {
    const int fd = sync_file.release();  // the sync will own it, if there is one
    const EGLint attributes[] = {EGL_SYNC_NATIVE_FENCE_FD_ANDROID, fd, EGL_NONE};
    EGLSyncKHR sync = behindSemaphores<api::eglCreateSyncKHR>()(
        display, EGL_SYNC_NATIVE_FENCE_ANDROID, attributes);
    if (sync == EGL_NO_SYNC_KHR) {
        close(fd);
        SEMAPHORE_LOGE("EGLSemaphoreQVX-Wait: error creating EGL fence\n");
        return false;
    }
    const bool waiting = behindSemaphores<api::eglWaitSyncKHR>()(display, sync, flags) != EGL_FALSE;
    behindSemaphores<api::eglDestroySyncKHR>()(display, sync);
    return waiting;
}

}  // namespace

SemaphoreExt::SemaphoreExt(EGLenum sync_type) : type(sync_type), timeline(new TimelineExt()) {}

std::shared_ptr<SemaphoreExt> SemaphoreExt::Create(const TAVI_hook_t* hook, EGLenum type) {
    if (!hook || type != EGL_SYNC_NATIVE_FENCE_ANDROID || !hasSyncFunctions(*hook)) return nullptr;
    std::shared_ptr<SemaphoreExt> semaphore(new SemaphoreExt(type));
    if (!semaphore->timeline->Start()) return nullptr;

    [[maybe_unused]] static const bool watching = (watchExitAndFork(), true);
    const std::lock_guard lock(handles_mutex);
    handles().live.emplace(semaphore->ToEGLSemaphoreQVX(), semaphore);
    return semaphore;
}

std::shared_ptr<SemaphoreExt> SemaphoreExt::GetFrom(EGLSemaphoreQVX handle) {
    const std::lock_guard lock(handles_mutex);
    const auto entry = handles().live.find(handle);
    return entry != handles().live.end() ? entry->second : nullptr;
}

// Closing cannot be left to the last reference: a call that holds one may be blocked in the driver
// until the timeline closes.
bool SemaphoreExt::Destroy(EGLSemaphoreQVX handle) {
    const auto entry = takeHandle(handle);
    if (entry) entry.mapped()->timeline->Close();
    return !entry.empty();
}

// A thread may be in a CPU wait, which it gives up only at the end of a slice: all of them at once.
void SemaphoreExt::CloseAll() {
    const SemaphoreMap semaphores = copyLiveHandles();
    for (const auto& [handle, semaphore] : semaphores) semaphore->timeline->requestExit();
    for (const auto& [handle, semaphore] : semaphores) semaphore->timeline->Close();
}

// A parent's semaphores stay: their thread handles mean nothing here.
void SemaphoreExt::ReleaseAll() {
    CloseAll();
    SemaphoreMap released;
    {
        const std::lock_guard lock(handles_mutex);
        released.swap(handles().live);
    }
}

bool SemaphoreExt::Signal(EGLDisplay display) {
    ++counter;
    if (!timeline->IsValid()) return false;

    EGLSyncKHR sync =
        behindSemaphores<api::eglCreateSyncKHR>()(display, EGL_SYNC_FENCE_KHR, nullptr);
    if (sync == EGL_NO_SYNC_KHR) {
        SEMAPHORE_LOGE("EGLSemaphoreQVX-Signal: error creating EGL fence");
        return false;
    }
    if (timeline->SignalBy({display, sync})) return true;
    behindSemaphores<api::eglDestroySyncKHR>()(display, sync);
    return false;
}

bool SemaphoreExt::Wait(EGLDisplay display, EGLint flags) {
    --counter;
    std::optional<platform::UniqueFd> sync_file = timeline->GetNextWaitFd();
    if (!sync_file) return false;
    const bool already_signalled = !*sync_file;
    return already_signalled || waitOnGpu(display, std::move(*sync_file), flags);
}

}  // namespace TAVI
