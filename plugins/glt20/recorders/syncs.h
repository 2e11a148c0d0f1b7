#pragma once

#include "plugins/glt20/recorders/egl_shapes.h"
#include "plugins/glt20/sync_proxy.h"

// Sync objects. What makes the GPU wait, and destruction, is recorded, to take effect in order and
// in the application's context. What only asks, or waits on the CPU, is done on the calling thread.
namespace GLT20::Sorrelby::DispatcherImpl {

// Flags of this size are garbage, on which the calling thread's driver can report at once.
inline constexpr uint32_t kInvalidFlags = 0x10000;

// The length of the attribute list of a fence that can be promised before the driver has seen the
// request, EGL_NONE included; 0 for any other request.
template <class Attrib>
int64_t PlainFenceAttribs(EGLenum aType, const Attrib* aAttribs) {
    if (aType != EGL_SYNC_FENCE_KHR && aType != EGL_SYNC_NATIVE_FENCE_ANDROID) return 0;
    if (!aAttribs || aAttribs[0] == EGL_NONE) return 1;
    const bool is_descriptor = aType == EGL_SYNC_NATIVE_FENCE_ANDROID &&
                               aAttribs[0] == EGL_SYNC_NATIVE_FENCE_FD_ANDROID &&
                               aAttribs[2] == EGL_NONE;
    return is_descriptor ? 3 : 0;
}

template <class Cmd, class Attrib>
EGLSync GeneralEglSyncCreate(Dispatcher& aDispatcher, EGLDisplay aDisplay, EGLenum aType,
                             const Attrib* aAttribs) {
    Backend* backend = aDispatcher.GetBackend();
    const int64_t length = PlainFenceAttribs(aType, aAttribs);
    if (!backend || length == 0 || aDisplay != aDispatcher.CurrentDisplay()) {
        return EglAwaitedWithError<Cmd>(aDispatcher, aDisplay, aType, aAttribs);
    }
    const size_t bytes = aAttribs ? length * sizeof(Attrib) : 0;
    Cmd* record = backend->Place<Cmd>({aDisplay, aType, nullptr}, bytes);
    if (aAttribs) {
        void* copy = record + 1;
        record->args.attrib_list = static_cast<Attrib*>(std::memcpy(copy, aAttribs, bytes));
    }
    const bool hands_over_file = length == 3 && aAttribs[1] >= 0;
    const int sync_file = hands_over_file ? static_cast<int>(aAttribs[1]) : -1;
    return AnsweredHere(aDispatcher, EglSyncs().CreateSync(*backend, *record, aDisplay, sync_file));
}

template <class Cmd>
void DestroyEglSync(const Context& aContext, EGLDisplay aDisplay, EGLSync aSync) {
    aContext.Call<Cmd>(aDisplay, aSync);
}

template <class Cmd>
EGLBoolean EglSyncDestroy(Dispatcher& aDispatcher, EGLDisplay aDisplay, EGLSync aHandle) {
    const auto proxy = EglSyncs().Find(aHandle);
    if (!proxy) return EglAwaitedWithError<Cmd>(aDispatcher, aDisplay, aHandle);
    EGLSync sync = proxy->Resolve();
    // A sync is of the display that made it. The driver refuses any other, and says why, without
    // waiting for a back end; were it to accept, the sync would be gone, and so is its handle.
    if (aDisplay != proxy->MadeOn()) {
        const EGLBoolean destroyed = aDispatcher.Call<Cmd>(aDisplay, sync);
        if (destroyed != EGL_FALSE) EglSyncs().Remove(aHandle);
        return destroyed;
    }
    if (!proxy->EndHandle(DestroyEglSync<Cmd>, aDisplay)) {
        EglSyncs().Remove(aHandle);
        return EGL_TRUE;
    }
    const EGLBoolean destroyed = EglAsync<Cmd>(aDispatcher, aDisplay, sync);
    if (destroyed != EGL_FALSE || !sync) {
        EglSyncs().Remove(aHandle);
    } else {
        proxy->ReopenHandle();
    }
    return destroyed;
}

// eglWaitSync. A handle that is not a proxy's may be anything, so the driver's answer is awaited.
template <class Cmd>
typename Cmd::ReturnType GeneralEglSyncAsync(Dispatcher& aDispatcher, EGLDisplay aDisplay,
                                             EGLSync aHandle, EGLint aFlags) {
    const auto proxy = EglSyncs().Find(aHandle);
    EGLSync sync = proxy ? proxy->Resolve() : aHandle;
    if (static_cast<uint32_t>(aFlags) >= kInvalidFlags) {
        return aDispatcher.Call<Cmd>(aDisplay, sync, aFlags);
    }
    Backend* backend = aDispatcher.GetBackend();
    if (!proxy) return EglAwaitedWithError<Cmd>(aDispatcher, aDisplay, sync, aFlags);
    if (!backend || !sync) return EglAsync<Cmd>(aDispatcher, aDisplay, sync, aFlags);
    // Destroyed since it was resolved.
    if (!proxy->Hold()) return EglAwaitedWithError<Cmd>(aDispatcher, aDisplay, aHandle, aFlags);
    const auto waited = EglAsync<Cmd>(aDispatcher, aDisplay, sync, aFlags);
    if (aDispatcher.IsEanbled(Feature::AsyncEglResult)) {
        proxy->ReleaseAfter(*backend);
    } else {
        proxy->Release(aDispatcher);
    }
    return waited;
}

// The flush that a client wait asks for is meant for the context that the back end has.
inline void FlushForClientWait(Dispatcher& aDispatcher, bool aAsked) {
    if (aAsked && aDispatcher.GetBackend()) Own<Cmd_glFlush>(aDispatcher);
}

template <class Cmd>
EGLint EglSyncClientWait(Dispatcher& aDispatcher, EGLDisplay aDisplay, EGLSync aHandle,
                         EGLint aFlags, EGLTime aTimeout) {
    FlushForClientWait(aDispatcher, (aFlags & EGL_SYNC_FLUSH_COMMANDS_BIT) != 0);
    return aDispatcher.Call<Cmd>(aDisplay, EglSyncs().GetSync(aHandle), aFlags, aTimeout);
}

template <class Cmd, class... A>
auto EglSyncDirect(Dispatcher& aDispatcher, EGLDisplay aDisplay, EGLSync aHandle, A... aArgs) {
    return aDispatcher.Call<Cmd>(aDisplay, EglSyncs().GetSync(aHandle), aArgs...);
}

template <class Cmd, class... A>
auto GlSyncDirect(Dispatcher& aDispatcher, const void* aHandle, A... aArgs) {
    return CallHere<Cmd>(aDispatcher, GlSyncs().GetSync(aHandle), aArgs...);
}

}  // namespace GLT20::Sorrelby::DispatcherImpl
