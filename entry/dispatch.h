#pragma once

#include <cstddef>

#include "core/host_services.h"
#include "core/thread_lifecycle.h"
#include "core/tomb.h"
#include "entry/stub_layout.h"
#include "tables/api.h"

// The ways in which an EGL entry point hands on its call. `tls` is null where getTLS_init() is.
namespace TAVI {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(TLS, current_link) == TAVI_CURRENT_LINK_OFFSET);
static_assert(offsetof(TLS, gl_chains) == TAVI_GL_CHAINS_OFFSET);
static_assert(sizeof(Callchain) == TAVI_LINK_SIZE && offsetof(Callchain, fn) == 0);
#pragma GCC diagnostic pop

inline bool inPassthrough() {
    return passthrough.load(std::memory_order_relaxed);
}

// The first function of the thread's chain.
template <class Entry>
typename Entry::Function* plainTarget(TLS* tls) {
    if (!tls) [[unlikely]] {
        return driverForCallingThread().function<Entry>();
    }
    return enterLink<Entry>(*tls, &tls->egl_chains.chain[Entry::index]);
}

// The same, but in pass-through the driver: through the processed table, which is the raw one
// unless the driver's thread word must be given back.
template <class Entry>
typename Entry::Function* guardedTarget(TLS* tls) {
    if (tls && inPassthrough()) return TAVI_get_ddk_hook()->function<Entry>();
    return plainTarget<Entry>(tls);
}

// For the calls with which a thread cleans up: they make no object for a thread that is exiting.
inline TLS* objectUnlessEntombed() {
    return dispatchIsEntombed() ? nullptr : getTLS_init();
}

}  // namespace TAVI
