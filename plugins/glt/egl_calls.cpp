#include "plugins/glt/egl_calls.h"

#include "platform/log.h"
#include "plugins/glt/syncs.h"
#include "plugins/glt/threads.h"

namespace TAVI::glt {

EGLBoolean glt_eglInitialize(GLTTLS& tls, api::eglInitialize::Function* driver, EGLDisplay display,
                             EGLint* major, EGLint* minor) {
    return waited(tls, driver, display, major, minor);
}

EGLBoolean terminate(GLTTLS& tls, api::eglTerminate::Function* driver, EGLDisplay display) {
    GLTEGLContext::freeAll(display);
    forgetSyncsOf(display);
    return waited(tls, driver, display);
}

// Contexts are created on the calling thread, so that must have the API too.
EGLBoolean bindApi(GLTTLS& tls, api::eglBindAPI::Function* driver, EGLenum client_api) {
    const EGLBoolean bound = waited(tls, driver, client_api);
    if (tls.threaded && bound != EGL_FALSE) driver(client_api);
    return bound;
}

EGLContext createContext(GLTTLS& /*tls*/, api::eglCreateContext::Function* driver,
                         EGLDisplay display, EGLConfig config, EGLContext share_context,
                         const EGLint* attrib_list) {
    EGLContext context = driver(display, config, share_context, attrib_list);
    if (context != EGL_NO_CONTEXT) afterDriverMadeContext();
    GLTEGLContext::add(display, config, share_context, context, attrib_list);
    return context;
}

EGLBoolean makeCurrent(GLTTLS& tls, EGLDisplay display, EGLSurface draw, EGLSurface read,
                       EGLContext context) {
    TAVI_LOGD("GLT tavi eglMakeCurrent");
    if (glt_deferred_make_current) startWorker(tls);
    return tls.makeCurrent(display, draw, read, context);
}

EGLBoolean _GeglSwapBuffers(GLTTLS& tls, EGLDisplay display, EGLSurface surface) {
    auto* const swap = tls.function<api::eglSwapBuffers>();
    EGLBoolean result = EGL_TRUE;
    if (tls.threaded) {
        GLTWorker& worker = *tls.worker;
        worker.waitSwapBuffer(1);
        worker.runSwapBuffer(worker.makeAction([=] { swap(display, surface); }), tls.isForced());
    } else {
        result = swap(display, surface);
    }
    tls.decideMode();
    if (tls.threaded) drainBeforeExit(tls);
    return result;
}

}  // namespace TAVI::glt
