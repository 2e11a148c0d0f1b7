/*
 * Links the functions of a list of plugins, in list order, and the processed hook table into one
 * chain for each hook index. The constructor allocates and wires the links, serves() tells whether
 * the chains fit a list, and linkBehind() finds where a call goes on after some of its plugins.
 * Counting, wiring and walking all ask functionOf(), so they agree on who is in a chain.
 */
#include "chain/callchain_hook.h"

#include <algorithm>

#include "platform/log.h"
#include "platform/process.h"

namespace TAVI {
namespace {

// Indices run through EGL, then GLES 1, then GLES 2: kEglCount + kGlCount is the first of GLES 2.
uint32_t maskBitOf(size_t hook_index) {
    if (hook_index < kEglCount) return kApiEgl;
    return hook_index < kEglCount + kGlCount ? kApiGles1 : kApiGles2;
}

// Null when the holder stays out of that chain.
void* functionOf(const PluginHolder& holder, size_t hook_index) {
    return (holder.api_mask & maskBitOf(hook_index)) ? holder.plugin->api[hook_index] : nullptr;
}

size_t countLinks(std::span<const PluginHolder> holders) {
    size_t count = 0;
    for (const PluginHolder& holder : holders) {
        for (size_t index = 0; index < kHookCount; ++index) {
            if (functionOf(holder, index)) ++count;
        }
    }
    return count;
}

}  // namespace

CallchainHook::CallchainHook(const TAVI_hook_t* processed, std::span<const PluginHolder> holders) {
    if (!processed) return;
    for (const PluginHolder& holder : holders) masks_.push_back(holder.api_mask & kApiAll);

    // Sized once, since the chains point into it and growth would move the links. Heads are stored
    // apart, so two plugins on one index take two links here: the second plugin's and the table
    // entry's.
    links_.resize(countLinks(holders));
    Callchain* spare = links_.data();
    for (size_t index = 0; index < kHookCount; ++index) {
        Callchain* link = &head(index);
        for (const PluginHolder& holder : holders) {
            if (void* function = functionOf(holder, index)) {
                *link = {function, spare++};
                link = link->next;
            }
        }
        link->fn = (*processed)[index];
    }
}

bool CallchainHook::serves(std::span<const PluginHolder> holders) const {
    const bool built = egl.chain[0].fn != nullptr;
    // Compares the masks in order, but not the plugins: the caller must know that those are the
    // same.
    return built && std::equal(masks_.begin(), masks_.end(), holders.begin(), holders.end(),
                               [](uint32_t mask, const PluginHolder& holder) {
                                   return mask == (holder.api_mask & kApiAll);
                               });
}

Callchain* CallchainHook::linkBehind(std::span<const PluginHolder> ahead, size_t hook_index) {
    // The holders ahead must be the front of the list the chains were built from, or the walk can
    // run past the last link, whose next is null.
    Callchain* link = &head(hook_index);
    for (const PluginHolder& holder : ahead) {
        if (functionOf(holder, hook_index)) link = link->next;
    }
    return link;
}

Callchain& CallchainHook::head(size_t hook_index) {
    if (hook_index < kEglCount) return egl.chain[hook_index];
    const size_t gl_index = hook_index - kEglCount;
    return gl[gl_index / kGlCount].chain[gl_index % kGlCount];
}

void logAppliedPlugins(std::span<const PluginHolder> holders) {
    if (holders.empty()) {
        TAVI_LOGD("applied 0 plugin for [%s].", platform::programName());
        return;
    }
    TAVI_LOGD("applied %d plugins for [%s]:", static_cast<int>(holders.size()),
              platform::programName());
    int position = 0;
    for (const PluginHolder& holder : holders) {
        TAVI_LOGD("  plugin %d: [%s]:", ++position, holder.plugin->name.c_str());
    }
}

}  // namespace TAVI
