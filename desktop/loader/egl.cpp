// The EGL functions in which the loader has a part of its own.

#include <string_view>

#include "desktop/loader/layer.h"
#include "desktop/loader/names.h"
#include "platform/visibility.h"
#include "tables/api.h"

namespace api = TAVI::api;
using TAVI::desktop::Layer;

namespace {

using Procedure = api::eglGetProcAddress::Result;

// A program must not get the layer's versions of these, or its dispatch word would go stale.
Procedure findOwnFunction(std::string_view name) {
    if (name == "eglGetProcAddress") return reinterpret_cast<Procedure>(eglGetProcAddress);
    if (name == "eglMakeCurrent") return reinterpret_cast<Procedure>(eglMakeCurrent);
    if (name == "eglReleaseThread") return reinterpret_cast<Procedure>(eglReleaseThread);
    for (const TAVI::desktop::Stub& stub : TAVI::desktop::kGlStubs) {
        if (name == stub.name) return stub.address;
    }
    return nullptr;
}

}  // namespace

extern "C" TAVI_EXPORT Procedure eglGetProcAddress(const char* procname) {
    if (Procedure own = procname ? findOwnFunction(procname) : nullptr) return own;
    return Layer::get().function<api::eglGetProcAddress>()(procname);
}

extern "C" TAVI_EXPORT EGLBoolean eglMakeCurrent(EGLDisplay dpy, EGLSurface draw, EGLSurface read,
                                                 EGLContext ctx) {
    Layer& layer = Layer::get();
    const EGLBoolean made = layer.function<api::eglMakeCurrent>()(dpy, draw, read, ctx);
    if (made != EGL_FALSE) layer.routeGlCalls(ctx != EGL_NO_CONTEXT);
    return made;
}

extern "C" TAVI_EXPORT EGLBoolean eglReleaseThread() {
    Layer& layer = Layer::get();
    const EGLBoolean released = layer.function<api::eglReleaseThread>()();
    if (released != EGL_FALSE) layer.routeGlCalls(false);
    return released;
}
