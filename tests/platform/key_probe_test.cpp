// The probe that finds a key's storage, run against made-up thread data as Bionic lays it out: the
// host keeps its per-thread object there, or borrows the driver's word when the probe finds
// nothing.

#include "platform/key_probe.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>

namespace {

using TAVI::platform::kBionicThreadDataReach;
using TAVI::platform::probeBionicKeyStorage;

// Words above a made-up thread pointer, filled with what a thread's data holds, and one of them the
// storage of the probe's key. Bionic's data reaches no further than the probe looks, so the block
// is a word longer to show that a word beyond the reach is not taken.
struct ThreadBlock {
    static constexpr size_t kWords = kBionicThreadDataReach / sizeof(void*) + 1;
    std::array<void*, kWords> words;
    std::optional<size_t> key_storage;  // the word that the key's value goes to, if any

    explicit ThreadBlock(std::optional<size_t> storage) : key_storage(storage) {
        for (size_t index = 0; index < kWords; ++index) {
            words[index] = reinterpret_cast<void*>(uintptr_t{0x1000} + index);
        }
    }

    std::optional<uint64_t> probe() {
        return probeBionicKeyStorage(
            [this](void* value) {
                if (key_storage) words.at(*key_storage) = value;
            },
            [this](uint64_t offset) { return words.at(offset / sizeof(void*)); });
    }
};

TEST(KeyProbe, FindsTheKeysWordWithinBionicsThreadDataAndLeavesItNull) {
    constexpr size_t kLast = kBionicThreadDataReach / sizeof(void*) - 1;
    for (const size_t word : {size_t{0}, size_t{3}, size_t{200}, kLast}) {
        SCOPED_TRACE(word);
        ThreadBlock block(word);
        EXPECT_EQ(block.probe(), word * sizeof(void*));
        EXPECT_EQ(block.words[word], nullptr);
    }
}

TEST(KeyProbe, FindsNothingWhenTheKeysWordIsOutOfReachOrAbsent) {
    // Then the host borrows the driver's word, and libTAVI_glt20 refuses to load.
    ThreadBlock beyond(kBionicThreadDataReach / sizeof(void*));
    EXPECT_EQ(beyond.probe(), std::nullopt);
    ThreadBlock without(std::nullopt);
    EXPECT_EQ(without.probe(), std::nullopt);
}

}  // namespace
