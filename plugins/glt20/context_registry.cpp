/*
 * Keeps a map from application contexts to shared entries, each holding the config and attributes
 * from which a second context can be made on demand. One mutex covers both the map and the making
 * of second contexts. Lookups hand out shared references, so an entry taken out of the map lives
 * until its last holder lets go, and only then is its second context destroyed.
 */
#include "plugins/glt20/context_registry.h"

#include "platform/immortal.h"
#include "plugins/glt20/dispatcher.h"
#include "plugins/glt20/log.h"
#include "plugins/glt20/shutdown.h"

namespace GLT20::Sorrelby {

EGLContextInfo::EGLContextInfo(EGLContext aContext, EGLDisplay aDisplay, EGLConfig aConfig,
                               const EGLContextInfo* aShareWith, const EGLint* aAttribs)
    : mContext(aContext),
      mDisplay(aDisplay),
      mState(std::make_shared<State>(aShareWith ? aShareWith->mState.get() : nullptr)),
      mConfig(aConfig) {
    // The list is copied because the second context may be made long after the caller's array is
    // gone. A version of 2 or 3 sets mGles20 and 1 clears it; a null list, or one without a
    // version, leaves it false.
    for (const EGLint* pair = aAttribs; pair && pair[0] != EGL_NONE; pair += 2) {
        mAttribs.insert(mAttribs.end(), pair, pair + 2);
        if (pair[0] == EGL_CONTEXT_CLIENT_VERSION) mGles20 = pair[1] > 1;
    }
    mAttribs.push_back(EGL_NONE);
}

EGLContextInfo::~EGLContextInfo() {
    if (!mSharedContext) return;
    const TAVI::EglMessages::Own own;
    if (Context().Call<Cmd_eglDestroyContext>(mDisplay, mSharedContext) != EGL_TRUE) {
        GLT20_LOGE("Fail to free shared context (%p) from contextinfo (%p).", mSharedContext,
                   static_cast<void*>(this));
    }
}

EGLContext EGLContextInfo::SharedContext() {
    // Two first callers cannot both create a context. A refusal stores nothing, so the next call
    // tries again.
    const std::lock_guard lock(Dispatcher::GetEGLContextInfoManager()->mMutex);
    if (!mSharedContext) {
        const TAVI::EglMessages::Own own;
        mSharedContext =
            Context().Call<Cmd_eglCreateContext>(mDisplay, mConfig, mContext, mAttribs.data());
        if (mSharedContext) Shutdown::AfterDriverMadeContext();
    }
    return mSharedContext;
}

EGLContextInfoManager* Dispatcher::GetEGLContextInfoManager() {
    static TAVI::Immortal<EGLContextInfoManager> instance;
    return &*instance;
}

void EGLContextInfoManager::AddEglContext(EGLContext aContext, EGLDisplay aDisplay,
                                          EGLConfig aConfig, EGLContext aShareContext,
                                          const EGLint* aAttribs) {
    // Built before the lock is taken, since GetEglContextInfo locks the same mutex, which is not
    // recursive.
    auto info = std::make_shared<EGLContextInfo>(aContext, aDisplay, aConfig,
                                                 GetEglContextInfo(aShareContext).get(), aAttribs);
    const std::lock_guard lock(mMutex);
    // The swap leaves any replaced entry in info, which is declared before the lock and so
    // released after it.
    mContexts[aContext].swap(info);
}

std::shared_ptr<EGLContextInfo> EGLContextInfoManager::GetEglContextInfo(EGLContext aContext) {
    const std::lock_guard lock(mMutex);
    const auto found = mContexts.find(aContext);
    return found != mContexts.end() ? found->second : nullptr;
}

void EGLContextInfoManager::RemoveEglContext(EGLDisplay aDisplay, EGLContext aContext) {
    // Locals are destroyed in reverse order: declared first, this outlives the lock, and the
    // entry's destructor calls the driver with the mutex free.
    Contexts::node_type removed;
    const std::lock_guard lock(mMutex);
    const auto found = mContexts.find(aContext);
    if (found != mContexts.end() && found->second->mDisplay == aDisplay) {
        removed = mContexts.extract(found);
    }
}

void EGLContextInfoManager::RemoveDisplay(EGLDisplay aDisplay) {
    Contexts removed;
    const std::lock_guard lock(mMutex);
    for (auto next = mContexts.begin(); next != mContexts.end();) {
        // Stepping on first keeps next valid, as extract invalidates only the iterator to the
        // extracted node.
        const auto entry = next++;
        if (entry->second->mDisplay == aDisplay) removed.insert(mContexts.extract(entry));
    }
}

void EGLContextInfoManager::Clear() {
    Contexts removed;
    const std::lock_guard lock(mMutex);
    removed.swap(mContexts);
}

}  // namespace GLT20::Sorrelby
