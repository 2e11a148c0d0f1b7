/*
 * Numbers the plugin words of the per-thread header: registering takes the lowest free slot from 5
 * to 15, or gives kNoSlot when all are taken, and unregistering ignores numbers outside that
 * range.
 */
#include <bitset>

#include "core/host_services.h"

namespace {

// Used from init and deinit only, which never overlap.
constinit std::bitset<TLSHeader::kSlotCount> tls_slot_used;

}  // namespace

int TAVI_register_tls() {
    for (int slot = TLSHeader::kFirstPluginSlot; slot < TLSHeader::kSlotCount; ++slot) {
        if (!tls_slot_used[slot]) {
            tls_slot_used[slot] = true;
            return slot;
        }
    }
    return TAVI::kNoSlot;
}

void TAVI_unregister_tls(int slot) {
    if (slot >= TLSHeader::kFirstPluginSlot && slot < TLSHeader::kSlotCount) {
        tls_slot_used[slot] = false;
    }
}
