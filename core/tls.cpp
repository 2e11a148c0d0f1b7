#include "core/tls.h"

#include <unistd.h>

#include <algorithm>
#include <span>

#include "core/host_services.h"
#include "core/locks.h"

using TAVI::Callchain;
using TAVI::CallchainHook;
using TAVI::Plugin;
using TAVI::PluginHolder;

namespace {

// The process in which the process-init broadcast last ran. Guarded by init_mutex.
constinit pid_t init_pid = 0;

CallchainHook& chainsFor(TLS& tls) {
    for (const std::unique_ptr<CallchainHook>& chains : tls.built_chains) {
        if (chains->serves(tls.holders)) return *chains;
    }
    return *tls.built_chains.emplace_back(
        std::make_unique<CallchainHook>(TAVI_get_ddk_hook(), tls.holders));
}

// When the running link is one of the head copies, which are about to be overwritten, makes the
// original head the current link, so that the call goes on along the chain that it entered.
void moveCurrentLinkOffCopies(TLS& tls, std::span<Callchain> copies, Callchain* originals) {
    const std::less<const Callchain*> before;
    if (!before(tls.current_link, copies.data()) &&
        before(tls.current_link, copies.data() + copies.size())) {
        tls.current_link = originals + (tls.current_link - copies.data());
    }
}

void switchChains(TLS& tls) {
    tls.gl_table = std::max(tls.gl_table, 0);
    if (CallchainHook* previous = tls.callchain_hook) {
        moveCurrentLinkOffCopies(tls, tls.egl_chains.chain, previous->egl.chain);
        moveCurrentLinkOffCopies(tls, tls.gl_chains.chain, previous->gl[tls.gl_table].chain);
    }
    tls.callchain_hook = &chainsFor(tls);
    tls.egl_chains = tls.callchain_hook->egl;
    tls.gl_chains = tls.callchain_hook->gl[tls.gl_table];
}

void reportAppliedPlugins(std::span<const PluginHolder> holders) {
    std::vector<TAVI_plugin_t> applied;
    for (const PluginHolder& holder : holders) {
        applied.emplace_back(holder.plugin->descriptor).api_mask = holder.api_mask;
    }
    for (const std::unique_ptr<Plugin>& plugin : Plugin::getLoaded()) {
        if (const auto callback = plugin->descriptor.plugins_applied) {
            callback(applied.empty() ? nullptr : applied.data(), applied.size());
        }
    }
}

// A plugin is known by both functions, since several may have no init.
bool isOf(const PluginHolder& holder, const TAVI_plugin_t& plugin) {
    const TAVI_plugin_t& loaded = holder.plugin->descriptor;
    return loaded.init == plugin.init && loaded.get_address == plugin.get_address;
}

}  // namespace

void TLS::callInitCallback() {
    {
        const std::lock_guard lock(init_mutex);
        if (const pid_t pid = getpid(); pid != init_pid) {
            Plugin::broadcastEvent(Plugin::Event::process_init);
            init_pid = pid;
        }
    }
    holders = Plugin::broadcastEvent(Plugin::Event::thread_init);
}

void TLS::callExitCallback() {
    // An object from before a fork can outlast the start of the child's process-init broadcast,
    // which frees plugins. Once that is over the list is stable and needs no lock.
    std::unique_lock lock(init_mutex);
    if (init_pid == getpid()) lock.unlock();
    Plugin::broadcastEvent(Plugin::Event::thread_exit);
}

void TLS::rebuildCallchain() {
    if (TAVI_get_ddk_hook()) TAVI::logAppliedPlugins(holders);
    switchChains(*this);
    reportAppliedPlugins(holders);
}

void TLS::chainToDriverAlone() {
    holders.clear();
    switchChains(*this);
}

void TLS::selectGlTable(int table) {
    if (table == gl_table) return;
    gl_table = table;
    gl_chains = callchain_hook->gl[table];
}

bool TLS::setApiMask(const TAVI_plugin_t& plugin, uint32_t api_mask) {
    const auto holder = std::find_if(holders.begin(), holders.end(),
                                     [&](const PluginHolder& held) { return isOf(held, plugin); });
    if (holder == holders.end() || holder->api_mask == api_mask) return false;
    holder->api_mask = api_mask;
    rebuildCallchain();
    return true;
}

// A plugin that does not hold the thread is behind none of its plugins.
Callchain* TLS::linkBehind(const TAVI_plugin_t& plugin, size_t hook_index) {
    const std::span<const PluginHolder> held = holders;
    const auto holder = std::find_if(held.begin(), held.end(),
                                     [&](const PluginHolder& each) { return isOf(each, plugin); });
    const size_t ahead = holder == held.end() ? 0 : holder - held.begin() + 1;
    return callchain_hook->linkBehind(held.first(ahead), hook_index);
}
