// Which of a record's two threads holds which context.

#include <optional>
#include <utility>

#include "platform/log.h"
#include "plugins/glt/thread_record.h"

namespace api = TAVI::api;
using TAVI::glt::egl;

namespace {

void logOnWorker(const char* line) {
    glt_descriptor.log(TAVI::platform::kLogDebug, "glt", "%s", line);
}

void*& hostWord() {
    return TAVI::platform::threadWordAt(host_descriptor.tls_offset);
}

}  // namespace

bool GLTTLS::Binding::apply() const {
    return egl<api::eglMakeCurrent>()(display, draw, read, context) != EGL_FALSE;
}

std::unique_ptr<GLTWorker> GLTTLS::makeWorker() {
    auto made = std::make_unique<GLTWorker>(GLTWorker::Handover{
        .last_on_worker =
            [this] {
                TAVI::EglMessages::DiscardOnThisThread();
                if (worker_binding.context != EGL_NO_CONTEXT)
                    Binding{worker_binding.display}.apply();
                egl<api::eglReleaseThread>()();
                hostWord() = nullptr;
            },
        .first_on_owner =
            [this] {
                const TAVI::EglMessages::Own own;
                if (worker_binding.context != EGL_NO_CONTEXT) worker_binding.apply();
            },
    });
    if (!made->started()) return nullptr;
    tls_header.raw_ddk_hook = glt_descriptor.get_raw_ddk_hook();
    // Should the worker end before it runs this, its owner does, and keeps its own messages.
    made->post([header = &tls_header, messages = &egl_messages, owner = pthread_self()] {
        hostWord() = header;
        if (!pthread_equal(pthread_self(), owner)) TAVI::EglMessages::CollectOnThisThread(messages);
    });
    return made;
}

void GLTTLS::record(const Binding& binding, GLTEGLContext::Pointer context_record) {
    display = binding.display;
    draw = binding.draw;
    read = binding.read;
    context = std::move(context_record);
    state = &context->state;
    gl_hooks = glt_hook_copy.gl[context->gl_table];
}

// A context that the application has destroyed is gone for it, though the driver may still have
// it current here.
EGLBoolean GLTTLS::makeCurrent(EGLDisplay new_display, EGLSurface new_draw, EGLSurface new_read,
                               EGLContext handle) {
    GLTEGLContext::Pointer next = GLTEGLContext::get(handle);
    const bool other = next != context;
    if (other ? !next->hold() : next->doomed.load()) return EGL_FALSE;
    const Binding previous = applicationBinding();
    const GLTEGLContext::Pointer previous_record = context;
    void* const* const previous_hooks = gl_hooks;

    record({new_display, new_draw, new_read}, std::move(next));
    if (_doMakeCurrent() != EGL_FALSE) {
        if (other) GLTEGLContext::letGo(previous_record);
        settleMode();
        return EGL_TRUE;
    }
    if (other) GLTEGLContext::letGo(context);
    record(previous, previous_record);
    gl_hooks = previous_hooks;
    return EGL_FALSE;
}

// The application's context is bound first, so that a failure has changed nothing.
EGLBoolean GLTTLS::_doMakeCurrent() {
    if (!threaded) {
        if (worker) releaseOnWorker();
        return applicationBinding().apply();
    }
    if (!bindOnWorker(false)) return EGL_FALSE;
    if (!bindSc()) switch2SC(false);
    return EGL_TRUE;
}

bool GLTTLS::bindOnWorker(bool own) {
    return worker->call([this, own] {
        logOnWorker("GLT tavi deferred eglMakeCurrent enabled");
        std::optional<TAVI::EglMessages::Own> quiet;
        if (own) quiet.emplace();
        const bool bound = applicationBinding().apply();
        if (bound) worker_binding = applicationBinding();
        return bound;
    });
}

// A worker that holds nothing releases nothing. In a forked child the driver would take a release
// there for one of the thread that forked, which then could not bind its own context again.
void GLTTLS::releaseOnWorker() {
    worker->call([this] {
        logOnWorker("GLT tavi deferred eglMakeCurrent disabled");
        const TAVI::EglMessages::Own own;
        if (worker_binding.context == EGL_NO_CONTEXT) return;
        Binding{display}.apply();
        worker_binding = {};
    });
}

// Without an application context this releases the calling thread.
bool GLTTLS::bindSc() const {
    EGLContext sc = context->sc;
    if (sc == EGL_NO_CONTEXT && context->app != EGL_NO_CONTEXT) return false;
    const TAVI::EglMessages::Own own;
    return Binding{.display = display, .context = sc}.apply();
}

EGLBoolean GLTTLS::releaseThread() {
    if (worker) {
        worker->call([this] {
            const TAVI::EglMessages::Own own;
            egl<api::eglReleaseThread>()();
            tls_header.ddk_tls_value = nullptr;
            worker_binding = {};
        });
    }
    // Before the driver's call: the record's end may need the driver's state for this thread.
    GLTEGLContext::Pointer previous = context;
    record({}, GLTEGLContext::get(EGL_NO_CONTEXT));
    GLTEGLContext::letGo(previous);
    previous.reset();
    return egl<api::eglReleaseThread>()();
}

void GLTTLS::dropContextRecord() {
    const GLTEGLContext::Pointer previous =
        std::exchange(context, std::make_shared<GLTEGLContext>(context->app));
    state = &context->state;
    GLTEGLContext::letGo(previous);
}

void GLTTLS::releaseAtExit(const TAVI_hook_t& driver) const {
    if (context->app == EGL_NO_CONTEXT) return;
    const TAVI::EglMessages::Own own;
    driver.function<api::eglMakeCurrent>()(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    driver.function<api::eglReleaseThread>()();
}
