// libGLES_mesa.so: the system's Mesa in the shape of a device's driver. It exports only
// eglGetProcAddress, which hands out Mesa's own functions, so a GL call passes no code of the
// bridge.

#include <string_view>

#include "desktop/bridge/mesa.h"
#include "desktop/bridge/native_fences.h"
#include "platform/visibility.h"
#include "tables/api.h"

namespace {

// The functions that the bridge supplies in Mesa's place, or null. They reach the real ones through
// findMesaFunction().
void* findOverride(std::string_view name) {
    if (name == "eglGetProcAddress") return TAVI::addressOf(eglGetProcAddress);
    return TAVI::desktop::findNativeFenceFunction(name);
}

using Procedure = TAVI::api::eglGetProcAddress::Result;

}  // namespace

extern "C" TAVI_EXPORT Procedure eglGetProcAddress(const char* procname) {
    if (!procname) return nullptr;
    void* own = findOverride(procname);
    return reinterpret_cast<Procedure>(own ? own : TAVI::desktop::findMesaFunction(procname));
}
