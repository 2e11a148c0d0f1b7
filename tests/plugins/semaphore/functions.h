/*
 * Fetches the semaphore functions by name through eglGetProcAddress and keeps them as typed
 * pointers, so that tests can call them like ordinary functions.
 */
#pragma once

#include "tables/khronos.h"

namespace test {

// The semaphore extension, as an application gets it.
struct SemaphoreFunctions {
    explicit SemaphoreFunctions(PFNEGLGETPROCADDRESSPROC get_proc_address) {
        // The function type is deduced from the member, so the cast cannot disagree with the
        // declaration below. A name that yields null leaves a null member.
        const auto find = [&]<class Function>(Function*& function, const char* name) {
            function = reinterpret_cast<Function*>(get_proc_address(name));
        };
        find(create, "eglCreateSemaphoreQVX");
        find(destroy, "eglDestroySemaphoreQVX");
        find(signal, "eglSignalSemaphoreQVX");
        find(wait, "eglWaitSemaphoreQVX");
        find(getAttrib, "eglGetSemaphoreAttribKHR");
    }

    void* (*create)(EGLDisplay, EGLenum type, const EGLAttrib*);
    EGLBoolean (*destroy)(EGLDisplay, void*);
    EGLBoolean (*signal)(EGLDisplay, void*, EGLint flags);
    EGLBoolean (*wait)(EGLDisplay, void*, EGLint flags);
    EGLBoolean (*getAttrib)(EGLDisplay, void*, EGLint attribute, EGLint* value);
};

}  // namespace test
