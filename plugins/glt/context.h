#pragma once

#include <atomic>
#include <memory>

#include "plugins/glt/driver.h"
#include "plugins/glt/state.h"

// The record of one context. The registry and the thread that has the context current share it, so
// a context that is destroyed while current keeps its record until it is released.
struct GLTEGLContext {
    using Pointer = std::shared_ptr<GLTEGLContext>;

    // Registers a context that the driver has just created, and makes its sc context.
    static void add(EGLDisplay display, EGLConfig config, EGLContext share_context,
                    EGLContext context, const EGLint* attrib_list);
    // The registered record; for any other handle a new default one, without an sc context.
    static Pointer get(EGLContext context);
    // Destroys the context through the driver and, when that agrees, unregisters it.
    static EGLBoolean free(EGLDisplay display, EGLContext context);
    // For a display that is about to be terminated, after which its handles may be reused.
    static void freeAll(EGLDisplay display);
    // For the unload: forgets every record, and leaves the sc contexts to the driver.
    static void abandonAll();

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
    int gl_table = TAVI::kGles1Table;
    GLTState state;

private:
    void createSc(EGLConfig config, const EGLint* attrib_list);
    void destroySc();
};
