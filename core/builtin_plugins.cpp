// The only file of the host that knows the built-in plugins.

#include "core/builtin_plugins.h"

#include <array>

#include "plugins/api_profiler/plugin.h"
#include "plugins/glt/plugin.h"
#include "plugins/glt20/plugin.h"
#include "plugins/glt_shim/plugin.h"
#include "plugins/semaphore/plugin.h"

namespace TAVI {
namespace {

struct BuiltinPlugin {
    TAVI_plugin_t* sym = nullptr;
    std::string_view name;
};

// Until install_builtin_plugins() runs, each entry has an empty name and a null descriptor, so a
// search answers null, even for an empty name.
constinit std::array<BuiltinPlugin, 5> builtin_plugins;

}  // namespace

void install_builtin_plugins() {
    // Assigned without a lock, so this must be finished before another thread searches.
    builtin_plugins = {{
        {get_api_profiler_sym(), "api_profiler"},
        {get_glt_sym(), "glt"},
        {get_glt_shim_sym(), "glt_shim"},
        {get_libTAVI_semaphore_sym(), "libTAVI_semaphore"},
        {get_libTAVI_glt20_sym(), "libTAVI_glt20"},
    }};
}

TAVI_plugin_t* search_builtin_plugin(std::string_view name) {
    for (const BuiltinPlugin& plugin : builtin_plugins) {
        // The whole name must match, so "glt" does not find "glt_shim".
        if (plugin.name == name) return plugin.sym;
    }
    return nullptr;
}

}  // namespace TAVI
