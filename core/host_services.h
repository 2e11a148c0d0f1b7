#pragma once

#include <cstdint>
#include <string_view>

#include "core/hook_table.h"
#include "core/plugin_descriptor.h"
#include "core/tls_header.h"
#include "platform/visibility.h"

// What the host offers to plugins. A built-in plugin may call these directly; a plugin library
// reaches them through its descriptor.
extern "C" {

// The table whose entries end the chains: the driver's functions or, while the host borrows the
// driver's thread word, their adapters. Null until the driver has been loaded.
TAVI_EXPORT TAVI_hook_t* TAVI_get_ddk_hook();
// The driver's own functions.
TAVI_EXPORT TAVI_hook_t* TAVI_get_raw_ddk_hook();

// The name lists in index order, each ended by a null pointer.
TAVI_EXPORT const char* const* TAVI_get_egl_names();
TAVI_EXPORT const char* const* TAVI_get_gl_names();
TAVI_EXPORT const char* const* TAVI_get_gl1_names();

// Hands out the lowest free slot of TLSHeader, or TAVI::kNoSlot. For init and deinit only.
TAVI_EXPORT int TAVI_register_tls();
TAVI_EXPORT void TAVI_unregister_tls(int slot);

TAVI_EXPORT uint64_t TAVI_get_tls_tavi_offset();
TAVI_EXPORT const char* TAVI_get_process_name();

// The last value of a key, or "". The text lasts until the next refresh of the configuration.
TAVI_EXPORT const char* TAVI_get_setting(const char* section, const char* key);

// Gives the plugin `self` another API mask on the calling thread. 1 when that changed anything.
TAVI_EXPORT int TAVI_thread_update_callchain(TAVI_plugin_t* self, uint32_t api_mask);
}

// Both are set once, before any plugin is loaded.
extern TAVI_HIDDEN TAVI_plugin_t host_descriptor;  // only its tls_offset is used
extern TAVI_HIDDEN bool own_tls_slot;              // false while the driver's word is borrowed

namespace TAVI {

// The calling thread's header, for built-in plugins.
inline TLSHeader& currentThread() {
    return TLSHeader::at(host_descriptor.tls_offset);
}

// The table through which a function that stands in no chain calls the driver, on any thread: the
// processed one, unless the thread has no object for an adapter to find.
const TAVI_hook_t& driverForCallingThread();

// Where a call that `plugin` makes of its own on the calling thread enters the thread's chain of
// `hook_index`: behind the plugin's own link, so that it passes the plugins that follow it. Makes
// the thread's object if it has none yet. Null where the thread's calls go straight to the driver
// (driverForCallingThread()).
Callchain* linkBehind(const TAVI_plugin_t& plugin, size_t hook_index);

// Whether the configuration says "enable" for `key` in this process's section.
inline bool isEnabledForProcess(const TAVI_plugin_t& plugin, const char* key) {
    return std::string_view(plugin.get_setting(plugin.get_process_name(), key)) == "enable";
}

}  // namespace TAVI
