#pragma once

#include <cstdint>
#include <optional>

#include "platform/thread_words.h"

namespace TAVI::platform {

// Finds where a key's value is stored: sets it to a marker through `set_value` and looks for the
// marker in the `length` bytes from offset `first`.
template <class SetValue>
std::optional<uint64_t> probeKeyStorage(uint64_t first, uint64_t length, SetValue set_value) {
    void* const marker = reinterpret_cast<void*>(uintptr_t{0x23581321345589});
    set_value(marker);
    std::optional<uint64_t> found;
    for (uint64_t step = 0; step < length && !found; step += sizeof(void*)) {
        if (threadWordAt(first + step) == marker) found = first + step;
    }
    set_value(nullptr);
    return found;
}

}  // namespace TAVI::platform
