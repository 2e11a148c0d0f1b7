// A plugin library for tests of programs that never swap. Listed ahead of "glt", as
// "libwarm_up_plugin.so", it follows each eglMakeCurrent of a context with the swaps that take the
// thread into threaded mode. They name no surface, so the driver rejects them and no pixel changes.

#include <dlfcn.h>

#include <string_view>

#include "chain/callchain.h"
#include "core/plugin_descriptor.h"
#include "platform/shared_library.h"
#include "platform/visibility.h"
#include "tables/api.h"

extern "C" TAVI_EXPORT TAVI_plugin_t TAVI_PLUGIN_T_SYM;

namespace {

namespace api = TAVI::api;

constexpr int kSwapsUntilThreaded = 27;

constinit TAVI_plugin_t& plugin = TAVI_PLUGIN_T_SYM;

// The layer's own entry point, whatever loader the program goes through.
api::eglSwapBuffers::Function* layerSwapBuffers() {
    Dl_info layer = {};
    dladdr(TAVI::addressOf(plugin.get_ddk_hook), &layer);
    const auto library = TAVI::platform::SharedLibrary::openIfLoaded(layer.dli_fname);
    auto* get_proc_address = api::eglGetProcAddress::cast(library.symbol("eglGetProcAddress"));
    return api::eglSwapBuffers::cast(TAVI::addressOf(get_proc_address("eglSwapBuffers")));
}

EGLBoolean makeCurrent(EGLDisplay display, EGLSurface draw, EGLSurface read, EGLContext context) {
    auto* next = TAVI::nextFunction<api::eglMakeCurrent>(TLSHeader::at(plugin.tls_offset));
    const EGLBoolean made = next(display, draw, read, context);
    if (made == EGL_FALSE || context == EGL_NO_CONTEXT) return made;

    auto* swap_buffers = layerSwapBuffers();
    for (int swap = 0; swap < kSwapsUntilThreaded; ++swap) swap_buffers(display, EGL_NO_SURFACE);
    return made;
}

int acceptAlways() {
    return TAVI::kAccept;
}

void* getAddress(const char* name, int /*table*/) {
    return name == std::string_view("eglMakeCurrent") ? TAVI::addressOf(makeCurrent) : nullptr;
}

}  // namespace

constinit TAVI_plugin_t TAVI_PLUGIN_T_SYM = {
    .process_init = acceptAlways,
    .thread_init = acceptAlways,
    .get_address = getAddress,
};
