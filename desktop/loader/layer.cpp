/*
 * Looks up the layer's functions once, at the first get(), and keeps their addresses in tables.
 * From then on, routeGlCalls chooses which GL table the dispatch word points to, so a change of
 * context costs one store.
 */
#include "desktop/loader/layer.h"

#include "desktop/loader/names.h"
#include "platform/immortal.h"
#include "platform/log.h"
#include "platform/noop.h"
#include "platform/shared_library.h"
#include "platform/thread_words.h"
#include "tables/api.h"

namespace TAVI::desktop {
namespace {

using platform::SharedLibrary;

// The layer's eglGetProcAddress, or null.
api::eglGetProcAddress::Function* openLayer() {
    static Immortal<SharedLibrary> library;
    *library = SharedLibrary::open("libGLES_tavi.so");
    if (!*library) platform::log(platform::kLogError, "libEGL", "%s", SharedLibrary::lastError());
    return api::eglGetProcAddress::cast(library->symbol("eglGetProcAddress"));
}

}  // namespace

Layer::Layer() {
    const auto resolve = [get_proc_address = openLayer()](const char* name) {
        // If the library or a name is missing, the entry becomes TAVI_noop, so no table entry is
        // null.
        void* function = get_proc_address ? addressOf(get_proc_address(name)) : nullptr;
        return function ? function : addressOf(TAVI_noop);
    };
    for (size_t index = 0; index < kEglCount; ++index) egl_[index] = resolve(kEglNames[index]);
    for (size_t index = 0; index < kGlCount; ++index) {
        // Both GL tables follow the order of kGlStubs, so an index means the same function in
        // either.
        gl_[index] = resolve(kGlStubs[index].name);
        no_context_[index] = addressOf(TAVI_noop);
    }
}

Layer& Layer::get() {
    static Layer layer;
    return layer;
}

void Layer::routeGlCalls(bool has_context) {
    platform::threadWord(platform::ThreadWord::dispatch) = has_context ? gl_ : no_context_;
}

}  // namespace TAVI::desktop
