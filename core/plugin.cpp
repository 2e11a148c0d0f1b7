#include "core/plugin.h"

#include <atomic>
#include <utility>

#include "core/builtin_plugins.h"
#include "core/data.h"
#include "core/host_services.h"
#include "core/locks.h"
#include "platform/immortal.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace TAVI {
namespace {

using PluginList = std::vector<std::unique_ptr<Plugin>>;

constexpr size_t kLongestName = 126;

PluginList& loaded_plugins() {
    static Immortal<PluginList> list;
    return *list;
}

// Whether the plugins have been de-initialised. Their list stays as it is, since at exit() other
// threads may be walking it.
constinit std::atomic<bool> retired = false;

TAVI_plugin_t* openLibraryPlugin(const std::string& name, platform::SharedLibrary& library) {
    // The dynamic loader takes the empty name for the program itself.
    if (!name.empty()) library = platform::SharedLibrary::open(name);
    if (!library) {
        const std::string path = platform::systemPath(platform::kVendorLibraryDir) + "/" + name;
        library = platform::SharedLibrary::open(path);
        if (!library) {
            TAVI_LOGW("cannot open (%s):(%s), error (%s)", name.c_str(), path.c_str(),
                      platform::SharedLibrary::lastError());
            return nullptr;
        }
    }
    TAVI_LOGD("load [plugin][system] driver: %s", name.c_str());
    return static_cast<TAVI_plugin_t*>(library.symbol("TAVI_PLUGIN_T_SYM"));
}

void writeHostServices(TAVI_plugin_t& descriptor) {
    descriptor.register_tls = TAVI_register_tls;
    descriptor.unregister_tls = TAVI_unregister_tls;
    descriptor.thread_update_callchain = TAVI_thread_update_callchain;
    descriptor.get_process_name = TAVI_get_process_name;
    descriptor.get_ddk_hook = TAVI_get_ddk_hook;
    descriptor.get_setting = TAVI_get_setting;
    descriptor.log = platform::log;
    descriptor.get_raw_ddk_hook = TAVI_get_raw_ddk_hook;
    descriptor.get_default_app_list = TAVI_get_default_app_list;
    descriptor.get_egl_names = TAVI_get_egl_names;
    descriptor.get_gl_names = TAVI_get_gl_names;
    descriptor.tls_offset = TAVI_get_tls_tavi_offset();
}

void initPluginHook(Plugin& plugin) {
    int count = 0;
    const auto fill = [&](void** entry, const char* const* name, int table) {
        for (; *name; ++name, ++entry) {
            *entry = plugin.descriptor.get_address(*name, table);
            if (*entry) ++count;
        }
    };
    fill(plugin.api.egl, TAVI_get_egl_names(), 0);
    fill(plugin.api.gl[kGles1Table], TAVI_get_gl_names(), kGles1Table);
    fill(plugin.api.gl[kGles2Table], TAVI_get_gl_names(), kGles2Table);
    TAVI_LOGD("%s load %d APIS.", plugin.name.c_str(), count);
}

void deinit(const Plugin& plugin) {
    if (plugin.descriptor.deinit) plugin.descriptor.deinit();
}

bool accepts(int (*callback)()) {
    return callback && callback() == kAccept;
}

PluginHolder holderOf(const Plugin& plugin) {
    const uint32_t mask = plugin.descriptor.api_mask;
    return {&plugin, mask == kDefaultApiMask ? kApiAll : mask};
}

std::vector<PluginHolder> broadcastProcessInit() {
    const std::lock_guard lock(main_mutex);
    std::vector<PluginHolder> holders;
    for (std::unique_ptr<Plugin>& plugin : loaded_plugins()) {
        if (accepts(plugin->descriptor.process_init)) {
            holders.push_back(holderOf(*plugin));
        } else {
            deinit(*plugin);
            plugin.reset();
        }
    }
    std::erase(loaded_plugins(), nullptr);
    return holders;
}

std::vector<PluginHolder> broadcastThreadInit() {
    const std::lock_guard lock(main_mutex);
    std::vector<PluginHolder> holders;
    for (const std::unique_ptr<Plugin>& plugin : loaded_plugins()) {
        if (accepts(plugin->descriptor.thread_init)) holders.push_back(holderOf(*plugin));
    }
    return holders;
}

void broadcastThreadExit() {
    for (const std::unique_ptr<Plugin>& plugin : loaded_plugins()) {
        if (plugin->descriptor.thread_deinit) plugin->descriptor.thread_deinit();
    }
}

}  // namespace

Plugin::Plugin(const std::string& requested_name) : name(requested_name) {
    if (name.size() > kLongestName) {
        TAVI_LOGE("tavi plugin name buffer too small");
        return;
    }
    TAVI_plugin_t* sym = search_builtin_plugin(name);
    if (!sym) sym = openLibraryPlugin(name, handle);
    if (!sym || !sym->get_address) return;

    writeHostServices(*sym);
    descriptor = *sym;
    init_result = descriptor.init ? descriptor.init() : kAccept;
    if (init_result != kAccept) {
        TAVI_LOGE("%s plugin->init() fail.", name.c_str());
        return;
    }
    initPluginHook(*this);
}

Plugin* Plugin::load(const std::string& name) {
    for (const std::unique_ptr<Plugin>& plugin : loaded_plugins()) {
        if (plugin->name == name) return plugin.get();
    }
    auto plugin = std::make_unique<Plugin>(name);
    if (plugin->init_result != kAccept) {
        deinit(*plugin);
        return nullptr;
    }
    return loaded_plugins().emplace_back(std::move(plugin)).get();
}

std::vector<PluginHolder> Plugin::broadcastEvent(Event event) {
    if (retired) return {};
    switch (event) {
        case Event::process_init:
            return broadcastProcessInit();
        case Event::thread_init:
            return broadcastThreadInit();
        case Event::thread_exit:
            broadcastThreadExit();
            break;
    }
    return {};
}

std::span<const std::unique_ptr<Plugin>> Plugin::getLoaded() {
    if (retired) return {};
    return loaded_plugins();
}

void Plugin::deinitAll() {
    if (retired.exchange(true)) return;
    for (const std::unique_ptr<Plugin>& plugin : loaded_plugins()) deinit(*plugin);
}

void Plugin::unloadAll() {
    deinitAll();
    loaded_plugins() = PluginList();
}

}  // namespace TAVI
