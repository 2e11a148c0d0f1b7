#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/thread_words.h"

struct TAVI_hook_t;

namespace TAVI {
struct Callchain;
}

// The first sixteen words of the host's per-thread object: all of it that a plugin may touch.
//
// A plugin that calls the processed hook table from a thread of its own points that thread's word
// at a header of its own, with `raw_ddk_hook` set and `self` left null.
struct TLSHeader {
    static constexpr int kFirstPluginSlot = 5;
    static constexpr int kSlotCount = 16;

    TLSHeader* self = nullptr;
    TAVI::Callchain* current_link = nullptr;  // the link whose function is running
    void* ddk_tls_value = nullptr;            // the driver's thread word, while the host borrows it
    const TAVI_hook_t* raw_ddk_hook = nullptr;
    uint64_t tls_magic = 0;
    void* plugin_slots[kSlotCount - kFirstPluginSlot] = {};

    // `number` comes from the `register_tls` service.
    void*& slot(int number) { return plugin_slots[number - kFirstPluginSlot]; }

    // The calling thread's header. `tls_offset` comes from the plugin's descriptor.
    static TLSHeader& at(uint64_t tls_offset) {
        return *static_cast<TLSHeader*>(TAVI::platform::threadWordAt(tls_offset));
    }
};

static_assert(offsetof(TLSHeader, plugin_slots) == TLSHeader::kFirstPluginSlot * sizeof(void*));
static_assert(sizeof(TLSHeader) == TLSHeader::kSlotCount * sizeof(void*));
