// The only file of the host that knows the built-in plugins.

#include "core/builtin_plugins.h"

#include <array>

namespace TAVI {
namespace {

struct BuiltinPlugin {
    TAVI_plugin_t* sym = nullptr;
    std::string_view name;
};

constinit std::array<BuiltinPlugin, 5> builtin_plugins;

}  // namespace

void install_builtin_plugins() {
    builtin_plugins = {{}};
}

TAVI_plugin_t* search_builtin_plugin(std::string_view name) {
    for (const BuiltinPlugin& plugin : builtin_plugins) {
        if (plugin.name == name) return plugin.sym;
    }
    return nullptr;
}

}  // namespace TAVI
