#pragma once

#include "tables/khronos.h"

namespace TAVI {

// The client version that an attribute list of eglCreateContext asks for: its last
// EGL_CONTEXT_CLIENT_VERSION value, or 1 without one.
inline EGLint requestedClientVersion(const EGLint* attrib_list) {
    EGLint version = 1;
    for (const EGLint* pair = attrib_list; pair && pair[0] != EGL_NONE; pair += 2) {
        if (pair[0] == EGL_CONTEXT_CLIENT_VERSION) version = pair[1];
    }
    return version;
}

}  // namespace TAVI
