// The entry points that keep state of the layer's own around their call.

#include "chain/context_table.h"
#include "core/main.h"
#include "entry/dispatch.h"
#include "entry/entry_points.h"
#include "platform/log.h"

namespace api = TAVI::api;
using TAVI::guardedTarget;

namespace {

// Points the loader's table at the driver, so that later GL calls do not enter the layer. Other
// threads may be calling through it: each finds the old function or the new, and either serves.
void bypassLayer(const TAVI_hook_t& driver) {
    void* table = TAVI::platform::threadWord(TAVI::platform::ThreadWord::dispatch);
    if (!table || dispatchIsEntombed()) return;
    for (size_t index = 0; index < TAVI::kGlCount; ++index) {
        __atomic_store_n(static_cast<void**>(table) + index, driver.gl[TAVI::kGles2Table][index],
                         __ATOMIC_RELAXED);
    }
}

}  // namespace

EGLBoolean eglInitialize(EGLDisplay dpy, EGLint* major, EGLint* minor) {
    if (!load_complete) {
        TAVI_LOGD("Error!! should never get here");
        return EGL_FALSE;
    }
    return guardedTarget<api::eglInitialize>(getTLS_init())(dpy, major, minor);
}

EGLContext eglCreateContext(EGLDisplay dpy, EGLConfig config, EGLContext share_context,
                            const EGLint* attrib_list) {
    EGLContext context = guardedTarget<api::eglCreateContext>(getTLS_init())(
        dpy, config, share_context, attrib_list);
    TAVIContext::add(dpy, config, context, attrib_list);
    return context;
}

EGLBoolean eglDestroyContext(EGLDisplay dpy, EGLContext ctx) {
    TLS* tls = TAVI::objectUnlessEntombed();
    if (!tls || TAVI::inPassthrough()) return guardedTarget<api::eglDestroyContext>(tls)(dpy, ctx);

    // Forgotten first: once destroyed, the handle may be another thread's new context.
    const std::optional<TAVIContext> record = TAVIContext::remove(dpy, ctx);
    const EGLBoolean destroyed = TAVI::plainTarget<api::eglDestroyContext>(tls)(dpy, ctx);
    if (destroyed == EGL_FALSE && record) TAVIContext::restore(ctx, *record);
    return destroyed;
}

EGLBoolean eglMakeCurrent(EGLDisplay dpy, EGLSurface draw, EGLSurface read, EGLContext ctx) {
    TLS* tls = getTLS_init();
    const int table = static_cast<int>(TAVIContext::get(ctx).gl_table);
    if (!tls) {
        const EGLBoolean made = TAVI::plainTarget<api::eglMakeCurrent>(tls)(dpy, draw, read, ctx);
        if (made != EGL_FALSE && ctx != EGL_NO_CONTEXT) followContextAfterTeardown(table);
        return made;
    }

    // Switched first: plugins make GL calls from their eglMakeCurrent.
    const int previous_table = tls->gl_table;
    tls->selectGlTable(table);
    const EGLBoolean made = guardedTarget<api::eglMakeCurrent>(tls)(dpy, draw, read, ctx);
    if (made == EGL_FALSE) tls->selectGlTable(previous_table);
    return made;
}

EGLBoolean eglReleaseThread() {
    const EGLBoolean released =
        guardedTarget<api::eglReleaseThread>(TAVI::objectUnlessEntombed())();
    // In pass-through too: the adapters would otherwise hand the driver the word it just let go.
    forgetDriverWord();
    return released;
}

GLuint glCreateProgram() {
    if (TAVI::inPassthrough()) [[unlikely]] {
        const TAVI_hook_t& driver = *TAVI_get_ddk_hook();
        bypassLayer(driver);
        return driver.function<api::glCreateProgram>(TAVI::kGles2Table)();
    }
    auto& tls = static_cast<TLS&>(TAVI::currentThread());
    TAVI::Callchain* head = &tls.gl_chains.chain[api::glCreateProgram::index];
    return TAVI::enterLink<api::glCreateProgram>(tls, head)();
}
