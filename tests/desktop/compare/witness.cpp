// A driver that is the bridge to Mesa, except that it logs what the comparison needs to know: which
// threads draw, and whether the program is one of desktop GL. The layer prefers it to the bridge
// because it bears the name of an updated driver. It also tells a program's observer of each debug
// message inserted, on the thread that called the driver, which no debug callback shows once an
// engine brings the driver's messages to the application's thread.

#include <sys/prctl.h>

#include <atomic>
#include <string_view>
#include <tuple>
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

using InsertObserver = void(const char* message);
constinit std::atomic<InsertObserver*> insert_observer = nullptr;

template <class Entry, class Result, class... Args>
Result watched(Args... args) {
    if constexpr (std::is_same_v<Entry, api::glDebugMessageInsert>) {
        const char* const message = std::get<5>(std::tuple(args...));
        if (InsertObserver* observer = insert_observer.load()) observer(message);
    } else if constexpr (!std::is_same_v<Entry, api::eglBindAPI>) {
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
                           api::glDrawArraysInstanced, api::glDrawElementsInstanced,
                           api::glDebugMessageInsert>(procname));
}

// Found by a program with dlsym, once the layer has loaded this driver.
extern "C" TAVI_EXPORT void taviWitnessObserveInserts(TAVI::InsertObserver* observer) {
    TAVI::insert_observer = observer;
}
