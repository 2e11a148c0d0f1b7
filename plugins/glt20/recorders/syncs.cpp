/*
 * Turns the application's sync handles into the driver's syncs and either records the call for the
 * back end or makes it on the calling thread. Handles are looked up in EglSyncs and GlSyncs, the
 * tables that the templates of syncs.h use too. A recorded wait holds its proxy until the back end
 * has passed it, and a deletion asks the proxy first whether it may be queued.
 */
#include "plugins/glt20/recorders/syncs.h"

namespace GLT20::Sorrelby::DispatcherImpl {

template <>
EGLBoolean GenernalEglGlesInternal<Cmd_eglSignalSyncKHR>::Call(Dispatcher& aDispatcher,
                                                               EGLDisplay aDisplay, EGLSync aHandle,
                                                               EGLenum aMode) {
    return EglAwaited<Cmd_eglSignalSyncKHR>(aDispatcher, aDisplay, EglSyncs().GetSync(aHandle),
                                            aMode);
}

// A native fence has no descriptor until the flush behind it has been replayed.
template <>
EGLint GenernalEglGlesInternal<Cmd_eglDupNativeFenceFDANDROID>::Call(Dispatcher& aDispatcher,
                                                                     EGLDisplay aDisplay,
                                                                     EGLSync aHandle) {
    return Drained<Cmd_eglDupNativeFenceFDANDROID>(aDispatcher, aDisplay,
                                                   EglSyncs().GetSync(aHandle));
}

template <>
GLsync GenernalEglGlesInternal<Cmd_glFenceSync>::Call(Dispatcher& aDispatcher, GLenum aCondition,
                                                      GLbitfield aFlags) {
    // GL accepts no other condition and no flags, so any other request ends in an error and a null
    // sync, which only the driver's answer can give.
    if (aCondition != GL_SYNC_GPU_COMMANDS_COMPLETE || aFlags != 0) {
        return Awaited<Cmd_glFenceSync>(aDispatcher, aCondition, aFlags);
    }
    Backend& backend = *aDispatcher.GetBackend();
    return GlSyncs().CreateSync(backend, *backend.Place<Cmd_glFenceSync>({aCondition, aFlags}));
}

template <>
void GenernalEglGlesInternal<Cmd_glDeleteSync>::Call(Dispatcher& aDispatcher, GLsync aHandle) {
    const auto proxy = GlSyncs().Find(aHandle);
    if (!proxy) return aDispatcher.Call<Cmd_glDeleteSync>(aHandle);
    // Resolved while the handle still stands. The handle then goes at once, so glIsSync denies it
    // although the deletion may not have been replayed.
    GLsync sync = proxy->Resolve();
    GlSyncs().Remove(aHandle);
    const auto destroy = [](const Context& aContext, EGLDisplay, GLsync aSync) {
        aContext.Call<Cmd_glDeleteSync>(aSync);
    };
    // On false nothing is queued here, and the deletion is left to the callback.
    if (proxy->EndHandle(destroy, EGL_NO_DISPLAY)) {
        QueuedWithAddress<Cmd_glDeleteSync>(aDispatcher, sync);
    }
}

template <>
void GenernalEglGlesInternal<Cmd_glWaitSync>::Call(Dispatcher& aDispatcher, GLsync aHandle,
                                                   GLbitfield aFlags, GLuint64 aTimeout) {
    const auto proxy = GlSyncs().Find(aHandle);
    GLsync sync = proxy ? proxy->Resolve() : aHandle;
    if (!proxy || aFlags >= kInvalidFlags) {
        return aDispatcher.Call<Cmd_glWaitSync>(sync, aFlags, aTimeout);
    }
    // Destroyed since it was resolved.
    if (sync && !proxy->Hold()) return aDispatcher.Call<Cmd_glWaitSync>(aHandle, aFlags, aTimeout);
    // The hold spans this record, so a glDeleteSync that follows cannot destroy the sync ahead of
    // the wait. A null sync has nothing to hold.
    QueuedWithAddress<Cmd_glWaitSync>(aDispatcher, sync, aFlags, aTimeout);
    if (sync) proxy->ReleaseAfter(*aDispatcher.GetBackend());
}

template <>
GLenum GenernalEglGlesInternal<Cmd_glClientWaitSync>::Call(Dispatcher& aDispatcher, GLsync aHandle,
                                                           GLbitfield aFlags, GLuint64 aTimeout) {
    FlushForClientWait(aDispatcher, (aFlags & GL_SYNC_FLUSH_COMMANDS_BIT) != 0);
    return GlSyncDirect<Cmd_glClientWaitSync>(aDispatcher, aHandle, aFlags, aTimeout);
}

template <>
GLboolean GenernalEglGlesInternal<Cmd_glIsSync>::Call(Dispatcher&, GLsync aHandle) {
    // Answered from the table alone, without the driver or the back end.
    return GlSyncs().Has(aHandle);
}

}  // namespace GLT20::Sorrelby::DispatcherImpl
