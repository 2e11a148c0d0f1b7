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
    if (aCondition != GL_SYNC_GPU_COMMANDS_COMPLETE || aFlags != 0) {
        return Awaited<Cmd_glFenceSync>(aDispatcher, aCondition, aFlags);
    }
    Backend& backend = *aDispatcher.GetBackend();
    return GlSyncs().CreateSync(backend, *backend.Place<Cmd_glFenceSync>({aCondition, aFlags}));
}

template <>
void GenernalEglGlesInternal<Cmd_glDeleteSync>::Call(Dispatcher& aDispatcher, GLsync aHandle) {
    GLsync sync = GlSyncs().GetSync(aHandle);
    if (sync == aHandle) return aDispatcher.Call<Cmd_glDeleteSync>(sync);
    GlSyncs().Remove(aHandle);
    QueuedWithAddress<Cmd_glDeleteSync>(aDispatcher, sync);
}

template <>
void GenernalEglGlesInternal<Cmd_glWaitSync>::Call(Dispatcher& aDispatcher, GLsync aHandle,
                                                   GLbitfield aFlags, GLuint64 aTimeout) {
    GLsync sync = GlSyncs().GetSync(aHandle);
    if (sync == aHandle || aFlags >= kInvalidFlags) {
        return aDispatcher.Call<Cmd_glWaitSync>(sync, aFlags, aTimeout);
    }
    QueuedWithAddress<Cmd_glWaitSync>(aDispatcher, sync, aFlags, aTimeout);
}

template <>
GLenum GenernalEglGlesInternal<Cmd_glClientWaitSync>::Call(Dispatcher& aDispatcher, GLsync aHandle,
                                                           GLbitfield aFlags, GLuint64 aTimeout) {
    FlushForClientWait(aDispatcher, (aFlags & GL_SYNC_FLUSH_COMMANDS_BIT) != 0);
    return GlSyncDirect<Cmd_glClientWaitSync>(aDispatcher, aHandle, aFlags, aTimeout);
}

template <>
GLboolean GenernalEglGlesInternal<Cmd_glIsSync>::Call(Dispatcher&, GLsync aHandle) {
    return GlSyncs().Has(aHandle);
}

}  // namespace GLT20::Sorrelby::DispatcherImpl
