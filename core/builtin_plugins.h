#pragma once

#include <string_view>

#include "core/plugin_descriptor.h"

namespace TAVI {

// Registers the plugins that are part of the library. Once, before the first plugin is loaded.
void install_builtin_plugins();

// The descriptor of the built-in plugin of that name, or null.
TAVI_plugin_t* search_builtin_plugin(std::string_view name);

}  // namespace TAVI
