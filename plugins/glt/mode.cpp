// The choice between threaded and direct mode, and the move from one to the other.

#include <utility>

#include "plugins/glt/thread_record.h"

namespace api = TAVI::api;
using TAVI::glt::egl;

void GLTTLS::decideMode() {
    load = std::exchange(query_calls, 0) + load / 2;
    if (const bool wanted = load <= threshold && !mustRunDirect(); wanted != threaded) {
        switch2SC(wanted);
    }
}

// A synchronous debug callback is called on the thread that holds the context. So is a driver
// function that the layer does not know, and any thread may be given one once it is handed out.
bool GLTTLS::mustRunDirect() const {
    return state->hasSynchronousDebugCallback() || TAVI::glt::unknownFunctionsHandedOut();
}

bool GLTTLS::leaveForFork() {
    if (!threaded) return false;
    switch2SC(false);
    return !threaded;
}

// The program made none of the calls that a move makes.
void GLTTLS::switch2SC(bool to_threaded) {
    const TAVI::EglMessages::Own own;
    if (to_threaded ? enterThreadedMode() : leaveThreadedMode()) threaded = to_threaded;
}

// A context or surface that was destroyed while current would end with its release.
bool GLTTLS::canRebind() const {
    const auto exists = [this](EGLSurface surface) {
        EGLint id = 0;
        return surface == EGL_NO_SURFACE ||
               egl<api::eglQuerySurface>()(display, surface, EGL_CONFIG_ID, &id) != EGL_FALSE;
    };
    return !context->destroyed && exists(draw) && (read == draw || exists(read));
}

bool GLTTLS::enterThreadedMode() {
    if (!worker || context->sc == EGL_NO_CONTEXT || !canRebind()) return false;
    function<api::glFlush>()();
    if (!bindSc()) return false;

    // The bound API is the thread's, and the application may have changed it in direct mode.
    worker->post([bound_api = egl<api::eglQueryAPI>()()] {
        const TAVI::EglMessages::Own own;
        egl<api::eglBindAPI>()(bound_api);
    });
    if (bindOnWorker(true)) return true;
    applicationBinding().apply();
    return false;
}

bool GLTTLS::leaveThreadedMode() {
    if (context->app == EGL_NO_CONTEXT) {
        worker->wait();
        return true;
    }
    if (!canRebind()) return false;
    auto* const flush = function<api::glFlush>();
    flush();
    worker->post([flush] { flush(); });
    releaseOnWorker();
    if (applicationBinding().apply()) return true;
    bindOnWorker(true);
    return false;
}
