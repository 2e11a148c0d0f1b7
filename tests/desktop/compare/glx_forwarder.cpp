// Preloaded into piglit, which asks GLX for extension functions even under EGL and would so bypass
// the loader and the layer.

#include <dlfcn.h>

#include "platform/visibility.h"
#include "tables/api.h"

extern "C" TAVI_EXPORT auto glXGetProcAddressARB(const char* name) {
    static void* const egl = dlopen("libEGL.so.1", RTLD_NOW);
    return TAVI::api::eglGetProcAddress::cast(dlsym(egl, "eglGetProcAddress"))(name);
}
