#pragma once

#include <cstdint>

#include "platform/visibility.h"

// The real words 3 and 4 and the real key storage belong to glibc, so a thread-local block stands
// in for them. Everything in the process must use the same block, which is why it has a library of
// its own, libTAVI_thread_words.so.
namespace TAVI::platform {

struct WordBlock {
    void* abi_words[8];
    void* key_storage;
};

inline uint64_t offsetOfOwnBlock() {
    static thread_local WordBlock block;
    return reinterpret_cast<uintptr_t>(&block) -
           reinterpret_cast<uintptr_t>(__builtin_thread_pointer());
}

}  // namespace TAVI::platform

extern "C" TAVI_EXPORT uint64_t TAVI_word_block_offset();
