#include "plugins/glt20/plugin.h"

#include <string_view>

#include "core/host_services.h"
#include "platform/properties.h"
#include "plugins/glt20/util.h"

namespace {

using GLT20::Sorrelby::Util;

enum class Decision : uint32_t { undecided, off, on };

constinit TAVI_plugin_t descriptor;
constinit Decision process_decision = Decision::undecided;  // guarded by the host's main mutex

bool IsEanbledCurrentProcess() {
    if (process_decision == Decision::undecided) {
        const std::string_view name = descriptor.get_process_name();
        // Applications are forked from these, and each must decide under its own name.
        if (name == "zygote64" || name == "zygote") return false;
        const bool enabled = TAVI::isEnabledForProcess(descriptor, "libTAVI_glt20") ||
                             TAVI::platform::property("persist.glt.testapp", "_not_init") == name;
        process_decision = enabled ? Decision::on : Decision::off;
    }
    return process_decision == Decision::on;
}

int plugin_init() {
    return Util::Init() ? TAVI::kAccept : TAVI::kRefuse;
}

void plugin_deinit() {
    Util::DeInit();
}

int plugin_thread_init() {
    return IsEanbledCurrentProcess() && Util::ThreadInit() ? TAVI::kAccept : TAVI::kRefuse;
}

int plugin_process_init() {
    return plugin_thread_init();
}

void plugin_thread_deinit() {
    Util::ThreadDeInit();
}

void* plugin_get_address(const char* name, int table) {
    return Util::GetEglGlesAddress(name, table);
}

}  // namespace

TAVI_plugin_t* get_libTAVI_glt20_sym() {
    descriptor.init = plugin_init;
    descriptor.deinit = plugin_deinit;
    descriptor.process_init = plugin_process_init;
    descriptor.thread_init = plugin_thread_init;
    descriptor.thread_deinit = plugin_thread_deinit;
    descriptor.get_address = plugin_get_address;
    return &descriptor;
}
