#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/egl_debug.h"
#include "core/host_services.h"
#include "platform/at_exit.h"
#include "plugins/glt/context.h"
#include "plugins/glt/driver.h"
#include "plugins/glt/worker.h"

// The record of one application thread, which alone uses it; the worker touches it only within
// calls that the thread waits for, and as it ends.
//
//   mode       the application thread holds    the worker holds
//   direct     the application's context       nothing
//   threaded   its sc context                  the application's context
struct GLTTLS {
    // The calling thread's record. Every thread whose chains include the plugin has one.
    static GLTTLS& current() {
        return *static_cast<GLTTLS*>(TAVI::currentThread().slot(glt_tls_index));
    }

    // The driver's function for the current context.
    template <class Entry>
    typename Entry::Function* function() const {
        return Entry::cast((Entry::list == TAVI::List::egl ? egl_hooks : gl_hooks)[Entry::index]);
    }

    // A worker that can call the driver and that hands the context back as it ends; or null.
    std::unique_ptr<GLTWorker> makeWorker();

    // A failure leaves the earlier binding in force.
    EGLBoolean makeCurrent(EGLDisplay new_display, EGLSurface new_draw, EGLSurface new_read,
                           EGLContext handle);
    EGLBoolean releaseThread();
    // Gives up the context's record, but not the context, for the thread's last calls.
    void dropContextRecord();
    // For after the thread's last call. `driver` is the table that may be called by then.
    void releaseAtExit(const TAVI_hook_t& driver) const;

    // Ends a frame: folds its queries into the load and picks the mode for the next.
    void decideMode();
    // Makes the next swap wait for the worker, and the thread run direct for a dozen frames.
    void forceDirect() { load = kForcingLoad; }
    bool isForced() const { return load == kForcingLoad; }
    // After a call that may have made threaded mode wrong: leaves it at once if so.
    void settleMode() {
        if (threaded && mustRunDirect()) switch2SC(false);
    }
    // Threaded mode cannot keep what the driver promises the thread.
    bool mustRunDirect() const;

    // For the thread that forks: the context goes back to it for the child, and to the worker
    // again in the parent.
    bool leaveForFork();
    void returnAfterFork() { switch2SC(true); }

    void noteProgramWrite() { program_writes_queued = true; }

    // Stands in for the host's per-thread object on the worker, for the driver call adapters.
    alignas(TAVI::platform::kCacheLineSeparation) TLSHeader tls_header;

    GLTEGLContext::Pointer context = GLTEGLContext::get(EGL_NO_CONTEXT);
    GLTState* state = &context->state;
    void* const* gl_hooks = glt_hook_copy.gl[TAVI::kGles2Table];
    void* const* const egl_hooks = glt_hook_copy.egl;
    // The driver's EGL debug messages of the thread's calls, wherever they are made, until the call
    // ends. The worker adds to it until it ends.
    TAVI::EglMessages egl_messages;
    std::unique_ptr<GLTWorker> worker;  // set under threads_mutex; never null in threaded mode
    int64_t query_calls = 0;            // since the last swap
    bool threaded = false;
    bool program_writes_queued = false;  // may be, since the last program query

    bool retired = false;        // gets no worker any more
    bool host_has_left = false;  // the host has said that the thread exits
    bool in_last_round = false;  // of the key destructors
    std::optional<TAVI::platform::ThreadEndHook> end_hook;

private:
    static constexpr int64_t kForcingLoad = 0x10000;
    static constexpr int64_t threshold = 15;

    // The arguments of an eglMakeCurrent.
    struct Binding {
        EGLDisplay display = EGL_NO_DISPLAY;
        EGLSurface draw = EGL_NO_SURFACE;
        EGLSurface read = EGL_NO_SURFACE;
        EGLContext context = EGL_NO_CONTEXT;

        // On whichever thread calls it.
        bool apply() const;
    };

    Binding applicationBinding() const { return {display, draw, read, context->app}; }
    void record(const Binding& binding, GLTEGLContext::Pointer context_record);

    EGLBoolean _doMakeCurrent();
    // `own` for a binding that the engine makes of its accord, of which the program hears nothing.
    bool bindOnWorker(bool own);
    void releaseOnWorker();
    bool bindSc() const;

    // Stays in the present mode, with the binding intact, when the other cannot work.
    void switch2SC(bool to_threaded);
    bool canRebind() const;
    bool enterThreadedMode();
    bool leaveThreadedMode();

    // Of the last eglMakeCurrent that succeeded.
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLSurface draw = EGL_NO_SURFACE;
    EGLSurface read = EGL_NO_SURFACE;
    Binding worker_binding;  // what the worker holds

    // Halved at each swap, so a thread that makes no queries turns threaded at its 27th.
    int64_t load = int64_t{1} << 30;
};
