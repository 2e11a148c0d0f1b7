// How the engine ends, at each step of the order that platform/engine_exit.h gives.
//
// A thread that ends:
//  1. The Dispatcher's end hook has the back end replay what the thread has queued
//     (DrainOwnBackend).
//  2. The engine's ThreadDeInit deletes the Dispatcher, and its back end replays the rest, releases
//     its EGL thread and ends. A thread that exits with a registered context current has that
//     context's second one current too, so the engine's release key is set.
//  3. That key, made later than the host's, then has the driver release the second context.
//
// exit(): QuiesceBackends is filed at the first Dispatcher, ahead of the host's own handler, at the
// first Backend, and after each context that the driver makes for the engine. From its start each
// hand-over waits for its replay, so that no back end is inside the driver unless its application
// thread is inside a call. It waits until every back end has replayed what it has been handed. The
// host's handler then de-initialises the engine, which sees the exit.
//
// dlclose: every Dispatcher is deleted: its back end replays its work and ends, and its end hook
// runs on the unloading thread. The release key is deleted.
//
// fork(): the forking thread joins its context back (JoinForFork), and its back end takes it again
// in the parent (SplitAfterFork).

#include "plugins/glt20/shutdown.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>

#include "platform/engine_exit.h"
#include "platform/futex.h"
#include "platform/immortal.h"
#include "plugins/glt20/dispatcher.h"
#include "plugins/glt20/recorders/fork.h"
#include "plugins/glt20/sync_proxy.h"

namespace GLT20::Sorrelby::Shutdown {
namespace {

using TAVI::platform::kExitPatience;

void QuiesceBackends();

// The live objects of one kind.
template <class T>
struct Tracked {
    void Add(T* aObject) {
        objects.insert(aObject);
        first.fileRestAtExit(QuiesceBackends);
    }

    std::set<T*> objects;
    TAVI::platform::FirstOfKind first;
};

struct Threads {
    std::mutex mutex;
    // Filed after the host's own handler, the first Dispatcher's runs before it, and so tells the
    // plugin's deinit that the process is exiting.
    Tracked<Dispatcher> dispatchers;
    // The first Backend's is filed once the driver has made a context, and so runs before the
    // handlers that the driver filed as it started.
    Tracked<Backend> backends;
    // Those that an exit has waited for in vain. Waiting again would only make the exit longer.
    std::set<const Backend*> stuck;
    std::optional<pthread_key_t> release_key;
};

// Holds the lock while it lives.
class LockedThreads {
public:
    Threads* operator->() const { return &Instance(); }
    // For a fork, which holds it from its start to its end in both processes.
    static std::mutex& Mutex() { return Instance().mutex; }

private:
    static Threads& Instance() {
        static TAVI::Immortal<Threads> instance;
        return *instance;
    }

    const std::lock_guard<std::mutex> mLock{Instance().mutex};
};

// Raised by the back ends after each buffer once the process exits; QuiesceBackends sleeps on it.
constinit std::atomic<int32_t> replays_at_exit = 0;

Backend* FindOwnBackend() {
    const LockedThreads threads;
    // libc++ before version 15 has no std::ranges::find_if.
    const std::set<Backend*>& backends = threads->backends.objects;
    const auto own = std::find_if(backends.begin(), backends.end(), [](const Backend* backend) {
        return backend->IsOwnedByCaller();
    });
    return own != backends.end() ? *own : nullptr;
}

// False when the deadline has passed first.
bool AwaitReplay(const Backend& aBackend, std::chrono::steady_clock::time_point aDeadline) {
    while (true) {
        // Read before the back end is looked at, so that a buffer replayed after that changes it.
        const int32_t replays = replays_at_exit.load();
        if (aBackend.HasReplayedAll()) return true;
        const auto left = aDeadline - std::chrono::steady_clock::now();
        if (left <= left.zero()) return false;
        TAVI::platform::futexWait(replays_at_exit, replays, left);
    }
}

void QuiesceBackends() {
    Backend::BeginExit();
    DrainOwnBackend();
    const LockedThreads threads;
    for (const Backend* backend : threads->backends.objects) {
        if (!backend->IsAwaitable() || threads->stuck.contains(backend)) continue;
        if (!AwaitReplay(*backend, std::chrono::steady_clock::now() + kExitPatience)) {
            threads->stuck.insert(backend);
        }
    }
}

void ReleaseThread(void*) {
    const TAVI::EglMessages::Own own;
    Context().Call<Cmd_eglReleaseThread>();
}

}  // namespace

void Add(Dispatcher* aDispatcher) {
    LockedThreads()->dispatchers.Add(aDispatcher);
}

void Remove(Dispatcher* aDispatcher) {
    LockedThreads()->dispatchers.objects.erase(aDispatcher);
}

void Add(Backend* aBackend) {
    LockedThreads()->backends.Add(aBackend);
}

void Remove(Backend* aBackend) {
    const LockedThreads threads;
    threads->backends.objects.erase(aBackend);
    threads->stuck.erase(aBackend);
}

namespace {

// The thread that forks, while it holds its context itself. Guarded by the locks of the fork.
Dispatcher* forking = nullptr;

void PrepareFork() {
    Dispatcher* const joined = DispatcherImpl::JoinForFork();
    Dispatcher::GetEGLContextInfoManager()->LockForFork();
    DispatcherImpl::EglSyncs().LockForFork();
    DispatcherImpl::GlSyncs().LockForFork();
    LockedThreads::Mutex().lock();
    forking = joined;
}

void UnlockAfterFork() {
    LockedThreads::Mutex().unlock();
    DispatcherImpl::GlSyncs().UnlockAfterFork();
    DispatcherImpl::EglSyncs().UnlockAfterFork();
    Dispatcher::GetEGLContextInfoManager()->UnlockAfterFork();
}

void ResumeParent() {
    Dispatcher* const joined = std::exchange(forking, nullptr);
    UnlockAfterFork();
    if (joined) DispatcherImpl::SplitAfterFork(*joined);
}

void StartChild() {
    forking = nullptr;
    UnlockAfterFork();
    DispatcherImpl::ForgetBackendInChild();
}

}  // namespace

void WatchForks() {
    constinit static TAVI::platform::ForkWatch forks;
    forks.file(PrepareFork, ResumeParent, StartChild);
}

void AfterDriverMadeContext() {
    constinit static TAVI::platform::RestAtExit rest(QuiesceBackends);
    rest.fileAgain();
}

void DrainOwnBackend() {
    if (Backend* backend = FindOwnBackend()) backend->FlushAndWait();
}

void NoteReplayAtExit() {
    replays_at_exit.fetch_add(1);
    TAVI::platform::futexWake(&replays_at_exit);
}

// The driver cannot be called yet: while the host tells plugins of a thread's exit, it has its own
// object in the driver's thread word. A key destructor runs after that.
void ReleaseSecondContextAtThreadExit() {
    const LockedThreads threads;
    if (pthread_key_t key = 0;
        !threads->release_key && pthread_key_create(&key, ReleaseThread) == 0) {
        threads->release_key = key;
    }
    if (const std::optional<pthread_key_t> key = threads->release_key) {
        pthread_setspecific(*key, &threads->release_key);
    }
}

void DestroyAllDispatchers() {
    const std::set<Dispatcher*> dispatchers =
        std::exchange(LockedThreads()->dispatchers.objects, {});
    for (Dispatcher* dispatcher : dispatchers) delete dispatcher;
    if (const auto key = std::exchange(LockedThreads()->release_key, std::nullopt)) {
        pthread_key_delete(*key);
    }
}

}  // namespace GLT20::Sorrelby::Shutdown
