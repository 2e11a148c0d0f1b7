#pragma once

#include <atomic>
#include <memory>

#include "plugins/glt/driver.h"
#include "plugins/glt/state.h"

struct GLTTLS;

// The record of one context. The registry and the thread that has the context current share it, so
// a context that is destroyed while current keeps its record until it is released.
//
// The driver is asked to destroy a context only where no worker can be in the driver with it, and
// after the calls queued for it: by the thread that holds it, when the context is current on the
// calling thread; when another thread has it current, by that thread as it lets go of it.
struct GLTEGLContext {
    using Pointer = std::shared_ptr<GLTEGLContext>;

    // Registers a context that the driver has just created, and makes its sc context.
    static void add(EGLDisplay display, EGLConfig config, EGLContext share_context,
                    EGLContext context, const EGLint* attrib_list);
    // The registered record; for any other handle a new default one, without an sc context.
    static Pointer get(EGLContext context);
    // Destroys the context for the calling thread's application, and unregisters it once the
    // driver agrees.
    static EGLBoolean free(GLTTLS& tls, EGLDisplay display, EGLContext context);
    // For a display that is about to be terminated, after which its handles may be reused.
    static void freeAll(EGLDisplay display);
    // For the unload: forgets every record, and leaves the sc contexts to the driver.
    static void abandonAll();

    // For a thread that is to make the context current: false once the application has destroyed
    // it. Each success is matched by one letGo().
    bool hold();
    // For a thread on neither of whose threads the context is current any more, after the calls
    // that it queued for it. Destroys a context that another thread destroyed meanwhile.
    static void letGo(const Pointer& record);

    explicit GLTEGLContext(EGLContext context) : app(context) {
        state.has_context = context != EGL_NO_CONTEXT;
    }
    ~GLTEGLContext() { destroySc(); }

    GLTEGLContext(const GLTEGLContext&) = delete;
    GLTEGLContext& operator=(const GLTEGLContext&) = delete;

    const EGLContext app;
    EGLDisplay display = EGL_NO_DISPLAY;
    // Shares the objects of `app`, for the calls that stay on the application thread.
    std::atomic<EGLContext> sc = EGL_NO_CONTEXT;
    // A destroyed context cannot be bound again once it has been released.
    std::atomic<bool> destroyed = false;
    // The application destroyed it while another thread had it current: the driver has yet to.
    std::atomic<bool> doomed = false;
    int gl_table = TAVI::kGles1Table;
    GLTState state;

private:
    void createSc(EGLConfig config, const EGLint* attrib_list);
    void destroySc();
    // Its handles may be anyone's by now.
    void abandon() {
        sc = EGL_NO_CONTEXT;
        doomed = false;
    }

    int holders = 0;  // guarded by contexts_mutex: the threads that have it current
};
