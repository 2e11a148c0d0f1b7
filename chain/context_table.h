#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "tables/khronos.h"

// Guards the context table. No other lock is taken under it.
extern std::mutex context_mutex;

// What the host knows of an EGL context: the GL table that it selects. The process-wide table of
// these records may be used from any thread.
struct TAVIContext {
    uint32_t gl_table = 0;

    // Records a new context by the client version in its attribute list. Ignores EGL_NO_CONTEXT.
    static void add(EGLDisplay display, EGLConfig config, EGLContext context,
                    const EGLint* attrib_list);

    // Forgets a context and answers the record that it had.
    static std::optional<TAVIContext> remove(EGLDisplay display, EGLContext context);

    // Takes back a remove().
    static void restore(EGLContext context, TAVIContext record);

    // The context's record; GL table 0 for EGL_NO_CONTEXT and for an unknown context.
    static TAVIContext get(EGLContext context);

    static void clear();
};
