/*
 * Hands out stub addresses, each tied by its index to a table slot that holds a function and its
 * preface. Slots fill in order under a mutex and are never freed, so an address stays valid for
 * good.
 */
#include "platform/preface.h"

#include <cstddef>
#include <mutex>

#include "platform/preface_layout.h"
#include "platform/visibility.h"

namespace {

struct Slot {
    void* function;
    TAVI::platform::Preface preface;
};
static_assert(sizeof(Slot) == TAVI_PREFACE_SLOT_SIZE);
static_assert(offsetof(Slot, function) == TAVI_PREFACE_FUNCTION_OFFSET);
static_assert(offsetof(Slot, preface) == TAVI_PREFACE_PREFACE_OFFSET);

}  // namespace

// Read by the stubs of preface.S. A slot is written once, before its stub's address is given out.
extern "C" {
TAVI_HIDDEN constinit Slot TAVI_preface_table[TAVI_PREFACE_SLOTS] = {};
TAVI_HIDDEN extern const char TAVI_preface_stubs[];
}

namespace TAVI::platform {

void* withPreface(void* aFunction, Preface aPreface) {
    static constinit std::mutex mutex;
    static constinit size_t used = 0;
    if (!aFunction) return nullptr;
    const std::lock_guard lock(mutex);
    size_t slot = 0;
    while (slot < used && (TAVI_preface_table[slot].function != aFunction ||
                           TAVI_preface_table[slot].preface != aPreface)) {
        ++slot;
    }
    // The search gets this far only without a match, so a full table still answers for pairs that
    // it already holds.
    if (slot == TAVI_PREFACE_SLOTS) return nullptr;
    if (slot == used) {
        TAVI_preface_table[slot] = {aFunction, aPreface};
        ++used;
    }
    // Stub and slot share an index: slot 2 has its stub 32 bytes in where stubs take 16, and 16
    // bytes in where they take 8.
    return const_cast<char*>(TAVI_preface_stubs + slot * TAVI_PREFACE_STUB_SIZE);
}

}  // namespace TAVI::platform
