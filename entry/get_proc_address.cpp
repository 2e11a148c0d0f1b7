#include <algorithm>
#include <atomic>
#include <string_view>
#include <utility>

#include "entry/dispatch.h"
#include "entry/entry_points.h"
#include "entry/known_names.h"
#include "platform/process.h"

namespace TAVI {
namespace {

using Procedure = __eglMustCastToProperFunctionPointerType;

bool driverImplements(const KnownName& name) {
    const TAVI_hook_t& hooks = *TAVI_get_ddk_hook();
    if (name.list == List::egl) return isImplemented(hooks.egl[name.index]);
    return isImplemented(hooks.gl[kGles1Table][name.index]) ||
           isImplemented(hooks.gl[kGles2Table][name.index]);
}

// The driver's function as the processed table holds it: with a borrowed thread word, the adapter
// that gives the driver its own word for the call.
Procedure processedFunction(const KnownName& name) {
    const TAVI_hook_t& hooks = *TAVI_get_ddk_hook();
    void* function =
        name.list == List::egl ? hooks.egl[name.index] : hooks.gl[kGles2Table][name.index];
    if (name.list == List::gl && !isImplemented(function)) {
        function = hooks.gl[kGles1Table][name.index];
    }
    return isImplemented(function) ? reinterpret_cast<Procedure>(function) : nullptr;
}

// Extension functions that the layer knows under another name, with the same parameters and
// meaning: the extension brought a function of a later version to an earlier one. The layer's entry
// point of the other name serves them, so that every plugin sees their calls, if the driver offers
// both names.
constexpr std::pair<std::string_view, std::string_view> kSecondNames[] = {
    {"glFramebufferParameteriMESA", "glFramebufferParameteri"},
    {"glGetFramebufferParameterivMESA", "glGetFramebufferParameteriv"},
    {"glGetInteger64vEXT", "glGetInteger64v"},
};

Procedure underItsOtherName(const char* procname) {
    for (const auto& [second, first] : kSecondNames) {
        if (second != procname) continue;
        const std::optional<KnownName> name = findKnownName(first.data());
        if (!name || !driverImplements(*name)) return nullptr;
        const TAVI_hook_t& driver = driverForCallingThread();
        const bool offered = isImplemented(driver.egl[api::eglGetProcAddress::index]) &&
                             driver.function<api::eglGetProcAddress>()(procname);
        return offered ? reinterpret_cast<Procedure>(name->entry_point) : nullptr;
    }
    return nullptr;
}

// The loader takes every entry point from this function before it hands the program any, so the
// first lookup of a process is the first sign of a call of the program; the thread object and the
// chains that start-up makes come before any. Noted here, once, it costs every other call nothing.
void noteFirstLookup() {
    constinit static std::atomic<bool> noted = false;
    if (!noted.load(std::memory_order_relaxed) && !noted.exchange(true)) {
        platform::noteProgramEntered();
    }
}

Procedure getProcAddress(const char* procname) {
    noteFirstLookup();
    TLS* tls = getTLS_init();
    if (!procname) return nullptr;

    if (std::string_view(procname) == "eglIsPluginLoadedTAVI" && !inPassthrough()) {
        return reinterpret_cast<Procedure>(addressOf(eglIsPluginLoadedTAVI));
    }
    const std::optional<KnownName> name = findKnownName(procname);
    if (name && !inPassthrough()) {
        return driverImplements(*name) ? reinterpret_cast<Procedure>(name->entry_point) : nullptr;
    }
    if (!name && !inPassthrough()) {
        if (const Procedure function = underItsOtherName(procname)) return function;
    }
    // In pass-through the driver answers. Its own functions would find the host's object in a
    // borrowed thread word, so then the names that the layer knows get the processed table's.
    if (name && !own_tls_slot) return processedFunction(*name);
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
