#include "plugins/glt/threads.h"

#include <pthread.h>

#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include "platform/at_exit.h"
#include "platform/immortal.h"
#include "platform/log.h"
#include "plugins/glt/locks.h"

namespace TAVI::glt {
namespace {

// How long exit() waits for another thread's worker, which may be blocked in the driver for good.
constexpr std::chrono::seconds kExitPatience(5);

constinit std::optional<pthread_key_t> glt_thread_key;

// All guarded by threads_mutex.
constinit bool exiting = false;
constinit bool had_record = false;
constinit bool had_worker = false;
constinit bool had_threaded_mode = false;

std::map<GLTTLS*, std::unique_ptr<GLTTLS>>& records() {
    static Immortal<std::map<GLTTLS*, std::unique_ptr<GLTTLS>>> map;
    return *map;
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
        if (tls->worker && tls->worker->awaitEnd(kExitPatience)) tls->worker->join();
    }
}

// Exit handlers run latest first. One from the first record on tells exit() from an unload. Those
// from the first worker and the first threaded frame on come before whatever the driver has
// registered by then, at its start and with its first shaders.
void stopAtExitOnce(bool& done) {
    if (!std::exchange(done, true)) platform::atExit(stopAllWorkers);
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
    pthread_atfork(prepareFork, resumeParent, forgetWorkersInChild);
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
    stopAtExitOnce(had_record);
    return *tls;
}

void startWorker(GLTTLS& tls) {
    if (tls.worker || tls.retired) return;
    const std::lock_guard lock(threads_mutex);
    if (exiting) return;
    tls.worker = tls.makeWorker();
    stopAtExitOnce(had_worker);
}

void drainBeforeExit(GLTTLS& tls) {
    if (tls.end_hook) return;
    tls.end_hook.emplace(retireOwnThread);
    const std::lock_guard lock(threads_mutex);
    stopAtExitOnce(had_threaded_mode);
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
        tls.worker.reset();
    }
    // The program hears of what failed in the thread's last calls, on this thread still.
    tls.egl_messages.Deliver();
}

}  // namespace TAVI::glt
