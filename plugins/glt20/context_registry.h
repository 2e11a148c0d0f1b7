#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "tables/khronos.h"

namespace GLT20::Sorrelby {

class State;

// What the engine knows of a context that the application created through it. Nothing but the
// second context changes once it is registered.
class EGLContextInfo {
public:
    EGLContextInfo(EGLContext aContext, EGLDisplay aDisplay, EGLConfig aConfig,
                   const EGLContextInfo* aShareWith, const EGLint* aAttribs);
    ~EGLContextInfo();
    EGLContextInfo(const EGLContextInfo&) = delete;
    EGLContextInfo& operator=(const EGLContextInfo&) = delete;

    // The second context: of the same share group, and current on the application thread while the
    // back end has the application's. Made at the first call; null when the driver refuses.
    EGLContext SharedContext();

    // Whether it was made in this process rather than in one that forked it. The driver binds a
    // context from before a fork only on the thread that forked, so such a context is not split.
    bool IsOfThisProcess() const { return mForks == sForks.load(std::memory_order_relaxed); }
    // In a forked child.
    static void NoteFork() { sForks.fetch_add(1, std::memory_order_relaxed); }

    const EGLContext mContext;
    const EGLDisplay mDisplay;
    const std::shared_ptr<State> mState;
    bool mGles20 = false;

private:
    const EGLConfig mConfig;
    std::vector<EGLint> mAttribs;
    EGLContext mSharedContext = EGL_NO_CONTEXT;  // guarded by the registry's mutex
    static constinit inline std::atomic<uint32_t> sForks = 0;
    const uint32_t mForks = sForks.load(std::memory_order_relaxed);
};

// The registered contexts of the process. For any thread.
class EGLContextInfoManager {
public:
    void AddEglContext(EGLContext aContext, EGLDisplay aDisplay, EGLConfig aConfig,
                       EGLContext aShareContext, const EGLint* aAttribs);
    // Empty for a context that is not registered.
    std::shared_ptr<EGLContextInfo> GetEglContextInfo(EGLContext aContext);

    // An entry's second context is destroyed with its last reference, outside the lock.
    void RemoveEglContext(EGLDisplay aDisplay, EGLContext aContext);
    void RemoveDisplay(EGLDisplay aDisplay);
    void Clear();
    // Held across a fork, so that the child finds it free.
    void LockForFork() { mMutex.lock(); }
    void UnlockAfterFork() { mMutex.unlock(); }

private:
    friend EGLContextInfo;
    using Contexts = std::unordered_map<EGLContext, std::shared_ptr<EGLContextInfo>>;

    std::mutex mMutex;
    Contexts mContexts;
};

}  // namespace GLT20::Sorrelby
