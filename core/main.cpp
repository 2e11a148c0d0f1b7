// Start-up and shutdown of the library.

#include "core/main.h"

#include <utility>

#include "chain/context_table.h"
#include "core/builtin_plugins.h"
#include "core/data.h"
#include "core/ddk_hook.h"
#include "core/host_services.h"
#include "core/ini.h"
#include "core/locks.h"
#include "core/settings.h"
#include "core/thread_lifecycle.h"
#include "core/tomb.h"
#include "platform/at_exit.h"
#include "platform/log.h"
#include "platform/shared_library.h"

constinit bool load_complete = false;

namespace {

// exit() runs stopAtExit before the library's destructor and dlclose after it. The first one acts.
constinit bool shut_down = false;

bool beginShutdown() {
    if (std::exchange(shut_down, true)) return false;
    TAVI_LOGD("destructor: unload_file !");
    return true;
}

// Other threads and later exit handlers may still call in, so nothing is closed or freed.
void stopAtExit() {
    if (!beginShutdown()) return;
    TAVI::platform::SharedLibrary::keepLoaded(&load_complete);
    TAVI::Plugin::deinitAll();
    retireExitingThread();
}

void loadConfiguredPlugins() {
    const std::lock_guard lock(main_mutex);
    for (const std::string& name : TAVI_get_settings(kGlobalSection, kPluginListKey)) {
        if (TAVI::Plugin::load(name)) {
            TAVI_LOGD("plugin: %s loaded.", name.c_str());
        } else {
            TAVI_LOGE("plugin: %s fail.", name.c_str());
        }
    }
}

__attribute__((constructor(101))) void load_file() {
    TAVI_LOGD("constructor: load_file ...");
    createThreadExitKey();
    // The first object comes before the plugins, so this process counts as initialised: plugins get
    // process_init only in the processes forked from it.
    TLS_force_allocate();
    const bool has_driver = TAVI::DDKHook::load()->dso != nullptr;
    init_tls_tomb(TAVI_get_raw_ddk_hook());
    // The object was made before there was a table, so its chains are empty. Plugins may call in
    // from their init, and without a driver the thread keeps it: its calls end in TAVI_noop then.
    getTLS_init()->chainToDriverAlone();

    if (has_driver) {
        TAVI::install_builtin_plugins();
        loadConfiguredPlugins();
        TLS_keep_uninit();
        load_complete = true;
    } else {
        TAVI_LOGE("DDKHook fail!");
    }

    holdLocksAcrossFork();
    // Registered last, so that it runs before the static destructors of plugins and driver.
    TAVI::platform::atExit(stopAtExit);
}

__attribute__((destructor)) void unload_file() {
    if (!beginShutdown()) return;
    TAVI::Plugin::unloadAll();
    unload_tavi_data();
    releaseAllThreads();
    TAVI::DDKHook::unload();
    TAVIContext::clear();
    releaseSettings();
}

}  // namespace
