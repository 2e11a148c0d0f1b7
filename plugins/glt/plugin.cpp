/*
 * Connects the plugin to its host: it fills the descriptor's callbacks, gives each accepted thread
 * a record in a thread slot, and answers name lookups from the wrapper shards. The slot index that
 * the plugin's init registers must be there before a thread's init stores its record under it.
 */
#include "plugins/glt/plugin.h"

#include "core/host_services.h"
#include "platform/log.h"
#include "plugins/glt/fences.h"
#include "plugins/glt/syncs.h"
#include "plugins/glt/threads.h"

namespace TAVI::glt {

// One for each shard of wrappers.cpp.in. Null for a hash that the shard does not have.
void* findWrapper1(const char* name);
void* findWrapper2(const char* name);
void* findWrapper3(const char* name);
void* findWrapper4(const char* name);

namespace {

int glt_plugin_init() {
    glt_hook_copy = *glt_descriptor.get_ddk_hook();
    glt_tls_index = glt_descriptor.register_tls();
    // Without a slot no thread could find its record, so tracking is not started.
    if (glt_tls_index == kNoSlot) return kRefuse;
    startTrackingThreads();
    return kAccept;
}

void glt_plugin_deinit() {
    // After a refused init there is no slot to give back.
    if (glt_tls_index == kNoSlot) return;
    const bool unloading = !processIsExiting();
    glt_descriptor.unregister_tls(glt_tls_index);
    stopTrackingThreads(unloading);
    // At process exit the registries keep their entries, as the library is still called while
    // exit() runs.
    if (!unloading) return;
    GLTEGLContext::abandonAll();
    forgetAllSyncs();
    forgetAllFences();
}

int glt_process_init() {
    return isEnabledForProcess(glt_descriptor, "glt") ? kAccept : kRefuse;
}

int glt_thread_init() {
    if (glt_process_init() != kAccept) return kRefuse;
    currentThread().slot(glt_tls_index) = &createThreadRecord();
    return kAccept;
}

// The last moment at which this thread can call the driver through the adapters.
void glt_thread_deinit() {
    // A thread that was refused has no record to retire.
    if (auto* tls = static_cast<GLTTLS*>(currentThread().slot(glt_tls_index))) {
        retireThread(*tls);
        tls->dropContextRecord();
        tls->host_has_left = true;
    }
}

void* get_address(const char* name, int /*table*/) {
    // The first shard that knows the name ends the search; a name that none knows gets null.
    for (const auto find : {findWrapper1, findWrapper2, findWrapper3, findWrapper4}) {
        if (void* wrapper = find(name)) return wrapper;
    }
    TAVI_LOGD("glt warning: unhooked function: %s", name);
    return nullptr;
}

}  // namespace
}  // namespace TAVI::glt

TAVI_plugin_t* TAVI::get_glt_sym() {
    glt_descriptor.init = glt::glt_plugin_init;
    glt_descriptor.deinit = glt::glt_plugin_deinit;
    glt_descriptor.process_init = glt::glt_process_init;
    glt_descriptor.thread_init = glt::glt_thread_init;
    glt_descriptor.thread_deinit = glt::glt_thread_deinit;
    glt_descriptor.get_address = glt::get_address;
    return &glt_descriptor;
}
