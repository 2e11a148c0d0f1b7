#include "platform/thread_words.h"

#include <pthread.h>

#include "platform/key_probe.h"

namespace TAVI::platform {

uint64_t offsetOf(ThreadWord word) {
    return static_cast<uint64_t>(word) * sizeof(void*);
}

std::optional<uint64_t> claimKeyStorageWord() {
    // The C library's own thread data, key storage included, begins within this many bytes.
    constexpr uint64_t kProbeLength = 3072;

    pthread_key_t key;
    if (pthread_key_create(&key, nullptr) != 0) return std::nullopt;
    return probeKeyStorage(0, kProbeLength,
                           [key](void* value) { pthread_setspecific(key, value); });
}

}  // namespace TAVI::platform
