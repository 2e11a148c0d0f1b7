#pragma once

#include "chain/callchain.h"
#include "core/host_services.h"
#include "plugins/semaphore/plugin.h"
#include "tables/api.h"

namespace TAVI {

// How the semaphores call EGL, on any thread: along the calling thread's chain, behind this plugin.
// An engine that follows has deferred the thread's GL work, so only it can place a fence after that
// work or a wait before the work to come, and only it knows what its sync handles stand for.
template <class Entry>
typename Entry::Function* behindSemaphores() {
    static_assert(Entry::list == List::egl);
    if (Callchain* link = linkBehind(*get_libTAVI_semaphore_sym(), Entry::index)) {
        return enterLink<Entry>(currentThread(), link);
    }
    return driverForCallingThread().function<Entry>();
}

}  // namespace TAVI
