#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/hook_table.h"
#include "core/plugin_descriptor.h"
#include "platform/shared_library.h"

namespace TAVI {

struct Plugin;

// One plugin taking part on one thread.
struct PluginHolder {
    const Plugin* plugin;
    uint32_t api_mask;
};

// One loaded plugin, and the operations on the list of them, whose order is the chains' order.
//
// The list changes only at start-up, in the process-init broadcast and at unload.
struct Plugin {
    enum class Event { process_init, thread_init, thread_exit };

    // Loads a built-in plugin or a plugin library. A name that is loaded already gives that plugin.
    // Null on failure, with nothing left of the plugin. The caller holds main_mutex.
    static Plugin* load(const std::string& name);

    // Tells every plugin of the event and answers those that accepted. A plugin that refuses the
    // process is unloaded. The two init events take main_mutex.
    static std::vector<PluginHolder> broadcastEvent(Event event);

    static std::span<const std::unique_ptr<Plugin>> getLoaded();

    // De-initialises every plugin but leaves it in memory, for threads that still run its code.
    // From then on none counts as loaded or hears of an event.
    static void deinitAll();
    // De-initialises, closes and frees every plugin.
    static void unloadAll();

    explicit Plugin(const std::string& requested_name);

    TAVI_plugin_t descriptor;  // the copy taken at load
    int init_result = kRefuse;
    platform::SharedLibrary handle;  // none for a built-in plugin
    std::string name;
    TAVI_hook_t api = {};  // null where the plugin has no function
};

}  // namespace TAVI
