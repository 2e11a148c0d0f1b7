#pragma once

#include <cstdint>
#include <optional>

// Pointer-sized words at a fixed offset from the thread pointer: the same offset on every thread.
// Offsets are modulo 2^64, since on x86-64 thread-local data lies below the thread pointer.
namespace TAVI::platform {

// The words that the Android ABI sets aside for graphics.
enum class ThreadWord {
    driver = 3,    // the GL driver's private word
    dispatch = 4,  // the loader's current table of GL functions
};

uint64_t offsetOf(ThreadWord word);

// The calling thread's word at `offset`.
inline void*& threadWordAt(uint64_t offset) {
    return *reinterpret_cast<void**>(reinterpret_cast<uintptr_t>(__builtin_thread_pointer()) +
                                     offset);
}

inline void*& threadWord(ThreadWord word) {
    return threadWordAt(offsetOf(word));
}

// Takes a pthread key for good and answers the offset of the word that stores its value, which is
// null on every thread. Nothing when that word cannot be found near the thread pointer.
std::optional<uint64_t> claimKeyStorageWord();

}  // namespace TAVI::platform
