/*
 * Gives the byte offsets of thread words, either computed from the slot number or found by probing
 * with a new pthread key.
 */
#include "platform/thread_words.h"

#include <pthread.h>

#include "platform/key_probe.h"

namespace TAVI::platform {

uint64_t offsetOf(ThreadWord word) {
    // Slots are pointer-sized: with 8-byte pointers, word 3 lies at byte 24.
    return static_cast<uint64_t>(word) * sizeof(void*);
}

std::optional<uint64_t> claimKeyStorageWord() {
    pthread_key_t key;
    if (pthread_key_create(&key, nullptr) != 0) return std::nullopt;
    return probeBionicKeyStorage([key](void* value) { pthread_setspecific(key, value); });
}

}  // namespace TAVI::platform
