#pragma once

#include <atomic>

#include "core/hook_table.h"
#include "core/plugin_descriptor.h"
#include "tables/api.h"

// Without it the plugin has no sc contexts, workers or sync proxies, and answers no error query.
inline constexpr bool glt_deferred_make_current = true;

// All three are written at load only.
constinit inline TAVI_plugin_t glt_descriptor;
constinit inline TAVI_hook_t glt_hook_copy = {};  // of the processed hook table
constinit inline int glt_tls_index = TAVI::kNoSlot;

namespace TAVI::glt {

// Set for good once eglGetProcAddress has handed out a GL function that the layer does not know.
constinit inline std::atomic<bool> unknown_functions_handed_out = false;

inline bool unknownFunctionsHandedOut() {
    return unknown_functions_handed_out.load(std::memory_order_relaxed);
}

// The driver's function for an EGL entry point.
template <class Entry>
typename Entry::Function* egl() {
    return glt_hook_copy.function<Entry>();
}

}  // namespace TAVI::glt
