// The EGL functions in which the loader has a part of its own.

#include <string_view>
#include <vector>

#include "desktop/loader/layer.h"
#include "desktop/loader/names.h"
#include "platform/linux/environment.h"
#include "platform/visibility.h"
#include "tables/api.h"

namespace api = TAVI::api;
using TAVI::desktop::Layer;

namespace {

using Procedure = api::eglGetProcAddress::Result;

// Desktop programs take this extension for granted, and a plugin may answer only the names that the
// layer has.
EGLDisplay getPlatformDisplayEXT(EGLenum platform, void* native_display, const EGLint* attributes) {
    std::vector<EGLAttrib> wide;
    for (const EGLint* pair = attributes; pair && *pair != EGL_NONE; pair += 2) {
        wide.insert(wide.end(), pair, pair + 2);
    }
    wide.push_back(EGL_NONE);
    return eglGetPlatformDisplay(platform, native_display, wide.data());
}

// A program must not get the layer's versions of these, or its dispatch word would go stale.
Procedure findOwnFunction(std::string_view name) {
    if (name == "eglGetProcAddress") return reinterpret_cast<Procedure>(eglGetProcAddress);
    if (name == "eglMakeCurrent") return reinterpret_cast<Procedure>(eglMakeCurrent);
    if (name == "eglReleaseThread") return reinterpret_cast<Procedure>(eglReleaseThread);
    if (name == "eglGetPlatformDisplayEXT")
        return reinterpret_cast<Procedure>(getPlatformDisplayEXT);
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

// Desktop OpenGL has no entry points in the layer: its calls go through libGL, past the loader. The
// launcher tells the user.
extern "C" TAVI_EXPORT EGLBoolean eglBindAPI(EGLenum bound) {
    namespace env = TAVI::platform::env;
    if (bound == EGL_OPENGL_API) env::makeFileNamedBy(env::kDesktopGlFile);
    return Layer::get().function<api::eglBindAPI>()(bound);
}
