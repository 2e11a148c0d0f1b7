/*
 * Opens the system's EGL library at the first lookup and puts later names to that library's own
 * eglGetProcAddress. A failure to open is logged once, and a lookup gives null when that function
 * cannot be found.
 */
#include "desktop/bridge/mesa.h"

#include "platform/immortal.h"
#include "platform/log.h"
#include "platform/shared_library.h"
#include "tables/api.h"

namespace TAVI::desktop {
namespace {

using platform::SharedLibrary;

struct SystemEgl {
    SystemEgl() {
        if (!library)
            platform::log(platform::kLogError, "bridge", "%s", SharedLibrary::lastError());
    }

    // By its full path: the bare name is the loader's.
    const SharedLibrary library = SharedLibrary::open(TAVI_SYSTEM_EGL);
};

}  // namespace

void* findMesaFunction(const char* name) {
    static Immortal<SystemEgl> egl;
    auto* get_proc_address = api::eglGetProcAddress::cast(egl->library.symbol("eglGetProcAddress"));
    // EGL allows a non-null answer for a name it does not support.
    return get_proc_address ? addressOf(get_proc_address(name)) : nullptr;
}

}  // namespace TAVI::desktop
