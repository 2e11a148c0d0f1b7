#pragma once

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "tests/soundness/stream/random.h"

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
    ClientMemory(size_t size, Random& random) : bytes_(size) { fillRandomly(bytes_, random); }

    template <class T>
    explicit ClientMemory(const std::vector<T>& values) : bytes_(values.size() * sizeof(T)) {
        std::copy_n(reinterpret_cast<const uint8_t*>(values.data()), size(), bytes_.begin());
    }

    ClientMemory(ClientMemory&&) = default;
    ~ClientMemory() { poison(); }

    // Unlike memset, never optimised away.
    void poison() {
        if (!bytes_.empty()) explicit_bzero(bytes_.data(), bytes_.size());
    }

    std::span<uint8_t> bytes() { return bytes_; }
    size_t size() const { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace soundness
