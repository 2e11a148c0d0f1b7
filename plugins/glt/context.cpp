#include "plugins/glt/context.h"

#include "platform/log.h"
#include "plugins/glt/calls.h"
#include "plugins/glt/locks.h"
#include "plugins/glt/registry.h"
#include "plugins/glt/threads.h"
#include "tables/context_attributes.h"

namespace api = TAVI::api;
using TAVI::glt::contexts_mutex;
using TAVI::glt::egl;
using TAVI::glt::inContext;

namespace {

using Pointer = GLTEGLContext::Pointer;

// A record calls the driver as it goes, so none is let go of under the lock.
using Contexts = TAVI::glt::LockedRegistry<EGLContext, GLTEGLContext, contexts_mutex>;

Contexts& registry() {
    return Contexts::instance();
}

}  // namespace

void GLTEGLContext::add(EGLDisplay display, EGLConfig config, EGLContext share_context,
                        EGLContext context, const EGLint* attrib_list) {
    if (context == EGL_NO_CONTEXT) return;
    const Pointer record = std::make_shared<GLTEGLContext>(context);
    record->display = display;
    const EGLint version = TAVI::requestedClientVersion(attrib_list);
    record->state.gles1 = version <= 1;
    record->state.gles3 = version >= 3;
    record->gl_table = record->state.gles1 ? TAVI::kGles1Table : TAVI::kGles2Table;
    if (const Pointer shared = registry().find(share_context)) {
        record->state.mapped = shared->state.mapped;
        record->state.taken = shared->state.taken;
        record->state.programs = shared->state.programs;
    }
    if (glt_deferred_make_current) record->createSc(config, attrib_list);

    // An earlier context of this handle ended unseen.
    if (const Pointer stale = registry().put(context, record)) stale->abandon();
}

Pointer GLTEGLContext::get(EGLContext context) {
    Pointer record = registry().find(context);
    return record ? record : std::make_shared<GLTEGLContext>(context);
}

EGLBoolean GLTEGLContext::free(GLTTLS& tls, EGLDisplay display, EGLContext context) {
    auto* const destroy = egl<api::eglDestroyContext>();
    const bool held_here = context != EGL_NO_CONTEXT && tls.context->app == context;
    Pointer record;
    {
        const std::lock_guard lock(contexts_mutex);
        record = registry().findHeld(context);
        if (record && record->display != display) record = nullptr;
        if (record) {
            if (record->doomed) return EGL_FALSE;
            if (record->holders > (record == tls.context ? 1 : 0)) {
                record->doomed = true;
                return EGL_TRUE;
            }
            // Taken out first: once destroyed, the handle may be another thread's new context.
            registry().eraseHeld(context, record);
        }
    }
    // The driver ends a context that is current here as this thread lets go of it.
    const EGLBoolean result = held_here ? inContext(tls, [&] { return destroy(display, context); })
                                        : destroy(display, context);
    if (record && result == EGL_FALSE) registry().put(context, record);
    if (record && result != EGL_FALSE) record->destroyed = true;
    return result;
}

bool GLTEGLContext::hold() {
    const std::lock_guard lock(contexts_mutex);
    if (doomed) return false;
    ++holders;
    return true;
}

void GLTEGLContext::letGo(const Pointer& record) {
    {
        const std::lock_guard lock(contexts_mutex);
        if (record->holders > 0) --record->holders;
        if (record->holders > 0 || !record->doomed) return;
        record->doomed = false;
        registry().eraseHeld(record->app, record);
    }
    record->destroyed = true;
    // The program's call answered long ago.
    const TAVI::EglMessages::Own own;
    egl<api::eglDestroyContext>()(record->display, record->app);
}

void GLTEGLContext::freeAll(EGLDisplay display) {
    const auto ends = [display](const GLTEGLContext& record) { return record.display == display; };
    for (const Pointer& record : registry().takeIf(ends)) {
        record->destroyed = true;
        record->doomed = false;  // the termination ends it
        record->destroySc();
    }
}

void GLTEGLContext::abandonAll() {
    for (const Pointer& record : registry().takeIf([](const GLTEGLContext&) { return true; })) {
        record->abandon();
    }
}

void GLTEGLContext::createSc(EGLConfig config, const EGLint* attrib_list) {
    const TAVI::EglMessages::Own own;
    sc = egl<api::eglCreateContext>()(display, config, app, attrib_list);
    if (sc == EGL_NO_CONTEXT) {
        TAVI_LOGE("fail to create sc cxt: 0x%x", egl<api::eglGetError>()());
    } else {
        TAVI::glt::afterDriverMadeContext();
    }
}

void GLTEGLContext::destroySc() {
    EGLContext handle = sc.exchange(EGL_NO_CONTEXT);
    if (handle == EGL_NO_CONTEXT) return;
    const TAVI::EglMessages::Own own;
    egl<api::eglDestroyContext>()(display, handle);
    if (const EGLint error = egl<api::eglGetError>()(); error != EGL_SUCCESS) {
        TAVI_LOGE("fail to destroy sc cxt: 0x%x", error);
    }
}
