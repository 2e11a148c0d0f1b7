// The end of a frame. The application is told that no buffer is ever kept, so that it draws each
// frame whole and has no use for damage.

#include "plugins/glt20/recorders/egl_shapes.h"

namespace GLT20::Sorrelby::DispatcherImpl {
namespace {

// Both swap entry points come here. The swap is issued first, so that PostSwapbuffers and the
// flush follow it. A thread without a back end skips those two steps, but its frame memory still
// advances.
EGLBoolean GenSwapbuffer(Dispatcher& aDispatcher, EGLDisplay aDisplay, EGLSurface aSurface) {
    const EGLBoolean swapped = EglAsync<Cmd_eglSwapBuffers>(aDispatcher, aDisplay, aSurface);
    if (Backend* backend = aDispatcher.GetBackend()) {
        backend->PostSwapbuffers();
        backend->Flush();
    }
    // Frame memory holds the array copies that are too long to go behind their records, so it
    // moves on only after the frame's last call.
    aDispatcher.AdvanceFrameMemory();
    return swapped;
}

}  // namespace

template <>
EGLBoolean GenernalEglGlesInternal<Cmd_eglSwapBuffers>::Call(Dispatcher& aDispatcher,
                                                             EGLDisplay aDisplay,
                                                             EGLSurface aSurface) {
    return GenSwapbuffer(aDispatcher, aDisplay, aSurface);
}

// The rectangles are dropped and the swap is a plain one, since damage is only a hint about what
// changed.
template <>
EGLBoolean GenernalEglGlesInternal<Cmd_eglSwapBuffersWithDamageKHR>::Call(Dispatcher& aDispatcher,
                                                                          EGLDisplay aDisplay,
                                                                          EGLSurface aSurface,
                                                                          const EGLint*, EGLint) {
    return GenSwapbuffer(aDispatcher, aDisplay, aSurface);
}

// Succeeds without passing the region on, so the driver never limits drawing to it.
template <>
EGLBoolean GenernalEglGlesInternal<Cmd_eglSetDamageRegionKHR>::Call(Dispatcher& aDispatcher,
                                                                    EGLDisplay, EGLSurface, EGLint*,
                                                                    EGLint) {
    return AnsweredHere<EGLBoolean>(aDispatcher, EGL_TRUE);
}

template <>
EGLBoolean GenernalEglGlesInternal<Cmd_eglQuerySurface>::Call(Dispatcher& aDispatcher,
                                                              EGLDisplay aDisplay,
                                                              EGLSurface aSurface,
                                                              EGLint aAttribute, EGLint* aValue) {
    // Age 0 means in EGL that the buffer's contents are undefined. A null pointer takes the
    // awaited path below instead.
    if (aAttribute == EGL_BUFFER_AGE_EXT && aValue) {
        *aValue = 0;
        return AnsweredHere<EGLBoolean>(aDispatcher, EGL_TRUE);
    }
    return EglAwaited<Cmd_eglQuerySurface>(aDispatcher, aDisplay, aSurface, aAttribute, aValue);
}

template <>
void GenernalEglGlesInternal<Cmd_glFlush>::Call(Dispatcher& aDispatcher) {
    // Recorded first, so that the flush below also sends the glFlush itself.
    Queued<Cmd_glFlush>(aDispatcher);
    aDispatcher.GetBackend()->Flush();
}

}  // namespace GLT20::Sorrelby::DispatcherImpl
