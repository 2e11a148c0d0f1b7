#pragma once

#include <cstdint>
#include <optional>

#include "platform/thread_words.h"

namespace TAVI::platform {

// Bionic keeps its own thread data, key storage included, within this many bytes above the thread
// pointer.
inline constexpr uint64_t kBionicThreadDataReach = 3072;

// Finds where a key's value is stored: sets it to a marker through `set_value` and looks for the
// marker in the `length` bytes from offset `first`, read through `word_at(offset)`. The key's value
// is null again when it answers.
template <class SetValue, class WordAt = decltype(&threadWordAt)>
std::optional<uint64_t> probeKeyStorage(uint64_t first, uint64_t length, SetValue set_value,
                                        WordAt word_at = threadWordAt) {
    void* const marker = reinterpret_cast<void*>(uintptr_t{0x23581321345589});
    set_value(marker);
    std::optional<uint64_t> found;
    for (uint64_t step = 0; step < length && !found; step += sizeof(void*)) {
        if (word_at(first + step) == marker) found = first + step;
    }
    set_value(nullptr);
    return found;
}

// The word of Bionic's thread data that stores a key's value, set through `set_value`.
template <class SetValue, class WordAt = decltype(&threadWordAt)>
std::optional<uint64_t> probeBionicKeyStorage(SetValue set_value, WordAt word_at = threadWordAt) {
    return probeKeyStorage(0, kBionicThreadDataReach, set_value, word_at);
}

}  // namespace TAVI::platform
