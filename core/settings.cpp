/*
 * Builds one configuration store at its first use and refreshes it once per process from the
 * development and updated files. The two getters go through refreshedStore(), which yields until
 * reload_done is set, so TAVI_reload_settings() has to run before or beside them. settingsLock()
 * and releaseSettings() take the store without that wait.
 */
#include "core/settings.h"

#include <sched.h>
#include <unistd.h>

#include <atomic>

#include "core/host_services.h"
#include "core/ini.h"
#include "core/locks.h"
#include "platform/immortal.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace {

constexpr const char* kFirstLoadFiles[] = {TAVI::platform::kDevelopmentConfig};
constexpr const char* kRefreshFiles[] = {TAVI::platform::kDevelopmentConfig,
                                         TAVI::platform::kUpdatedConfig};

// Written under reload_guard: `reload_done` is cleared before `reload_pid` names a new process.
constinit std::atomic<bool> reload_done = false;
constinit std::atomic<pid_t> reload_pid = 0;

struct LoadedStore : WL {
    LoadedStore() { load_config(kFirstLoadFiles); }
};

WL& store() {
    static TAVI::Immortal<LoadedStore> instance;
    return *instance;
}

// Start-up refreshes before anything can ask, so this waits only for a refresh under way.
WL& refreshedStore() {
    WL& instance = store();
    while (!reload_done) sched_yield();
    return instance;
}

}  // namespace

const char* TAVI_get_setting(const char* section, const char* key) {
    return refreshedStore().get(section ? section : "", key ? key : "");
}

std::vector<std::string> TAVI_get_settings(std::string_view section, std::string_view key) {
    return refreshedStore().getAll(section, key);
}

void TAVI_reload_settings() {
    WL& instance = store();
    const pid_t pid = getpid();
    // A forked child inherits its parent's pid here, so it refreshes again. The pid is read first:
    // once it matches, the flag was already cleared for this process, and true means finished.
    if (reload_pid == pid && reload_done) return;

    const std::lock_guard lock(reload_guard);
    // Another thread may have started and finished the refresh while this one waited for the lock.
    if (reload_pid == pid) return;
    reload_done = false;
    reload_pid = pid;
    instance.reload(kRefreshFiles);
    reload_done = true;
}

const char* TAVI_get_process_name() {
    return TAVI::platform::programName();
}

std::mutex& settingsLock() {
    return store().lock;
}

void releaseSettings() {
    store().clear();
}
