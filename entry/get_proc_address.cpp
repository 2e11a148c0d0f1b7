#include <algorithm>

#include "chain/name_hash.h"
#include "entry/dispatch.h"
#include "entry/entry_points.h"
#include "entry/known_names.h"

namespace TAVI {
namespace {

using Procedure = __eglMustCastToProperFunctionPointerType;

bool driverImplements(const KnownName& name) {
    const TAVI_hook_t& hooks = *TAVI_get_ddk_hook();
    if (name.list == List::egl) return isImplemented(hooks.egl[name.index]);
    return isImplemented(hooks.gl[kGles1Table][name.index]) ||
           isImplemented(hooks.gl[kGles2Table][name.index]);
}

// In pass-through the caller gets the driver's own functions. Those would find the host's object in
// a borrowed thread word, so then it gets the layer's, which lead through the adapters.
bool answersKnownNames() {
    return !inPassthrough() || !own_tls_slot;
}

Procedure getProcAddress(const char* procname) {
    TLS* tls = getTLS_init();
    if (!procname) return nullptr;

    const uint32_t hash = str2int(procname);
    if (hash == str2int("eglIsPluginLoadedTAVI") && !inPassthrough()) {
        return reinterpret_cast<Procedure>(addressOf(eglIsPluginLoadedTAVI));
    }
    if (const std::optional<KnownName> name = findKnownName(hash); name && answersKnownNames()) {
        return driverImplements(*name) ? reinterpret_cast<Procedure>(name->entry_point) : nullptr;
    }
    return guardedTarget<api::eglGetProcAddress>(tls)(procname);
}

}  // namespace
}  // namespace TAVI

TAVI::Procedure eglGetProcAddress(const char* procname) {
    return TAVI::getProcAddress(procname);
}

EGLBoolean eglIsPluginLoadedTAVI(const char* name) {
    const TLS* tls = getTLS_init();
    if (!tls || !name || TAVI::inPassthrough()) return EGL_FALSE;
    return std::any_of(
        tls->holders.begin(), tls->holders.end(),
        [name](const TAVI::PluginHolder& holder) { return holder.plugin->name == name; });
}
