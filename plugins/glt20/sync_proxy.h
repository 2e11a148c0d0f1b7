#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/immortal.h"
#include "plugins/glt20/backend.h"

// A fence is made at its place in the command stream, but the application needs a handle at once.
// It gets a number that stands for the driver's sync.
namespace GLT20::Sorrelby::DispatcherImpl {

// Any thread may resolve it.
template <class Sync>
class SyncProxy {
public:
    // Takes the result of the record that has just been placed, and does not wait for it.
    void Expect(Backend& aBackend, Sync*& aResult) {
        aResult = &mSync;
        aBackend.Place<Cmd_SemaphorePost>({&mReady});
        aBackend.Flush();
    }

    // The driver's sync. The first call waits until the back end has made it.
    Sync Resolve() {
        const std::lock_guard lock(mMutex);
        if (!std::exchange(mWaited, true)) mReady.Wait();
        return mSync;
    }

private:
    Sync mSync = nullptr;
    Semaphore mReady;
    std::mutex mMutex;
    bool mWaited = false;
};

// The proxies of one kind in the process. For any thread; its lock is never held during a wait.
template <class Sync>
class SyncProxyManager {
public:
    // Answers a handle for the sync that the record just placed will make.
    template <class Cmd>
    Sync CreateSync(Backend& aBackend, Cmd& aRecord) {
        auto proxy = std::make_shared<Proxy>();
        proxy->Expect(aBackend, aRecord.result);
        const std::lock_guard lock(mMutex);
        const auto handle = reinterpret_cast<Sync>(++mNextId);
        mProxies[handle] = std::move(proxy);
        return handle;
    }

    bool Has(const void* aHandle) { return Find(aHandle) != nullptr; }

    // The driver's sync for a proxy's handle, and any other handle as it is.
    Sync GetSync(const void* aHandle) {
        const std::shared_ptr<Proxy> proxy = Find(aHandle);
        return proxy ? proxy->Resolve() : static_cast<Sync>(const_cast<void*>(aHandle));
    }

    // Only after GetSync: until then the back end may have to write to the proxy.
    void Remove(const void* aHandle) {
        const std::lock_guard lock(mMutex);
        mProxies.erase(aHandle);
    }

    // Only when there is no back end left.
    void Clear() {
        const std::lock_guard lock(mMutex);
        Proxies().swap(mProxies);
    }

private:
    using Proxy = SyncProxy<Sync>;
    using Proxies = std::unordered_map<const void*, std::shared_ptr<Proxy>>;

    std::shared_ptr<Proxy> Find(const void* aHandle) {
        const std::lock_guard lock(mMutex);
        const auto found = mProxies.find(aHandle);
        return found != mProxies.end() ? found->second : nullptr;
    }

    std::mutex mMutex;
    uint64_t mNextId = 4096;  // 64 bits never wrap, so no handle is given out twice
    Proxies mProxies;
};

template <class Sync>
SyncProxyManager<Sync>& Syncs() {
    static TAVI::Immortal<SyncProxyManager<Sync>> instance;
    return *instance;
}

inline SyncProxyManager<EGLSync>& EglSyncs() {
    return Syncs<EGLSync>();
}

inline SyncProxyManager<GLsync>& GlSyncs() {
    return Syncs<GLsync>();
}

}  // namespace GLT20::Sorrelby::DispatcherImpl
