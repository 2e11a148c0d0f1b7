#pragma once

#include <sys/types.h>

#include <memory>
#include <vector>

#include "chain/callchain_hook.h"
#include "core/plugin.h"
#include "core/tls_header.h"

// The host's per-thread object: the thread's chains and the plugins that take part in them. Only
// its own thread uses it, so it has no lock. core/thread_lifecycle.h makes and destroys it.
struct TLS : TLSHeader {
    // Runs the process-init broadcast, unless this process has had it, and the thread-init
    // broadcast, which gives the holders.
    void callInitCallback();

    // Runs the thread-exit broadcast.
    void callExitCallback();

    // Switches to the chains of the holders as they are now, and tells the plugins.
    void rebuildCallchain();

    // Switches to chains without plugins, and tells nobody.
    void chainToDriverAlone();

    // Switches the GL entry points to the chains of one GL table.
    void selectGlTable(int table);

    // Gives `plugin` a new mask on this thread and rebuilds the chains. False when the plugin does
    // not hold the thread or the mask is the same.
    bool setApiMask(const TAVI_plugin_t& plugin, uint32_t api_mask);

    // Where a call of `plugin`'s own enters the chain of `hook_index`: behind its link.
    TAVI::Callchain* linkBehind(const TAVI_plugin_t& plugin, size_t hook_index);

    // The heads through which the entry points jump: copies, so that each has a fixed place.
    TAVI::CallchainHookEGL egl_chains;
    TAVI::CallchainHookGL gl_chains;

    int gl_table = -1;  // the table that gl_chains is a copy of; -1 before there is one
    TAVI::CallchainHook* callchain_hook = nullptr;  // one of built_chains
    std::vector<TAVI::PluginHolder> holders;
    pid_t tid = 0;  // the owner's; 0 once the object is stale

    // Chains are kept until the thread exits, since a call under way may still follow their links,
    // and used again when their masks come back, so that there are never many.
    std::vector<std::unique_ptr<TAVI::CallchainHook>> built_chains;
};
