#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "tests/soundness/stream/random.h"
#include "tests/support/guarded_memory.h"

namespace soundness {

inline void fillRandomly(std::span<uint8_t> bytes, Random& random) {
    for (size_t done = 0; done < bytes.size(); done += sizeof(uint64_t)) {
        const uint64_t bits = random.bits();
        std::memcpy(&bytes[done], &bits, std::min(sizeof bits, bytes.size() - done));
    }
}

// Memory that is handed to GL. It is spoilt before it is freed, so a temporary is good for exactly
// one call. It has no byte to spare, so AddressSanitizer sees any read beyond what GL may read.
class ClientMemory {
public:
    ClientMemory(size_t size, Random& random) : owned_(size), bytes_(owned_) {
        fillRandomly(bytes_, random);
    }

    template <class T>
    explicit ClientMemory(const std::vector<T>& values)
        : owned_(values.size() * sizeof(T)), bytes_(owned_) {
        std::copy_n(reinterpret_cast<const uint8_t*>(values.data()), size(), bytes_.begin());
    }

    // Ends where an unreadable page begins, so that a read beyond it faults in every build.
    struct Guarded {};
    ClientMemory(Guarded, size_t size, Random& random)
        : guarded_(std::make_unique<test::GuardedMemory>(size)), bytes_(guarded_->data(), size) {
        fillRandomly(bytes_, random);
    }

    ClientMemory(ClientMemory&& other) noexcept
        : owned_(std::move(other.owned_)),
          guarded_(std::move(other.guarded_)),
          bytes_(std::exchange(other.bytes_, {})) {}
    ~ClientMemory() { poison(); }

    // Unlike memset, never optimised away.
    void poison() {
        if (!bytes_.empty()) explicit_bzero(bytes_.data(), bytes_.size());
    }

    std::span<uint8_t> bytes() { return bytes_; }
    size_t size() const { return bytes_.size(); }

private:
    std::vector<uint8_t> owned_;
    std::unique_ptr<test::GuardedMemory> guarded_;
    std::span<uint8_t> bytes_;  // of one of the two
};

}  // namespace soundness
