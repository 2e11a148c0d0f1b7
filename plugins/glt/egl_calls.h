#pragma once

#include "plugins/glt/calls.h"

// The EGL calls that change what a thread holds, or its mode.
namespace TAVI::glt {

EGLBoolean glt_eglInitialize(GLTTLS& tls, api::eglInitialize::Function* driver, EGLDisplay display,
                             EGLint* major, EGLint* minor);
EGLBoolean terminate(GLTTLS& tls, api::eglTerminate::Function* driver, EGLDisplay display);
EGLBoolean bindApi(GLTTLS& tls, api::eglBindAPI::Function* driver, EGLenum client_api);
EGLContext createContext(GLTTLS& tls, api::eglCreateContext::Function* driver, EGLDisplay display,
                         EGLConfig config, EGLContext share_context, const EGLint* attrib_list);
EGLBoolean queryContext(GLTTLS& tls, api::eglQueryContext::Function* driver, EGLDisplay display,
                        EGLContext context, EGLint attribute, EGLint* value);
EGLBoolean makeCurrent(GLTTLS& tls, EGLDisplay display, EGLSurface draw, EGLSurface read,
                       EGLContext context);
EGLBoolean _GeglSwapBuffers(GLTTLS& tls, EGLDisplay display, EGLSurface surface);

}  // namespace TAVI::glt
