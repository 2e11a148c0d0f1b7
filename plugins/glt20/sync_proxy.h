#pragma once

#include <unistd.h>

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
//
// A wait recorded on one thread's back end and a destruction on another's would reach the driver in
// either order, so the driver's sync is held while a recorded wait on it has not been replayed. A
// destruction meanwhile is left to the replay that lets go of the last hold, as the driver itself
// would defer it.
template <class Sync>
class SyncProxy : public std::enable_shared_from_this<SyncProxy<Sync>> {
public:
    using Destroy = void (*)(const Context& aContext, EGLDisplay aDisplay, Sync aSync);

    // `aMadeOn` is the display on which the application makes it; none for a GL sync.
    explicit SyncProxy(EGLDisplay aMadeOn) : mMadeOn(aMadeOn) {}

    // Takes the result of the record that has just been placed, and does not wait for it. The
    // sync file that the record hands over belongs to the sync once it is made, and the handle
    // promised that it would be: when the driver refuses the sync, the back end closes the file.
    void Expect(Backend& aBackend, Sync*& aResult, int aSyncFile = -1) {
        aResult = &mSync;
        if (aSyncFile >= 0) {
            const auto closeIfRefused = [](const Context&, void* aProxy) {
                const auto* proxy = static_cast<SyncProxy*>(aProxy);
                if (!proxy->mSync) close(proxy->mSyncFile);
            };
            mSyncFile = aSyncFile;
            aBackend.Place<Cmd_SyncRelease>({closeIfRefused, this});
        }
        aBackend.Place<Cmd_SemaphorePost>({&mReady});
        aBackend.Flush();
    }

    // The driver's sync. The first call waits until the back end has made it.
    Sync Resolve() {
        const std::lock_guard lock(mMutex);
        if (!std::exchange(mWaited, true)) mReady.Wait();
        return mSync;
    }

    // Before a wait is recorded, once resolved. False when the handle has been destroyed.
    bool Hold() {
        const std::lock_guard lock(mHoldMutex);
        if (mDestroy) return false;
        if (mHolds++ == 0) mSelf = this->shared_from_this();
        return true;
    }

    // Has the back end release the hold once it has made what was placed before.
    void ReleaseAfter(Backend& aBackend) {
        const auto release = [](const Context& aContext, void* aProxy) {
            static_cast<SyncProxy*>(aProxy)->Release(aContext);
        };
        aBackend.Place<Cmd_SyncRelease>({release, this});
    }

    // Once the wait has been made, in the context in which it was made.
    void Release(const Context& aContext) {
        std::shared_ptr<SyncProxy> self;
        Destroy destroy = nullptr;
        {
            const std::lock_guard lock(mHoldMutex);
            if (--mHolds != 0) return;
            self = std::move(mSelf);
            destroy = mDestroy;
        }
        if (destroy) destroy(aContext, mDisplay, mSync);
    }

    // For the destruction of the handle: true when the caller is to destroy the driver's sync now,
    // false when the last release will.
    bool EndHandle(Destroy aDestroy, EGLDisplay aDisplay) {
        const std::lock_guard lock(mHoldMutex);
        mDestroy = aDestroy;
        mDisplay = aDisplay;
        return mHolds == 0;
    }

    // The driver has refused the destruction, and the handle stays.
    void ReopenHandle() {
        const std::lock_guard lock(mHoldMutex);
        mDestroy = nullptr;
    }

    EGLDisplay MadeOn() const { return mMadeOn; }

private:
    const EGLDisplay mMadeOn;
    Sync mSync = nullptr;
    int mSyncFile = -1;
    Semaphore mReady;
    std::mutex mMutex;
    bool mWaited = false;

    std::mutex mHoldMutex;
    uint32_t mHolds = 0;
    std::shared_ptr<SyncProxy> mSelf;  // while held
    Destroy mDestroy = nullptr;        // once the handle has been destroyed
    EGLDisplay mDisplay = EGL_NO_DISPLAY;
};

// The proxies of one kind in the process. For any thread; its lock is never held during a wait.
template <class Sync>
class SyncProxyManager {
public:
    // Answers a handle for the sync that the record just placed will make.
    template <class Cmd>
    Sync CreateSync(Backend& aBackend, Cmd& aRecord, EGLDisplay aDisplay = EGL_NO_DISPLAY,
                    int aSyncFile = -1) {
        auto proxy = std::make_shared<Proxy>(aDisplay);
        proxy->Expect(aBackend, aRecord.result, aSyncFile);
        const std::lock_guard lock(mMutex);
        const auto handle = reinterpret_cast<Sync>(++mNextId);
        mProxies[handle] = std::move(proxy);
        return handle;
    }

    using Proxy = SyncProxy<Sync>;

    bool Has(const void* aHandle) { return Find(aHandle) != nullptr; }

    // The proxy of a handle, or null for any other handle.
    std::shared_ptr<Proxy> Find(const void* aHandle) {
        const std::lock_guard lock(mMutex);
        const auto found = mProxies.find(aHandle);
        return found != mProxies.end() ? found->second : nullptr;
    }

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

    // Held across a fork, so that the child finds it free.
    void LockForFork() { mMutex.lock(); }
    void UnlockAfterFork() { mMutex.unlock(); }

    // Only when there is no back end left.
    void Clear() {
        const std::lock_guard lock(mMutex);
        Proxies().swap(mProxies);
    }

private:
    using Proxies = std::unordered_map<const void*, std::shared_ptr<Proxy>>;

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
