// A driver that is the bridge to Mesa, except that it logs what the comparison needs to know: which
// threads draw, and whether the program is one of desktop GL. The layer prefers it to the bridge
// because it bears the name of an updated driver.

#include <sys/prctl.h>

#include <atomic>
#include <string_view>
#include <utility>

#include "platform/immortal.h"
#include "platform/log.h"
#include "platform/shared_library.h"
#include "platform/visibility.h"
#include "tables/api.h"

namespace TAVI {
namespace {

void* findInBridge(const char* name) {
    struct Bridge {
        const platform::SharedLibrary library = platform::SharedLibrary::open(TAVI_BRIDGE);
    };
    static Immortal<Bridge> bridge;
    return addressOf(
        api::eglGetProcAddress::cast(bridge->library.symbol("eglGetProcAddress"))(name));
}

// Stored before the wrapper is handed out, since a look-up would disturb the thread's EGL error.
template <class Entry>
constinit std::atomic<void*> real = nullptr;

void noteDrawingThread() {
    static thread_local bool noted = false;
    if (std::exchange(noted, true)) return;
    char name[16] = "";
    prctl(PR_GET_NAME, name);
    platform::log(platform::kLogDebug, "witness", "drew on thread %s", name);
}

template <class Entry, class Result, class... Args>
Result watched(Args... args) {
    if constexpr (!std::is_same_v<Entry, api::eglBindAPI>) {
        noteDrawingThread();
    } else if (((args == EGL_OPENGL_API) && ...)) {
        platform::log(platform::kLogDebug, "witness", "desktop GL");
    }
    return Entry::cast(real<Entry>)(args...);
}

template <class Entry>
void wrapIfNamed(std::string_view name, void*& function) {
    if (name != Entry::name || !function) return;
    real<Entry> = function;
    typename Entry::Function* wrapper = watched<Entry>;
    function = addressOf(wrapper);
}

template <class... Entries>
void* findWatching(const char* name) {
    void* function = findInBridge(name);
    (wrapIfNamed<Entries>(name, function), ...);
    return function;
}

using Procedure = api::eglGetProcAddress::Result;

}  // namespace
}  // namespace TAVI

extern "C" TAVI_EXPORT TAVI::Procedure eglGetProcAddress(const char* procname) {
    namespace api = TAVI::api;
    return reinterpret_cast<TAVI::Procedure>(
        TAVI::findWatching<api::eglBindAPI, api::glClear, api::glDrawArrays, api::glDrawElements,
                           api::glDrawArraysInstanced, api::glDrawElementsInstanced>(procname));
}
