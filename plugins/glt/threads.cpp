#include "plugins/glt/threads.h"

#include <pthread.h>

#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include "platform/engine_exit.h"
#include "platform/immortal.h"
#include "platform/log.h"
#include "plugins/glt/locks.h"

namespace TAVI::glt {
namespace {

using platform::kExitPatience;

constinit std::optional<pthread_key_t> glt_thread_key;

// All guarded by threads_mutex.
constinit bool exiting = false;
// At each first, stopAllWorkers is filed again. One from the first record on tells exit() from an
// unload. Those from the first worker and the first threaded frame on come before whatever the
// driver has filed by then, at its start and with its first shaders.
constinit platform::FirstOfKind first_record;
constinit platform::FirstOfKind first_worker;
constinit platform::FirstOfKind first_threaded_frame;

std::map<GLTTLS*, std::unique_ptr<GLTTLS>>& records() {
    static Immortal<std::map<GLTTLS*, std::unique_ptr<GLTTLS>>> map;
    return *map;
}

// The workers that an exit has waited for in vain: waiting again would only make the exit longer.
// Guarded by threads_mutex.
std::set<const GLTWorker*>& waitedForInVain() {
    static Immortal<std::set<const GLTWorker*>> set;
    return *set;
}

GLTTLS* ownRecord() {
    return glt_thread_key ? static_cast<GLTTLS*>(pthread_getspecific(*glt_thread_key)) : nullptr;
}

void setOwnRecord(GLTTLS* tls) {
    if (glt_thread_key) pthread_setspecific(*glt_thread_key, tls);
}

// The record ends outside the lock, since the end of its context record may call the driver.
void destroyRecord(GLTTLS* tls) {
    std::unique_lock lock(threads_mutex);
    const auto entry = records().extract(tls);
    lock.unlock();
}

void retireOwnThread() {
    if (GLTTLS* own = ownRecord()) retireThread(*own);
}

// The other threads take their contexts back at their next call, if they make one.
void stopAllWorkers() {
    retireOwnThread();

    const std::lock_guard lock(threads_mutex);
    exiting = true;
    for (const auto& [key, tls] : records()) {
        if (tls->worker) tls->worker->terminal();
    }
    for (const auto& [key, tls] : records()) {
        GLTWorker* const worker = tls->worker.get();
        if (!worker || waitedForInVain().contains(worker)) continue;
        if (worker->awaitEnd(kExitPatience)) {
            worker->join();
        } else {
            waitedForInVain().insert(worker);
        }
    }
}

// The first round leaves the record and the context to the other destructors, the host's among
// them, in whichever order they come.
void glt_thread_destructor(void* record) {
    auto* tls = static_cast<GLTTLS*>(record);
    if (!std::exchange(tls->in_last_round, true)) {
        retireThread(*tls);
        setOwnRecord(tls);
        return;
    }
    TAVI_LOGD("glt delete tls: %p", record);
    // The adapters need the host's per-thread object.
    tls->releaseAtExit(tls->host_has_left ? *glt_descriptor.get_raw_ddk_hook() : glt_hook_copy);
    destroyRecord(tls);
}

// The thread that forks, while its context is back from its worker. Guarded by threads_mutex.
constinit GLTTLS* forking = nullptr;

void lockAll() {
    threads_mutex.lock();
    contexts_mutex.lock();
    syncs_mutex.lock();
}

void unlockAll() {
    syncs_mutex.unlock();
    contexts_mutex.unlock();
    threads_mutex.unlock();
}

// The child has the forking thread alone, and that thread must hold its own context there, as it
// would without the layer.
void prepareFork() {
    GLTTLS* own = ownRecord();
    if (own && (!own->worker || !own->leaveForFork())) own = nullptr;
    lockAll();
    forking = own;
}

void resumeParent() {
    GLTTLS* own = std::exchange(forking, nullptr);
    unlockAll();
    if (own) own->returnAfterFork();
}

// The workers' threads are not in the child, and their locks may be held, so they are left alone.
void forgetWorkersInChild() {
    forking = nullptr;
    for (const auto& [key, tls] : records()) {
        std::ignore = tls->worker.release();
        tls->threaded = false;
        tls->retired = true;
    }
    unlockAll();
}

}  // namespace

void startTrackingThreads() {
    pthread_key_t key = 0;
    if (pthread_key_create(&key, glt_thread_destructor) == 0) {
        glt_thread_key = key;
    } else {
        TAVI_LOGE("glt create thread key failed");
    }
    TAVI_LOGD("glt thread key: %d", static_cast<int>(key));
    constinit static platform::ForkWatch forks;
    forks.file(prepareFork, resumeParent, forgetWorkersInChild);
}

void stopTrackingThreads(bool unloading) {
    if (unloading) stopAllWorkers();
    if (glt_thread_key && pthread_key_delete(*glt_thread_key) != 0) {
        TAVI_LOGE("glt delete thread key failed");
    }
    if (!unloading) return;

    glt_thread_key.reset();
    const std::lock_guard lock(threads_mutex);
    for (const auto& [key, tls] : records()) {
        tls->worker.reset();
        tls->context->sc = EGL_NO_CONTEXT;  // this thread may be unable to call the driver
    }
    records().clear();
    waitedForInVain().clear();
}

void afterDriverMadeContext() {
    constinit static platform::RestAtExit rest(stopAllWorkers);
    rest.fileAgain();
}

bool processIsExiting() {
    const std::lock_guard lock(threads_mutex);
    return exiting;
}

GLTTLS& createThreadRecord() {
    if (GLTTLS* earlier = ownRecord()) {
        retireThread(*earlier);
        earlier->dropContextRecord();
        destroyRecord(earlier);
    }
    auto record = std::make_unique<GLTTLS>();
    GLTTLS* tls = record.get();
    TAVI_LOGD("glt new tls: %p", static_cast<void*>(tls));
    setOwnRecord(tls);

    const std::lock_guard lock(threads_mutex);
    records()[tls] = std::move(record);
    first_record.fileRestAtExit(stopAllWorkers);
    return *tls;
}

void startWorker(GLTTLS& tls) {
    if (tls.worker || tls.retired) return;
    const std::lock_guard lock(threads_mutex);
    if (exiting) return;
    tls.worker = tls.makeWorker();
    first_worker.fileRestAtExit(stopAllWorkers);
}

void drainBeforeExit(GLTTLS& tls) {
    if (tls.end_hook) return;
    tls.end_hook.emplace(retireOwnThread);
    const std::lock_guard lock(threads_mutex);
    first_threaded_frame.fileRestAtExit(stopAllWorkers);
}

void retireThread(GLTTLS& tls) {
    tls.retired = true;
    if (!tls.worker) return;
    // It stays listed until it has ended, so that a concurrent exit() waits for it too.
    tls.worker->terminal();
    while (!tls.worker->awaitEnd(kExitPatience)) continue;
    tls.worker->update_queue();  // takes the context over
    tls.threaded = false;
    {
        const std::lock_guard lock(threads_mutex);
        waitedForInVain().erase(tls.worker.get());
        tls.worker.reset();
    }
    // The program hears of what failed in the thread's last calls, on this thread still.
    tls.egl_messages.Deliver();
}

}  // namespace TAVI::glt
