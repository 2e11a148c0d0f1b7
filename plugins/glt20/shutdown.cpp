#include "plugins/glt20/shutdown.h"

#include <pthread.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <set>

#include "platform/at_exit.h"
#include "platform/immortal.h"
#include "plugins/glt20/dispatcher.h"

namespace GLT20::Sorrelby::Shutdown {
namespace {

struct Threads {
    std::mutex mutex;
    std::set<Dispatcher*> dispatchers;
    std::set<Backend*> backends;
    bool has_had_dispatcher = false;
    bool has_had_backend = false;
    std::optional<pthread_key_t> release_key;
};

// Holds the lock while it lives.
class LockedThreads {
public:
    Threads* operator->() const { return &Instance(); }

private:
    static Threads& Instance() {
        static TAVI::Immortal<Threads> instance;
        return *instance;
    }

    const std::lock_guard<std::mutex> mLock{Instance().mutex};
};

Backend* FindOwnBackend() {
    const LockedThreads threads;
    // libc++ before version 15 has no std::ranges::find_if.
    const auto own =
        std::find_if(threads->backends.begin(), threads->backends.end(),
                     [](const Backend* backend) { return backend->IsOwnedByCaller(); });
    return own != threads->backends.end() ? *own : nullptr;
}

void QuiesceBackends() {
    Backend::BeginExit();
    DrainOwnBackend();
    const LockedThreads threads;
    for (const Backend* backend : threads->backends) backend->Quiesce();
}

void ReleaseThread(void*) {
    Context().Call<Cmd_eglReleaseThread>();
}

}  // namespace

// Exit handlers run in reverse order. This one comes before the host's, and so tells the plugin's
// deinit that the process is exiting.
void Add(Dispatcher* aDispatcher) {
    const LockedThreads threads;
    threads->dispatchers.insert(aDispatcher);
    if (!std::exchange(threads->has_had_dispatcher, true)) TAVI::platform::atExit(QuiesceBackends);
}

void Remove(Dispatcher* aDispatcher) {
    LockedThreads()->dispatchers.erase(aDispatcher);
}

// The driver has made a context by now, so this one comes before those of its start.
void Add(Backend* aBackend) {
    const LockedThreads threads;
    threads->backends.insert(aBackend);
    if (!std::exchange(threads->has_had_backend, true)) TAVI::platform::atExit(QuiesceBackends);
}

void Remove(Backend* aBackend) {
    LockedThreads()->backends.erase(aBackend);
}

void DrainOwnBackend() {
    if (Backend* backend = FindOwnBackend()) backend->FlushAndWait();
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
    const std::set<Dispatcher*> dispatchers = std::exchange(LockedThreads()->dispatchers, {});
    for (Dispatcher* dispatcher : dispatchers) delete dispatcher;
    if (const auto key = std::exchange(LockedThreads()->release_key, std::nullopt)) {
        pthread_key_delete(*key);
    }
}

}  // namespace GLT20::Sorrelby::Shutdown
