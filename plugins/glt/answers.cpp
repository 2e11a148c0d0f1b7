#include "plugins/glt/answers.h"

#include <atomic>
#include <string_view>

#include "plugins/glt/syncs.h"

namespace TAVI::glt {
namespace {

const GLubyte* glt_glGetString(GLTTLS& tls, api::glGetString::Function* driver, GLenum name) {
    ++tls.query_calls;
    return waited(tls, driver, name);
}

constinit std::atomic<PFNEGLLABELOBJECTKHRPROC> driver_label_object = nullptr;

// A sync's handle may be a proxy. Labels are the display's, so the call needs no context.
EGLint labelObject(EGLDisplay display, EGLenum type, EGLObjectKHR object, EGLLabelKHR label) {
    if (type == EGL_OBJECT_SYNC_KHR) object = driverSyncOf(object);
    return driver_label_object.load(std::memory_order_relaxed)(display, type, object, label);
}

}  // namespace

// Such a function acts on whatever context the calling thread holds, and only direct mode gives it
// the application's, in order with the rest of its calls.
api::eglGetProcAddress::Result getProcAddress(GLTTLS& tls, api::eglGetProcAddress::Function* driver,
                                              const char* name) {
    api::eglGetProcAddress::Result function = driver(name);
    if (function && std::string_view(name) == "eglLabelObjectKHR") {
        driver_label_object = reinterpret_cast<PFNEGLLABELOBJECTKHRPROC>(function);
        function = reinterpret_cast<api::eglGetProcAddress::Result>(labelObject);
    }
    function = eglDebugFunction(name, function);
    if (function && std::string_view(name).starts_with("gl")) {
        unknown_functions_handed_out.store(true, std::memory_order_relaxed);
        tls.settleMode();
    }
    return function;
}

const GLubyte* getString(GLTTLS& tls, api::glGetString::Function* driver, GLenum name) {
    const bool same_in_sc_context = name >= GL_VENDOR && name <= GL_EXTENSIONS;
    return same_in_sc_context ? driver(name) : glt_glGetString(tls, driver, name);
}

void getIntegerv(GLTTLS& tls, api::glGetIntegerv::Function* driver, GLenum pname, GLint* data) {
    if (pname == GL_FRAMEBUFFER_BINDING && data) {
        *data = static_cast<GLint>(tls.state->framebuffer);
        return;
    }
    ++tls.query_calls;
    waited(tls, driver, pname, data);
}

}  // namespace TAVI::glt
