#include "plugins/glt_shim/plugin.h"

#include "core/host_services.h"

namespace {

constinit TAVI_plugin_t descriptor;

// The shim has no key of its own: it takes part wherever the threading plugin would.
int acceptIfEnabled() {
    return TAVI::isEnabledForProcess(descriptor, "glt") ? TAVI::kAccept : TAVI::kRefuse;
}

}  // namespace

int glt_shim_plugin_init() {
    return TAVI::kAccept;
}

void glt_shim_plugin_deinit() {}

int glt_shim_process_init() {
    return acceptIfEnabled();
}

int glt_shim_thread_init() {
    return acceptIfEnabled();
}

void glt_shim_thread_deinit() {}

TAVI_plugin_t* TAVI::get_glt_shim_sym() {
    descriptor.init = glt_shim_plugin_init;
    descriptor.deinit = glt_shim_plugin_deinit;
    descriptor.process_init = glt_shim_process_init;
    descriptor.thread_init = glt_shim_thread_init;
    descriptor.thread_deinit = glt_shim_thread_deinit;
    descriptor.get_address = shim_get_address;
    return &descriptor;
}
