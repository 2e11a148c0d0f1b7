#include "platform/thread_words.h"

#include <dlfcn.h>

#include <cstddef>
#include <cstdlib>

#include "platform/key_probe.h"
#include "platform/linux/environment.h"
#include "platform/linux/word_block.h"

namespace TAVI::platform {
namespace {

// A process without the shared block has no loader or driver that knows the words, and a private
// block does as well.
uint64_t findBlock() {
    void* library = dlopen("libTAVI_thread_words.so", RTLD_NOW | RTLD_NODELETE);
    void* offset = library ? dlsym(library, "TAVI_word_block_offset") : nullptr;
    return offset ? reinterpret_cast<decltype(&TAVI_word_block_offset)>(offset)()
                  : offsetOfOwnBlock();
}

uint64_t blockOffset() {
    static const uint64_t offset = findBlock();
    return offset;
}

}  // namespace

uint64_t offsetOf(ThreadWord word) {
    return blockOffset() + static_cast<uint64_t>(word) * sizeof(void*);
}

std::optional<uint64_t> claimKeyStorageWord() {
    const bool out_of_reach = std::getenv(env::kNoKeyProbe) != nullptr;
    return probeKeyStorage(blockOffset(), sizeof(WordBlock), [out_of_reach](void* value) {
        if (!out_of_reach) threadWordAt(blockOffset() + offsetof(WordBlock, key_storage)) = value;
    });
}

}  // namespace TAVI::platform
