/*
 * Fills in the descriptor through which host and profiler reach each other: the callbacks set here
 * are called by the host, and they call its services through the same struct. The slot taken at
 * init is given back at deinit.
 */
#include "plugins/api_profiler/plugin.h"

#include "core/host_services.h"
#include "platform/cycle_counter.h"
#include "plugins/api_profiler/descriptor.h"
#include "plugins/api_profiler/wrappers.h"

namespace TAVI {
namespace profiler {

constinit TAVI_plugin_t descriptor;

namespace {

// The profiler holds a slot, and keeps nothing in it.
constinit int my_tls_id = kNoSlot;

// Asked at process init and again for each thread, so both follow the same setting.
int acceptIfEnabled() {
    return isEnabledForProcess(descriptor, "api_profiler") ? kAccept : kRefuse;
}

int api_profiler_init() {
    logLine("init() the DDK hook: %p", descriptor.get_ddk_hook());
    my_tls_id = descriptor.register_tls();
    logLine("init() called, my_tls_id is: %d", my_tls_id);
    logLine("init() the cycles column counts %s", platform::describeCycleCounter().c_str());
    // A negative slot refuses the plugin, so it does not run without one.
    return my_tls_id < 0 ? kRefuse : kAccept;
}

void api_profiler_deinit() {
    descriptor.unregister_tls(my_tls_id);
}

int api_profiler_process_init() {
    return acceptIfEnabled();
}

int api_profiler_thread_init() {
    return acceptIfEnabled();
}

void api_profiler_thread_deinit() {
    logLine("thread_deinit() called");
}

}  // namespace
}  // namespace profiler

TAVI_plugin_t* get_api_profiler_sym() {
    using namespace profiler;
    // Only the callbacks are written, with the same values each time, so a repeated call changes
    // nothing.
    descriptor.init = api_profiler_init;
    descriptor.deinit = api_profiler_deinit;
    descriptor.process_init = api_profiler_process_init;
    descriptor.thread_init = api_profiler_thread_init;
    descriptor.thread_deinit = api_profiler_thread_deinit;
    descriptor.get_address = api_profiler_get_address;
    return &descriptor;
}

}  // namespace TAVI
