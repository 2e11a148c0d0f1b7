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

namespace {

// A context that the application has destroyed is gone for it at once, as the driver answers,
// though the driver still has it for another thread that holds it. Asked of no context, the driver
// refuses as it would refuse a destroyed one.
bool isDestroyed(EGLContext context) {
    return context != EGL_NO_CONTEXT && GLTEGLContext::get(context)->doomed;
}

}  // namespace

EGLContext createContext(GLTTLS& /*tls*/, api::eglCreateContext::Function* driver,
                         EGLDisplay display, EGLConfig config, EGLContext share_context,
                         const EGLint* attrib_list) {
    if (isDestroyed(share_context)) return EGL_NO_CONTEXT;
    EGLContext context = driver(display, config, share_context, attrib_list);
    if (context != EGL_NO_CONTEXT) afterDriverMadeContext();
    GLTEGLContext::add(display, config, share_context, context, attrib_list);
    return context;
}

EGLBoolean queryContext(GLTTLS& tls, api::eglQueryContext::Function* driver, EGLDisplay display,
                        EGLContext context, EGLint attribute, EGLint* value) {
    if (isDestroyed(context)) context = EGL_NO_CONTEXT;
    return waited(tls, driver, display, context, attribute, value);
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
