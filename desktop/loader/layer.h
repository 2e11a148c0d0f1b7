#pragma once

#include "tables/prototype.h"

namespace TAVI::desktop {

// The entry points of libGLES_tavi.so, with TAVI_noop for those that it does not give.
class Layer {
public:
    // The first call opens the library, which then stays for the life of the process. Any thread.
    static Layer& get();

    template <class Entry>
    typename Entry::Function* function() const {
        static_assert(Entry::list == List::egl, "GL calls go through the dispatch word");
        return Entry::cast(egl_[Entry::index]);
    }

    // Sends the calling thread's GL calls to the layer if it has a context, and else nowhere.
    void routeGlCalls(bool has_context);

private:
    Layer();

    void* egl_[kEglCount];
    void* gl_[kGlCount];  // in pass-through the layer overwrites it with the driver's functions
    void* no_context_[kGlCount];
};

}  // namespace TAVI::desktop
