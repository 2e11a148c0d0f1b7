#include "plugins/glt/context.h"

#include <map>
#include <utility>
#include <vector>

#include "platform/immortal.h"
#include "platform/log.h"
#include "plugins/glt/calls.h"
#include "plugins/glt/locks.h"
#include "plugins/glt/threads.h"
#include "tables/context_attributes.h"

namespace api = TAVI::api;
using TAVI::glt::contexts_mutex;
using TAVI::glt::egl;
using TAVI::glt::inContext;

namespace {

using Pointer = GLTEGLContext::Pointer;

// Guarded by contexts_mutex. A record calls the driver as it goes, so none goes under the lock.
std::map<EGLContext, Pointer>& registry() {
    static TAVI::Immortal<std::map<EGLContext, Pointer>> records;
    return *records;
}

Pointer find(EGLContext context) {
    const std::lock_guard lock(contexts_mutex);
    const auto entry = registry().find(context);
    return entry == registry().end() ? nullptr : entry->second;
}

// Answers the record that had the handle before.
Pointer put(const Pointer& record) {
    const std::lock_guard lock(contexts_mutex);
    return std::exchange(registry()[record->app], record);
}

void unregister(const Pointer& record) {
    const auto entry = registry().find(record->app);
    if (entry != registry().end() && entry->second == record) registry().erase(entry);
}

std::vector<Pointer> takeAll(EGLDisplay display) {
    std::vector<Pointer> taken;
    const std::lock_guard lock(contexts_mutex);
    for (const auto& [context, record] : registry()) {
        if (record->display == display) taken.push_back(record);
    }
    for (const Pointer& record : taken) registry().erase(record->app);
    return taken;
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
    if (const Pointer shared = find(share_context)) {
        record->state.mapped = shared->state.mapped;
        record->state.taken = shared->state.taken;
        record->state.programs = shared->state.programs;
    }
    if (glt_deferred_make_current) record->createSc(config, attrib_list);

    // An earlier context of this handle ended unseen.
    if (const Pointer stale = put(record)) stale->abandon();
}

Pointer GLTEGLContext::get(EGLContext context) {
    Pointer record = find(context);
    return record ? record : std::make_shared<GLTEGLContext>(context);
}

EGLBoolean GLTEGLContext::free(GLTTLS& tls, EGLDisplay display, EGLContext context) {
    auto* const destroy = egl<api::eglDestroyContext>();
    const bool held_here = context != EGL_NO_CONTEXT && tls.context->app == context;
    Pointer record;
    {
        const std::lock_guard lock(contexts_mutex);
        const auto entry = registry().find(context);
        if (entry != registry().end() && entry->second->display == display) {
            record = entry->second;
            if (record->doomed) return EGL_FALSE;
            if (record->holders > (record == tls.context ? 1 : 0)) {
                record->doomed = true;
                return EGL_TRUE;
            }
            // Taken out first: once destroyed, the handle may be another thread's new context.
            registry().erase(entry);
        }
    }
    // The driver ends a context that is current here as this thread lets go of it.
    const EGLBoolean result = held_here ? inContext(tls, [&] { return destroy(display, context); })
                                        : destroy(display, context);
    if (record && result == EGL_FALSE) put(record);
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
        unregister(record);
    }
    record->destroyed = true;
    egl<api::eglDestroyContext>()(record->display, record->app);
}

void GLTEGLContext::freeAll(EGLDisplay display) {
    for (const Pointer& record : takeAll(display)) {
        record->destroyed = true;
        record->doomed = false;  // the termination ends it
        record->destroySc();
    }
}

void GLTEGLContext::abandonAll() {
    const std::lock_guard lock(contexts_mutex);
    for (const auto& [context, record] : registry()) record->abandon();
    registry().clear();
}

void GLTEGLContext::createSc(EGLConfig config, const EGLint* attrib_list) {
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
    egl<api::eglDestroyContext>()(display, handle);
    if (const EGLint error = egl<api::eglGetError>()(); error != EGL_SUCCESS) {
        TAVI_LOGE("fail to destroy sc cxt: 0x%x", error);
    }
}
