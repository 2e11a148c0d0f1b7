#pragma once

#include <span>
#include <vector>

#include "chain/callchain.h"
#include "core/hook_table.h"
#include "core/plugin.h"

namespace TAVI {

// All chains of one thread. They never change once built, and only that thread uses them.
class CallchainHook {
public:
    // Each chain runs through the holders that join it, in order, and ends in the entry of
    // `processed`. Without a table every chain is empty.
    CallchainHook(const TAVI_hook_t* processed, std::span<const PluginHolder> holders);

    CallchainHook(const CallchainHook&) = delete;
    CallchainHook& operator=(const CallchainHook&) = delete;

    // Whether these are the chains that `holders`, the same plugins with other masks, would give.
    bool serves(std::span<const PluginHolder> holders) const;

    // The link of the chain of `hook_index` that follows the links of `ahead`: the holders that
    // these chains were built from, up to one of them.
    Callchain* linkBehind(std::span<const PluginHolder> ahead, size_t hook_index);

    CallchainHookEGL egl;
    CallchainHookGL gl[kGlTableCount];

private:
    Callchain& head(size_t hook_index);

    std::vector<uint32_t> masks_;
    std::vector<Callchain> links_;  // every link behind a head
};

// Writes the debug lines that name the plugins of a thread's chains.
void logAppliedPlugins(std::span<const PluginHolder> holders);

}  // namespace TAVI
